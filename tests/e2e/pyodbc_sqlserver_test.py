"""The SQL Server driver from pyodbc through the unixODBC Driver Manager,
without a server: what FreeTDS's DB-Library cannot do is refused at
connect with a message naming the option, a server that does not answer
gives 08001, and a database name that is no plain identifier never
reaches the server."""

import os
import shutil
import socket
import tempfile
import unittest

import pyodbc

DRIVER = os.environ["KV_SQLSRV_DRIVER"]


def closed_port():
    """A localhost port nobody listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SqlServerConnectTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvss")
        with open(os.path.join(cls.dir, "odbcinst.ini"), "w") as f:
            f.write(f"[Kestrane SQL Server]\nDriver={DRIVER}\nSetup={DRIVER}\n")
        with open(os.path.join(cls.dir, "odbc.ini"), "w") as f:
            f.write(f"[nowhere]\nDriver=Kestrane SQL Server\nServerName=127.0.0.1:{closed_port()}\n")
        open(os.path.join(cls.dir, "user.ini"), "w").close()
        os.environ["ODBCSYSINI"] = cls.dir
        os.environ["ODBCINI"] = os.path.join(cls.dir, "user.ini")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def connect_error(self, extra):
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DSN=nowhere;UID=sa;PWD=x" + extra, timeout=5)
        return caught.exception.args

    def test_refused_options_and_unreachable_server(self):
        cases = [
            (";TPC=1", "08001", "TwoPhaseCommit (Two Phase Commit) option is not available"),
            (";TwoPhaseCommit=1", "08001", "TwoPhaseCommit (Two Phase Commit) option is not available"),
            (";GW=1", "08001", "Gateway (Using Gateway) option is not available"),
            (";DB=pubs drop table t", "08001", "is not a valid database name"),
            ("", "08001", "Unable to connect"),
        ]
        for extra, state, text in cases:
            with self.subTest(extra=extra):
                sqlstate, message = self.connect_error(extra)
                self.assertEqual(sqlstate, state)
                self.assertIn(text, message)
                self.assertIn("[KESTRANE][ODBC SQL Server driver]", message)

    def test_bad_cursor_cache_size(self):
        sqlstate, message = self.connect_error(";CCS=lots")
        self.assertIn("Invalid CursorCacheSize value: 'lots'", message)


if __name__ == "__main__":
    unittest.main()
