"""The Excel 2-4 driver's CREATE TABLE, INSERT and DROP TABLE through the
unixODBC Driver Manager from pyodbc, with the default FileOpenCache 0 (every
statement opens its worksheet afresh): the worksheet written is read back by
the driver, by xlrd, by gnumeric (ssconvert) and, where it is installed, by
LibreOffice, which must also see the "Database" name over the rows; inserts
that cannot be written leave the file as it was; the type words CREATE TABLE
takes besides the type names; DROP TABLE deletes only an Excel 2-4
worksheet; ConfigDSN stores the directory without a trailing separator."""

import ctypes
import datetime
import decimal
import gzip
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pyodbc
import xlrd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DRIVER = os.environ["KV_EXCEL_DRIVER"]
DATA = os.environ["KV_EXCEL_DATA"]

CONFIG = None
SHEETS = None

CREATE = ("CREATE TABLE Ledger (NAME CHAR(20), AMOUNT NUMBER, BOOKED DATE, AT TIME, "
          "STAMPED TIMESTAMP, PAID LOGICAL)")
ROWS = [
    ("caf\u00e9", 12.5, datetime.date(2024, 1, 3), datetime.time(6, 30, 0),
     datetime.datetime(2024, 1, 3, 12, 0, 0), True),
    ("second", -3.0, datetime.date(1999, 12, 31), datetime.time(23, 59, 59),
     datetime.datetime(2000, 2, 29, 8, 15, 0), False),
    ("third", None, None, None, None, None),
]


def setUpModule():
    """One unixODBC configuration for the whole file: the driver as its own
    setup library and the data source Sheets over an empty directory."""
    global CONFIG, SHEETS
    CONFIG = tempfile.mkdtemp(prefix="kvxl4w")
    SHEETS = os.path.join(CONFIG, "sheets")
    os.mkdir(SHEETS)
    flattest_tables.private_configuration(
        CONFIG, f"[KvExcel]\nDriver={DRIVER}\nSetup={DRIVER}\n",
        f"[Sheets]\nDriver=KvExcel\nDatabase={SHEETS}\n")


def tearDownModule():
    shutil.rmtree(CONFIG, ignore_errors=True)


def connect():
    cnxn = pyodbc.connect("DSN=Sheets", autocommit=True)
    return cnxn


def run(cnxn, sql, *params):
    """One statement on a cursor of its own, closed at once: nothing keeps
    the worksheet open between statements."""
    cursor = cnxn.cursor()
    cursor.execute(sql, *params)
    count = cursor.rowcount
    cursor.close()
    return count


def outside_env(**extra):
    """The environment of another program: without the sanitizer runtime
    that a sanitizer build preloads for the drivers."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    env.update(extra)
    return env


def file_bytes(name):
    with open(os.path.join(SHEETS, name), "rb") as f:
        return f.read()


def excel_day(value):
    """A date, time or timestamp as the worksheet's day number."""
    if isinstance(value, datetime.datetime):
        delta = value - datetime.datetime(1899, 12, 30)
        return delta.days + delta.seconds / 86400
    if isinstance(value, datetime.date):
        return (value - datetime.date(1899, 12, 30)).days
    return (value.hour * 3600 + value.minute * 60 + value.second) / 86400


class WrittenWorksheetTest(unittest.TestCase):
    """CREATE and three separate INSERT statements, each on a statement
    that opens the worksheet afresh; then every reader sees the same rows."""

    @classmethod
    def setUpClass(cls):
        cls.path = os.path.join(SHEETS, "Ledger.XLS")
        cnxn = connect()
        run(cnxn, CREATE)
        for row in ROWS:
            assert run(cnxn, "INSERT INTO Ledger VALUES (?, ?, ?, ?, ?, ?)", *row) == 1
        cls.driver_rows = [tuple(r) for r in cnxn.cursor().execute("SELECT * FROM Ledger").fetchall()]
        cnxn.close()
        cls.work = tempfile.mkdtemp(prefix="kvxl4read", dir=CONFIG)

    def test_the_driver_reads_its_rows_back(self):
        self.assertEqual(self.driver_rows, [tuple(r) for r in ROWS])

    def test_the_bytes_that_libreoffice_read_once_by_hand(self):
        # tests/data/excel/NOTES.md: LibreOffice read this file as
        # biff24_csv/ledger_written.libreoffice.csv.
        with open(os.path.join(DATA, "ledger_written.xls"), "rb") as f:
            self.assertEqual(file_bytes("Ledger.XLS"), f.read())

    def test_xlrd_reads_the_same_values(self):
        book = xlrd.open_workbook(self.path)
        self.assertEqual(book.biff_version, 30)
        sheet = book.sheet_by_index(0)
        self.assertEqual(sheet.row_values(0), ["NAME", "AMOUNT", "BOOKED", "AT", "STAMPED", "PAID"])
        self.assertEqual(sheet.nrows, 1 + len(ROWS))
        kinds = [xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE, xlrd.XL_CELL_DATE, xlrd.XL_CELL_DATE,
                 xlrd.XL_CELL_BOOLEAN]
        for r, row in enumerate(ROWS, start=1):
            for c, value in enumerate(row):
                cell = sheet.cell(r, c) if c < sheet.row_len(r) else xlrd.sheet.Cell(xlrd.XL_CELL_EMPTY, "")
                if value is None:
                    self.assertEqual(cell.ctype, xlrd.XL_CELL_EMPTY, (r, c))
                    continue
                self.assertEqual(cell.ctype, kinds[c], (r, c))
                if c in (2, 3, 4):
                    self.assertAlmostEqual(cell.value, excel_day(value), places=9)
                elif c == 5:
                    self.assertEqual(bool(cell.value), value)
                else:
                    self.assertEqual(cell.value, value)

    def test_gnumeric_reads_the_same_values_and_the_database_name(self):
        csv = os.path.join(self.work, "gnumeric.csv")
        subprocess.run(["ssconvert", self.path, csv], check=True, capture_output=True, env=outside_env())
        with open(csv, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines, [
            "NAME,AMOUNT,BOOKED,AT,STAMPED,PAID",
            "caf\u00e9,12.5,2024/01/03,06:30:00,\"2024/01/03 12:00:00\",TRUE",
            "second,-3,1999/12/31,23:59:59,\"2000/02/29 08:15:00\",FALSE",
            "third,,,,,",
        ])
        native = os.path.join(self.work, "ledger.gnumeric")
        subprocess.run(["ssconvert", self.path, native], check=True, capture_output=True, env=outside_env())
        with gzip.open(native, "rt", encoding="utf-8") as f:
            xml = f.read()
        names = re.findall(r"<gnm:Name>\s*<gnm:name>([^<]*)</gnm:name>\s*<gnm:value>([^<]*)</gnm:value>", xml)
        self.assertIn(("Database", "$A$1:$F$4"), names)

    @unittest.skipUnless(shutil.which("soffice"), "LibreOffice is not installed")
    def test_libreoffice_reads_the_same_values_and_the_database_name(self):
        # Its own profile, and the locale pinned: LibreOffice writes dates and
        # decimals the locale's way ("12,5" and 3.1.24 under de_DE).
        env = outside_env(HOME=self.work, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        out = os.path.join(self.work, "lo")
        subprocess.run(["soffice", "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                        "--outdir", out, self.path], check=True, capture_output=True, env=env, timeout=180)
        with open(os.path.join(out, "Ledger.csv"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        with open(os.path.join(DATA, "biff24_csv", "ledger_written.libreoffice.csv"), encoding="utf-8") as f:
            self.assertEqual(lines, f.read().splitlines())
        self.assertEqual(lines[1], "caf\u00e9,12.5,1/3/24,6:30:00,1/3/24 12:00,1")
        subprocess.run(["soffice", "--headless", "--convert-to", "fods", "--outdir", out, self.path],
                       check=True, capture_output=True, env=env, timeout=180)
        with open(os.path.join(out, "Ledger.fods"), encoding="utf-8") as f:
            xml = f.read()
        self.assertRegex(xml, r'table:named-range table:name="Excel_BuiltIn_Database"[^>]*'
                              r'table:cell-range-address="[^".]*\.\$A\$1:[^".]*\.\$F\$4"')


class InsertTest(unittest.TestCase):
    """Values each column type stores, and inserts refused with the file
    left as it was."""

    def setUp(self):
        self.cnxn = connect()
        for name in os.listdir(SHEETS):
            if name.startswith("Ins"):
                os.remove(os.path.join(SHEETS, name))

    def tearDown(self):
        self.cnxn.close()

    def assertRefused(self, state, text, sql, *params, table="Ins"):
        before = file_bytes(table + ".XLS")
        with self.assertRaises(pyodbc.Error) as caught:
            run(self.cnxn, sql, *params)
        self.assertEqual(caught.exception.args[0], state, caught.exception)
        self.assertIn(text, str(caught.exception))
        self.assertEqual(file_bytes(table + ".XLS"), before, "a refused insert changed the file")

    def test_logical_values(self):
        run(self.cnxn, "CREATE TABLE Ins (K NUMBER, B LOGICAL)")
        for k, value in enumerate([0, 1, 256, -1, 0.5, float("nan"), None]):
            run(self.cnxn, "INSERT INTO Ins VALUES (?, ?)", k, value)
        rows = self.cnxn.cursor().execute("SELECT K, B FROM Ins").fetchall()
        self.assertEqual([r[1] for r in rows], [False, True, True, True, True, True, None])
        sheet = xlrd.open_workbook(os.path.join(SHEETS, "Ins.XLS")).sheet_by_index(0)
        self.assertEqual([sheet.cell(r, 1).value for r in range(1, 7)], [0, 1, 1, 1, 1, 1])

    def test_text_longer_than_its_column_is_refused(self):
        # As the text and dBASE drivers do: nothing is written, the file
        # stays as it was; blanks beyond the width are no part of a text.
        run(self.cnxn, "CREATE TABLE Ins (SHORT CHAR(5), LONG CHAR(255))")
        run(self.cnxn, "INSERT INTO Ins VALUES (?, ?)", "abcde", "y" * 255)
        run(self.cnxn, "INSERT INTO Ins VALUES (?, ?)", "ab   " + "  ", "y" * 255 + " ")
        cases = [("'abcdefgh'", "'a'"), ("'abcde f'", "'a'"), ("'a'", "'" + "z" * 256 + "'"), ("'" + "w" * 300 + "'", "'a'")]
        for short, long in cases:
            with self.subTest(short=short[:10], long=long[:10]):
                self.assertRefused("22001", "String data right truncation", f"INSERT INTO Ins VALUES ({short}, {long})")
        self.assertRefused("22001", "", "INSERT INTO Ins VALUES (?, ?)", "abcdefgh", "a")
        rows = [tuple(r) for r in self.cnxn.cursor().execute("SELECT * FROM Ins").fetchall()]
        self.assertEqual(rows, [("abcde", "y" * 255), ("ab   ", "y" * 255)])
        sheet = xlrd.open_workbook(os.path.join(SHEETS, "Ins.XLS")).sheet_by_index(0)
        self.assertEqual([sheet.cell(r, 0).value for r in range(1, sheet.nrows)], ["abcde", "ab   "])

    def test_days_before_the_first_of_march_1900(self):
        """A day before 1900-03-01 gets the serial the spreadsheet's own count
        gives it (one more than a count from 1899-12-30, for its 29 February
        1900): xlrd and gnumeric read the day written. A day before
        1900-01-01 has no serial and is refused with 22008."""
        run(self.cnxn, "CREATE TABLE Ins (D DATE, S TIMESTAMP)")
        days = [datetime.datetime(1900, 1, 1), datetime.datetime(1900, 2, 28, 12), datetime.datetime(1900, 3, 1),
                datetime.datetime(2000, 1, 1, 6)]
        for day in days:
            run(self.cnxn, "INSERT INTO Ins VALUES (?, ?)", day.date(), day)
        for sql in ("INSERT INTO Ins (D) VALUES ({d '1899-12-31'})", "INSERT INTO Ins (S) VALUES ({ts '1899-12-31 23:59:59'})",
                    "INSERT INTO Ins (D) VALUES ({d '1066-10-14'})"):
            with self.subTest(sql=sql):
                self.assertRefused("22008", "", sql)
        rows = [tuple(r) for r in self.cnxn.cursor().execute("SELECT D, S FROM Ins").fetchall()]
        self.assertEqual(rows, [(d.date(), d) for d in days])
        book = xlrd.open_workbook(os.path.join(SHEETS, "Ins.XLS"))
        sheet = book.sheet_by_index(0)
        self.assertEqual([sheet.cell(r, 0).value for r in range(1, sheet.nrows)], [1, 59, 61, 36526])
        self.assertEqual([xlrd.xldate.xldate_as_datetime(sheet.cell(r, 1).value, book.datemode)
                          for r in range(1, sheet.nrows)], days)
        csv_path = os.path.join(CONFIG, "early.csv")
        subprocess.run(["ssconvert", os.path.join(SHEETS, "Ins.XLS"), csv_path], check=True, capture_output=True,
                       env=outside_env())
        with open(csv_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        os.remove(csv_path)
        self.assertEqual(lines[1:], ["1900/01/01,1900/01/01", "1900/02/28,\"1900/02/28 12:00:00\"",
                                     "1900/03/01,1900/03/01", "2000/01/01,\"2000/01/01 06:00:00\""])

    def test_exact_numbers_as_parameters(self):
        # pyodbc binds a Decimal as an exact number (SQL_NUMERIC), as the
        # README offers it for number columns: a number for NUMBER and
        # LOGICAL columns.
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER, B LOGICAL, D DATE)")
        values = [decimal.Decimal("1.5"), decimal.Decimal("-0.5"), decimal.Decimal("12"),
                  decimal.Decimal("1234.56"), decimal.Decimal("0")]
        for value in values:
            self.assertEqual(run(self.cnxn, "INSERT INTO Ins VALUES (?, ?, ?)", value, value,
                                 datetime.date(2024, 1, 2)), 1)
        rows = [tuple(r) for r in self.cnxn.cursor().execute("SELECT N, B, D FROM Ins").fetchall()]
        self.assertEqual(rows, [(float(v), v != 0, datetime.date(2024, 1, 2)) for v in values])
        sheet = xlrd.open_workbook(os.path.join(SHEETS, "Ins.XLS")).sheet_by_index(0)
        self.assertEqual([sheet.cell(r, 0).value for r in range(1, sheet.nrows)], [float(v) for v in values])

    def test_a_row_of_nulls_only_is_refused(self):
        # A worksheet row is its cells: a row with no value has none, and
        # would not read back. It is refused when the statement runs, in a
        # transaction too, and nothing is written; a row with one value is
        # taken.
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER, T CHAR(5), D DATE)")
        text = "A row whose values are all NULL cannot be stored in an Excel 2, 3 or 4 worksheet"
        cases = [("INSERT INTO Ins VALUES (NULL, NULL, NULL)",), ("INSERT INTO Ins (T) VALUES (NULL)",),
                 ("INSERT INTO Ins VALUES (?, ?, ?)", None, None, None), ("INSERT INTO Ins (N, D) VALUES (?, ?)", None, None)]
        for autocommit in (True, False):
            self.cnxn.autocommit = autocommit
            for sql, *params in cases:
                with self.subTest(sql=sql, autocommit=autocommit):
                    self.assertRefused("HY000", text, sql, *params)
            run(self.cnxn, "INSERT INTO Ins (T) VALUES (?)", "x")
            self.cnxn.commit()
        self.cnxn.autocommit = True
        rows = [tuple(r) for r in self.cnxn.cursor().execute("SELECT * FROM Ins").fetchall()]
        self.assertEqual(rows, [(None, "x", None), (None, "x", None)])
        sheet = xlrd.open_workbook(os.path.join(SHEETS, "Ins.XLS")).sheet_by_index(0)
        self.assertEqual(sheet.nrows, 3)

    def test_bad_numbers_are_refused(self):
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER, D DATE)")
        self.assertRefused("22003", "", "INSERT INTO Ins VALUES (?, NULL)", float("inf"))

    def test_the_16384th_row_is_refused(self):
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER)")
        run(self.cnxn, "INSERT INTO Ins VALUES (1)")
        # The NAME's last row says 16383 rows are there: the next has no room.
        path = os.path.join(SHEETS, "Ins.XLS")
        with open(path, "r+b") as f:
            f.seek(486)
            f.write((16383).to_bytes(2, "little"))
        self.assertRefused("HY000", "The maximum number of records that can be stored in an Excel table is 16383",
                           "INSERT INTO Ins VALUES (2)")
        with open(path, "r+b") as f:
            f.seek(486)
            f.write((16382).to_bytes(2, "little"))
        self.assertEqual(run(self.cnxn, "INSERT INTO Ins VALUES (3)"), 1)
        data = file_bytes("Ins.XLS")
        self.assertEqual(int.from_bytes(data[486:488], "little"), 16383)
        self.assertEqual(data[-4:], b"\x0a\x00\x00\x00")

    def test_only_a_worksheet_this_connection_created_takes_rows(self):
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER)")
        other = connect()
        try:
            before = file_bytes("Ins.XLS")
            # Another connection reads the empty column as text: a number is
            # refused when the statement is prepared, a text when it runs.
            for sql, state in (("INSERT INTO Ins VALUES ('1')", "HYC00"), ("INSERT INTO Ins VALUES (1)", "42000")):
                with self.assertRaises(pyodbc.Error) as caught:
                    run(other, sql)
                self.assertEqual(caught.exception.args[0], state, caught.exception)
            self.assertEqual(file_bytes("Ins.XLS"), before)
        finally:
            other.close()
        # A worksheet another program rewrote is not written to.
        with open(os.path.join(SHEETS, "Ins.XLS"), "r+b") as f:
            f.seek(200)
            byte = f.read(1)
            f.seek(200)
            f.write(bytes([byte[0] ^ 0x04]))
        self.assertRefused("HYC00", "", "INSERT INTO Ins VALUES (1)")

    def test_inserts_of_a_transaction(self):
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER, T CHAR(5), D DATE)")
        empty = file_bytes("Ins.XLS")
        self.cnxn.autocommit = False
        run(self.cnxn, "INSERT INTO Ins VALUES (1, 'a', {d '2024-01-02'})")
        run(self.cnxn, "INSERT INTO Ins (N) VALUES (2)")
        rows = [(1.0, "a", datetime.date(2024, 1, 2)), (2.0, None, None)]
        # Seen by the transaction before they are written, and not written.
        self.assertEqual([tuple(r) for r in self.cnxn.cursor().execute("SELECT * FROM Ins").fetchall()], rows)
        self.assertEqual(file_bytes("Ins.XLS"), empty)
        self.cnxn.commit()
        written = file_bytes("Ins.XLS")
        self.assertEqual(int.from_bytes(written[486:488], "little"), 2)
        run(self.cnxn, "INSERT INTO Ins VALUES (3, 'c', NULL)")
        self.cnxn.rollback()
        self.assertEqual(file_bytes("Ins.XLS"), written)
        self.assertEqual([tuple(r) for r in self.cnxn.cursor().execute("SELECT * FROM Ins").fetchall()], rows)
        self.cnxn.autocommit = True

    def test_update_and_delete_are_refused(self):
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER)")
        run(self.cnxn, "INSERT INTO Ins VALUES (1)")
        for sql in ("UPDATE Ins SET N = 2", "DELETE FROM Ins"):
            self.assertRaises(pyodbc.Error, run, self.cnxn, sql)
        self.assertEqual(self.cnxn.cursor().execute("SELECT N FROM Ins").fetchall()[0][0], 1)

    def test_created_types_last_across_opens(self):
        run(self.cnxn, "CREATE TABLE Ins (N NUMBER, T CHAR(5), D DATE)")
        # The empty worksheet opened by a query first: its columns keep the
        # types CREATE gave, so the insert after it stores a number.
        self.assertEqual(self.cnxn.cursor().execute("SELECT * FROM Ins").fetchall(), [])
        run(self.cnxn, "INSERT INTO Ins VALUES (7, 'abcde', {d '2024-02-29'})")
        columns = [(c[0], c[1]) for c in self.cnxn.cursor().execute("SELECT * FROM Ins").description]
        self.assertEqual(columns, [("N", float), ("T", str), ("D", datetime.date)])
        self.assertEqual(tuple(self.cnxn.cursor().execute("SELECT * FROM Ins").fetchone()),
                         (7.0, "abcde", datetime.date(2024, 2, 29)))


class CreateDropTest(unittest.TestCase):
    def setUp(self):
        self.cnxn = connect()

    def tearDown(self):
        self.cnxn.close()

    def test_create_errors(self):
        cases = [
            (f"CREATE TABLE Bad1 ({'C' * 33} NUMBER)", "Column name too long"),
            ("CREATE TABLE Bad2 (A CHAR(256))", ""),
            ("CREATE TABLE Bad3 (A BLOB)", ""),
        ]
        for sql, text in cases:
            with self.assertRaises(pyodbc.Error, msg=sql) as caught:
                run(self.cnxn, sql)
            self.assertIn(text, str(caught.exception))
        self.assertEqual([n for n in os.listdir(SHEETS) if n.startswith("Bad")], [])
        run(self.cnxn, "CREATE TABLE Twice (A NUMBER)")
        before = file_bytes("Twice.XLS")
        self.assertRaises(pyodbc.Error, run, self.cnxn, "CREATE TABLE Twice (B NUMBER)")
        self.assertEqual(file_bytes("Twice.XLS"), before)
        run(self.cnxn, "DROP TABLE Twice")

    def test_type_aliases(self):
        """CHARACTER and VARCHAR stand for CHAR and FLOAT for NUMBER, in any
        case of letters: each created, given a row, and read back by the
        driver and by xlrd as the type it stands for, with that type's
        creation parameters."""
        cases = [
            # words of CREATE, value inserted, (Python type, size), value read, xlrd's kind of cell
            ("VARCHAR(5)", "abcde", (str, 5), "abcde", xlrd.XL_CELL_TEXT),
            ("CHARACTER(3)", "xy", (str, 3), "xy", xlrd.XL_CELL_TEXT),
            ("varchar(255)", "v" * 255, (str, 255), "v" * 255, xlrd.XL_CELL_TEXT),
            ("Character(2)", "ab", (str, 2), "ab", xlrd.XL_CELL_TEXT),
            ("FLOAT", 2.25, (float, 15), 2.25, xlrd.XL_CELL_NUMBER),
            ("float", -1.5e10, (float, 15), -1.5e10, xlrd.XL_CELL_NUMBER),
        ]
        for n, (words, value, described, back, kind) in enumerate(cases):
            with self.subTest(words):
                table = f"Alias{n}"
                run(self.cnxn, f"CREATE TABLE {table} (V {words})")
                self.assertEqual(run(self.cnxn, f"INSERT INTO {table} VALUES (?)", value), 1)
                cursor = self.cnxn.cursor().execute(f"SELECT V FROM {table}")
                self.assertEqual((cursor.description[0][1], cursor.description[0][3]), described)
                self.assertEqual([tuple(r) for r in cursor.fetchall()], [(back,)])
                cursor.close()
                cell = xlrd.open_workbook(os.path.join(SHEETS, table + ".XLS")).sheet_by_index(0).cell(1, 0)
                self.assertEqual((cell.ctype, cell.value), (kind, back))
                run(self.cnxn, f"DROP TABLE {table}")
        errors = [
            ("VARCHAR", "Expecting creation parameters for column V."),
            ("CHARACTER(256)", "Width or precision for column V may not be greater than 255."),
            ("varchar(0)", "Expecting a positive integer value for column V's width or precision."),
            ("FLOAT(5)", "Expecting a ',' after the definition of column number 1."),
        ]
        for words, text in errors:
            with self.subTest(words):
                with self.assertRaises(pyodbc.Error) as caught:
                    run(self.cnxn, f"CREATE TABLE AliasBad (V {words})")
                self.assertEqual(caught.exception.args[0], "42000", caught.exception)
                self.assertIn(text, str(caught.exception))
        self.assertEqual([n for n in os.listdir(SHEETS) if n.startswith("Alias")], [])

    def test_drop_deletes_only_worksheets(self):
        shutil.copy(os.path.join(DATA, "sales97.xls"), os.path.join(SHEETS, "Book97.XLS"))
        shutil.copy(os.path.join(DATA, "sales.xls"), os.path.join(SHEETS, "Book5.XLS"))
        for table in ("Book97", "Book5"):
            with self.assertRaises(pyodbc.Error) as caught:
                run(self.cnxn, f"DROP TABLE {table}")
            self.assertEqual(caught.exception.args[0], "42000")
            self.assertIn("This file is not a Microsoft Excel 2, 3, or 4 worksheet", str(caught.exception))
            self.assertTrue(os.path.exists(os.path.join(SHEETS, table + ".XLS")))
        shutil.copy(os.path.join(DATA, "biff3_sales.xls"), os.path.join(SHEETS, "Old3.XLS"))
        run(self.cnxn, "DROP TABLE Old3")
        self.assertFalse(os.path.exists(os.path.join(SHEETS, "Old3.XLS")))

    def test_drop_of_an_open_table_and_create_again(self):
        run(self.cnxn, "CREATE TABLE Open1 (A NUMBER)")
        run(self.cnxn, "INSERT INTO Open1 VALUES (1)")
        reading = self.cnxn.cursor()
        reading.execute("SELECT * FROM Open1")
        with self.assertRaises(pyodbc.Error) as caught:
            run(self.cnxn, "DROP TABLE Open1")
        self.assertIn("You cannot delete a file that is already open", str(caught.exception))
        reading.close()
        run(self.cnxn, "DROP TABLE Open1")
        self.assertFalse(os.path.exists(os.path.join(SHEETS, "Open1.XLS")))
        # The name is free again, with other columns.
        run(self.cnxn, "CREATE TABLE Open1 (T CHAR(3))")
        run(self.cnxn, "INSERT INTO Open1 VALUES ('abc')")
        self.assertEqual(self.cnxn.cursor().execute("SELECT T FROM Open1").fetchone()[0], "abc")
        run(self.cnxn, "DROP TABLE Open1")


class SetupTest(unittest.TestCase):
    """ConfigDSN through unixODBC's installer (SQLConfigDataSource), without a
    window and with the setup dialog played from a script."""

    def tearDown(self):
        os.environ.pop("KV_DIALOG_SCRIPT", None)

    def configure(self, attributes, window=None):
        return flattest_tables.config_data_source(b"KvExcel", attributes, window)

    def test_the_six_keys_and_the_directory_without_its_trailing_separator(self):
        self.assertEqual(self.configure(["DSN=Plain", f"Database={SHEETS}//"]), 1)
        values = flattest_tables.odbc_ini_section("Plain")
        self.assertEqual({k: values.get(k) for k in ["Database", "ScanRows", "FileOpenCache", "CacheSize",
                                                     "IntlSort"]},
                         {"Database": SHEETS, "ScanRows": "25", "FileOpenCache": "0", "CacheSize": "4",
                          "IntlSort": None})  # absent: the language's sort order
        self.assertEqual(self.configure(["DSN=Root", "Database=/"]), 1)
        self.assertEqual(flattest_tables.odbc_ini_section("Root").get("Database"), "/")

    def test_the_setup_dialog(self):
        script = os.path.join(CONFIG, "setup.txt")
        with open(script, "w") as f:
            f.write("dialog ODBC Excel Driver Setup\n"
                    "expect 302 25\nexpect 304 4\nexpect 301 0\nexpect-check 303 0\n"
                    f"text 300 {SHEETS}/\ntext 302 0\ncheck 303\nclick 9\n"
                    "expect-enabled 1 0\ntext 401 Scripted\nexpect-enabled 1 1\nok\n")
        os.environ["KV_DIALOG_SCRIPT"] = script
        self.assertEqual(self.configure([], window=ctypes.c_void_p(1)), 1)
        values = flattest_tables.odbc_ini_section("Scripted")
        self.assertEqual((values.get("ScanRows"), values.get("IntlSort")), ("0", "1"))
        self.assertEqual(values.get("Database"), SHEETS)


if __name__ == "__main__":
    unittest.main()
