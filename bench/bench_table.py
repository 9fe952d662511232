"""Writes the benchmark tables, the same rows in every form the benchmark
compares:

  BIG  (ID INTEGER, GRP INTEGER, AMOUNT DOUBLE, NAME CHAR(20)), ROWS rows;
       ID 1..ROWS (unique index), GRP 0..999, AMOUNT 0.00..9999.99,
       NAME "NAME" and 8 digits (not indexed);
  DEPT (GRP INTEGER, DNAME CHAR(20)), 1,000 rows, GRP 0..999 (unique index);
  INS  the shape of BIG, empty (unique index on ID): the INSERT target.
  INS2 the shape of BIG, empty, with two indexes (unique on ID, and NAME):
       the target of the INSERTs that keep indexes current.

Forms: --flat DIR writes the test file driver's table files (big.ftt,
dept.ftt, ins.ftt; the layout of drivers/flattest/flattest_format.h);
--sqlite FILE a SQLite database with the same tables and indexes; --dbf DIR
dBASE III tables (big.dbf, dept.dbf: ID N(8,0), GRP N(4,0), AMOUNT N(10,2),
NAME C(20); DNAME C(20)) and BIGID.NDX; --empty-ins rewrites only the empty
INS and INS2 tables of the forms named (for --dbf: removes ins2.dbf and its
index files and lists only BIG's index in RERUZ.INI, so that the driver's
CREATE TABLE and CREATE INDEX make INS2 afresh).

--staff writes, instead of those, the table STAFF of the ORDER BY, GROUP BY
and fetch benchmark (ID N(8,0), NAME C(12), DEPT C(6), SAL N(6,0), HIRED D:
41 bytes a record) into the SQLite file and as staff.dbf into the --dbf
directory: ID 1..ROWS, NAME "N" and 8 digits in no order, DEPT one of 50,
SAL 0..9999, HIRED a day of 1990..2017.

The row function mirrors benchRow() of bench/odbc_bench.cpp, whose insert
mode adds rows of the same table.
"""

import argparse
import datetime
import decimal
import os
import sqlite3
import struct

DEPTS = 1000


def bench_row(row_id):
    mixed = (row_id * 2654435761) & 0xFFFFFFFF
    grp = (mixed >> 12) % DEPTS
    amount = (mixed % 1000000) / 100.0
    name = "NAME%08u" % (((row_id * 40503 + 17) & 0xFFFFFFFF) % 100000000)
    return row_id, grp, amount, name


def varied_row(row_id):
    """A row of the shape of bench_row whose NAME takes 5 to 20 characters
    and whose AMOUNT is a Decimal of 3 to 6 digits, as an application's
    values come: a client that sizes each parameter from its value (pyodbc)
    binds them again whenever a length or a count of digits changes."""
    mixed = (row_id * 2654435761) & 0xFFFFFFFF
    grp = (mixed >> 12) % DEPTS
    amount = decimal.Decimal("%d.%02d" % divmod(mixed % 1000000, 100))
    digits = "NAME%08u%s" % (((row_id * 40503 + 17) & 0xFFFFFFFF) % 100000000, "ABCDEFGH")
    return row_id, grp, amount, digits[:5 + (mixed >> 22) % 16]


def dept_row(grp):
    return grp, "DEPT%04d" % grp


# ---- the test file driver's format

FLAT_INDEXED, FLAT_UNIQUE = 0x1, 0x2


def flat_sizes(columns):
    return [1 + width for _, _, width, _ in columns]


def write_flat(path, columns, rows):
    """columns: (name, type 'I'/'D'/'C', width, flags); rows: an iterable of
    tuples, written one at a time."""
    record_width = 1 + sum(flat_sizes(columns))
    header_bytes = 24 + 48 * len(columns)
    tmp = path + ".tmp"
    count = 0
    with open(tmp, "wb") as out:
        out.write(b"\0" * header_bytes)
        packers = []
        for _, kind, width, _ in columns:
            if kind == "I":
                packers.append(lambda v: struct.pack("<i", v))
            elif kind == "D":
                packers.append(lambda v: struct.pack("<d", v))
            else:
                packers.append(lambda v, w=width: v.encode("ascii").ljust(w, b" ")[:w])
        chunk = []
        for row in rows:
            parts = [b" "]
            for pack, value in zip(packers, row):
                parts.append(b"\0")
                parts.append(pack(value))
            chunk.append(b"".join(parts))
            count += 1
            if len(chunk) == 10000:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))
        header = b"KVFTTBL1" + struct.pack("<IIIHH", header_bytes, count, record_width, len(columns), 0)
        for name, kind, width, flags in columns:
            header += name.encode("ascii").ljust(32, b"\0")
            header += struct.pack("<BBH", ord(kind), flags, width) + b"\0" * 12
        out.seek(0)
        out.write(header)
    os.replace(tmp, path)


BIG_FLAT = [("ID", "I", 4, FLAT_INDEXED | FLAT_UNIQUE), ("GRP", "I", 4, 0), ("AMOUNT", "D", 8, 0),
            ("NAME", "C", 20, 0)]
DEPT_FLAT = [("GRP", "I", 4, FLAT_INDEXED | FLAT_UNIQUE), ("DNAME", "C", 20, 0)]


def write_flat_tables(directory, rows, empty_ins_only):
    os.makedirs(directory, exist_ok=True)
    write_flat(os.path.join(directory, "ins.ftt"), BIG_FLAT, [])
    if empty_ins_only:
        return
    write_flat(os.path.join(directory, "big.ftt"), BIG_FLAT, (bench_row(i) for i in range(1, rows + 1)))
    write_flat(os.path.join(directory, "dept.ftt"), DEPT_FLAT, (dept_row(g) for g in range(DEPTS)))


# ---- SQLite

SQLITE_SCHEMA = """
CREATE TABLE BIG (ID INTEGER, GRP INTEGER, AMOUNT DOUBLE, NAME CHAR(20));
CREATE TABLE DEPT (GRP INTEGER, DNAME CHAR(20));
CREATE TABLE INS (ID INTEGER, GRP INTEGER, AMOUNT DOUBLE, NAME CHAR(20));
CREATE TABLE INS2 (ID INTEGER, GRP INTEGER, AMOUNT DOUBLE, NAME CHAR(20));
CREATE UNIQUE INDEX DEPT_GRP ON DEPT (GRP);
CREATE UNIQUE INDEX INS_ID ON INS (ID);
CREATE UNIQUE INDEX INS2_ID ON INS2 (ID);
CREATE INDEX INS2_NAME ON INS2 (NAME);
"""


def write_sqlite(path, rows, empty_ins_only):
    if empty_ins_only:
        db = sqlite3.connect(path)
        # A database written before INS2 was added gets it here.
        for statement in SQLITE_SCHEMA.strip().splitlines():
            if "INS2" in statement:
                db.execute(statement.replace("TABLE ", "TABLE IF NOT EXISTS ").replace("INDEX ", "INDEX IF NOT EXISTS "))
        db.execute("DELETE FROM INS")
        db.execute("DELETE FROM INS2")
        db.commit()
        db.execute("VACUUM")
        db.close()
        return
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(SQLITE_SCHEMA)
    db.executemany("INSERT INTO BIG VALUES (?, ?, ?, ?)", (bench_row(i) for i in range(1, rows + 1)))
    db.executemany("INSERT INTO DEPT VALUES (?, ?)", (dept_row(g) for g in range(DEPTS)))
    db.execute("CREATE UNIQUE INDEX BIG_ID ON BIG (ID)")
    db.commit()
    db.execute("ANALYZE")
    db.close()


# ---- dBASE III

def write_dbf(path, fields, rows):
    """fields: (name, type 'N'/'C'/'D', length, decimals); rows: an iterable."""
    record_length = 1 + sum(length for _, _, length, _ in fields)
    header_length = 32 + 32 * len(fields) + 1
    today = datetime.date.today()
    formats = []
    for _, kind, length, decimals in fields:
        if kind == "D":
            formats.append(lambda v: v.strftime("%Y%m%d").encode("ascii"))
        elif kind == "N":
            formats.append(lambda v, l=length, d=decimals: ("%*.*f" % (l, d, v)).encode("ascii"))
        else:
            formats.append(lambda v, l=length: v.encode("ascii").ljust(l, b" ")[:l])
    tmp = path + ".tmp"
    count = 0
    with open(tmp, "wb") as out:
        out.write(b"\0" * header_length)
        chunk = []
        for row in rows:
            chunk.append(b" " + b"".join(f(v) for f, v in zip(formats, row)))
            count += 1
            if len(chunk) == 10000:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))
        out.write(b"\x1a")
        header = struct.pack("<BBBBIHH", 0x03, today.year - 1900, today.month, today.day, count, header_length,
                             record_length) + b"\0" * 20
        for name, kind, length, decimals in fields:
            header += name.encode("ascii").ljust(11, b"\0") + kind.encode("ascii") + b"\0" * 4
            header += struct.pack("<BB", length, decimals) + b"\0" * 14
        header += b"\x0d"
        out.seek(0)
        out.write(header)
    os.replace(tmp, path)


BIG_DBF = [("ID", "N", 8, 0), ("GRP", "N", 4, 0), ("AMOUNT", "N", 10, 2), ("NAME", "C", 20, 0)]
DEPT_DBF = [("GRP", "N", 4, 0), ("DNAME", "C", 20, 0)]


def write_dbf_tables(directory, rows):
    os.makedirs(directory, exist_ok=True)
    write_dbf(os.path.join(directory, "big.dbf"), BIG_DBF, (bench_row(i) for i in range(1, rows + 1)))
    write_dbf(os.path.join(directory, "dept.dbf"), DEPT_DBF, (dept_row(g) for g in range(DEPTS)))
    write_id_ndx(os.path.join(directory, "bigid.ndx"), rows)
    write_index_list(directory)


def write_index_list(directory):
    with open(os.path.join(directory, "RERUZ.INI"), "w") as f:
        f.write("[BIG.DBF]\r\nMAINTAIN0=BIGID.NDX\r\n")


def empty_dbf_ins2(directory):
    # The driver writes the names it is given in capitals.
    for name in os.listdir(directory):
        if name.lower() in ("ins2.dbf", "ins2id.ndx", "ins2name.ndx"):
            os.remove(os.path.join(directory, name))
    write_index_list(directory)


def write_id_ndx(path, rows):
    """A dBASE III .NDX over BIG's ID (8-byte doubles, 31 keys a 512-byte
    page), built bottom up as another program would: full leaves, then
    interior pages whose entries carry each child's highest key."""
    entry, per_page = 16, 31
    pages = []  # page images in file order, from page 1

    def page_of(entries, leaf):
        data = bytearray(512)
        count = len(entries) if leaf else len(entries) - 1
        struct.pack_into("<I", data, 0, count)
        for i, (child, record, key) in enumerate(entries):
            if i < count:
                struct.pack_into("<IId", data, 4 + i * entry, child, record, key)
            else:
                struct.pack_into("<I", data, 4 + i * entry, child)  # the child behind the last key
        pages.append(bytes(data))
        return len(pages)  # its page number

    level = []
    for start in range(1, rows + 1, per_page):
        ids = range(start, min(start + per_page, rows + 1))
        level.append((page_of([(0, i, float(i)) for i in ids], True), float(ids[-1])))
    while len(level) > 1:
        upper = []
        for start in range(0, len(level), per_page + 1):
            group = level[start:start + per_page + 1]
            upper.append((page_of([(child, 0, high) for child, high in group], False), group[-1][1]))
        level = upper
    header = bytearray(512)
    struct.pack_into("<IIxxxxHHHH", header, 0, level[0][0], len(pages) + 1, 8, per_page, 1, entry)
    header[24:26] = b"ID"
    with open(path, "wb") as f:
        f.write(header)
        for data in pages:
            f.write(data)


# ---- the STAFF table

STAFF_DBF = [("ID", "N", 8, 0), ("NAME", "C", 12, 0), ("DEPT", "C", 6, 0), ("SAL", "N", 6, 0), ("HIRED", "D", 8, 0)]
STAFF_FIRST_DAY = datetime.date(1990, 1, 1).toordinal()


def staff_row(row_id):
    mixed = (row_id * 2654435761) & 0xFFFFFFFF
    name = "N%08u" % (((row_id * 40503 + 17) & 0xFFFFFFFF) % 100000000)
    dept = "D%03d" % ((mixed >> 8) % 50)
    salary = (mixed >> 3) % 10000
    hired = datetime.date.fromordinal(STAFF_FIRST_DAY + (mixed >> 16) % 10000)
    return row_id, name, dept, salary, hired


def write_staff(dbf_directory, sqlite_path, rows):
    if dbf_directory:
        os.makedirs(dbf_directory, exist_ok=True)
        write_dbf(os.path.join(dbf_directory, "staff.dbf"), STAFF_DBF, (staff_row(i) for i in range(1, rows + 1)))
    if sqlite_path:
        if os.path.exists(sqlite_path):
            os.remove(sqlite_path)
        db = sqlite3.connect(sqlite_path)
        db.execute("CREATE TABLE STAFF (ID INTEGER, NAME CHAR(12), DEPT CHAR(6), SAL INTEGER, HIRED DATE)")
        db.executemany("INSERT INTO STAFF VALUES (?, ?, ?, ?, ?)",
                       ((i, n, d, s, h.isoformat()) for i, n, d, s, h in (staff_row(r) for r in range(1, rows + 1))))
        db.commit()
        db.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--flat", metavar="DIR")
    parser.add_argument("--sqlite", metavar="FILE")
    parser.add_argument("--dbf", metavar="DIR")
    parser.add_argument("--empty-ins", action="store_true")
    parser.add_argument("--staff", action="store_true")
    args = parser.parse_args()
    if not 1 <= args.rows <= 99999999:
        parser.error("--rows must be 1..99999999")
    if args.staff:
        write_staff(args.dbf, args.sqlite, args.rows)
        return
    if args.flat:
        write_flat_tables(args.flat, args.rows, args.empty_ins)
    if args.sqlite:
        write_sqlite(args.sqlite, args.rows, args.empty_ins)
    if args.dbf and not args.empty_ins:
        write_dbf_tables(args.dbf, args.rows)
    if args.dbf and args.empty_ins:
        empty_dbf_ins2(args.dbf)


if __name__ == "__main__":
    main()
