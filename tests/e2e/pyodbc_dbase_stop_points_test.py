"""The dBASE driver's stop points (KV_DBASE_STOP_AT, which kills the process
at a named point of a write) live only in the driver library the tests
load (stops/libkvdbase.so in the build); the driver that is installed, libkvdbase.so, has
no such seam: no environment can make it kill the application. Shown on
both libraries through the unixODBC Driver Manager from pyodbc, by what a
client that asks for each stop point meets, and by what the libraries hold
(strings, nm)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import flattest_tables  # noqa: E402

INSTALLED = os.environ.get("KV_DBASE_INSTALLED_DRIVER", "")
TESTS = os.environ.get("KV_DBASE_DRIVER", "")

# Each stop point and statements that pass it, on an empty folder.
STOPS = (
    ("record-write", ["CREATE TABLE T (NAME CHAR(10))", "CREATE INDEX TN ON T (NAME)",
                      "INSERT INTO T (NAME) VALUES ('one')"]),
    ("index-write", ["CREATE TABLE T (NAME CHAR(10))", "CREATE INDEX TN ON T (NAME)",
                     "INSERT INTO T (NAME) VALUES ('one')"]),
    ("index-built", ["CREATE TABLE T (NAME CHAR(10))", "INSERT INTO T (NAME) VALUES ('one')",
                     "CREATE INDEX TN ON T (NAME)"]),
)

CLIENT = """import pyodbc, sys
c = pyodbc.connect(sys.argv[1], autocommit=True)
for s in sys.argv[2:]: c.execute(s)
print(int(c.execute("SELECT COUNT(*) FROM T WHERE NAME = 'one'").fetchone()[0]))
"""


def library_text(path):
    """What strings and nm show of a library: its printable texts and its
    dynamic symbols, defined and undefined."""
    texts = subprocess.run(["strings", "-a", path], check=True, capture_output=True, text=True).stdout
    symbols = subprocess.run(["nm", "-D", path], check=True, capture_output=True, text=True).stdout
    return texts, symbols


@unittest.skipUnless(INSTALLED and TESTS, "KV_DBASE_INSTALLED_DRIVER and KV_DBASE_DRIVER name the two libraries")
class StopPointsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvdbfstop")
        flattest_tables.private_configuration(
            cls.dir, f"[Installed]\nDriver={INSTALLED}\n\n[Tests]\nDriver={TESTS}\n", "")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_client(self, driver, stop, statements):
        data = tempfile.mkdtemp(dir=self.dir)
        env = dict(os.environ, KV_DBASE_STOP_AT=stop)
        return subprocess.run([sys.executable, "-c", CLIENT, f"DRIVER={{{driver}}};DB={data};CreateType=DBASE5",
                               *statements], env=env, capture_output=True, text=True, timeout=120)

    def test_only_the_tests_library_stops_where_the_environment_says(self):
        for stop, statements in STOPS:
            with self.subTest(stop=stop, driver="Installed"):
                done = self.run_client("Installed", stop, statements)
                self.assertEqual((done.returncode, done.stdout.strip()), (0, "1"), done.stderr)
            with self.subTest(stop=stop, driver="Tests"):
                done = self.run_client("Tests", stop, statements)
                self.assertEqual(done.returncode, -9, done.stdout + done.stderr)

    def test_the_installed_library_holds_no_seam(self):
        installed_texts, installed_symbols = library_text(INSTALLED)
        tests_texts, tests_symbols = library_text(TESTS)
        # The tests' library shows what the check looks for, so that the
        # check cannot pass by looking in the wrong place.
        self.assertIn("KV_DBASE_STOP_AT", tests_texts)
        self.assertIn("bosKillSelf", tests_symbols)
        self.assertNotIn("KV_DBASE_STOP_AT", installed_texts)
        self.assertNotIn("bosKillSelf", installed_symbols)


if __name__ == "__main__":
    unittest.main()
