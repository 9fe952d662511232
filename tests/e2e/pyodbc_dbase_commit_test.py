"""Commits of the dBASE driver through the unixODBC Driver Manager from
pyodbc: the unique-key check a statement of a transaction makes and the
one its commit makes agree (a key the transaction frees is free, in every
dialect); two processes committing changes to two unique indexes in
opposite orders both end, each taking the index locks in the one order
every writer takes them in."""

import fcntl
import os
import platform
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


def committer(connection):
    """A child's transaction: runs each line of stdin as a statement on a
    connection in manual-commit mode, answering "ok" each, until a line
    COMMIT; then commits and answers "ok" or the error."""
    cnxn = pyodbc.connect(connection, autocommit=False)
    for line in sys.stdin:
        line = line.strip()
        try:
            if line == "COMMIT":
                cnxn.commit()
            else:
                cnxn.execute(line)
            answer = "ok"
        except pyodbc.Error as e:
            answer = " ".join(str(a) for a in e.args).replace("\n", " ")
        print(answer, flush=True)
        if line == "COMMIT":
            break
    cnxn.close()


class Committer:
    """A committer() in a child process."""

    def __init__(self, connection):
        self.child = subprocess.Popen([sys.executable, __file__, "committer", connection], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)

    def send(self, line):
        self.child.stdin.write(line + "\n")
        self.child.stdin.flush()

    def execute(self, sql):
        self.send(sql)
        return self.child.stdout.readline().strip()

    def answer(self, timeout):
        """The answer to COMMIT, within timeout seconds; the child is killed
        and None given when it does not come."""
        try:
            out, _ = self.child.communicate(timeout=timeout)
            return out.strip()
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.communicate()
            return None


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

    def index_path(self, extension):
        return next(self.path(n) for n in os.listdir(self.data) if n.upper().endswith("." + extension))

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


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "committer":
        committer(sys.argv[2])
        sys.exit(0)
    unittest.main()
