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
import subprocess

from tds_bench_server import TdsBench, print_ratios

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
    with TdsBench(script(), args.driver) as bench:
        times = {}
        for label, connect in bench.drivers:
            before = batches(bench.log)
            r = subprocess.run(['/usr/bin/python3', '-c', CHILD, connect, str(args.statements), str(args.repeat), SQL],
                               env=bench.env, capture_output=True, text=True)
            if r.returncode != 0:
                print('driver=%s failed: %s' % (label, r.stderr.strip().splitlines()[-1:] or r.returncode), flush=True)
                continue
            # The server writes its log as it answers; the child is gone, so
            # every request of its run is there.
            sent = batches(bench.log) - before
            times[label] = float(r.stdout.split()[0])
            print('driver=%s statements=%d seconds=%.3f batches_per_statement=%.2f'
                  % (label, args.statements, times[label], sent / float(args.statements * args.repeat)), flush=True)
        print_ratios(times)


if __name__ == '__main__':
    main()
