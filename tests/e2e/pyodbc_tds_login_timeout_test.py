"""The login time-out of the SQL Server and Sybase drivers from pyodbc
(connect(timeout=N), SQL_ATTR_LOGIN_TIMEOUT before the connect) through
the unixODBC Driver Manager and the real FreeTDS, against a server that
accepts the connection and never answers: a socket this test listens on.

The time-out reaches FreeTDS (dbsetlogintime, CS_LOGIN_TIMEOUT), which
bounds the login of TDS 7.x: the connect fails with HYT00 after a few
times the time-out. With TDS 5.0 or "auto" FreeTDS itself waits on after
the time-out, whatever the drivers answer (the README says so), so those
versions are not tried here. Each connect runs in a child process that is
killed if it hangs, so a regression fails the case instead of the run."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

SQLSRV = os.environ['KV_SQLSRV_DRIVER']
SYBASE = os.environ['KV_SYBASE_DRIVER']
LOGIN_TIMEOUT = 2
# FreeTDS tries the login more than once; on two busy cores the whole may
# take a while, but nothing near a hang.
BOUND = 45

CONNECT = r'''
import sys, time, pyodbc
start = time.monotonic()
try:
    pyodbc.connect(sys.argv[1], timeout=int(sys.argv[2]))
    print("connected")
except pyodbc.Error as e:
    print(e.args[0], e.args[1])
print("elapsed %.1f" % (time.monotonic() - start))
'''


class SilentServer:
    """Accepts connections on a free localhost port and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.accepted = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            self.accepted.append(connection)

    def close(self):
        self.sock.close()
        for connection in self.accepted:
            connection.close()


class LoginTimeoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = SilentServer()
        cls.dir = tempfile.mkdtemp(prefix='kvlogin')
        with open(os.path.join(cls.dir, 'freetds.conf'), 'w') as f:
            f.write('[silent74]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = 7.4\n' % cls.server.port)
        with open(os.path.join(cls.dir, 'odbcinst.ini'), 'w') as f:
            f.write('[KvSqlSrv]\nDriver=%s\n\n[KvSybase]\nDriver=%s\n' % (SQLSRV, SYBASE))
        open(os.path.join(cls.dir, 'odbc.ini'), 'w').close()
        cls.env = dict(os.environ, FREETDSCONF=os.path.join(cls.dir, 'freetds.conf'), ODBCSYSINI=cls.dir,
                       ODBCINI=os.path.join(cls.dir, 'odbc.ini'))

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_a_server_that_never_answers_fails_the_connect_in_time(self):
        for driver in ('KvSqlSrv', 'KvSybase'):
            with self.subTest(driver=driver):
                text = 'DRIVER={%s};ServerName=silent74;UID=sa;PWD=secret' % driver
                start = time.monotonic()
                try:
                    done = subprocess.run(['/usr/bin/python3', '-c', CONNECT, text, str(LOGIN_TIMEOUT)],
                                          env=self.env, capture_output=True, text=True, timeout=BOUND)
                except subprocess.TimeoutExpired:
                    self.fail('the connect still waits after %d s (login time-out %d s)' % (BOUND, LOGIN_TIMEOUT))
                self.assertIn('HYT00', done.stdout, done.stdout + done.stderr)
                self.assertIn('timed out', done.stdout)
                # Not before the time-out either: it is the time-out that ended it.
                self.assertGreaterEqual(time.monotonic() - start, LOGIN_TIMEOUT)


if __name__ == '__main__':
    unittest.main()
