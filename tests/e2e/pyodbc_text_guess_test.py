"""The text driver through the unixODBC Driver Manager from pyodbc: files
KVTXT.INI does not define read by a guessed definition (compared with what
csvkit's csvstat makes of a file csvkit wrote, and in the date order WIN.INI
gives), definitions given inside the statement, their messages and which open
tables they share, and CREATE TABLE, INSERT, SELECT and DROP TABLE in a round
trip on each table type, with the KVTXT.INI entries read by Python's
configparser."""

import configparser
import csv
import datetime
import decimal
import locale
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DRIVER = os.environ["KV_TEXT_DRIVER"]
DATA = os.environ["KV_TEXT_DATA"]

locale.setlocale(locale.LC_ALL, "C")


def connect(data, extra=""):
    cnxn = pyodbc.connect(f"DRIVER={{KvText}};DB={data};{extra}", autocommit=True)
    return cnxn


def kind(python_type):
    return {decimal.Decimal: "Number", datetime.date: "Date", str: "Text"}[python_type]


class TextGuessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvtxtguess")
        flattest_tables.private_configuration(cls.dir, f"[KvText]\nDriver={DRIVER}\n", "")
        # No WIN.INI: the date order is the default one.
        cls.config = os.path.join(cls.dir, "config")
        os.makedirs(os.path.join(cls.config, "kestrane"))
        os.environ["XDG_CONFIG_HOME"] = cls.config

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="data", dir=self.dir)

    def tearDown(self):
        win = os.path.join(self.config, "kestrane", "WIN.INI")
        if os.path.exists(win):
            os.remove(win)

    def file(self, name):
        return os.path.join(self.data, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def error(self, cnxn, sql):
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute(sql)
        return str(caught.exception)

    def test_guessed_types_agree_with_csvstat(self):
        shutil.copy(os.path.join(DATA, "csvkit", "csvkit_types.csv"), self.data)
        out = subprocess.run(["csvstat", "--csv", self.file("csvkit_types.csv")], check=True,
                             capture_output=True, text=True).stdout
        csvkit = {row["column_name"]: row["type"] for row in csv.DictReader(out.splitlines())}
        cnxn = connect(self.data, "FLN=1;UT=Guess")
        cursor = cnxn.execute("SELECT * FROM csvkit_types.csv")
        ours = {d[0]: kind(d[1]) for d in cursor.description}
        # column: (this driver, csvstat); where they differ, the reason.
        expected = {
            "name": ("Text", "Text"),
            "qty": ("Number", "Number"),
            "price": ("Number", "Number"),
            "delta": ("Number", "Number"),
            "born": ("Date", "Date"),
            "signed": ("Date", "Date"),
            "version": ("Text", "Text"),
            "mixed": ("Text", "Text"),
            "zip": ("Text", "Number"),        # leading zeros: codes stay text here
            "clock": ("Text", "TimeDelta"),   # no time type in text tables
            "empty": ("Text", "Boolean"),     # no value at all
        }
        self.assertEqual(set(ours), set(expected))
        for column, (mine, theirs) in expected.items():
            self.assertEqual((ours[column], csvkit[column]), (mine, theirs), column)
        rows = cursor.fetchall()
        self.assertEqual(tuple(rows[0])[:7], ("Smith", 42, decimal.Decimal("1.50"), -5, datetime.date(1961, 7, 4),
                                              datetime.date(1961, 7, 4), "01234"))
        self.assertEqual(rows[1][5], datetime.date(1995, 12, 13))
        self.assertEqual([r[0] for r in rows], ["Smith", "Jones, Jr.", "Lee"])
        cnxn.close()

    def test_guess_rules(self):
        self.write("guess.csv", b"\xef\xbb\xbfid,when,day,amount,code,big,dash,id\r\n"
                   b"1,12:30:45,01/02/2020,1.5,007,12345678901234567,-,a\r\n"
                   b"2,08:00:00,12/11/1995,-3,12,99,none,b\r\n")
        # UndefinedTable Prompt: no question can be shown, so it guesses.
        cnxn = connect(self.data, "FLN=1")
        cursor = cnxn.execute("SELECT * FROM guess.csv")
        self.assertEqual([d[0] for d in cursor.description],
                         ["id", "when", "day", "amount", "code", "big", "dash", "id2"])
        self.assertEqual([kind(d[1]) for d in cursor.description],
                         ["Number", "Text", "Date", "Number", "Text", "Text", "Text", "Text"])
        rows = [tuple(r) for r in cursor.fetchall()]
        self.assertEqual(rows[0][1:6], ("12:30:45", datetime.date(2020, 1, 2), decimal.Decimal("1.5"), "007",
                                        "12345678901234567"))
        self.assertEqual(rows[1][2], datetime.date(1995, 12, 11))
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_MAX_COLUMNS_IN_TABLE), 1024)
        # Two-digit and four-digit years in one column: the four-digit mask
        # reads the four-digit values, the others fail rather than read as
        # another century.
        self.write("years.csv", b"d\r\n1/2/1995\r\n1/2/95\r\n")
        cursor = cnxn.execute("SELECT d FROM years.csv")
        self.assertEqual(cursor.fetchone()[0], datetime.date(1995, 1, 2))
        with self.assertRaises(pyodbc.Error) as caught:
            cursor.fetchone()
        self.assertIn("Invalid date value 1/2/95.", str(caught.exception))
        cnxn.close()
        # ScanRows: a value beyond the rows scanned does not change the type.
        self.write("scan.csv", b"n\r\n1\r\n2\r\nx\r\n")
        cnxn = connect(self.data, "FLN=1;SR=2")
        self.assertEqual(kind(cnxn.execute("SELECT * FROM scan.csv").description[0][1]), "Number")
        cnxn.close()
        cnxn = connect(self.data, "FLN=1;SR=0")
        self.assertEqual(kind(cnxn.execute("SELECT * FROM scan.csv").description[0][1]), "Text")
        # Too many columns on the first line.
        self.write("wide.csv", b"," * 1024 + b"\r\n")
        self.assertIn("more than 1024 columns", self.error(cnxn, "SELECT * FROM wide.csv"))
        cnxn.close()

    def test_values_beyond_the_guess_name_their_line_and_column(self):
        # The guess read 25 rows; lines below them hold a longer text, a
        # larger number and no number at all. Each is refused, naming its
        # line and column, rather than read cut or as other digits.
        rows = [f"n{i:02d},{i}.5,{i}" for i in range(40)]
        rows[30] = "a much longer name,7.5,1"
        rows[33] = "n33,123456.25,2"
        rows[36] = "n36,1.5,abc"
        self.write("late.csv", ("NAME,AMOUNT,COUNT\r\n" + "\r\n".join(rows) + "\r\n").encode())
        cnxn = connect(self.data, "FLN=1")
        cases = [("SELECT NAME FROM late.csv", "22001",
                  "The value on line 32 of column NAME is longer than the 4 characters its definition, guessed "
                  "from the first rows of the file, allows."),
                 ("SELECT AMOUNT FROM late.csv", "22003",
                  "The value 12345... on line 35 of column AMOUNT does not fit NUMERIC(3,1)."),
                 ("SELECT COUNT(*) FROM late.csv WHERE AMOUNT > 100", "22003", "on line 35 of column AMOUNT"),
                 ("SELECT COUNT FROM late.csv", "22018", "The value abc on line 38 of column COUNT is not a number.")]
        for sql, state, text in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.execute(sql).fetchall()
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn(text, str(caught.exception))
        # A width the statement gives is a definition: it cuts.
        rows = cnxn.execute("SELECT NAME FROM late.csv (HeaderLine = 1, CHAR(3))").fetchall()
        self.assertEqual((rows[30][0], rows[31][0]), ("a m", "n31"))
        cnxn.close()
        # Guessing from every row reads them all.
        cnxn = connect(self.data, "FLN=1;SR=0")
        rows = cnxn.execute("SELECT NAME, AMOUNT, COUNT FROM late.csv").fetchall()
        self.assertEqual((rows[30][0], rows[33][1], rows[36][2]), ("a much longer name", decimal.Decimal("123456.25"),
                                                                  "abc"))
        cnxn.close()
        # A width the definition gives still cuts a text; a number it cuts
        # is out of range, never its first digits.
        with open(os.path.join(self.data, "KVTXT.INI"), "w", newline="") as f:
            f.write("[late]\r\nFILE=late.csv\r\nFLN=1\r\nFIELD1=NAME,VARCHAR,3,0,3,0,\r\n"
                    "FIELD2=AMOUNT,NUMERIC,9,2,5,0,\r\n")
        cnxn = connect(self.data)
        self.assertEqual(cnxn.execute("SELECT NAME FROM late").fetchall()[30][0], "a m")
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("SELECT AMOUNT FROM late").fetchall()
        self.assertIn("The value 12345... on line 35 of column AMOUNT does not fit NUMERIC(9,2).",
                      str(caught.exception))
        cnxn.close()

    def test_date_order_from_win_ini(self):
        # Values that read either way take the order iDate of WIN.INI gives:
        # day first for "1" only. Without WIN.INI, and for a value that is no
        # order of this kind, month first; year first ("2") never applies to
        # a value whose first group could be a month or a day.
        self.write("dates.csv", b"long,short,jan\r\n12/11/1995,12/11/95,01/02/2020\r\n")
        month_first = (datetime.date(1995, 12, 11), datetime.date(1995, 12, 11), datetime.date(2020, 1, 2))
        day_first = (datetime.date(1995, 11, 12), datetime.date(1995, 11, 12), datetime.date(2020, 2, 1))
        win = os.path.join(self.config, "kestrane", "WIN.INI")
        # iDate in WIN.INI (None: no WIN.INI), and the dates read
        cases = [(None, month_first), ("0", month_first), ("1", day_first), ("2", month_first),
                 ("abc", month_first), ("", month_first)]
        for idate, dates in cases:
            if idate is None:
                if os.path.exists(win):
                    os.remove(win)
            else:
                with open(win, "w") as f:
                    f.write(f"[intl]\niDate={idate}\n")
            cnxn = connect(self.data, "FLN=1")
            cursor = cnxn.execute("SELECT * FROM dates.csv")
            self.assertEqual([kind(d[1]) for d in cursor.description], ["Date"] * 3, idate)
            self.assertEqual(tuple(cursor.fetchone()), dates, idate)
            cnxn.close()

    def test_statement_definitions(self):
        self.write("data.txt", b"name;amount;day\r\nab;12.5;07/04/1995\r\ncd;3;12/31/1999\r\n")
        self.write("fixed.dat", b"ab  12 19950704\r\ncdef 3 19991231\r\n")
        cnxn = connect(self.data, "EE=dat")
        cursor = cnxn.execute("SELECT * FROM data.txt (HeaderLine = 1, Delimiter = ';', CHAR(10), NUMBER(8,2), "
                              "DATE('mm/dd/yyyy'))")
        self.assertEqual([d[0] for d in cursor.description], ["name", "amount", "day"])
        self.assertEqual(cursor.description[0][3], 10)
        self.assertEqual([tuple(r) for r in cursor.fetchall()],
                         [("ab", decimal.Decimal("12.5"), datetime.date(1995, 7, 4)),
                          ("cd", 3, datetime.date(1999, 12, 31))])
        # A date given a long layout is read whole in a delimited file,
        # though DATE gives a column of 10 characters.
        self.write("long_dates.txt", b"September 14 1995,1\r\nFebruary 29 2000,2\r\n")
        rows = cnxn.execute("SELECT * FROM long_dates.txt (DATE('Mmmm dd yyyy'), NUMBER(1))").fetchall()
        self.assertEqual([tuple(r) for r in rows], [(datetime.date(1995, 9, 14), 1), (datetime.date(2000, 2, 29), 2)])
        rows = cnxn.execute("SELECT * FROM fixed.dat (Parse = \"[    ][  ] [        ]\", CHAR(4), NUMBER(2), "
                            "DATE('yyyymmdd'))").fetchall()
        self.assertEqual([tuple(r) for r in rows], [("ab", 12, datetime.date(1995, 7, 4)),
                                                    ("cdef", 3, datetime.date(1999, 12, 31))])
        # The same file with another definition is another open table; the
        # same definition again shares it.
        plain = cnxn.execute("SELECT * FROM data.txt (HeaderLine = 1, Delimiter = ';')").description
        wide = cnxn.execute("SELECT * FROM data.txt (HeaderLine = 1, Delimiter = ';', CHAR(20))").description
        self.assertEqual((plain[0][3], wide[0][3]), (4, 20))
        again = cnxn.execute("SELECT * FROM data.txt (HeaderLine = 1, Delimiter = ';')").description
        self.assertEqual(again[0][3], 4)
        messages = {
            "(Delimiter = '||')": "Delimiter must be a single character or TAB",
            "(CHAR(5),)": "Missing ',' or ')' in SQL statement",
            "(NUMBER(255))": "Number width must be between 1 and 254.",
            "(CHAR(0))": "Character width must be between 1 and 9999.",
            "(DATE('q'))": "Invalid date mask: q.",
            "(FOO)": "Unknown option in list: FOO.",
            "(CHAR 5)": "Missing '(' character after datatype.",
            "(HeaderLine 1)": "Missing '=' after HEADERLINE, CHARSET, DELIMITER, or PARSE in SQL statement",
            "(HeaderLine = yes)": "Expecting either a 1(TRUE) or a 0(FALSE) for HEADERLINE value.",
            "(CharSet = EBCDIC)": "Expecting either IBMPC or ANSI for CHARSET value.",
            "(Parse = [a])": "PARSE string must be enclosed within double quote characters.",
            "(Parse = \"[a[b]]\")": "Nested START of field characters '['.",
            "(Parse = \"a]\")": "Nested END of field characters ']'.",
            "(Parse = \"[ab\")": "PARSE line ended without finding an END of field character ']'.",
            "(NUMBER(2,3))": "The number of Decimal Digits can not exceed the Width",
        }
        for definition, message in messages.items():
            text = self.error(cnxn, "SELECT * FROM data.txt " + definition)
            self.assertIn(message, text, definition)
            self.assertIn("42000", text, definition)
        cnxn.close()

    def test_open_tables_are_shared_by_equal_definitions_only(self):
        # Every cursor stays open, so that every table it opened stays open
        # for the statements after it. A row appended between the steps
        # makes a new guess wider than the first: a plain SELECT that still
        # sees width 8 shares the table the first plain SELECT opened.
        self.write("d.txt", b"w,n\r\nabcdefgh,1\r\nijk,2\r\n")
        longer = b"abcdefghijkl,3\r\n"
        # (connection, statement definition, width and first value of w)
        steps = [
            (1, "", 8, "abcdefgh"),
            (1, "(CHAR(5))", 5, "abcde"),
            ("append", None, None, None),
            (1, "", 8, "abcdefgh"),
            (1, "(CHAR(5))", 5, "abcde"),
            (1, "(CHAR(6))", 6, "abcdef"),
            # A plain SELECT after one with a definition guesses the file
            # itself, and the definition given then is not laid over it.
            (2, "(CHAR(5))", 5, "abcde"),
            (2, "", 12, "abcdefgh"),
        ]
        connections = {1: connect(self.data, "FLN=1"), 2: connect(self.data, "FLN=1")}
        cursors = []
        for n, (which, definition, width, first) in enumerate(steps):
            if which == "append":
                with open(self.file("d.txt"), "ab") as f:
                    f.write(longer)
                continue
            cursor = connections[which].cursor()
            cursor.execute(f"SELECT w FROM d.txt {definition}")
            self.assertEqual((cursor.description[0][3], cursor.fetchone()[0]), (width, first), (n, definition))
            cursors.append(cursor)
        for cursor in cursors:
            cursor.close()
        for cnxn in connections.values():
            cnxn.close()

    def test_create_insert_select_drop(self):
        cnxn = connect(self.data, "FLN=1")
        cnxn.execute("CREATE TABLE orders (id NUMERIC(5,0), placed DATE, note VARCHAR(30))")
        ini = configparser.ConfigParser()
        ini.optionxform = str
        ini.read(self.file("KVTXT.INI"))
        self.assertEqual(ini["Defined Tables"]["orders.TXT"], "orders")
        section = ini["orders"]
        self.assertEqual((section["FILE"], section["FLN"], section["TT"], section["Charset"]),
                         ("orders.TXT", "1", "Comma", "ANSI"))
        self.assertEqual([section[f"FIELD{n}"] for n in (1, 2, 3)],
                         ["ID,NUMERIC,5,0,7,0,", "PLACED,DATE,10,0,10,7,yyyy-mm-dd", "NOTE,VARCHAR,30,0,30,17,"])
        with open(self.file("orders.TXT"), "rb") as f:
            self.assertEqual(f.read(), b'"ID","PLACED","NOTE"\r\n')
        cnxn.execute("INSERT INTO orders VALUES (?, ?, ?)", 7, datetime.date(2024, 2, 29), 'say "hi", twice')
        cnxn.execute("INSERT INTO orders (id) VALUES (8)")
        rows = cnxn.execute("SELECT * FROM orders ORDER BY id").fetchall()
        self.assertEqual([tuple(r) for r in rows], [(7, datetime.date(2024, 2, 29), 'say "hi", twice'),
                                                    (8, None, None)])
        with open(self.file("orders.TXT"), newline="") as f:
            self.assertEqual(list(csv.reader(f))[1], ["7", "2024-02-29", 'say "hi", twice'])
        # A definition in the statement does not change a table KVTXT.INI
        # defines (a new connection: the table is opened afresh).
        other = connect(self.data)
        cursor = other.execute("SELECT * FROM orders (HeaderLine = 0, CHAR(2)) ORDER BY id")
        self.assertEqual([d[3] for d in cursor.description], [5, 10, 30])
        self.assertEqual([tuple(r) for r in cursor.fetchall()], [tuple(r) for r in rows])
        other.close()
        # A second table of the name, and names the file cannot keep: the
        # message and its SQLSTATE (as the Driver Manager maps it for an
        # ODBC 3 application).
        checks = {
            "CREATE TABLE orders (a VARCHAR(1))": ("42S01", "Table already exists."),
            "CREATE TABLE " + "t" * 33 + " (a VARCHAR(1))": ("42000", "Table name is longer than 32 characters."),
            "CREATE TABLE t (a VARCHAR(1), A VARCHAR(1))": ("42S21", "Column A is defined more than once."),
            "CREATE TABLE t (" + "c" * 33 + " VARCHAR(1))":
                ("42000", "Column name " + "C" * 33 + " is longer than 32 characters."),
            "CREATE TABLE t (`a[1]` VARCHAR(1))": ("42000", "Column identifier a[1] is not a valid name."),
            "CREATE TABLE t.dbf (a VARCHAR(1))": ("42000", "Invalid file name extension: dbf"),
        }
        for sql, (state, message) in checks.items():
            with self.assertRaises(pyodbc.Error) as caught:
                cnxn.execute(sql)
            self.assertEqual(caught.exception.args[0], state, sql)
            self.assertIn(message, caught.exception.args[1], sql)
        self.assertEqual(sorted(os.listdir(self.data)), ["KVTXT.INI", "orders.TXT"])
        cnxn.execute("DROP TABLE orders")
        self.assertEqual(os.listdir(self.data), ["KVTXT.INI"])
        ini = configparser.ConfigParser()
        ini.read(self.file("KVTXT.INI"))
        self.assertFalse(ini.has_section("orders"))
        self.assertEqual(len(ini["Defined Tables"]), 0)
        self.assertIn("Table orders does not exist.", self.error(cnxn, "DROP TABLE orders"))
        # A defined table whose file is gone: its definition still goes.
        cnxn.execute("CREATE TABLE gone (a VARCHAR(1))")
        os.remove(self.file("gone.TXT"))
        cnxn.execute("DROP TABLE gone")
        self.assertEqual(os.listdir(self.data), ["KVTXT.INI"])
        ini = configparser.ConfigParser()
        ini.read(self.file("KVTXT.INI"))
        self.assertEqual((ini.has_section("gone"), len(ini["Defined Tables"])), (False, 0))
        cnxn.close()

    def test_create_on_each_table_type(self):
        # The connection's table type, delimiter and first-line flag go into
        # the definition and the header line; the row INSERT writes is read
        # back by a new connection (from KVTXT.INI) and by Python's csv
        # module, or at the definition's offsets for a fixed-width file.
        # (connection keys, TT, DC, FLN written, header line, csv delimiter)
        cases = [
            ("FLN=1;TT=Fixed", "Fixed", None, "1", b"ID   LOND         \r\n", None),
            ("FLN=1;TT=Tab", "Tab", None, "1", b'"ID"\t"LONGNAME"\t"D"\r\n', "\t"),
            ("FLN=1;TT=Character;DC=|", "Character", "|", "1", b'"ID"|"LONGNAME"|"D"\r\n', "|"),
            ("FLN=0", "Comma", None, "0", b"", ","),
        ]
        row = (7, "a b", datetime.date(2024, 2, 29))
        for keys, table_type, delimiter, fln, header, csv_delimiter in cases:
            data = tempfile.mkdtemp(prefix="create", dir=self.data)
            cnxn = connect(data, keys)
            cnxn.execute("CREATE TABLE t (id NUMERIC(3,0), longname VARCHAR(3), d DATE)")
            with open(os.path.join(data, "t.TXT"), "rb") as f:
                self.assertEqual(f.read(), header, keys)
            cnxn.execute("INSERT INTO t VALUES (?, ?, ?)", *row)
            cnxn.close()
            ini = configparser.ConfigParser()
            ini.optionxform = str
            ini.read(os.path.join(data, "KVTXT.INI"))
            section = ini["t"]
            self.assertEqual((section["TT"], section.get("DC"), section["FLN"]), (table_type, delimiter, fln), keys)
            self.assertEqual([section[f"FIELD{n}"] for n in (1, 2, 3)],
                             ["ID,NUMERIC,3,0,5,0,", "LONGNAME,VARCHAR,3,0,3,5,", "D,DATE,10,0,10,8,yyyy-mm-dd"],
                             keys)
            cnxn = connect(data)
            self.assertEqual([tuple(r) for r in cnxn.execute("SELECT * FROM t").fetchall()], [row], keys)
            cnxn.close()
            with open(os.path.join(data, "t.TXT"), newline="") as f:
                lines = f.read().split("\r\n")[len(header) > 0:]
            if csv_delimiter:
                values = next(csv.reader(lines, delimiter=csv_delimiter))
            else:
                values = [lines[0][0:5].strip(), lines[0][5:8].strip(), lines[0][8:18]]
            self.assertEqual(values, ["7", "a b", "2024-02-29"], keys)

    def test_drop_only_the_drivers_files(self):
        self.write("KVTXT.INI", b"[Defined Tables]\r\n")
        self.write("loose.txt", b"a\r\n")
        self.write("notes.dat", b"b\r\n")
        cnxn = connect(self.data)
        self.assertIn("Invalid file name extension: INI", self.error(cnxn, "DROP TABLE KVTXT.INI"))
        self.assertIn("Invalid file name extension: dat", self.error(cnxn, "DROP TABLE notes.dat"))
        cnxn.execute("DROP TABLE loose.txt")
        self.assertEqual(sorted(os.listdir(self.data)), ["KVTXT.INI", "notes.dat"])
        cnxn.close()
        cnxn = connect(self.data, "EE=dat")
        cnxn.execute("DROP TABLE notes.dat")
        self.assertEqual(os.listdir(self.data), ["KVTXT.INI"])
        cnxn.close()

    def test_create_leaves_no_file_without_definition(self):
        # A KVTXT.INI that cannot be written (a directory of that name).
        os.mkdir(self.file("KVTXT.INI"))
        cnxn = connect(self.data)
        with self.assertRaises(pyodbc.Error):
            cnxn.execute("CREATE TABLE t (a VARCHAR(1))")
        self.assertEqual(os.listdir(self.data), ["KVTXT.INI"])
        cnxn.close()


if __name__ == "__main__":
    unittest.main()
