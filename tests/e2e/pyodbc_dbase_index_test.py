"""The dBASE driver's indexes through the unixODBC Driver Manager from pyodbc,
on index files other programs wrote: a FoxPro .IDX that Perl XBase builds
from a table, and a production .CDX and .MDX written byte by byte by the
generators of tests/data/index. They open with their table, SQLStatistics
lists them, and INSERT, UPDATE and DELETE keep them current: after
thousands of mixed statements, and after four processes changing one table
at once (its production .MDX or .CDX, or the .NDX, .NTX and .IDX files that
RERUZ.INI lists, under the lock schemes of their programs), Perl XBase walks
every index and finds exactly the keys of the table's records (deleted ones
keep theirs), and the driver's VERIFY INDEX passes each one. /proc/locks shows the index locks each scheme takes while a
transaction commits, and none after. A change no key reads, and a transaction rolled back, leave the
index files byte for byte as they were; a duplicate under RERUZ.INI's
UNIQUE entry is refused with SQLSTATE 23000, also one that another process
wrote after the writer's statement last read the index, while an index with the
dBASE unique property, of every kind, skips it and keeps the first record of
each key."""

import errno
import os
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pyodbc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "data", "index"))
import flattest_tables  # noqa: E402
import make_fox_ntx_files as fox  # noqa: E402
import make_index_files as dbase  # noqa: E402

DRIVER = os.environ.get("KV_DBASE_DRIVER", "")

# Walks an index with Perl XBase: each entry's key (as text) and record.
PERL_WALK = r"""use XBase::Index;
my ($file, $tag) = @ARGV;
my $index = XBase::Index->new($file, $tag ? ("tag" => $tag, "type" => "C") : ("type" => "C"))
  or die XBase::Index->errstr;
$index->prepare_select;
while (my ($key, $record) = $index->fetch) { print "$key|$record\n"; }
"""

# Builds a FoxPro .IDX of one column of a table with Perl XBase.
PERL_IDX = r"""use XBase; use XBase::Index;
my ($table, $file, $column) = @ARGV;
my $t = XBase->new($table) or die XBase->errstr;
XBase::idx->create($t, $file, $column);
$t->close;
"""


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def perl(script, *args):
    return subprocess.run(["perl", "-e", script, *args], check=True, capture_output=True, text=True).stdout


def walk(path, tag=""):
    out = []
    for line in perl(PERL_WALK, path, tag).splitlines():
        key, record = line.rsplit("|", 1)
        out.append((key.rstrip(" "), int(record)))
    return sorted(out)


def records(path):
    """Every record of a table of NAME C(10), CITY C(8), SAL N(8,2), deleted
    ones included: (record number, name, city)."""
    data = read_bytes(path)
    count, header, length = struct.unpack_from("<IHH", data, 4)
    out = []
    for n in range(1, count + 1):
        at = header + (n - 1) * length
        row = data[at:at + length]
        out.append((n, row[1:11].decode("latin-1").rstrip(" "), row[11:19].decode("latin-1").rstrip(" ")))
    return out


def locked_ranges(path):
    """The byte-range locks /proc/locks shows on a file, as sorted (first,
    last) byte pairs; whole-file flocks and waiting requests left out."""
    st = os.stat(path)
    inode = f" {os.major(st.st_dev):02x}:{os.minor(st.st_dev):02x}:{st.st_ino} "
    ranges = []
    with open("/proc/locks") as f:
        for line in f:
            if "FLOCK" in line or "->" in line or inode not in line:
                continue
            first, last = line.split(inode, 1)[1].split()[:2]
            ranges.append((int(first), int(last) if last.isdigit() else last))
    return sorted(ranges)


def empty_cdx(path):
    """A production .CDX with the tags CITY and NAME over empty trees."""
    data = bytearray(4608)
    data[0:1024] = fox.tag_header(1024, 10, 0xE0, "")
    data[1024:1536] = fox.compact_leaf(3, fox.NONE, fox.NONE, [(fox.text_key("CITY", 10), 1536),
                                                               (fox.text_key("NAME", 10), 2560)], 10)
    data[1536:2560] = fox.tag_header(3584, 8, 0x60, "CITY")
    data[2560:3584] = fox.tag_header(4096, 10, 0x60, "NAME")
    data[3584:4096] = fox.compact_leaf(3, fox.NONE, fox.NONE, [], 8)
    data[4096:4608] = fox.compact_leaf(3, fox.NONE, fox.NONE, [], 10)
    write_bytes(path, bytes(data))


def empty_mdx(path, table):
    """A production .MDX with the tags NAME and CITY over empty trees."""
    tags = [{"name": "NAME", "type": "C", "length": 10, "flags": 0, "key": "NAME",
             "tree": dbase.Tree([], [0], []), "numbers": [[8]], "header": 4},
            {"name": "CITY", "type": "C", "length": 8, "flags": 0, "key": "CITY",
             "tree": dbase.Tree([], [0], []), "numbers": [[10]], "header": 6}]
    write_bytes(path, dbase.mdx_file(table, 1024, tags, [0, 1]))


def mark_production(path):
    data = bytearray(read_bytes(path))
    data[28] = 1
    write_bytes(path, bytes(data))


# Where a leaf page of each kind keeps its key count and the record number
# of its first entry: (count offset, count form, record offset or None,
# record form) for page p of an index file, None when p is no leaf.
def ndx3_leaf(data, p, page):
    if p == 0:
        return None
    at = p * page
    if struct.unpack_from("<H", data, at)[0] == 0 or struct.unpack_from("<I", data, at + 4)[0] != 0:
        return None
    return 0, "<H", 8, "<I"


def ndx2_leaf(data, p, page):
    if p == 0:
        return None
    at = p * page
    if data[at] == 0 or struct.unpack_from("<H", data, at + 2)[0] != 0:
        return None
    return 0, "<B", 4, "<H"


def mdx_leaf(data, p, page):
    tag_header = struct.unpack_from("<I", data, 512 + 32)[0] * 512
    entry_size = struct.unpack_from("<H", data, tag_header + 18)[0]
    at = p * page
    if at < 2048 or at == tag_header or at + page > len(data):
        return None
    n = struct.unpack_from("<I", data, at)[0]
    if n == 0 or n > (page - 8) // entry_size or struct.unpack_from("<I", data, at + 8 + n * entry_size)[0] != 0:
        return None
    return 0, "<H", 8, "<I"


def ntx_leaf(data, p, page):
    if p == 0:
        return None
    at = p * page
    n = struct.unpack_from("<H", data, at)[0]
    maximum = struct.unpack_from("<H", data, 18)[0]
    if n == 0 or n > maximum:
        return None
    item = struct.unpack_from("<H", data, at + 2)[0]
    if struct.unpack_from("<I", data, at + item)[0] != 0:
        return None
    return 0, "<H", item + 4, "<I"


def idx_leaf(data, p, page):
    if p == 0:
        return None
    at = p * page
    if not struct.unpack_from("<H", data, at)[0] & 2 or struct.unpack_from("<H", data, at + 2)[0] == 0:
        return None
    key_length = struct.unpack_from("<H", data, 12)[0]
    return 2, "<H", 12 + key_length, ">I"


def fox_leaf(data, p, page):
    """A compact leaf: its count only (its record numbers are bit fields)."""
    at = p * page
    if p < 2 or not struct.unpack_from("<H", data, at)[0] & 2 or struct.unpack_from("<H", data, at + 2)[0] == 0:
        return None
    return 2, "<H", None, None


def leaf_entries(kind, data, at, key_length):
    """The entries of the leaf at byte at of an index file of an
    uncompressed kind: its key count's place and form, then each entry's key
    and its record number's place and form; None for a page that is no
    leaf."""
    if kind in ("NDX", "dBASE II NDX"):
        two = kind != "NDX"
        size = data[7] if two else struct.unpack_from("<H", data, 18)[0]
        count, first, width, form = (data[at], 2, 2, "<H") if two else (struct.unpack_from("<H", data, at)[0], 4, 4, "<I")
        if at == 0 or count == 0 or struct.unpack_from(form, data, at + first)[0] != 0:
            return None
        places = [at + first + i * size + width for i in range(count)]
        return (at, "<B" if two else "<H"), [(data[p + width:p + width + key_length], p, form) for p in places]
    if kind == "MDX":
        tag_header = struct.unpack_from("<I", data, 512 + 32)[0] * 512
        size = struct.unpack_from("<H", data, tag_header + 18)[0]
        if at < 2048 or at == tag_header:
            return None
        count = struct.unpack_from("<I", data, at)[0]
        if count == 0 or count > (1024 - 8) // size or struct.unpack_from("<I", data, at + 8 + count * size)[0] != 0:
            return None
        places = [at + 8 + i * size for i in range(count)]
        return (at, "<H"), [(data[p + 4:p + 4 + key_length], p, "<I") for p in places]
    if kind == "NTX":
        count = struct.unpack_from("<H", data, at)[0]
        if at == 0 or count == 0 or count > struct.unpack_from("<H", data, 18)[0]:
            return None
        items = [at + struct.unpack_from("<H", data, at + 2 + 2 * i)[0] for i in range(count)]
        if struct.unpack_from("<I", data, items[0])[0] != 0:
            return None
        return (at, "<H"), [(data[p + 8:p + 8 + key_length], p + 4, "<I") for p in items]
    # The standard .IDX: big-endian record numbers behind the keys.
    if at == 0 or not struct.unpack_from("<H", data, at)[0] & 2:
        return None
    count = struct.unpack_from("<H", data, at + 2)[0]
    places = [at + 12 + i * (key_length + 4) for i in range(count)]
    return (at + 2, "<H"), [(data[p:p + key_length], p + key_length, ">I") for p in places]


def worker(data, table, scheme, number, seed, commit_every=0):
    """One of the processes sharing a table: its own rows inserted, changed
    and deleted; each statement its own transaction, or with commit_every
    transactions of that many statements."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data};LCOMP={scheme}", autocommit=commit_every == 0)
    cursor = cnxn.cursor()
    rng = random.Random(seed)
    mine = []
    for i in range(120):
        choice = rng.randrange(4)
        if choice < 2 or not mine:
            name = f"P{number}R{i}"
            cursor.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('{name}', 'C{rng.randrange(9)}', {i})")
            mine.append(name)
        elif choice == 2:
            name = rng.choice(mine)
            cursor.execute(f"UPDATE {table} SET CITY = 'U{rng.randrange(9)}' WHERE NAME = '{name}'")
        else:
            name = mine.pop(rng.randrange(len(mine)))
            cursor.execute(f"DELETE FROM {table} WHERE NAME = '{name}'")
        if commit_every and (i + 1) % commit_every == 0:
            cnxn.commit()
    if commit_every:
        cnxn.commit()
    cnxn.close()


def inserter(data, table, scheme, seed, keys):
    """One of the processes inserting the same keys into a table with a
    unique index, each key once, in an order of its own, each INSERT its
    own transaction; prints how many it inserted. Any failure but the key
    violation ends it with an error."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data};LCOMP={scheme}", autocommit=True)
    cursor = cnxn.cursor()
    order = list(range(keys))
    random.Random(seed).shuffle(order)
    inserted = 0
    for key in order:
        try:
            cursor.execute(f"INSERT INTO {table} (ID, N) VALUES (?, ?)", key, seed)
            inserted += 1
        except pyodbc.IntegrityError as e:
            if "key violation" not in str(e):
                raise
    cnxn.close()
    print(inserted, flush=True)


MOVERS = 4

# A table's index of each kind, made by CREATE INDEX under its dialect: the
# CreateType, the file's extension, and the tag (none: a file of its own).
KINDS = (("DBASE3", "NDX", ""), ("CLIPPER", "NTX", ""), ("FOXPRO1", "IDX", ""), ("DBASE4", "MDX", "KNAME"),
         ("FOXPRO25", "CDX", "KNAME"))


def mover(data, table, number, seconds, rows):
    """One of the MOVERS processes moving keys of a standard .IDX for a
    while: each transaction (manual commit) gives one of its rows (ID %
    MOVERS == number) a new ID anywhere in the index, one no other row has.
    Prints what failed, one line."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data}", autocommit=False)
    cursor = cnxn.cursor()
    rng = random.Random(number)
    ids = [i * MOVERS + number for i in range(rows) if i % MOVERS == number]
    failures = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        j = rng.randrange(len(ids))
        new = rng.randrange(rows * 1000) * MOVERS + number
        if new in ids:
            continue
        try:
            cursor.execute(f"UPDATE {table} SET ID = {new} WHERE ID = {ids[j]}")
            moved = cursor.rowcount
            cnxn.commit()
            if moved == 1:
                ids[j] = new
            else:
                failures.append(f"moved {moved}")
        except pyodbc.Error as e:
            failures.append(str(e))
            cnxn.rollback()
    cnxn.close()
    print("|".join(failures[:5]), flush=True)


def counter(data, table, seconds, rows):
    """Counts the table's rows through its ID index while the movers run;
    prints every count that is not rows and every error, one line."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data}", autocommit=True)
    cursor = cnxn.cursor()
    wrong = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            count = cursor.execute(f"SELECT COUNT(*) FROM {table} WHERE ID >= 0").fetchone()[0]
            if count != rows:
                wrong.append(str(count))
        except pyodbc.Error as e:
            wrong.append(str(e))
    cnxn.close()
    print("|".join(wrong[:5]), flush=True)


def appender(data, table, scheme, create_type, number, seconds):
    """One of the processes appending rows to a table in manual-commit
    transactions of several statements for a while (an UPDATE and a
    DELETE among them); prints what failed, one line."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data};LCOMP={scheme};CreateType={create_type}", autocommit=False)
    cursor = cnxn.cursor()
    failures = []
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        try:
            for _ in range(6):
                cursor.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('P{number}R{i}', 'C', {i})")
                i += 1
            cursor.execute(f"UPDATE {table} SET CITY = 'U' WHERE NAME = 'P{number}R{i - 3}'")
            cursor.execute(f"DELETE FROM {table} WHERE NAME = 'P{number}R{i - 5}'")
            cnxn.commit()
        except pyodbc.Error as e:
            failures.append(str(e))
            cnxn.rollback()
    cnxn.close()
    print("|".join(failures[:5]), flush=True)


def index_reader(data, table, scheme, create_type, seconds):
    """Counts a table's rows through its NAME index while appenders run;
    prints every error, one line."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data};LCOMP={scheme};CreateType={create_type}", autocommit=True)
    cursor = cnxn.cursor()
    failures = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            cursor.execute(f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'P' AND NAME < 'Q'").fetchone()
        except pyodbc.Error as e:
            failures.append(str(e))
    cnxn.close()
    print("|".join(failures[:5]), flush=True)


def verifier(data, table, index, scheme, create_type, seconds):
    """Runs VERIFY INDEX of one index again and again while appenders run,
    at least 20 times; prints how many it ran and every error, one line."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data};LCOMP={scheme};CreateType={create_type}", autocommit=True)
    failures = []
    end = time.monotonic() + seconds
    runs = 0
    while runs < 20 or time.monotonic() < end:
        try:
            cnxn.execute(f"VERIFY INDEX {table}.{index}")
        except pyodbc.Error as e:
            failures.append(str(e))
        runs += 1
    cnxn.close()
    print(runs, "|".join(failures[:5]), flush=True)


def killed_at(stop, dsn, statements, autocommit=True):
    """The exit of a client that runs statements (separated by ";") on dsn
    and commits, with the driver's stop point stop (KV_DBASE_STOP_AT):
    -9 when the stop killed it there."""
    env = dict(os.environ, KV_DBASE_STOP_AT=stop)
    return subprocess.run([sys.executable, "-c", "import pyodbc,sys\n"
                           "c=pyodbc.connect(sys.argv[1],autocommit=sys.argv[3]=='1')\n"
                           "for s in sys.argv[2].split(';'): c.execute(s)\n"
                           "c.commit()\n", dsn, statements, "1" if autocommit else "0"], env=env).returncode


def held_at(point, dsn, statements, look, pipes, timeout=300):
    """Runs statements on dsn in a transaction in a client process of its
    own and commits, with the driver's stop point point held
    (KV_DBASE_HOLD_AT): while the commit waits there, look() is called,
    then the commit goes on. Returns what look() gave, as a set; fails
    when the client ends before it gets there or fails."""
    reached, release = pipes + ".reached", pipes + ".release"
    os.mkfifo(reached)
    os.mkfifo(release)
    env = dict(os.environ, KV_DBASE_HOLD_AT=point, KV_DBASE_HOLD_PIPES=pipes)
    child = subprocess.Popen([sys.executable, "-c", "import pyodbc,sys\n"
                              "c=pyodbc.connect(sys.argv[1],autocommit=False)\n"
                              "for s in sys.argv[2:]: c.execute(s)\n"
                              "c.commit()\n", dsn, *statements], env=env)
    try:
        # Both ends are opened without waiting, so that a client that ends
        # before the point fails the test instead of hanging it.
        reader = os.open(reached, os.O_RDONLY | os.O_NONBLOCK)
        line = b""
        deadline = time.monotonic() + timeout
        while not line.endswith(b"\n"):
            if child.poll() is not None:
                raise AssertionError(f"the client ended with {child.returncode} before {point}")
            if time.monotonic() > deadline:
                raise AssertionError(f"the client did not get to {point} within {timeout} s")
            if select.select([reader], [], [], 0.1)[0]:
                line += os.read(reader, 100)
        os.close(reader)
        assert line == point.encode() + b"\n", line
        seen = set(look())
        while True:
            try:
                writer = os.open(release, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as e:
                if e.errno != errno.ENXIO or child.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.01)
        os.write(writer, b"x")
        os.close(writer)
        if child.wait(timeout=timeout) != 0:
            raise AssertionError(f"the client ended with {child.returncode}")
        return seen
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.remove(reached)
        os.remove(release)


def counted_elsewhere(connection, query):
    """What a fresh process that runs a COUNT(*) query on connection
    prints: the count, or nothing and the error on stderr."""
    return subprocess.run([sys.executable, "-c", "import pyodbc,sys\n"
                           "c=pyodbc.connect(sys.argv[1],autocommit=True)\n"
                           "print(int(c.execute(sys.argv[2]).fetchone()[0]))\n", connection, query],
                          capture_output=True, text=True, timeout=120)


def session(connection):
    """Another process's connection for a test to drive: each line of stdin
    is a statement run at once; each answer is one line, "ok" or the
    error's SQLSTATE and message."""
    cnxn = pyodbc.connect(connection, autocommit=True)
    for line in sys.stdin:
        try:
            cnxn.execute(line.strip())
            answer = "ok"
        except pyodbc.Error as e:
            answer = " ".join(str(a) for a in e.args).replace("\n", " ")
        print(answer, flush=True)
    cnxn.close()


class OtherProcess:
    """A session() in a child process."""

    def __init__(self, connection):
        self.child = subprocess.Popen([sys.executable, __file__, "session", connection], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)

    def execute(self, sql):
        self.child.stdin.write(sql + "\n")
        self.child.stdin.flush()
        return self.child.stdout.readline().strip()

    def close(self):
        self.child.stdin.close()
        return self.child.wait(timeout=60)


def ended(test, children, timeout, answers=None):
    """Waits for every child process (its stdout and stderr piped; answers:
    what communicate gave those already waited for), then fails the test
    with the exit and the error output of each that failed, so that the
    test's report says why; returns their stdout texts."""
    answers = (answers or []) + [child.communicate(timeout=timeout) for child in children[len(answers or []):]]
    failed = [f"{' '.join(child.args[2:])} ended with {child.returncode}:\n{err}"
              for child, (_, err) in zip(children, answers) if child.returncode != 0]
    if failed:
        test.fail("\n".join(failed))
    return [out for out, _ in answers]


def reader(data, table, scheme, stop):
    """Reads the table while the workers change it, until the file stop
    exists: every record a scan counts and every record the NAME index
    finds is a whole row a worker wrote, never bytes still to come."""
    cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={data};LCOMP={scheme}", autocommit=True)
    cursor = cnxn.cursor()
    rounds = 0
    while rounds == 0 or not os.path.exists(stop):
        names = [r[0].rstrip() for r in cursor.execute(f"SELECT NAME FROM {table}").fetchall()]
        if any(not re.fullmatch(r"P[0-3]R[0-9]+", name) for name in names):
            raise AssertionError(f"a scan read {[n for n in names if not re.fullmatch(r'P[0-3]R[0-9]+', n)][:3]}")
        for number in range(4):
            found = [r[0].rstrip() for r in
                     cursor.execute(f"SELECT NAME FROM {table} WHERE NAME >= 'P{number}R' AND NAME < 'P{number}S'")]
            if any(not name.startswith(f"P{number}R") for name in found):
                raise AssertionError(f"the index found {found[:3]} for P{number}R")
        rounds += 1
    cnxn.close()


@unittest.skipUnless(DRIVER, "the dBASE driver is not given")
class DbaseIndexTest(unittest.TestCase):
    # unixODBC keeps what it read of its configuration while the files'
    # time stamps stay in the same second: one configuration for the class,
    # an empty data directory for each test.
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvdbfidx")
        cls.data = os.path.join(cls.dir, "data")
        flattest_tables.private_configuration(cls.dir, f"[KvDbase]\nDriver={DRIVER}\n",
                                              f"[Tables]\nDriver=KvDbase\nDatabase={cls.data}\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        shutil.rmtree(self.data, ignore_errors=True)
        os.mkdir(self.data)

    def connect(self, autocommit=True):
        return pyodbc.connect("DSN=Tables", autocommit=autocommit)

    def path(self, name):
        return os.path.join(self.data, name)

    def table_with_perl_index(self, rows=20):
        cnxn = self.connect()
        cursor = cnxn.cursor()
        cursor.execute("CREATE TABLE PEOPLE (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
        for i in range(rows):
            cursor.execute(f"INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('N{i:03d}', 'C{i % 7}', {i * 1.5})")
        cnxn.close()
        perl(PERL_IDX, self.path("PEOPLE.DBF"), self.path("PNAME.IDX"), "NAME")
        self.assertEqual(len(walk(self.path("PNAME.IDX"))), rows)

    def verify(self, table, *indexes):
        """The driver's own check of each index: its pages read from the
        root, and as many keys as the table has records."""
        cnxn = self.connect()
        for index in indexes:
            with self.subTest(verify=f"{table}.{index}"):
                cnxn.execute(f"VERIFY INDEX {table}.{index}")
        cnxn.close()

    def expect_name_keys(self, index, tag=""):
        expected = sorted((name, n) for n, name, _ in records(self.path("PEOPLE.DBF")))
        self.assertEqual(walk(self.path(index), tag), expected)

    def test_mixed_statements_keep_perls_index_current(self):
        self.table_with_perl_index()
        with open(self.path("RERUZ.INI"), "w") as f:
            f.write("[PEOPLE.DBF]\nNUMMAINTAINED=1\nMAINTAIN0=pname.idx\n")
        cnxn = self.connect()
        cursor = cnxn.cursor()
        stats = [(r.index_name, r.column_name, r.non_unique) for r in cursor.statistics("PEOPLE") if r.type != 0]
        self.assertEqual(stats, [("PNAME", "NAME", 1)])
        rng = random.Random(32)
        for step in range(3000):
            choice = rng.randrange(5)
            name = f"N{rng.randrange(60):03d}"
            if choice < 2:
                cursor.execute(f"INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('{name}', 'C{step % 7}', {step})")
            elif choice == 2:
                cursor.execute(f"UPDATE PEOPLE SET NAME = 'N{rng.randrange(60):03d}' WHERE NAME = '{name}'")
            elif choice == 3:
                cursor.execute(f"UPDATE PEOPLE SET SAL = {step} WHERE NAME = '{name}'")
            else:
                cursor.execute(f"DELETE FROM PEOPLE WHERE NAME = '{name}'")
        cnxn.close()
        self.expect_name_keys("PNAME.IDX")
        self.assertEqual(len(walk(self.path("PNAME.IDX"))), len(records(self.path("PEOPLE.DBF"))))
        self.verify("PEOPLE", "PNAME")

    def test_perls_idx_of_several_leaves_is_read_and_kept_and_a_failed_insert_leaves_it_as_it_was(self):
        # Perl XBase writes an .IDX's sibling links as node numbers (its
        # child pointers as offsets): 50 rows give two leaves, the first
        # full, linked 1 and 2. A range read steps from leaf to leaf
        # through them, and changes keep the index Perl reads back.
        self.table_with_perl_index(rows=50)
        data = read_bytes(self.path("PNAME.IDX"))
        self.assertEqual(struct.unpack_from("<HHII", data, 512), (2, 35, 0xFFFFFFFF, 2))
        with open(self.path("RERUZ.INI"), "w") as f:
            f.write("[PEOPLE.DBF]\nNUMMAINTAINED=1\nMAINTAIN0=PNAME.IDX\n")
        cnxn = self.connect()
        cursor = cnxn.cursor()
        self.assertEqual(cursor.execute("SELECT COUNT(*) FROM PEOPLE WHERE NAME >= 'N010' AND NAME < 'N040'")
                         .fetchone()[0], 30)
        for step in range(60):
            cursor.execute(f"INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('N{step * 7 % 50:03d}X', 'C', {step})")
            cursor.execute(f"DELETE FROM PEOPLE WHERE NAME = 'N{step * 3 % 50:03d}'")
        cnxn.close()
        self.expect_name_keys("PNAME.IDX")
        self.verify("PEOPLE", "PNAME")

        # A first leaf whose right link leads out of the file: an insert
        # that splits it meets the link only after the split's new node
        # was made. The insert fails and the index stays byte for byte.
        shutil.rmtree(self.data)
        os.mkdir(self.data)
        self.table_with_perl_index(rows=50)
        data = bytearray(read_bytes(self.path("PNAME.IDX")))
        struct.pack_into("<I", data, 512 + 8, 9)
        write_bytes(self.path("PNAME.IDX"), bytes(data))
        with open(self.path("RERUZ.INI"), "w") as f:
            f.write("[PEOPLE.DBF]\nNUMMAINTAINED=1\nMAINTAIN0=PNAME.IDX\n")
        cnxn = self.connect()
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('N010X', 'C', 1)")
        self.assertIn("PNAME.IDX", str(caught.exception))
        self.assertEqual(read_bytes(self.path("PNAME.IDX")), bytes(data))
        # The row went into the table before its key failed: the index is
        # out of step with the table, and is not read until it is rebuilt.
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("SELECT NAME FROM PEOPLE WHERE NAME >= 'N010'").fetchall()
        self.assertIn("Index file is out of date", str(caught.exception))
        cnxn.close()

    def test_a_writer_killed_while_it_writes_an_index_leaves_it_refused_until_pack_rebuilds_it(self):
        # A process inserting a row is killed after the first page of its
        # key change reached the index file, for each kind of index. The
        # mark beside the table says that a change never ended: reads
        # through the index and writes that would change it fail with 1214
        # (in this process and others, also in a connection that had the
        # table open before), a scan still reads the table, and PACK, which
        # rebuilds every index, ends it.
        for create_type, extension, tag in KINDS:
            with self.subTest(kind=extension):
                table = f"K{extension}"
                dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
                cnxn = pyodbc.connect(dsn, autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                for i in range(300):
                    cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N{i * 7 % 300:04d}', 'C', {i})")
                cnxn.execute(f"CREATE INDEX {tag or table + 'N'} ON {table} (NAME)")
                query = f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'N0100' AND NAME < 'N0200'"
                self.assertEqual(cnxn.execute(query).fetchone()[0], 100)
                self.assertEqual(killed_at("index-write", dsn,
                                           f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N0150X', 'K', 1)"), -9)
                other = pyodbc.connect(dsn, autocommit=True)
                for c in (cnxn, other):
                    with self.assertRaises(pyodbc.Error) as caught:
                        c.execute(query).fetchone()
                    self.assertIn("Index file is out of date", str(caught.exception))
                    with self.assertRaises(pyodbc.Error) as caught:
                        c.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('LATER', 'C', 1)")
                    self.assertIn("Index file is out of date", str(caught.exception))
                self.assertEqual(other.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0], 301)
                other.close()
                cnxn.close()
                cnxn = pyodbc.connect(dsn, autocommit=True)
                cnxn.execute(f"PACK {table}")
                self.assertEqual(cnxn.execute(query).fetchone()[0], 101)
                cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N0150Y', 'C', 1)")
                self.assertEqual(cnxn.execute(query).fetchone()[0], 102)
                cnxn.execute(f"VERIFY INDEX {table}.{tag or table + 'N'}")
                cnxn.close()
                self.assertEqual([n for n in os.listdir(self.data) if "$" in n], [])

    def test_a_writer_killed_between_a_record_and_its_keys_leaves_the_index_refused(self):
        # A process is killed right after it wrote a record whose keys had
        # to follow, before the first of them: an INSERT, an UPDATE of the
        # key column, and a transaction's commit of both. The record is in
        # the table and its keys are not in the index (nor, for the UPDATE,
        # the old key out of it): reads through the index fail with 1214
        # instead of answering without the row, until PACK rebuilds it (the
        # index then finds what the table holds: the appended record, when
        # the kill came before the record count took it in, is not).
        changes = (("INSERT INTO {t} (NAME, CITY, SAL) VALUES ('N0150X', 'K', 1)", True),
                   ("UPDATE {t} SET NAME = 'N0150Y' WHERE NAME = 'N0250'", True),
                   ("INSERT INTO {t} (NAME, CITY, SAL) VALUES ('N0150Z', 'K', 1);"
                    "UPDATE {t} SET NAME = 'N0150W' WHERE NAME = 'N0260'", False))
        for create_type, extension, tag in KINDS:
            table = f"R{extension}"
            dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
            cnxn = pyodbc.connect(dsn, autocommit=True)
            cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
            cnxn.autocommit = False
            for i in range(300):
                cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N{i * 7 % 300:04d}', 'C', {i})")
            cnxn.commit()
            cnxn.autocommit = True
            cnxn.execute(f"CREATE INDEX {tag or table + 'N'} ON {table} (NAME)")
            query = f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'N0100' AND NAME < 'N0200'"
            for statements, autocommit in changes:
                with self.subTest(kind=extension, change=statements, autocommit=autocommit):
                    self.assertEqual(killed_at("record-write", dsn, statements.format(t=table), autocommit), -9)
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.execute(query).fetchone()
                    self.assertIn("Index file is out of date", str(caught.exception))
                    cnxn.execute(f"PACK {table}")
                    expected = sum(1 for _, name, _ in records(self.path(f"{table}.DBF")) if "N0100" <= name < "N0200")
                    self.assertEqual(cnxn.execute(query).fetchone()[0], expected)
                    cnxn.execute(f"VERIFY INDEX {table}.{tag or table + 'N'}")
            cnxn.close()
            self.assertEqual([n for n in os.listdir(self.data) if "$" in n], [])

    def test_rebuilding_every_index_is_a_way_back_from_a_killed_writer(self):
        # A writer killed between a record and its keys leaves the table's
        # indexes refused (1214), and the message names the table and what
        # to run. DROP INDEX and CREATE INDEX of one index of two leave the
        # other refused; of both, the indexes are read and written again,
        # pass VERIFY INDEX, and the mark beside the table is gone, with the
        # table's deleted record still there (PACK would have removed it).
        # PACK itself is refused on a read-only connection, as INSERT is.
        kinds = (("DBASE3", "", ""), ("CLIPPER", "", ""), ("FOXPRO1", "", ""), ("DBASE5", "KNAME", "KCITY"),
                 ("FOXPRO25", "KNAME", "KCITY"))
        for create_type, name_tag, city_tag in kinds:
            with self.subTest(create_type=create_type):
                table = f"W{create_type[0]}{create_type[-1]}"
                names = (name_tag or f"{table}N", city_tag or f"{table}C")
                dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
                cnxn = pyodbc.connect(dsn, autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                for i in range(40):
                    cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N{i:04d}', 'C{i % 5}', {i})")
                cnxn.execute(f"DELETE FROM {table} WHERE SAL = 7")
                creates = (f"CREATE INDEX {names[0]} ON {table} (NAME)", f"CREATE INDEX {names[1]} ON {table} (CITY)")
                for create in creates:
                    cnxn.execute(create)
                self.assertEqual(killed_at("record-write", dsn,
                                           f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('KILLED', 'K', 1)"), -9)
                queries = (f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'N0010'",
                           f"SELECT COUNT(*) FROM {table} WHERE CITY = 'C1'")
                for query in queries:
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.execute(query).fetchone()
                    text = str(caught.exception)
                    self.assertIn("Index file is out of date.  Please rebuild it.", text)
                    self.assertIn(f"Table {self.path(table + '.DBF')}: DROP INDEX and CREATE INDEX each of its "
                                  f"indexes, or PACK {table}", text)
                # A read-only connection refuses PACK, as it refuses INSERT.
                files = {name: read_bytes(self.path(name)) for name in os.listdir(self.data)}
                reading = pyodbc.connect(dsn, autocommit=True)
                reading.set_attr(101, 1)  # SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY
                for statement in (f"PACK {table}", f"INSERT INTO {table} (NAME) VALUES ('RO')"):
                    with self.assertRaises(pyodbc.Error) as caught:
                        reading.execute(statement)
                    self.assertIn("Cannot modify a table which has been opened read only", str(caught.exception))
                reading.close()
                self.assertEqual({name: read_bytes(self.path(name)) for name in os.listdir(self.data)}, files)
                # One index rebuilt: the other is still out of step.
                cnxn.execute(f"DROP INDEX {table}.{names[0]}")
                cnxn.execute(creates[0])
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.execute(queries[1]).fetchone()
                self.assertIn("Index file is out of date", str(caught.exception))
                # Both: the way back.
                cnxn.execute(f"DROP INDEX {table}.{names[1]}")
                cnxn.execute(creates[1])
                self.assertEqual(cnxn.execute(queries[0]).fetchone()[0], 30)
                self.assertEqual(cnxn.execute(queries[1]).fetchone()[0], 8)
                cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N0999', 'C1', 99)")
                self.assertEqual(cnxn.execute(queries[1]).fetchone()[0], 9)
                for name in names:
                    cnxn.execute(f"VERIFY INDEX {table}.{name}")
                self.assertEqual(cnxn.execute(f"SELECT COUNT(*) FROM {table} (RECORDS=DELETED)").fetchone()[0], 1)
                cnxn.close()
                self.assertEqual([n for n in os.listdir(self.data) if "$" in n], [])

    def test_a_writer_killed_while_it_changes_nothing_leaves_the_indexes_read(self):
        # A writer that holds a table open after its INSERT keeps the mark
        # of its changes beside it, its counter even. Killed there, it
        # leaves the file behind but no change under way: other
        # connections read and write through the index, and the next
        # writer to close the table removes the file.
        cnxn = pyodbc.connect("DSN=Tables;CreateType=DBASE3", autocommit=True)
        cnxn.execute("CREATE TABLE IDLE (NAME CHAR(10))")
        cnxn.execute("CREATE INDEX IDLEN ON IDLE (NAME)")
        for i in range(20):
            cnxn.execute("INSERT INTO IDLE (NAME) VALUES (?)", f"N{i:03d}")
        cnxn.close()
        other = subprocess.Popen([sys.executable, "-c", "import pyodbc,time\n"
                                  "c=pyodbc.connect('DSN=Tables',autocommit=True)\n"
                                  "k=c.cursor()\n"
                                  "k.execute('INSERT INTO IDLE (NAME) VALUES (?)', 'OTHER')\n"
                                  "print('ok',flush=True)\n"
                                  "time.sleep(60)\n"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(other.stdout.readline().strip(), "ok")
        self.assertIn("IDLE.D$I", os.listdir(self.data), "the writer keeps its mark while the table is open")
        other.kill()
        other.communicate()
        cnxn = pyodbc.connect("DSN=Tables", autocommit=True)
        self.assertEqual(cnxn.execute("SELECT COUNT(*) FROM IDLE WHERE NAME >= 'N005'").fetchone()[0], 16)
        cnxn.execute("INSERT INTO IDLE (NAME) VALUES ('ZLAST')")
        self.assertEqual(cnxn.execute("SELECT COUNT(*) FROM IDLE WHERE NAME >= 'N005'").fetchone()[0], 17)
        cnxn.close()
        self.assertEqual([n for n in os.listdir(self.data) if "$" in n], [])

    def test_the_mark_held_by_a_process_that_removes_it_is_waited_for(self):
        # A writer that closes a table removes its mark when every counter
        # is even, holding it by an exclusive open (flock) for the read and
        # the delete; here another process holds it so, as long as the
        # driver's process has not answered or for two seconds, then
        # deletes it (all even) or keeps it (a change left half-kept) and
        # lets go. Meanwhile a writer's first change opens the mark: it
        # waits and writes (it failed with "Access to file denied" after
        # 50 tries a millisecond apart); a read through the index looks
        # for a change left half-kept: it waits and finds it (it read the
        # index as whole).
        import fcntl
        import select
        for case in ("insert", "half-kept"):
            with self.subTest(case=case):
                table = "HELD" if case == "insert" else "HALF"
                dsn = "DSN=Tables;CreateType=DBASE3;ModifySql=1"
                cnxn = pyodbc.connect(dsn, autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10))")
                cnxn.execute(f"CREATE INDEX {table}N ON {table} (NAME)")
                for i in range(20):
                    cnxn.execute(f"INSERT INTO {table} (NAME) VALUES (?)", f"N{i:03d}")
                cnxn.close()
                mark = self.path(f"{table}.D$I")
                if case == "insert":
                    self.assertFalse(os.path.exists(mark))
                    statement = f"INSERT INTO {table} (NAME) VALUES ('N005X')"
                    with open(mark, "wb") as f:
                        f.write(bytes(1024))
                else:
                    self.assertEqual(killed_at("record-write", dsn,
                                               f"INSERT INTO {table} (NAME) VALUES ('KILLED')"), -9)
                    statement = f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'N005'"
                held = open(mark, "r+b")
                fcntl.flock(held, fcntl.LOCK_EX)
                child = subprocess.Popen([sys.executable, "-c", "import pyodbc, sys\n"
                                          "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
                                          "try:\n"
                                          "    k = c.execute(sys.argv[2])\n"
                                          "    print('ok', k.fetchone()[0] if k.description else '', flush=True)\n"
                                          "except pyodbc.Error as e:\n"
                                          "    print(e, flush=True)\n", dsn, statement],
                                         stdout=subprocess.PIPE, text=True)
                answered_early = bool(select.select([child.stdout], [], [], 2)[0])
                if case == "insert":
                    os.remove(mark)
                held.close()
                answer = child.stdout.readline().strip()
                self.assertEqual(child.wait(timeout=60), 0)
                if case == "insert":
                    self.assertEqual((answered_early, answer), (False, "ok"))
                    cnxn = pyodbc.connect(dsn, autocommit=True)
                    self.assertEqual(cnxn.execute(f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'N005'"
                                                  ).fetchone()[0], 16)
                    cnxn.execute(f"VERIFY INDEX {table}.{table}N")
                    cnxn.close()
                else:
                    self.assertFalse(answered_early, answer)
                    self.assertIn("Index file is out of date", answer)

    def test_a_damaged_index_page_gives_the_right_answer_or_an_error(self):
        # Trials on every page of an index of each kind (the header too):
        # zeroed, 0xFF, random bytes, its first or its second half zeroed,
        # another page of the file written over it, its key count one lower
        # (a leaf's, in every kind) or off by one bit (the FoxPro kinds).
        # Range reads, point lookups of present and absent keys and an
        # ORDER BY through the index answer right or fail ("Not a valid
        # index file", "Index file is out of date", a read error): never a
        # wrong answer, and the file is left as it was. (What a check of
        # one page cannot tell: a root of an .NDX or .NTX written over by
        # another page of the file, which have no root mark; a leaf one key
        # short in the dBASE and Clipper kinds, whose pages keep no
        # free-space count and leave old bytes behind their entries, which
        # only a read of the whole index meets, as one key fewer than the
        # table's records.) In the kinds whose leaves keep record numbers
        # whole, one record number of a leaf changed into another record's
        # leaves the pages looking right: a lookup may miss that record, a
        # read that meets the other record twice fails, and VERIFY INDEX,
        # which matches every key with its record, fails; so it does for a
        # leaf one key short. Each kind's index as CREATE INDEX builds it,
        # and as PACK rebuilds it (from a table whose deleted records lay
        # between the others).
        rows = 400
        names = [f"N{(i * 7919) % 1000:04d}" for i in range(rows)]
        queries = [("SELECT COUNT(*) FROM T WHERE NAME >= 'N0200' AND NAME < 'N0600'",
                    sum(1 for n in names if "N0200" <= n < "N0600"))]
        queries += [(f"SELECT COUNT(*) FROM T WHERE NAME = '{n}'", 1) for n in random.Random(5).sample(names, 5)]
        queries += [("SELECT COUNT(*) FROM T WHERE NAME = 'N0001X'", 0),
                    ("SELECT NAME FROM T WHERE NAME >= 'N0000' ORDER BY NAME", sorted(names))]
        # Kind, create type, statement (dBASE form where RERUZ.INI is
        # written by hand), index file, page size, where the header keeps
        # the root (None: a root the trials may write over), its unit and
        # its form (4 bytes when not given), and the kind's leaf reader.
        kinds = (("NDX", "DBASE3", "CREATE INDEX TN ON T (NAME)", "TN.NDX", 512, (0, 1), ndx3_leaf),
                 ("dBASE II NDX", "DBASE2", "CREATE INDEX TN ON T (NAME)", "TN.NDX", 512, (2, 1, "<H"), ndx2_leaf),
                 ("MDX", "DBASE4", "CREATE INDEX TN ON T (NAME)", "T.MDX", 1024, None, mdx_leaf),
                 ("NTX", "CLIPPER", "CREATE INDEX TN ON T (NAME)", "TN.NTX", 1024, (4, 1024), ntx_leaf),
                 ("IDX", "FOXPRO1", "CREATE INDEX TN ON T (NAME)", "TN.IDX", 512, None, idx_leaf),
                 ("compact IDX", "FOXPRO25", "CREATE INDEX TNC.IDX ON T (NAME)", "TNC.IDX", 512, None, fox_leaf),
                 ("CDX", "FOXPRO25", "CREATE INDEX TN ON T (NAME)", "T.CDX", 512, None, fox_leaf))
        for (kind, create_type, create, file, page, root_at, leaf_of), made in (
                (kind, made) for kind in kinds for made in ("CREATE INDEX", "PACK")):
            with self.subTest(kind=kind, made=made):
                shutil.rmtree(self.data)
                os.mkdir(self.data)
                modify = 0 if create.startswith("CREATE INDEX TNC") else 1
                cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql={modify}", autocommit=True)
                cnxn.execute("CREATE TABLE T (NAME CHAR(10), N NUMERIC(6,0))")
                cnxn.autocommit = False
                for i, name in enumerate(names):
                    cnxn.execute("INSERT INTO T (NAME, N) VALUES (?, ?)", name, i)
                    if made == "PACK" and i % 3 == 0:
                        cnxn.execute("INSERT INTO T (NAME, N) VALUES (?, ?)", f"A{i:04d}", -i)
                cnxn.commit()
                cnxn.autocommit = True
                cnxn.execute(create)
                if not modify:
                    with open(self.path("RERUZ.INI"), "w") as f:
                        f.write(f"[T.DBF]\nNUMMAINTAINED=1\nMAINTAIN0={file}\n")
                if made == "PACK":
                    cnxn.close()
                    cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql={modify}",
                                          autocommit=True)
                    cnxn.execute("DELETE FROM T WHERE NAME < 'N'")
                    self.assertEqual(cnxn.execute("PACK T").rowcount, rows)
                cnxn.close()
                verify = f"VERIFY INDEX T.{file.split('.')[0] if file != 'T.MDX' and file != 'T.CDX' else 'TN'}"
                index = self.path(file)
                pristine = read_bytes(index)
                pages = len(pristine) // page
                root = struct.unpack_from(root_at[2] if len(root_at) > 2 else "<I", pristine, root_at[0])[0] // \
                    root_at[1] if root_at else None
                rng = random.Random(11)
                wrong, answered, refused, verified = [], 0, 0, []
                for p in range(pages):
                    original = pristine[p * page:(p + 1) * page]
                    damages = {"zeros": bytes(page), "ones": b"\xff" * page, "random": rng.randbytes(page),
                               "half": original[:page // 2] + bytes(page - page // 2),
                               "front": bytes(page // 2) + original[page // 2:]}
                    leaf = leaf_of(pristine, p, page)
                    if leaf:
                        count_at, count_form, record_at, record_form = leaf
                        count = struct.unpack_from(count_form, original, count_at)[0]
                        damages["fewer"] = bytearray(original)
                        struct.pack_into(count_form, damages["fewer"], count_at, count - 1)
                        if record_at is not None:
                            record = struct.unpack_from(record_form, original, record_at)[0]
                            damages["record"] = bytearray(original)
                            struct.pack_into(record_form, damages["record"], record_at, record % rows + 1)
                    if kind in ("IDX", "compact IDX", "CDX"):
                        counted = bytearray(original)
                        counted[2] ^= 1
                        damages["count"] = bytes(counted)
                    if p != root:
                        for q in (p + 1, p + 3):
                            if q % pages not in (0, p):
                                damages[f"page {q % pages}"] = pristine[(q % pages) * page:(q % pages + 1) * page]
                    for damage, replacement in damages.items():
                        damaged = pristine[:p * page] + bytes(replacement) + pristine[(p + 1) * page:]
                        write_bytes(index, damaged)
                        try:
                            c = pyodbc.connect("DSN=Tables", autocommit=True)
                        except pyodbc.Error:
                            refused += 1
                            continue
                        for sql, expected in queries:
                            try:
                                got = c.execute(sql).fetchall()
                                got = got[0][0] if len(got) == 1 and isinstance(expected, int) else \
                                    [r[0].rstrip() for r in got]
                            except pyodbc.Error as e:
                                self.assertRegex(str(e), r"\]Not a valid ([\w ]+ )?index file|\]Index file is out of date"
                                                         r"|\]Error reading index file")
                                refused += 1
                                continue
                            answered += 1
                            whole = sql.endswith("ORDER BY NAME")
                            unseen = damage == "record" or (damage == "fewer" and not whole and
                                                            kind in ("NDX", "dBASE II NDX", "NTX"))
                            if got != expected and not unseen:
                                wrong.append((p, damage, sql))
                        if damage in ("record", "fewer"):
                            try:
                                c.execute(verify)
                                verified.append((p, damage))
                            except pyodbc.Error as e:
                                self.assertRegex(str(e), r"\]Not a valid ([\w ]+ )?index file")
                        c.close()
                        self.assertEqual(read_bytes(index), damaged, "the damaged file is left as it was")
                write_bytes(index, pristine)
                self.assertEqual(wrong, [])
                self.assertEqual(verified, [], "VERIFY INDEX passed a leaf with a key or a record number changed")
                self.assertGreater(answered, 0)
                self.assertGreater(refused, 0)

    def test_a_leaf_entry_changed_or_cut_off_is_refused_by_a_read_or_by_verify(self):
        # In each kind whose leaves keep record numbers whole, damage made
        # byte by byte: each byte of the record number of a leaf's first,
        # last and a middle entry changed, and a leaf's key count one lower.
        # A point lookup of the entry's key and ranges that begin or end at
        # it answer right or fail with the index's error, never with more
        # rows than the table holds there, and nothing is left changed by
        # the reads. A record number beyond the table's records is refused
        # by every read that meets it. A record number changed into another
        # record's, or a key cut off by a lower count, leaves pages that
        # look right: a read may then miss that one row (counted below),
        # and VERIFY INDEX, which matches every key with its record, fails.
        rows = 400
        names = [f"N{(i * 7919) % 1000:04d}" for i in range(rows)]
        order = sorted(names)
        kinds = (("NDX", "DBASE3", "TN.NDX", 512), ("dBASE II NDX", "DBASE2", "TN.NDX", 512),
                 ("MDX", "DBASE4", "T.MDX", 1024), ("NTX", "CLIPPER", "TN.NTX", 1024),
                 ("IDX", "FOXPRO1", "TN.IDX", 512))
        for kind, create_type, file, page in kinds:
            with self.subTest(kind=kind):
                shutil.rmtree(self.data)
                os.mkdir(self.data)
                cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql=1", autocommit=False)
                cnxn.execute("CREATE TABLE T (NAME CHAR(10), N NUMERIC(6,0))")
                for i, name in enumerate(names):
                    cnxn.execute("INSERT INTO T (NAME, N) VALUES (?, ?)", name, i)
                cnxn.commit()
                cnxn.autocommit = True
                cnxn.execute("CREATE INDEX TN ON T (NAME)")
                cnxn.close()
                index = self.path(file)
                pristine = read_bytes(index)
                leaves = [leaf for leaf in (leaf_entries(kind, pristine, at, 10) for at in range(0, len(pristine), page))
                          if leaf]
                self.assertGreater(len(leaves), 3)
                leaves = random.Random(3).sample(leaves, min(6, len(leaves)))
                wrong, refused, unseen, passed = [], 0, 0, []

                def trial(damaged, key, what, beyond):
                    nonlocal refused, unseen
                    write_bytes(index, damaged)
                    k = order.index(key)
                    low, high = order[max(k - 25, 0)], order[min(k + 25, rows - 1)]
                    queries = [(f"NAME = '{key}'", 1),
                               (f"NAME >= '{key}' AND NAME <= '{high}'", sum(key <= n <= high for n in names)),
                               (f"NAME > '{low}' AND NAME <= '{key}'", sum(low < n <= key for n in names))]
                    c = pyodbc.connect("DSN=Tables", autocommit=True)
                    for where, expected in queries:
                        try:
                            got = c.execute(f"SELECT COUNT(*) FROM T WHERE {where}").fetchone()[0]
                        except pyodbc.Error as e:
                            self.assertRegex(str(e), r"\]Not a valid ([\w ]+ )?index file|\]Index file is out of date")
                            refused += 1
                            continue
                        if beyond or got > expected or got < expected - 1:
                            wrong.append((what, where, got, expected))
                        elif got != expected:
                            unseen += 1
                    try:
                        c.execute("VERIFY INDEX T.TN")
                        passed.append(what)
                    except pyodbc.Error as e:
                        self.assertRegex(str(e), r"\]Not a valid ([\w ]+ )?index file|\]Index file is out of date")
                    c.close()
                    self.assertEqual(read_bytes(index), damaged, "the damaged file is left as it was")

                for (count_at, count_form), entries in leaves:
                    for i in sorted({0, len(entries) // 2, len(entries) - 1}):
                        key, record_at, record_form = entries[i]
                        for byte in range(struct.calcsize(record_form)):
                            damaged = bytearray(pristine)
                            damaged[record_at + byte] = (damaged[record_at + byte] + 1) % 256
                            record = struct.unpack_from(record_form, damaged, record_at)[0]
                            trial(bytes(damaged), key.decode().rstrip(), f"byte {byte} of record {i}", record > rows)
                    damaged = bytearray(pristine)
                    struct.pack_into(count_form, damaged, count_at,
                                     struct.unpack_from(count_form, pristine, count_at)[0] - 1)
                    trial(bytes(damaged), entries[-1][0].decode().rstrip(), "a key fewer", False)
                write_bytes(index, pristine)
                self.assertEqual(wrong, [])
                self.assertEqual(passed, [], "VERIFY INDEX passed a leaf with a record number changed or a key cut off")
                self.assertGreater(refused, 0)
                print(f"{kind}: {refused} reads refused, {unseen} reads one row short", file=sys.stderr)

    def test_unique_entries_rollback_and_untouched_files(self):
        self.table_with_perl_index()
        with open(self.path("RERUZ.INI"), "w") as f:
            f.write("[PEOPLE.DBF]\nNUMMAINTAINED=1\nMAINTAIN0=PNAME.IDX\nNUMUNIQUE=1\nUNIQUE0=pname.idx\n")
        before = read_bytes(self.path("PNAME.IDX"))
        cnxn = self.connect()
        cursor = cnxn.cursor()
        with self.assertRaises(pyodbc.IntegrityError) as caught:
            cursor.execute("INSERT INTO PEOPLE (NAME) VALUES ('N005')")
        self.assertIn("23000", str(caught.exception))
        self.assertIn("key violation", str(caught.exception))
        cursor.execute("UPDATE PEOPLE SET SAL = 99, CITY = 'X' WHERE NAME = 'N005'")
        self.assertEqual(read_bytes(self.path("PNAME.IDX")), before)
        cnxn.close()

        cnxn = self.connect(autocommit=False)
        cursor = cnxn.cursor()
        cursor.execute("INSERT INTO PEOPLE (NAME) VALUES ('NEW')")
        cursor.execute("UPDATE PEOPLE SET NAME = 'MOVED' WHERE NAME = 'N001'")
        cursor.execute("DELETE FROM PEOPLE WHERE NAME = 'N002'")
        cnxn.rollback()
        self.assertEqual(read_bytes(self.path("PNAME.IDX")), before)
        cursor.execute("INSERT INTO PEOPLE (NAME) VALUES ('NEW')")
        cursor.execute("UPDATE PEOPLE SET NAME = 'MOVED' WHERE NAME = 'N001'")
        cnxn.commit()
        cnxn.close()
        self.expect_name_keys("PNAME.IDX")

    def test_a_commit_whose_row_clashes_with_a_stored_one_writes_nothing(self):
        # Two .NDX files listed in RERUZ.INI, one unique. Another connection
        # commits a row after this transaction's statements looked, and the
        # transaction leaves a row with the same key: a new row, a stored
        # row whose key it changes, or a new row beside a change of the
        # other row. The commit is refused before its first write, so every
        # file stays as it was and the transaction stays open; once the
        # other row is gone the same commit writes it all. A key the
        # transaction frees itself (it deletes the row that held it) is no
        # clash.
        cases = [
            ("a new row", "INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('CLASH', 'C', 0)", None),
            ("a changed key", "UPDATE PEOPLE SET NAME = 'CLASH' WHERE NAME = 'N0003'", None),
            ("beside a change of the other row", "INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('CLASH', 'C', 0)",
             "UPDATE PEOPLE SET SAL = 5 WHERE CITY = 'OTHER'"),
        ]
        for name, clash, after in cases:
            with self.subTest(case=name):
                self.setUp()
                cnxn = pyodbc.connect("DSN=Tables;CreateType=DBASE3", autocommit=True)
                cnxn.execute("CREATE TABLE PEOPLE (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                cnxn.execute("CREATE UNIQUE INDEX PNAME ON PEOPLE (NAME)")
                cnxn.execute("CREATE INDEX PCITY ON PEOPLE (CITY)")
                for i in range(5):
                    cnxn.execute(f"INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('N{i:04d}', 'S', {i})")
                manual = self.connect(autocommit=False)
                cursor = manual.cursor()
                rows = [(f"M{i:04d}", f"C{(i * 7919) % 1000:03d}", i) for i in range(700)]
                cursor.executemany("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES (?, ?, ?)", rows)
                cursor.execute(clash)
                cnxn.execute("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('CLASH', 'OTHER', 1)")
                if after:
                    cursor.execute(after)
                files = [read_bytes(self.path(n)) for n in ("PEOPLE.DBF", "PNAME.NDX", "PCITY.NDX")]
                with self.assertRaises(pyodbc.Error) as caught:
                    manual.commit()
                # pyodbc shows the first diagnostic, which names the table.
                self.assertIn("PEOPLE.DBF could not be committed", str(caught.exception))
                self.assertEqual([read_bytes(self.path(n)) for n in ("PEOPLE.DBF", "PNAME.NDX", "PCITY.NDX")],
                                 files)
                if after:
                    # The transaction's own rows hold the key twice: only a
                    # rollback ends it.
                    manual.rollback()
                    self.assertEqual([read_bytes(self.path(n))
                                      for n in ("PEOPLE.DBF", "PNAME.NDX", "PCITY.NDX")], files)
                else:
                    cnxn.execute("DELETE FROM PEOPLE WHERE CITY = 'OTHER'")
                    manual.commit()
                    stored = records(self.path("PEOPLE.DBF"))
                    self.assertEqual([n for _, n, _ in stored[6:706]], [r[0] for r in rows])
                    self.assertEqual(cnxn.execute("SELECT COUNT(*) FROM PEOPLE").fetchone()[0], len(stored) - 1)
                    self.assertEqual([row[0].rstrip() for row in
                                      cnxn.execute("SELECT CITY FROM PEOPLE WHERE NAME = 'CLASH'").fetchall()],
                                     ["C" if clash.startswith("INSERT") else "S"])
                manual.close()
                cnxn.close()
                self.verify("PEOPLE", "PNAME", "PCITY")

        # A new row that clashes, in every index kind.
        for create_type, extension, tag in KINDS:
            with self.subTest(kind=extension):
                self.setUp()
                dsn = f"DSN=Tables;CreateType={create_type}"
                cnxn = pyodbc.connect(dsn, autocommit=True)
                cnxn.execute("CREATE TABLE PEOPLE (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                cnxn.execute(f"CREATE UNIQUE INDEX {tag or 'PNAME'} ON PEOPLE (NAME)")
                manual = pyodbc.connect(dsn, autocommit=False)
                manual.execute("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('FIRST', 'C', 0)")
                manual.execute("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('CLASH', 'C', 0)")
                cnxn.execute("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('CLASH', 'OTHER', 1)")
                files = {n: read_bytes(self.path(n)) for n in os.listdir(self.data)}
                with self.assertRaises(pyodbc.Error) as caught:
                    manual.commit()
                self.assertIn("PEOPLE.DBF could not be committed", str(caught.exception))
                self.assertEqual({n: read_bytes(self.path(n)) for n in os.listdir(self.data)}, files)
                manual.rollback()
                manual.close()
                self.assertEqual([row[0].rstrip() for row in cnxn.execute("SELECT NAME FROM PEOPLE").fetchall()],
                                 ["CLASH"])
                cnxn.close()

        # Two rows the transaction leaves with one key of a unique index on
        # two columns, which no statement's check sees (neither is stored
        # yet): the commit is refused before its first write, in either
        # order of the writes.
        for name, statements in [
            ("two new rows", ["INSERT INTO PEOPLE VALUES ('A', 'X', 1)", "INSERT INTO PEOPLE VALUES ('B', 'Y', 1)",
                              "INSERT INTO PEOPLE VALUES ('A', 'X', 2)"]),
            ("a new row and a changed key", ["INSERT INTO PEOPLE VALUES ('A', 'X', 1)",
                                             "UPDATE PEOPLE SET SAL = 3 WHERE NAME = 'S'",
                                             "UPDATE PEOPLE SET NAME = 'A' WHERE NAME = 'S'"]),
        ]:
            with self.subTest(case=name):
                self.setUp()
                cnxn = pyodbc.connect("DSN=Tables;CreateType=DBASE3", autocommit=True)
                cnxn.execute("CREATE TABLE PEOPLE (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                cnxn.execute("CREATE UNIQUE INDEX PNC ON PEOPLE (NAME, CITY)")
                cnxn.execute("INSERT INTO PEOPLE VALUES ('S', 'X', 1)")
                manual = self.connect(autocommit=False)
                for sql in statements:
                    manual.execute(sql)
                files = [read_bytes(self.path(n)) for n in ("PEOPLE.DBF", "PNC.NDX")]
                with self.assertRaises(pyodbc.Error) as caught:
                    manual.commit()
                self.assertIn("PEOPLE.DBF could not be committed", str(caught.exception))
                self.assertEqual([read_bytes(self.path(n)) for n in ("PEOPLE.DBF", "PNC.NDX")], files)
                manual.rollback()
                manual.close()
                cnxn.close()
                self.verify("PEOPLE", "PNC")

        with self.subTest(case="a key the transaction frees"):
            self.setUp()
            cnxn = pyodbc.connect("DSN=Tables;CreateType=DBASE3", autocommit=True)
            cnxn.execute("CREATE TABLE PEOPLE (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
            cnxn.execute("CREATE UNIQUE INDEX PNAME ON PEOPLE (NAME)")
            manual = self.connect(autocommit=False)
            manual.execute("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('FREED', 'NEW', 2)")
            cnxn.execute("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES ('FREED', 'OLD', 1)")
            manual.execute("DELETE FROM PEOPLE WHERE CITY = 'OLD'")
            manual.commit()
            manual.close()
            self.assertEqual([(n, c) for _, n, c in records(self.path("PEOPLE.DBF"))],
                             [("FREED", "OLD"), ("FREED", "NEW")])
            self.assertEqual(cnxn.execute("SELECT CITY FROM PEOPLE WHERE NAME = 'FREED'").fetchone()[0].rstrip(), "NEW")
            cnxn.close()
            self.verify("PEOPLE", "PNAME")

    def test_a_commit_refused_by_an_index_a_killed_writer_left_writes_nothing(self):
        # Another process was killed between a record and its keys: the
        # mark beside the table says the indexes are out of step. A
        # transaction then deletes a row, changes a column no key uses and
        # inserts a row: its commit is refused before its first write (the
        # INSERT's keys could not follow), with every file as it was, and
        # the transaction still open, so that ROLLBACK undoes all of it.
        for create_type, extension, tag in KINDS:
            with self.subTest(kind=extension):
                table = f"C{extension}"
                dsn = f"DSN=Tables;CreateType={create_type};ModifySql=1"
                cnxn = pyodbc.connect(dsn, autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                for i in range(50):
                    cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N{i:04d}', 'C', {i})")
                cnxn.execute(f"CREATE INDEX {tag or table + 'N'} ON {table} (NAME)")
                cnxn.close()
                self.assertEqual(killed_at("record-write", dsn,
                                           f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('KILLED', 'K', 1)"), -9)
                files = {name: read_bytes(self.path(name)) for name in os.listdir(self.data)}
                manual = pyodbc.connect(dsn, autocommit=False)
                manual.execute(f"DELETE FROM {table} WHERE SAL = 3")
                manual.execute(f"UPDATE {table} SET CITY = 'MOVED' WHERE SAL = 4")
                manual.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('NEW', 'C', 99)")
                with self.assertRaises(pyodbc.Error) as caught:
                    manual.commit()
                self.assertIn(f"{table}.DBF could not be committed", str(caught.exception))
                self.assertEqual({name: read_bytes(self.path(name)) for name in os.listdir(self.data)}, files)
                # The transaction is still there: its rows read as it left them.
                rows = manual.execute(f"SELECT SAL, CITY FROM {table} WHERE SAL >= 3 AND SAL <= 4").fetchall()
                self.assertEqual([(int(s), c.rstrip()) for s, c in rows], [(4, "MOVED")])
                manual.rollback()
                self.assertEqual({name: read_bytes(self.path(name)) for name in os.listdir(self.data)}, files)
                rows = manual.execute(f"SELECT SAL, CITY FROM {table} WHERE SAL >= 3 AND SAL <= 4").fetchall()
                self.assertEqual(sorted((int(s), c.rstrip()) for s, c in rows), [(3, "C"), (4, "C")])
                manual.close()

    def test_a_commit_checks_a_rows_key_against_the_other_rows_it_leaves(self):
        # A unique index over UPPER(NAME): two rows of one transaction whose
        # names differ only in case share a key, which no statement could
        # see while both were in the transaction. The commit's check finds
        # them before its first write: nothing is stored, and all three rows
        # stay in the transaction.
        cnxn = pyodbc.connect("DSN=Tables;CreateType=DBASE3", autocommit=True)
        cnxn.execute("CREATE TABLE PEOPLE (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
        cnxn.execute("CREATE UNIQUE INDEX PUP ON PEOPLE (UPPER(NAME))")
        cnxn.close()
        manual = self.connect(autocommit=False)
        cursor = manual.cursor()
        cursor.executemany("INSERT INTO PEOPLE (NAME, CITY, SAL) VALUES (?, ?, ?)",
                           [("abc", "X", 1), ("other", "Y", 2), ("ABC", "Z", 3)])
        with self.assertRaises(pyodbc.Error) as caught:
            manual.commit()
        self.assertIn("PEOPLE.DBF could not be committed", str(caught.exception))
        self.assertEqual(records(self.path("PEOPLE.DBF")), [])
        self.assertEqual(walk(self.path("PUP.NDX")), [])
        self.verify("PEOPLE", "PUP")
        self.assertEqual(sorted(r[0].rstrip() for r in manual.cursor().execute("SELECT NAME FROM PEOPLE").fetchall()),
                         ["ABC", "abc", "other"], "still in the transaction")
        manual.rollback()
        manual.close()

    def test_a_write_checks_its_key_against_the_keys_another_process_changed_since(self):
        # A writes a key of a unique index, another process B then inserts
        # or deletes one, and A writes B's key through the statement it used
        # before: prepared (pyodbc executes the same text with parameters
        # again without preparing it again) or run directly again while its
        # table stays open (FileOpenCache). The check reads the index as it
        # stands under the index lock of A's write, not as A's earlier
        # statement left it in A's pages: a key B inserted is refused with
        # 23000 and stays once in the table; a key B deleted or changed is
        # free. In
        # manual-commit mode the commit refuses it. Each kind of unique
        # index under the lock schemes of its programs, the .NDX and .MDX
        # also under K+V and K+VVirtual, whose writers lock an index for
        # each key change.
        kinds = [("DBASE3", "dBASE"), ("DBASE3", "K+V"), ("DBASE3", "K+VVirtual"), ("DBASE4", "dBASE"),
                 ("DBASE4", "K+V"), ("CLIPPER", "CLIPPER"), ("FOXPRO1", "FOX"), ("FOXPRO25", "FOX")]
        # A's statement, its parameters the first time and the second (a
        # statement without "?" takes them into its text), B's statement,
        # whether A's second write is refused, the IDs of the live records.
        steps = [("INSERT INTO {t} (ID) VALUES (?)", (1,), (2,), "INSERT INTO {t} (ID) VALUES (2)", True, [10, 1, 2]),
                 ("INSERT INTO {t} (ID) VALUES ({})", (1,), (2,), "INSERT INTO {t} (ID) VALUES (2)", True, [10, 1, 2]),
                 ("INSERT INTO {t} (ID) VALUES (?)", (1,), (1,), "DELETE FROM {t} WHERE ID = 1", False, [10, 1]),
                 ("INSERT INTO {t} (ID) VALUES (?)", (1,), (1,), "UPDATE {t} SET ID = 3 WHERE ID = 1", False,
                  [10, 3, 1]),
                 ("UPDATE {t} SET ID = ? WHERE N = ?", (11, 10), (12, 10), "INSERT INTO {t} (ID) VALUES (12)", True,
                  [11, 12]),
                 ("UPDATE {t} SET ID = {} WHERE N = {}", (11, 10), (12, 10), "INSERT INTO {t} (ID) VALUES (12)", True,
                  [11, 12]),
                 ("commit", (1,), (2,), "INSERT INTO {t} (ID) VALUES (2)", True, [10, 1, 2])]
        for kind, (create_type, scheme) in enumerate(kinds):
            keys = f"DSN=Tables;CreateType={create_type};ModifySql=1;LCOMP={scheme}"
            other = OtherProcess(keys)
            try:
                for number, (write, first, again, between, refused, after) in enumerate(steps):
                    with self.subTest(kind=create_type, scheme=scheme, write=write, between=between):
                        table = f"K{kind}S{number}"
                        cnxn = pyodbc.connect(keys + ";FileOpenCache=4", autocommit=True)
                        cnxn.execute(f"CREATE TABLE {table} (ID NUMERIC(6,0), N NUMERIC(6,0))")
                        cnxn.execute(f"CREATE UNIQUE INDEX {table}U ON {table} (ID)")
                        cnxn.execute(f"INSERT INTO {table} VALUES (10, 10)")
                        cnxn.autocommit = write != "commit"
                        cursor = cnxn.cursor()

                        def run(values):
                            if write == "commit":
                                cursor.execute(f"INSERT INTO {table} (ID) VALUES (?)", *values)
                                cnxn.commit()
                            elif "?" in write:
                                cursor.execute(write.format(t=table), *values)
                            else:
                                cursor.execute(write.format(*values, t=table))
                        run(first)
                        self.assertEqual(other.execute(between.format(t=table)), "ok")
                        if refused:
                            with self.assertRaises(pyodbc.Error) as caught:
                                run(again)
                            if write == "commit":
                                self.assertIn(f"{table}.DBF could not be committed", str(caught.exception))
                                cnxn.rollback()
                            else:
                                self.assertIsInstance(caught.exception, pyodbc.IntegrityError)
                                self.assertIn("23000", str(caught.exception))
                                self.assertIn("Attempted index operation has resulted in a key violation.",
                                              str(caught.exception))
                        else:
                            run(again)
                        ids = [int(r[0]) for r in cnxn.cursor().execute(f"SELECT ID FROM {table}").fetchall()]
                        self.assertEqual(ids, after)
                        cnxn.close()
                        self.assertEqual(other.execute(f"VERIFY INDEX {table}.{table}U"), "ok")
            finally:
                self.assertEqual(other.close(), 0)

    def test_processes_inserting_the_same_keys_at_once_leave_each_key_once(self):
        # Four processes insert the same 150 keys into a table with a unique
        # index, each in its own order: every key is inserted by exactly
        # one of them, the others refused, whatever they read of the index
        # before. Each kind of unique index under the schemes of its
        # programs.
        for scheme, create_type, extension in (("dBASE", "DBASE3", "NDX"), ("K+V", "DBASE3", "NDX"),
                                               ("K+VVirtual", "DBASE4", "MDX"), ("CLIPPER", "CLIPPER", "NTX"),
                                               ("FOX", "FOXPRO1", "IDX"), ("FOX", "FOXPRO25", "CDX")):
            with self.subTest(scheme=scheme, kind=extension):
                table = f"U{extension}{scheme[0]}"
                cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql=1", autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (ID NUMERIC(6,0), N NUMERIC(6,0))")
                cnxn.execute(f"CREATE UNIQUE INDEX {table}I ON {table} (ID)")
                cnxn.close()
                processes = [subprocess.Popen([sys.executable, __file__, "inserter", self.data, table, scheme,
                                               str(n), "150"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              text=True) for n in range(4)]
                outputs = ended(self, processes, 240)
                self.assertEqual(sum(int(out) for out in outputs), 150)
                cnxn = self.connect()
                ids = sorted(int(r[0]) for r in cnxn.cursor().execute(f"SELECT ID FROM {table}").fetchall())
                cnxn.close()
                self.assertEqual(ids, list(range(150)))
                self.verify(table, f"{table}I")

    def test_statistics_list_every_open_index(self):
        # The production .MDX (tags NAME and CITY written by the generator,
        # SALD added descending by the driver), Perl's .IDX that RERUZ.INI
        # keeps and makes unique, and a Clipper index over two columns that
        # CREATE INDEX lists there: one row a key column, in the index's
        # order; the unique one alone for SQL_INDEX_UNIQUE.
        self.table_with_perl_index()
        with open(self.path("RERUZ.INI"), "w") as f:
            f.write("[PEOPLE.DBF]\nNUMMAINTAINED=1\nMAINTAIN0=PNAME.IDX\nNUMUNIQUE=1\nUNIQUE0=pname.idx\n")
        empty_mdx(self.path("PEOPLE.MDX"), "PEOPLE")
        mark_production(self.path("PEOPLE.DBF"))
        for create_type, sql in (("DBASE4", "CREATE INDEX SALD ON PEOPLE (SAL DESC)"),
                                 ("CLIPPER", "CREATE INDEX NS ON PEOPLE (NAME+STR(SAL,8,2))")):
            cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type}", autocommit=True)
            cnxn.execute(sql)
            cnxn.close()
        cnxn = self.connect()
        # INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE, COLLATION.
        rows = sorted((r[5], r[7], r[8], r[3], r[9]) for r in cnxn.cursor().statistics("PEOPLE") if r.type != 0)
        self.assertEqual(rows, [("CITY", 1, "CITY", 1, "A"), ("NAME", 1, "NAME", 1, "A"),
                                ("NS", 1, "NAME", 1, "A"), ("NS", 2, "SAL", 1, "A"),
                                ("PNAME", 1, "NAME", 0, "A"), ("SALD", 1, "SAL", 1, "D")])
        unique = [r.index_name for r in cnxn.cursor().statistics("PEOPLE", unique=True) if r.type != 0]
        self.assertEqual(unique, ["PNAME"])
        cnxn.close()

    def test_the_unique_property_keeps_the_first_record_of_each_key(self):
        # An index made UNIQUE in the dBASE sense keeps one record of each
        # key: the INSERT or UPDATE that gives a second record a key already
        # there succeeds, and the index is left without it. A model of the
        # index follows the statements: a record holds its key's entry
        # while it keeps the key (deleted records keep theirs); a record
        # left out gets its key's entry when it changes to a key no record
        # holds. Perl XBase walks each index to the model's entries; a
        # compact .IDX and a descending .NTX, which it does not read, are read
        # by the driver through a copy with the property cleared (the byte
        # and bits that hold it given; live records only).
        perl = None
        kinds = [("NDX", "CreateType=DBASE3;ModifySql=1", "CREATE INDEX UN/UNIQUE ON T (NAME)", "UN.NDX", "", perl),
                 ("MDX tag", "CreateType=DBASE4;ModifySql=1", "CREATE INDEX UN/UNIQUE ON T (NAME)", "T.MDX", "UN", perl),
                 ("MDX tag DESC", "CreateType=DBASE4;ModifySql=1", "CREATE INDEX UN / UNIQUE ON T (NAME DESC)",
                  "T.MDX", "UN", perl),
                 ("IDX", "CreateType=FOXPRO1;ModifySql=1", "CREATE INDEX UN/UNIQUE ON T (NAME)", "UN.IDX", "", perl),
                 ("compact IDX", "CreateType=FOXPRO25;ModifySql=0", "CREATE UNIQUE INDEX UN.IDX ON T (NAME)",
                  "UN.IDX", "", (14, 0x01)),
                 ("CDX tag", "CreateType=FOXPRO25;ModifySql=1", "CREATE INDEX UN/UNIQUE ON T (NAME)", "T.CDX", "UN", perl),
                 ("CDX tag DESC", "CreateType=FOXPRO25;ModifySql=1", "CREATE INDEX UN/UNIQUE ON T (NAME DESC)",
                  "T.CDX", "UN", perl),
                 ("NTX", "CreateType=CLIPPER;ModifySql=1", "CREATE INDEX UN/UNIQUE ON T (NAME)", "UN.NTX", "", perl),
                 ("NTX DESC", "CreateType=CLIPPER;ModifySql=1", "CREATE INDEX UN/UNIQUE ON T (NAME DESC)",
                  "UN.NTX", "", (278, 0xFF))]
        for label, options, create, index, tag, unique_at in kinds:
            with self.subTest(kind=label):
                shutil.rmtree(self.data)
                os.mkdir(self.data)
                cnxn = pyodbc.connect(f"DSN=Tables;{options}", autocommit=True)
                cursor = cnxn.cursor()
                cursor.execute("CREATE TABLE T (NAME CHAR(10), CITY CHAR(8), ID NUMERIC(6,0))")
                # The build meets a duplicate too: it keeps the first record.
                names = ["K3", "K1", "K0", "K1"]
                for n, name in enumerate(names, 1):
                    cursor.execute("INSERT INTO T (NAME, CITY, ID) VALUES (?, 'C', ?)", name, n)
                cursor.execute(create)
                cnxn.close()
                if "ModifySql=0" in options:
                    with open(self.path("RERUZ.INI"), "w") as f:
                        f.write(f"[T.DBF]\nMAINTAIN0={index}\n")
                holders = {}
                for n, name in enumerate(names, 1):
                    holders.setdefault(name, n)
                live = set(range(1, len(names) + 1))
                rng = random.Random(7)
                cnxn = pyodbc.connect(f"DSN=Tables;{options}", autocommit=True)
                cursor = cnxn.cursor()
                for _ in range(150):
                    choice = rng.randrange(6)
                    name = f"K{rng.randrange(8)}"
                    if choice < 3 or not live:
                        names.append(name)
                        cursor.execute("INSERT INTO T (NAME, CITY, ID) VALUES (?, 'C', ?)", name, len(names))
                        live.add(len(names))
                        holders.setdefault(name, len(names))
                    elif choice < 5:
                        record = rng.choice(sorted(live))
                        cursor.execute("UPDATE T SET NAME = ? WHERE ID = ?", name, record)
                        # A record given the key it has already changes
                        # no index entry.
                        if names[record - 1] != name:
                            if holders.get(names[record - 1]) == record:
                                del holders[names[record - 1]]
                            names[record - 1] = name
                            holders.setdefault(name, record)
                    else:
                        record = rng.choice(sorted(live))
                        cursor.execute("DELETE FROM T WHERE ID = ?", record)
                        live.discard(record)
                    self.assertEqual(cursor.rowcount, 1)
                # Every row is read, the index serving no query.
                self.assertEqual(cursor.execute("SELECT COUNT(*) FROM T WHERE NAME = 'K3'").fetchone()[0],
                                 sum(1 for n in live if names[n - 1] == "K3"))
                cnxn.close()
                self.assertGreater(len(live), len(holders), "duplicates were skipped")
                if unique_at:
                    self.assertEqual(self.entries_read_by_the_driver(index, *unique_at),
                                     sorted((k, n) for k, n in holders.items() if n in live))
                else:
                    self.assertEqual(walk(self.path(index), tag), sorted(holders.items()))
                self.verify("T", "UN")

    def entries_read_by_the_driver(self, index, offset, bits):
        """The (key, record) entries of live records in an index over NAME
        of table T (ID the record number), read by the driver through a copy
        of the data directory in which the index's unique property (bits of
        the byte at offset) is cleared, so that a range is read through it:
        two ranges, as an index of every record (so it now reads) that a
        read meets whole must hold one key a record, and this one does not."""
        copy = self.data + "_read"
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(self.data, copy)
        path = os.path.join(copy, index)
        data = bytearray(read_bytes(path))
        data[offset] &= ~bits
        write_bytes(path, bytes(data))
        cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={copy}", autocommit=True)
        found = cnxn.cursor().execute("SELECT NAME, ID FROM T WHERE NAME >= 'K' AND NAME < 'K4'").fetchall()
        found += cnxn.cursor().execute("SELECT NAME, ID FROM T WHERE NAME >= 'K4'").fetchall()
        cnxn.close()
        shutil.rmtree(copy)
        return sorted((name.rstrip(), int(record)) for name, record in found)

    def production_table(self, table, extension):
        """An empty table NAME, CITY, SAL with a production index (.CDX or
        .MDX) of the tags NAME and CITY; returns the index's file name."""
        cnxn = self.connect()
        cnxn.cursor().execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
        cnxn.close()
        index = f"{table}.{extension}"
        if extension == "CDX":
            empty_cdx(self.path(index))
        else:
            empty_mdx(self.path(index), table)
        mark_production(self.path(f"{table}.DBF"))
        return index

    def test_four_processes_share_a_table_and_its_production_index(self):
        # Each process opens the index while the others write it, and
        # under K+V the processes write different tags of one .MDX at once.
        for scheme, table, extension in (("FOX", "FOXT", "CDX"), ("dBASE", "DBT4", "MDX"), ("K+V", "KVT4", "MDX")):
            with self.subTest(scheme=scheme):
                index = self.production_table(table, extension)
                cnxn = self.connect()
                names = sorted(r.index_name for r in cnxn.cursor().statistics(table) if r.type != 0)
                self.assertEqual(names, ["CITY", "NAME"])
                cnxn.close()
                rows = self.four_workers(table, scheme)
                self.assertEqual(walk(self.path(index), "NAME"), sorted((name, n) for n, name, _ in rows))
                self.assertEqual(walk(self.path(index), "CITY"), sorted((city, n) for n, _, city in rows))
                self.verify(table, "NAME", "CITY")

    def test_four_processes_share_a_table_and_its_listed_indexes(self):
        # The single-index files that RERUZ.INI lists after CREATE INDEX,
        # each under the schemes of the programs that write it.
        for scheme, create_type, extension in (("dBASE", "DBASE3", "NDX"), ("K+V", "DBASE3", "NDX"),
                                               ("CLIPPER", "CLIPPER", "NTX"), ("FOX", "FOXPRO1", "IDX")):
            with self.subTest(scheme=scheme, kind=extension):
                table = f"L{extension}{scheme[0]}"
                cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql=1", autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                cnxn.execute(f"CREATE INDEX {table}N ON {table} (NAME)")
                cnxn.execute(f"CREATE INDEX {table}C ON {table} (CITY)")
                cnxn.close()
                rows = self.four_workers(table, scheme)
                self.assertEqual(walk(self.path(f"{table}N.{extension}")),
                                 sorted((name, n) for n, name, _ in rows))
                self.assertEqual(walk(self.path(f"{table}C.{extension}")),
                                 sorted((city, n) for n, _, city in rows))
                self.verify(table, f"{table}N", f"{table}C")

    def test_four_processes_committing_transactions_share_a_table_and_its_listed_indexes(self):
        # As above, each process committing transactions of 7 statements:
        # a commit writes its records, its index pages and the record count
        # once, at its end, the records first, under the locks that keep the
        # others out of the indexes until then (CLIPPER counts the records
        # by the file's size). A fifth process reads the table meanwhile.
        for scheme in ("dBASE", "K+V", "CLIPPER"):
            with self.subTest(scheme=scheme):
                table = f"T{scheme[0]}"
                cnxn = pyodbc.connect("DSN=Tables;CreateType=DBASE3;ModifySql=1", autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                cnxn.execute(f"CREATE INDEX {table}N ON {table} (NAME)")
                cnxn.execute(f"CREATE INDEX {table}C ON {table} (CITY)")
                cnxn.close()
                rows = self.four_workers(table, scheme, commit_every=7, read=True)
                self.assertEqual(walk(self.path(f"{table}N.NDX")), sorted((name, n) for n, name, _ in rows))
                self.assertEqual(walk(self.path(f"{table}C.NDX")), sorted((city, n) for n, _, city in rows))
                self.verify(table, f"{table}N", f"{table}C")

    def test_four_processes_committing_transactions_share_a_table_and_its_production_index(self):
        # As above with the tags of a production index, whose commits hold
        # their index pages and tag headers until the end of the commit,
        # under the file's one write lock: the reader never meets a page
        # or a header of a commit half written.
        for scheme, table, extension in (("dBASE", "CMDX", "MDX"), ("FOX", "CCDX", "CDX")):
            with self.subTest(scheme=scheme):
                index = self.production_table(table, extension)
                rows = self.four_workers(table, scheme, commit_every=7, read=True)
                self.assertEqual(walk(self.path(index), "NAME"), sorted((name, n) for n, name, _ in rows))
                self.assertEqual(walk(self.path(index), "CITY"), sorted((city, n) for n, _, city in rows))
                self.verify(table, "NAME", "CITY")

    def test_a_commit_into_a_production_index_is_seen_by_another_process_once_it_ends(self):
        # A transaction of 3,000 INSERTs into a table whose .MDX or .CDX
        # holds two tags: until the commit, another process reads through
        # the index what was there before, and the index file is as it
        # was; after it, that process finds every row through each tag,
        # at once, and the indexes pass VERIFY INDEX. A second commit then
        # changes and deletes rows the first added, after another process
        # added rows of its own.
        for scheme, table, extension in (("dBASE", "SMDX", "MDX"), ("FOX", "SCDX", "CDX")):
            with self.subTest(scheme=scheme):
                index = self.production_table(table, extension)
                connection = f"DRIVER={{KvDbase}};DB={self.data};LCOMP={scheme}"
                cnxn = pyodbc.connect(connection, autocommit=True)
                for i in range(50):
                    cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('B{i:04d}', 'C{i % 7}', {i})")
                other = subprocess.Popen([sys.executable, __file__, "session", connection],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

                def ask(statement):
                    other.stdin.write(statement + "\n")
                    other.stdin.flush()
                    return other.stdout.readline().strip()
                count_names = f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'N' AND NAME < 'O'"
                count_cities = f"SELECT COUNT(*) FROM {table} WHERE CITY = 'K3'"
                try:
                    self.assertEqual(ask(f"SELECT NAME FROM {table} WHERE NAME >= 'B0010'"), "ok")
                    cnxn.autocommit = False
                    cursor = cnxn.cursor()
                    before = read_bytes(self.path(index))
                    for i in range(3000):
                        cursor.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES (?, ?, ?)",
                                       f"N{i * 7919 % 3000:05d}", f"K{i % 9}", i)
                    self.assertEqual(read_bytes(self.path(index)), before, "nothing is written before the commit")
                    seen = counted_elsewhere(connection, count_names)
                    self.assertEqual(seen.stdout.strip(), "0", seen.stderr)
                    cnxn.commit()
                    for statement, expected in ((count_names, 3000), (count_cities, 333)):
                        seen = counted_elsewhere(connection, statement)
                        self.assertEqual(seen.stdout.strip(), str(expected), seen.stderr)
                    # The session that had the table open before sees them too,
                    # and its writes grow the index file behind the committer,
                    # whose next commit takes new pages after them.
                    self.assertEqual(ask(f"DELETE FROM {table} WHERE NAME = 'B0001'"), "ok")
                    for i in range(300):
                        self.assertEqual(ask(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES "
                                             f"('O{i * 7 % 300:04d}', 'P{i % 5}', {i})"), "ok")
                    cursor.execute(f"UPDATE {table} SET CITY = 'MOVED' WHERE NAME >= 'N00100' AND NAME < 'N00200'")
                    cursor.execute(f"DELETE FROM {table} WHERE NAME >= 'N02000'")
                    cnxn.commit()
                    self.assertEqual(ask(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N00150X', 'K3', 1)"), "ok")
                finally:
                    other.stdin.close()
                    other.wait(timeout=120)
                self.assertEqual(cnxn.execute(count_names).fetchone()[0], 2001)
                self.assertEqual(cnxn.execute(f"SELECT COUNT(*) FROM {table} WHERE CITY = 'MOVED'").fetchone()[0], 100)
                cnxn.close()
                rows = records(self.path(f"{table}.DBF"))
                self.assertEqual(len(rows), 3351, "deleted records keep their keys")
                self.assertEqual(walk(self.path(index), "NAME"), sorted((name, n) for n, name, _ in rows))
                self.assertEqual(walk(self.path(index), "CITY"), sorted((city, n) for n, _, city in rows))
                self.verify(table, "NAME", "CITY")

    def test_a_commit_killed_while_it_writes_a_production_index_leaves_it_refused(self):
        # A commit of 2,000 INSERTs into a table with an .MDX or a .CDX is
        # killed after the first of its held index pages reached the file:
        # the mark beside the table, opened before the first record of the
        # commit, says that a change never ended. Another process's reads
        # through the index fail with 1214, a scan reads the table, and
        # PACK rebuilds the index from what the table holds.
        for scheme, table, extension in (("dBASE", "KMDX", "MDX"), ("FOX", "KCDX", "CDX")):
            with self.subTest(scheme=scheme):
                self.production_table(table, extension)
                dsn = f"DRIVER={{KvDbase}};DB={self.data};LCOMP={scheme}"
                cnxn = pyodbc.connect(dsn, autocommit=True)
                for i in range(40):
                    cnxn.execute(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('B{i:04d}', 'C', {i})")
                cnxn.close()
                statements = ";".join(f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N{i * 37 % 2000:05d}', "
                                      f"'K{i % 9}', {i})" for i in range(2000))
                self.assertEqual(killed_at("index-write", dsn, statements, autocommit=False), -9)
                self.assertIn(f"{table}.D$I", os.listdir(self.data))
                query = f"SELECT COUNT(*) FROM {table} WHERE NAME >= 'B0010'"
                seen = counted_elsewhere(dsn, query)
                self.assertIn("Index file is out of date", seen.stderr)
                cnxn = pyodbc.connect(dsn, autocommit=True)
                scanned = cnxn.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]
                self.assertEqual(scanned, len(records(self.path(f"{table}.DBF"))))
                cnxn.execute(f"PACK {table}")
                self.assertEqual(cnxn.execute(query).fetchone()[0], scanned - 10)
                cnxn.close()
                self.verify(table, "NAME", "CITY")
                self.assertEqual([n for n in os.listdir(self.data) if "$" in n], [])

    def four_workers(self, table, scheme, commit_every=0, read=False):
        """Four processes inserting, updating and deleting their own rows of
        the table at once, with read a fifth reading it (reader) until they
        end; returns the table's records, each row once."""
        piped = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, "text": True}
        processes = [subprocess.Popen([sys.executable, __file__, "worker", self.data, table, scheme,
                                       str(n), str(100 + n), str(commit_every)], **piped) for n in range(4)]
        stop = os.path.join(self.dir, f"{table}.stop")
        looker = subprocess.Popen([sys.executable, __file__, "reader", self.data, table, scheme, stop],
                                  **piped) if read else None
        # Every process is waited for before any verdict, so that none still
        # uses the data directory when the next test empties it.
        answers = [p.communicate(timeout=240) for p in processes]
        if looker:
            write_bytes(stop, b"")
            answers.append(looker.communicate(timeout=240))
            os.remove(stop)
        ended(self, processes + ([looker] if looker else []), 240, answers)
        rows = records(self.path(f"{table}.DBF"))
        self.assertGreater(len(rows), 100)
        self.assertEqual(len(rows), len({name for _, name, _ in rows}), "every row once")
        return rows

    def test_readers_of_a_standard_idx_see_each_change_whole(self):
        # Four processes move keys of a unique standard .IDX in transactions
        # (UPDATE ... WHERE ID = n, then COMMIT) while two count the rows
        # through it: a writer keeps the readers out of the file while it
        # writes any change's nodes, and a statement's unique check reads
        # the index under its read lock, so a count never meets a key moved
        # half-way (counted twice, or not at all) and no one meets a node
        # half written or kept from before another's change (a false "Not a
        # valid index file", "Index file is out of date" or 23000).
        rows = 600
        for create_type in ("FOXBASE", "FOXPRO1"):
            with self.subTest(create_type=create_type):
                table = f"M{create_type}"
                cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql=1", autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (ID NUMERIC(9,0), N NUMERIC(8,0))")
                cnxn.execute(f"CREATE UNIQUE INDEX {table}I ON {table} (ID)")
                cnxn.autocommit = False
                for i in range(rows):
                    cnxn.execute(f"INSERT INTO {table} (ID, N) VALUES ({i * MOVERS + i % MOVERS}, {i})")
                cnxn.commit()
                cnxn.close()
                seconds = "1.5"
                children = [subprocess.Popen([sys.executable, __file__, "mover", self.data, table, str(n), seconds,
                                              str(rows)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                            for n in range(MOVERS)]
                children += [subprocess.Popen([sys.executable, __file__, "counter", self.data, table, seconds,
                                               str(rows)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                             for _ in range(2)]
                answers = ended(self, children, 120)
                self.assertEqual([out.strip() for out in answers], [""] * (MOVERS + 2))
                self.verify(table, f"{table}I")

    def test_readers_of_a_standard_idx_never_meet_a_key_before_its_record_is_counted(self):
        # Four processes append rows to a table with a standard .IDX in
        # manual-commit transactions while two count rows through it. A
        # reader of a standard .IDX is kept out only while a writer writes
        # a key change's nodes, not for the writer's whole commit: the
        # commit counts each appended record in the header before its key,
        # so that no reader meets a key whose record the table does not
        # count yet (a false "Index file is out of date").
        seconds = "3"
        for create_type, scheme in (("FOXBASE", "dBASE"), ("FOXBASE", "FOX"), ("FOXPRO1", "dBASE")):
            with self.subTest(create_type=create_type, scheme=scheme):
                table = f"A{create_type[3]}{scheme[0]}"
                cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql=1", autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                cnxn.execute(f"CREATE INDEX {table}N ON {table} (NAME)")
                cnxn.close()
                children = [subprocess.Popen([sys.executable, __file__, "appender", self.data, table, scheme,
                                              create_type, str(n), seconds], stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, text=True)
                            for n in range(4)]
                children += [subprocess.Popen([sys.executable, __file__, "index_reader", self.data, table, scheme,
                                               create_type, seconds], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              text=True)
                             for _ in range(2)]
                answers = ended(self, children, 120)
                self.assertEqual([out.strip() for out in answers], [""] * 6)
                self.verify(table, f"{table}N")

    def test_an_empty_tree_beside_a_counted_record_is_judged_by_the_writers_mark(self):
        # The first commit into a table whose .IDX has no tree yet counts
        # its record in the header before it writes the key that makes the
        # root. A reader that comes in between meets a record and an empty
        # tree: while the writer's change is under way (its counter in the
        # mark odd, its slot locked) that is no fault of the index; once the
        # writer is gone with its change open, the index is out of date;
        # with no change of any writer it is not the table's index at all.
        cnxn = pyodbc.connect("DSN=Tables;CreateType=FOXPRO1;ModifySql=1", autocommit=True)
        cnxn.execute("CREATE TABLE FIRST (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
        cnxn.execute("CREATE INDEX FIRSTN ON FIRST (NAME)")
        cnxn.close()
        self.assertEqual(walk(self.path("FIRSTN.IDX")), [], "an empty root")
        # The writer's record and its count, as the commit leaves them before
        # the key.
        data = bytearray(read_bytes(self.path("FIRST.DBF")))
        count, header, length = struct.unpack_from("<IHH", data, 4)
        self.assertEqual(count, 0)
        record = b" " + b"P0R0".ljust(10) + b"C".ljust(8)
        record += b"1.00".rjust(length - len(record))
        data[header:] = record + b"\x1a"
        struct.pack_into("<I", data, 4, 1)
        write_bytes(self.path("FIRST.DBF"), bytes(data))
        # The writer's mark: slot 0 odd, its 4 bytes locked by a live process.
        write_bytes(self.path("FIRST.D$I"), struct.pack("<I", 1) + bytes(1020))
        holder = subprocess.Popen([sys.executable, "-c", "import fcntl,sys\n"
                                   "f=open(sys.argv[1],'r+b')\n"
                                   "fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB,4,0)\n"
                                   "print('ready',flush=True)\n"
                                   "sys.stdin.readline()\n", self.path("FIRST.D$I")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "ready")
            queries = ("SELECT COUNT(*) FROM FIRST WHERE NAME = 'P1R0'",
                       "SELECT COUNT(*) FROM FIRST WHERE NAME >= 'P' AND NAME < 'Q'")
            cnxn = self.connect()
            for query in queries:
                with self.subTest(writer="live", query=query):
                    self.assertEqual(cnxn.execute(query).fetchone()[0], 0)
            cnxn.close()
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        for writer, text in (("gone", "Index file is out of date"), ("none", "Not a valid index file")):
            if writer == "none":
                os.remove(self.path("FIRST.D$I"))
            cnxn = self.connect()
            for query in queries:
                with self.subTest(writer=writer, query=query):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.execute(query).fetchone()
                    self.assertIn(text, str(caught.exception))
            cnxn.close()

    def test_verify_index_while_another_process_appends_finds_the_index_whole(self):
        # VERIFY INDEX while another process appends. Under K+V a writer
        # takes each index's lock only for its key, after its record is
        # written and counted: the test holds the gate of the first index's
        # lock region (0x1BF of an .NDX) until the writer's record is
        # counted, so that the writer waits there, its change under way
        # (its counter in the mark odd) and the second index without its
        # key. VERIFY INDEX of the second index then meets a record no key
        # names: it waits for the writer's change to end and verifies again
        # (it said "Not a valid index file"). It answers only once the
        # test lets the writer go, after two seconds.
        import fcntl
        import select
        dsn = "DSN=Tables;CreateType=DBASE3;ModifySql=1;LCOMP=K+V"
        cnxn = pyodbc.connect(dsn, autocommit=True)
        cnxn.execute("CREATE TABLE VAPP (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
        for i in range(50):
            cnxn.execute(f"INSERT INTO VAPP (NAME, CITY, SAL) VALUES ('N{i:03d}', 'C{i % 7}', {i})")
        cnxn.execute("CREATE INDEX VAPPN ON VAPP (NAME)")
        cnxn.execute("CREATE INDEX VAPPC ON VAPP (CITY)")
        cnxn.close()
        table = self.path("VAPP.DBF")

        def counted():
            with open(table, "rb") as f:
                return struct.unpack_from("<I", f.read(8), 4)[0]

        statement = ("import pyodbc, sys\n"
                     "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
                     "try:\n"
                     "    c.execute(sys.argv[2])\n"
                     "    print('ok', flush=True)\n"
                     "except pyodbc.Error as e:\n"
                     "    print(e, flush=True)\n")
        cities = read_bytes(self.path("VAPPC.NDX"))
        gate = open(self.path("VAPPN.NDX"), "r+b")
        fcntl.lockf(gate, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0x1BF)
        writer = subprocess.Popen([sys.executable, "-c", statement, dsn,
                                   "INSERT INTO VAPP (NAME, CITY, SAL) VALUES ('N025X', 'C9', 1)"],
                                  stdout=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while counted() != 51 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(counted(), 51, "the writer's record is counted")
        self.assertEqual(read_bytes(self.path("VAPPC.NDX")), cities, "the second index waits for its key")
        verifier = subprocess.Popen([sys.executable, "-c", statement, dsn, "VERIFY INDEX VAPP.VAPPC"],
                                    stdout=subprocess.PIPE, text=True)
        answered_early = bool(select.select([verifier.stdout], [], [], 2)[0])
        gate.close()
        self.assertEqual(writer.communicate(timeout=60)[0].strip(), "ok")
        answer = verifier.communicate(timeout=60)[0].strip()
        self.assertEqual((answered_early, answer), (False, "ok"))
        self.verify("VAPP", "VAPPN", "VAPPC")

        # And at any moment: two processes append rows in transactions (an
        # UPDATE and a DELETE among them) while a third runs VERIFY INDEX
        # again and again, under the dBASE scheme (where a commit holds the
        # index's lock from its first record to its last key, and a count
        # read before the verifier's lock missed the records committed in
        # between) and under K+V; every VERIFY INDEX passes.
        for create_type, scheme in (("DBASE3", "dBASE"), ("DBASE4", "dBASE"), ("DBASE3", "K+V")):
            with self.subTest(create_type=create_type, scheme=scheme):
                table = f"VA{create_type[-1]}{scheme[0]}"
                index = f"{table}N"
                cnxn = pyodbc.connect(f"DSN=Tables;CreateType={create_type};ModifySql=1", autocommit=True)
                cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), CITY CHAR(8), SAL NUMERIC(8,2))")
                cnxn.execute(f"CREATE INDEX {index} ON {table} (NAME)")
                cnxn.close()
                seconds = "2"
                children = [subprocess.Popen([sys.executable, __file__, "appender", self.data, table, scheme,
                                              create_type, str(n), seconds], stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, text=True)
                            for n in range(2)]
                children.append(subprocess.Popen([sys.executable, __file__, "verifier", self.data, table, index,
                                                  scheme, create_type, seconds], stdout=subprocess.PIPE,
                                                 stderr=subprocess.PIPE, text=True))
                answers = ended(self, children, 120)
                self.assertEqual([out.strip() for out in answers[:2]], ["", ""])
                runs, _, failures = answers[2].strip().partition(" ")
                self.assertEqual(failures, "", f"{runs} runs")
                self.verify(table, index)

    def test_a_transactions_unique_check_reads_the_index_as_another_process_left_it(self):
        # A connection keeps the table open (a cursor) with the pages of a
        # unique .IDX it read; another process then gives ID 7 to another
        # row. A statement of a transaction that takes the freed key 7
        # reads the index again under its read lock: no false 23000 from
        # the pages it kept.
        cnxn = pyodbc.connect("DSN=Tables;CreateType=FOXPRO1", autocommit=True)
        cnxn.execute("CREATE TABLE U (ID NUMERIC(9,0), N NUMERIC(8,0))")
        cnxn.execute("CREATE UNIQUE INDEX UID ON U (ID)")
        cnxn.autocommit = False
        for i in range(400):
            cnxn.execute(f"INSERT INTO U (ID, N) VALUES ({i}, {i})")
        cnxn.commit()
        held = cnxn.cursor()
        held.execute("SELECT N FROM U WHERE ID >= 5 AND ID <= 6")
        self.assertEqual(held.fetchone()[0], 5)
        other = OtherProcess("DSN=Tables")
        self.assertEqual(other.execute("UPDATE U SET ID = 100007 WHERE ID = 7"), "ok")
        self.assertEqual(other.close(), 0)
        cnxn.execute("UPDATE U SET ID = 7 WHERE N = 300")
        cnxn.commit()
        self.assertEqual([r[0] for r in cnxn.execute("SELECT N FROM U WHERE ID = 7").fetchall()], [300])
        held.close()
        cnxn.close()
        self.verify("U", "UID")

    def test_index_locks_of_a_transaction_show_in_proc_locks(self):
        # A transaction's statements go to its change log and lock only the
        # rows they change; its commit writes the table and the indexes
        # under the index locks of the scheme, which other programs see in
        # /proc/locks: the production index's one lock byte under dBASE
        # (.MDX) and FOX (.CDX), held through the whole commit; under K+V
        # each tag's 64-byte region for each key change. Pages added to an
        # .MDX take its allocation byte besides (under dBASE the byte below
        # the lock byte, which the kernel shows merged with it). The commit,
        # in a process of its own, is held at its first index write
        # (KV_DBASE_HOLD_AT) while /proc/locks is read; nothing is left
        # locked after it.
        def regions(*tag_blocks):
            return {(b * 512 + 0x1C0, b * 512 + 0x1FF) for b in tag_blocks}
        schemes = (("dBASE", "MDX", {(0x6FFFFFFE, 0x6FFFFFFE)}, {(0x6FFFFFFD, 0x6FFFFFFE)}),
                   ("FOX", "CDX", {(0x3FFFFFFE, 0x3FFFFFFE)}, set()),
                   ("K+V", "MDX", set(), regions(4, 6) | {(0x1FF, 0x1FF)}))
        for n, (scheme, extension, always, transient) in enumerate(schemes):
            with self.subTest(scheme=scheme):
                table = f"LOCKS{n}"
                index = self.path(self.production_table(table, extension))
                statements = [f"INSERT INTO {table} (NAME, CITY, SAL) VALUES ('N{i * 7919 % 1500}', 'C{i % 9}', {i})"
                              for i in range(1500)]
                statements.append(f"UPDATE {table} SET NAME = 'MOVED' WHERE NAME = 'N1'")
                seen = held_at("index-write", f"DSN=Tables;LCOMP={scheme}", statements,
                               lambda: locked_ranges(index), os.path.join(self.dir, f"hold{n}"))
                if always:
                    self.assertTrue(always <= seen, f"seen {sorted(seen)}")
                else:
                    self.assertNotEqual(seen, set())
                self.assertTrue(seen <= always | transient, f"seen {sorted(seen)}")
                self.assertEqual(locked_ranges(index), [])
                self.assertEqual(locked_ranges(self.path(f"{table}.DBF")), [])
                self.assertEqual(len(walk(index, "NAME")), 1500)

if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "worker":
        worker(*sys.argv[2:5], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "reader":
        reader(*sys.argv[2:6])
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "inserter":
        inserter(*sys.argv[2:5], int(sys.argv[5]), int(sys.argv[6]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "mover":
        mover(sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "counter":
        counter(sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "appender":
        appender(*sys.argv[2:6], int(sys.argv[6]), float(sys.argv[7]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "verifier":
        verifier(*sys.argv[2:7], float(sys.argv[7]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "index_reader":
        index_reader(*sys.argv[2:6], float(sys.argv[6]))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "session":
        session(sys.argv[2])
        sys.exit(0)
    unittest.main()
