"""LibreOffice Base calling one statement from two threads: through its
Python bridge (UNO), whose calls from two Python threads run on two threads
of soffice, a prepared statement's column descriptions are read while the
statement runs on another thread, as LibreOffice's own metadata object does
without the statement's lock. The dBASE driver lets the second call wait
for the first and then answers it (an ODBC handle may be used from more
than one thread); refused with S1010, Base shows "Function sequence error".

The running INSERT is held inside the driver (KV_DBASE_HOLD_AT, the tests'
library) until the second call has had its chance to come, so no timing
decides the outcome: a refusal can only come while the first call is held,
and a call that comes later finds the statement free."""

import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

try:
    import uno
    from com.sun.star.beans import PropertyValue  # noqa: F401  (the bridge's types load with it)
except ImportError:  # the bridge is a test package: install-deps.sh --tests
    uno = None

DBASE = os.environ["KV_DBASE_DRIVER"]
SOFFICE = shutil.which("soffice")


def message(error):
    return f"{getattr(error, 'SQLState', '')} {getattr(error, 'Message', error)}"


@unittest.skipUnless(uno and SOFFICE, "needs python3-uno and LibreOffice")
class LibreOfficeThreadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvunothr")
        cls.data = os.path.join(cls.dir, "data")
        os.mkdir(cls.data)
        with open(os.path.join(cls.dir, "odbcinst.ini"), "w") as f:
            f.write(f"[KvDbase]\nDriver={DBASE}\n")
        with open(os.path.join(cls.dir, "odbc.ini"), "w") as f:
            f.write(f"[Threads]\nDriver=KvDbase\nDatabase={cls.data}\n")
        open(os.path.join(cls.dir, "user.ini"), "w").close()
        os.environ["ODBCSYSINI"] = cls.dir
        os.environ["ODBCINI"] = os.path.join(cls.dir, "user.ini")
        # The first record written with keys to follow holds its thread: it
        # says so on <pipes>.reached and waits for a byte on <pipes>.release.
        cls.pipes = os.path.join(cls.dir, "hold")
        os.mkfifo(cls.pipes + ".reached")
        os.mkfifo(cls.pipes + ".release")
        env = dict(os.environ, KV_DBASE_HOLD_AT="record-write", KV_DBASE_HOLD_PIPES=cls.pipes)
        pipe = f"kvunothr{os.getpid()}"
        cls.office = subprocess.Popen(
            [SOFFICE, "--headless", "--invisible", "--nologo", "--norestore",
             f"-env:UserInstallation=file://{cls.dir}/profile", f"--accept=pipe,name={pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        cls.context = None
        deadline = time.monotonic() + 120
        while cls.context is None:
            try:
                cls.context = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
            except Exception:
                if time.monotonic() > deadline or cls.office.poll() is not None:
                    cls.tearDownClass()
                    raise
                time.sleep(0.25)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "context", None) is not None:
            try:
                desktop = cls.context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop",
                                                                               cls.context)
                desktop.terminate()
            except Exception:
                pass  # the bridge goes down with the office
        try:
            cls.office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            cls.office.kill()
            cls.office.wait()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def connect(self):
        databases = self.context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.DatabaseContext",
                                                                          self.context)
        data_source = databases.createInstance()
        data_source.URL = "sdbc:odbc:Threads"
        return data_source.getConnection("", "")

    def wait_for_the_hold(self, runner):
        """The line the held thread writes on <pipes>.reached; fails when
        the running call ends (or hangs) before it gets there."""
        reader = os.open(self.pipes + ".reached", os.O_RDONLY | os.O_NONBLOCK)
        try:
            line = b""
            deadline = time.monotonic() + 120
            while not line.endswith(b"\n"):
                if not runner.is_alive():
                    raise AssertionError("the INSERT ended before it was held")
                if time.monotonic() > deadline:
                    raise AssertionError("the INSERT was not held within 120 s")
                try:
                    line += os.read(reader, 64)
                except BlockingIOError:
                    pass
                runner.join(0.01)
            return line.decode().strip()
        finally:
            os.close(reader)

    def release(self):
        writer = os.open(self.pipes + ".release", os.O_WRONLY)
        os.write(writer, b"x")
        os.close(writer)

    def test_a_statement_described_while_it_runs_on_another_thread(self):
        connection = self.connect()
        try:
            statement = connection.createStatement()
            statement.executeUpdate("CREATE TABLE people (ID NUMERIC(5,0), NAME CHAR(10))")
            statement.executeUpdate("CREATE INDEX people_id ON people (ID)")
            insert = connection.prepareStatement("INSERT INTO people (ID, NAME) VALUES (?, ?)")
            described = insert.getMetaData()
            insert.setInt(1, 7)
            insert.setString(2, "Ann")
            outcome = {}

            def run():
                try:
                    outcome["insert"] = insert.executeUpdate()
                except Exception as error:
                    outcome["insert"] = message(error)

            def describe():
                try:
                    outcome["columns"] = described.getColumnCount()
                except Exception as error:
                    outcome["columns"] = message(error)

            runner = threading.Thread(target=run)
            runner.start()
            self.assertEqual(self.wait_for_the_hold(runner), "record-write")
            describer = threading.Thread(target=describe)
            describer.start()
            # While the INSERT is held, the description can only have been
            # refused; a driver that lets it wait answers it after the
            # release. (A description that comes only after the release
            # finds the statement free and proves nothing either way.)
            describer.join(3)
            early = dict(outcome)
            self.release()
            runner.join(120)
            describer.join(120)
            self.assertNotIn("columns", early, "answered while the statement ran on another thread")
            self.assertEqual(outcome, {"insert": 1, "columns": 0})
            result = statement.executeQuery("SELECT ID, NAME FROM people")
            rows = []
            while result.next():
                rows.append((result.getInt(1), result.getString(2).rstrip()))
            self.assertEqual(rows, [(7, "Ann")])
        finally:
            connection.close()


if __name__ == "__main__":
    unittest.main()
