"""CREATE INDEX, DROP INDEX and VERIFY INDEX of the dBASE driver through the
unixODBC Driver Manager from pyodbc: files and tags of every kind made on a
table python3-dbf wrote, in both grammars, read back by Perl XBase's
index_dump (keys in order with their records), also after another tag of the
file was dropped; the key text a column list makes; the files Perl cannot
read (the .NDX of a dBASE II table, a compact .IDX) read back by the driver;
the driver's messages as the application sees them; VERIFY INDEX before and
after python3-dbf appended a row behind the index's back; and processes
killed with SIGKILL at many points of a build, which leave the table and its
other indexes as they were, or the finished index, never a half-written file
under a real name."""

import fcntl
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


def index_dump(path, tag=""):
    """Perl XBase's index_dump of a text key: "key record" lines, the blanks
    that pad a key cut (tag "" for a single-index file)."""
    args = ["index_dump", "--type", "char", "--tag", tag, path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return [" ".join(line.split()) for line in out.splitlines()]


def index_tags(path):
    """The tag names Perl XBase's index_dump lists for an .MDX or .CDX file."""
    out = subprocess.run(["index_dump", "--type", "char", path], check=True, capture_output=True, text=True).stdout
    return out.split()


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


def folder_bytes(folder):
    """Every file of folder by name: its bytes."""
    out = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def read_table_header(folder):
    """The first 128 bytes of fruit.dbf (its header and first descriptors)."""
    with open(file_named(folder, "fruit.dbf"), "rb") as f:
        return f.read(128)


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def file_named(folder, name):
    """The file of the folder whose name is name without regard to case."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


KILL_AT_CHANGE = os.environ.get("KV_KILL_AT_CHANGE", "")

# A client that runs statements, for a kill at one of their changes.
STATEMENTS_CHILD = ("import pyodbc,sys\n"
                    "c=pyodbc.connect(sys.argv[1],autocommit=True)\n"
                    "for s in sys.argv[2:]: c.execute(s)\n")


def mdx_tags(path):
    """The tag names of an .MDX's directory (its header's count of them)."""
    with open(path, "rb") as f:
        data = f.read()
    count = data[28]
    return [data[512 + 32 * t + 4:512 + 32 * t + 15].split(b"\0")[0].decode() for t in range(1, count + 1)]


def maintained(folder, section, prefix="MAINTAIN"):
    """The MAINTAIN (or UNIQUE) entries of a table's section of RERUZ.INI."""
    path = file_named(folder, "RERUZ.INI")
    if not path:
        return []
    entries, inside = [], False
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                inside = line[1:-1].lower() == section.lower()
            elif inside and line.upper().startswith(prefix) and "=" in line:
                key, value = line.split("=", 1)
                if key[len(prefix):].isdigit():
                    entries.append(value)
    return entries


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
        cases = [("DBASE3", "CREATE INDEX byname ON fruit (NAME)", "byname.ndx", ""),
                 ("CLIPPER", "CREATE INDEX byname ON fruit (NAME)", "byname.ntx", ""),
                 ("FOXPRO1", "CREATE INDEX byname ON fruit (NAME)", "byname.idx", ""),
                 ("DBASE4", "CREATE INDEX BYNAME ON fruit (NAME)", "fruit.mdx", "BYNAME"),
                 ("FOXPRO25", "CREATE INDEX BYNAME ON fruit (NAME)", "fruit.cdx", "BYNAME")]
        for create_type, sql, file, tag in cases:
            with self.subTest(create_type=create_type):
                cnxn = self.connect(create_type)
                cnxn.execute(sql)
                cnxn.close()
                path = file_named(self.data, file)
                self.assertIsNotNone(path)
                self.assertEqual(index_dump(path, tag), by_name)
                os.remove(path)
                # The next dialect's index must not meet this one's entry.
                ini = file_named(self.data, "RERUZ.INI")
                if ini:
                    os.remove(ini)

    def test_the_dbase_grammar_makes_and_drops_each_kind(self):
        # ModifySql=0: the statement names the file (.NDX when it has no
        # extension and no tag), or "/tag" for a tag of the table's
        # production .MDX (.CDX under FOXPRO25); the key is any expression.
        # RERUZ.INI is left alone, so nothing but the table stays after DROP.
        def ordered(key):
            return [f"{key(name)} {n}" for n, (name, _) in sorted(enumerate(self.rows, 1), key=lambda r: key(r[1][0]))]
        by_name, by_upper = ordered(str), ordered(str.upper)
        cases = [("DBASE3", "CREATE INDEX byname ON fruit (NAME)", "byname.ndx", "", by_name, "DROP INDEX byname"),
                 ("CLIPPER", "CREATE INDEX byname.ntx ON fruit (UPPER(NAME))", "byname.ntx", "", by_upper,
                  "DROP INDEX byname.ntx"),
                 ("FOXPRO1", "CREATE INDEX byname.idx ON fruit (NAME)", "byname.idx", "", by_name,
                  "DROP INDEX BYNAME.IDX"),
                 ("DBASE4", "CREATE INDEX /BYNAME ON fruit (NAME)", "fruit.mdx", "BYNAME", by_name,
                  "DROP INDEX /BYNAME ON fruit"),
                 ("DBASE5", "CREATE INDEX other/BYUPPER ON fruit (UPPER(NAME))", "other.mdx", "BYUPPER", by_upper,
                  "DROP INDEX other.mdx/BYUPPER"),
                 ("FOXPRO25", "CREATE INDEX /BYNAME ON fruit (NAME)", "fruit.cdx", "BYNAME", by_name,
                  "DROP INDEX /BYNAME ON fruit")]
        for create_type, create, file, tag, keys, drop in cases:
            with self.subTest(create=create, create_type=create_type):
                cnxn = self.connect(create_type, modify_sql=0)
                cnxn.execute(create)
                path = file_named(self.data, file)
                self.assertIsNotNone(path)
                self.assertEqual(index_dump(path, tag), keys)
                cnxn.execute(drop)
                cnxn.close()
                self.assertEqual(os.listdir(self.data), ["fruit.dbf"])
                with open(os.path.join(self.data, "fruit.dbf"), "rb") as table:
                    self.assertEqual(table.read(29)[28], 0)

    def test_a_column_list_becomes_the_key_text(self):
        # Several columns join with "+"; a number without decimals is
        # STR(column,width), so other programs that keep the index up to date
        # make the same keys as Perl XBase reads here.
        def keys(text):
            return [f"{text(name, qty).rstrip()} {n}"
                    for n, (name, qty) in sorted(enumerate(self.rows, 1), key=lambda r: text(*r[1]))]
        cases = [("NAME, QTY", "NAME+STR(QTY,6)", keys(lambda name, qty: f"{name:<12}{qty:>6}")),
                 ("QTY, NAME", "STR(QTY,6)+NAME", keys(lambda name, qty: f"{qty:>6}{name:<12}"))]
        cnxn = self.connect("DBASE3")
        for columns, expression, expected in cases:
            with self.subTest(columns=columns):
                cnxn.execute(f"CREATE INDEX bylist ON fruit ({columns})")
                path = file_named(self.data, "bylist.ndx")
                with open(path, "rb") as f:
                    self.assertEqual(f.read()[24:].split(b"\0", 1)[0].decode(), expression)
                self.assertEqual(perl_walk(path), expected)
                cnxn.execute("DROP INDEX fruit.bylist")
        cnxn.close()

    def test_files_perl_cannot_read_are_read_back_by_the_driver(self):
        # An .NDX of a dBASE II table and a compact .IDX: Perl XBase reads
        # neither, so the driver is the reader. A clean check, every key
        # found, a row added through the driver kept in the index; then the
        # index put back as it was before that row: a lookup by key no
        # longer finds the row (it reads the file) while a scan does, and
        # the check fails.
        cases = [("DBASE2", "dBASE II table", "old", "CREATE INDEX byname ON old (NAME)", 1),
                 ("FOXPRO25", "compact IDX", "fruit", "CREATE INDEX byname.idx ON fruit (NAME)", 0)]
        for create_type, what, table, create, modify_sql in cases:
            with self.subTest(what=what):
                for entry in os.listdir(self.data):
                    os.remove(os.path.join(self.data, entry))
                if create_type == "DBASE2":
                    cnxn = self.connect(create_type)
                    cnxn.execute("CREATE TABLE old (NAME CHAR(12), QTY NUMERIC(6,0))")
                    for row in self.rows:
                        cnxn.execute("INSERT INTO old VALUES (?, ?)", *row)
                    cnxn.close()
                    with open(file_named(self.data, "old.dbf"), "rb") as f:
                        self.assertEqual(f.read(1), b"\x02")
                else:
                    make_table(self.data, "fruit.dbf", self.rows)
                cnxn = self.connect(create_type, modify_sql)
                cnxn.execute(create)
                cnxn.close()
                index = file_named(self.data, "byname.ndx" if create_type == "DBASE2" else "byname.idx")
                if create_type == "FOXPRO25":
                    with open(index, "rb") as f:
                        self.assertTrue(f.read(15)[14] & 0x20, "not a compact IDX")
                    # The dBASE form lists nothing: the table keeps the index
                    # up to date once RERUZ.INI names it.
                    with open(os.path.join(self.data, "RERUZ.INI"), "w") as ini:
                        ini.write("[fruit.dbf]\nMAINTAIN0=byname.idx\nNUMMAINTAINED=1\n")
                with open(index, "rb") as f:
                    before = f.read()
                cnxn = self.connect(create_type)

                def quantities(where, *params):
                    return [int(row[0]) for row in cnxn.execute(f"SELECT QTY FROM {table} WHERE {where}", *params)]
                cnxn.execute(f"VERIFY INDEX {table}.byname")
                for name, qty in self.rows:
                    self.assertEqual(quantities("NAME = ?", name), [qty])
                cnxn.execute(f"INSERT INTO {table} VALUES ('kiwi', 3)")
                cnxn.execute(f"VERIFY INDEX {table}.byname")
                self.assertEqual(quantities("NAME = 'kiwi'"), [3])
                cnxn.close()
                with open(index, "wb") as f:
                    f.write(before)
                cnxn = self.connect(create_type)
                self.assertEqual(quantities("NAME = 'kiwi'"), [])
                self.assertEqual(quantities("RTRIM(NAME) = 'kiwi'"), [3])
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.execute(f"VERIFY INDEX {table}.byname")
                self.assertIn("Not a valid index file", str(caught.exception))
                cnxn.close()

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
        # A transaction open on another table.
        make_table(self.data, "basket.dbf", [])
        manual = pyodbc.connect("DSN=Tables;CreateType=DBASE3", autocommit=False)
        manual.execute("INSERT INTO basket VALUES ('plum', 4)")
        with self.assertRaises(pyodbc.Error) as caught:
            manual.execute("CREATE INDEX x ON fruit (NAME)")
        self.assertIn("Cannot have create index statements within a transaction.", str(caught.exception))
        manual.rollback()
        manual.close()
        self.assertIsNone(file_named(self.data, "x.ndx"))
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

    def test_dropping_a_tag_keeps_the_others_and_a_missing_tag_changes_nothing(self):
        by_upper = [f"{name.upper()} {n}" for n, (name, _) in sorted(enumerate(self.rows, 1), key=lambda r: r[1][0])]
        for create_type, file in (("DBASE4", "fruit.mdx"), ("FOXPRO25", "fruit.cdx")):
            with self.subTest(create_type=create_type):
                cnxn = self.connect(create_type)
                cnxn.execute("CREATE INDEX FIRST ON fruit (NAME)")
                cnxn.execute("CREATE INDEX SECOND ON fruit (UPPER(NAME))")
                cnxn.execute("CREATE INDEX THIRD ON fruit (NAME)")
                cnxn.execute("DROP INDEX fruit.first")
                path = file_named(self.data, file)
                self.assertEqual(index_tags(path), ["SECOND", "THIRD"])
                self.assertEqual(index_dump(path, "SECOND"), by_upper)
                with open(path, "rb") as f:
                    before = f.read()
                # A tag the file does not hold: 4404 as the native error, the
                # file byte for byte as it was.
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.execute("DROP INDEX fruit.first")
                self.assertIn("Tag name not found in index file.", str(caught.exception))
                self.assertIn("(4404)", str(caught.exception))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)
                cnxn.close()
                os.remove(path)
                make_table(self.data, "fruit.dbf", self.rows)

    def test_a_drop_refused_for_a_table_another_program_holds_changes_nothing(self):
        # Another program holds the table open (a shared flock, as every
        # open of this driver takes) but not its production index: the
        # tag's removal would have to change the table's header flags too,
        # so the drop is refused before anything is written, and succeeds
        # once the table is free.
        for create_type, file in (("DBASE4", "fruit.mdx"), ("FOXPRO25", "fruit.cdx")):
            with self.subTest(create_type=create_type):
                cnxn = self.connect(create_type)
                cnxn.execute("CREATE INDEX FIRST ON fruit (NAME)")
                cnxn.execute("CREATE INDEX SECOND ON fruit (QTY)")
                files = {name: open(os.path.join(self.data, name), "rb").read() for name in os.listdir(self.data)}
                holder = open(file_named(self.data, "fruit.dbf"), "rb")
                fcntl.flock(holder, fcntl.LOCK_SH)
                for sql in ("DROP INDEX fruit.first", "DROP INDEX fruit.second"):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.execute(sql)
                    self.assertIn("fruit.dbf", str(caught.exception).lower())
                    now = {name: open(os.path.join(self.data, name), "rb").read() for name in os.listdir(self.data)}
                    self.assertEqual(now, files)
                holder.close()
                cnxn.execute("DROP INDEX fruit.first")
                self.assertEqual(index_tags(file_named(self.data, file)), ["SECOND"])
                cnxn.close()
                os.remove(file_named(self.data, file))
                make_table(self.data, "fruit.dbf", self.rows)

    def test_create_index_killed_between_its_renames_is_finished_by_the_next_open(self):
        # The new file takes its name and RERUZ.INI its entry through the
        # table's journal: killed after the first of the two renames, the
        # next open of the table finishes the second, so the new index is
        # listed, kept current and found by VERIFY INDEX; a second CREATE
        # INDEX of the name is refused as for any index that exists. What
        # another table's CREATE INDEX wrote to RERUZ.INI in between stays.
        for create_type, file in (("DBASE3", "byname.ndx"), ("CLIPPER", "byname.ntx"), ("FOXPRO1", "byname.idx")):
            with self.subTest(create_type=create_type):
                make_table(self.data, "other.dbf", self.rows)
                dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
                env = dict(os.environ, KV_DBASE_STOP_AT="swap-first-rename")
                child = subprocess.run([sys.executable, "-c", "import pyodbc,sys\n"
                                        "c=pyodbc.connect(sys.argv[1],autocommit=True)\n"
                                        "c.execute('CREATE INDEX byname ON fruit (NAME)')\n", dsn], env=env)
                self.assertEqual(child.returncode, -9)
                cnxn = self.connect(create_type)
                cnxn.execute("CREATE INDEX byother ON other (NAME)")
                other_file = "byother." + file.split(".")[1]
                self.assertEqual([e.lower() for e in maintained(self.data, "other.dbf")], [other_file])
                cnxn.execute("INSERT INTO fruit (NAME, QTY) VALUES ('kiwi', 3)")
                found = cnxn.execute("SELECT NAME FROM fruit (" + file + ") WHERE NAME >= 'b'").fetchall()
                self.assertEqual(sorted(r[0].rstrip() for r in found), ["banana", "cherry", "fig", "kiwi", "pear"])
                cnxn.execute("VERIFY INDEX fruit.byname")
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.execute("CREATE INDEX byname ON fruit (QTY)")
                self.assertIn("pre-existing index name", str(caught.exception))
                cnxn.close()
                self.assertEqual(len(index_dump(file_named(self.data, file))), 6)
                self.assertEqual(sorted(n for n in os.listdir(self.data) if "$" in n or n.startswith("kv")), [])
                self.assertEqual([e.lower() for e in maintained(self.data, "other.dbf")], [other_file])
                self.assertEqual([e.lower() for e in maintained(self.data, "fruit.dbf")], [file])
                for entry in os.listdir(self.data):
                    os.remove(os.path.join(self.data, entry))
                make_table(self.data, "fruit.dbf", self.rows)

    def test_a_build_killed_before_its_renames_leaves_no_work_file_for_good(self):
        # Killed with its new file complete under its work name (byname.$ntx
        # for byname.ntx), a build leaves the file and the table's journal
        # that names it: the next open of the table deletes both, and the
        # table and its files are as they were.
        kinds = (("DBASE3", "byname.ndx", "CREATE INDEX byname ON fruit (NAME)"),
                 ("CLIPPER", "byname.ntx", "CREATE INDEX byname ON fruit (NAME)"),
                 ("FOXPRO1", "byname.idx", "CREATE INDEX byname ON fruit (NAME)"),
                 ("DBASE4", "fruit.mdx", "CREATE INDEX BYNAME ON fruit (NAME)"),
                 ("FOXPRO25", "fruit.cdx", "CREATE INDEX BYNAME ON fruit (NAME)"))
        for create_type, file, create in kinds:
            with self.subTest(create_type=create_type):
                before = folder_bytes(self.data)
                dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
                env = dict(os.environ, KV_DBASE_STOP_AT="index-built")
                child = subprocess.run([sys.executable, "-c", "import pyodbc,sys\n"
                                        "c=pyodbc.connect(sys.argv[1],autocommit=True)\n"
                                        "c.execute(sys.argv[2])\n", dsn, create], env=env)
                self.assertEqual(child.returncode, -9)
                left = sorted(n.lower() for n in os.listdir(self.data) if "$" in n)
                self.assertEqual(left, sorted(["fruit.d$j", file.replace(".", ".$")]))
                cnxn = self.connect(create_type)
                self.assertEqual(cnxn.execute("SELECT COUNT(*) FROM fruit").fetchone()[0], len(self.rows))
                self.assertEqual(folder_bytes(self.data), before)
                cnxn.execute(create)
                cnxn.execute("VERIFY INDEX fruit.byname")
                cnxn.close()
                for entry in os.listdir(self.data):
                    os.remove(os.path.join(self.data, entry))
                make_table(self.data, "fruit.dbf", self.rows)

    def test_a_work_file_left_without_a_journal_goes_unless_another_writer_holds_it(self):
        # A process killed right after it made its work file, before the
        # journal named it, leaves the file alone: the next build of that
        # index knows it by its name and, as no open holds it, replaces it.
        # A work file another process holds open is another writer's at
        # work: the build is refused with "in use" and the file stays.
        work = os.path.join(self.data, "byname.$ntx")
        with open(work, "wb") as f:
            f.write(b"left by a process that died" * 100)
        cnxn = self.connect("CLIPPER")
        cnxn.execute("CREATE INDEX byname ON fruit (NAME)")
        cnxn.execute("VERIFY INDEX fruit.byname")
        self.assertEqual(sorted(n for n in os.listdir(self.data) if "$" in n), [])
        cnxn.execute("DROP INDEX fruit.byname")
        with open(work, "wb") as f:
            f.write(b"another writer's")
        holder = subprocess.Popen([sys.executable, "-c", "import fcntl,sys,time\n"
                                   "f=open(sys.argv[1],'rb')\n"
                                   "fcntl.flock(f,fcntl.LOCK_SH)\n"
                                   "print('held',flush=True)\n"
                                   "sys.stdin.readline()\n", work],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(holder.stdout.readline().strip(), "held")
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("CREATE INDEX byname ON fruit (NAME)")
        self.assertIn("in use", str(caught.exception))
        holder.communicate("\n")
        with open(work, "rb") as f:
            self.assertEqual(f.read(), b"another writer's")
        self.assertFalse(os.path.exists(os.path.join(self.data, "byname.ntx")))
        self.assertNotIn("fruit.D$J", os.listdir(self.data))
        cnxn.close()

    @unittest.skipUnless(KILL_AT_CHANGE, "the library that kills a client at a change is not given")
    def test_a_kill_before_any_change_of_index_ddl_is_finished_or_undone_by_the_next_open(self):
        # CREATE INDEX and DROP INDEX of each kind of index, run again and
        # again in a client killed just before its first change of a file,
        # then its second, and so on until a run ends (kill_at_change.c):
        # after each kill the next open of the table (a SELECT and an
        # INSERT) leaves no work file, journal or temporary behind, and the
        # table with the index built or dropped whole, or as it was: every
        # index there passes VERIFY INDEX, RERUZ.INI lists only files
        # that exist, and the table header's production flag (byte 28) and
        # the .MDX flag of each field (byte 31 of its descriptor: NAME's is
        # byte 63, QTY's byte 95) follow the production file's tags. And
        # RERUZ.INI rewritten on its own (DROP INDEX of a listed index
        # whose file is gone) is the old file or the new one, with no work
        # file beside it.
        kinds = (("DBASE3", "NDX", "byname", "byqty", False), ("CLIPPER", "NTX", "byname", "byqty", False),
                 ("FOXPRO1", "IDX", "byname", "byqty", False), ("DBASE4", "MDX", "BYQTY", "BYNAME", True),
                 ("FOXPRO25", "CDX", "BYQTY", "BYNAME", True))
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", KV_KILL_DIR=self.data,
                   LD_PRELOAD=":".join(p for p in (os.environ.get("LD_PRELOAD", ""), KILL_AT_CHANGE) if p))
        key = {"byname": "NAME", "byqty": "QTY", "BYNAME": "NAME", "BYQTY": "QTY"}

        def indexes(extension, tagged):
            if not tagged:
                return {n for n in ("byname", "byqty") if file_named(self.data, f"{n}.{extension}")}
            path = file_named(self.data, f"fruit.{extension}")
            if not path:
                return set()
            return set(mdx_tags(path) if extension == "MDX" else index_tags(path))

        def check(create_type, extension, tagged):
            leftovers = [n for n in os.listdir(self.data)
                         if "$" in n or n.endswith(".kvnew") or (n.startswith("kv") and len(n) == 8)]
            self.assertEqual(leftovers, [])
            present = indexes(extension, tagged)
            for entry in maintained(self.data, "fruit.dbf"):
                self.assertTrue(file_named(self.data, entry), f"RERUZ.INI lists {entry}, which is gone")
            header = read_table_header(self.data)
            if tagged:
                self.assertEqual(header[28], 1 if present else 0, "the production flag")
            if extension == "MDX":
                self.assertEqual((header[63], header[95]), (int("BYNAME" in present), int("BYQTY" in present)),
                                 "the fields' .MDX flags")
            cnxn = self.connect(create_type)
            for name in sorted(present):
                cnxn.execute(f"VERIFY INDEX fruit.{name}")
                self.assertEqual(cnxn.execute(f"SELECT COUNT(*) FROM fruit WHERE {key[name]} >= ?",
                                              "a" if key[name] == "NAME" else 0).fetchone()[0],
                                 cnxn.execute("SELECT COUNT(*) FROM fruit").fetchone()[0])
            cnxn.close()
            return present

        trials = 0

        def kill_each_change(create_type, sql, judge):
            """Runs sql in a client killed before its first change, its
            second, ... until a run ends; after each kill the next open,
            then judge() (its outcome). Returns the outcomes."""
            nonlocal trials
            before = folder_bytes(self.data)
            dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
            outcomes = set()
            for at in range(1, 400):
                for entry in os.listdir(self.data):
                    os.remove(os.path.join(self.data, entry))
                for name, data in before.items():
                    write_bytes(os.path.join(self.data, name), data)
                child = subprocess.run([sys.executable, "-c", STATEMENTS_CHILD, dsn, sql],
                                       env=dict(env, KV_KILL_AT=str(at)), capture_output=True, text=True)
                trials += 1
                if child.returncode == 0:
                    return outcomes
                self.assertEqual(child.returncode, -9, child.stderr)
                cnxn = self.connect(create_type)
                self.assertEqual(cnxn.execute("SELECT COUNT(*) FROM fruit").fetchone()[0], len(self.rows))
                cnxn.execute("INSERT INTO fruit (NAME, QTY) VALUES ('kiwi', 3)")
                cnxn.close()
                outcomes.add(judge())
            self.fail("the statement never ended")

        for create_type, extension, first, second, tagged in kinds:
            # The operations, each from the state the one before left.
            operations = [(f"CREATE INDEX {second} ON fruit ({key[second]})", {first, second}),
                          (f"DROP INDEX fruit.{second}", {first})]
            if tagged:
                operations.append((f"DROP INDEX fruit.{first}", set()))
            for entry in os.listdir(self.data):
                os.remove(os.path.join(self.data, entry))
            make_table(self.data, "fruit.dbf", self.rows)
            cnxn = self.connect(create_type)
            cnxn.execute(f"CREATE INDEX {first} ON fruit ({key[first]})")
            cnxn.close()
            for sql, after in operations:
                with self.subTest(kind=extension, statement=sql):
                    present_before = indexes(extension, tagged)

                    def judge():
                        present = check(create_type, extension, tagged)
                        self.assertIn(present, (present_before, after))
                        return "after" if present == after else "before"
                    self.assertEqual(kill_each_change(create_type, sql, judge), {"before", "after"})
                    self.assertEqual(check(create_type, extension, tagged), after)
            if not tagged:
                # RERUZ.INI rewritten on its own: DROP INDEX of a listed
                # index whose file is gone takes out its entry.
                with self.subTest(kind=extension, statement="DROP INDEX of a missing file"):
                    cnxn = self.connect(create_type)
                    cnxn.execute(f"CREATE INDEX {second} ON fruit ({key[second]})")
                    cnxn.close()
                    os.remove(file_named(self.data, f"{second}.{extension}"))

                    def listed():
                        leftovers = [n for n in os.listdir(self.data)
                                     if "$" in n or n.endswith(".kvnew") or (n.startswith("kv") and len(n) == 8)]
                        self.assertEqual(leftovers, [])
                        entries = [e.lower() for e in maintained(self.data, "fruit.dbf")]
                        self.assertIn(entries, ([f"{first}.{extension}".lower(), f"{second}.{extension}".lower()],
                                                [f"{first}.{extension}".lower()]))
                        return "before" if len(entries) == 2 else "after"
                    # Its last change is the rename of the new file over it.
                    self.assertEqual(kill_each_change(create_type, f"DROP INDEX fruit.{second}", listed), {"before"})
                    self.assertEqual(listed(), "after")
        print(f"{trials} runs of index DDL, each killed at another change", file=sys.stderr)

    def test_index_ddl_on_tables_of_one_folder_at_once_keeps_every_tables_entries(self):
        # RERUZ.INI holds a section for each table of the folder. Three
        # processes create and drop indexes on three tables at once: .NDX
        # files (MAINTAIN entries), .NTX files, and unique tags of an .MDX
        # (UNIQUE entries). Each change of the file holds its writers' lock
        # for its read, change and rename, so none loses another table's
        # entries: at the end each section lists exactly the indexes its
        # table has.
        rounds = 24
        writers = (("DBASE3", "alpha", "a", "CREATE INDEX {name} ON {table} (NAME)", "MAINTAIN", "{name}.NDX"),
                   ("CLIPPER", "beta", "b", "CREATE INDEX {name} ON {table} (NAME)", "MAINTAIN", "{name}.NTX"),
                   ("DBASE4", "gamma", "G", "CREATE UNIQUE INDEX {name} ON {table} (NAME)", "UNIQUE",
                    "{table}.MDX,{name}"))
        script = ("import pyodbc,sys\n"
                  "dsn,table,prefix,create,rounds=sys.argv[1:6]\n"
                  "c=pyodbc.connect(dsn,autocommit=True)\n"
                  "print('ready',flush=True)\n"
                  "sys.stdin.readline()\n"
                  "for i in range(int(rounds)):\n"
                  "  c.execute(create.format(name=prefix+str(i),table=table))\n"
                  "  if i%3==2: c.execute('DROP INDEX %s.%s%d'%(table,prefix,i-1))\n"
                  "print('done',flush=True)\n")
        children = []
        for create_type, table, prefix, create, _, _ in writers:
            make_table(self.data, f"{table}.dbf", self.rows)
            dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
            child = subprocess.Popen([sys.executable, "-c", script, dsn, table, prefix, create, str(rounds)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
            children.append(child)
            self.assertEqual(child.stdout.readline().strip(), "ready")
        for child in children:
            child.stdin.write("go\n")
            child.stdin.flush()
        # Every writer ends before anything is judged (a failed one stops
        # its own loop only).
        ended = [child.communicate() + (child.returncode,) for child in children]
        for out, err, code in ended:
            self.assertEqual((out.strip(), code), ("done", 0), err)
        kept = [i for i in range(rounds) if not (i % 3 == 1 and i + 1 < rounds)]
        for create_type, table, prefix, _, entry_prefix, entry in writers:
            with self.subTest(table=table):
                expected = sorted(entry.format(name=f"{prefix}{i}", table=table).lower() for i in kept)
                self.assertEqual(sorted(e.lower() for e in maintained(self.data, f"{table}.dbf", entry_prefix)),
                                 expected)
        self.assertEqual([n for n in os.listdir(self.data) if "$" in n or n.endswith(".kvnew")], [])

    def test_verify_index_after_a_row_appended_behind_the_index(self):
        cases = [("DBASE3", "CREATE INDEX byname ON fruit (NAME)", "VERIFY INDEX fruit.BYNAME"),
                 ("CLIPPER", "CREATE INDEX byname ON fruit (NAME)", "VERIFY INDEX fruit.byname"),
                 ("FOXPRO1", "CREATE INDEX byname ON fruit (QTY)", "VERIFY INDEX fruit.byname"),
                 ("DBASE4", "CREATE INDEX BYNAME ON fruit (NAME)", "VERIFY INDEX fruit.byname"),
                 ("FOXPRO25", "CREATE INDEX BYNAME ON fruit (NAME)", "VERIFY INDEX fruit.ByName")]
        for create_type, create, verify in cases:
            with self.subTest(create_type=create_type):
                for entry in os.listdir(self.data):
                    os.remove(os.path.join(self.data, entry))
                make_table(self.data, "fruit.dbf", self.rows)
                cnxn = self.connect(create_type)
                cnxn.execute(create)
                cnxn.execute(verify)
                cnxn.close()
                # python3-dbf keeps no index of ours.
                table = dbf.Table(file_named(self.data, "fruit.dbf"))
                table.open(dbf.READ_WRITE)
                table.append(("quince", 7))
                table.close()
                cnxn = self.connect(create_type)
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.execute(verify)
                self.assertIn("Not a valid index file", str(caught.exception))
                for sql, text in (("VERIFY INDEX fruit", "index-name syntax should be"),
                                  ("VERIFY INDEX fruit.nosuch", "42S12")):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.execute(sql)
                    self.assertIn(text, str(caught.exception))
                cnxn.close()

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
        # The child connects, says "ready", builds when told "go" and says
        # "built"; kills are spread over the time a whole build takes,
        # measured here for each statement, so that they fall before, inside
        # and after the build on a fast machine as on a slow one.
        script = ("import pyodbc,sys\n"
                  "c=pyodbc.connect(sys.argv[1],autocommit=True)\n"
                  "print('ready',flush=True)\n"
                  "sys.stdin.readline()\n"
                  "c.execute(sys.argv[2])\n"
                  "print('built',flush=True)\n")
        statements = [("DSN=Tables;CreateType=DBASE3;ModifySql=1", "CREATE INDEX loose ON big (NAME)"),
                      ("DSN=Tables;CreateType=DBASE4;ModifySql=1", "CREATE INDEX SECOND ON big (NAME)")]

        def start(dsn, sql):
            child = subprocess.Popen([sys.executable, "-c", script, dsn, sql],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.assertEqual(child.stdout.readline().strip(), "ready")
            child.stdin.write("go\n")
            child.stdin.flush()
            return child

        def restore():
            with open(table, "wb") as f:
                f.write(table_bytes)
            with open(mdx, "wb") as f:
                f.write(mdx_bytes)
            for entry in os.listdir(self.data):
                if entry.lower() not in ("big.dbf", "big.mdx"):
                    os.remove(os.path.join(self.data, entry))

        spans = []
        for dsn, sql in statements:
            child = start(dsn, sql)
            started = time.monotonic()
            self.assertEqual(child.stdout.readline().strip(), "built")
            spans.append(time.monotonic() - started)
            child.wait()
            child.stdin.close()
            child.stdout.close()
            restore()
        rng = random.Random(7)
        outcomes = set()
        for attempt in range(12):
            with self.subTest(attempt=attempt):
                dsn, sql = statements[attempt % 2]
                child = start(dsn, sql)
                # The first two are killed at once, before the build can end.
                if attempt >= 2:
                    time.sleep(rng.uniform(0, spans[attempt % 2] * 1.2))
                child.send_signal(signal.SIGKILL)
                child.wait()
                child.stdin.close()
                child.stdout.close()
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
                restore()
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
        print("outcomes of the kills:", sorted(outcomes), "builds took",
              [round(span, 3) for span in spans], "s", file=sys.stderr)
        self.assertIn("before", outcomes)


if __name__ == "__main__":
    unittest.main()
