"""The file drivers' messages from pyodbc, through the unixODBC Driver
Manager: each keeps its own text and says what the user needs to act on it,
the key and the value refused, the table's file looked for, the dialect that
refuses a column type, the file and the limit a write passed, the character
a parameter cannot carry (a character beyond the first plane named whole),
each once."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DBASE = os.environ["KV_DBASE_DRIVER"]
EXCEL = os.environ["KV_EXCEL_DRIVER"]
EXCEL5 = os.environ["KV_EXCEL5_DRIVER"]
BOOK = os.environ["KV_EXCEL5_BOOK"]


class MessagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvmsg")
        flattest_tables.private_configuration(
            cls.dir, f"[KvDbase]\nDriver={DBASE}\n\n[KvExcel]\nDriver={EXCEL}\n\n[KvExcel5]\nDriver={EXCEL5}\n", "")
        cls.data = os.path.join(cls.dir, "data")
        os.mkdir(cls.data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def refused(self, connection, statement=None, parameters=()):
        """The error of a connect (and a statement on it) as pyodbc gives it:
        state and text."""
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn = pyodbc.connect(connection, autocommit=True)
            try:
                if statement:
                    cnxn.execute(statement, *parameters)
            finally:
                cnxn.close()
        return caught.exception.args[0], caught.exception.args[1]

    def test_a_value_a_key_does_not_take_is_named_with_the_key(self):
        cases = [(f"DRIVER={{KvDbase}};DB={self.data};CreateType=DBASE9", "CreateType", "DBASE9"),
                 (f"DRIVER={{KvExcel}};DB={self.data};ScanRows=abc", "ScanRows", "abc"),
                 (f"DRIVER={{KvExcel5}};DB={BOOK};ScanRows=-1", "ScanRows", "-1")]
        for connection, key, value in cases:
            with self.subTest(connection=connection):
                state, text = self.refused(connection)
                # unixODBC gives an ODBC 3 application S1009 as HY009.
                self.assertIn(state, ("S1009", "HY009"))
                self.assertIn(f"]Invalid argument value.  The key {key} takes no value {value}. (0)", text)

    def test_a_missing_table_names_the_file_looked_for(self):
        cases = [("KvDbase", "SELECT * FROM nosuch", "nosuch.DBF"),
                 ("KvDbase", "SELECT * FROM People", "People.DBF"),
                 ("KvDbase", "PACK gone", "gone.DBF"),
                 ("KvExcel", "SELECT * FROM products", "products.XLS")]
        for driver, statement, name in cases:
            with self.subTest(statement=statement):
                state, text = self.refused(f"DRIVER={{{driver}}};DB={self.data}", statement)
                self.assertIn(state, ("S0002", "42S02"))
                path = os.path.join(self.data, name)
                self.assertIn(f"]Base table not found.  The file {path} does not exist. (0)", text)
                self.assertNotIn("Cannot open file", text)

    def test_a_float_column_the_dialect_cannot_make_names_the_dialect(self):
        connection = f"DRIVER={{KvDbase}};DB={self.data};CreateType=FOXPRO25"
        state, text = self.refused(connection, "CREATE TABLE floats (X FLOAT(10,2))")
        self.assertIn(state, ("37000", "42000"))
        self.assertIn("]dBASE III files cannot contain FLOAT fields. The CreateType is FOXPRO25; FLOAT columns are "
                      "made under DBASE4 and DBASE5. (1216)", text)
        self.assertFalse([n for n in os.listdir(self.data) if n.lower().startswith("floats")])
        cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.data};CreateType=DBASE4", autocommit=True)
        cnxn.execute("CREATE TABLE floats (X FLOAT(10,2))")
        cnxn.execute("DROP TABLE floats")
        cnxn.close()

    def test_a_character_a_parameter_cannot_carry_is_named_once(self):
        cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.data}", autocommit=True)
        cnxn.execute("CREATE TABLE chars (X CHAR(10))")
        cnxn.close()
        for value, code in [("a\U0001F600", "U+01F600"), ("a\u03a9b", "U+03A9")]:
            with self.subTest(code=code):
                state, text = self.refused(f"DRIVER={{KvDbase}};DB={self.data}", "INSERT INTO chars VALUES (?)",
                                           (value,))
                self.assertEqual(state, "22018")
                self.assertIn(f"]The character {code} has no equivalent in the data source's character set.  "
                              "Error in parameter 1. (0)", text)
                self.assertEqual(text.count("Error in parameter"), 1)
                self.assertNotIn("U+D83D", text)

    def test_a_write_past_the_file_size_limit_names_the_file_and_the_limit(self):
        # In a process of its own: the limit holds for the rest of it.
        script = f"""
import resource, signal, pyodbc
cnxn = pyodbc.connect("DRIVER={{KvDbase}};DB={self.data}", autocommit=True)
cnxn.execute("CREATE TABLE big (X CHAR(200))")
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (65536, resource.RLIM_INFINITY))
rows = 0
try:
    for rows in range(1000):
        cnxn.execute("INSERT INTO big VALUES (?)", "x" * 200)
    print("no failure")
except pyodbc.Error as error:
    print(rows)
    print(error.args[0])
    print(error.args[1])
"""
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        rows, state, text = run.stdout.splitlines()
        self.assertEqual(state, "HY000")
        path = os.path.join(self.data, "big.DBF")
        self.assertIn(f"]Insufficient disk space. Writing '{path}' would pass the file-size limit of the process "
                      "(ulimit -f). (1506)", text)
        # The rows written before the limit are the table's, whole.
        cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.data}", autocommit=True)
        self.assertEqual(cnxn.execute("SELECT COUNT(*) FROM big").fetchone()[0], int(rows))
        self.assertEqual(os.path.getsize(path) <= 65536, True)
        cnxn.execute("DROP TABLE big")
        cnxn.close()


if __name__ == "__main__":
    unittest.main()
