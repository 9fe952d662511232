"""Text outside ASCII from pyodbc with its defaults, through unixODBC, on every
file driver: the drivers meet unixODBC as ODBC 3 Unicode drivers, so pyodbc's
SQLDriverConnectW, SQLExecDirectW, SQLDescribeColW and SQL_C_WCHAR values reach
them as UTF-16 with nothing converted on the way. Each case runs twice: with
pyodbc's defaults, and with setdecoding/setencoding in the locale's code set
(SQL_C_CHAR both ways) under a UTF-8 locale. Under the C locale only the
defaults run: a narrow application there hands unixODBC bytes that it widens
itself (as ASCII, else Latin-1) before they reach the driver.

Covered: values in CHAR columns and dBASE memos (up to several MB of non-ASCII
text, read back whole from pieces that fill pyodbc's buffers), literals and
parameters (execute and executemany), table and column names in descriptions
and catalog results, messages naming non-ASCII text, fetchmany and
cursor.skip, pandas.read_sql, and a text file of random bytes (a driver error
or a value, never UnicodeDecodeError)."""

import locale
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

import pyodbc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "data", "excel"))
import flattest_tables  # noqa: E402
import make_gnumeric_books  # noqa: E402

DBASE = os.environ["KV_DBASE_DRIVER"]
TEXT = os.environ["KV_TEXT_DRIVER"]
EXCEL = os.environ["KV_EXCEL_DRIVER"]
EXCEL5 = os.environ["KV_EXCEL5_DRIVER"]
NARROW = flattest_tables.APP_ENCODING
UTF8 = locale.nl_langinfo(locale.CODESET) == "UTF-8"
MODES = ("defaults", "narrow") if UTF8 else ("defaults",)

ANSI_WORDS = ["\u00c8ve", "\u20ac", "\u0152uvre", "Caf\u00e9"]  # Ève € Œuvre Café
LONG_CELL = "\u0152uvre \u00e0 l'\u00e9t\u00e9 \u20ac"  # a cell of more than 9 characters
OEM_WORDS = ["\u00c9t\u00e9", "\u00c7a", "\u00dcber", "Caf\u00e9"]  # Été Ça Über Café

CONFIG = None


def setUpModule():
    global CONFIG
    CONFIG = tempfile.mkdtemp(prefix="kvuni")
    for name in ("dbf", "txt", "xls"):
        os.mkdir(os.path.join(CONFIG, name))
    # An Excel 5 workbook that gnumeric writes (the Excel 5 driver reads
    # only): the defined name Words over a header and the words.
    cells = [(0, 0, "N"), (0, 1, "Gr\u00f6\u00dfe")]
    for i, word in enumerate(ANSI_WORDS + [LONG_CELL]):
        cells += [(i + 1, 0, i + 1), (i + 1, 1, word)]
    source = os.path.join(CONFIG, "words.gnumeric")
    with open(source, "w", encoding="utf-8") as f:
        f.write(make_gnumeric_books.book_xml([("Sheet1", cells, [])],
                                             [("Words", f"Sheet1!$A$1:$B${len(ANSI_WORDS) + 2}")]))
    # gnumeric runs without the sanitizer runtime that the sanitizer build
    # preloads for the drivers.
    clean = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff7", source,
                    os.path.join(CONFIG, "words.xls")], check=True, capture_output=True, env=clean, timeout=120)
    flattest_tables.private_configuration(
        CONFIG,
        f"[KvDbase]\nDriver={DBASE}\n\n[KvText]\nDriver={TEXT}\n\n[KvExcel]\nDriver={EXCEL}\n\n"
        f"[KvExcel5]\nDriver={EXCEL5}\n",
        f"[Dbf]\nDriver=KvDbase\nDatabase={CONFIG}/dbf\n\n[Txt]\nDriver=KvText\nDatabase={CONFIG}/txt\n\n"
        f"[Xls]\nDriver=KvExcel\nDatabase={CONFIG}/xls\n\n[Book]\nDriver=KvExcel5\nDatabase={CONFIG}/words.xls\n")


def tearDownModule():
    shutil.rmtree(CONFIG, ignore_errors=True)


def connect(source, mode):
    cnxn = pyodbc.connect(f"DSN={source}", autocommit=True)
    if mode == "narrow":
        cnxn.setdecoding(pyodbc.SQL_CHAR, encoding=NARROW)
        cnxn.setencoding(encoding=NARROW)
    return cnxn


# (data source, extra connection text, table, column words that hold text,
# CREATE TABLE text, words)
SOURCES = [
    ("Dbf", "", "Wörter", "CREATE TABLE Wörter (N NUMERIC(4,0), Größe CHAR(40), Notiz MEMO)", ANSI_WORDS),
    ("Dbf", "IBMPC", "Mots", "CREATE TABLE Mots (N NUMERIC(4,0), Größe CHAR(40), Notiz MEMO)", OEM_WORDS),
    ("Txt", "", "Wörter", "CREATE TABLE Wörter (N NUMERIC(8,0), Größe VARCHAR(40))", ANSI_WORDS),
    ("Xls", "", "Wörter", "CREATE TABLE Wörter (N NUMBER, Größe CHAR(40))", ANSI_WORDS),
]


class UnicodeTest(unittest.TestCase):
    def cases(self):
        for source, charset, table, create, words in SOURCES:
            for mode in MODES:
                yield source, charset, table, create, words, mode

    def open(self, source, charset, table, create, mode):
        cnxn = connect(source, mode)
        cursor = cnxn.cursor()
        try:
            cursor.execute(f"DROP TABLE {table}")
        except pyodbc.Error:
            pass
        if charset:
            cnxn.close()
            cnxn = pyodbc.connect(f"DSN={source};Charset={charset}", autocommit=True)
            if mode == "narrow":
                cnxn.setdecoding(pyodbc.SQL_CHAR, encoding=NARROW)
                cnxn.setencoding(encoding=NARROW)
            cursor = cnxn.cursor()
        cursor.execute(create)
        return cnxn, cursor

    def test_values_names_and_catalog_read_back(self):
        for source, charset, table, create, words, mode in self.cases():
            with self.subTest(source=source, charset=charset, mode=mode):
                cnxn, cursor = self.open(source, charset, table, create, mode)
                memo = "Notiz" in create
                expected = []
                n = 0
                for word in words:
                    n += 1
                    cursor.execute(f"INSERT INTO {table} (N, Größe) VALUES ({n}, '{word}')")
                    expected.append((n, word))
                    n += 1
                    cursor.execute(f"INSERT INTO {table} (N, Größe) VALUES (?, ?)", n, word)
                    expected.append((n, word))
                many = [(n + i + 1, word * 3) for i, word in enumerate(words)]
                cursor.executemany(f"INSERT INTO {table} (N, Größe) VALUES (?, ?)", many)
                expected += many
                rows = cursor.execute(f"SELECT N, Größe FROM {table} ORDER BY N").fetchall()
                self.assertEqual([(int(r[0]), r[1].rstrip()) for r in rows], expected)
                # The column names as the driver spells them.
                self.assertEqual([d[0].upper() for d in cursor.description], ["N", "GRÖSSE"]
                                 if cursor.description[1][0].upper() == "GRÖSSE" else ["N", "GRÖßE"])
                # A condition in SQL text and one in a parameter.
                count = cursor.execute(f"SELECT COUNT(*) FROM {table} WHERE Größe = '{words[0]}'").fetchone()[0]
                self.assertEqual(count, 2)
                count = cursor.execute(f"SELECT COUNT(*) FROM {table} WHERE Größe = ?", words[2]).fetchone()[0]
                self.assertEqual(count, 2)
                # Catalog results name the table and the column.
                names = [t.table_name for t in cursor.tables()]
                self.assertIn(table.split(".")[0].upper(), [x.split(".")[0].upper() for x in names])
                columns = [c.column_name.upper() for c in cursor.columns(table=table)]
                self.assertEqual(len(columns), 3 if memo else 2)
                self.assertIn(columns[1], ("GRÖSSE", "GRÖßE"))
                # fetchmany and skip.
                cursor.execute(f"SELECT N, Größe FROM {table} ORDER BY N")
                self.assertEqual([r[1].rstrip() for r in cursor.fetchmany(2)], [words[0], words[0]])
                cursor.skip(2)
                self.assertEqual(cursor.fetchone()[1].rstrip(), words[2])
                cnxn.close()

    def test_fast_executemany_inserts_what_executemany_does(self):
        # fast_executemany sends the rows as one array of parameter values
        # (row-wise, behind a binding offset). The drivers describe no
        # parameters, so pyodbc takes every parameter for VARCHAR(255)
        # unless setinputsizes says otherwise: a number column needs it, as
        # a number column needs it for a str parameter in executemany.
        # Only with pyodbc's defaults: with setencoding, pyodbc 4.0's
        # fast_executemany still binds text as SQL_C_WCHAR but fills it in
        # the narrow encoding.
        for source, charset, table, create, words, mode in self.cases():
            if mode != "defaults":
                continue
            with self.subTest(source=source, charset=charset):
                fast_table = table + "2"
                cnxn, cursor = self.open(source, charset, fast_table, create.replace(table, fast_table), mode)
                try:
                    cursor.execute(f"DROP TABLE {table}")
                except pyodbc.Error:
                    pass
                cursor.execute(create)
                rows = [(i + 1, word) for i, word in enumerate(words)] + [(50, None), (None, words[0] * 2)]
                cursor.executemany(f"INSERT INTO {table} (N, Größe) VALUES (?, ?)", rows)
                cursor.fast_executemany = True
                cursor.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_WVARCHAR, 40, 0)])
                cursor.executemany(f"INSERT INTO {fast_table} (N, Größe) VALUES (?, ?)", rows)
                # Text alone needs no sizes.
                cursor.setinputsizes(None)
                cursor.executemany(f"INSERT INTO {fast_table} (Größe) VALUES (?)", [(w,) for w in words])
                cursor.fast_executemany = False
                cursor.executemany(f"INSERT INTO {table} (Größe) VALUES (?)", [(w,) for w in words])
                query = "SELECT N, Größe FROM {} ORDER BY N, Größe"
                slow = cursor.execute(query.format(table)).fetchall()
                fast = cursor.execute(query.format(fast_table)).fetchall()
                self.assertEqual([tuple(r) for r in fast], [tuple(r) for r in slow])
                self.assertEqual(len(fast), len(rows) + len(words))
                self.assertIn((50, None), [(int(r[0]) if r[0] is not None else None, r[1]) for r in fast])
                if "Notiz" in create:
                    # Long text goes at execution, in pieces, row by row.
                    cursor.fast_executemany = True
                    cursor.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_WLONGVARCHAR, 0, 0)])
                    notes = [(100 + i, word * 9000) for i, word in enumerate(words)] + [(200, None)]
                    cursor.executemany(f"INSERT INTO {fast_table} (N, Notiz) VALUES (?, ?)", notes)
                    got = cursor.execute(f"SELECT N, Notiz FROM {fast_table} WHERE N >= 100 ORDER BY N").fetchall()
                    self.assertEqual([(int(r[0]), r[1]) for r in got], notes)
                cnxn.close()

    def test_excel5_workbook_of_another_program(self):
        for mode in MODES:
            with self.subTest(mode=mode):
                cnxn = connect("Book", mode)
                cursor = cnxn.cursor()
                self.assertIn("Words", [t.table_name for t in cursor.tables()])
                rows = cursor.execute("SELECT * FROM Words").fetchall()
                self.assertEqual([d[0] for d in cursor.description], ["N", "Gr\u00f6\u00dfe"])
                self.assertEqual([r[1] for r in rows], ANSI_WORDS + [LONG_CELL])
                self.assertEqual([c.column_name for c in cursor.columns(table="Words")], ["N", "Gr\u00f6\u00dfe"])
                cnxn.close()

    def test_long_text_comes_back_whole(self):
        # Lengths around pyodbc's first buffer (4,096 bytes, 2,048 wide
        # characters) and several MB; every character takes two or three
        # bytes in UTF-8.
        sizes = [1, 2047, 2048, 2049, 4095, 4096, 3000 * 2 + 1, 1_500_000]
        for charset, words in (("", ANSI_WORDS), ("IBMPC", OEM_WORDS)):
            for mode in MODES:
                with self.subTest(charset=charset, mode=mode):
                    cnxn, cursor = self.open("Dbf", charset, "Memos",
                                             "CREATE TABLE Memos (N NUMERIC(8,0), W CHAR(254), Notiz MEMO)", mode)
                    values = []
                    for i, size in enumerate(sizes):
                        text = "".join(words[(i + k) % len(words)] for k in range(size))[:size]
                        values.append(text)
                        cursor.execute("INSERT INTO Memos VALUES (?, ?, ?)", i, text[:254], text)
                    # The memo in SQL text too.
                    tail = "\u00e9" * 3000 + words[1]
                    cursor.execute(f"INSERT INTO Memos VALUES (99, 'x', '{tail}')")
                    values.append(tail)
                    got = cursor.execute("SELECT N, W, Notiz FROM Memos ORDER BY N").fetchall()
                    self.assertEqual(len(got), len(values))
                    for row, text in zip(got, values):
                        if int(row[0]) != 99:
                            self.assertEqual(row[1].rstrip(), text[:254].rstrip())
                        self.assertEqual(len(row[2]), len(text), int(row[0]))
                        self.assertEqual(row[2], text, int(row[0]))
                    cnxn.close()

    def test_messages_name_text_as_it_was_written(self):
        for mode in MODES:
            with self.subTest(mode=mode):
                cnxn, cursor = self.open("Dbf", "", "Msgs", "CREATE TABLE Msgs (N NUMERIC(4,0), W CHAR(10))", mode)
                with self.assertRaises(pyodbc.Error) as caught:
                    cursor.execute("SELECT Größx FROM Msgs")
                self.assertIn("GRÖSSX" if "GRÖSSX" in str(caught.exception) else "Größx".upper(),
                              str(caught.exception).upper())
                # A character the tables' code page lacks is refused, nothing stored.
                with self.assertRaises(pyodbc.Error) as caught:
                    cursor.execute("INSERT INTO Msgs VALUES (1, '\u20bd')")
                self.assertIn("U+20BD", str(caught.exception))
                self.assertEqual(cursor.execute("SELECT COUNT(*) FROM Msgs").fetchone()[0], 0)
                cnxn.close()

    def test_pandas_reads_the_text(self):
        import pandas
        cnxn, cursor = self.open("Dbf", "", "Frame", "CREATE TABLE Frame (N NUMERIC(4,0), W CHAR(10))", "defaults")
        cursor.executemany("INSERT INTO Frame VALUES (?, ?)", list(enumerate(ANSI_WORDS)))
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # pandas asks for a SQLAlchemy connection
            frame = pandas.read_sql("SELECT N, W FROM Frame ORDER BY N", cnxn)
        self.assertEqual([w.rstrip() for w in frame["W"]], ANSI_WORDS)
        cnxn.close()

    def test_random_bytes_give_values_or_a_driver_error(self):
        generator = random.Random(47)
        for trial in range(6):
            with open(os.path.join(CONFIG, "txt", f"noise{trial}.csv"), "wb") as f:
                f.write(bytes(generator.randrange(256) for _ in range(3000)))
            for mode in MODES:
                cnxn = connect("Txt", mode)
                try:
                    rows = cnxn.execute(f"SELECT * FROM noise{trial}.csv").fetchall()
                    for row in rows:
                        for value in row:
                            self.assertTrue(value is None or isinstance(value, (str, int, float)) or value)
                except pyodbc.Error:
                    pass  # a driver error is a sound answer
                cnxn.close()


if __name__ == "__main__":
    unittest.main()
