"""LibreOffice as an ODBC application: through its Python bridge (UNO) and
its own ODBC database driver, with its defaults, under a UTF-8 locale, it
reads 'Ève', '€' and 'Œuvre' that python3-dbf wrote into an ANSI dBASE table
and writes 'Œuvre' in SQL text that dbfread reads back the same. LibreOffice
runs headless with a private profile and is stopped at the end."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import dbf
import dbfread

try:
    import uno
except ImportError:  # the bridge is a test package: install-deps.sh --tests
    uno = None

DRIVER = os.environ["KV_DBASE_DRIVER"]
SOFFICE = shutil.which("soffice")


@unittest.skipUnless(uno and SOFFICE, "needs python3-uno and LibreOffice")
class LibreOfficeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvuno")
        cls.data = os.path.join(cls.dir, "data")
        os.mkdir(cls.data)
        with open(os.path.join(cls.dir, "odbcinst.ini"), "w") as f:
            f.write(f"[KvDbase]\nDriver={DRIVER}\n")
        with open(os.path.join(cls.dir, "odbc.ini"), "w") as f:
            f.write(f"[Words]\nDriver=KvDbase\nDatabase={cls.data}\n")
        open(os.path.join(cls.dir, "user.ini"), "w").close()
        os.environ["ODBCSYSINI"] = cls.dir
        os.environ["ODBCINI"] = os.path.join(cls.dir, "user.ini")
        pipe = f"kvuno{os.getpid()}"
        cls.office = subprocess.Popen(
            [SOFFICE, "--headless", "--invisible", "--nologo", "--norestore",
             f"-env:UserInstallation=file://{cls.dir}/profile", f"--accept=pipe,name={pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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

    def test_reads_and_writes_text_beyond_ascii_with_its_defaults(self):
        path = os.path.join(self.data, "words.dbf")
        table = dbf.Table(path, "N N(3,0); WORD C(12)", codepage="cp1252", dbf_type="db3")
        table.open(dbf.READ_WRITE)
        table.append((1, "\u00c8ve"))
        table.append((2, "\u20ac"))
        table.close()

        manager = self.context.ServiceManager.createInstanceWithContext("com.sun.star.sdbc.DriverManager",
                                                                        self.context)
        connection = manager.getConnection("sdbc:odbc:Words")
        try:
            statement = connection.createStatement()
            statement.executeUpdate("INSERT INTO words (N, WORD) VALUES (3, '\u0152uvre')")
            result = statement.executeQuery("SELECT N, WORD FROM words ORDER BY N")
            rows = []
            while result.next():
                rows.append((result.getInt(1), result.getString(2).rstrip()))
        finally:
            connection.close()
        expected = [(1, "\u00c8ve"), (2, "\u20ac"), (3, "\u0152uvre")]
        self.assertEqual(rows, expected)
        self.assertEqual([(int(r["N"]), r["WORD"]) for r in dbfread.DBF(path, encoding="cp1252")], expected)


if __name__ == "__main__":
    unittest.main()
