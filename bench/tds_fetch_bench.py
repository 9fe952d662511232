#!/usr/bin/python3
"""Fetch benchmark of the SQL Server driver against the TDS test server.

Starts tests/standins/tds/tds_server.py with a scripted result of ROWS rows
of five columns (int, varchar(30), decimal(12,2), datetime, float, some
NULLs), then, for each ODBC driver, fetches it through pyodbc (fetchall) in a
child process of its own and prints the best time of --repeat runs and the
child's peak memory:

  driver=<label> rows=<count> seconds=<best> peak_kb=<max RSS>

FreeTDS's own ODBC driver (Debian's tdsodbc) is always measured; --driver
LABEL=LIBRARY adds a driver library reached as SRVR=<server in freetds.conf>,
UID, PWD (the SQL Server driver's keys). A last line gives each driver's time
as a ratio to FreeTDS's. "server" is the time a bare TDS 7.4 client takes to
read the same answer without decoding it: the part of every figure that is
the server's.

Usage: tds_fetch_bench.py [--rows N] [--repeat R] [--driver LABEL=LIBRARY]...
"""

import argparse
import socket
import struct
import subprocess
import time

from tds_bench_server import TdsBench, print_ratios

SQL = 'select * from bench'

CHILD = r'''
import pyodbc, resource, sys, time
con = pyodbc.connect(sys.argv[1], autocommit=True)
best = None
rows = 0
for _ in range(int(sys.argv[2])):
    cur = con.cursor()
    t = time.perf_counter()
    rows = len(cur.execute(sys.argv[3]).fetchall())
    took = time.perf_counter() - t
    best = took if best is None else min(best, took)
    cur.close()
print(rows, best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
'''


def script(rows):
    base = [[1, 'alpha', '12.50', '2024-01-02 03:04:05.123', 1.5],
            [2, 'beta', '-3.25', '2024-02-03 04:05:06', 2.5],
            [3, 'gamma gamma gamma', '100', '2024-03-04 05:06:07', None],
            [4, 'delta', '0.01', '2024-04-05 06:07:08', 4.5],
            [5, None, None, None, 5.5]]
    if rows % len(base):
        raise SystemExit('--rows must be a multiple of %d' % len(base))
    cols = [{'name': 'id', 'type': 'int'}, {'name': 'name', 'type': 'varchar(30)'},
            {'name': 'amount', 'type': 'decimal(12,2)'}, {'name': 'at', 'type': 'datetime'},
            {'name': 'ratio', 'type': 'float'}]
    return {'servers': [{'name': 'BENCH', 'users': [{'name': 'bench', 'password': 'bench'}],
                         'rules': [{'sql': SQL, 'vendor': {'repeat': str(rows // len(base))},
                                    'results': [{'columns': cols, 'rows': base}]}]}]}


def bare_client_seconds(port, repeat):
    """Logs in with TDS 7.4 and reads the whole answer to SQL as bytes."""
    def packet(ptype, body):
        return struct.pack('>BBHHBB', ptype, 1, len(body) + 8, 0, 1, 0) + body

    def read_message(s):
        data = bytearray()
        while True:
            hdr = b''
            while len(hdr) < 8:
                chunk = s.recv(8 - len(hdr))
                if not chunk:
                    raise ConnectionError('server closed')
                hdr += chunk
            n = struct.unpack('>H', hdr[2:4])[0] - 8
            body = bytearray()
            while len(body) < n:
                chunk = s.recv(n - len(body))
                if not chunk:
                    raise ConnectionError('server closed')
                body += chunk
            data += body
            if hdr[1] & 1:
                return data
    s = socket.create_connection(('127.0.0.1', port))
    s.sendall(packet(0x12, b'\xff'))
    read_message(s)
    # host, user, password, application, server, library, language, database
    strings = ['bench-host', 'bench', 'bench', 'bench', 'BENCH', 'bench', '', '']
    fixed = 94
    offs, data = [], b''
    for i, text in enumerate(strings):
        raw = text.encode('utf-16-le')
        if i == 2:
            raw = bytes((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5 for b in raw)
        offs.append((fixed + len(data), len(text)))
        data += raw
    head = struct.pack('<I', 0) + struct.pack('>I', 0x74000004) + struct.pack('<IIIIBBBBII', 4096, 0, 0, 0, 0, 0, 0, 0,
                                                                             0, 0)
    for off, n in offs[:5]:
        head += struct.pack('<HH', off, n)
    head += struct.pack('<HH', fixed + len(data), 0)          # extension
    for off, n in offs[5:]:
        head += struct.pack('<HH', off, n)
    head += b'\x00' * 6 + struct.pack('<HHHHHHI', fixed + len(data), 0, fixed + len(data), 0, fixed + len(data), 0, 0)
    login = head + data
    login = struct.pack('<I', len(login)) + login[4:]
    s.sendall(packet(0x10, login))
    read_message(s)
    query = struct.pack('<IIHQI', 22, 18, 2, 0, 1) + SQL.encode('utf-16-le')
    best = None
    for _ in range(repeat):
        t = time.perf_counter()
        s.sendall(packet(0x01, query))
        read_message(s)
        took = time.perf_counter() - t
        best = took if best is None else min(best, took)
    s.close()
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rows', type=int, default=100000)
    ap.add_argument('--repeat', type=int, default=3)
    ap.add_argument('--driver', action='append', default=[], help='LABEL=LIBRARY of another ODBC driver')
    args = ap.parse_args()
    with TdsBench(script(args.rows), args.driver) as bench:
        print('driver=server rows=%d seconds=%.3f' % (args.rows, bare_client_seconds(bench.port, args.repeat)),
              flush=True)
        times = {}
        for label, connect in bench.drivers:
            r = subprocess.run(['/usr/bin/python3', '-c', CHILD, connect, str(args.repeat), SQL], env=bench.env,
                               capture_output=True, text=True)
            if r.returncode != 0:
                print('driver=%s failed: %s' % (label, r.stderr.strip().splitlines()[-1:] or r.returncode), flush=True)
                continue
            rows, seconds, peak = r.stdout.split()
            times[label] = float(seconds)
            print('driver=%s rows=%s seconds=%.3f peak_kb=%s' % (label, rows, float(seconds), peak), flush=True)
        print_ratios(times)


if __name__ == '__main__':
    main()
