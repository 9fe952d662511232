"""The Excel 2-4 driver through the unixODBC Driver Manager from pyodbc: a
directory of BIFF2, BIFF3 and BIFF4 worksheets built record by record
(tests/data/excel/make_biff24_sheets.py), their "Database" areas read as
tables and compared with what xlrd reads from the same cells and with what
gnumeric and LibreOffice wrote of them as CSV (both programs, where
installed, convert them again in the run); declared and guessed column
types, the connection's keys and answers, and the errors of files that
cannot be read."""

import csv
import datetime
import os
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
SHEETS = ("biff3_sales.xls", "biff4_parts.xls", "biff2_stock.xls", "biff3_nodb.xls", "biff3_password.xls")
# The "Database" area of each worksheet: first and last row, first and last
# column (xlrd reads no names of these versions).
AREAS = {"biff3_sales": (0, 6, 0, 5), "biff4_parts": (1, 4, 1, 5), "biff2_stock": (0, 4, 0, 3)}

# Where gnumeric's CSV of a worksheet starts, when not at A1.
GNUMERIC_ORIGIN = {"biff4_parts": (1, 1)}

CONFIG = None
SHEET_DIR = None


def setUpModule():
    """One unixODBC configuration for the whole file: the worksheets copied
    with an Excel 5 workbook and a damaged worksheet, and the data source
    Sheets over them."""
    global CONFIG, SHEET_DIR
    CONFIG = tempfile.mkdtemp(prefix="kvxl4")
    SHEET_DIR = os.path.join(CONFIG, "sheets")
    os.mkdir(SHEET_DIR)
    for name in SHEETS + ("sales.xls",):
        shutil.copy(os.path.join(DATA, name), SHEET_DIR)
    with open(os.path.join(SHEET_DIR, "damaged.xls"), "wb") as f:
        with open(os.path.join(DATA, "biff3_sales.xls"), "rb") as whole:
            f.write(whole.read()[:600])
    flattest_tables.private_configuration(
        CONFIG, f"[KvExcel]\nDriver={DRIVER}\n", f"[Sheets]\nDriver=KvExcel\nDatabase={SHEET_DIR}\n")


def tearDownModule():
    shutil.rmtree(CONFIG, ignore_errors=True)


def xlrd_area(name):
    """(header, rows, datemode) of a worksheet's area as xlrd reads it; rows
    without any cell in the area left out, cells as xlrd.sheet.Cell."""
    book = xlrd.open_workbook(os.path.join(DATA, name + ".xls"))
    sheet = book.sheet_by_index(0)
    row1, row2, col1, col2 = AREAS[name]
    empty = xlrd.sheet.Cell(xlrd.XL_CELL_EMPTY, "")
    cell = lambda r, c: sheet.cell(r, c) if r < sheet.nrows and c < sheet.ncols else empty
    header = [cell(row1, c).value for c in range(col1, col2 + 1)]
    rows = []
    for r in range(row1 + 1, row2 + 1):
        cells = [cell(r, c) for c in range(col1, col2 + 1)]
        if any(c.ctype != xlrd.XL_CELL_EMPTY for c in cells):
            rows.append(cells)
    return header, rows, book.datemode


def outside_env(**extra):
    """The environment of another program (gnumeric, LibreOffice): without
    the sanitizer runtime that a sanitizer build preloads for the drivers."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    env.update(extra)
    return env


def serial(value, datemode):
    """A date, time or timestamp the driver gave as the spreadsheet's day
    number."""
    base = datetime.datetime(1904, 1, 1) if datemode else datetime.datetime(1899, 12, 30)
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second) / 86400
    if not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    delta = value - base
    return delta.days + delta.seconds / 86400


class Excel24DriverTest(unittest.TestCase):
    def connect(self, extra="", **options):
        cnxn = pyodbc.connect("DSN=Sheets" + extra, autocommit=True, **options)
        return cnxn

    def assert_error(self, cnxn, sql, state, text):
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute(sql).fetchall()
        self.assertEqual(caught.exception.args[0], state, caught.exception.args[1])
        self.assertIn(text, caught.exception.args[1])

    def test_values_equal_what_xlrd_reads(self):
        cnxn = self.connect()
        for name in AREAS:
            header, expected, datemode = xlrd_area(name)
            cursor = cnxn.execute(f"SELECT * FROM {name}")
            names = [d[0] for d in cursor.description]
            self.assertEqual(names, [h or f"FIELD{i + 1}" for i, h in enumerate(header)], name)
            rows = cursor.fetchall()
            self.assertEqual(len(rows), len(expected), name)
            for row, cells in zip(rows, expected):
                for value, cell in zip(row, cells):
                    where = f"{name} {row} {cell}"
                    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_ERROR):
                        self.assertIsNone(value, where)
                    elif cell.ctype == xlrd.XL_CELL_TEXT:
                        self.assertEqual(value, cell.value, where)
                    elif isinstance(value, bool):
                        self.assertEqual(value, bool(cell.value), where)
                    elif isinstance(value, (datetime.date, datetime.time)):
                        self.assertAlmostEqual(serial(value, datemode), cell.value % 1 if isinstance(
                            value, datetime.time) else cell.value, places=6, msg=where)
                    else:
                        self.assertEqual(value, float(cell.value), where)

    def test_types_guessed_from_formats_and_records(self):
        cnxn = self.connect()
        expected = {
            # General, 0.00, m/d/yy, booleans, m/d/yy h:mm, h:mm:ss.
            "biff3_sales": [(str, 255), (float, 15), (datetime.date, 10), (bool, 1), (datetime.datetime, 19),
                            (datetime.time, 8)],
            # Formats keyed by their index; a text of no known date is a
            # timestamp; "@" keeps numbers numbers.
            "biff4_parts": [(str, 255), (float, 15), (datetime.date, 10), (datetime.datetime, 19), (float, 15)],
            # INTEGER records: a number, and a date that a later date-time
            # cell makes a timestamp.
            "biff2_stock": [(str, 255), (float, 15), (float, 15), (datetime.datetime, 19)],
        }
        for name, types in expected.items():
            cursor = cnxn.execute(f"SELECT * FROM {name}")
            self.assertEqual([(d[1], d[3]) for d in cursor.description], types, name)

    def test_read_the_same_as_gnumeric_and_libreoffice(self):
        """Text and numbers of each area as the CSV files gnumeric and
        LibreOffice wrote of the worksheets (tests/data/excel/biff24_csv),
        and, where gnumeric is installed, its CSV written again now."""
        cnxn = self.connect()
        for name, (row1, row2, col1, col2) in AREAS.items():
            ours = cnxn.execute(f"SELECT * FROM {name}").fetchall()
            for program in ("gnumeric", "libreoffice"):
                path = os.path.join(DATA, "biff24_csv", f"{name}.{program}.csv")
                with open(path, newline="") as f:
                    table = list(csv.reader(f))
                # gnumeric writes from the first row and column that hold a
                # cell, LibreOffice from A1.
                top, left = GNUMERIC_ORIGIN.get(name, (0, 0)) if program == "gnumeric" else (0, 0)
                r1, r2, c1, c2 = row1 - top, row2 - top, col1 - left, col2 - left
                header = table[r1][c1:c2 + 1]
                cursor = cnxn.execute(f"SELECT * FROM {name}")
                self.assertEqual([d[0] for d in cursor.description],
                                 [h or f"FIELD{i + 1}" for i, h in enumerate(header)], path)
                theirs = [r[c1:c2 + 1] for r in table[r1 + 1:r2 + 1] if any(r[c1:c2 + 1])]
                self.assertEqual(len(ours), len(theirs), path)
                for row, line in zip(ours, theirs):
                    for value, text in zip(row, line):
                        if isinstance(value, str):
                            self.assertEqual(value, text, path)
                        elif isinstance(value, float) and text not in ("TRUE", "FALSE"):
                            self.assertAlmostEqual(value, float(text), places=9, msg=path)
                        elif value is None and text and not text.startswith(("#", "Err:")):
                            self.fail(f"{path}: no value for {text}")
        if shutil.which("ssconvert"):
            with tempfile.TemporaryDirectory() as out:
                for name in AREAS:
                    target = os.path.join(out, name + ".csv")
                    subprocess.run(["ssconvert", os.path.join(DATA, name + ".xls"), target], check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=outside_env(),
                                   timeout=60)
                    kept = os.path.join(DATA, "biff24_csv", f"{name}.gnumeric.csv")
                    with open(target) as written, open(kept) as saved:
                        self.assertEqual(written.read(), saved.read(), name)

    @unittest.skipUnless(shutil.which("soffice"), "LibreOffice is not installed")
    def test_libreoffice_reads_the_worksheets_as_kept(self):
        """LibreOffice converts the worksheets to CSV again, as
        tests/data/excel/NOTES.md says the kept CSV files were made, and
        writes those files byte for byte: the CSV the driver is compared with
        is what LibreOffice reads of these bytes today."""
        with tempfile.TemporaryDirectory() as work:
            # Its own profile, and the locale pinned: LibreOffice shows dates
            # and decimals the locale's way (29.10.1999 and "1,25" under de_DE).
            env = outside_env(HOME=work, LC_ALL="C.UTF-8", LANG="C.UTF-8")
            out = os.path.join(work, "csv")
            subprocess.run(["soffice", "--headless", "--convert-to", "csv", "--outdir", out]
                           + [os.path.join(DATA, name + ".xls") for name in AREAS],
                           check=True, capture_output=True, env=env, timeout=180)
            for name in AREAS:
                kept = os.path.join(DATA, "biff24_csv", f"{name}.libreoffice.csv")
                with open(os.path.join(out, name + ".csv"), "rb") as written, open(kept, "rb") as saved:
                    self.assertEqual(written.read(), saved.read(), name)

    def test_declared_columns(self):
        cnxn = self.connect()
        cursor = cnxn.execute("SELECT * FROM biff3_sales (CHAR(4), NUM, DATE, LOGICAL)")
        self.assertEqual([(d[1], d[3]) for d in cursor.description],
                         [(str, 4), (float, 15), (datetime.datetime, 19), (bool, 1), (str, 255), (str, 255)])
        first = cursor.fetchone()
        self.assertEqual(list(first[:4]), ["Appl", 12.5, datetime.datetime(2000, 1, 1), True])
        self.assertEqual(first[4], "2000-01-01 18:00:00")  # a date class shown as a timestamp
        for words in ("CHARACTER(3)", "NUMBER", "FLOAT", "INT", "INTEGER", "MONEY"):
            cnxn.execute(f"SELECT * FROM biff3_sales ({words})").fetchall()
        errors = [
            ("(date)", "Syntax error in SQL statement: date"),  # type words as written
            ("(Number)", "Syntax error in SQL statement: Number"),
            ("(TIME)", "Syntax error in SQL statement: TIME"),
            ("(CHAR(300))", "Character width must be between 1 and 255."),
            ("(CHAR(0))", "Character width must be between 1 and 255."),
            ("(CHAR 3)", "Syntax error in data type portion of SQL statement"),
            ("(CHAR(x))", "Syntax error in data type portion of SQL statement"),
            ("(NUM DATE)", "Missing ',' or ')' in SQL statement"),
        ]
        for words, text in errors:
            self.assert_error(cnxn, f"SELECT * FROM biff3_sales {words}", "42000", text)

    def test_field_guessing_off_gives_text(self):
        cnxn = self.connect(";FieldGuessing=0")
        cursor = cnxn.execute("SELECT Amount, Day, Flag FROM biff3_sales")
        self.assertEqual([(d[1], d[3]) for d in cursor.description], [(str, 12), (str, 22), (str, 4)])
        self.assertEqual([tuple(r) for r in cursor.fetchall()],
                         [("12.50", "2000-01-01 00:00:00", "T"), ("3.00", "2000-01-02 00:00:00", "T"),
                          ("-2.00", None, "F"), (None, "2000-01-05 00:00:00", None), (".50", None, None)])
        # INTEGER records: decimal text in a number format, a timestamp in
        # a date format.
        rows = cnxn.execute("SELECT Qty, Since FROM biff2_stock").fetchall()
        self.assertEqual([tuple(r) for r in rows],
                         [("12", "2000-01-01 00:00:00"), ("0", "2000-01-02 06:00:00"), ("3.00", None),
                          ("65535", None)])

    def test_scan_rows_decides_the_types(self):
        cnxn = self.connect(";ScanRows=1")
        cursor = cnxn.execute("SELECT Since FROM biff2_stock")
        self.assertEqual(cursor.description[0][1], datetime.date)
        cnxn = self.connect(";ScanRows=0")
        cursor = cnxn.execute("SELECT Since FROM biff2_stock")
        self.assertEqual(cursor.description[0][1], datetime.datetime)
        with self.assertRaises(pyodbc.Error):
            self.connect(";ScanRows=many")

    def test_days_before_the_first_of_march_1900_as_other_programs_read_them(self):
        """The spreadsheet's day count holds a 29 February 1900 (serial 60):
        serials 1 to 59 are 1900-01-01 to 1900-02-28 and 61 is 1900-03-01,
        as gnumeric and xlrd read them; 60, a day that never was, is no
        date. Written as a BIFF3 worksheet with date and timestamp formats."""
        sys.path.insert(0, DATA)
        import make_biff24_sheets as biff  # noqa: E402
        sheet = biff.Sheet(2)
        serials = [1, 2.5, 59, 59.75, 60, 60.5, 61, 36526]
        body = sheet.bof() + sheet.font() + biff.formats_and_xfs(sheet)
        body += sheet.database(0, len(serials), 0, 1) + sheet.dimensions(len(serials) + 1, 2)
        body += sheet.label(0, 0, "Day", biff.F_GENERAL) + sheet.label(0, 1, "Stamp", biff.F_GENERAL)
        for r, value in enumerate(serials, 1):
            body += sheet.number(r, 0, value, biff.F_DATE) + sheet.number(r, 1, value, biff.F_STAMP)
        path = os.path.join(SHEET_DIR, "early_days.xls")
        with open(path, "wb") as f:
            f.write(body + sheet.eof())
        self.addCleanup(os.remove, path)
        cnxn = self.connect()
        rows = cnxn.execute("SELECT Day, Stamp FROM early_days").fetchall()
        days = [r[1] for r in rows]
        self.assertEqual([r[0] for r in rows],
                         [datetime.date(1900, 1, 1), datetime.date(1900, 1, 2), datetime.date(1900, 2, 28),
                          datetime.date(1900, 2, 28), None, None, datetime.date(1900, 3, 1),
                          datetime.date(2000, 1, 1)])
        book = xlrd.open_workbook(path)
        for value, day in zip(serials, days):
            if 60 <= value < 61:
                self.assertIsNone(day)
                continue
            self.assertEqual(day, xlrd.xldate.xldate_as_datetime(value, book.datemode), value)
        if shutil.which("ssconvert"):
            with tempfile.TemporaryDirectory() as out:
                target = os.path.join(out, "early.csv")
                subprocess.run(["ssconvert", path, target], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=outside_env(), timeout=60)
                with open(target, newline="") as f:
                    shown = [row[0] for row in list(csv.reader(f))[1:]]
            # gnumeric writes a date as yyyy/mm/dd (and its time when it has
            # one), and serial 60 as the number: no date either.
            ours = [(d.strftime("%Y/%m/%d %H:%M:%S") if d.time() != datetime.time() else d.strftime("%Y/%m/%d"))
                    if d else f"{v:g}" for d, v in zip(days, serials)]
            self.assertEqual(shown, ours)
        cnxn.close()

    def test_1904_dates(self):
        cnxn = self.connect()
        rows = cnxn.execute("SELECT Part, Due FROM biff4_parts").fetchall()
        self.assertEqual(rows[0][1], datetime.date(1999, 10, 29))  # 35000 days after 1904-01-01
        self.assertEqual(rows[2][1], datetime.date(1904, 1, 1))

    def test_tables_and_answers(self):
        cnxn = self.connect()
        tables = sorted(r.table_name.lower() for r in cnxn.cursor().tables())
        self.assertEqual(tables, sorted(os.path.splitext(n)[0] for n in SHEETS + ("sales.xls", "damaged.xls")))
        self.assertEqual(len(cnxn.execute("SELECT * FROM BIFF3_SALES").fetchall()), 5)  # the file found
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_VER), "4")
        self.assertFalse(cnxn.getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY))  # "N": the driver writes
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_MAX_COLUMN_NAME_LEN), 32)
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_MAX_COLUMNS_IN_TABLE), 256)
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_MAX_TABLE_NAME_LEN), 251)  # a file name less ".XLS"
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DRIVER_NAME), os.path.basename(DRIVER))
        self.assertTrue(self.connect(readonly=True).getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY))  # "Y"

    def test_files_that_are_no_tables(self):
        cnxn = self.connect()
        errors = [
            ("biff3_nodb", "42000", "This file does not contain a database section : "),
            ("biff3_password", "42000", "This file is PASSWORD protected : "),
            ("sales", "42000", "This file is not a Microsoft Excel 2, 3, or 4 worksheet : "),
            ("damaged", "42000", "This file is not a Microsoft Excel 2, 3, or 4 worksheet : "),
            ("missing", "42S02", "missing"),
        ]
        for name, state, text in errors:
            self.assert_error(cnxn, f"SELECT * FROM {name}", state, text)
            if state == "42000":
                # The file as it is spelled on disk, however the table was
                # named.
                for table in (name, name.upper(), name + ".XLS"):
                    self.assert_error(cnxn, f"SELECT * FROM {table}", state,
                                      text + os.path.join(SHEET_DIR, name + ".xls"))


if __name__ == "__main__":
    unittest.main()
