"""The shapes where the dBASE and text drivers lagged SQLite's ODBC driver,
measured against it side by side: the same rows in each, the same SQL
through the unixODBC Driver Manager, from the C client (build/bench/
odbc_bench) binding its columns and reading with SQLGetData, and from pyodbc
(bench/pyodbc_bench.py), against SQLite's driver as it loads a whole result
before the first fetch (its default) and as it streams (StepAPI=1). Each
side runs in its own process; the figure is the process CPU time (user and
system) of the measured part, the best of -r runs with the sides
alternated, so that the ratios of a shape come from one run of this script.
Rows and checksums must agree with SQLite's.

Shapes (aims as ratios to SQLite's CPU time, held against the worse of its
two modes):
  insert-mdx   INSERTs (-i, 100,000) in one transaction into a table with
               two indexes (unique on ID, and NAME), made by the driver's own
               CREATE TABLE and CREATE INDEX with the default CreateType:
               .MDX tags (aim 1.5x); the SQLite table has the same indexes.
               pyodbc sends NAMEs of 5 to 20 characters and AMOUNTs as
               Decimals of 3 to 6 digits, so that it binds them again as
               their lengths change, as it does for an application's values
  insert-cdx   the same with CreateType FOXPRO25: .CDX tags (aim 1.5x)
  insert-ndx   the same with CreateType DBASE3: .NDX files listed in
               RERUZ.INI (aim 1.5x)
  lookup       -l point lookups of scattered IDs through BIG's index
               (BIGID.NDX), a statement allocated and run by SQLExecDirect
               for each (aim 1.2x)
  range        a range of 1,000 IDs through the index, 100 statements in
               each run (aim 1.0x)
  order-dbf    SELECT ID, NAME FROM STAFF ORDER BY NAME over every row of
               the STAFF table (aim 1.0x)
  order-txt    SELECT ID, GRP, AMOUNT, NAME FROM big ORDER BY AMOUNT DESC,
               ID over a CSV file of -n lines, text driver (aim 1.2x)
  scan-n       SELECT ID, NAME, SAL FROM STAFF WHERE SAL > 9000 (aim 1.0x
               from C, 1.5x through pyodbc, which builds a Decimal of each
               N value where SQLite hands over integers)
  scan-txt     SELECT NAME, DEPT, HIRED FROM STAFF WHERE SAL > 9000 (aim
               1.0x from C, 1.2x through pyodbc)

Clients: c binds the columns (a rowset of 100: SQL_ATTR_ROW_ARRAY_SIZE for
lookup, SQLExtendedFetch otherwise; the INSERTs bind their parameters),
cget reads each row with SQLFetch and SQLGetData per column (not for the
INSERTs), py is pyodbc's fetchall (SQLFetch and SQLGetData).

    /usr/bin/python3 bench/shapes_bench.py [-b build] [-n 1000000] [-r 3] [-i 100000] [-l 2000]
        [--shapes insert-mdx,...] [--clients c,cget,py] [--core N] [-k DIR]

-k keeps the tables in DIR and reuses them when they are of the same size.
--core N runs every measured process on CPU N (taskset). Needs
python3-pyodbc, and SQLite's ODBC driver (Debian libsqliteodbc), which the
script installs with apt-get when it is missing. Not a test: run on demand.
"""

import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import bench_table  # noqa: E402
import text_bench  # noqa: E402

SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"
PYTHON = "/usr/bin/python3"

INS2_DDL = ["CREATE TABLE INS2 (ID NUMERIC(8,0), GRP NUMERIC(4,0), AMOUNT NUMERIC(10,2), NAME CHAR(20))",
            "CREATE UNIQUE INDEX INS2ID ON INS2 (ID)",
            "CREATE INDEX INS2NAME ON INS2 (NAME)"]
INS2_SQLITE = ["CREATE TABLE INS2 (ID INTEGER, GRP INTEGER, AMOUNT DOUBLE, NAME CHAR(20))",
               "CREATE UNIQUE INDEX INS2_ID ON INS2 (ID)",
               "CREATE INDEX INS2_NAME ON INS2 (NAME)"]
INSERT_SQL = "INSERT INTO INS2 VALUES (?, ?, ?, ?)"
LOOKUP_SQL = "SELECT ID, GRP, AMOUNT, NAME FROM BIG WHERE ID = ?"
RANGE_TIMES = 100


class Shape:
    def __init__(self, name, aim, title, py_aim=None):
        self.name, self.title = name, title
        self.aims = {"c": aim, "cget": aim, "py": py_aim or aim}


SHAPES = [
    Shape("insert-mdx", 1.5, "INSERTs, 1 txn, 2 MDX tags"),
    Shape("insert-cdx", 1.5, "INSERTs, 1 txn, 2 CDX tags"),
    Shape("insert-ndx", 1.5, "INSERTs, 1 txn, 2 NDX"),
    Shape("lookup", 1.2, "lookups, a statement each"),
    Shape("range", 1.0, "range of 1,000 x100"),
    Shape("order-dbf", 1.0, "ORDER BY NAME, dBASE"),
    Shape("order-txt", 1.2, "ORDER BY, text driver"),
    Shape("scan-n", 1.0, "SAL > 9000, N columns", 1.5),
    Shape("scan-txt", 1.0, "SAL > 9000, text, date", 1.2),
]
CLIENTS = ["c", "cget", "py"]
STAFF_SCANS = {"scan-n": "SELECT ID, NAME, SAL FROM STAFF WHERE SAL > 9000",
               "scan-txt": "SELECT NAME, DEPT, HIRED FROM STAFF WHERE SAL > 9000"}


def ensure_sqlite_driver():
    if os.path.exists(SQLITE_DRIVER):
        return
    print("installing libsqliteodbc", flush=True)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "libsqliteodbc"], check=True, stdout=subprocess.DEVNULL)
    if not os.path.exists(SQLITE_DRIVER):
        raise SystemExit("no SQLite ODBC driver at " + SQLITE_DRIVER)


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        build = os.path.abspath(args.build)
        self.client = os.path.join(build, "bench", "odbc_bench")
        self.dbase = os.path.join(build, "drivers", "dbase", "libkvdbase.so")
        self.text = os.path.join(build, "drivers", "text", "libkvtext.so")
        for path in (self.client, self.dbase, self.text):
            if not os.path.exists(path):
                raise SystemExit("missing %s: build with -DKV_BUILD_BENCH=ON first" % path)
        with open(os.path.join(work, "odbcinst.ini"), "w") as f:
            f.write("[SQLite3]\nDriver=%s\n\n[KvDbase]\nDriver=%s\n\n[KvText]\nDriver=%s\n" %
                    (SQLITE_DRIVER, self.dbase, self.text))
        open(os.path.join(work, "odbc.ini"), "w").close()
        self.env = dict(os.environ, ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"))
        self.pin = ["taskset", "-c", str(args.core)] if args.core is not None else []

    # ---- the tables

    def write_tables(self, wanted):
        """Writes the tables the shapes read, each set once for its size
        (a stamp file beside them tells the size written)."""
        rows = self.args.rows
        dbf = os.path.join(self.work, "dbf")
        text = os.path.join(self.work, "text")
        sets = []
        if wanted & {"lookup", "range"}:
            sets.append(("big", lambda: (bench_table.write_sqlite(os.path.join(self.work, "bench.db"), rows, False),
                                         bench_table.write_dbf_tables(dbf, rows))))
        if wanted & {"order-dbf", "scan-n", "scan-txt"}:
            sets.append(("staff", lambda: bench_table.write_staff(dbf, os.path.join(self.work, "staff.db"), rows)))
        if "order-txt" in wanted:
            sets.append(("text", lambda: (os.makedirs(text, exist_ok=True), text_bench.write_tables(text, rows))))
        for name, write in sets:
            stamp = os.path.join(self.work, "rows-" + name)
            if os.path.exists(stamp) and open(stamp).read() == str(rows):
                continue
            print("writing %s, %d rows, in %s" % (name, rows, self.work), flush=True)
            if name == "text" and os.path.exists(os.path.join(text, "big.db")):
                os.remove(os.path.join(text, "big.db"))
            write()
            with open(stamp, "w") as f:
                f.write(str(rows))

    def fresh_ins2(self, create_type):
        """An empty INS2 on both sides: a directory of its own for the
        driver's files, made by its own DDL, and a SQLite file."""
        directory = os.path.join(self.work, "ins")
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        connection = "DRIVER={KvDbase};DB=%s" % directory + (";CT=" + create_type if create_type else "")
        for ddl in INS2_DDL:
            subprocess.run([self.client, connection, ddl], env=self.env, check=True, stdout=subprocess.DEVNULL)
        path = os.path.join(self.work, "ins.db")
        if os.path.exists(path):
            os.remove(path)
        db = sqlite3.connect(path)
        for ddl in INS2_SQLITE:
            db.execute(ddl)
        db.commit()
        db.close()
        return connection, "DRIVER={SQLite3};Database=%s" % path

    # ---- one measured run

    def measure(self, command):
        """Runs one client process; returns (rows, checksum, cpu seconds)
        or an error text."""
        process = subprocess.Popen(self.pin + command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        try:
            out, err = process.communicate(timeout=self.args.limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            return "no answer within %d s" % self.args.limit
        if process.returncode != 0:
            lines = [line for line in err.splitlines() if not line.endswith(" failed")] or err.splitlines()
            return lines[0] if lines else "exit status %d" % process.returncode
        fields = dict(part.split("=", 1) for part in out.split() if "=" in part)
        if "cpu" not in fields:
            return "no result line: " + out[:200]
        return int(fields["rows"]), fields["checksum"], float(fields["cpu"])

    def command(self, client, connection, sql, extra):
        if client == "c":
            return [self.client] + extra + [connection, sql]
        if client == "cget":
            return [self.client, "--fetch", "getdata"] + extra + [connection, sql]
        return [PYTHON, os.path.join(HERE, "pyodbc_bench.py")] + extra + [connection, sql]

    # ---- the shapes

    def sides(self, shape, client):
        """[(side, setup or None, command)] for a shape and a client: the
        driver's side first, then SQLite's default and streaming."""
        args, work = self.args, self.work
        dbf = "DRIVER={KvDbase};DB=%s" % os.path.join(work, "dbf")
        big = "DRIVER={SQLite3};Database=%s" % os.path.join(work, "bench.db")
        if shape.name.startswith("insert-"):
            if client == "cget":
                return None, None  # nothing is read
            create_type = {"insert-mdx": "", "insert-cdx": "FOXPRO25", "insert-ndx": "DBASE3"}[shape.name]
            extra = ["--insert", str(args.inserts)] + (["--vary"] if client == "py" else [])
            made = {}

            def setup():
                made["ours"], made["sqlite"] = self.fresh_ins2(create_type)

            def run(side):
                connection = made["ours"] if side == "ours" else made["sqlite"] + (
                    ";StepAPI=1" if side == "step" else "")
                return self.command(client, connection, INSERT_SQL, extra)
            return setup, run
        if shape.name == "lookup":
            extra = ["--lookups", str(args.lookups), "--keys", str(args.rows)]
            if client == "c":
                extra += ["--fetch", "rowset"]
            connections = {"ours": dbf, "sqlite": big, "step": big + ";StepAPI=1"}
            return None, lambda side: self.command(client, connections[side], LOOKUP_SQL, extra)
        if shape.name == "range":
            low = args.rows // 2 + 1
            high = min(low + 999, args.rows)
            sql = "SELECT ID, GRP, AMOUNT, NAME FROM BIG WHERE ID BETWEEN %d AND %d" % (low, high)
            connections = {"ours": dbf, "sqlite": big, "step": big + ";StepAPI=1"}
            return None, lambda side: self.command(client, connections[side], sql, ["--times", str(RANGE_TIMES)])
        if shape.name == "order-dbf" or shape.name in STAFF_SCANS:
            staff = "DRIVER={SQLite3};Database=%s" % os.path.join(work, "staff.db")
            connections = {"ours": dbf, "sqlite": staff, "step": staff + ";StepAPI=1"}
            sql = STAFF_SCANS.get(shape.name, "SELECT ID, NAME FROM STAFF ORDER BY NAME")
            return None, lambda side: self.command(client, connections[side], sql, [])
        text = os.path.join(work, "text")
        lite = "DRIVER={SQLite3};Database=%s" % os.path.join(text, "big.db")
        connections = {"ours": "DRIVER={KvText};DB=%s" % text, "sqlite": lite, "step": lite + ";StepAPI=1"}
        sql = text_bench.SHAPES["order"]
        return None, lambda side: self.command(client, connections[side], sql, [])

    def run_shape(self, shape, client):
        setup, run = self.sides(shape, client)
        if run is None:
            return
        best = {}
        for attempt in range(self.args.repeat):
            order = ["ours", "sqlite", "step"] if attempt % 2 == 0 else ["step", "sqlite", "ours"]
            for side in order:
                if setup:
                    setup()
                result = self.measure(run(side))
                if isinstance(result, str):
                    print("%-28s %-4s %s: %s" % (shape.title, client, side, result), flush=True)
                    return
                rows, total, cpu = result
                if side not in best or cpu < best[side][2]:
                    best[side] = (rows, total, cpu)
        ours, lite, step = best["ours"], best["sqlite"], best["step"]
        worse = max(ours[2] / lite[2], ours[2] / step[2])
        if (ours[0], ours[1]) != (lite[0], lite[1]) or (lite[0], lite[1]) != (step[0], step[1]):
            verdict = "WRONG: rows %d/%d/%d, checksums %s/%s/%s" % (ours[0], lite[0], step[0], ours[1], lite[1],
                                                                   step[1])
        else:
            verdict = "ok" if worse <= shape.aims[client] else "over aim"
        print("%-28s %-4s %9d %9.4f %9.4f %9.4f %7.2fx %7.2fx %5.1fx  %s" %
              (shape.title, client, ours[0], lite[2], step[2], ours[2], ours[2] / lite[2], ours[2] / step[2],
               shape.aims[client], verdict), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-b", "--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("-n", "--rows", type=int, default=1000000)
    parser.add_argument("-r", "--repeat", type=int, default=3)
    parser.add_argument("-i", "--inserts", type=int, default=100000)
    parser.add_argument("-l", "--lookups", type=int, default=2000)
    parser.add_argument("-t", "--limit", type=int, default=900)
    parser.add_argument("-k", "--keep", metavar="DIR")
    parser.add_argument("--shapes", default=",".join(s.name for s in SHAPES))
    parser.add_argument("--clients", default=",".join(CLIENTS))
    parser.add_argument("--core", type=int)
    args = parser.parse_args()
    if not 1000 <= args.rows <= 99999999:
        parser.error("-n must be 1000..99999999")
    wanted = set(args.shapes.split(","))
    unknown = wanted - {s.name for s in SHAPES}
    if unknown:
        parser.error("unknown shapes: " + ",".join(sorted(unknown)))
    unknown = set(args.clients.split(",")) - set(CLIENTS)
    if unknown:
        parser.error("unknown clients: " + ",".join(sorted(unknown)))
    ensure_sqlite_driver()
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        work = os.path.abspath(args.keep)
    else:
        work = tempfile.mkdtemp(prefix="kvshapes")
    try:
        bench = Bench(args, work)
        bench.write_tables(wanted)
        print("%-28s %-4s %9s %9s %9s %9s %8s %8s %6s  %s" % ("shape", "", "rows", "sqlite s", "step s", "ours s",
                                                             "/sqlite", "/step", "aim", "result"))
        for shape in SHAPES:
            if shape.name not in wanted:
                continue
            for client in args.clients.split(","):
                bench.run_shape(shape, client)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
