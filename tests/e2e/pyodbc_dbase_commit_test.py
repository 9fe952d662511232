"""Commits of the dBASE driver through the unixODBC Driver Manager from
pyodbc: the unique-key check a statement of a transaction makes and the
one its commit makes agree (a key the transaction frees is free, in every
dialect); two processes committing changes to two unique indexes in
opposite orders both end, each taking the index locks in the one order
every writer takes them in, and so do two committing changes to two
tables; a commit that fails on a write it can foresee (its directory made
unwritable, a file-size limit, a nearly full disk) writes nothing of any
table of its transaction, which it still holds."""

import fcntl
import os
import platform
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pyodbc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import flattest_tables  # noqa: E402

DRIVER = os.environ.get("KV_DBASE_DRIVER", "")

# CreateType, the index files' extension, the tag of a unique index in a
# production index ("" for an index file of its own, listed in RERUZ.INI).
KINDS = (("DBASE3", "NDX", ""), ("CLIPPER", "NTX", ""), ("FOXPRO1", "IDX", ""), ("DBASE5", "MDX", "UNAME"),
         ("FOXPRO25", "CDX", "UNAME"))

# The system calls of a process asleep between two tries of a lock.
SLEEP_CALLS = {"x86_64": {35, 230}, "aarch64": {101, 115}}.get(platform.machine(), set())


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


def sleeping(pid):
    """Whether the process sits in a sleep between two tries of a lock."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return int(f.read().split()[0]) in SLEEP_CALLS
    except (OSError, ValueError, IndexError):
        return False


def committer(connection, as_nobody):
    """A child's transaction: runs each line of stdin on a connection in
    manual-commit mode and answers each, "ok" or the error: COMMIT and
    ROLLBACK end the transaction, LIMIT n sets the process's file-size
    limit (RLIMIT_FSIZE) to n bytes and UNLIMIT lifts it, anything else is
    a statement. as_nobody "1": a process of root's first becomes nobody,
    whom file modes bind."""
    if as_nobody == "1" and os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)
    cnxn = pyodbc.connect(connection, autocommit=False)
    _, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    for line in sys.stdin:
        line = line.strip()
        try:
            if line == "COMMIT":
                cnxn.commit()
            elif line == "ROLLBACK":
                cnxn.rollback()
            elif line.startswith("LIMIT "):
                resource.setrlimit(resource.RLIMIT_FSIZE, (int(line.split()[1]), hard))
            elif line == "UNLIMIT":
                resource.setrlimit(resource.RLIMIT_FSIZE, (hard, hard))
            else:
                cnxn.execute(line)
            answer = "ok"
        except pyodbc.Error as e:
            answer = " ".join(str(a) for a in e.args).replace("\n", " ")
        print(answer, flush=True)
    cnxn.close()


class Committer:
    """A committer() in a child process."""

    def __init__(self, connection, as_nobody=False):
        self.child = subprocess.Popen([sys.executable, __file__, "committer", connection, "1" if as_nobody else "0"],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(self, line):
        self.child.stdin.write(line + "\n")
        self.child.stdin.flush()

    def answer(self, timeout=120):
        """The answer to the last line sent, within timeout seconds; the
        child is killed and None given when it does not come."""
        ready, _, _ = select.select([self.child.stdout], [], [], timeout)
        if not ready:
            self.child.kill()
            self.child.wait()
            return None
        return self.child.stdout.readline().strip()

    def execute(self, line):
        self.send(line)
        return self.answer()

    def close(self):
        if self.child.poll() is None:
            self.child.stdin.close()
            self.child.wait(timeout=60)
        for pipe in (self.child.stdin, self.child.stdout):
            if not pipe.closed:
                pipe.close()


@unittest.skipUnless(DRIVER, "the dBASE driver is not given")
class DbaseCommitTest(unittest.TestCase):
    # unixODBC keeps what it read of its configuration while the files'
    # time stamps stay in the same second: one configuration for the class,
    # an empty data directory for each case.
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvdbfcm")
        cls.data = os.path.join(cls.dir, "data")
        flattest_tables.private_configuration(cls.dir, f"[KvDbase]\nDriver={DRIVER}\n", "")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def fresh(self, create_type):
        shutil.rmtree(self.data, ignore_errors=True)
        os.mkdir(self.data)
        return f"DRIVER={{KvDbase}};DB={self.data};CT={create_type}"

    def path(self, name):
        return os.path.join(self.data, name)

    def verify(self, connection, table, index):
        cnxn = pyodbc.connect(connection, autocommit=True)
        cnxn.execute(f"VERIFY INDEX {table}.{index}")
        cnxn.close()

    def test_a_key_the_transaction_frees_is_free_for_its_statements_and_its_commit(self):
        # A row holds 'A' in a unique index; the transaction deletes it or
        # gives it another key, and then a row takes 'A': a new row, or
        # another stored row (before the first in the table, so that the
        # commit writes the taker first). The statement allows it, as an
        # autocommit statement would, and so does the commit, which leaves
        # 'A' to the taker alone. A key the transaction does not free stays
        # taken: the statement is refused with 23000.
        cases = (
            ("delete, then insert", ["DELETE FROM T WHERE NAME = 'A'", "INSERT INTO T VALUES ('A', 9)"],
             [("A", 9), ("B", 1)]),
            ("move away, then insert", ["UPDATE T SET NAME = 'Z' WHERE NAME = 'A'", "INSERT INTO T VALUES ('A', 9)"],
             [("A", 9), ("B", 1), ("Z", 2)]),
            ("a row before it takes it", ["UPDATE T SET NAME = 'Z' WHERE NAME = 'A'",
                                          "UPDATE T SET NAME = 'A' WHERE NAME = 'B'"],
             [("A", 1), ("Z", 2)]),
            ("a row before it takes it, then it goes", ["UPDATE T SET NAME = 'A' WHERE NAME = 'B'",
                                                        "DELETE FROM T WHERE N = 2"],
             None),
        )
        for create_type, _, tag in KINDS:
            for name, statements, expected in cases:
                with self.subTest(kind=create_type, case=name):
                    connection = self.fresh(create_type)
                    cnxn = pyodbc.connect(connection, autocommit=True)
                    cnxn.execute("CREATE TABLE T (NAME CHAR(10), N NUMERIC(4,0))")
                    cnxn.execute(f"CREATE UNIQUE INDEX {tag or 'TNAME'} ON T (NAME)")
                    cnxn.execute("INSERT INTO T VALUES ('B', 1)")
                    cnxn.execute("INSERT INTO T VALUES ('A', 2)")
                    manual = pyodbc.connect(connection, autocommit=False)
                    if expected is None:
                        # 'A' is still taken when the statement runs.
                        with self.assertRaises(pyodbc.Error) as caught:
                            manual.execute(statements[0])
                        self.assertEqual(caught.exception.args[0], "23000")
                        manual.rollback()
                        manual.close()
                        cnxn.close()
                        continue
                    for sql in statements:
                        manual.execute(sql)
                    manual.commit()
                    manual.close()
                    rows = sorted((r[0].rstrip(), int(r[1])) for r in cnxn.execute("SELECT NAME, N FROM T"))
                    self.assertEqual(rows, expected)
                    self.assertEqual([int(r[0]) for r in cnxn.execute("SELECT N FROM T WHERE NAME = 'A'")],
                                     [n for k, n in expected if k == "A"])
                    cnxn.close()
                    self.verify(connection, "T", tag or "TNAME")

    def two_unique_indexes(self, create_type):
        """A table of ten rows with unique indexes on NAME and on CODE, each
        a file of its own; its connection string and the two index files
        in the order every writer locks them in (device, inode)."""
        connection = self.fresh(create_type)
        cnxn = pyodbc.connect(connection, autocommit=True)
        cnxn.execute("CREATE TABLE T (NAME CHAR(10), CODE CHAR(6), N NUMERIC(4,0))")
        cnxn.execute("CREATE UNIQUE INDEX TNAME ON T (NAME)")
        cnxn.execute("CREATE UNIQUE INDEX TCODE ON T (CODE)")
        for n in range(1, 11):
            cnxn.execute(f"INSERT INTO T VALUES ('N{n}', 'C{n}', {n})")
        cnxn.close()
        files = [os.path.join(self.data, n) for n in os.listdir(self.data) if n.upper().startswith("TNAME.") or
                 n.upper().startswith("TCODE.")]
        files.sort(key=lambda p: (os.stat(p).st_dev, os.stat(p).st_ino))
        return connection, files

    # Two transactions over the table of two_unique_indexes, each changing
    # the key of one index in an early record and the other's in a later
    # one, in opposite orders.
    OPPOSITE = (["UPDATE T SET NAME = 'M1' WHERE N = 1", "UPDATE T SET CODE = 'D9' WHERE N = 9"],
                ["UPDATE T SET CODE = 'D2' WHERE N = 2", "UPDATE T SET NAME = 'M8' WHERE N = 8"])

    def test_a_commit_waits_for_no_index_lock_while_it_holds_one_that_sorts_after_it(self):
        # The first index file in lock order is held by this process. A
        # commit then waits for it holding no lock of the second file, also
        # when the first row it changes enters the second file's index
        # (whose key it changes in an earlier record than the first's);
        # once the file is let go, the commit ends and both keys are in.
        if not SLEEP_CALLS:
            self.skipTest(f"the sleep system calls of {platform.machine()} are not known here")
        for create_type in ("DBASE3", "CLIPPER", "FOXPRO1"):
            for first_row_enters in ("the second", "the first"):
                with self.subTest(kind=create_type, first_row_enters=first_row_enters):
                    connection, (first, second) = self.two_unique_indexes(create_type)
                    # The column of each file's index: TNAME.* over NAME,
                    # TCODE.* over CODE.
                    columns = ["NAME" if os.path.basename(f).upper().startswith("TNAME") else "CODE"
                               for f in (first, second)]
                    early, late = (columns[1], columns[0]) if first_row_enters == "the second" else columns
                    statements = [f"UPDATE T SET {early} = 'E1' WHERE N = 1", f"UPDATE T SET {late} = 'L9' WHERE N = 9"]
                    child = Committer(connection)
                    for sql in statements:
                        self.assertEqual(child.execute(sql), "ok")
                    with open(first, "r+b") as held:
                        fcntl.lockf(held, fcntl.LOCK_EX, 0, 0)
                        child.send("COMMIT")
                        # Once the child has slept a tenth of a second with
                        # the same locks of the second file, it waits for
                        # the first.
                        steady_since, holds, settled = time.monotonic(), None, False
                        deadline = time.monotonic() + 60
                        while not settled and time.monotonic() < deadline and child.child.poll() is None:
                            time.sleep(0.002)
                            now_holds = bool(locked_ranges(second))
                            if not sleeping(child.child.pid) or now_holds != holds:
                                steady_since = time.monotonic()
                            holds = now_holds
                            settled = sleeping(child.child.pid) and time.monotonic() - steady_since >= 0.1
                        self.assertTrue(settled, "the commit did not wait for the first index file")
                        self.assertFalse(holds, "the commit held the second index file while it waited")
                        fcntl.lockf(held, fcntl.LOCK_UN, 0, 0)
                    self.assertEqual(child.answer(120), "ok")
                    child.close()
                    cnxn = pyodbc.connect(connection, autocommit=True)
                    self.assertEqual(cnxn.execute(f"SELECT N FROM T WHERE {early} = 'E1'").fetchone()[0], 1)
                    self.assertEqual(cnxn.execute(f"SELECT N FROM T WHERE {late} = 'L9'").fetchone()[0], 9)
                    cnxn.close()
                    self.assertEqual(locked_ranges(first), [])
                    self.assertEqual(locked_ranges(second), [])

    def test_two_processes_committing_opposite_orders_both_end(self):
        # Both transactions ready in processes of their own, their COMMITs
        # sent at once, a few rounds: each commit ends, within a generous
        # bound (a hang fails the test), and every change is in.
        for create_type in ("DBASE3", "CLIPPER", "FOXPRO1"):
            with self.subTest(kind=create_type):
                for round_number in range(4):
                    connection, _ = self.two_unique_indexes(create_type)
                    children = [Committer(connection) for _ in self.OPPOSITE]
                    for child, statements in zip(children, self.OPPOSITE):
                        for sql in statements:
                            self.assertEqual(child.execute(sql), "ok")
                    for child in children:
                        child.send("COMMIT")
                    answers = [child.answer(120) for child in children]
                    for child in children:
                        child.close()
                    self.assertEqual(answers, ["ok", "ok"], f"round {round_number}: None is a commit that hung")
                    cnxn = pyodbc.connect(connection, autocommit=True)
                    rows = sorted((r[0].rstrip(), r[1].rstrip()) for r in cnxn.execute("SELECT NAME, CODE FROM T"))
                    cnxn.close()
                    self.assertIn(("M1", "C1"), rows)
                    self.assertIn(("N9", "D9"), rows)
                    self.assertIn(("N2", "D2"), rows)
                    self.assertIn(("M8", "C8"), rows)
                    self.verify(connection, "T", "TNAME")
                    self.verify(connection, "T", "TCODE")

    # ---- a commit that fails on its own writes
    #
    # Table T (NAME CHAR(50), CODE CHAR(2), N NUMERIC(4,0)) with an index
    # over NAME+NAME, whose key (100 bytes) makes the index grow faster than
    # the table, and 40 rows. The transaction deletes a row, changes a
    # column no key reads, moves a key and inserts 20 rows. With two
    # tables, T1 and T2 of that form: the one whose file sorts first in the
    # order a commit takes tables in (device, inode) only has a column no
    # key reads changed, which needs neither the index mark nor room in
    # its index, the other takes the changes above; a commit that wrote
    # table by table would write the first's part before it met the
    # second's failure.

    T_ROWS = 40

    def failing_commit_tables(self, create_type, tag, two_tables):
        """The connection string, the table that takes the changes, and the
        one that only has a column changed (None for one table)."""
        connection = self.fresh(create_type)
        cnxn = pyodbc.connect(connection, autocommit=True)
        names = ["T1", "T2"] if two_tables else ["T"]
        for table in names:
            cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(50), CODE CHAR(2), N NUMERIC(4,0))")
            cnxn.execute(f"CREATE INDEX {tag or table + 'NN'} ON {table} (NAME+NAME)")
            for n in range(1, self.T_ROWS + 1):
                cnxn.execute(f"INSERT INTO {table} VALUES (?, 'c', ?)", f"{n * 7919 % 1000:04d}{'x' * 40}", n)
        cnxn.close()
        names.sort(key=lambda t: (os.stat(self.path(t + ".DBF")).st_dev, os.stat(self.path(t + ".DBF")).st_ino))
        return connection, names[-1], names[0] if two_tables else None

    def failing_commit_statements(self, table, plain):
        statements = [f"UPDATE {plain} SET CODE = 'b' WHERE N = 2"] if plain else []
        statements += [f"DELETE FROM {table} WHERE N = 3", f"UPDATE {table} SET CODE = 'u' WHERE N = 5",
                       f"UPDATE {table} SET NAME = 'moved' WHERE N = 6"]
        statements += [f"INSERT INTO {table} VALUES ('{(n * 104729) % 100000:05d}{'y' * 40}', 'i', {100 + n})"
                       for n in range(20)]
        return statements

    def snapshot(self):
        out = {}
        for name in sorted(os.listdir(self.data)):
            with open(self.path(name), "rb") as f:
                out[name] = f.read()
        return out

    def check_written_whole(self, connection, tag, table, plain):
        cnxn = pyodbc.connect(connection, autocommit=True)
        self.assertEqual(int(cnxn.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]), self.T_ROWS - 1 + 20)
        self.assertEqual([int(r[0]) for r in cnxn.execute(f"SELECT N FROM {table} WHERE CODE = 'u'")], [5])
        self.assertEqual([int(r[0]) for r in cnxn.execute(f"SELECT N FROM {table} WHERE NAME = 'moved'")], [6])
        self.assertEqual(int(cnxn.execute(f"SELECT COUNT(*) FROM {table} WHERE N = 3").fetchone()[0]), 0)
        if plain:
            self.assertEqual([int(r[0]) for r in cnxn.execute(f"SELECT N FROM {plain} WHERE CODE = 'b'")], [2])
        cnxn.close()
        self.verify(connection, table, tag or table + "NN")

    def check_refused_whole(self, child, before, answer):
        """The commit was refused, naming its table, with every file as it
        was (no mark left beside the table) and the transaction open."""
        self.assertIsNotNone(answer, "the commit hung")
        self.assertNotEqual(answer, "ok", "the commit was expected to fail")
        self.assertIn("could not be committed", answer)
        self.assertEqual(self.snapshot(), before)

    def test_a_commit_that_cannot_make_the_index_mark_writes_nothing(self):
        # The directory is made unwritable between the statements and
        # COMMIT, so the mark the writes of T's keys need beside the table
        # cannot be made (file modes bind no root: the transaction runs as
        # nobody then). The commit is refused with every file as it was, in
        # every dialect, also A's changes, made in the same transaction; the
        # same COMMIT writes it all once the directory is writable again.
        os.chmod(self.dir, 0o755)
        for create_type, extension, tag in KINDS:
            for two_tables in (False, True):
                with self.subTest(kind=create_type, two_tables=two_tables):
                    connection, table, plain = self.failing_commit_tables(create_type, tag, two_tables)
                    if os.geteuid() == 0:
                        for name in os.listdir(self.data) + [""]:
                            os.chown(self.path(name), 65534, 65534)
                    child = Committer(connection, as_nobody=True)
                    for sql in self.failing_commit_statements(table, plain):
                        self.assertEqual(child.execute(sql), "ok", sql)
                    before = self.snapshot()
                    os.chmod(self.data, 0o555)
                    try:
                        answer = child.execute("COMMIT")
                        after = self.snapshot()
                    finally:
                        os.chmod(self.data, 0o755)
                    self.assertEqual(after, before)
                    self.check_refused_whole(child, before, answer)
                    self.assertEqual(child.execute("COMMIT"), "ok")
                    child.close()
                    self.check_written_whole(connection, tag, table, plain)

    def test_a_commit_that_meets_the_file_size_limit_writes_nothing(self):
        # The committing process's file-size limit lies above what the
        # tables' files will hold and below what T's index will: the
        # index's growth meets it. The commit is refused with every file as
        # it was; with the limit lifted the same COMMIT writes it all.
        for create_type, extension, tag in KINDS:
            for two_tables in (False, True):
                with self.subTest(kind=create_type, two_tables=two_tables):
                    connection, table, plain = self.failing_commit_tables(create_type, tag, two_tables)
                    child = Committer(connection)
                    for sql in self.failing_commit_statements(table, plain):
                        self.assertEqual(child.execute(sql), "ok", sql)
                    before = self.snapshot()
                    # Above every file as the commit leaves it but the
                    # changed table's index: its table with 20 records of
                    # 54 bytes more, the other files as they are.
                    wanted = f"{table}.{extension}" if tag else f"{table}NN.{extension}"
                    index = next(n for n in before if n.upper() == wanted)
                    others = max([len(data) for name, data in before.items() if name not in (index, table + ".DBF")] + [0])
                    limit = max(len(before[table + ".DBF"]) + 54 * 20, others, len(before[index])) + 1
                    self.assertEqual(child.execute(f"LIMIT {limit}"), "ok")
                    answer = child.execute("COMMIT")
                    self.assertEqual(child.execute("UNLIMIT"), "ok")
                    self.check_refused_whole(child, before, answer)
                    self.assertEqual(child.execute("COMMIT"), "ok")
                    child.close()
                    self.check_written_whole(connection, tag, table, plain)

    def test_a_commit_on_a_nearly_full_disk_writes_all_or_nothing(self):
        # The data directory on a small file system of its own (tmpfs;
        # skipped where this process cannot mount one), filled up to a few
        # KiB before COMMIT: the commit writes everything, or it is refused
        # with every file as it was and writes everything once the space is
        # there. With 4 KiB free it cannot write everything.
        mount = tempfile.mkdtemp(prefix="kvdbfcmfs")
        self.addCleanup(shutil.rmtree, mount, ignore_errors=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mount], capture_output=True).returncode:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", mount], capture_output=True)
        saved = self.data
        self.data = os.path.join(mount, "data")
        self.addCleanup(setattr, self, "data", saved)
        for create_type, extension, tag in KINDS:
            for free in (4096, 8192, 16384):
                with self.subTest(kind=create_type, free=free):
                    connection, table, plain = self.failing_commit_tables(create_type, tag, True)
                    child = Committer(connection)
                    for sql in self.failing_commit_statements(table, plain):
                        self.assertEqual(child.execute(sql), "ok", sql)
                    before = self.snapshot()
                    filler = os.path.join(mount, "filler")
                    stat = os.statvfs(mount)
                    with open(filler, "wb") as f:
                        f.write(b"\0" * max(0, stat.f_bavail * stat.f_frsize - free))
                    answer = child.execute("COMMIT")
                    os.remove(filler)
                    if answer != "ok":
                        self.check_refused_whole(child, before, answer)
                        self.assertEqual(child.execute("COMMIT"), "ok")
                    else:
                        self.assertNotEqual(free, 4096, "a commit of this size cannot fit into 4 KiB")
                    child.close()
                    self.check_written_whole(connection, tag, table, plain)

    def test_commits_over_two_tables_in_two_processes_both_end(self):
        # Each transaction appends to both tables and changes keys of both,
        # the statements in opposite orders; the commit holds both tables'
        # locks from its check to its last write, taken in one order in
        # every process. The COMMITs sent at once end, within a generous
        # bound (a hang fails the test), a few rounds.
        for create_type, extension, tag in KINDS:
            with self.subTest(kind=create_type):
                for round_number in range(3):
                    connection = self.fresh(create_type)
                    cnxn = pyodbc.connect(connection, autocommit=True)
                    for table in ("P", "Q"):
                        cnxn.execute(f"CREATE TABLE {table} (NAME CHAR(10), N NUMERIC(4,0))")
                        cnxn.execute(f"CREATE UNIQUE INDEX {tag or table + 'NAME'} ON {table} (NAME)")
                        for n in range(1, 6):
                            cnxn.execute(f"INSERT INTO {table} VALUES ('{table}{n}', {n})")
                    cnxn.close()
                    orders = (("P", "Q"), ("Q", "P"))
                    children = [Committer(connection) for _ in orders]
                    for number, (child, order) in enumerate(zip(children, orders)):
                        for table in order:
                            self.assertEqual(child.execute(f"INSERT INTO {table} VALUES ('new{number}', 10)"), "ok")
                            self.assertEqual(child.execute(
                                f"UPDATE {table} SET NAME = 'moved{number}' WHERE N = {number + 1}"), "ok")
                    for child in children:
                        child.send("COMMIT")
                    answers = [child.answer(120) for child in children]
                    for child in children:
                        child.close()
                    self.assertEqual(answers, ["ok", "ok"], f"round {round_number}: None is a commit that hung")
                    cnxn = pyodbc.connect(connection, autocommit=True)
                    for table in ("P", "Q"):
                        names = sorted(r[0].rstrip() for r in cnxn.execute(f"SELECT NAME FROM {table}"))
                        self.assertEqual(names, sorted([f"{table}3", f"{table}4", f"{table}5", "moved0", "moved1",
                                                        "new0", "new1"]))
                    cnxn.close()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "committer":
        committer(sys.argv[2], sys.argv[3])
        sys.exit(0)
    unittest.main()
