"""The Informix driver from pyodbc through the unixODBC Driver Manager,
against the SQLite-backed mode of the stand-in of its client library:
CREATE TABLE, INSERT with parameters of every Python type, SELECT, string
literals the server refuses, the state of every server error the driver's
table names, commit and rollback, the catalog, informix.ini's
password, two connections on two threads and text outside ASCII with
pyodbc's defaults (server_text_cases.py), each read back through the driver and checked against what SQLite itself holds in the server's
database file."""

import datetime
import decimal
import os
import sys
import threading
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin_pyodbc import StandinOdbc  # noqa: E402
from server_text_cases import ServerTextCases, TextDialect  # noqa: E402

DRIVER = os.environ["KV_INFORMIX_DRIVER"]


# Server errors of the driver's table that the SQLite mode does not raise
# itself, raised by rules: (SQLCODE, the server's text, the state a user
# sees).
SCRIPTED_ERRORS = [
    (-382, "Same number of columns must be specified for view and select clause.", "21S02"),
    (-352, "Column (%s) not found.", "42S22"),
    (-350, "Index already exists on column.", "42S11"),
    (-273, "No UPDATE permission.", "HY000"),
]


class InformixOdbc(StandinOdbc):
    """One OnLine server "ol" with the users alice/secret and bob/hunter2,
    and a configuration directory for the client's informix.ini."""

    def __init__(self):
        super().__init__("kvpyinf", "KvInformix", DRIVER, "[Inf]\nDriver=KvInformix\nDatabase=stores\nHostName=ol\n",
                         [{"name": "ol", "settings": {"engine": "online", "version": "5.01", "dbaUsers": "alice"},
                           "users": [{"name": "alice", "password": "secret"},
                                     {"name": "bob", "password": "hunter2"}],
                           "rules": [{"sql": f"SELECT e{-code} FROM t_err",
                                      "fail": {"step": "prepare", "number": code, "text": text}}
                                     for code, text, _ in SCRIPTED_ERRORS]}], "srv.db")
        self.config = os.path.join(self.dir, "config")
        os.makedirs(os.path.join(self.config, "kestrane"))
        os.environ["XDG_CONFIG_HOME"] = self.config

    def set_client_password(self, password):
        path = os.path.join(self.config, "kestrane", "informix.ini")
        with open(path, "w") as f:
            f.write(f"[INET_CONNECTION]\npasswd={password}\n")


ODBC = InformixOdbc()
sqlite_rows = ODBC.sqlite_rows


def tearDownModule():
    ODBC.remove()


def connect(user="alice", password="secret", autocommit=True):
    return pyodbc.connect(f"DSN=Inf;UID={user};PWD={password}", autocommit=autocommit)


class PyodbcInformixTest(ServerTextCases, unittest.TestCase):
    text_dialect = TextDialect(
        table="CREATE TABLE {table} (k INTEGER, c CHAR(8), v VARCHAR(40), l TEXT)",
        alias="SELECT v AS gr\u00f6\u00dfe FROM {table} WHERE k = 0", alias_name="gr\u00f6\u00dfe",
        named="CREATE TABLE w\u00f6rter (k INTEGER, gr\u00f6\u00dfe VARCHAR(20))", catalog=str.lower)

    def text_connect(self):
        return connect()

    def server_rows(self, sql):
        return sqlite_rows(sql)

    def test_every_python_type_round_trips(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_py (i INTEGER, f FLOAT, d DECIMAL(12,4), s VARCHAR(40), c CHAR(3), "
                       "b BYTE, ts DATETIME YEAR TO FRACTION(5), dt DATE, big TEXT, flag SMALLINT)")
        row = (42, 2.5, decimal.Decimal("-1234.5678"), "O'Brien Café", "abc", b"\x00\xff\x10",
               datetime.datetime(1999, 12, 31, 23, 59, 58, 120000), datetime.date(2024, 2, 29), "x" * 5000, True)
        cursor.execute("INSERT INTO t_py VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", *row)
        cursor.execute("INSERT INTO t_py (i) VALUES (?)", None)
        got = cursor.execute("SELECT i, f, d, s, c, b, ts, dt, big, flag FROM t_py WHERE i = ?", 42).fetchone()
        self.assertEqual(tuple(got), row[:9] + (1,))
        nulls = cursor.execute("SELECT i, s, ts, b FROM t_py WHERE i IS NULL").fetchall()
        self.assertEqual([tuple(r) for r in nulls], [(None, None, None, None)])
        # What the server's database holds is what was sent.
        held = sqlite_rows("SELECT i, f, d, s, c, hex(b), ts, dt, length(big), flag FROM t_py WHERE i = 42")
        self.assertEqual(held, [(42, 2.5, -1234.5678, "O'Brien Café", "abc", "00FF10",
                                 "1999-12-31 23:59:58.12000", "2024-02-29", 5000, 1)])
        cnxn.close()

    def test_literals_the_server_refuses_are_sent_as_parameters(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_lit (id INTEGER, note CHAR(400), pic BYTE, words TEXT)")
        long_text = "w" * 300
        cursor.execute(f"INSERT INTO t_lit (id, note) VALUES (1, '{long_text}')")
        cursor.execute("INSERT INTO t_lit (id, pic) VALUES (2, 'cafe00ff')")
        cursor.execute("INSERT INTO t_lit (id, words) VALUES (3, 'it''s text')")
        self.assertEqual(sqlite_rows("SELECT id, length(note), iif(pic IS NULL, NULL, hex(pic)), words "
                                     "FROM t_lit ORDER BY id"),
                         [(1, 300, None, None), (2, None, "CAFE00FF", None), (3, None, None, "it's text")])
        self.assertEqual(cursor.execute("SELECT pic FROM t_lit WHERE id = 2").fetchone()[0], b"\xca\xfe\x00\xff")
        cnxn.close()

    def test_commit_and_rollback(self):
        cnxn = connect(autocommit=False)
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_txn (n INTEGER)")
        cnxn.commit()
        cursor.execute("INSERT INTO t_txn VALUES (1)")
        cnxn.commit()
        cursor.execute("INSERT INTO t_txn VALUES (2)")
        cnxn.rollback()
        self.assertEqual([tuple(r) for r in cursor.execute("SELECT n FROM t_txn").fetchall()], [(1,)])
        self.assertEqual(sqlite_rows("SELECT n FROM t_txn"), [(1,)])
        cnxn.close()

    def test_catalog(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_cat (a SERIAL, b CHAR(8) NOT NULL, c DECIMAL(6,2))")
        cursor.execute("CREATE INDEX t_cat_bc ON t_cat (b, c)")
        tables = [(r.table_owner, r.table_name, r.table_type) for r in cursor.tables(table="t_cat")]
        self.assertEqual(tables, [("alice", "t_cat", "TABLE")])
        columns = [(r.column_name, r.data_type, r.type_name, r.nullable) for r in cursor.columns(table="t_cat")]
        self.assertEqual(columns, [("a", 4, "SERIAL", 1), ("b", 1, "CHAR", 0), ("c", 3, "DECIMAL", 1)])
        statistics = [(r.index_name, r[7], r.column_name) for r in cursor.statistics("t_cat") if r.index_name]
        self.assertEqual(statistics, [("t_cat_bc", 1, "b"), ("t_cat_bc", 2, "c")])
        cnxn.close()

    def test_a_timestamp_parameter_finds_its_datetime(self):
        """A DATETIME YEAR TO SECOND column compares by value with the
        YEAR TO FRACTION(5) the driver binds a timestamp as, as the server
        compares DATETIMEs whatever their qualifiers."""
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_when (k INTEGER, a DATETIME YEAR TO SECOND)")
        stamp = datetime.datetime(2000, 1, 2, 3, 4, 5)
        cursor.execute("INSERT INTO t_when VALUES (1, ?)", stamp)
        cursor.execute("INSERT INTO t_when VALUES (2, ?)", stamp + datetime.timedelta(seconds=1))
        self.assertEqual([r[0] for r in cursor.execute("SELECT k FROM t_when WHERE a = ?", stamp).fetchall()], [1])
        self.assertEqual([r[0] for r in cursor.execute("SELECT k FROM t_when WHERE a > ?", stamp).fetchall()], [2])
        self.assertEqual(sqlite_rows("SELECT k, a FROM t_when WHERE a = '2000-01-02 03:04:05.00000'"),
                         [(1, "2000-01-02 03:04:05")])
        cnxn.close()

    def test_rowcount_tells_the_rows_a_statement_changed(self):
        """pyodbc's rowcount is SQLRowCount: the rows an INSERT, UPDATE or
        DELETE changed, all of them."""
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_count (k INTEGER, v CHAR(5))")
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
        driver's table gives its SQLCODE (the general state for one the
        table has not), as the Driver Manager hands it to an ODBC 3
        application, and with the SQLCODE as native error. A NULL for a NOT
        NULL column the INSERT names is -391, for one its column list
        leaves out -292."""
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_err (k INTEGER NOT NULL, v CHAR(5))")
        cursor.execute("CREATE UNIQUE INDEX t_err_k ON t_err (k)")
        cursor.execute("INSERT INTO t_err VALUES (1, 'a')")
        cases = [("INSERT INTO t_err VALUES (1, 'b')", -239, "23000"),
                 ("INSERT INTO t_err (v) VALUES ('c')", -292, "23000"),
                 ("INSERT INTO t_err VALUES (NULL, 'c')", -391, "HY000"),
                 ("SELECT nope FROM t_err", -217, "42S22"),
                 ("SELECT * FROM no_such_table", -206, "42S02"),
                 ("CREATE TABLE t_err (k INTEGER)", -310, "42S01"),
                 ("CREATE INDEX t_err_k ON t_err (v)", -316, "42S11"),
                 ("DROP INDEX no_such_index", -319, "42S12"),
                 ("ALTER TABLE t_err ADD v CHAR(2)", -328, "42S21"),
                 ("INSERT INTO t_err VALUES (2, 'c', 3)", -236, "21S01"),
                 ("SELEKT 1", -201, "42000"),
                 ("INSERT INTO t_err VALUES ('x', 'c')", -1213, "HY000")]
        cases += [(f"SELECT e{-code} FROM t_err", code, state) for code, _, state in SCRIPTED_ERRORS]
        for sql, code, state in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cursor.execute(sql)
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn(f"({code})", caught.exception.args[1])
        self.assertEqual([tuple(r) for r in cursor.execute("SELECT k, v FROM t_err").fetchall()], [(1, "a    ")])
        cnxn.close()

    def test_informix_ini_password(self):
        with self.assertRaises(pyodbc.Error) as refused:
            pyodbc.connect("DRIVER=KvInformix;DB=stores;HOST=ol;UID=alice", autocommit=True)
        self.assertIn("Error in establishing a connection.", str(refused.exception))
        ODBC.set_client_password("secret")
        try:
            cnxn = pyodbc.connect("DRIVER=KvInformix;DB=stores;HOST=ol;UID=alice", autocommit=True)
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_VER), "05.01.0000")
            cnxn.close()
        finally:
            os.remove(os.path.join(ODBC.config, "kestrane", "informix.ini"))

    def test_two_connections_on_two_threads(self):
        wrong = []

        def run(user, password):
            cnxn = connect(user, password)
            cursor = cnxn.cursor()
            for _ in range(100):
                got = cursor.execute("SELECT USER FROM informix.sysusers").fetchone()[0]
                if got != user:
                    wrong.append((user, got))
            cnxn.close()

        threads = [threading.Thread(target=run, args=("alice", "secret")),
                   threading.Thread(target=run, args=("bob", "hunter2"))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
