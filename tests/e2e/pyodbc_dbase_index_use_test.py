"""dBASE index use through unixODBC: a table with .NDX files over NAME and
AMOUNT that another program wrote (built byte by byte by
tests/data/index/make_index_files.py's writer, never by the driver) and
listed in RERUZ.INI; random predicates give the rows of SQLite over the
same rows, and of the same table read without its indexes; a stale index
fails with 1214."""

import os
import random
import shutil
import sqlite3
import struct
import sys
import tempfile
import unittest

import pyodbc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "data", "index"))
import flattest_tables  # noqa: E402
import make_index_files as ndx  # noqa: E402

DRIVER = os.environ["KV_DBASE_DRIVER"]
CONFIG = None
ROWS = 90
LETTERS = "ABCabc"


def setUpModule():
    global CONFIG
    CONFIG = tempfile.mkdtemp(prefix="kvdbi")
    flattest_tables.private_configuration(CONFIG, f"[KvDbase]\nDriver={DRIVER}\n", "")


def tearDownModule():
    shutil.rmtree(CONFIG, ignore_errors=True)


def two_levels(entries, max_keys):
    """A tree of full leaves under one root (or one leaf) and its pages."""
    sizes = [max_keys] * (len(entries) // max_keys)
    if len(entries) % max_keys:
        sizes.append(len(entries) % max_keys)
    if len(sizes) == 1:
        return ndx.Tree(entries, sizes, []), [[1]]
    tree = ndx.Tree(entries, sizes, [[len(sizes)]])
    return tree, [list(range(1, len(sizes) + 1)), [len(sizes) + 1]]


class IndexUseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        generator = random.Random(5)
        cls.rows = []
        for _ in range(ROWS):
            name = "".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 4)))
            cls.rows.append((name, generator.randint(-6000, 12000) / 100.0))
        cls.indexed = os.path.join(CONFIG, "indexed")
        cls.plain = os.path.join(CONFIG, "plain")
        for directory in (cls.indexed, cls.plain):
            os.mkdir(directory)
            with pyodbc.connect(f"DRIVER={{KvDbase}};DB={directory}", autocommit=True) as connection:
                cursor = connection.cursor()
                cursor.execute("CREATE TABLE T (NAME CHAR(6), AMOUNT NUMERIC(10,2))")
                for name, amount in cls.rows:
                    cursor.execute("INSERT INTO T VALUES (?, ?)", name, amount)
        names = sorted((ndx.text_key(name, 6), r) for r, (name, _) in enumerate(cls.rows, 1))
        tree, pages = two_levels(names, 25)
        ndx.write(cls.indexed, "N.NDX", ndx.ndx_file(tree, pages, False, 6, 16, 25, 0, "NAME"))
        amounts = sorted((ndx.double_key(amount), r) for r, (_, amount) in enumerate(cls.rows, 1))
        amounts.sort(key=lambda e: (struct.unpack("<d", e[0])[0], e[1]))
        tree, pages = two_levels(amounts, 31)
        ndx.write(cls.indexed, "A.NDX", ndx.ndx_file(tree, pages, False, 8, 16, 31, 1, "AMOUNT"))
        with open(os.path.join(cls.indexed, "RERUZ.INI"), "w") as f:
            f.write("[T.DBF]\r\nMAINTAIN0=N.NDX\r\nMAINTAIN1=A.NDX\r\n")
        cls.lite = sqlite3.connect(":memory:")
        cls.lite.execute("PRAGMA case_sensitive_like = ON")
        cls.lite.execute("CREATE TABLE T (NAME TEXT, AMOUNT REAL)")
        cls.lite.executemany("INSERT INTO T VALUES (?, ?)", cls.rows)

    @classmethod
    def tearDownClass(cls):
        cls.lite.close()

    def rows_of(self, directory, where):
        with pyodbc.connect(f"DRIVER={{KvDbase}};DB={directory}", autocommit=True) as connection:
            found = connection.cursor().execute(f"SELECT NAME, AMOUNT FROM T WHERE {where}").fetchall()
        return sorted((name.rstrip(), round(float(amount), 2)) for name, amount in found)

    def test_the_indexes_are_open(self):
        with pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.indexed}", autocommit=True) as connection:
            stats = connection.cursor().statistics("T").fetchall()
        self.assertEqual(sorted(row.column_name for row in stats if row.index_name), ["AMOUNT", "NAME"])

    def test_random_predicates_give_the_rows_of_sqlite_and_of_a_scan(self):
        generator = random.Random(9)

        def text():
            return "".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 3)))

        def amount():
            return "%.2f" % (generator.randint(-7000, 13000) / 100.0)

        for _ in range(60):
            shape = generator.randrange(9)
            where = [f"NAME = '{text()}'", f"NAME > '{text()}'", f"NAME < '{text()}'",
                     f"NAME BETWEEN '{text()}' AND '{text()}'", f"NAME LIKE '{text()}%'",
                     f"AMOUNT = {self.rows[generator.randrange(ROWS)][1]:.2f}", f"AMOUNT > {amount()}",
                     f"AMOUNT <= {amount()}", f"AMOUNT BETWEEN {amount()} AND {amount()}"][shape]
            expected = sorted((n, round(a, 2)) for n, a in self.lite.execute(f"SELECT NAME, AMOUNT FROM T WHERE {where}"))
            with self.subTest(where=where):
                self.assertEqual(self.rows_of(self.indexed, where), expected)
                self.assertEqual(self.rows_of(self.plain, where), expected)

    def test_a_record_beyond_the_table_is_a_stale_index(self):
        # The same index with one more key, of a record the table does not
        # hold: a range over it fails with 1214; other ranges read on.
        stale = os.path.join(CONFIG, "stale")
        shutil.copytree(self.indexed, stale)
        names = sorted([(ndx.text_key(name, 6), r) for r, (name, _) in enumerate(self.rows, 1)] +
                       [(ndx.text_key("ZZZ", 6), ROWS + 7)])
        tree, pages = two_levels(names, 25)
        ndx.write(stale, "N.NDX", ndx.ndx_file(tree, pages, False, 6, 16, 25, 0, "NAME"))
        with pyodbc.connect(f"DRIVER={{KvDbase}};DB={stale}", autocommit=True) as connection:
            cursor = connection.cursor()
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("SELECT NAME FROM T WHERE NAME >= 'Z'").fetchall()
            self.assertIn("Index file is out of date.  Please rebuild it.", str(caught.exception))
            self.assertEqual(len(cursor.execute("SELECT NAME FROM T WHERE NAME = 'A'").fetchall()),
                             sum(1 for name, _ in self.rows if name == "A"))

    def test_order_by_follows_the_values(self):
        for sql, key in (("SELECT NAME FROM T ORDER BY NAME", lambda r: r[0]),
                         ("SELECT NAME FROM T WHERE NAME >= 'B' ORDER BY NAME", lambda r: r[0])):
            with pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.indexed}", autocommit=True) as connection:
                names = [r[0].rstrip() for r in connection.cursor().execute(sql).fetchall()]
            self.assertEqual(names, sorted(names), sql)


class ForIndexAndEmptyValuesTest(unittest.TestCase):
    """A FoxPro .IDX with a FOR condition, made by the driver's CREATE
    INDEX, over a table where some amounts are empty: read with the index
    named after the table and not, with and without the condition's term,
    the rows are SQLite's; ORDER BY over the amounts puts the empty ones
    (NULL) where SQLite does when told NULLs come first."""

    @classmethod
    def setUpClass(cls):
        generator = random.Random(41)
        cls.rows = []
        for _ in range(ROWS):
            name = "".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 3)))
            amount = None if generator.randrange(6) == 0 else generator.randint(-6000, 12000) / 100.0
            cls.rows.append((name, amount))
        cls.directory = os.path.join(CONFIG, "filtered")
        os.mkdir(cls.directory)
        with cls.connect() as connection:
            cursor = connection.cursor()
            cursor.execute("CREATE TABLE T (NAME CHAR(6), AMOUNT NUMERIC(10,2))")
            for name, amount in cls.rows:
                cursor.execute("INSERT INTO T VALUES (?, ?)", name, amount)
            cursor.execute("CREATE INDEX RICH ON T (NAME) FOR (AMOUNT > 20)")
            cursor.execute("CREATE INDEX SUMS ON T (AMOUNT)")
        cls.lite = sqlite3.connect(":memory:")
        cls.lite.execute("PRAGMA case_sensitive_like = ON")
        cls.lite.execute("CREATE TABLE T (NAME TEXT, AMOUNT REAL)")
        cls.lite.executemany("INSERT INTO T VALUES (?, ?)", cls.rows)

    @classmethod
    def tearDownClass(cls):
        cls.lite.close()

    @classmethod
    def connect(cls):
        return pyodbc.connect(f"DRIVER={{KvDbase}};DB={cls.directory};CreateType=FOXPRO1;ModifySql=1",
                              autocommit=True)

    @staticmethod
    def values(found):
        return [(name.rstrip(), None if amount is None else round(float(amount), 2)) for name, amount in found]

    def test_named_and_unnamed_for_index_give_the_rows_of_sqlite(self):
        generator = random.Random(43)
        with self.connect() as connection:
            cursor = connection.cursor()
            for _ in range(40):
                letters = "".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 2)))
                key = generator.choice([f"NAME = '{letters}'", f"NAME > '{letters}'", f"NAME LIKE '{letters}%'"])
                where = generator.choice([key, f"AMOUNT > 20 AND {key}", f"{key} AND AMOUNT > 50", "AMOUNT > 20"])
                expected = sorted(self.values(self.lite.execute(f"SELECT NAME, AMOUNT FROM T WHERE {where}")),
                                  key=repr)
                for table in ("T", "T (RICH.IDX)"):
                    with self.subTest(where=where, table=table):
                        found = cursor.execute(f"SELECT NAME, AMOUNT FROM {table} WHERE {where}").fetchall()
                        self.assertEqual(sorted(self.values(found), key=repr), expected)

    def test_order_by_puts_empty_amounts_where_sqlite_puts_nulls_first(self):
        with self.connect() as connection:
            cursor = connection.cursor()
            for engine, lite in (("ORDER BY AMOUNT", "ORDER BY AMOUNT"),
                                 ("ORDER BY AMOUNT DESC", "ORDER BY AMOUNT DESC NULLS FIRST"),
                                 ("WHERE AMOUNT > 0 ORDER BY AMOUNT", "WHERE AMOUNT > 0 ORDER BY AMOUNT")):
                with self.subTest(order=engine):
                    found = [a for _, a in self.values(cursor.execute(f"SELECT NAME, AMOUNT FROM T {engine}"))]
                    expected = [None if a is None else round(a, 2)
                                for (a,) in self.lite.execute(f"SELECT AMOUNT FROM T {lite}")]
                    self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main()
