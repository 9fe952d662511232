#!/usr/bin/env python3
"""Writes the Excel 2, 3 and 4 worksheets of this folder record by record
from the BIFF2, BIFF3 and BIFF4 layouts: no program packaged in Debian
writes these versions. Each is a plain file of records (no compound file).
Run from this folder:
    /usr/bin/python3 make_biff24_sheets.py
See NOTES.md for what each file holds and how other programs read it. The
sample worksheets of samples/excel are written with
    /usr/bin/python3 make_biff24_sheets.py --samples ../../../samples/excel
"""
import os
import struct
import sys


def rec(rtype, data=b""):
    return struct.pack("<HH", rtype, len(data)) + data


def ascii_bytes(text):
    return text.encode("latin-1")


# ------------------------------------------------------------ shared pieces

FORMATS = ["General", "0.00", "m/d/yy", "h:mm:ss", "m/d/yy\\ h:mm", "@", "yyyy\\-mm\\-dd", "mmm d, yyyy"]
# Indexes of the formats above.
F_GENERAL, F_FIXED, F_DATE, F_TIME, F_STAMP, F_TEXT, F_ISO, F_LONG = range(8)


class Sheet:
    """Record builders of one BIFF version (0 BIFF2, 2 BIFF3, 4 BIFF4)."""

    def __init__(self, version):
        self.v = version

    def bof(self):
        if self.v == 0:
            return rec(0x0009, struct.pack("<HH", 0x0002, 0x0010))
        return rec(0x0009 | (self.v << 8), struct.pack("<HHH", 0, 0x0010, 0x04B4))

    def eof(self):
        return rec(0x000A)

    def font(self):
        name = b"Arial"
        if self.v == 0:
            return rec(0x0031, struct.pack("<HHB", 200, 0, len(name)) + name)
        return rec(0x0231, struct.pack("<HHHB", 200, 0, 0x7FFF, len(name)) + name)

    def dimensions(self, rows, cols):
        rtype = 0x0000 if self.v == 0 else 0x0200
        return rec(rtype, struct.pack("<HHHH", 0, rows, 0, cols) + (b"" if self.v == 0 else b"\0\0"))

    def format(self, index, text):
        t = ascii_bytes(text)
        if self.v == 4:
            return rec(0x041E, struct.pack("<HB", index, len(t)) + t)
        return rec(0x001E, struct.pack("<B", len(t)) + t)

    def xf(self, fmt):
        if self.v == 0:
            return rec(0x0043, struct.pack("<BBBB", 0, 0, fmt & 0x3F, 0))
        rtype = 0x0243 if self.v == 2 else 0x0443
        # font, format, protection and type (cell XF, parent "style" 0 in BIFF4),
        # then alignment, colours and borders left plain.
        if self.v == 2:
            return rec(rtype, struct.pack("<BBBB", 0, fmt, 0x01, 0x00) + bytes([0x00, 0x00, 0x00, 0xCE, 0, 0, 0, 0]))
        return rec(rtype, struct.pack("<BBH", 0, fmt, 0x0001) + bytes([0x00, 0x00, 0x00, 0xCE, 0, 0, 0, 0]))

    def head(self, row, col, ref):
        """The cell header: BIFF2 attributes (XF index in byte 0, format
        index in byte 1; XF i has format i), BIFF3/4 the XF index."""
        if self.v == 0:
            return struct.pack("<HHBBB", row, col, ref & 0x3F, ref & 0x3F, 0)
        return struct.pack("<HHH", row, col, ref)

    def rtype(self, low):
        return low if self.v == 0 else (0x0200 | low)

    def label(self, row, col, text, ref=0):
        t = ascii_bytes(text)
        if self.v == 0:
            return rec(0x0004, self.head(row, col, ref) + struct.pack("<B", len(t)) + t)
        return rec(0x0204, self.head(row, col, ref) + struct.pack("<H", len(t)) + t)

    def number(self, row, col, value, ref=0):
        return rec(self.rtype(0x03), self.head(row, col, ref) + struct.pack("<d", value))

    def integer(self, row, col, value, ref=0):
        assert self.v == 0
        return rec(0x0002, self.head(row, col, ref) + struct.pack("<H", value))

    def rk(self, row, col, value, ref=0):
        assert self.v != 0
        return rec(0x027E, self.head(row, col, ref) + struct.pack("<I", (value << 2) | 2))

    def boolerr(self, row, col, value, error=0, ref=0):
        return rec(self.rtype(0x05), self.head(row, col, ref) + struct.pack("<BB", value, error))

    def formula(self, row, col, result, tokens, ref=0):
        """result: a float, or ("str"|"bool"|"err", value) for the other
        kinds (a string result's text follows in a STRING record)."""
        if isinstance(result, tuple):
            kind, value = result
            code = {"str": 0, "bool": 1, "err": 2}[kind]
            res = struct.pack("<BBBBBBH", code, 0, value if kind != "str" else 0, 0, 0, 0, 0xFFFF)
        else:
            res = struct.pack("<d", result)
        if self.v == 0:
            body = self.head(row, col, ref) + res + struct.pack("<BB", 0, len(tokens)) + tokens
            out = rec(0x0006, body)
        else:
            rtype = 0x0206 if self.v == 2 else 0x0406
            out = rec(rtype, self.head(row, col, ref) + res + struct.pack("<HH", 0, len(tokens)) + tokens)
        if isinstance(result, tuple) and result[0] == "str":
            t = ascii_bytes(result[1])
            if self.v == 0:
                out += rec(0x0007, struct.pack("<B", len(t)) + t)
            else:
                out += rec(0x0207, struct.pack("<H", len(t)) + t)
        return out

    def database(self, row1, row2, col1, col2):
        """The "Database" name over rows row1-row2, columns col1-col2: the
        built-in name in BIFF3/4, the user name in BIFF2 (token 0x2D)."""
        area = struct.pack("<BHHBB", 0x2D, row1, row2, col1, col2)
        if self.v == 0:
            return rec(0x0018, struct.pack("<HBBB", 0, 0, 8, len(area)) + b"Database" + area)
        return rec(0x0018 | (self.v << 8), struct.pack("<HBBHB", 0x0020, 0, 1, len(area), 4) + area)


def tok_int(n):
    return struct.pack("<BH", 0x1E, n)


def tok_str(text):
    t = ascii_bytes(text)
    return struct.pack("<BB", 0x17, len(t)) + t


ADD = b"\x03"
TOK_TRUE = b"\x1D\x01"
TOK_DIV0 = b"\x1C\x07"


def formats_and_xfs(s):
    """The FORMAT records and one XF per format: XF i has format i."""
    out = b""
    for i in range(len(FORMATS)):
        out += s.format(i, FORMATS[i])
    for i in range(len(FORMATS)):
        out += s.xf(i)
    return out


# ------------------------------------------------------------ the sheets

def biff3_sales():
    """BIFF3: built-in "Database" A1:F7 (rows 0-6). Columns Name (text),
    Amount (0.00), Day (m/d/yy), Flag (booleans), Stamp (m/d/yy h:mm), Clock
    (h:mm:ss). Row 5 is empty; row 7 lies below the area; column G lies
    beside it. Formulas give a number, a string (STRING record), a boolean
    and an error."""
    s = Sheet(2)
    b = s.bof() + s.font() + formats_and_xfs(s) + s.database(0, 6, 0, 5) + s.dimensions(8, 7)
    for c, name in enumerate(["Name", "Amount", "Day", "Flag", "Stamp", "Clock", "Beside"]):
        b += s.label(0, c, name, F_GENERAL)
    b += s.label(1, 0, "Apples", F_GENERAL) + s.number(1, 1, 12.5, F_FIXED) + s.number(1, 2, 36526, F_DATE)
    b += s.boolerr(1, 3, 1, 0, F_GENERAL) + s.number(1, 4, 36526.75, F_STAMP) + s.number(1, 5, 0.5, F_TIME)
    b += s.label(1, 6, "outside", F_GENERAL)
    b += s.label(2, 0, "Pears", F_GENERAL) + s.formula(2, 1, 3.0, tok_int(1) + tok_int(2) + ADD, F_FIXED)
    b += s.rk(2, 2, 36527, F_DATE) + s.formula(2, 3, ("bool", 1), TOK_TRUE, F_GENERAL)
    b += s.number(2, 4, 36527.5, F_STAMP) + s.number(2, 5, 0.75, F_TIME)
    b += s.formula(3, 0, ("str", "Plums"), tok_str("Plums"), F_GENERAL) + s.number(3, 1, -2, F_FIXED)
    b += s.boolerr(3, 3, 0, 0, F_GENERAL) + s.number(3, 5, 0.25, F_TIME)
    b += s.label(4, 0, "Figs", F_GENERAL) + s.formula(4, 1, ("err", 7), TOK_DIV0, F_FIXED)
    b += s.number(4, 2, 36530, F_DATE)
    # row 5 empty
    b += s.label(6, 0, "Kiwis", F_GENERAL) + s.number(6, 1, 0.5, F_FIXED)
    b += s.label(7, 0, "Below", F_GENERAL) + s.number(7, 1, 99, F_FIXED)
    return b + s.eof()


def biff4_parts():
    """BIFF4: FORMAT records carrying their own index; the 1904 date system; built-in "Database" B2:E5 (rows 1-4,
    columns 1-4), whose first row names only three of its four columns.
    Columns Part (text), Count (RK integers, General), Due (m/d/yy), Since
    (a format of the text "mmm d, yyyy"), Odd (numbers of the text format
    "@")."""
    s = Sheet(4)
    b = s.bof() + s.font() + rec(0x0022, struct.pack("<H", 1))
    b += formats_and_xfs(s)
    b += s.database(1, 4, 1, 5) + s.dimensions(5, 6)
    for c, name in [(1, "Part"), (2, "Count"), (3, "Due"), (5, "Odd")]:
        b += s.label(1, c, name, F_GENERAL)
    b += s.label(2, 1, "Bolt", F_GENERAL) + s.rk(2, 2, 40, F_GENERAL) + s.number(2, 3, 35000, F_DATE)
    b += s.number(2, 4, 35000, F_LONG) + s.number(2, 5, 1.25, F_TEXT)
    b += s.label(3, 1, "Nut", F_GENERAL) + s.rk(3, 2, 7, F_GENERAL) + s.number(3, 3, 35001, F_DATE)
    b += s.number(3, 4, 35001.5, F_LONG)
    b += s.label(4, 1, "Gear", F_GENERAL) + s.rk(4, 2, 3, F_GENERAL) + s.number(4, 3, 0, F_DATE)
    b += s.number(4, 5, 3, F_TEXT)
    return b + s.eof()


def biff2_stock():
    """BIFF2: the user name "Database" over A1:D5 (rows 0-4); INTEGER
    records (in a General column, and formatted as dates), numbers with
    their format index in the cell attributes, a boolean, a formula."""
    s = Sheet(0)
    b = s.bof() + s.font() + formats_and_xfs(s) + s.dimensions(6, 4) + s.database(0, 4, 0, 3)
    for c, name in enumerate(["Item", "Qty", "Price", "Since"]):
        b += s.label(0, c, name, F_GENERAL)
    b += s.label(1, 0, "Tea", F_GENERAL) + s.integer(1, 1, 12, F_GENERAL) + s.number(1, 2, 3.25, F_FIXED)
    b += s.integer(1, 3, 36526, F_DATE)
    b += s.label(2, 0, "Milk", F_GENERAL) + s.integer(2, 1, 0, F_GENERAL) + s.number(2, 2, 0.99, F_FIXED)
    b += s.number(2, 3, 36527.25, F_STAMP)
    b += s.label(3, 0, "Salt", F_GENERAL) + s.formula(3, 1, 3.0, tok_int(1) + tok_int(2) + ADD, F_GENERAL)
    b += s.boolerr(3, 2, 1, 0, F_GENERAL)
    b += s.label(4, 0, "Rice", F_GENERAL) + s.integer(4, 1, 65535, F_GENERAL)
    b += s.label(5, 0, "Below", F_GENERAL)
    return b + s.eof()


def biff3_nodb():
    """BIFF3 without a "Database" name."""
    s = Sheet(2)
    return s.bof() + s.font() + formats_and_xfs(s) + s.label(0, 0, "A", 0) + s.number(1, 0, 1, 0) + s.eof()


def biff3_password():
    """BIFF3 with a FILEPASS record before its name."""
    s = Sheet(2)
    return (s.bof() + rec(0x002F, struct.pack("<HH", 0x1234, 0x5678)) + s.font() + formats_and_xfs(s)
            + s.database(0, 1, 0, 0) + s.label(0, 0, "A", 0) + s.number(1, 0, 1, 0) + s.eof())


def sample_orders():
    """The sample data source's orders: BIFF3, "Database" A1:E5."""
    s = Sheet(2)
    b = s.bof() + s.font() + formats_and_xfs(s) + s.database(0, 4, 0, 4) + s.dimensions(5, 5)
    for c, name in enumerate(["ORDERNO", "CUSTNO", "ORDERED", "AMOUNT", "PAID"]):
        b += s.label(0, c, name, F_GENERAL)
    rows = [(1001, 1, 45306, 1250, 1), (1002, 2, 45320, 89.9, 1), (1003, 1, 45352, 310.5, 0),
            (1004, 3, 45390, 4999.99, 0)]
    for r, (order, customer, day, amount, paid) in enumerate(rows, 1):
        b += s.number(r, 0, order, F_GENERAL) + s.number(r, 1, customer, F_GENERAL)
        b += s.number(r, 2, day, F_DATE) + s.number(r, 3, amount, F_FIXED) + s.boolerr(r, 4, paid, 0, F_GENERAL)
    return b + s.eof()


def sample_customers():
    """The sample data source's customers: BIFF3, "Database" A1:C4."""
    s = Sheet(2)
    b = s.bof() + s.font() + formats_and_xfs(s) + s.database(0, 3, 0, 2) + s.dimensions(4, 3)
    for c, name in enumerate(["CUSTNO", "NAME", "CITY"]):
        b += s.label(0, c, name, F_GENERAL)
    rows = [(1, "Harbour Supplies", "Bergen"), (2, "Northwind Timber", "Trondheim"), (3, "Polar Optics", "Tromso")]
    for r, (customer, name, city) in enumerate(rows, 1):
        b += s.number(r, 0, customer, F_GENERAL) + s.label(r, 1, name, F_GENERAL) + s.label(r, 2, city, F_GENERAL)
    return b + s.eof()


SAMPLES = {"orders.xls": sample_orders, "customers.xls": sample_customers}

SHEETS = {
    "biff3_sales.xls": biff3_sales,
    "biff4_parts.xls": biff4_parts,
    "biff2_stock.xls": biff2_stock,
    "biff3_nodb.xls": biff3_nodb,
    "biff3_password.xls": biff3_password,
}

if __name__ == "__main__":
    if sys.argv[1:2] == ["--samples"]:
        chosen, folder = SAMPLES, sys.argv[2]
    else:
        chosen, folder = SHEETS, "."
    for name, build in chosen.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(build())
