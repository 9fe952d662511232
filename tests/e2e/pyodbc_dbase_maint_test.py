"""Upkeep of a dBASE data source and its tables through unixODBC: ConfigDSN
through the installer (SQLConfigDataSource, without a window and with the
setup and Define Table dialogs played from a script), shown by odbcinst;
PACK of tables that python3-dbf wrote, read back by dbfread and python3-dbf,
with their index files of every kind rebuilt (checked by VERIFY INDEX, by
queries through them and by Perl XBase's index reader), also after the
process running it was killed at random points, just before each of its
changes of a file and at its named stop point, or its disk filled up: no
work file stays behind the next open."""

import ctypes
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
import dbfread
import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402
from pyodbc_dbase_index_ddl_test import file_named, perl_walk, records_of  # noqa: E402

DRIVER = os.environ["KV_DBASE_DRIVER"]
DATA = os.environ["KV_DBASE_DATA"]
# The library that kills a client just before a chosen change of the files
# in one directory (kill_at_change.c).
KILL_AT_CHANGE = os.environ.get("KV_KILL_AT_CHANGE", "")
CONFIG = None


def setUpModule():
    global CONFIG
    CONFIG = tempfile.mkdtemp(prefix="kvdbm")
    os.mkdir(os.path.join(CONFIG, "data"))
    flattest_tables.private_configuration(CONFIG, f"[KvDbase]\nDriver={DRIVER}\nSetup={DRIVER}\n", "")


def tearDownModule():
    shutil.rmtree(CONFIG, ignore_errors=True)


class DbaseSetupTest(unittest.TestCase):
    """ConfigDSN through unixODBC's installer."""

    def setUp(self):
        self.installer = ctypes.CDLL("libodbcinst.so.2")
        self.installer.SQLConfigDataSource.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_char_p,
                                                       ctypes.c_char_p]
        self.data = os.path.join(CONFIG, "data")
        self.scripts = 0

    def tearDown(self):
        os.environ.pop("KV_DIALOG_SCRIPT", None)

    def configure(self, attributes, window=None, request=1):
        text = "".join(a + "\0" for a in attributes).encode() + b"\0"
        return self.installer.SQLConfigDataSource(window, request, b"KvDbase", text)

    def script(self, text):
        # The runner reads a script file once a process: each gets a name.
        DbaseSetupTest.made = getattr(DbaseSetupTest, "made", 0) + 1
        name = os.path.join(CONFIG, f"script{DbaseSetupTest.made}.txt")
        with open(name, "w") as f:
            f.write(text)
        os.environ["KV_DIALOG_SCRIPT"] = name

    def shown(self, name):
        """The data source's keys as odbcinst shows them."""
        run = subprocess.run(["odbcinst", "-q", "-s", "-h", "-n", name], capture_output=True, text=True)
        values = {}
        for line in run.stdout.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
        return values

    def test_the_keys_with_their_defaults_are_shown_by_odbcinst_and_serve_a_connection(self):
        self.assertEqual(self.configure(["DSN=Plain", f"Database={self.data}"]), 1)
        values = self.shown("Plain")
        self.assertEqual({k: values.get(k) for k in ["Driver", "Database", "CreateType", "Locking",
                                                     "LockCompatibility", "FileOpenCache", "CacheSize"]},
                         {"Driver": "KvDbase", "Database": self.data, "CreateType": "dBASE5", "Locking": "RECORD",
                          "LockCompatibility": "dBASE", "FileOpenCache": "0", "CacheSize": "4"})
        # Without IntlSort the driver takes the sort order of the language;
        # the setup writes no IntlSort=0 over it.
        self.assertNotIn("IntlSort", values)
        cnxn = pyodbc.connect("DSN=Plain", autocommit=True)
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_NAME), "dBASE V")
        cnxn.close()
        self.assertEqual(self.configure(["DSN=Plain"], request=3), 1)
        self.assertEqual(self.shown("Plain"), {})

    def test_the_setup_dialog_offers_the_lists_and_saves_the_directory_without_its_trailing_slash(self):
        self.script("dialog ODBC dBASE Driver Setup\n"
                    "expect 314 dBASE5\nexpect 312 RECORD\nexpect 316 dBASE\nexpect 317 4\n"
                    "expect-check 311 0\nexpect-check 315 0\n"
                    "expect-enabled 1 0\n"
                    "select 314 dBASE2\nselect 314 dBASE3\nselect 314 dBASE4\nselect 314 Clipper\n"
                    "select 314 FoxBase\nselect 314 FoxPro1\nselect 314 FoxPro25\n"
                    "select 312 NONE\nselect 312 RECORD\nselect 312 FILE\n"
                    "select 316 Clipper\nselect 316 Fox\nselect 316 K+V\nselect 316 dBASE\nselect 316 K+VVirtual\n"
                    f"text 309 {self.data}//\n"
                    "check 311\ncheck 315\ntext 310 3\nclick 10\n"
                    "text 401 Dialog\nexpect-enabled 1 1\nok\n")
        self.assertEqual(self.configure([], window=ctypes.c_void_p(1)), 1)
        values = self.shown("Dialog")
        self.assertEqual({k: values.get(k) for k in ["Database", "CreateType", "Locking", "LockCompatibility",
                                                     "Charset", "IntlSort", "FileOpenCache"]},
                         {"Database": self.data, "CreateType": "FoxPro25", "Locking": "FILE",
                          "LockCompatibility": "K+VVirtual", "Charset": "IBMPC", "IntlSort": "1",
                          "FileOpenCache": "3"})
        cnxn = pyodbc.connect("DSN=Dialog", autocommit=True)
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_VER), "02.50.0000 FoxPro")
        cnxn.close()

        # The root keeps its slash; Cancel writes nothing.
        self.script("dialog 6\ntext 309 /\nok\n"
                    "dialog 6\ntext 309 /elsewhere\ncancel\n")
        self.assertEqual(self.configure(["DSN=Dialog"], window=ctypes.c_void_p(1), request=2), 1)
        self.assertEqual(self.shown("Dialog").get("Database"), "/")
        self.assertEqual(self.configure(["DSN=Dialog"], window=ctypes.c_void_p(1), request=2), 1)
        self.assertEqual(self.shown("Dialog").get("Database"), "/")

    def test_define_from_the_setup_dialog_writes_the_tables_section(self):
        for name in ("emp.dbf", "emp.ndx"):
            open(os.path.join(self.data, name), "wb").close()
        self.script("dialog 6\n"
                    f"text 309 {self.data}\n"
                    "click 313\n"
                    "text 401 Defined\n"
                    "ok\n"
                    "dialog Open\ntext 1152 emp.dbf\nok\n"
                    "dialog Define Table\nselect 203 emp.ndx\ncheck 204\nok\n"
                    "dialog Open\ncancel\n")
        self.assertEqual(self.configure([], window=ctypes.c_void_p(1)), 1)
        with open(os.path.join(self.data, "RERUZ.INI")) as f:
            text = f.read()
        self.assertIn("[emp.dbf]", text)
        self.assertIn("MAINTAIN0=emp.ndx", text)
        self.assertIn("CHARSET=ANSI", text)
        self.assertEqual(self.shown("Defined").get("Database"), self.data)

    def test_without_a_script_the_dialog_cannot_be_shown_and_nothing_is_written(self):
        with open(os.environ["ODBCINI"]) as f:
            before = f.read()
        self.assertEqual(self.configure(["DSN=Never"], window=ctypes.c_void_p(1)), 0)
        with open(os.environ["ODBCINI"]) as f:
            self.assertEqual(f.read(), before)


# The child that runs PACK for the kill test: connects, says so, waits for
# the word, packs.
PACK_CHILD = """
import sys, pyodbc
cnxn = pyodbc.connect(sys.argv[1], autocommit=True)
print("ready", flush=True)
sys.stdin.readline()
cnxn.execute("PACK " + sys.argv[2])
print("packed", flush=True)
"""

# The child that packs with its files limited to a size: says "failed" and
# the message when the PACK fails.
FULL_DISK_CHILD = """
import resource, signal, sys, pyodbc
cnxn = pyodbc.connect(sys.argv[1], autocommit=True)
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[3]), int(sys.argv[3])))
try:
    cnxn.execute("PACK " + sys.argv[2])
    print("packed")
except pyodbc.Error as error:
    print("failed", error)
"""

# Indexes of every kind on a table of make_table, each made by a connection
# of its dialect: (CreateType, statement).
INDEXES_DBASE = [("DBASE4", "CREATE INDEX CODE ON {t} (CODE)"),
                 ("DBASE4", "CREATE INDEX NUM ON {t} (N)"),
                 ("DBASE4", "CREATE INDEX HIGH ON {t} (CODE) FOR (N > 30)"),
                 ("DBASE3", "CREATE INDEX {t}ndx ON {t} (CODE)"),
                 ("CLIPPER", "CREATE INDEX {t}ntx ON {t} (CODE)"),
                 ("FOXPRO1", "CREATE INDEX {t}idx ON {t} (CODE)")]
INDEXES_FOX = [("FOXPRO25", "CREATE INDEX CODE ON {t} (CODE)"),
               ("FOXPRO25", "CREATE INDEX NUM ON {t} (N)"),
               ("FOXPRO25", "CREATE INDEX HIGH ON {t} (CODE) FOR (N > 30)")]


def index_names(indexes, table):
    """The names VERIFY INDEX takes for the indexes made by indexes."""
    return [sql.format(t=table).split()[2] for _, sql in indexes]


class DbasePackTest(unittest.TestCase):
    """PACK through the Driver Manager on tables of other programs."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kvpack", dir=CONFIG)

    def connect(self, autocommit=True):
        return pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.dir}", autocommit=autocommit)

    def make_table(self, name, rows, dbf_type="db3"):
        """A table of python3-dbf: CODE, a number and a memo, every third
        record deleted; returns the live rows as (code, n, memo)."""
        table = dbf.Table(os.path.join(self.dir, name), "CODE C(6); N N(6,0); NOTE M", dbf_type=dbf_type,
                          codepage="cp437")
        table.open(dbf.READ_WRITE)
        live = []
        for i in range(rows):
            memo = f"memo {i} " + "\u00e9" * (i % 7) + "x" * (i * 37 % 900)
            table.append((f"R{i}", i, memo))
            if i % 3 == 1:
                dbf.delete(table[-1])
            else:
                live.append((f"R{i}", i, memo))
        table.close()
        return live

    def read_back(self, name):
        """The live rows as dbfread reads them, and the records it counts."""
        table = dbfread.DBF(os.path.join(self.dir, name), encoding="cp437", char_decode_errors="strict")
        rows = [(r["CODE"], int(r["N"]), r["NOTE"]) for r in table]
        return rows, len(rows) + len(list(table.deleted))

    def test_pack_keeps_the_live_records_and_their_memo_values(self):
        for name, dbf_type in (("dbthree.dbf", "db3"), ("foxpro.dbf", "fp")):
            with self.subTest(name=name):
                live = self.make_table(name, 60, dbf_type)
                cnxn = self.connect()
                cursor = cnxn.execute(f"PACK {name}")
                self.assertEqual(cursor.rowcount, len(live))
                cnxn.close()
                rows, records = self.read_back(name)
                self.assertEqual(rows, live)
                self.assertEqual(records, len(live), "no deleted record stays")
                # python3-dbf reads it too, memo values and all.
                table = dbf.Table(os.path.join(self.dir, name), codepage="cp437")
                table.open(dbf.READ_ONLY)
                self.assertEqual([(r.code.strip(), int(r.n), r.note) for r in table], live)
                table.close()
                self.assertEqual([f for f in os.listdir(self.dir) if "$" in f], [])

    def make_indexes(self, table, indexes):
        for create_type, sql in indexes:
            cnxn = pyodbc.connect(f"DRIVER={{KvDbase}};DB={self.dir};CreateType={create_type}", autocommit=True)
            cnxn.execute(sql.format(t=table))
            cnxn.close()

    def files(self, copies=True):
        """The folder's files and their bytes (without the copies a killed
        PACK left, names with "$", unless copies)."""
        found = {}
        for f in os.listdir(self.dir):
            if copies or "$" not in f:
                with open(os.path.join(self.dir, f), "rb") as data:
                    found[f.lower()] = data.read()
        return found

    @staticmethod
    def generations(now, old, new):
        """Which generation each file is of: old, new, both, neither, gone."""
        def of(name):
            if name not in now:
                return "gone"
            return {(True, True): "both", (True, False): "old", (False, True): "new"}.get(
                (now[name] == old.get(name), now[name] == new.get(name)), "neither")
        return {name: of(name) for name in sorted(set(now) | set(old) | set(new))}

    def verify(self, table, names):
        cnxn = self.connect()
        for name in names:
            with self.subTest(verify=f"{table}.{name}"):
                cnxn.execute(f"VERIFY INDEX {table}.{name}")
        cnxn.close()

    def test_pack_rebuilds_every_index_of_the_table(self):
        for table, dbf_type, indexes in (("ix", "db3", INDEXES_DBASE), ("fx", "fp", INDEXES_FOX)):
            with self.subTest(table=table):
                live = self.make_table(f"{table}.dbf", 90, dbf_type)
                self.make_indexes(table, indexes)
                cnxn = self.connect()
                self.assertEqual(cnxn.execute(f"PACK {table}").rowcount, len(live))
                cnxn.close()
                self.assertEqual(self.read_back(f"{table}.dbf"), (live, len(live)))
                self.assertEqual([f for f in os.listdir(self.dir) if "$" in f], [])
                self.verify(table, index_names(indexes, table))

                # Queries that go through the indexes give the rows of the
                # packed table (an index with the old record numbers gives
                # other rows, or fails as out of date).
                cnxn = self.connect()
                for where, keep in (("CODE = 'R42'", lambda r: r[0] == "R42"),
                                    ("CODE >= 'R5'", lambda r: r[0] >= "R5"),
                                    ("CODE BETWEEN 'R2' AND 'R3'", lambda r: "R2" <= r[0] <= "R3"),
                                    ("N > 30 AND CODE < 'R6'", lambda r: r[1] > 30 and r[0] < "R6"),
                                    ("N BETWEEN 10 AND 40", lambda r: 10 <= r[1] <= 40)):
                    with self.subTest(where=where):
                        got = cnxn.execute(f"SELECT CODE, N FROM {table} WHERE {where}").fetchall()
                        self.assertEqual(sorted((c.rstrip(), int(n)) for c, n in got),
                                         sorted(r[:2] for r in live if keep(r)))
                ordered = [r[0].rstrip() for r in cnxn.execute(f"SELECT CODE FROM {table} ORDER BY CODE")]
                self.assertEqual(ordered, sorted(r[0] for r in live))
                cnxn.close()

                # Perl XBase finds every key with its new record number.
                by_code = [f"{code} {n}" for n, (code, _, _) in sorted(enumerate(live, 1), key=lambda r: r[1][0])]
                high = [line for line in by_code if live[int(line.split()[1]) - 1][1] > 30]
                tagged = "mdx" if table == "ix" else "cdx"
                key_type = "C" if tagged == "cdx" else ""
                production = file_named(self.dir, f"{table}.{tagged}")
                self.assertEqual(perl_walk(production, "CODE", key_type=key_type), by_code)
                self.assertEqual(perl_walk(production, "HIGH", key_type=key_type), high)
                self.assertEqual(records_of(perl_walk(production, "NUM", binary=True, key_type="N" if key_type else "")),
                                 list(range(1, len(live) + 1)))
                if table == "ix":
                    for ext, kind in (("ndx", ""), ("ntx", "C"), ("idx", "C")):
                        with self.subTest(index=ext):
                            self.assertEqual(perl_walk(file_named(self.dir, f"ix{ext}.{ext}"), key_type=kind), by_code)

    def test_a_rebuild_that_fails_leaves_every_file_as_it_was(self):
        # A damaged index file; and a disk that fills up while the index
        # copies are written (a file size limit on the process that packs).
        live = self.make_table("dmg.dbf", 30)
        self.make_indexes("dmg", INDEXES_DBASE[:2] + INDEXES_DBASE[3:4])
        with open(file_named(self.dir, "dmgndx.ndx"), "r+b") as damaged:
            damaged.truncate(100)
        before = self.files()
        cnxn = self.connect()
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("PACK dmg")
        cnxn.close()
        self.assertIn("dmgndx", str(caught.exception).lower())
        self.assertEqual(self.files(), before)

        for f in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, f))
        table = dbf.Table(os.path.join(self.dir, "full.dbf"), "CODE C(6); N N(6,0)", dbf_type="db3")
        table.open(dbf.READ_WRITE)
        for i in range(300):
            table.append((f"R{i}", i))
            if i % 3 == 1:
                dbf.delete(table[-1])
        table.close()
        self.make_indexes("full", INDEXES_DBASE[:2])
        before = self.files()
        limit = os.path.getsize(os.path.join(self.dir, "full.dbf")) + 64
        self.assertGreater(max(len(data) for name, data in before.items() if name.endswith(".mdx")), limit)
        child = subprocess.run([sys.executable, "-c", FULL_DISK_CHILD, f"DRIVER={{KvDbase}};DB={self.dir}", "full",
                                str(limit)], capture_output=True, text=True)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertIn("failed", child.stdout)
        self.assertEqual(self.files(), before)

    def test_pack_is_refused_in_a_transaction_and_while_the_table_is_open_elsewhere(self):
        self.make_table("busy.dbf", 10)
        before = {f: open(os.path.join(self.dir, f), "rb").read() for f in os.listdir(self.dir)}
        manual = self.connect(autocommit=False)
        with self.assertRaises(pyodbc.Error) as caught:
            manual.execute("PACK busy")
        self.assertIn("Cannot pack in the middle of a transaction.", str(caught.exception))
        manual.close()
        other = self.connect()
        cursor = other.execute("SELECT * FROM busy")
        cursor.fetchone()
        cnxn = self.connect()
        with self.assertRaises(pyodbc.Error) as caught:
            cnxn.execute("PACK busy")
        self.assertIn("Cannot pack, the file is in use.", str(caught.exception))
        other.close()
        cnxn.close()
        after = {f: open(os.path.join(self.dir, f), "rb").read() for f in os.listdir(self.dir)}
        self.assertEqual(after, before)

    def test_a_process_killed_anywhere_in_pack_leaves_the_old_table_or_the_packed_one(self):
        self.kill_packs([])

    def test_killed_anywhere_in_pack_the_table_and_its_indexes_are_all_old_or_all_packed(self):
        self.kill_packs(INDEXES_DBASE[:3] + INDEXES_DBASE[3:5])

    def kill_packs(self, indexes):
        """Kills processes running PACK big at random points: afterwards the
        table, its memo file and every index file are byte for byte as
        before or as a finished PACK leaves them (the next open finishing a
        replacement that was decided), and every index verifies."""
        live = self.make_table("big.dbf", 1000)
        self.make_indexes("big", indexes)
        names = index_names(indexes, "big")
        original = self.files()
        # How long a whole PACK takes, to spread the kills over it, and what
        # it leaves.
        child = self.start_child()
        started = time.monotonic()
        child.stdin.write("go\n")
        child.stdin.flush()
        self.assertEqual(child.stdout.readline().strip(), "packed")
        span = time.monotonic() - started
        child.wait()
        packed = self.files()
        seen = set()
        rng = random.Random(7)
        for attempt in range(25):
            for f in os.listdir(self.dir):
                os.remove(os.path.join(self.dir, f))
            for f, data in original.items():
                with open(os.path.join(self.dir, f), "wb") as out:
                    out.write(data)
            child = self.start_child()
            child.stdin.write("go\n")
            child.stdin.flush()
            time.sleep(rng.uniform(0, span * 1.2))
            child.send_signal(signal.SIGKILL)
            child.wait()
            child.stdout.close()
            child.stdin.close()
            # The driver's next open finishes a replacement that was decided,
            # or deletes the work files of one that was not.
            cnxn = self.connect()
            count = cnxn.execute("SELECT COUNT(*) FROM big").fetchone()[0]
            cnxn.close()
            self.assertEqual(count, len(live))
            self.assertEqual([f for f in os.listdir(self.dir) if "$" in f], [], f"attempt {attempt}")
            rows, records = self.read_back("big.dbf")
            self.assertEqual(rows, live, f"attempt {attempt}")
            self.assertIn(records, (len(live), 1000), f"attempt {attempt}")
            seen.add(records)
            self.assertFalse(any(f.lower().endswith(".d$j") for f in os.listdir(self.dir)))
            now = self.files(copies=False)
            self.assertIn(now, (original, packed), f"attempt {attempt}: " + repr(self.generations(now, original, packed)))
            self.verify("big", names)
        print("records after the kills:", sorted(seen), "one PACK took", round(span, 3), "s", file=sys.stderr)
        cnxn = self.connect()
        cnxn.execute("PACK big")
        cnxn.close()
        self.assertEqual(self.read_back("big.dbf"), (live, len(live)))
        self.assertEqual([f for f in os.listdir(self.dir) if "$" in f], [])
        self.verify("big", names)

    @unittest.skipUnless(KILL_AT_CHANGE, "the library that kills a client at a change is not given")
    def test_pack_killed_before_any_of_its_changes_leaves_no_work_file_and_whole_files(self):
        # PACK of a table with a memo file and its indexes (a dBASE III
        # table with an .MDX of three tags and an .NDX, .NTX and .IDX; a
        # FoxPro table with a .CDX of three tags), run again and again in a
        # client killed just before its first change of a file, then its
        # second, and so on until a run ends; and killed at its named stop
        # point, after the first rename. After each kill the next open of
        # the table (a SELECT) leaves no work file, journal or temporary file
        # behind (before, the new data and memo files and the index copies
        # stayed until the next PACK), and the table, its memo file and
        # every index file are byte for byte as before or as a finished PACK
        # leaves them; every index verifies.
        script = ("import pyodbc, sys\n"
                  "pyodbc.connect(sys.argv[1], autocommit=True).execute('PACK ' + sys.argv[2])\n")
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", KV_KILL_DIR=self.dir,
                   LD_PRELOAD=":".join(p for p in (os.environ.get("LD_PRELOAD", ""), KILL_AT_CHANGE) if p))
        for table, dbf_type, indexes in (("kp", "db3", INDEXES_DBASE), ("kf", "fp", INDEXES_FOX)):
            with self.subTest(table=table):
                for f in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, f))
                live = self.make_table(f"{table}.dbf", 30, dbf_type)
                self.make_indexes(table, indexes)
                names = index_names(indexes, table)
                original = self.files()
                cnxn = self.connect()
                cnxn.execute(f"PACK {table}")
                cnxn.close()
                packed = self.files()
                pack = [sys.executable, "-c", script, f"DRIVER={{KvDbase}};DB={self.dir}", table]

                def restore():
                    for f in os.listdir(self.dir):
                        os.remove(os.path.join(self.dir, f))
                    for f, data in original.items():
                        with open(os.path.join(self.dir, f), "wb") as out:
                            out.write(data)

                def judge(what):
                    cnxn = self.connect()
                    self.assertEqual(cnxn.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0], len(live), what)
                    cnxn.close()
                    self.assertEqual([f for f in os.listdir(self.dir) if "$" in f or f.startswith("kv")], [], what)
                    now = self.files()
                    self.assertIn(now, (original, packed), f"{what}: {self.generations(now, original, packed)}")
                    self.verify(table, names)
                    return "packed" if now == packed else "before"

                outcomes = {}
                for at in range(1, 1000):
                    restore()
                    child = subprocess.run(pack, env=dict(env, KV_KILL_AT=str(at)), capture_output=True, text=True)
                    if child.returncode == 0:
                        break
                    self.assertEqual(child.returncode, -9, child.stderr)
                    outcome = judge(f"killed before change {at}")
                    outcomes[outcome] = outcomes.get(outcome, 0) + 1
                else:
                    self.fail("PACK never ended")
                self.assertEqual(set(outcomes), {"before", "packed"})
                restore()
                child = subprocess.run(pack, env=dict(os.environ, KV_DBASE_STOP_AT="swap-first-rename"))
                self.assertEqual(child.returncode, -9)
                self.assertEqual(judge("killed after the first rename"), "packed")
                print(f"PACK {table} killed before each of its {at - 1} changes:", outcomes, file=sys.stderr)

    def start_child(self):
        child = subprocess.Popen([sys.executable, "-c", PACK_CHILD, f"DRIVER={{KvDbase}};DB={self.dir}", "big"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(child.stdout.readline().strip(), "ready")
        return child


if __name__ == "__main__":
    unittest.main()
