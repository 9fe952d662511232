"""Upkeep of a dBASE data source and its tables through unixODBC: ConfigDSN
through the installer (SQLConfigDataSource, without a window and with the
setup and Define Table dialogs played from a script), shown by odbcinst;
PACK of tables that python3-dbf wrote, read back by dbfread and python3-dbf,
also after the process running it was killed at random points."""

import ctypes
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbf
import dbfread
import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DRIVER = os.environ["KV_DBASE_DRIVER"]
DATA = os.environ["KV_DBASE_DATA"]
CONFIG = None


def setUpModule():
    global CONFIG
    CONFIG = tempfile.mkdtemp(prefix="kvdbm")
    os.mkdir(os.path.join(CONFIG, "data"))
    flattest_tables.private_configuration(CONFIG, f"[KvDbase]\nDriver={DRIVER}\nSetup={DRIVER}\n", "")


def tearDownModule():
    shutil.rmtree(CONFIG, ignore_errors=True)


class DbaseSetupTest(unittest.TestCase):
    """ConfigDSN through unixODBC's installer."""

    def setUp(self):
        self.installer = ctypes.CDLL("libodbcinst.so.2")
        self.installer.SQLConfigDataSource.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_char_p,
                                                       ctypes.c_char_p]
        self.data = os.path.join(CONFIG, "data")
        self.scripts = 0

    def tearDown(self):
        os.environ.pop("KV_DIALOG_SCRIPT", None)

    def configure(self, attributes, window=None, request=1):
        text = "".join(a + "\0" for a in attributes).encode() + b"\0"
        return self.installer.SQLConfigDataSource(window, request, b"KvDbase", text)

    def script(self, text):
        # The runner reads a script file once a process: each gets a name.
        DbaseSetupTest.made = getattr(DbaseSetupTest, "made", 0) + 1
        name = os.path.join(CONFIG, f"script{DbaseSetupTest.made}.txt")
        with open(name, "w") as f:
            f.write(text)
        os.environ["KV_DIALOG_SCRIPT"] = name

    def shown(self, name):
        """The data source's keys as odbcinst shows them."""
        run = subprocess.run(["odbcinst", "-q", "-s", "-h", "-n", name], capture_output=True, text=True)
        values = {}
        for line in run.stdout.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
        return values

    def test_the_keys_with_their_defaults_are_shown_by_odbcinst_and_serve_a_connection(self):
        self.assertEqual(self.configure(["DSN=Plain", f"Database={self.data}"]), 1)
        values = self.shown("Plain")
        self.assertEqual({k: values.get(k) for k in ["Driver", "Database", "CreateType", "Locking",
                                                     "LockCompatibility", "FileOpenCache", "CacheSize"]},
                         {"Driver": "KvDbase", "Database": self.data, "CreateType": "dBASE5", "Locking": "RECORD",
                          "LockCompatibility": "dBASE", "FileOpenCache": "0", "CacheSize": "4"})
        cnxn = pyodbc.connect("DSN=Plain", autocommit=True)
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_NAME), "dBASE V")
        cnxn.close()
        self.assertEqual(self.configure(["DSN=Plain"], request=3), 1)
        self.assertEqual(self.shown("Plain"), {})

    def test_the_setup_dialog_offers_the_lists_and_saves_the_directory_without_its_trailing_slash(self):
        self.script("dialog ODBC dBASE Driver Setup\n"
                    "expect 314 dBASE5\nexpect 312 RECORD\nexpect 316 dBASE\nexpect 317 4\n"
                    "expect-check 311 0\nexpect-check 315 0\n"
                    "expect-enabled 1 0\n"
                    "select 314 dBASE2\nselect 314 dBASE3\nselect 314 dBASE4\nselect 314 Clipper\n"
                    "select 314 FoxBase\nselect 314 FoxPro1\nselect 314 FoxPro25\n"
                    "select 312 NONE\nselect 312 RECORD\nselect 312 FILE\n"
                    "select 316 Clipper\nselect 316 Fox\nselect 316 K+V\nselect 316 dBASE\nselect 316 K+VVirtual\n"
                    f"text 309 {self.data}//\n"
                    "check 311\ncheck 315\ntext 310 3\nclick 10\n"
                    "text 401 Dialog\nexpect-enabled 1 1\nok\n")
        self.assertEqual(self.configure([], window=ctypes.c_void_p(1)), 1)
        values = self.shown("Dialog")
        self.assertEqual({k: values.get(k) for k in ["Database", "CreateType", "Locking", "LockCompatibility",
                                                     "Charset", "IntlSort", "FileOpenCache"]},
                         {"Database": self.data, "CreateType": "FoxPro25", "Locking": "FILE",
                          "LockCompatibility": "K+VVirtual", "Charset": "IBMPC", "IntlSort": "1",
                          "FileOpenCache": "3"})
        cnxn = pyodbc.connect("DSN=Dialog", autocommit=True)
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_VER), "02.50.0000 FoxPro")
        cnxn.close()

        # The root keeps its slash; Cancel writes nothing.
        self.script("dialog 6\ntext 309 /\nok\n"
                    "dialog 6\ntext 309 /elsewhere\ncancel\n")
        self.assertEqual(self.configure(["DSN=Dialog"], window=ctypes.c_void_p(1), request=2), 1)
        self.assertEqual(self.shown("Dialog").get("Database"), "/")
        self.assertEqual(self.configure(["DSN=Dialog"], window=ctypes.c_void_p(1), request=2), 1)
        self.assertEqual(self.shown("Dialog").get("Database"), "/")

    def test_define_from_the_setup_dialog_writes_the_tables_section(self):
        for name in ("emp.dbf", "emp.ndx"):
            open(os.path.join(self.data, name), "wb").close()
        self.script("dialog 6\n"
                    f"text 309 {self.data}\n"
                    "click 313\n"
                    "text 401 Defined\n"
                    "ok\n"
                    "dialog Open\ntext 1152 emp.dbf\nok\n"
                    "dialog Define Table\nselect 203 emp.ndx\ncheck 204\nok\n"
                    "dialog Open\ncancel\n")
        self.assertEqual(self.configure([], window=ctypes.c_void_p(1)), 1)
        with open(os.path.join(self.data, "RERUZ.INI")) as f:
            text = f.read()
        self.assertIn("[emp.dbf]", text)
        self.assertIn("MAINTAIN0=emp.ndx", text)
        self.assertIn("CHARSET=ANSI", text)
        self.assertEqual(self.shown("Defined").get("Database"), self.data)

    def test_without_a_script_the_dialog_cannot_be_shown_and_nothing_is_written(self):
        with open(os.environ["ODBCINI"]) as f:
            before = f.read()
        self.assertEqual(self.configure(["DSN=Never"], window=ctypes.c_void_p(1)), 0)
        with open(os.environ["ODBCINI"]) as f:
            self.assertEqual(f.read(), before)


# The child that runs PACK for the kill test: connects, says so, waits for
# the word, packs.
PACK_CHILD = """
import sys, pyodbc
cnxn = pyodbc.connect(sys.argv[1], autocommit=True)
print("ready", flush=True)
sys.stdin.readline()
cnxn.execute("PACK " + sys.argv[2])
print("packed", flush=True)
"""


class DbasePackTest(unittest.TestCase):
    """PACK through the Driver Manager on tables of other programs."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kvpack", dir=CONFIG)

    def connect(self, autocommit=True):
        return pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.dir}", autocommit=autocommit)

    def make_table(self, name, rows, dbf_type="db3"):
        """A table of python3-dbf: CODE, a number and a memo, every third
        record deleted; returns the live rows as (code, n, memo)."""
        table = dbf.Table(os.path.join(self.dir, name), "CODE C(6); N N(6,0); NOTE M", dbf_type=dbf_type,
                          codepage="cp437")
        table.open(dbf.READ_WRITE)
        live = []
        for i in range(rows):
            memo = f"memo {i} " + "\u00e9" * (i % 7) + "x" * (i * 37 % 900)
            table.append((f"R{i}", i, memo))
            if i % 3 == 1:
                dbf.delete(table[-1])
            else:
                live.append((f"R{i}", i, memo))
        table.close()
        return live

    def read_back(self, name):
        """The live rows as dbfread reads them, and the records it counts."""
        table = dbfread.DBF(os.path.join(self.dir, name), encoding="cp437", char_decode_errors="strict")
        rows = [(r["CODE"], int(r["N"]), r["NOTE"]) for r in table]
        return rows, len(rows) + len(list(table.deleted))

    def test_pack_keeps_the_live_records_and_their_memo_values(self):
        for name, dbf_type in (("dbthree.dbf", "db3"), ("foxpro.dbf", "fp")):
            with self.subTest(name=name):
                live = self.make_table(name, 60, dbf_type)
                cnxn = self.connect()
                cursor = cnxn.execute(f"PACK {name}")
                self.assertEqual(cursor.rowcount, len(live))
                cnxn.close()
                rows, records = self.read_back(name)
                self.assertEqual(rows, live)
                self.assertEqual(records, len(live), "no deleted record stays")
                # python3-dbf reads it too, memo values and all.
                table = dbf.Table(os.path.join(self.dir, name), codepage="cp437")
                table.open(dbf.READ_ONLY)
                self.assertEqual([(r.code.strip(), int(r.n), r.note) for r in table], live)
                table.close()
                self.assertEqual([f for f in os.listdir(self.dir) if "$" in f], [])

    def test_pack_is_refused_in_a_transaction_and_while_the_table_is_open_elsewhere(self):
        self.make_table("busy.dbf", 10)
        before = {f: open(os.path.join(self.dir, f), "rb").read() for f in os.listdir(self.dir)}
        manual = self.connect(autocommit=False)
        with self.assertRaises(pyodbc.Error) as caught:
            manual.execute("PACK busy")
        self.assertIn("Cannot pack in the middle of a transaction.", str(caught.exception))
        manual.close()
        other = self.connect()
        cursor = other.execute("SELECT * FROM busy")
        cursor.fetchone()
        cnxn = self.connect()
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("PACK busy")
        self.assertIn("Cannot pack, the file is in use.", str(caught.exception))
        other.close()
        cnxn.close()
        after = {f: open(os.path.join(self.dir, f), "rb").read() for f in os.listdir(self.dir)}
        self.assertEqual(after, before)

    def test_a_process_killed_anywhere_in_pack_leaves_the_old_table_or_the_packed_one(self):
        live = self.make_table("big.dbf", 3000)
        original = {f: open(os.path.join(self.dir, f), "rb").read() for f in os.listdir(self.dir)}
        # How long a whole PACK takes, to spread the kills over it.
        child = self.start_child()
        started = time.monotonic()
        child.stdin.write("go\n")
        child.stdin.flush()
        self.assertEqual(child.stdout.readline().strip(), "packed")
        span = time.monotonic() - started
        child.wait()
        seen = set()
        rng = random.Random(7)
        for attempt in range(25):
            for f in os.listdir(self.dir):
                os.remove(os.path.join(self.dir, f))
            for f, data in original.items():
                with open(os.path.join(self.dir, f), "wb") as out:
                    out.write(data)
            child = self.start_child()
            child.stdin.write("go\n")
            child.stdin.flush()
            time.sleep(rng.uniform(0, span * 1.2))
            child.send_signal(signal.SIGKILL)
            child.wait()
            child.stdout.close()
            child.stdin.close()
            # The driver's next open finishes a replacement that was decided.
            cnxn = self.connect()
            count = cnxn.execute("SELECT COUNT(*) FROM big").fetchone()[0]
            cnxn.close()
            self.assertEqual(count, len(live))
            rows, records = self.read_back("big.dbf")
            self.assertEqual(rows, live, f"attempt {attempt}")
            self.assertIn(records, (len(live), 3000), f"attempt {attempt}")
            seen.add(records)
            self.assertFalse(any(f.lower().endswith(".d$j") for f in os.listdir(self.dir)))
        print("records after the kills:", sorted(seen), "one PACK took", round(span, 3), "s", file=sys.stderr)
        # Most runs are killed half-way; a later PACK deletes what they left.
        cnxn = self.connect()
        cnxn.execute("PACK big")
        cnxn.close()
        self.assertEqual(self.read_back("big.dbf"), (live, len(live)))
        self.assertEqual([f for f in os.listdir(self.dir) if "$" in f], [])

    def start_child(self):
        child = subprocess.Popen([sys.executable, "-c", PACK_CHILD, f"DRIVER={{KvDbase}};DB={self.dir}", "big"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(child.stdout.readline().strip(), "ready")
        return child


if __name__ == "__main__":
    unittest.main()
