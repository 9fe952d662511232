"""What other programs change between two statements of an idle connection,
the dBASE driver sees at its next statement, through the unixODBC Driver
Manager from pyodbc: each statement on its own cursor (SQLExecDirect), as
most applications run them, on a table with an index listed in RERUZ.INI
(dBASE III .NDX). The other program is another process: the driver itself
(INSERT, UPDATE, PACK, DROP and CREATE INDEX), or Python writing the files'
bytes (a record changed in place, a table replaced by a rename); also
between the fetches of a sorted result, and after files had settled, so
that the reader keeps its table closed between statements, or its index
pages, and takes them back only when the files prove unchanged. The idle
connection holds no lock that keeps another process from opening the table
for itself (PACK)."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DRIVER = os.environ["KV_DBASE_DRIVER"]
ROWS = 60


def other_process(connection, *statements):
    """Runs statements in another process through the driver, autocommit."""
    script = ("import pyodbc, sys\n"
              "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
              "for s in sys.argv[2:]: c.execute(s)\n"
              "c.close()\n")
    subprocess.run([sys.executable, "-c", script, connection, *statements], check=True, capture_output=True)


def dbf_layout(path):
    """(header bytes, record bytes, record count, field offsets by name) of a
    dBASE III table."""
    with open(path, "rb") as f:
        head = f.read(32)
        count, header_bytes, record_bytes = struct.unpack("<IHH", head[4:12])
        fields, offset = {}, 1
        while True:
            descriptor = f.read(32)
            if descriptor[0] == 0x0D:
                break
            name = descriptor[:11].split(b"\0")[0].decode()
            fields[name] = (offset, descriptor[16])
            offset += descriptor[16]
    return header_bytes, record_bytes, count, fields


def set_field(path, record, field, text):
    """Writes text (padded to the field's width) into a record in place."""
    header_bytes, record_bytes, _, fields = dbf_layout(path)
    offset, width = fields[field]
    with open(path, "r+b") as f:
        f.seek(header_bytes + (record - 1) * record_bytes + offset)
        f.write(text.encode().ljust(width)[:width])


class OtherWritersTest(unittest.TestCase):
    # unixODBC keeps what it read of its configuration while the files'
    # time stamps stay in the same second: one configuration for the class,
    # which no test removes under it, and a data directory for each test.
    @classmethod
    def setUpClass(cls):
        cls.config = tempfile.mkdtemp(prefix="kvdbfowc")
        flattest_tables.private_configuration(cls.config, f"[KvDbase]\nDriver={DRIVER}\n", "")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.config, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kvdbfow")
        self.data = os.path.join(self.dir, "data")
        os.mkdir(self.data)
        self.connection = f"DRIVER={{KvDbase}};DB={self.data};CT=DBASE3"
        setup = pyodbc.connect(self.connection, autocommit=True)
        setup.execute("CREATE TABLE T (ID NUMERIC(6,0), NAME CHAR(10))")
        setup.execute("CREATE UNIQUE INDEX TID ON T (ID)")
        for i in range(1, ROWS + 1):
            setup.execute("INSERT INTO T VALUES (?, ?)", i, f"n{i}")
        setup.close()
        self.table = os.path.join(self.data, "T.DBF")
        self.reader = pyodbc.connect(self.connection, autocommit=True)

    def tearDown(self):
        self.reader.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def name_of(self, key):
        """The NAME of ID key through the index, on a cursor of its own."""
        cursor = self.reader.cursor()
        rows = cursor.execute(f"SELECT NAME FROM T WHERE ID = {key}").fetchall()
        cursor.close()
        return [r[0].rstrip() for r in rows]

    def count(self):
        cursor = self.reader.cursor()
        value = cursor.execute("SELECT COUNT(*) FROM T").fetchone()[0]
        cursor.close()
        return int(value)

    def check_each_change_is_seen(self, settle):
        """The reader reads the table and its index, and is idle; another
        program changes them; the reader's next statements see the change.
        settle: the files first go unchanged for longer than the driver
        needs to prove a file unchanged by its look (the table then stays
        kept closed between statements and is taken back when its files
        prove unchanged), and the changes come in the same clock tick as the
        reader's last statement, a little later, or more than a second
        later."""
        def append():
            other_process(self.connection, "INSERT INTO T VALUES (777, 'appended')")

        def change_in_place():
            set_field(self.table, 7, "NAME", "in place")

        def change_in_place_time_put_back():
            before = os.stat(self.table)
            set_field(self.table, 7, "NAME", "in place")
            os.utime(self.table, ns=(before.st_atime_ns, before.st_mtime_ns))

        def replace_by_rename():
            # A copy with one name changed, renamed over the table: the same
            # records at the same places, in another file.
            copy = os.path.join(self.data, "t.new")
            shutil.copy(self.table, copy)
            set_field(copy, 7, "NAME", "renamed")
            os.rename(copy, self.table)

        def pack():
            # PACK rewrites the table without its deleted records and
            # rebuilds the index, each file renamed over the old one: the
            # records move to other places.
            other_process(self.connection, "DELETE FROM T WHERE ID < 5", "PACK T")

        def rebuild_index():
            other_process(self.connection, "DROP INDEX T.TID", "UPDATE T SET ID = ID + 1000",
                          "CREATE UNIQUE INDEX TID ON T (ID)")

        def unique_entry_dropped_time_put_back():
            # RERUZ.INI rewritten in place without the index's UNIQUE entry,
            # its time put back: a second record of a key is no violation
            # any more, which the reader's next insert shows.
            ini = os.path.join(self.data, "RERUZ.INI")
            before = os.stat(ini)
            with open(ini, "r+b") as f:
                text = b"".join(line for line in f.read().splitlines(keepends=True)
                                if not line.startswith((b"UNIQUE0=", b"NUMUNIQUE=")))
                f.seek(0)
                f.truncate()
                f.write(text)
            os.utime(ini, ns=(before.st_atime_ns, before.st_mtime_ns))
            cursor = self.reader.cursor()
            cursor.execute("INSERT INTO T VALUES (7, 'second')")
            cursor.close()

        def rebuild_index_in_place():
            # Another index (on NAME) written into the index file in place,
            # the same inode, its time put back, and RERUZ.INI as it was:
            # only the index file shows the change.
            index = os.path.join(self.data, "TID.NDX")
            ini = os.path.join(self.data, "RERUZ.INI")
            before = os.stat(index)
            with open(ini, "rb") as f:
                listed = f.read()
            kept = os.path.join(self.data, "kept.ndx")
            os.link(index, kept)
            other_process(self.connection, "DROP INDEX T.TID", "CREATE UNIQUE INDEX TID ON T (NAME)")
            with open(index, "rb") as f:
                rebuilt = f.read()
            os.rename(kept, index)
            with open(index, "r+b") as f:
                f.truncate(0)
                f.write(rebuilt)
            os.utime(index, ns=(before.st_atime_ns, before.st_mtime_ns))
            with open(ini, "wb") as f:
                f.write(listed)

        cases = [
            # change, key looked up afterwards, its names, the row count
            (append, 777, ["appended"], ROWS + 1),
            (change_in_place, 7, ["in place"], ROWS),
            (replace_by_rename, 7, ["renamed"], ROWS),
            (pack, 7, ["n7"], ROWS - 4),
            (pack, 2, [], ROWS - 4),
            (rebuild_index, 1007, ["n7"], ROWS),
            (rebuild_index, 7, [], ROWS),
        ]
        if settle:
            cases += [
                (change_in_place_time_put_back, 7, ["in place"], ROWS),
                (unique_entry_dropped_time_put_back, 7, ["n7", "second"], ROWS + 1),
                (rebuild_index_in_place, 7, ["n7"], ROWS),
            ]
        for change, key, names, count in cases:
            # A change a little later than the reader's last statement, for
            # a few of them; and more than a second later, when what the
            # reader keeps (the folder's entries, RERUZ.INI's text, the
            # table kept closed, an index's head and pages) is older than a
            # proof by time alone would cover: on a local file system a
            # look at the files proves it still, and must see the change.
            waits = (0,)
            if settle and change in (append, change_in_place_time_put_back, rebuild_index):
                waits = (0, 0.05, 1.2)
            elif settle and change in (replace_by_rename, unique_entry_dropped_time_put_back, rebuild_index_in_place):
                waits = (0, 1.2)
            for wait in waits:
                with self.subTest(change=change.__name__, key=key, wait=wait):
                    self.tearDown()
                    self.setUp()
                    if settle:
                        time.sleep(2.7)
                    # The reader has read the table and its index, and is idle.
                    self.assertEqual(self.name_of(7), ["n7"])
                    self.assertEqual(self.count(), ROWS)
                    time.sleep(wait)
                    change()
                    self.assertEqual(self.name_of(key), names)
                    self.assertEqual(self.count(), count)
                    # And again, through what the first statement after the
                    # change left.
                    self.assertEqual(self.name_of(key), names)

    def test_each_statement_sees_the_change_made_since_the_last(self):
        self.check_each_change_is_seen(settle=False)

    def test_a_table_kept_closed_between_statements_is_read_again_after_a_change(self):
        self.check_each_change_is_seen(settle=True)

    def test_an_index_file_rewritten_in_place_after_it_settled_is_read_again(self):
        # The process keeps the head of an index file that had not changed
        # for seconds, for the next statements' opens; another program then
        # writes a different index (on NAME, not ID) into the same file in
        # place, the same inode, with its modification time put back or not.
        # The next statement reads the new header: the index no longer
        # answers for ID, and answers for NAME.
        for backdate in (False, True):
            with self.subTest(backdate=backdate):
                self.tearDown()
                self.setUp()
                index = os.path.join(self.data, "TID.NDX")
                time.sleep(2.7)
                self.assertEqual(self.name_of(7), ["n7"])
                self.assertEqual(self.name_of(7), ["n7"])
                before = os.stat(index)
                kept = os.path.join(self.data, "kept.ndx")
                os.link(index, kept)
                other_process(self.connection, "DROP INDEX T.TID", "CREATE INDEX TID ON T (NAME)")
                with open(index, "rb") as f:
                    rebuilt = f.read()
                os.rename(kept, index)
                with open(index, "r+b") as f:
                    f.truncate(0)
                    f.write(rebuilt)
                if backdate:
                    os.utime(index, ns=(before.st_atime_ns, before.st_mtime_ns))
                after = os.stat(index)
                self.assertEqual((after.st_dev, after.st_ino), (before.st_dev, before.st_ino))
                self.assertEqual(self.name_of(7), ["n7"])
                cursor = self.reader.cursor()
                ids = [int(r[0]) for r in cursor.execute("SELECT ID FROM T WHERE NAME = 'n7'").fetchall()]
                cursor.close()
                self.assertEqual(ids, [7])
                self.assertEqual(self.count(), ROWS)

    def test_a_sorted_result_reads_rows_another_process_changed_after_the_sort(self):
        # A sorted result over a table that had not changed for seconds
        # carries its rows from the sort; another process changes a row far
        # down the order after the first fetch, through the driver or by
        # writing its bytes (the time put back), at once or a little later:
        # the rows from the next piece on (past the first 64) read as they
        # stand.
        count = 3000
        writer = pyodbc.connect(self.connection, autocommit=False)
        writer.execute("CREATE TABLE S (ID NUMERIC(6,0), NAME CHAR(8))")
        writer.cursor().executemany("INSERT INTO S VALUES (?, ?)",
                                    [(i, "N%05d" % (i * 7919 % count)) for i in range(1, count + 1)])
        writer.commit()
        writer.close()
        table = os.path.join(self.data, "S.DBF")
        with open(table, "rb") as f:
            original = f.read()
        order = sorted(range(1, count + 1), key=lambda i: i * 7919 % count)
        far = order[2000]

        def through_the_driver():
            other_process(self.connection, f"UPDATE S SET NAME = 'changed' WHERE ID = {far}")

        def in_place():
            before = os.stat(table)
            set_field(table, far, "NAME", "changed")
            os.utime(table, ns=(before.st_atime_ns, before.st_mtime_ns))

        for change in (through_the_driver, in_place):
            for wait in (0, 0.05):
                with self.subTest(change=change.__name__, wait=wait):
                    with open(table, "wb") as f:
                        f.write(original)
                    time.sleep(2.7)
                    cursor = self.reader.cursor()
                    cursor.execute("SELECT ID, NAME FROM S ORDER BY NAME")
                    rows = [cursor.fetchone()]
                    time.sleep(wait)
                    change()
                    rows += cursor.fetchall()
                    cursor.close()
                    self.assertEqual(len(rows), count)
                    expected = [(i, "changed" if i == far else "N%05d" % (i * 7919 % count)) for i in order]
                    got = [(int(r[0]), r[1].rstrip()) for r in rows]
                    self.assertEqual(got[64:], expected[64:])

    def test_index_pages_kept_from_statement_to_statement_are_read_again_after_a_change(self):
        # A reader that keeps its table open between statements
        # (FileOpenCache) keeps the index pages it read while each lock of
        # the index finds the file as the last one did; a change another
        # process makes (through the driver; then with the index's
        # modification time put back), at once or a little later, is seen
        # by the next statement.
        count = 3000
        writer = pyodbc.connect(self.connection, autocommit=False)
        writer.execute("CREATE TABLE K (ID NUMERIC(8,0), NAME CHAR(8))")
        writer.cursor().executemany("INSERT INTO K VALUES (?, ?)", [(i, "n%d" % i) for i in range(1, count + 1)])
        writer.commit()
        writer.autocommit = True
        writer.execute("CREATE UNIQUE INDEX KID ON K (ID)")
        writer.close()
        with open(os.path.join(self.data, "RERUZ.INI"), "a", newline="") as f:
            f.write("[K.DBF]\r\nMAINTAIN0=KID.NDX\r\n")
        index = os.path.join(self.data, "KID.NDX")
        reader = pyodbc.connect(self.connection + ";FileOpenCache=1", autocommit=True)

        def names(key):
            cursor = reader.cursor()
            rows = cursor.execute(f"SELECT NAME FROM K WHERE ID = {key}").fetchall()
            cursor.close()
            return [r[0].rstrip() for r in rows]

        moved = 0
        for backdate in (False, True):
            for wait in (0, 0.05):
                with self.subTest(backdate=backdate, wait=wait):
                    time.sleep(2.7)
                    key = 100 + moved * 700
                    # Pages of the whole tree, kept.
                    for probe in range(1, count + 1, 97):
                        self.assertEqual(names(probe), ["n%d" % probe])
                    self.assertEqual(names(key), ["n%d" % key])
                    time.sleep(wait)
                    before = os.stat(index)
                    other_process(self.connection, f"UPDATE K SET ID = ID + 100000 WHERE ID = {key}",
                                  f"INSERT INTO K VALUES ({90000 + moved}, 'new')")
                    if backdate:
                        os.utime(index, ns=(before.st_atime_ns, before.st_mtime_ns))
                    self.assertEqual(names(key), [])
                    self.assertEqual(names(key + 100000), ["n%d" % key])
                    self.assertEqual(names(90000 + moved), ["new"])
                    moved += 1
        reader.close()

    def test_index_pages_kept_while_a_change_counter_came_back_are_read_again(self):
        # The index files keep a change counter that their writers advance
        # for other programs: one byte a tag in an .MDX (it comes back after
        # 256 changes), 16 bits in an .NTX (65,536), 32 bits a tag in a
        # .CDX. A reader that keeps its table open (FileOpenCache) reads a
        # range through the index; another process then changes the
        # index until the counter is where the reader saw it: for the .MDX
        # by as many real changes as that takes, key UPDATEs or one-row
        # COMMITs of INSERTs, which split pages and grow the file; for the
        # others a few real changes and the counter written back to its
        # value, the state their last wrap would leave. The reader's next
        # range counts what the file holds, its INSERT into the same leaf
        # keeps the other process's keys, and the index verifies.
        def mdx_counter(path):
            with open(path, "rb") as f:
                data = f.read()
            block = struct.unpack_from("<I", data, 512 + 32)[0]
            return block * 512 + 20, 1

        def cdx_counter(path):
            # The tag header whose KEY text is NAME; its counter is at 8.
            with open(path, "rb") as f:
                data = f.read()
            for at in range(512, len(data) - 1023, 512):
                key_at, key_length = struct.unpack_from("<HH", data, at + 508)
                if data[at + 14] & 0x20 and data[at + 512 + key_at:at + 512 + key_at + key_length] == b"NAME\0":
                    return at + 8, 4
            raise AssertionError("no tag on NAME")

        kinds = (("DBASE4", "W.MDX", mdx_counter, "updates"),
                 ("DBASE4", "W.MDX", mdx_counter, "commits"),
                 ("CLIPPER", "BYNAME.NTX", lambda path: (2, 2), "written back"),
                 ("FOXPRO25", "W.CDX", cdx_counter, "written back"))
        # The other process: change n (from 1) is an INSERT of ID 1000 + n
        # and NAME M0000n (into the range, before every key there), or an
        # UPDATE of row n's NAME to Z (out of it), autocommit or one COMMIT
        # each; it reads the counter after each, until the counter is back
        # where it was (at most limit changes), and prints how many it made.
        changer = ("import pyodbc, sys\n"
                   "dsn, how, path, at, width, limit = sys.argv[1:7]\n"
                   "at, width, limit = int(at), int(width), int(limit)\n"
                   "def counter():\n"
                   "    with open(path, 'rb') as f:\n"
                   "        f.seek(at)\n"
                   "        return f.read(width)\n"
                   "c = pyodbc.connect(dsn, autocommit=how != 'commits')\n"
                   "start = counter()\n"
                   "for n in range(1, limit + 1):\n"
                   "    if how == 'updates': c.execute(\"UPDATE W SET NAME = 'Z' WHERE ID = ?\", n)\n"
                   "    else: c.execute('INSERT INTO W VALUES (?, ?)', 1000 + n, 'M%05d' % n)\n"
                   "    if how == 'commits': c.commit()\n"
                   "    if counter() == start: break\n"
                   "print(n)\n")
        for create_type, file, counter_of, how in kinds:
            with self.subTest(kind=file, change=how):
                dsn = f"DRIVER={{KvDbase}};DB={self.data};CT={create_type};ModifySql=1"
                for name in os.listdir(self.data):
                    if name.upper().startswith("W."):
                        os.remove(os.path.join(self.data, name))
                setup = pyodbc.connect(dsn, autocommit=True)
                setup.execute("CREATE TABLE W (ID NUMERIC(6,0), NAME CHAR(10))")
                setup.cursor().executemany("INSERT INTO W VALUES (?, ?)",
                                           [(i, "M%05d" % (i * 37 % 400 + 500)) for i in range(1, 401)])
                setup.execute("CREATE INDEX BYNAME ON W (NAME)")
                setup.close()
                index = os.path.join(self.data, file)
                reader = pyodbc.connect(dsn + ";FileOpenCache=1", autocommit=True)

                def in_range():
                    cursor = reader.cursor()
                    value = cursor.execute("SELECT COUNT(*) FROM W WHERE NAME >= 'M00000' AND NAME < 'M00700'"
                                           ).fetchone()[0]
                    cursor.close()
                    return int(value)

                self.assertEqual(in_range(), 200)
                at, width = counter_of(index)
                with open(index, "rb") as f:
                    f.seek(at)
                    seen = f.read(width)
                limit = 5 if how == "written back" else 600
                run = subprocess.run([sys.executable, "-c", changer, dsn, how, index, str(at), str(width), str(limit)],
                                     capture_output=True, text=True, timeout=240)
                self.assertEqual(run.returncode, 0, run.stderr)
                changes = int(run.stdout)
                if how == "written back":
                    self.assertEqual(changes, limit)
                    with open(index, "r+b") as f:
                        f.seek(at)
                        f.write(seen)
                with open(index, "rb") as f:
                    f.seek(at)
                    self.assertEqual(f.read(width), seen, "the counter is where the reader saw it")
                expected = 200 + changes if how != "updates" else 200 - sum(
                    1 for i in range(1, changes + 1) if i * 37 % 400 + 500 < 700)
                self.assertEqual(in_range(), expected)
                # The reader's key lands in the leaf the other process changed.
                reader.execute("INSERT INTO W VALUES (999, 'M00000A')")
                self.assertEqual(in_range(), expected + 1)
                reader.close()
                other = subprocess.run([sys.executable, "-c", "import pyodbc, sys\n"
                                        "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
                                        "print(int(c.execute(\"SELECT COUNT(*) FROM W WHERE NAME >= 'M00000' "
                                        "AND NAME < 'M00700'\").fetchone()[0]))\n"
                                        "c.execute('VERIFY INDEX W.BYNAME')\n", dsn],
                                       capture_output=True, text=True, timeout=120)
                self.assertEqual((other.returncode, other.stdout.strip()), (0, str(expected + 1)), other.stderr)

    def test_statements_a_second_apart_read_no_more_than_statements_back_to_back(self):
        # What the reader keeps between statements (the folder's entries,
        # RERUZ.INI's text, the table kept closed, the index's head and
        # pages) a look at the files proves current on a local file system
        # however long ago it was read: a lookup more than a second after
        # the last reads no more (the process's read calls, /proc/self/io)
        # than one right after it, where it read RERUZ.INI, the table's
        # header, the index's head and its pages again.
        def reads():
            with open("/proc/self/io") as f:
                return next(int(line.split()[1]) for line in f if line.startswith("syscr:"))

        time.sleep(2.7)
        self.assertEqual(self.name_of(7), ["n7"])
        counts = {}
        for apart in (False, True):
            counts[apart] = 0
            for key in (11, 22, 33):
                if apart:
                    time.sleep(1.2)
                before = reads()
                self.assertEqual(self.name_of(key), [f"n{key}"])
                counts[apart] += reads() - before
        self.assertLessEqual(counts[True], counts[False], counts)

    def test_an_idle_connection_leaves_the_table_to_an_exclusive_open(self):
        # Another connection of this process, and another process, open the
        # table for themselves (PACK) while the reader, having read it, is
        # idle: many times over, the reader reading between them.
        writer = pyodbc.connect(self.connection, autocommit=True)
        for round_number in range(3):
            with self.subTest(round=round_number):
                self.assertEqual(len(self.name_of(10 + round_number)), 1)
                writer.execute(f"DELETE FROM T WHERE ID = {10 + round_number}")
                writer.execute("PACK T")
                self.assertEqual(self.name_of(10 + round_number), [])
                other_process(self.connection, f"DELETE FROM T WHERE ID = {30 + round_number}", "PACK T")
                self.assertEqual(self.name_of(30 + round_number), [])
        self.assertEqual(self.count(), ROWS - 6)
        writer.close()


if __name__ == "__main__":
    unittest.main()
