"""The TDS test server and a private ODBC configuration for the benchmarks
of the Transact-SQL drivers against FreeTDS's own ODBC driver.

TdsBench(script, drivers) starts tests/standins/tds/tds_server.py on a free
port with the script (its call log in .log), writes a freetds.conf whose
section "bench" names it (TDS 7.4), and an odbcinst.ini with FreeTDS's
tdsodbc as "freetds" and each LABEL=LIBRARY of drivers; .drivers lists
(label, connection string), FreeTDS's first, and .env the environment a
child process connects with. Used as a context manager: the server stops
and the folder goes at the end.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, '..', 'tests', 'standins', 'tds', 'tds_server.py')
TDSODBC = '/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so'


class TdsBench:
    def __init__(self, script, drivers):
        self.work = tempfile.mkdtemp(prefix='kvtdsbench')
        self.server = None
        try:
            self._start(script, drivers)
        except BaseException:
            self.close()
            raise

    def _start(self, script, drivers):
        with open(os.path.join(self.work, 'script.json'), 'w') as f:
            json.dump(script, f)
        port_file = os.path.join(self.work, 'port')
        self.log = os.path.join(self.work, 'calls.log')
        self.server = subprocess.Popen([sys.executable, SERVER, '--script', os.path.join(self.work, 'script.json'),
                                        '--port-file', port_file, '--log', self.log, '--workdir', self.work],
                                       stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if self.server.poll() is not None or time.monotonic() > deadline:
                raise SystemExit('the TDS test server did not start')
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())
        with open(os.path.join(self.work, 'freetds.conf'), 'w') as f:
            f.write('[bench]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = 7.4\n\tencryption = off\n' % self.port)
        self.drivers = [('freetds', 'DRIVER={freetds};SERVER=127.0.0.1;PORT=%d;UID=bench;PWD=bench;'
                                    'TDS_Version=7.4' % self.port)]
        libraries = [('freetds', TDSODBC)]
        for spec in drivers:
            label, _, library = spec.partition('=')
            if not library:
                raise SystemExit('--driver takes LABEL=LIBRARY')
            libraries.append((label, os.path.abspath(library)))
            self.drivers.append((label, 'DRIVER={%s};SRVR=bench;UID=bench;PWD=bench' % label))
        with open(os.path.join(self.work, 'odbcinst.ini'), 'w') as f:
            for label, library in libraries:
                f.write('[%s]\nDriver = %s\n' % (label, library))
        open(os.path.join(self.work, 'odbc.ini'), 'w').close()
        self.env = dict(os.environ, ODBCSYSINI=self.work, ODBCINI=os.path.join(self.work, 'odbc.ini'),
                        FREETDSCONF=os.path.join(self.work, 'freetds.conf'))

    def close(self):
        if self.server is not None:
            self.server.terminate()
            self.server.wait(10)
            self.server = None
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def print_ratios(times):
    """Each driver's time as a ratio to FreeTDS's."""
    if 'freetds' in times and len(times) > 1:
        print(' '.join('%s/freetds=%.2f' % (k, v / times['freetds']) for k, v in times.items() if k != 'freetds'))
