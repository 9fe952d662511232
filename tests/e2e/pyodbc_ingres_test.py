"""The Ingres driver from pyodbc through the unixODBC Driver Manager,
against the SQLite-backed mode of the stand-in of its run time: the
connection keys of a connection string, values of every Python type the
driver takes, repeated statements with value replacement (one definition on
the server, read in the call log), commit and rollback, the server's errors
and the state of every one the driver's table names,
the catalog functions with their owners and text outside ASCII with pyodbc's
defaults (server_text_cases.py, and the server's own bytes and a character
its character set cannot hold), each read back through the driver and checked
against what SQLite itself holds in the server's database file."""

import datetime
import decimal
import os
import sqlite3
import sys
import unittest

import pyodbc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins"))
from standin_calls import read_calls  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin_pyodbc import StandinOdbc  # noqa: E402
from server_text_cases import ServerTextCases, TextDialect  # noqa: E402

DRIVER = os.environ["KV_INGRES_DRIVER"]


# Server errors of the driver's table that the SQLite mode does not raise
# itself (the server's local error numbers among them), raised by rules:
# (SQLCODE, the server's text, the state a user sees).
SCRIPTED_ERRORS = [
    (-2051, "E_US0803 The number of columns does not match the number of values.", "21S02"),
    (-2775, "E_US0AD7 INSERT: the number of target columns differs from the number of values.", "21S01"),
    (-2915, "E_US0B63 The statement is not valid here.", "42000"),
    (-2909, "E_US0B5D The word is not valid here.", "42000"),
    (-4500, "E_US1194 Duplicate key on INSERT detected.", "23000"),
    (-2777, "E_US0AD9 The value is not allowed for the column.", "23000"),
    (-2010, "E_US07DA Duplicate object name.", "42S01"),
    (-5302, "E_US14B6 The column is not in the table.", "42S22"),
    (-2102, "E_US0836 The column does not exist.", "42S22"),
    (-2100, "E_US0834 The column is not known.", "42S22"),
    (-5300, "E_US14B4 The table is not known.", "42S02"),
    (-2753, "E_US0AC1 The table does not exist.", "42S02"),
    (-2117, "E_US0845 Table does not exist or is not owned by you.", "42S02"),
    (-34000, "E_US0C1D The server met a syntax error in the query.", "42000"),
    (-36000, "E_US0C1E The server ran out of a resource.", "HY000"),
]

ODBC = StandinOdbc("kvpying", "KvIngres", DRIVER, "[Ing]\nDriver=KvIngres\nServerName=II\nDatabase=demo\n",
                   [{"name": "II", "settings": {"sqlLevel": "00605"}, "users": [{"name": "scott"}, {"name": "dave"}],
                     "rules": [{"sql": f"SELECT e{-code} FROM t_err",
                                "fail": {"step": "prepare", "number": -code, "text": text}}
                               for code, text, _ in SCRIPTED_ERRORS]}],
                   "ii.db")
sqlite_rows = ODBC.sqlite_rows


def tearDownModule():
    ODBC.remove()


def connect(extra="", autocommit=True):
    return pyodbc.connect("DSN=Ing;UID=scott" + extra, autocommit=autocommit)


class PyodbcIngresTest(ServerTextCases, unittest.TestCase):
    # The server has no long text type: its longest is VARCHAR(2000).
    text_dialect = TextDialect(
        table="CREATE TABLE {table} (k INTEGER, c CHAR(8), v VARCHAR(40), l VARCHAR(2000))",
        alias="SELECT v AS gr\u00f6\u00dfe FROM {table} WHERE k = 0", alias_name="gr\u00f6\u00dfe",
        named="CREATE TABLE w\u00f6rter (k INTEGER, gr\u00f6\u00dfe VARCHAR(20))", catalog=str.lower,
        long_max=2000, long_is_varchar=True)

    def text_connect(self):
        return connect()

    def server_rows(self, sql):
        return sqlite_rows(sql)

    def test_every_python_type_round_trips(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_py (i INTEGER, s SMALLINT, f FLOAT, r FLOAT4, m MONEY, v VARCHAR(40), "
                       "c CHAR(4), d DATE, dd DATE)")
        row = (42, -7, 2.5, 0.25, decimal.Decimal("12.50"), "O'Brien", "ab",
               datetime.datetime(1999, 12, 31, 23, 59, 58), datetime.date(2024, 2, 29))
        cursor.execute("INSERT INTO t_py VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", *row)
        cursor.execute("INSERT INTO t_py (i) VALUES (?)", None)
        got = cursor.execute("SELECT i, s, f, r, m, v, c, d, dd FROM t_py WHERE i = ?", 42).fetchone()
        self.assertEqual(list(got), [42, -7, 2.5, 0.25, decimal.Decimal("12.50"), "O'Brien", "ab  ",
                                     datetime.datetime(1999, 12, 31, 23, 59, 58),
                                     datetime.datetime(2024, 2, 29, 0, 0)])
        nulls = cursor.execute("SELECT i, v, d FROM t_py WHERE i IS NULL").fetchall()
        self.assertEqual([tuple(r) for r in nulls], [(None, None, None)])
        # The database holds dates as ISO text and the values as given.
        self.assertEqual(sqlite_rows("SELECT i, v, d, dd FROM t_py WHERE i = 42"),
                         [(42, "O'Brien", "1999-12-31 23:59:58", "2024-02-29 00:00:00")])
        cnxn.close()

    def test_text_outside_ascii_with_pyodbc_defaults(self):
        # No setdecoding: pyodbc reads text as SQL_C_WCHAR and sends str
        # parameters as UTF-16; the server keeps Windows-1252 bytes.
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_text (v VARCHAR(20), c CHAR(8))")
        cursor.execute("INSERT INTO t_text VALUES (?, ?)", "Café Müller", "Größe")
        cursor.execute("INSERT INTO t_text VALUES ('naïve €', 'déjà')")
        self.assertEqual([tuple(r) for r in cursor.execute("SELECT v, c FROM t_text ORDER BY v").fetchall()],
                         [("Café Müller", "Größe   "), ("naïve €", "déjà    ")])
        self.assertEqual(cursor.execute("SELECT c FROM t_text WHERE v = ?", "naïve €").fetchone()[0], "déjà    ")
        self.assertEqual([d[0] for d in cursor.execute('SELECT v AS "wert€" FROM t_text').description], ["wert€"])
        with sqlite3.connect(ODBC.database) as db:
            db.text_factory = bytes
            self.assertEqual(db.execute("SELECT v FROM t_text ORDER BY v").fetchall(),
                             [(b"Caf\xe9 M\xfcller",), (b"na\xefve \x80",)])
        # A character the server's character set cannot hold is refused,
        # and nothing is stored.
        with self.assertRaises(pyodbc.Error) as refused:
            cursor.execute("INSERT INTO t_text VALUES (?, 'x')", "日本")
        self.assertEqual(refused.exception.args[0], "22018")
        self.assertEqual(cursor.execute("SELECT count(*) FROM t_text").fetchone()[0], 2)
        # The server's error text comes back whole.
        with self.assertRaises(pyodbc.Error) as missing:
            cursor.execute("SELECT * FROM tabellö")
        self.assertIn("tabellö", missing.exception.args[1])
        cnxn.close()

    def test_connection_string_keys_reach_the_run_time(self):
        ODBC.clear_log()
        cnxn = pyodbc.connect("DRIVER=KvIngres;SRVR=II;DB=demo;OPTS=-nolock;UID=dave", autocommit=True)
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_SERVER_NAME), "II")
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_VER), "06.05.0000")
        connects = [c for c in read_calls(ODBC.log) if c.function == "IIsqConnect"]
        self.assertEqual([(c.arg("target"), c.arg("user"), c.arg("options")) for c in connects],
                         [("II::demo", "dave", "-nolock")])
        cnxn.close()
        with self.assertRaises(pyodbc.Error) as refused:
            pyodbc.connect("DRIVER=KvIngres;SRVR=II;UID=scott")
        self.assertIn("Insufficient information", str(refused.exception))

    def test_repeated_statements_share_one_definition(self):
        cnxn = connect(";RCS=4;VR=1")
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_rep (k INTEGER, v VARCHAR(10))")
        for k in range(5):
            cursor.execute(f"INSERT INTO t_rep VALUES ({k}, 'v{k}')")
        ODBC.clear_log()
        for k in range(5):
            cursor.execute(f"UPDATE t_rep SET v = 'w{k}' WHERE k = {k}")
        calls = read_calls(ODBC.log)
        definitions = [c.arg("sql") for c in calls if c.function == "IIexDefine" and c.arg("what") == "0"]
        self.assertEqual(definitions, ["UPDATE t_rep SET v =  $0= WHERE k =  $1="])
        self.assertEqual(sqlite_rows("SELECT k, v FROM t_rep ORDER BY k"), [(k, f"w{k}") for k in range(5)])
        cnxn.close()

    def test_commit_and_rollback(self):
        setup = connect()
        setup.cursor().execute("CREATE TABLE t_txn (n INTEGER)")
        setup.close()
        cnxn = connect(autocommit=False)
        cursor = cnxn.cursor()
        cursor.execute("INSERT INTO t_txn VALUES (1)")
        cnxn.commit()
        cursor.execute("INSERT INTO t_txn VALUES (2)")
        cnxn.rollback()
        self.assertEqual(sqlite_rows("SELECT n FROM t_txn"), [(1,)])
        with self.assertRaises(pyodbc.Error) as refused:
            cursor.execute("SET AUTOCOMMIT OFF")
        self.assertIn("INGRES does not allow SET statements when inside a transaction", str(refused.exception))
        cnxn.close()

    def test_errors_carry_the_servers_text(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cases = [("SELECT * FROM no_such_table", pyodbc.ProgrammingError, "42S02"),
                 ("SELEKT 1", pyodbc.ProgrammingError, "42000")]
        for sql, kind, state in cases:
            with self.assertRaises(kind) as refused:
                cursor.execute(sql)
            self.assertEqual(refused.exception.args[0], state, sql)
            self.assertIn("[INGRES]", refused.exception.args[1])
        cnxn.close()

    def test_rowcount_tells_the_rows_a_statement_changed(self):
        """pyodbc's rowcount is SQLRowCount: the rows an INSERT, UPDATE or
        DELETE changed, all of them."""
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_count (k INTEGER, v VARCHAR(5))")
        for k in range(1, 6):
            cursor.execute("INSERT INTO t_count VALUES (?, 'a')", k)
            self.assertEqual(cursor.rowcount, 1)
        self.assertEqual(cursor.execute("UPDATE t_count SET v = 'b' WHERE k > 2").rowcount, 3)
        self.assertEqual(cursor.execute("UPDATE t_count SET v = 'c' WHERE k > 9").rowcount, 0)
        self.assertEqual(cursor.execute("DELETE FROM t_count WHERE k < 3").rowcount, 2)
        self.assertEqual(cursor.execute("UPDATE t_count SET v = 'd'").rowcount, 3)
        cnxn.close()

    def test_every_server_error_has_its_state(self):
        """Each error the server raises reaches the user with the state the
        driver's table gives its SQLCODE (37000 for another whose text
        speaks of syntax, the general state for the rest), as the Driver
        Manager hands it to an ODBC 3 application, and with the SQLCODE as
        native error."""
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_err (k INTEGER NOT NULL, v VARCHAR(5))")
        cursor.execute("CREATE UNIQUE INDEX t_err_k ON t_err (k)")
        cursor.execute("INSERT INTO t_err VALUES (1, 'a')")
        cases = [("INSERT INTO t_err VALUES (1, 'b')", -30210, "23000"),
                 ("INSERT INTO t_err (v) VALUES ('c')", -30210, "23000"),
                 ("SELECT nope FROM t_err", -30110, "42S22"),
                 ("SELECT * FROM no_such_table", -30100, "42S02"),
                 ("CREATE TABLE t_err (k INTEGER)", -30200, "42S01"),
                 ("INSERT INTO t_err VALUES (2, 'c', 3)", -32000, "21S01"),
                 ("SELEKT 1", -31000, "42000"),
                 ("INSERT INTO t_err VALUES (70000000000, 'c')", -40200, "HY000")]
        cases += [(f"SELECT e{-code} FROM t_err", code, state) for code, _, state in SCRIPTED_ERRORS]
        for sql, code, state in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cursor.execute(sql)
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn(f"({code})", caught.exception.args[1])
        self.assertEqual([tuple(r) for r in cursor.execute("SELECT k, v FROM t_err").fetchall()], [(1, "a")])
        cnxn.close()

    def test_catalog_functions(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_cat (id INTEGER NOT NULL, name VARCHAR(20), born DATE)")
        cursor.execute("CREATE UNIQUE INDEX hash_t_cat ON t_cat (id)")
        tables = [(r.table_owner, r.table_name, r.table_type) for r in cursor.tables(table="t_cat")]
        self.assertEqual(tables, [("scott", "t_cat", "TABLE")])
        self.assertEqual([r.table_name for r in cursor.tables(table="t_cat", schema="scott")], ["t_cat"])
        self.assertEqual([r.table_name for r in cursor.tables(table="t_cat", schema="dave")], [])
        owners = [r.table_owner for r in cursor.tables(catalog="", schema="%", table="")]
        self.assertIn("scott", owners)
        columns = [(r.column_name, r.data_type, r.type_name, r.nullable) for r in cursor.columns(table="t_cat")]
        self.assertEqual(columns, [("id", 4, "INTEGER", 0), ("name", 12, "VARCHAR", 1),
                                   ("born", 11, "DATE", 1)])
        statistics = [(r.index_name, r.type, r.column_name) for r in cursor.statistics("t_cat")]
        self.assertEqual(statistics, [("hash_t_cat", 2, "id"), (None, 0, None)])
        cnxn.close()


if __name__ == "__main__":
    unittest.main()
