"""LibreOffice Base as an ODBC application: through its Python bridge (UNO),
a data source of its database context over its own ODBC driver, as Base
opens one, with its defaults, under a UTF-8 locale. LibreOffice's soffice
never sets its locale (it stays in C) but encodes and decodes every narrow
text in the code set of its environment, UTF-8 here, with its character
set setting "System": values, names, SQL text and messages.

dBASE: 'Ève', '€' and 'Œuvre' that python3-dbf wrote into an ANSI table
read right, 'Œuvre' in SQL text is stored as dbfread reads it, a column
named Café is created, a name 'Ève_col' reaches the driver as written, a
text of 32,767 characters goes into a text-driver column of that size, NULLs
of every type go through a prepared statement as Base binds them. Excel 5:
values and defined names outside ASCII, and a column named Café, read
right. LibreOffice runs headless with a private profile and is stopped at
the end; every wait is bounded."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import dbf
import dbfread

try:
    import uno
    from com.sun.star.beans import PropertyValue  # noqa: F401  (the bridge's types load with it)
except ImportError:  # the bridge is a test package: install-deps.sh --tests
    uno = None

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "data", "excel"))
import make_gnumeric_books  # noqa: E402

DBASE = os.environ["KV_DBASE_DRIVER"]
TEXT = os.environ["KV_TEXT_DRIVER"]
EXCEL5 = os.environ["KV_EXCEL5_DRIVER"]
SOFFICE = shutil.which("soffice")
WORDS = ["\u00c8ve", "\u20ac", "\u0152uvre", "Caf\u00e9"]  # Ève € Œuvre Café


@unittest.skipUnless(uno and SOFFICE, "needs python3-uno and LibreOffice")
class LibreOfficeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvuno")
        cls.data = os.path.join(cls.dir, "data")
        cls.text = os.path.join(cls.dir, "text")
        os.mkdir(cls.data)
        os.mkdir(cls.text)
        # An Excel 5 workbook that gnumeric writes: the defined names Words
        # and Œuvre over a header (N, Café) and the words.
        cells = [(0, 0, "N"), (0, 1, "Caf\u00e9")]
        for i, word in enumerate(WORDS):
            cells += [(i + 1, 0, i + 1), (i + 1, 1, word)]
        area = f"Sheet1!$A$1:$B${len(WORDS) + 1}"
        source = os.path.join(cls.dir, "words.gnumeric")
        with open(source, "w", encoding="utf-8") as f:
            f.write(make_gnumeric_books.book_xml([("Sheet1", cells, [])], [("Words", area), ("\u0152uvre", area)]))
        clean = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff7", source,
                        os.path.join(cls.dir, "words.xls")], check=True, capture_output=True, env=clean, timeout=120)
        with open(os.path.join(cls.dir, "odbcinst.ini"), "w") as f:
            f.write(f"[KvDbase]\nDriver={DBASE}\n\n[KvText]\nDriver={TEXT}\n\n[KvExcel5]\nDriver={EXCEL5}\n")
        with open(os.path.join(cls.dir, "odbc.ini"), "w") as f:
            f.write(f"[Words]\nDriver=KvDbase\nDatabase={cls.data}\n\n[Texts]\nDriver=KvText\nDatabase={cls.text}\n\n"
                    f"[Book]\nDriver=KvExcel5\nDatabase={cls.dir}/words.xls\n")
        open(os.path.join(cls.dir, "user.ini"), "w").close()
        os.environ["ODBCSYSINI"] = cls.dir
        os.environ["ODBCINI"] = os.path.join(cls.dir, "user.ini")
        pipe = f"kvuno{os.getpid()}"
        cls.office = subprocess.Popen(
            [SOFFICE, "--headless", "--invisible", "--nologo", "--norestore",
             f"-env:UserInstallation=file://{cls.dir}/profile", f"--accept=pipe,name={pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        cls.context = None
        deadline = time.monotonic() + 120
        while cls.context is None:
            try:
                cls.context = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
            except Exception:
                if time.monotonic() > deadline or cls.office.poll() is not None:
                    cls.tearDownClass()
                    raise
                time.sleep(0.25)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "context", None) is not None:
            try:
                desktop = cls.context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop",
                                                                               cls.context)
                desktop.terminate()
            except Exception:
                pass  # the bridge goes down with the office
        try:
            cls.office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            cls.office.kill()
            cls.office.wait()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def connect(self, source):
        """A connection as Base makes one: a data source of the database
        context over the ODBC data source, with Base's settings."""
        databases = self.context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.DatabaseContext",
                                                                          self.context)
        data_source = databases.createInstance()
        data_source.URL = "sdbc:odbc:" + source
        return data_source.getConnection("", "")

    @staticmethod
    def rows(result, columns):
        got = []
        while result.next():
            got.append(tuple(result.getString(i + 1) for i in range(columns)))
        return got

    def test_dbase_text_names_and_messages(self):
        path = os.path.join(self.data, "words.dbf")
        table = dbf.Table(path, "N N(3,0); WORD C(12)", codepage="cp1252", dbf_type="db3")
        table.open(dbf.READ_WRITE)
        table.append((1, WORDS[0]))
        table.append((2, WORDS[1]))
        table.close()
        connection = self.connect("Words")
        try:
            statement = connection.createStatement()
            statement.executeUpdate(f"INSERT INTO words (N, WORD) VALUES (3, '{WORDS[2]}')")
            got = self.rows(statement.executeQuery("SELECT N, WORD FROM words ORDER BY N"), 2)
            self.assertEqual([(n, w.rstrip()) for n, w in got], [("1", WORDS[0]), ("2", WORDS[1]), ("3", WORDS[2])])
            # A column named outside ASCII, in SQL text and in the result.
            statement.executeUpdate("CREATE TABLE cafe (N NUMERIC(3,0), Caf\u00e9 CHAR(10))")
            statement.executeUpdate(f"INSERT INTO cafe (N, Caf\u00e9) VALUES (1, '{WORDS[3]}')")
            result = statement.executeQuery("SELECT Caf\u00e9 FROM cafe")
            self.assertEqual(result.getMetaData().getColumnName(1).upper(), "CAF\u00c9")
            self.assertEqual([w.rstrip() for (w,) in self.rows(result, 1)], [WORDS[3]])
            # The driver reads the name as it was written: the message names
            # it (unixODBC itself narrows a message for soffice, in the code
            # set of soffice's C locale, where \u00c8 is one byte that
            # LibreOffice cannot decode).
            with self.assertRaises(Exception) as caught:
                statement.executeQuery("SELECT \u00c8ve_col FROM words")
            self.assertRegex(caught.exception.Message, "Field not found: `.ve_col`")
        finally:
            connection.close()
        self.assertEqual([(int(r["N"]), r["WORD"]) for r in dbfread.DBF(path, encoding="cp1252")],
                         [(1, WORDS[0]), (2, WORDS[1]), (3, WORDS[2])])

    def test_long_text_through_a_parameter(self):
        # 32,767 characters of two bytes each in UTF-8: the driver counts
        # them as characters, as the column does.
        text = ("\u00e9t\u00e9 " * 10000)[:32767]
        connection = self.connect("Texts")
        try:
            statement = connection.createStatement()
            statement.executeUpdate("CREATE TABLE longs (N NUMERIC(3,0), T VARCHAR(32767))")
            insert = connection.prepareStatement("INSERT INTO longs (N, T) VALUES (?, ?)")
            insert.setInt(1, 1)
            insert.setString(2, text)
            self.assertEqual(insert.executeUpdate(), 1)
        finally:
            connection.close()
        with open(os.path.join(self.text, "longs.TXT"), encoding="cp1252") as f:
            self.assertEqual(f.read().split(",", 1)[1].rstrip("\r\n"), '"' + text.rstrip() + '"')

    def test_a_long_memo_reads_whole(self):
        # 70,001 characters in a dBASE memo, ASCII and not: pyodbc joins the
        # pieces SQLGetData gives; LibreOffice fetches pieces of 2,047 bytes
        # and decodes each alone, so a character of two bytes that a piece
        # ends inside of reads as replacement characters there, and there
        # only: every piece holds the next bytes of the value, none lost,
        # none repeated.
        path = os.path.join(self.data, "memos.dbf")
        text = ("Caf\u00e9 \u0152uvre " * 6000)[:70001]
        table = dbf.Table(path, "N N(3,0); BODY M", codepage="cp1252", dbf_type="db3")
        table.open(dbf.READ_WRITE)
        table.append((1, "plain " * 12000))
        table.append((2, text))
        table.close()
        connection = self.connect("Words")
        try:
            result = connection.createStatement().executeQuery("SELECT N, BODY FROM memos ORDER BY N")
            got = self.rows(result, 2)
        finally:
            connection.close()
        self.assertEqual(got[0], ("1", "plain " * 12000))
        encoded = text.encode("utf-8")
        pieces = "".join(encoded[i:i + 2047].decode("utf-8", errors="replace") for i in range(0, len(encoded), 2047))
        self.assertEqual(got[1][1].replace("\ufffd", "?"), pieces.replace("\ufffd", "?"))
        self.assertEqual(len(got[1][1]), len(pieces))

    def test_nulls_through_a_prepared_statement(self):
        # Base stores a NULL through setNull, which binds the parameter's
        # SQL type with a column size of 0, beside values of setString and
        # setInt; a NULL of every type Base sends reads back as NULL.
        from com.sun.star.sdbc.DataType import DATE, DECIMAL, NUMERIC, TIMESTAMP, VARCHAR
        connection = self.connect("Words")
        try:
            statement = connection.createStatement()
            statement.executeUpdate("CREATE TABLE nulls (ID NUMERIC(3,0), N NUMERIC(5,2), NAME CHAR(10), D DATE)")
            insert = connection.prepareStatement("INSERT INTO nulls (ID, N, NAME, D) VALUES (?, ?, ?, ?)")
            for row, (number, text, day) in enumerate([(NUMERIC, VARCHAR, DATE), (DECIMAL, VARCHAR, TIMESTAMP)], 1):
                insert.setInt(1, row)
                insert.setNull(2, number)
                insert.setNull(3, text)
                insert.setNull(4, day)
                self.assertEqual(insert.executeUpdate(), 1)
            insert.setInt(1, 3)
            insert.setNull(2, NUMERIC)
            insert.setString(3, WORDS[0])
            insert.setNull(4, DATE)
            self.assertEqual(insert.executeUpdate(), 1)
            result = statement.executeQuery("SELECT ID, N, NAME, D FROM nulls ORDER BY ID")
            got = []
            while result.next():
                values = []
                for column in range(1, 5):
                    value = result.getString(column)
                    values.append(None if result.wasNull() else value.rstrip())
                got.append(tuple(values))
        finally:
            connection.close()
        self.assertEqual(got, [("1", None, None, None), ("2", None, None, None), ("3", None, WORDS[0], None)])

    def test_excel5_values_and_names(self):
        connection = self.connect("Book")
        try:
            # Each catalog result is closed before the connection: soffice
            # frees a catalog result's statement handle when the bridge lets
            # the last reference go, and one it frees after the connection
            # closed crashes it inside the Driver Manager (SQLFreeStmt on a
            # statement that went with its connection).
            tables = connection.getMetaData().getTables(None, "%", "%", ("TABLE",))
            table_names = self.rows(tables, 3)
            tables.close()
            self.assertEqual(sorted(t for (_, _, t) in table_names), sorted(["Words", "\u0152uvre"]))
            columns = connection.getMetaData().getColumns(None, "%", "Words", "%")
            column_names = self.rows(columns, 4)
            columns.close()
            self.assertEqual([c[3] for c in column_names], ["N", "Caf\u00e9"])
            statement = connection.createStatement()
            result = statement.executeQuery("SELECT * FROM Words")
            self.assertEqual(result.getMetaData().getColumnName(2), "Caf\u00e9")
            self.assertEqual([w for (_, w) in self.rows(result, 2)], WORDS)
            result = statement.executeQuery("SELECT Caf\u00e9 FROM \u0152uvre WHERE Caf\u00e9 = 'Caf\u00e9'")
            self.assertEqual(self.rows(result, 1), [(WORDS[3],)])
            # Base's own row set over a table, as its table view opens one.
            rowset = self.context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.RowSet", self.context)
            rowset.ActiveConnection = connection
            rowset.CommandType = 0  # a table
            rowset.Command = "\u0152uvre"
            rowset.execute()
            self.assertEqual([w for (_, w) in self.rows(rowset, 2)], WORDS)
        finally:
            connection.close()


if __name__ == "__main__":
    unittest.main()
