#!/usr/bin/python3
"""Small-statement benchmark of the SQL Server driver against the TDS test server.

Starts tests/standins/tds/tds_server.py with a rule that answers "select 1"
with one row, then, for each ODBC driver, runs that statement --statements
times on one connection through pyodbc (cursor.execute(...).fetchall()), in
a child process of its own, and prints the best time of --repeat runs and
the batches the server received for each statement (from its call log):

  driver=<label> statements=<count> seconds=<best> batches_per_statement=<n>

FreeTDS's own ODBC driver (Debian's tdsodbc) is always measured; --driver
LABEL=LIBRARY adds a driver library reached as SRVR=<server in freetds.conf>,
UID, PWD (the SQL Server driver's keys). A last line gives each driver's time
as a ratio to FreeTDS's; the aim for the SQL Server driver is 1.5 at most.

Usage: tds_statement_bench.py [--statements N] [--repeat R] [--driver LABEL=LIBRARY]...
"""

import argparse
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
SQL = 'select 1'

CHILD = r'''
import pyodbc, sys, time
con = pyodbc.connect(sys.argv[1], autocommit=True)
cur = con.cursor()
statements = int(sys.argv[2])
best = None
for _ in range(int(sys.argv[3])):
    t = time.perf_counter()
    for _ in range(statements):
        rows = cur.execute(sys.argv[4]).fetchall()
    took = time.perf_counter() - t
    best = took if best is None else min(best, took)
assert rows[0][0] == 1
print(best)
'''


def script():
    return {'servers': [{'name': 'BENCH', 'users': [{'name': 'bench', 'password': 'bench'}],
                         'rules': [{'sql': SQL, 'results': [{'columns': [{'name': 'n', 'type': 'int'}],
                                                             'rows': [[1]]}]}]}]}


def batches(log):
    """The language requests the call log holds so far."""
    try:
        with open(log) as f:
            return sum(1 for line in f if line.startswith('sql\t'))
    except FileNotFoundError:
        return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--statements', type=int, default=500)
    ap.add_argument('--repeat', type=int, default=5)
    ap.add_argument('--driver', action='append', default=[], help='LABEL=LIBRARY of another ODBC driver')
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix='kvtdsbench')
    server = None
    try:
        with open(os.path.join(work, 'script.json'), 'w') as f:
            json.dump(script(), f)
        port_file = os.path.join(work, 'port')
        log = os.path.join(work, 'calls.log')
        server = subprocess.Popen([sys.executable, SERVER, '--script', os.path.join(work, 'script.json'),
                                   '--port-file', port_file, '--log', log, '--workdir', work],
                                  stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if server.poll() is not None or time.monotonic() > deadline:
                raise SystemExit('the TDS test server did not start')
            time.sleep(0.05)
        with open(port_file) as f:
            port = int(f.read())
        with open(os.path.join(work, 'freetds.conf'), 'w') as f:
            f.write('[bench]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = 7.4\n\tencryption = off\n' % port)
        drivers = [('freetds', TDSODBC, 'DRIVER={freetds};SERVER=127.0.0.1;PORT=%d;UID=bench;PWD=bench;'
                                        'TDS_Version=7.4' % port)]
        for spec in args.driver:
            label, _, library = spec.partition('=')
            if not library:
                raise SystemExit('--driver takes LABEL=LIBRARY')
            drivers.append((label, os.path.abspath(library), 'DRIVER={%s};SRVR=bench;UID=bench;PWD=bench' % label))
        with open(os.path.join(work, 'odbcinst.ini'), 'w') as f:
            for label, library, _ in drivers:
                f.write('[%s]\nDriver = %s\n' % (label, library))
        open(os.path.join(work, 'odbc.ini'), 'w').close()
        env = dict(os.environ, ODBCSYSINI=work, ODBCINI=os.path.join(work, 'odbc.ini'),
                   FREETDSCONF=os.path.join(work, 'freetds.conf'))
        times = {}
        for label, library, connect in drivers:
            before = batches(log)
            r = subprocess.run(['/usr/bin/python3', '-c', CHILD, connect, str(args.statements), str(args.repeat), SQL],
                               env=env, capture_output=True, text=True)
            if r.returncode != 0:
                print('driver=%s failed: %s' % (label, r.stderr.strip().splitlines()[-1:] or r.returncode), flush=True)
                continue
            # The server writes its log as it answers; the child is gone, so
            # every request of its run is there.
            sent = batches(log) - before
            times[label] = float(r.stdout.split()[0])
            print('driver=%s statements=%d seconds=%.3f batches_per_statement=%.2f'
                  % (label, args.statements, times[label], sent / float(args.statements * args.repeat)), flush=True)
        if 'freetds' in times and len(times) > 1:
            print(' '.join('%s/freetds=%.2f' % (k, v / times['freetds']) for k, v in times.items() if k != 'freetds'))
    finally:
        if server is not None:
            server.terminate()
            server.wait(10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
