"""The text driver against SQLite and Python's csv module over a CSV file of
ROWS lines that Python's csv module writes: COUNT(*), a filtered scan (1% of
the rows by AMOUNT), GROUP BY GRP, and ORDER BY AMOUNT DESC, ID with every
row fetched. Each shape runs through pyodbc and the text driver, through the
SQLite ODBC driver over the same rows imported into SQLite (import not
counted), and as Python's csv module reading the file. Prints the best of
--repeat runs of each, the ratios, the peak memory of each run's process,
and whether the three answers agree (a checksum of the rows, in order for
ORDER BY).

    /usr/bin/python3 bench/text_bench.py --driver build/drivers/text/libkvtext.so [-n 1000000] [-r 3] \
        [--shapes count,filter,group,order]

Needs python3-pyodbc and libsqliteodbc (apt-get install libsqliteodbc).
"""

import argparse
import csv
import hashlib
import os
import random
import resource
import sqlite3
import subprocess
import sys
import tempfile
import time

SHAPES = {
    "count": "SELECT COUNT(*) FROM big",
    "filter": "SELECT COUNT(*), SUM(GRP) FROM big WHERE AMOUNT > 9900",
    "group": "SELECT GRP, COUNT(*), SUM(AMOUNT) FROM big GROUP BY GRP",
    "order": "SELECT ID, GRP, AMOUNT, NAME FROM big ORDER BY AMOUNT DESC, ID",
}
# The aims of issue 53 and issue 46 (text ORDER BY), as ratios to SQLite.
AIMS = {"count": 1.5, "filter": 1.0, "group": None, "order": 1.5}
SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"


def write_tables(directory, rows):
    random.seed(7)
    with open(os.path.join(directory, "big.csv"), "w", newline="") as f:
        w = csv.writer(f)
        for i in range(1, rows + 1):
            w.writerow([i, i % 1000, f"{random.randint(0, 999999) / 100:.2f}", f"NAME{random.randint(0, 99999999):08d}"])
    with open(os.path.join(directory, "KVTXT.INI"), "w", newline="") as f:
        f.write("[Defined Tables]\r\nbig.csv=big\r\n[big]\r\nFILE=big.csv\r\nFLN=0\r\nTT=Comma\r\nCharset=ANSI\r\n"
                "FIELD1=ID,NUMERIC,9,0,9,0,\r\nFIELD2=GRP,NUMERIC,4,0,4,0,\r\n"
                "FIELD3=AMOUNT,NUMERIC,8,2,10,0,\r\nFIELD4=NAME,VARCHAR,20,0,20,0,\r\n")
    db = sqlite3.connect(os.path.join(directory, "big.db"))
    db.execute("CREATE TABLE big (ID INTEGER, GRP INTEGER, AMOUNT DOUBLE, NAME CHAR(20))")
    with open(os.path.join(directory, "big.csv"), newline="") as f:
        db.executemany("INSERT INTO big VALUES (?, ?, ?, ?)",
                       ((int(a), int(b), float(c), d) for a, b, c, d in csv.reader(f)))
    db.commit()
    db.close()


def canonical(row):
    """A row as text that does not depend on the types a driver reports."""
    return "|".join(f"{float(v):.2f}" if isinstance(v, (int, float)) or type(v).__name__ == "Decimal" else str(v)
                    for v in row)


def csv_rows(kind, directory):
    with open(os.path.join(directory, "big.csv"), newline="") as f:
        if kind == "count":
            return [(sum(1 for _ in csv.reader(f)),)]
        if kind == "filter":
            count = total = 0
            for row in csv.reader(f):
                if float(row[2]) > 9900:
                    count += 1
                    total += int(row[1])
            return [(count, total)]
        if kind == "group":
            groups = {}
            for row in csv.reader(f):
                g = groups.setdefault(int(row[1]), [0, 0.0])
                g[0] += 1
                g[1] += float(row[2])
            return [(k, v[0], v[1]) for k, v in sorted(groups.items())]
        rows = [(int(a), int(b), float(c), d) for a, b, c, d in csv.reader(f)]
        rows.sort(key=lambda r: (-r[2], r[0]))
        return rows


def one_run(kind, directory, driver, shape):
    """Runs one measurement in this process and prints seconds, rows,
    checksum and peak KiB. Only the query and the fetches are timed, not
    the checksum."""
    digest = hashlib.sha1()
    count = 0
    lines = []
    if kind == "csv":
        start = time.perf_counter()
        rows = csv_rows(shape, directory)
        seconds = time.perf_counter() - start
        lines = [canonical(r) for r in rows]
    else:
        import pyodbc
        os.environ["ODBCSYSINI"] = directory
        os.environ["ODBCINI"] = os.path.join(directory, "user.ini")
        if kind == "text":
            cnxn = pyodbc.connect(f"DRIVER={{{'KvText'}}};DB={directory}", autocommit=True)
        else:
            cnxn = pyodbc.connect(f"DRIVER={{SQLite3}};Database={os.path.join(directory, 'big.db')}")
        start = time.perf_counter()
        cursor = cnxn.execute(SHAPES[shape])
        seconds = time.perf_counter() - start
        # Rows are taken a batch at a time and not kept, so that the peak
        # memory is the driver's rather than a list of a million rows.
        while True:
            start = time.perf_counter()
            batch = cursor.fetchmany(1000)
            seconds += time.perf_counter() - start
            if not batch:
                break
            if shape == "group":
                lines.extend(canonical(r) for r in batch)
            else:
                for r in batch:
                    digest.update(canonical(r).encode() + b"\n")
                    count += 1
    # GROUP BY rows come in no set order: they are compared sorted.
    if shape == "group":
        lines.sort()
    for line in lines:
        digest.update(line.encode() + b"\n")
        count += 1
    print(seconds, count, digest.hexdigest()[:12], resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("-n", "--rows", type=int, default=1000000)
    parser.add_argument("-r", "--repeat", type=int, default=3)
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--run", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.run:
        one_run(args.run[0], args.run[1], args.driver, args.run[2])
        return
    with tempfile.TemporaryDirectory(prefix="kvtextbench") as directory:
        write_tables(directory, args.rows)
        with open(os.path.join(directory, "odbcinst.ini"), "w") as f:
            f.write(f"[KvText]\nDriver={os.path.abspath(args.driver)}\n[SQLite3]\nDriver={SQLITE_DRIVER}\n")
        open(os.path.join(directory, "user.ini"), "w").close()
        for shape in args.shapes.split(","):
            print(f"{shape}: {SHAPES[shape]}")
            best = {}
            for kind in ("sqlite", "text", "csv"):
                runs = []
                for _ in range(args.repeat):
                    out = subprocess.run([sys.executable, __file__, "--driver", args.driver, "--run", kind, directory,
                                          shape], check=True, capture_output=True, text=True).stdout.split()
                    runs.append((float(out[0]), (out[1], out[2]), int(out[3])))
                best[kind] = min(runs)
                print(f"  {kind:7} {best[kind][0]:8.3f} s  rows {best[kind][1][0]} checksum {best[kind][1][1]}"
                      f"  peak {max(r[2] for r in runs) // 1024} MiB")
            same = best["text"][1] == best["sqlite"][1] == best["csv"][1]
            aim = f" (aim {AIMS[shape]:.1f}x)" if AIMS[shape] else ""
            print(f"  text / sqlite {best['text'][0] / best['sqlite'][0]:.2f}x{aim}, "
                  f"text / python csv {best['text'][0] / best['csv'][0]:.2f}x, results {'agree' if same else 'DIFFER'}")


if __name__ == "__main__":
    main()
