"""What the file engine's SQL does not take, as users meet it from pyodbc
and Perl DBI with their defaults through the unixODBC Driver Manager, and
the ways round that the README gives: joins in WHERE or in {oj ...}, IFNULL
for COALESCE, a parameter bound with its SQL type where a text bound as
VARCHAR meets a number or date column (07006)."""

import datetime
import decimal
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DBASE = os.environ["KV_DBASE_DRIVER"]


class DialectLimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvdialect")
        flattest_tables.private_configuration(cls.dir, f"[KvDbase]\nDriver={DBASE}\n", "")
        cls.data = os.path.join(cls.dir, "data")
        os.mkdir(cls.data)
        cls.text = f"DRIVER={{KvDbase}};DB={cls.data}"
        cnxn = pyodbc.connect(cls.text, autocommit=True)
        cnxn.execute("CREATE TABLE a (ID NUMERIC(5,0), NAME CHAR(10), BORN DATE)")
        cnxn.execute("CREATE TABLE b (ID NUMERIC(5,0), CITY CHAR(10))")
        cnxn.execute("INSERT INTO a VALUES (1, 'x', {d '2001-02-03'})")
        cnxn.execute("INSERT INTO a VALUES (2, 'y', NULL)")
        cnxn.execute("INSERT INTO b VALUES (1, 'Oslo')")
        cnxn.close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.cnxn = pyodbc.connect(self.text, autocommit=True)

    def tearDown(self):
        self.cnxn.close()

    def rows(self, sql, *params):
        return [tuple(r) for r in self.cnxn.execute(sql, *params).fetchall()]

    def test_what_the_dialect_refuses(self):
        cases = [("SELECT a.NAME, b.CITY FROM a JOIN b ON a.ID = b.ID", "Field not found: a.NAME"),
                 ("SELECT a.NAME, b.CITY FROM a INNER JOIN b ON a.ID = b.ID", "Field not found: a.NAME"),
                 ("SELECT a.NAME, b.CITY FROM a LEFT OUTER JOIN b ON a.ID = b.ID", "Field not found: a.NAME"),
                 ("SELECT CASE WHEN ID = 1 THEN 'one' ELSE 'other' END FROM a", "Field not found: CASE"),
                 ("SELECT COALESCE(BORN, {d '2000-01-01'}) FROM a", "Unknown Function: COALESCE"),
                 ("SELECT * FROM a LIMIT 1", "Extra characters at end of query"),
                 ("SELECT TOP 1 * FROM a", "Field not found: TOP")]
        for sql, message in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    self.cnxn.execute(sql)
                self.assertIn(message, caught.exception.args[1])

    def test_the_ways_round(self):
        self.assertEqual(self.rows("SELECT a.NAME, b.CITY FROM a, b WHERE a.ID = b.ID"),
                         [("x" + " " * 9, "Oslo" + " " * 6)])
        self.assertEqual(self.rows("SELECT a.ID, b.CITY FROM {oj a LEFT OUTER JOIN b ON a.ID = b.ID} ORDER BY a.ID"),
                         [(1, "Oslo" + " " * 6), (2, None)])
        self.assertEqual(self.rows("SELECT {fn IFNULL(BORN, {d '2000-01-01'})} FROM a ORDER BY ID"),
                         [(datetime.date(2001, 2, 3),), (datetime.date(2000, 1, 1),)])
        cursor = self.cnxn.execute("SELECT COUNT(*), COUNT(BORN) FROM a")
        self.assertEqual([d[1] for d in cursor.description], [float, float])
        self.assertEqual(tuple(cursor.fetchone()), (2.0, 1.0))

    def test_a_text_parameter_meets_a_number_or_date_column(self):
        refused = [("SELECT NAME FROM a WHERE ID = ?", "1"), ("SELECT NAME FROM a WHERE BORN = ?", "2001-02-03"),
                   ("INSERT INTO a (ID) VALUES (?)", "3")]
        for sql, value in refused:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    self.cnxn.execute(sql, value)
                self.assertEqual(caught.exception.args[0], "07006")
                self.assertIn("The SQL type given for parameter 1 is inconsistent with its use in the SQL Statement.",
                              caught.exception.args[1])
        for value in (1, decimal.Decimal("1")):
            self.assertEqual(self.rows("SELECT NAME FROM a WHERE ID = ?", value), [("x" + " " * 9,)])
        self.assertEqual(self.rows("SELECT ID FROM a WHERE BORN = ?", datetime.date(2001, 2, 3)), [(1,)])
        cursor = self.cnxn.cursor()
        cursor.setinputsizes([(pyodbc.SQL_NUMERIC, 5, 0)])
        self.assertEqual([tuple(r) for r in cursor.execute("SELECT NAME FROM a WHERE ID = ?", "1").fetchall()],
                         [("x" + " " * 9,)])
        self.assertEqual(self.rows("SELECT COUNT(*) FROM a"), [(2.0,)])

    def test_text_literals_up_to_the_limit_the_driver_answers(self):
        """SQL_MAX_CHAR_LITERAL_LEN answers the longest literal every
        statement takes; a longer one is refused saying so and that a
        parameter takes the value, which then goes in whole."""
        limit = self.cnxn.getinfo(pyodbc.SQL_MAX_CHAR_LITERAL_LEN)
        self.assertEqual(limit, 2399)
        self.cnxn.execute("CREATE TABLE lit (T CHAR(254), M MEMO)")
        try:
            self.cnxn.execute(f"INSERT INTO lit (T) VALUES (RIGHT('{'a' * (limit - 3)}bcd', 4))")
            self.assertEqual(self.rows("SELECT T FROM lit"), [("abcd".ljust(254),)])
            self.cnxn.execute(f"INSERT INTO lit (M) VALUES ('{'m' * limit}')")
            # Compared with a column's value before or after it, in a
            # condition the engine reads at once or through its machine.
            text = 'a' * (limit - 3) + 'bcd'
            for sql, expected in [(f"SELECT COUNT(*) FROM lit WHERE T = RIGHT('{text}', 4)", 1),
                                  (f"SELECT COUNT(*) FROM lit WHERE RIGHT('{text}', 4) = T", 1),
                                  (f"SELECT COUNT(*) FROM lit WHERE T = '{text}'", 0),
                                  (f"SELECT COUNT(*) FROM lit WHERE '{text}' = T", 0),
                                  (f"SELECT COUNT(*) FROM lit WHERE UPPER(T) = '{text}' OR T = 'x'", 0),
                                  (f"SELECT COUNT(*) FROM lit WHERE M = '{'m' * limit}'", 1),
                                  (f"SELECT COUNT(*) FROM lit WHERE '{'m' * limit}' = M", 1),
                                  (f"SELECT COUNT(*) FROM lit WHERE M = '{'m' * (limit - 1)}'", 0)]:
                with self.subTest(sql=sql[:60]):
                    self.assertEqual(self.rows(sql), [(float(expected),)])
            # Into a text column, in a condition, and past what a statement's
            # program holds (a memo column's literal included).
            too_long = [f"INSERT INTO lit (T) VALUES ('{'x' * (limit + 1)}')",
                        f"SELECT COUNT(*) FROM lit WHERE T < '{'x' * 3000}' OR M = 'a'",
                        f"UPDATE lit SET T = LEFT('{'x' * 5000}', 3)",
                        f"INSERT INTO lit (M) VALUES ('{'x' * 40000}')"]
            for sql in too_long:
                with self.subTest(sql=sql[:40]):
                    cursor = self.cnxn.cursor()
                    try:
                        with self.assertRaises(pyodbc.Error) as caught:
                            cursor.execute(sql)
                            if cursor.description:
                                cursor.fetchall()
                    finally:
                        cursor.close()
                    length = re.search(r"'(x+)'", sql).group(1)
                    self.assertIn(f"A text literal of {len(length)} characters is too long: a statement takes at "
                                  f"most {limit} characters in quotes. Pass a longer value as a parameter (?)",
                                  caught.exception.args[1])
            self.cnxn.execute("INSERT INTO lit (T, M) VALUES (?, ?)", "p" * 254, "q" * 40000)
            self.assertEqual(self.rows("SELECT M FROM lit WHERE T = ?", "p" * 254), [("q" * 40000,)])
        finally:
            self.cnxn.execute("DROP TABLE lit")

    def test_memo_values_in_expressions_are_whole(self):
        """A memo's value counts whole in a condition, a function and an
        UPDATE that copies it, and so does a long parameter; where a value
        is kept in a bounded place (MIN, MAX, a subquery's value) a longer
        one is refused saying so, never cut."""
        self.cnxn.execute("CREATE TABLE memos (K CHAR(2), M MEMO, N MEMO)")
        try:
            values = {"a": "m" * 700 + "x", "b": "m" * 511, "c": "é" * 3000}
            for key, value in values.items():
                self.cnxn.execute("INSERT INTO memos (K, M) VALUES (?, ?)", key, value)
            cases = [("SELECT K, LEN(M) FROM memos ORDER BY K", [("a ", 701.0), ("b ", 511.0), ("c ", 3000.0)]),
                     (f"SELECT K FROM memos WHERE M = '{'m' * 511}'", [("b ",)]),
                     ("SELECT K FROM memos WHERE M LIKE '%x'", [("a ",)]),
                     ("SELECT K, RIGHT(M, 2) FROM memos WHERE K < 'c' ORDER BY K", [("a ", "mx"), ("b ", "mm")]),
                     ("SELECT K FROM memos WHERE M = ?", [("c ",)], "é" * 3000),
                     ("SELECT K FROM memos WHERE M = ? OR M = ?", [("a ",)], values["a"], "m" * 5000)]
            for sql, expected, *params in cases:
                with self.subTest(sql=sql):
                    self.assertEqual(self.rows(sql, *params), expected)
            # A parameter sent at execution in pieces, as a long value.
            cursor = self.cnxn.cursor()
            cursor.setinputsizes([(pyodbc.SQL_WLONGVARCHAR, 0, 0)])
            self.assertEqual([tuple(r) for r in cursor.execute("SELECT K FROM memos WHERE M = ?", values["a"])],
                             [("a ",)])
            cursor.close()
            # Copied whole, and read whole as the transaction's own value.
            self.cnxn.execute("UPDATE memos SET N = M")
            self.assertEqual(self.rows("SELECT K, LEN(N) FROM memos WHERE N = M ORDER BY K"),
                             [("a ", 701.0), ("b ", 511.0), ("c ", 3000.0)])
            self.cnxn.autocommit = False
            try:
                self.cnxn.execute("UPDATE memos SET M = ? WHERE K = 'b'", "z" * 4000)
                self.assertEqual(self.rows("SELECT K, LEN(M) FROM memos WHERE M LIKE 'z%z'"), [("b ", 4000.0)])
            finally:
                self.cnxn.rollback()
                self.cnxn.autocommit = True
            for sql in ["SELECT MAX(M) FROM memos", "SELECT K FROM memos WHERE K = (SELECT N FROM memos WHERE K = 'c')",
                        "SELECT DISTINCT M FROM memos", "SELECT M FROM memos UNION SELECT N FROM memos"]:
                with self.subTest(sql=sql):
                    with self.assertRaises(pyodbc.Error) as caught:
                        self.rows(sql)
                    self.assertRegex(caught.exception.args[1], r"A text of \d+ bytes is too long here: where a value "
                                                               r"is kept \(MIN, MAX, DISTINCT, UNION, a subquery's "
                                                               r"value\) at most \d+ bytes of a text or memo are taken")
        finally:
            self.cnxn.execute("DROP TABLE memos")

    def test_fast_executemany_needs_the_types_of_number_columns(self):
        self.cnxn.execute("CREATE TABLE fast (ID NUMERIC(5,0), SAL NUMERIC(8,2), NAME CHAR(10))")
        cursor = self.cnxn.cursor()
        try:
            cursor.fast_executemany = True
            rows = [(1, 1.5, "Ève"), (2, None, None)]
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.executemany("INSERT INTO fast VALUES (?, ?, ?)", rows)
            self.assertEqual(caught.exception.args[0], "07006")
            cursor.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_DOUBLE, 0, 0), (pyodbc.SQL_VARCHAR, 10, 0)])
            cursor.executemany("INSERT INTO fast VALUES (?, ?, ?)", rows)
            self.assertEqual([(int(i), s if s is None else float(s), n if n is None else n.rstrip())
                              for i, s, n in self.rows("SELECT ID, SAL, NAME FROM fast ORDER BY ID")], rows)
            # SQL_NUMERIC and SQL_DECIMAL make pyodbc bind ints and Decimals
            # as the ODBC 3 numeric structure, at the sizes given: stored
            # exactly, read back alike.
            self.cnxn.execute("DELETE FROM fast")
            D = decimal.Decimal
            exact = [(1, D("1.5"), "Ève"), (2, D("-0.05"), None), (3, D("123456.78"), "x"), (4, None, None)]
            for sizes in ([(pyodbc.SQL_NUMERIC, 5, 0), (pyodbc.SQL_DECIMAL, 8, 2), (pyodbc.SQL_VARCHAR, 10, 0)],
                          [(pyodbc.SQL_DECIMAL, 5, 0), (pyodbc.SQL_NUMERIC, 8, 2), (pyodbc.SQL_VARCHAR, 10, 0)]):
                with self.subTest(sizes=sizes):
                    cursor.setinputsizes(sizes)
                    cursor.executemany("INSERT INTO fast VALUES (?, ?, ?)", exact)
                    self.assertEqual([(int(i), s, n if n is None else n.rstrip())
                                      for i, s, n in self.rows("SELECT ID, SAL, NAME FROM fast ORDER BY ID")],
                                     [(1, D("1.50"), "Ève"), (2, D("-0.05"), None), (3, D("123456.78"), "x"),
                                      (4, None, None)])
                    self.assertEqual(self.rows("SELECT COUNT(*) FROM fast WHERE SAL = ?", D("-0.05")), [(1.0,)])
                    self.cnxn.execute("DELETE FROM fast")
            # A value wider than the column is refused, not cut.
            cursor.setinputsizes([(pyodbc.SQL_NUMERIC, 5, 0), (pyodbc.SQL_DECIMAL, 9, 2), (pyodbc.SQL_VARCHAR, 10, 0)])
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.executemany("INSERT INTO fast VALUES (?, ?, ?)", [(5, D("1234567.5"), None)])
            self.assertEqual(caught.exception.args[0], "22003")
            self.assertEqual(self.rows("SELECT COUNT(*) FROM fast"), [(0.0,)])
        finally:
            cursor.close()
            self.cnxn.execute("DROP TABLE fast")

    def test_a_prepared_insert_takes_values_of_every_length(self):
        # pyodbc binds each str and Decimal with its own length and digits,
        # so its prepared INSERT is bound again with other sizes at nearly
        # every row: each value is checked against its column as it is
        # converted, whatever size it came with.
        self.cnxn.execute("CREATE TABLE lens (NAME CHAR(10), AMT NUMERIC(5,2))")
        cursor = self.cnxn.cursor()
        try:
            D = decimal.Decimal
            for name, amount in [("abc", D("1.5")), ("abcdefghij", D("123.45")), ("abcdefghijklmno", D("1.5")),
                                 ("y", D("1.234")), ("z", D("-99.99")), ("", None)]:
                cursor.execute("INSERT INTO lens VALUES (?, ?)", name, amount)
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("INSERT INTO lens VALUES (?, ?)", "x", D("1234.5"))
            self.assertEqual(caught.exception.args[0], "22003")
            self.assertEqual([(n if n is None else n.rstrip(), a) for n, a in self.rows("SELECT NAME, AMT FROM lens")],
                             [("abc", D("1.50")), ("abcdefghij", D("123.45")), ("abcdefghij", D("1.50")),
                              ("y", D("1.23")), ("z", D("-99.99")), (None, None)])
        finally:
            cursor.close()
            self.cnxn.execute("DROP TABLE lens")

    def test_perl_dbi_with_its_defaults_and_with_the_type_bound(self):
        script = r'''
use DBI;
my $d = DBI->connect("dbi:ODBC:$ARGV[0]", "", "", {RaiseError => 0, PrintError => 0});
my $r = $d->selectall_arrayref("SELECT NAME FROM a WHERE ID = ?", {}, 1);
print defined $r ? "rows " . scalar(@$r) . "\n" : "refused $DBI::state\n";
my $s = $d->prepare("SELECT NAME FROM a WHERE ID = ?");
$s->bind_param(1, 1, DBI::SQL_INTEGER);
$s->execute or print "refused $DBI::state\n";
print "rows " . scalar(@{$s->fetchall_arrayref}) . "\n";
$s = $d->prepare("SELECT NAME FROM a WHERE BORN = ?");
$s->bind_param(1, "2001-02-03", DBI::SQL_TYPE_DATE);
$s->execute or print "refused $DBI::state\n";
print "rows " . scalar(@{$s->fetchall_arrayref}) . "\n";
'''
        run = subprocess.run(["perl", "-e", script, self.text], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.stdout.splitlines(), ["refused 07006", "rows 1", "rows 1"], run.stderr)


if __name__ == "__main__":
    unittest.main()
