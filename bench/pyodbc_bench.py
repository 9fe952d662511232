"""The pyodbc shape of bench/odbc_bench.cpp: runs one SQL text on a
connection string through pyodbc (SQLFetch and SQLGetData per column) with
fetchall, and prints the line bench/run-engine-bench.sh reads:

  rows=<count> checksum=<16 hex digits> seconds=<time> cpu=<time>

seconds is the wall time of the best run, cpu the process CPU time (user
and system) of the run with the least of it.

With --lookups N --keys K the SQL holds one '?': each of N lookups opens a
cursor, executes the text with a key of 1..K written in place of the marker
(SQLExecDirect, a statement allocated for each), fetches all and closes it,
the keys scattered as odbc_bench's. With --insert N the SQL is an INSERT of
the four columns of the benchmark table, executed N times with parameters
(pyodbc prepares it once) in one transaction from the row --start on; the
checksum is then of the rows sent. With --times K the statement runs K times
in each measured run.

The checksum is odbc_bench's: an order-free sum of FNV-1a hashes of each row's
canonical values (text without trailing blanks, numbers with four decimals and
without ".0000", dates as YYYY-MM-DD), so both clients print the same sum for
the same rows. The time covers execute and fetchall, not the connect; the best
of --repeat runs is printed. With --no-checksum the rows are not hashed
(checksum 0): a profile of the run then holds only the connect, execute and
fetchall.

Usage: pyodbc_bench.py [--repeat R] [--times K] [--no-checksum] [--lookups N --keys K]
                       [--insert N [--start ID] [--vary]]
                       CONNECTION-STRING SQL
"""

import argparse
import datetime
import decimal
import os
import sys
import time

import pyodbc

FNV_OFFSET = 14695981039346656037
FNV_PRIME = 1099511628211
MASK = (1 << 64) - 1


def fnv(value, data):
    for byte in data:
        value = ((value ^ byte) * FNV_PRIME) & MASK
    return value


def number_text(number):
    text = "%.4f" % number
    if text.endswith(".0000"):
        text = text[:-5]
    return "0" if text == "-0" else text


def canonical(value):
    if value is None:
        return b"\0N"
    if isinstance(value, (int, float, decimal.Decimal)) and not isinstance(value, bool):
        return number_text(float(value)).encode()
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat().encode()
    text = str(value).rstrip(" ")
    if text and len(text) < 40:
        try:
            return number_text(float(text)).encode()
        except ValueError:
            pass
    return text.encode()


def checksum(rows):
    total = 0
    for row in rows:
        value = FNV_OFFSET
        for column in row:
            value = fnv(value, canonical(column))
            value = fnv(value, b"\x1f")
        total = (total + value) & MASK
    return total


def lookup_key(i, keys):
    """odbc_bench's lookupKey: scattered over 1..keys."""
    return ((i + 1) * 2654435761 & 0xFFFFFFFF) % keys + 1


def bench_row(row_id, varied=False):
    """The benchmark table's row (bench_table.bench_row), or with --vary
    one of values of varying length (bench_table.varied_row)."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import bench_table
    return bench_table.varied_row(row_id) if varied else bench_table.bench_row(row_id)


def run_query(connection, args):
    rows = []
    for _ in range(args.times):
        cursor = connection.cursor()
        cursor.execute(args.sql)
        rows = cursor.fetchall()
        cursor.close()
    return rows


def run_lookups(connection, args):
    before, marker, after = args.sql.partition("?")
    if not marker:
        raise SystemExit("lookup mode needs a '?' in the SQL")
    rows = []
    for i in range(args.lookups):
        cursor = connection.cursor()
        cursor.execute(before + str(lookup_key(i, args.keys)) + after)
        rows.extend(cursor.fetchall())
        cursor.close()
    return rows


def run_inserts(connection, args, sent):
    cursor = connection.cursor()
    for row in sent:
        cursor.execute(args.sql, row)
    connection.commit()
    cursor.close()
    return sent


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--times", type=int, default=1)
    parser.add_argument("--no-checksum", action="store_true")
    parser.add_argument("--lookups", type=int)
    parser.add_argument("--keys", type=int, default=1)
    parser.add_argument("--insert", type=int)
    parser.add_argument("--start", type=int, default=1)
    parser.add_argument("--vary", action="store_true")
    parser.add_argument("connection")
    parser.add_argument("sql")
    args = parser.parse_args()
    try:
        connection = pyodbc.connect(args.connection, autocommit=args.insert is None)
    except pyodbc.Error as error:
        print(error, file=sys.stderr)
        return 1
    best = best_cpu = None
    rows = []
    for run in range(max(1, args.repeat)):
        if args.insert is not None:
            first = args.start + run * args.insert
            sent = [bench_row(first + i, args.vary) for i in range(args.insert)]
        start = time.perf_counter()
        cpu_start = time.process_time()
        try:
            if args.insert is not None:
                rows = run_inserts(connection, args, sent)
            elif args.lookups is not None:
                rows = run_lookups(connection, args)
            else:
                rows = run_query(connection, args)
        except pyodbc.Error as error:
            print(error, file=sys.stderr)
            return 1
        cpu = time.process_time() - cpu_start
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    total = 0 if args.no_checksum else checksum(rows)
    print("rows=%d checksum=%016x seconds=%.4f cpu=%.4f" % (len(rows), total, best, best_cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
