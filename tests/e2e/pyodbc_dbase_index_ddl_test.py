"""CREATE INDEX and DROP INDEX of the dBASE driver through the unixODBC Driver
Manager from pyodbc: files and tags of every kind made on a table
python3-dbf wrote, read back by Perl XBase's index reader (keys in order with
their records); the driver's messages as the application sees them; and
processes killed with SIGKILL at many points of a build, which leave the
table and its other indexes as they were, or the finished index, never a
half-written file under a real name."""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbf
import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DRIVER = os.environ["KV_DBASE_DRIVER"]

# Perl XBase's walk of an index: key (text, or a number with numbers) and record.
# Perl XBase's walk of an index: each key (text with its blanks cut, or in hex
# with binary) and its record. The key type is given for the formats whose
# header does not say it.
PERL_WALK = r"""
use XBase::Index;
my ($file, $tag, $binary, $type) = @ARGV;
my %options;
$options{"tag"} = $tag if $tag;
$options{"type"} = $type if $type;
my $index = XBase::Index->new($file, %options) or die XBase::Index->errstr;
$index->prepare_select;
while (my ($key, $record) = $index->fetch) {
  if ($binary) { print unpack("H*", $key), " $record\n"; } else { $key =~ s/\s+$//; print "$key $record\n"; }
}
"""


def perl_walk(path, tag="", binary=False, key_type=""):
    args = ["perl", "-e", PERL_WALK, path, tag, "1" if binary else "", key_type]
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()


def records_of(walk):
    return [int(line.rsplit(" ", 1)[1]) for line in walk]


def make_table(folder, name, rows):
    """A dBASE III table written by python3-dbf: NAME C(12), QTY N(6,0)."""
    table = dbf.Table(os.path.join(folder, name), "NAME C(12); QTY N(6,0)", codepage="cp1252",
                      dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()


def file_named(folder, name):
    """The file of the folder whose name is name without regard to case."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


class IndexDdlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvidx")
        cls.data = os.path.join(cls.dir, "data")
        os.mkdir(cls.data)
        flattest_tables.private_configuration(cls.dir, f"[KvDbase]\nDriver={DRIVER}\nSetup={DRIVER}\n",
                                              f"[Tables]\nDriver=KvDbase\nDatabase={cls.data}\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        for entry in os.listdir(self.data):
            os.remove(os.path.join(self.data, entry))
        self.rows = [("pear", 30), ("apple", 10), ("fig", 20), ("banana", 10), ("cherry", 5)]
        make_table(self.data, "fruit.dbf", self.rows)

    def connect(self, create_type, modify_sql=1):
        return pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql={modify_sql}", autocommit=True)

    def test_each_kind_reads_back_in_perl(self):
        by_name = [f"{name} {n}" for n, (name, _) in sorted(enumerate(self.rows, 1), key=lambda r: r[1][0])]
        cases = [("DBASE3", "CREATE INDEX byname ON fruit (NAME)", "byname.ndx", "", ""),
                 ("CLIPPER", "CREATE INDEX byname ON fruit (NAME)", "byname.ntx", "", "C"),
                 ("FOXPRO1", "CREATE INDEX byname ON fruit (NAME)", "byname.idx", "", "C"),
                 ("DBASE4", "CREATE INDEX BYNAME ON fruit (NAME)", "fruit.mdx", "BYNAME", ""),
                 ("FOXPRO25", "CREATE INDEX BYNAME ON fruit (NAME)", "fruit.cdx", "BYNAME", "C")]
        for create_type, sql, file, tag, key_type in cases:
            with self.subTest(create_type=create_type):
                cnxn = self.connect(create_type)
                cnxn.execute(sql)
                cnxn.close()
                path = file_named(self.data, file)
                self.assertIsNotNone(path)
                self.assertEqual(perl_walk(path, tag, key_type=key_type), by_name)
                os.remove(path)
                # The next dialect's index must not meet this one's entry.
                ini = file_named(self.data, "RERUZ.INI")
                if ini:
                    os.remove(ini)

    def test_numbers_and_a_for_condition(self):
        cnxn = self.connect("DBASE4")
        cnxn.execute("CREATE INDEX QTY ON fruit (QTY)")
        cnxn.execute("CREATE INDEX CHEAP ON fruit (NAME) FOR (QTY < 20)")
        cnxn.close()
        mdx = file_named(self.data, "fruit.mdx")
        self.assertEqual(records_of(perl_walk(mdx, "QTY", binary=True)), [5, 2, 4, 3, 1])
        self.assertEqual(perl_walk(mdx, "CHEAP"), ["apple 2", "banana 4", "cherry 5"])
        with open(file_named(self.data, "fruit.dbf"), "rb") as table:
            self.assertEqual(table.read(29)[28], 1)

    def test_messages_reach_the_application(self):
        cnxn = self.connect("DBASE3")
        cases = [("CREATE INDEX x ON fruit (NAME DESC)", "A NDX index cannot be descending."),
                 ("CREATE INDEX x.ntx ON fruit (NAME)", "Invalid index name x.ntx."),
                 ("CREATE INDEX x ON fruit (QTY > 1)", "The index expression cannot evaluate to a logical."),
                 ("DROP INDEX fruit.nosuch", "42S12")]
        for sql, text in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.execute(sql)
                self.assertIn(text, str(caught.exception))
        cnxn.execute("CREATE UNIQUE INDEX byname ON fruit (NAME)")
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("CREATE UNIQUE INDEX byqty ON fruit (QTY)")
        self.assertIn("key violation", str(caught.exception))
        self.assertIsNone(file_named(self.data, "byqty.ndx"))
        cnxn.execute("DROP INDEX fruit.byname")
        self.assertIsNone(file_named(self.data, "byname.ndx"))
        cnxn.close()
        with open(os.path.join(self.data, "RERUZ.INI")) as ini:
            text = ini.read()
        self.assertNotIn("byname", text.lower())

    def test_a_killed_build_leaves_the_old_files_or_the_finished_index(self):
        # A table large enough that a build takes a while, an .MDX with one
        # tag already, and builds of a second tag and of an .NDX killed at
        # many points.
        os.remove(os.path.join(self.data, "fruit.dbf"))
        rows = [(f"n{(i * 7919) % 20000:06d}", i % 1000) for i in range(20000)]
        make_table(self.data, "big.dbf", rows)
        cnxn = self.connect("DBASE4")
        cnxn.execute("CREATE INDEX FIRST ON big (QTY)")
        cnxn.close()
        table = file_named(self.data, "big.dbf")
        mdx = file_named(self.data, "big.mdx")
        with open(table, "rb") as f:
            table_bytes = f.read()
        with open(mdx, "rb") as f:
            mdx_bytes = f.read()
        first = perl_walk(mdx, "FIRST", binary=True)
        env = dict(os.environ)
        script = ("import pyodbc,sys\n"
                  "c=pyodbc.connect(sys.argv[1],autocommit=True)\n"
                  "c.execute(sys.argv[2])\n")
        random.seed(7)
        outcomes = set()
        for attempt in range(12):
            with self.subTest(attempt=attempt):
                sql = "CREATE INDEX SECOND ON big (NAME)" if attempt % 2 else "CREATE INDEX loose ON big (NAME)"
                dsn = "DSN=Tables;CreateType=DBASE4;ModifySql=1" if attempt % 2 else \
                    "DSN=Tables;CreateType=DBASE3;ModifySql=1"
                child = subprocess.Popen([sys.executable, "-c", script, dsn, sql], env=env)
                time.sleep(random.uniform(0.05, 1.2))
                child.send_signal(signal.SIGKILL)
                child.wait()
                with open(table, "rb") as f:
                    now = f.read()
                with open(mdx, "rb") as f:
                    mdx_now = f.read()
                loose = file_named(self.data, "loose.ndx")
                loose_walk = perl_walk(loose) if loose else None
                second = perl_walk(mdx, "SECOND") if mdx_now != mdx_bytes else None
                first_now = perl_walk(mdx, "FIRST", binary=True) if mdx_now != mdx_bytes else None
                # Back to the state before, whatever the outcome, before
                # anything is judged; temporary files of the killed process
                # go too.
                with open(table, "wb") as f:
                    f.write(table_bytes)
                with open(mdx, "wb") as f:
                    f.write(mdx_bytes)
                for entry in os.listdir(self.data):
                    if entry.lower() not in ("big.dbf", "big.mdx"):
                        os.remove(os.path.join(self.data, entry))
                if mdx_now == mdx_bytes:
                    # Before: the table as it was.
                    self.assertEqual(now, table_bytes)
                    outcomes.add("before" if loose_walk is None else "after")
                else:
                    # Finished: both tags read right; the table's records are
                    # as they were (its header may flag NAME's tag).
                    self.assertEqual(first_now, first)
                    self.assertEqual(len(second), len(rows))
                    self.assertEqual(now[96:], table_bytes[96:])
                    outcomes.add("after")
                if loose_walk is not None:
                    # A finished single-index file holds every record.
                    self.assertEqual(len(loose_walk), len(rows))
        self.assertIn("before", outcomes)


if __name__ == "__main__":
    unittest.main()
