"""The Oracle7 driver from pyodbc through the unixODBC Driver Manager,
against the SQLite-backed mode of the stand-in of its call interface:
CREATE TABLE, INSERT with parameters of every Python type, SELECT, UPDATE,
DELETE, commit and rollback, the state of every server error the driver's
table names, text outside ASCII with pyodbc's defaults (server_text_cases.py), each read back through the driver and checked
against what SQLite itself holds in the server's database file."""

import datetime
import decimal
import os
import sys
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin_pyodbc import StandinOdbc  # noqa: E402
from server_text_cases import ServerTextCases, TextDialect, windows1252_upper  # noqa: E402

DRIVER = os.environ["KV_ORACLE_DRIVER"]


# Server errors of the driver's table that the SQLite mode does not raise
# itself, raised by rules: (code, the server's text, the state a user sees).
SCRIPTED_ERRORS = [
    (1004, "ORA-01004: default username feature not supported; logon denied", "28000"),
    (1005, "ORA-01005: null password given; logon denied", "28000"),
    (1408, "ORA-01408: such column list already indexed", "42S11"),
    (1430, "ORA-01430: column being added already exists in table", "42S21"),
    (1730, "ORA-01730: invalid number of column names specified", "21S02"),
    (1031, "ORA-01031: insufficient privileges", "HY000"),
]

ODBC = StandinOdbc("kvpyora", "KvOracle", DRIVER,
                   "[Orcl]\nDriver=KvOracle\nServerName=ORCL\n\n"
                   "[OrclManual]\nDriver=KvOracle\nServerName=ORCL\nOCON=0\n",
                   [{"name": "ORCL", "users": [{"name": "SCOTT", "password": "tiger"}],
                     "rules": [{"sql": f"SELECT e{code} FROM dual",
                                "fail": {"step": "prepare", "number": code, "text": text}}
                               for code, text, _ in SCRIPTED_ERRORS]}], "orcl.db")
sqlite_rows = ODBC.sqlite_rows


def tearDownModule():
    ODBC.remove()


def connect(autocommit=True):
    return pyodbc.connect("DSN=Orcl;UID=scott;PWD=tiger", autocommit=autocommit)


class PyodbcOracleTest(ServerTextCases, unittest.TestCase):
    # The server keeps a name without quotes in upper case, every letter of
    # its character set (Windows-1252, the drivers') upper-cased.
    text_dialect = TextDialect(
        table="CREATE TABLE {table} (k NUMBER(6), c CHAR(8), v VARCHAR2(40), l LONG)",
        alias='SELECT v AS "Gr\u00f6\u00dfe" FROM {table} WHERE k = 0', alias_name="Gr\u00f6\u00dfe",
        named='CREATE TABLE W\u00f6rter (k NUMBER, Gr\u00f6\u00dfe VARCHAR2(20))', catalog=windows1252_upper,
        missing=False)

    def text_connect(self):
        return connect()

    def server_rows(self, sql):
        return sqlite_rows(sql)

    def test_every_python_type_round_trips(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_py (i NUMBER(10), f NUMBER, d NUMBER(12,4), s VARCHAR2(40), "
                       "c CHAR(3), b RAW(16), dt DATE, dd DATE, big LONG, flag NUMBER(1))")
        row = (42, 2.5, decimal.Decimal("-1234.5678"), "O'Brien", "abc", b"\x00\xff\x10",
               datetime.datetime(1999, 12, 31, 23, 59, 58), datetime.date(2024, 2, 29), "x" * 5000, True)
        cursor.execute("INSERT INTO t_py VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", *row)
        cursor.execute("INSERT INTO t_py (i) VALUES (?)", None)
        got = cursor.execute("SELECT i, f, d, s, c, b, dt, dd, big, flag FROM t_py WHERE i = ?", 42).fetchone()
        self.assertEqual(got[0], 42)
        self.assertEqual(got[1], 2.5)
        self.assertEqual(got[2], decimal.Decimal("-1234.5678"))
        self.assertEqual(got[3], "O'Brien")
        self.assertEqual(got[4], "abc")
        self.assertEqual(got[5], b"\x00\xff\x10")
        self.assertEqual(got[6], datetime.datetime(1999, 12, 31, 23, 59, 58))
        self.assertEqual(got[7], datetime.datetime(2024, 2, 29, 0, 0, 0))
        self.assertEqual(len(got[8]), 5000)
        self.assertEqual(got[9], 1)
        nulls = cursor.execute("SELECT i, s, dt FROM t_py WHERE i IS NULL").fetchall()
        self.assertEqual([tuple(r) for r in nulls], [(None, None, None)])
        # What the server's database holds is what was sent (a NUMBER
        # without precision as its exact decimal text).
        held = sqlite_rows("SELECT i, f, d, s, c, hex(b), dt, dd, length(big), flag FROM t_py WHERE i = 42")
        self.assertEqual(held, [(42, "2.5", -1234.5678, "O'Brien", "abc", "00FF10", "1999-12-31 23:59:58",
                                 "2024-02-29 00:00:00", 5000, 1)])
        cnxn.close()

    def test_long_values_read_in_pieces(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_long (l LONG, r LONG RAW)")
        text = "".join(chr(ord("a") + i % 26) if i % 7 else "\u20ac" for i in range(70000))
        data = bytes(i % 256 for i in range(70000))
        cursor.execute("INSERT INTO t_long VALUES (?, ?)", text, data)
        # pyodbc's defaults: the LONG read in pieces as SQL_C_WCHAR.
        got = cursor.execute("SELECT l, r FROM t_long").fetchone()
        self.assertEqual(got[0], text)
        self.assertEqual(got[1], data)
        self.assertEqual(sqlite_rows("SELECT length(l), length(r) FROM t_long"), [(70000, 70000)])
        cnxn.close()

    def test_update_delete_commit_and_rollback(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_txn (k NUMBER, v VARCHAR2(10))")
        cursor.executemany("INSERT INTO t_txn VALUES (?, ?)", [(1, "one"), (2, "two"), (3, "three")])
        cnxn.autocommit = False
        self.assertEqual(cursor.execute("UPDATE t_txn SET v = ? WHERE k >= ?", "many", 2).rowcount, 2)
        self.assertEqual(cursor.execute("DELETE FROM t_txn WHERE k = ?", 1).rowcount, 1)
        # Pending: the database file does not show it yet.
        self.assertEqual(sqlite_rows("SELECT count(*) FROM t_txn"), [(3,)])
        cnxn.rollback()
        self.assertEqual([tuple(r) for r in cursor.execute("SELECT k, v FROM t_txn ORDER BY k").fetchall()],
                         [(1, "one"), (2, "two"), (3, "three")])
        cursor.execute("DELETE FROM t_txn WHERE k = 2")
        cnxn.commit()
        self.assertEqual(sqlite_rows("SELECT k, v FROM t_txn ORDER BY k"), [("1", "one"), ("3", "three")])
        cnxn.close()

    def test_errors_carry_the_servers_code(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        with self.assertRaises(pyodbc.Error) as caught:
            cursor.execute("SELECT * FROM no_such_table")
        self.assertEqual(caught.exception.args[0], "42S02")
        self.assertIn("ORA-00942", caught.exception.args[1])
        cursor.execute("CREATE TABLE t_unique (k NUMBER PRIMARY KEY)")
        cursor.execute("INSERT INTO t_unique VALUES (1)")
        with self.assertRaises(pyodbc.IntegrityError):
            cursor.execute("INSERT INTO t_unique VALUES (1)")
        cnxn.close()

    def test_every_server_error_has_its_state(self):
        """Each error the server raises reaches the user with the state the
        driver's table gives its code (the general state for a code the
        table has not), as the Driver Manager hands it to an ODBC 3
        application, and with the code as native error."""
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_err (k NUMBER(4) PRIMARY KEY, v VARCHAR2(5) NOT NULL)")
        cursor.execute("INSERT INTO t_err VALUES (1, 'a')")
        cases = [("INSERT INTO t_err VALUES (1, 'b')", 1, "23000"),
                 ("INSERT INTO t_err (k) VALUES (2)", 1400, "23000"),
                 ("SELECT nope FROM t_err", 904, "42S22"),
                 ("SELECT * FROM no_such_table", 942, "42S02"),
                 ("CREATE TABLE t_err (k NUMBER)", 955, "42S01"),
                 ("INSERT INTO t_err VALUES (3, 'c', 4)", 913, "21S01"),
                 ("INSERT INTO t_err VALUES (3)", 947, "21S01"),
                 ("DROP INDEX no_such_index", 1418, "42S12"),
                 ("INSERT INTO t_err VALUES (3, 'toolong')", 1401, "HY000"),
                 ("INSERT INTO t_err VALUES ('x', 'c')", 1722, "HY000"),
                 ("INSERT INTO t_err VALUES (3, :v)", 1008, "HY000"),
                 ("SELEKT 1 FROM dual", 900, "HY000")]
        cases += [(f"SELECT e{code} FROM dual", code, state) for code, _, state in SCRIPTED_ERRORS]
        for sql, code, state in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cursor.execute(sql)
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn(f"ORA-{code:05d}", caught.exception.args[1])
                self.assertIn(f"({code})", caught.exception.args[1])
        self.assertEqual([tuple(r) for r in cursor.execute("SELECT k, v FROM t_err").fetchall()], [(1, "a")])
        cnxn.close()
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DSN=Orcl;UID=scott;PWD=wrong")
        self.assertEqual(caught.exception.args[0], "28000")
        self.assertIn("(1017)", caught.exception.args[1])

    def test_catalog_and_type_information(self):
        cnxn = connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE t_cat (id NUMBER(6) PRIMARY KEY, name VARCHAR2(20))")
        tables = [t.table_name for t in cursor.tables(table="T_CAT")]
        self.assertEqual(tables, ["T_CAT"])
        columns = [(c.column_name, c.type_name) for c in cursor.columns(table="T_CAT")]
        self.assertEqual(columns, [("ID", "NUMBER"), ("NAME", "VARCHAR2")])
        self.assertEqual([k.column_name for k in cursor.primaryKeys("T_CAT")], ["ID"])
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_VER), "07.00.0000")
        cnxn.close()


if __name__ == "__main__":
    unittest.main()
