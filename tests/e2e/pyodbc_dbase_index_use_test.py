"""dBASE index use through unixODBC: a table with .NDX files over NAME and
AMOUNT that another program wrote (built byte by byte by
tests/data/index/make_index_files.py's writer, never by the driver) and
listed in RERUZ.INI; random predicates give the rows of SQLite over the
same rows, and of the same table read without its indexes; a stale index
fails with 1214. The same over the indexes of every kind the driver's
CREATE INDEX makes (.NDX, .MDX tags, .IDX, compact .IDX, .CDX tags, .NTX),
ascending and descending, each shown to be read by a range that misses a
record changed behind its back; and over keys of LOWER pieces, whose
bounds are made lower case."""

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
        # The same table with one index over NAME+STR(AMOUNT,10,2) only,
        # whose negative amounts sort as their text does, not as numbers.
        cls.composite = os.path.join(CONFIG, "composite")
        shutil.copytree(cls.plain, cls.composite)
        pairs = sorted((ndx.text_key(name, 6) + ("%10.2f" % amount).encode("ascii"), r)
                       for r, (name, amount) in enumerate(cls.rows, 1))
        tree, pages = two_levels(pairs, 21)
        ndx.write(cls.composite, "C.NDX", ndx.ndx_file(tree, pages, False, 16, 24, 21, 0, "NAME+STR(AMOUNT,10,2)"))
        with open(os.path.join(cls.composite, "RERUZ.INI"), "w") as f:
            f.write("[T.DBF]\r\nMAINTAIN0=C.NDX\r\n")
        # And one with the dBASE unique property (byte 23), which holds the
        # first record of each name only.
        cls.unique = os.path.join(CONFIG, "unique")
        shutil.copytree(cls.plain, cls.unique)
        firsts = {}
        for r, (name, _) in enumerate(cls.rows, 1):
            firsts.setdefault(name, r)
        tree, pages = two_levels(sorted((ndx.text_key(n, 6), r) for n, r in firsts.items()), 25)
        data = bytearray(ndx.ndx_file(tree, pages, False, 6, 16, 25, 0, "NAME"))
        data[23] = 1
        ndx.write(cls.unique, "U.NDX", bytes(data))
        with open(os.path.join(cls.unique, "RERUZ.INI"), "w") as f:
            f.write("[T.DBF]\r\nMAINTAIN0=U.NDX\r\n")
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

    def test_a_composite_key_with_negative_numbers_gives_the_rows_of_sqlite(self):
        generator = random.Random(11)
        names = sorted({name for name, _ in self.rows})
        for _ in range(40):
            name = generator.choice(names)
            low = generator.randint(-7000, 13000) / 100.0
            high = low + generator.randint(0, 8000) / 100.0
            where = [f"NAME = '{name}'", f"NAME = '{name}' AND AMOUNT > {low:.2f}",
                     f"NAME = '{name}' AND AMOUNT BETWEEN {low:.2f} AND {high:.2f}",
                     f"NAME >= '{name}' AND AMOUNT < {low:.2f}"][generator.randrange(4)]
            expected = sorted((n, round(a, 2)) for n, a in self.lite.execute(f"SELECT NAME, AMOUNT FROM T WHERE {where}"))
            with self.subTest(where=where):
                self.assertEqual(self.rows_of(self.composite, where), expected)

    def test_an_index_with_the_unique_property_is_never_read(self):
        names = [name for name, _ in self.rows]
        repeated = sorted({name for name in names if names.count(name) > 1})
        self.assertTrue(repeated)
        for where in [f"NAME = '{repeated[0]}'", f"NAME = '{repeated[-1]}'", "NAME >= 'B'", "NAME LIKE 'a%'"]:
            expected = sorted((n, round(a, 2)) for n, a in self.lite.execute(f"SELECT NAME, AMOUNT FROM T WHERE {where}"))
            with self.subTest(where=where):
                self.assertEqual(self.rows_of(self.unique, where), expected)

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

    def test_order_by_is_served_only_where_the_index_order_is_the_sorts(self):
        # NAME+STR(AMOUNT,10,2) orders the names as ORDER BY NAME does, but
        # not the amounts: text puts -5.00 after -40.00.
        for sql in ("SELECT NAME, AMOUNT FROM T ORDER BY NAME, AMOUNT",
                    "SELECT NAME, AMOUNT FROM T WHERE NAME >= 'B' ORDER BY NAME, AMOUNT",
                    "SELECT NAME, AMOUNT FROM T WHERE NAME = 'A' ORDER BY AMOUNT",
                    "SELECT NAME, AMOUNT FROM T ORDER BY NAME DESC, AMOUNT DESC"):
            with pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.composite}", autocommit=True) as connection:
                got = [(n.rstrip(), round(float(a), 2)) for n, a in connection.cursor().execute(sql).fetchall()]
            with self.subTest(sql=sql):
                self.assertEqual(got, sorted(got, reverse="DESC" in sql))
                where = sql.split("FROM T")[1].split("ORDER BY")[0]
                self.assertEqual(sorted(got), self.rows_of(self.composite, where.replace("WHERE", "").strip() or "1=1"))


# Every kind of index file CREATE INDEX makes, each over NAME and over
# AMOUNT, in both orders where the kind has a descending one: the
# connection's options, the key's direction, and for the kind RERUZ.INI
# does not list by itself (the compact .IDX, made in the dBASE form) the
# files to list there.
KINDS = [
    ("NDX", "CreateType=DBASE3;ModifySql=1", "", None),
    ("MDX tags", "CreateType=DBASE4;ModifySql=1", "", None),
    ("MDX tags DESC", "CreateType=DBASE4;ModifySql=1", " DESC", None),
    ("IDX", "CreateType=FOXPRO1;ModifySql=1", "", None),
    ("compact IDX", "CreateType=FOXPRO25;ModifySql=0", "", ".IDX"),
    ("compact IDX DESC", "CreateType=FOXPRO25;ModifySql=0", " DESC", ".IDX"),
    ("CDX tags", "CreateType=FOXPRO25;ModifySql=1", "", None),
    ("CDX tags DESC", "CreateType=FOXPRO25;ModifySql=1", " DESC", None),
    ("NTX", "CreateType=CLIPPER;ModifySql=1", "", None),
    ("NTX DESC", "CreateType=CLIPPER;ModifySql=1", " DESC", None),
]
KIND_ROWS = 1200


class IndexedCopiesTest(unittest.TestCase):
    """A table T made once by the driver in a folder of its own, copied into
    a folder for each way of indexing it, and the same rows in SQLite."""

    @classmethod
    def make_table(cls, folder, driver_columns, lite_columns):
        """T with driver_columns holding cls.rows, in CONFIG/folder/plain,
        and in cls.lite with lite_columns."""
        cls.root = os.path.join(CONFIG, folder)
        cls.plain = os.path.join(cls.root, "plain")
        os.makedirs(cls.plain)
        marks = ", ".join("?" * len(cls.rows[0]))
        with pyodbc.connect(f"DRIVER={{KvDbase}};DB={cls.plain}", autocommit=False) as connection:
            cursor = connection.cursor()
            cursor.execute(f"CREATE TABLE T ({driver_columns})")
            cursor.executemany(f"INSERT INTO T VALUES ({marks})", cls.rows)
            connection.commit()
        cls.lite = sqlite3.connect(":memory:")
        cls.lite.execute("PRAGMA case_sensitive_like = ON")
        cls.lite.execute(f"CREATE TABLE T ({lite_columns})")
        cls.lite.executemany(f"INSERT INTO T VALUES ({marks})", cls.rows)

    @classmethod
    def copy_for(cls, label):
        """A copy of the plain table for one way of indexing it."""
        directory = cls.directory(label)
        shutil.copytree(cls.plain, directory)
        return directory

    @classmethod
    def tearDownClass(cls):
        cls.lite.close()

    @classmethod
    def directory(cls, label):
        return os.path.join(cls.root, label.replace(" ", "_"))

    @staticmethod
    def connect(directory, options=""):
        return pyodbc.connect(f"DRIVER={{KvDbase}};DB={directory};{options}", autocommit=True)


class EveryKindTest(IndexedCopiesTest):
    """The driver's own indexes of every kind over one table of 1,200 rows
    (enough for trees of more than one level in each kind; some amounts
    empty): random predicates give the rows of SQLite and of the table read
    without indexes, ORDER BY gives SQLite's order, and a record changed
    behind the indexes' back shows that the ranges were read through them."""

    @classmethod
    def setUpClass(cls):
        generator = random.Random(17)
        cls.rows = []
        for _ in range(KIND_ROWS):
            name = "".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 4)))
            amount = None if generator.randrange(15) == 0 else generator.randint(-6000, 12000) / 100.0
            cls.rows.append((name, amount))
        cls.make_table("kinds", "NAME CHAR(6), AMOUNT NUMERIC(10,2)", "NAME TEXT, AMOUNT REAL")
        for label, options, direction, extension in KINDS:
            directory = cls.copy_for(label)
            with cls.connect(directory, options) as connection:
                for column in ("NAME", "AMOUNT"):
                    name = f"K{column}" + (extension or "")
                    connection.execute(f"CREATE INDEX {name} ON T ({column}{direction})")
            if extension:
                with open(os.path.join(directory, "RERUZ.INI"), "w") as f:
                    f.write(f"[T.DBF]\r\nMAINTAIN0=KNAME{extension}\r\nMAINTAIN1=KAMOUNT{extension}\r\n")

    @staticmethod
    def values(found):
        return [(name.rstrip(), None if amount is None else round(float(amount), 2)) for name, amount in found]

    def predicates(self):
        generator = random.Random(23)

        def text():
            return "".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 3)))

        def amount():
            return "%.2f" % (generator.randint(-7000, 13000) / 100.0)

        def known():
            return "%.2f" % generator.choice([a for _, a in self.rows if a is not None])

        shapes = [lambda: f"NAME = '{text()}'", lambda: f"NAME > '{text()}'", lambda: f"NAME < '{text()}'",
                  lambda: f"NAME >= '{text()}'", lambda: f"NAME <= '{text()}'",
                  lambda: f"NAME BETWEEN '{text()}' AND '{text()}'", lambda: f"NAME LIKE '{text()}%'",
                  lambda: f"AMOUNT = {known()}", lambda: f"AMOUNT > {amount()}", lambda: f"AMOUNT < {amount()}",
                  lambda: f"AMOUNT >= {known()}", lambda: f"AMOUNT <= {known()}",
                  lambda: f"AMOUNT BETWEEN {amount()} AND {amount()}",
                  lambda: f"NAME LIKE '{text()}%' AND AMOUNT < {amount()}",
                  lambda: f"NAME = '{text()}' AND AMOUNT BETWEEN {amount()} AND {amount()}"]
        return [generator.choice(shapes)() for _ in range(90)]

    def test_every_kind_is_open(self):
        for label, _, _, _ in KINDS:
            with self.subTest(kind=label), self.connect(self.directory(label)) as connection:
                stats = connection.cursor().statistics("T").fetchall()
                self.assertEqual(sorted(row.column_name for row in stats if row.index_name), ["AMOUNT", "NAME"])

    def test_random_predicates_give_the_rows_of_sqlite_and_of_a_scan(self):
        checks = []
        for where in self.predicates():
            expected = sorted(self.values(self.lite.execute(f"SELECT NAME, AMOUNT FROM T WHERE {where}")), key=repr)
            checks.append((where, expected))
        for label in ["plain"] + [kind[0] for kind in KINDS]:
            with self.connect(self.directory(label)) as connection:
                cursor = connection.cursor()
                for where, expected in checks:
                    with self.subTest(kind=label, where=where):
                        found = cursor.execute(f"SELECT NAME, AMOUNT FROM T WHERE {where}").fetchall()
                        self.assertEqual(sorted(self.values(found), key=repr), expected)

    def test_order_by_gives_the_order_of_sqlite(self):
        # Empty amounts come first either way, as SQLite puts NULLs when told.
        orders = [("NAME", "NAME", 0), ("NAME DESC", "NAME DESC", 0),
                  ("AMOUNT", "AMOUNT", 1), ("AMOUNT DESC", "AMOUNT DESC NULLS FIRST", 1)]
        for label, _, _, _ in KINDS:
            with self.connect(self.directory(label)) as connection:
                cursor = connection.cursor()
                for engine, lite, column in orders:
                    with self.subTest(kind=label, order=engine):
                        found = [row[column] for row in
                                 self.values(cursor.execute(f"SELECT NAME, AMOUNT FROM T ORDER BY {engine}"))]
                        expected = [row[column] for row in
                                    self.values(self.lite.execute(f"SELECT NAME, AMOUNT FROM T ORDER BY {lite}"))]
                        self.assertEqual(found, expected)

    def test_ranges_are_read_through_the_index(self):
        # The first record is given a name and an amount that no key holds,
        # behind the indexes' back: a range read through an index misses it
        # (the keys still hold its old values), a scan finds it. The engine
        # bounds LIKE through ascending keys only.
        for label, _, direction, _ in KINDS:
            with self.subTest(kind=label):
                stale = self.directory(label) + "_stale"
                shutil.copytree(self.directory(label), stale)
                path = os.path.join(stale, "T.DBF")
                with open(path, "r+b") as f:
                    header = f.read(32)
                    f.seek(struct.unpack_from("<H", header, 8)[0] + 1)
                    f.write(b"ZZZZ    99999.99")
                with self.connect(stale) as connection:
                    cursor = connection.cursor()
                    self.assertIn(("ZZZZ", 99999.99), self.values(cursor.execute("SELECT NAME, AMOUNT FROM T")))
                    ranges = ["NAME = 'ZZZZ'", "NAME BETWEEN 'Z' AND 'ZZZZZ'", "NAME < 'ZZZZZ' AND NAME > 'Z'",
                              "AMOUNT = 99999.99", "AMOUNT > 9000", "AMOUNT BETWEEN 99999 AND 100000"]
                    if not direction:
                        ranges.append("NAME LIKE 'ZZ%'")
                    for where in ranges:
                        self.assertEqual(cursor.execute(f"SELECT NAME FROM T WHERE {where}").fetchall(), [], where)


# Keys of LOWER pieces, alone and before a second column, in each kind:
# the connection's options and the CREATE INDEX statements (a compact .IDX,
# made in the dBASE form, is listed in RERUZ.INI by the test).
LOWER_KEYS = [
    ("NDX", "CreateType=DBASE3;ModifySql=1", ["CREATE INDEX LN ON T (LOWER(NAME))",
                                               "CREATE INDEX LNC ON T (LOWER(NAME)+CITY)"]),
    ("MDX tags", "CreateType=DBASE4;ModifySql=1", ["CREATE INDEX LN ON T (LOWER(NAME))",
                                                    "CREATE INDEX LNC ON T (LOWER(NAME)+CITY)"]),
    ("IDX", "CreateType=FOXPRO1;ModifySql=1", ["CREATE INDEX LN ON T (LOWER(NAME))",
                                                "CREATE INDEX LNC ON T (LOWER(NAME)+CITY)"]),
    ("compact IDX", "CreateType=FOXPRO25;ModifySql=0", ["CREATE INDEX LN.IDX ON T (LOWER(NAME))",
                                                         "CREATE INDEX LNC.IDX ON T (LOWER(NAME)+CITY)"]),
    ("CDX tags", "CreateType=FOXPRO25;ModifySql=1", ["CREATE INDEX LN ON T (LOWER(NAME))",
                                                      "CREATE INDEX LNC ON T (LOWER(NAME)+CITY)"]),
    ("NTX", "CreateType=CLIPPER;ModifySql=1", ["CREATE INDEX LN ON T (LOWER(NAME))",
                                                "CREATE INDEX LNC ON T (LOWER(NAME)+CITY)"]),
    ("NTX DESC", "CreateType=CLIPPER;ModifySql=1", ["CREATE INDEX LN ON T (LOWER(NAME) DESC)",
                                                     "CREATE INDEX LNC ON T (LOWER(NAME)+CITY DESC)"]),
]


class LowerKeyTest(IndexedCopiesTest):
    """Indexes over LOWER(NAME) and LOWER(NAME)+CITY of every kind, on
    names in mixed case: bounds on NAME and on LOWER(NAME) give the rows of
    SQLite and of a scan, and an equality on NAME is read through the index
    with its bound made lower case."""

    @classmethod
    def setUpClass(cls):
        generator = random.Random(29)
        cls.rows = [("".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 3))),
                     generator.choice(["Oslo", "oslo", "Rome", "ROME", "Bern"])) for _ in range(400)]
        cls.make_table("lower", "NAME CHAR(6), CITY CHAR(8)", "NAME TEXT, CITY TEXT")
        for label, options, statements in LOWER_KEYS:
            directory = cls.copy_for(label)
            with cls.connect(directory, options) as connection:
                for sql in statements:
                    connection.execute(sql)
            if "ModifySql=0" in options:
                with open(os.path.join(directory, "RERUZ.INI"), "w") as f:
                    f.write("[T.DBF]\r\nMAINTAIN0=LN.IDX\r\nMAINTAIN1=LNC.IDX\r\n")

    @staticmethod
    def values(found):
        return sorted((name.rstrip(), city.rstrip()) for name, city in found)

    def test_bounds_give_the_rows_of_sqlite_and_of_a_scan(self):
        generator = random.Random(31)

        def text():
            return "".join(generator.choice(LETTERS) for _ in range(generator.randint(1, 3)))

        def city():
            return generator.choice(["Oslo", "oslo", "OSLO", "rome", "Bern", "B"])

        shapes = [lambda: f"NAME = '{text()}'", lambda: f"LOWER(NAME) = '{text().lower()}'",
                  lambda: f"NAME > '{text()}'", lambda: f"NAME BETWEEN '{text()}' AND '{text()}'",
                  lambda: f"NAME LIKE '{text()}%'", lambda: f"LOWER(NAME) LIKE '{text().lower()}%'",
                  lambda: f"NAME = '{text()}' AND CITY = '{city()}'",
                  lambda: f"NAME = '{text()}' AND CITY > '{city()}'",
                  lambda: f"LOWER(NAME) = '{text().lower()}' AND CITY BETWEEN '{city()}' AND '{city()}'"]
        checks = []
        for _ in range(60):
            where = generator.choice(shapes)()
            checks.append((where, self.values(self.lite.execute(f"SELECT NAME, CITY FROM T WHERE {where}"))))
        for label in ["plain"] + [case[0] for case in LOWER_KEYS]:
            with self.connect(self.directory(label)) as connection:
                cursor = connection.cursor()
                if label != "plain":
                    stats = cursor.statistics("T").fetchall()
                    self.assertEqual(sorted({row.index_name for row in stats if row.index_name}), ["LN", "LNC"], label)
                for where, expected in checks:
                    with self.subTest(kind=label, where=where):
                        found = cursor.execute(f"SELECT NAME, CITY FROM T WHERE {where}").fetchall()
                        self.assertEqual(self.values(found), expected)

    def test_an_equality_is_read_through_the_index(self):
        # The first record renamed behind the indexes' back: an equality on
        # NAME, in any case, reads the keys of its lower-case form and
        # misses it; a scan finds it.
        for label, _, _ in LOWER_KEYS:
            with self.subTest(kind=label):
                stale = self.directory(label) + "_stale"
                shutil.copytree(self.directory(label), stale)
                with open(os.path.join(stale, "T.DBF"), "r+b") as f:
                    header = f.read(32)
                    f.seek(struct.unpack_from("<H", header, 8)[0] + 1)
                    f.write(b"Zyx   ")
                with self.connect(stale) as connection:
                    cursor = connection.cursor()
                    self.assertIn("Zyx", [name.rstrip() for (name,) in cursor.execute("SELECT NAME FROM T")])
                    self.assertEqual(cursor.execute("SELECT NAME FROM T WHERE NAME = 'Zyx'").fetchall(), [])
                    self.assertEqual(cursor.execute(f"SELECT NAME FROM T WHERE NAME = 'Zyx' AND CITY = "
                                                    f"'{self.rows[0][1]}'").fetchall(), [])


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
