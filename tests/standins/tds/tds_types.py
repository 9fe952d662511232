"""Column types of the TDS test server and how their values go on the wire.

A column is described once by a SQL type name ("int", "varchar(20)",
"decimal(10,2)", "datetime", ...) and a nullable flag; the same column is
encoded for TDS 7.x (COLMETADATA/ROW/NBCROW/RETURNVALUE) and for TDS 5.0
(ROWFMT/ROWFMT2/ROW/PARAMFMT/PARAMS). Values arrive as Python values (int,
float, str, bytes, decimal.Decimal, datetime) or in the script's JSON forms
(see README.md) and are converted here; a value that does not fit its column
raises ValueError with a message the server reports as an error.
"""

import datetime
import decimal
import re
import struct

# Wire type codes (shared by TDS 5.0 and 7.x unless marked).
IMAGE, TEXT, VARBINARY, INTN, VARCHAR = 0x22, 0x23, 0x25, 0x26, 0x27
BINARY, CHAR, INT1, BIT, INT2, INT4 = 0x2D, 0x2F, 0x30, 0x32, 0x34, 0x38
DATETIM4, FLT4, MONEY, DATETIME, FLT8 = 0x3A, 0x3B, 0x3C, 0x3D, 0x3E
NTEXT, BITN, DECIMALN, NUMERICN, FLTN = 0x63, 0x68, 0x6A, 0x6C, 0x6D
MONEYN, DATETIMN, MONEY4, INT8 = 0x6E, 0x6F, 0x7A, 0x7F
BIGVARBIN, BIGVARCHR, BIGBINARY, BIGCHAR = 0xA5, 0xA7, 0xAD, 0xAF  # TDS 7
NVARCHAR, NCHAR = 0xE7, 0xEF                                       # TDS 7
LONGCHAR, LONGBINARY = 0xAF, 0xE1                                  # TDS 5

# Collation sent with every character column and in the login's ENVCHANGE
# (TDS 7.1 and later): locale 0x0409, case-insensitive, sort order 52, which
# FreeTDS reads as code page 1252.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])

# The server's user types, as a catalog of that age numbers them; the client
# library tells char from varchar and binary from varbinary (and timestamp)
# by them.
USERTYPES = {
    'char': 1, 'varchar': 2, 'binary': 3, 'varbinary': 4, 'tinyint': 5,
    'smallint': 6, 'int': 7, 'float': 8, 'numeric': 10, 'money': 11,
    'datetime': 12, 'bit': 16, 'text': 19, 'image': 20, 'smallmoney': 21,
    'smalldatetime': 22, 'real': 23, 'decimal': 24, 'timestamp': 80,
    'sysname': 18, 'bigint': 0, 'nchar': 0, 'nvarchar': 0, 'ntext': 0,
}

EPOCH = datetime.datetime(1900, 1, 1)
TEXTPTR = b'\x00' * 15 + b'\x01'   # any 16 bytes: the client only keeps it
TEXT_TIMESTAMP = b'\x00' * 8


class ColumnType:
    """A parsed SQL type: base name, size (characters or bytes), precision
    and scale."""

    __slots__ = ('name', 'size', 'precision', 'scale')

    def __init__(self, name, size=0, precision=0, scale=0):
        self.name, self.size, self.precision, self.scale = name, size, precision, scale

    def __repr__(self):
        return 'ColumnType(%r, %d, %d, %d)' % (self.name, self.size, self.precision, self.scale)

    def sql(self):
        if self.name in ('char', 'varchar', 'binary', 'varbinary', 'nchar', 'nvarchar'):
            return '%s(%d)' % (self.name, self.size)
        if self.name in ('decimal', 'numeric'):
            return '%s(%d,%d)' % (self.name, self.precision, self.scale)
        return self.name


_ALIASES = {
    'integer': 'int', 'double': 'float', 'double precision': 'float',
    'character': 'char', 'character varying': 'varchar', 'dec': 'decimal',
    'boolean': 'bit', 'bool': 'bit', 'date': 'datetime', 'time': 'datetime',
    'blob': 'image', 'clob': 'text', 'long varchar': 'text',
    'long varbinary': 'image', 'national char': 'nchar',
    'national varchar': 'nvarchar', 'nvarchar2': 'nvarchar',
}
_DEFAULT_SIZE = {'char': 1, 'varchar': 255, 'binary': 1, 'varbinary': 255,
                 'nchar': 1, 'nvarchar': 255, 'sysname': 30}
KNOWN = ('tinyint', 'smallint', 'int', 'bigint', 'bit', 'real', 'float',
         'money', 'smallmoney', 'datetime', 'smalldatetime', 'decimal',
         'numeric', 'char', 'varchar', 'binary', 'varbinary', 'text', 'image',
         'nchar', 'nvarchar', 'ntext', 'timestamp', 'sysname')

_TYPE_RE = re.compile(r'^\s*([a-z_ ]+?)\s*(?:\(\s*(\d+|max)\s*(?:,\s*(\d+)\s*)?\))?\s*$', re.I)


def parse_type(text):
    """Parses a SQL type name; raises ValueError for one the server does
    not know."""
    m = _TYPE_RE.match(text or '')
    if not m:
        raise ValueError('unknown type %r' % text)
    name = ' '.join(m.group(1).lower().split())
    name = _ALIASES.get(name, name)
    if name.startswith('unsigned '):
        name = name[len('unsigned '):]
    if name not in KNOWN:
        raise ValueError('unknown type %r' % text)
    a = m.group(2)
    b = m.group(3)
    if name in ('char', 'varchar', 'binary', 'varbinary', 'nchar', 'nvarchar', 'sysname'):
        size = 8000 if a == 'max' else int(a) if a else _DEFAULT_SIZE[name]
        if not 1 <= size <= 8000:
            raise ValueError('size out of range in %r' % text)
        if name == 'sysname':
            return ColumnType('varchar', size)
        return ColumnType(name, size)
    if name in ('decimal', 'numeric'):
        p = int(a) if a else 18
        s = int(b) if b else 0
        if not (1 <= p <= 38 and 0 <= s <= p):
            raise ValueError('precision or scale out of range in %r' % text)
        return ColumnType(name, 17, p, s)
    if name == 'float' and a and a != 'max' and int(a) <= 24:
        return ColumnType('real', 4)
    if name == 'timestamp':
        return ColumnType('timestamp', 8)
    fixed = {'tinyint': 1, 'smallint': 2, 'int': 4, 'bigint': 8, 'bit': 1, 'real': 4,
             'float': 8, 'money': 8, 'smallmoney': 4, 'datetime': 8, 'smalldatetime': 4,
             'text': 2147483647, 'image': 2147483647, 'ntext': 1073741823}
    return ColumnType(name, fixed[name])


class Column:
    """One result column or parameter: name, type, nullability, user type."""

    __slots__ = ('name', 'type', 'nullable', 'usertype', 'table', 'updatable')

    def __init__(self, name, ctype, nullable=True, usertype=None, table='', updatable=False):
        self.name = name
        self.type = ctype if isinstance(ctype, ColumnType) else parse_type(ctype)
        self.nullable = nullable
        self.usertype = USERTYPES.get(self.type.name, 0) if usertype is None else usertype
        self.table = table
        self.updatable = updatable


# ---------------------------------------------------------------------------
# Values: from the script's or SQLite's forms to what each type encodes.

def _num_text(v):
    if isinstance(v, bool):
        return int(v)
    if isinstance(v, (int, float, decimal.Decimal)):
        return v
    if isinstance(v, (bytes, bytearray)):
        # A binary value converts to a number as the server does: its bytes
        # as a big-endian integer (0x1 into a bit column is 1).
        return int.from_bytes(bytes(v), 'big')
    if isinstance(v, str):
        t = v.strip()
        try:
            return int(t)
        except ValueError:
            pass
        try:
            return decimal.Decimal(t)
        except decimal.InvalidOperation:
            raise ValueError('%r is not a number' % v)
    raise ValueError('not a number: %r' % (v,))


def _check_magnitude(d):
    # A text like "1e999999999" would make an integer of a billion digits.
    if not d.is_finite():
        raise ValueError('not a finite number')
    if d and d.adjusted() > 80:
        raise ValueError('arithmetic overflow: %s does not fit' % d)


def to_int(v, lo, hi):
    v = _num_text(v)
    if isinstance(v, (float, decimal.Decimal)):
        if v != v or v in (float('inf'), float('-inf')):
            raise ValueError('not a finite number')
        if isinstance(v, decimal.Decimal):
            _check_magnitude(v)
        v = int(v)
    if not lo <= v <= hi:
        raise ValueError('arithmetic overflow: %d does not fit' % v)
    return v


def to_scaled(v, scale):
    """Value as an integer of units of 10**-scale, rounded half away from 0."""
    v = _num_text(v)
    if isinstance(v, float):
        if v != v or v in (float('inf'), float('-inf')):
            raise ValueError('not a finite number')
        v = decimal.Decimal(repr(v))
    d = decimal.Decimal(v)
    _check_magnitude(d)
    # Every digit of a 38-digit value (the default context keeps 28).
    with decimal.localcontext() as context:
        context.prec = 100
        d = d.scaleb(scale)
        return int(d.to_integral_value(rounding=decimal.ROUND_HALF_UP))


_DT_RE = re.compile(r'^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*$')
# The server's own forms: "1995 May 31 01:05:00:500PM", "May 31 1995
# 1:05PM", "01:05:00PM" (a month by its name, a time on the 12-hour clock,
# milliseconds after ":" or ".").
_MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec']
_NAMED_DATE_RE = re.compile(r'^\s*(?:(\d{4})\s+([A-Za-z]{3})[A-Za-z]*\s+(\d{1,2})|([A-Za-z]{3})[A-Za-z]*\s+(\d{1,2}),?\s+(\d{4}))'
                            r'(?:\s+(.*?))?\s*$')
_CLOCK_RE = re.compile(r'^\s*(\d{1,2}):(\d{2})(?::(\d{2})(?:([:.])(\d{1,9}))?)?\s*([AaPp][Mm])?\s*$')


def _clock(text):
    """(hour, minute, second, microsecond) of a time of the day, None for
    text that is not one."""
    m = _CLOCK_RE.match(text)
    if not m:
        return None
    hour, minute, second = int(m.group(1)), int(m.group(2)), int(m.group(3) or 0)
    # After ":" the digits are milliseconds; after "." a decimal fraction.
    if m.group(4) == ':':
        if len(m.group(5)) > 3:
            return None
        micro = int(m.group(5)) * 1000
    else:
        micro = int(((m.group(5) or '0') + '000000')[:6])
    if m.group(6):
        if not 1 <= hour <= 12:
            return None
        hour = hour % 12 + (12 if m.group(6).lower() == 'pm' else 0)
    if hour > 23 or minute > 59 or second > 59:
        return None
    return hour, minute, second, micro


def parse_datetime(text):
    """A date and time in the ISO form or one of the server's own forms,
    as a datetime; ValueError for anything else."""
    m = _DT_RE.match(text)
    if m:
        frac = (m.group(7) or '0')
        return datetime.datetime(int(m.group(1)), int(m.group(2)), int(m.group(3)),
                                 int(m.group(4) or 0), int(m.group(5) or 0), int(m.group(6) or 0),
                                 int((frac + '000000')[:6]))
    m = _NAMED_DATE_RE.match(text)
    if m:
        year, month, day = (m.group(1), m.group(2), m.group(3)) if m.group(1) else (m.group(6), m.group(4), m.group(5))
        if month.lower() not in _MONTHS:
            raise ValueError('conversion failed when converting %r to a date and time' % text)
        clock = (0, 0, 0, 0) if not m.group(7) else _clock(m.group(7))
        if clock is None:
            raise ValueError('conversion failed when converting %r to a date and time' % text)
        return datetime.datetime(int(year), _MONTHS.index(month.lower()) + 1, int(day), *clock)
    clock = _clock(text)
    if clock is None:
        raise ValueError('conversion failed when converting %r to a date and time' % text)
    return datetime.datetime(1900, 1, 1, *clock)


def named_datetime(text):
    """The date and time of a text in one of the server's forms with a
    month's name ("1995 May 31", "May 31 1995  1:05PM", "1995 May 31
    01:05:00:500PM"); None for any other text, a date or not."""
    m = _NAMED_DATE_RE.match(text)
    if not m or (m.group(2) or m.group(4)).lower()[:3] not in _MONTHS:
        return None
    try:
        return parse_datetime(text)
    except ValueError:
        return None


def datetime_parts(v, small):
    """(days since 1900-01-01, ticks) where ticks are 1/300 s, or minutes
    when small. Accepts datetime/date objects, ISO text and the raw forms
    {"days": d, "ticks": t} / {"days": d, "minutes": m}."""
    if isinstance(v, dict):
        days = int(v.get('days', 0))
        if small:
            return days, int(v.get('minutes', 0))
        return days, int(v.get('ticks', 0))
    if isinstance(v, datetime.datetime):
        dt = v
    elif isinstance(v, datetime.date):
        dt = datetime.datetime(v.year, v.month, v.day)
    elif isinstance(v, str):
        dt = parse_datetime(v)
    else:
        raise ValueError('not a date and time: %r' % (v,))
    delta = dt - EPOCH
    days = delta.days
    secs = delta.seconds
    if small:
        minutes = secs // 60
        if (secs % 60) * 1000000 + dt.microsecond >= 29999000:
            minutes += 1
        if minutes >= 1440:
            days, minutes = days + 1, minutes - 1440
        if not (0 <= days <= 65535):
            raise ValueError('smalldatetime out of range')
        return days, minutes
    ticks = secs * 300 + (dt.microsecond * 300 + 500000) // 1000000
    if ticks >= 25920000:
        days, ticks = days + 1, ticks - 25920000
    if not (-53690 <= days <= 2958463):
        raise ValueError('datetime out of range')
    return days, ticks


def to_bytes(v):
    if isinstance(v, (bytes, bytearray, memoryview)):
        return bytes(v)
    if isinstance(v, dict) and 'hex' in v:
        return bytes.fromhex(v['hex'])
    if isinstance(v, str):
        t = v[2:] if v[:2].lower() == '0x' else v
        try:
            return bytes.fromhex(t)
        except ValueError:
            return v.encode('latin-1', 'replace')
    if isinstance(v, int) and not isinstance(v, bool):
        return v.to_bytes(max(1, (v.bit_length() + 7) // 8), 'big')
    raise ValueError('not binary data: %r' % (v,))


def to_text(v):
    if isinstance(v, str):
        return v
    if isinstance(v, bool):
        return '1' if v else '0'
    if isinstance(v, (bytes, bytearray)):
        return bytes(v).decode('latin-1')
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, dict):
        raise ValueError('not text: %r' % (v,))
    return str(v)


_NUM_BYTES = {}


def numeric_bytes_tds5(precision):
    """Bytes of a TDS 5.0 NUMERIC value: a sign byte and the magnitude of
    the largest value of that precision."""
    n = _NUM_BYTES.get(precision)
    if n is None:
        n = _NUM_BYTES[precision] = 1 + ((10 ** precision - 1).bit_length() + 7) // 8
    return n


def numeric_bytes_tds7(precision):
    return 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17


# ---------------------------------------------------------------------------
# TDS 7.x

class Tds7Codec:
    """Encodes columns and values for one TDS 7.x version (0x70 .. 0x74)."""

    def __init__(self, version):
        self.version = version
        self.collation = version >= 0x71
        self.wide_usertype = version >= 0x72

    # The wire type and its TYPE_INFO bytes.
    def type_info(self, col):
        t = col.type
        n = t.name
        nul = col.nullable
        if n in ('tinyint', 'smallint', 'int', 'bigint'):
            size = t.size
            if nul:
                return INTN, bytes([INTN, size])
            return {1: INT1, 2: INT2, 4: INT4, 8: INT8}[size], bytes([{1: INT1, 2: INT2, 4: INT4, 8: INT8}[size]])
        if n == 'bit':
            return (BITN, bytes([BITN, 1])) if nul else (BIT, bytes([BIT]))
        if n in ('real', 'float'):
            if nul:
                return FLTN, bytes([FLTN, t.size])
            code = FLT4 if t.size == 4 else FLT8
            return code, bytes([code])
        if n in ('money', 'smallmoney'):
            if nul:
                return MONEYN, bytes([MONEYN, t.size])
            code = MONEY if t.size == 8 else MONEY4
            return code, bytes([code])
        if n in ('datetime', 'smalldatetime'):
            if nul:
                return DATETIMN, bytes([DATETIMN, t.size])
            code = DATETIME if t.size == 8 else DATETIM4
            return code, bytes([code])
        if n in ('decimal', 'numeric'):
            code = DECIMALN if n == 'decimal' else NUMERICN
            return code, bytes([code, numeric_bytes_tds7(t.precision), t.precision, t.scale])
        if n in ('char', 'varchar'):
            code = BIGCHAR if n == 'char' else BIGVARCHR
            return code, bytes([code]) + struct.pack('<H', t.size) + (COLLATION if self.collation else b'')
        if n in ('nchar', 'nvarchar'):
            code = NCHAR if n == 'nchar' else NVARCHAR
            return code, bytes([code]) + struct.pack('<H', min(8000, t.size * 2)) + (COLLATION if self.collation else b'')
        if n in ('binary', 'varbinary', 'timestamp'):
            code = BIGVARBIN if n == 'varbinary' else BIGBINARY
            return code, bytes([code]) + struct.pack('<H', t.size)
        if n in ('text', 'image', 'ntext'):
            code = {'text': TEXT, 'image': IMAGE, 'ntext': NTEXT}[n]
            info = bytes([code]) + struct.pack('<i', t.size)
            if n != 'image' and self.collation:
                info += COLLATION
            return code, info
        raise ValueError('type %s cannot be sent' % n)

    def table_name(self, col):
        name = col.table or ''
        raw = name.encode('utf-16-le')
        if self.wide_usertype:
            if not name:
                return b'\x00'
            return b'\x01' + struct.pack('<H', len(name)) + raw
        return struct.pack('<H', len(name)) + raw

    def colmetadata(self, cols):
        out = bytearray(b'\x81')
        out += struct.pack('<H', len(cols))
        for c in cols:
            code, info = self.type_info(c)
            out += struct.pack('<I' if self.wide_usertype else '<H', c.usertype)
            flags = (0x01 if c.nullable else 0) | 0x02 | (0x08 if c.updatable else 0)
            out += struct.pack('<H', flags)
            out += info
            if code in (TEXT, IMAGE, NTEXT):
                out += self.table_name(c)
            name = c.name or ''
            out += bytes([len(name)]) + name.encode('utf-16-le')
        return bytes(out)

    def value(self, col, v, textsize=0):
        """The bytes of one value in a ROW (or a RETURNVALUE)."""
        t = col.type
        n = t.name
        nul = col.nullable
        if n in ('tinyint', 'smallint', 'int', 'bigint'):
            size = t.size
            if v is None:
                return b'\x00'
            lo, hi = {1: (0, 255), 2: (-32768, 32767), 4: (-2**31, 2**31 - 1), 8: (-2**63, 2**63 - 1)}[size]
            iv = to_int(v, lo, hi)
            body = iv.to_bytes(size, 'little', signed=size != 1)
            return (bytes([size]) + body) if nul else body
        if n == 'bit':
            if v is None:
                return b'\x00'
            body = b'\x01' if to_int(v, -2**63, 2**63) else b'\x00'
            return (b'\x01' + body) if nul else body
        if n in ('real', 'float'):
            if v is None:
                return b'\x00'
            fv = float(_num_text(v))
            body = struct.pack('<f' if t.size == 4 else '<d', fv)
            return (bytes([t.size]) + body) if nul else body
        if n in ('money', 'smallmoney'):
            if v is None:
                return b'\x00'
            units = to_scaled(v, 4)
            if t.size == 8:
                if not -2**63 <= units < 2**63:
                    raise ValueError('arithmetic overflow converting to money')
                body = struct.pack('<iI', units >> 32, units & 0xFFFFFFFF)
            else:
                if not -2**31 <= units < 2**31:
                    raise ValueError('arithmetic overflow converting to smallmoney')
                body = struct.pack('<i', units)
            return (bytes([t.size]) + body) if nul else body
        if n in ('datetime', 'smalldatetime'):
            if v is None:
                return b'\x00'
            days, part = datetime_parts(v, t.size == 4)
            body = struct.pack('<iI', days, part) if t.size == 8 else struct.pack('<HH', days, part)
            return (bytes([t.size]) + body) if nul else body
        if n in ('decimal', 'numeric'):
            if v is None:
                return b'\x00'
            units = to_scaled(v, t.scale)
            if abs(units) >= 10 ** t.precision:
                raise ValueError('arithmetic overflow converting to %s' % t.sql())
            size = numeric_bytes_tds7(t.precision)
            return bytes([size, 1 if units >= 0 else 0]) + abs(units).to_bytes(size - 1, 'little')
        if n in ('char', 'varchar', 'nchar', 'nvarchar'):
            if v is None:
                return b'\xff\xff'
            s = to_text(v)
            if n in ('nchar', 'nvarchar'):
                if n == 'nchar':
                    s = s.ljust(t.size)
                body = s.encode('utf-16-le')[:t.size * 2]
            else:
                body = s.encode('cp1252', 'replace')
                if n == 'char':
                    body = body.ljust(t.size)
                body = body[:t.size]
            return struct.pack('<H', len(body)) + body
        if n in ('binary', 'varbinary', 'timestamp'):
            if v is None:
                return b'\xff\xff'
            body = to_bytes(v)
            if n != 'varbinary':
                body = body.ljust(t.size, b'\x00')
            body = body[:t.size]
            return struct.pack('<H', len(body)) + body
        if n in ('text', 'image', 'ntext'):
            if v is None:
                return b'\x00'
            if n == 'image':
                body = to_bytes(v)
            elif n == 'ntext':
                body = to_text(v).encode('utf-16-le')
            else:
                body = to_text(v).encode('cp1252', 'replace')
            if textsize > 0:
                body = body[:textsize]
            return b'\x10' + TEXTPTR + TEXT_TIMESTAMP + struct.pack('<i', len(body)) + body
        raise ValueError('type %s cannot be sent' % n)

    def row(self, cols, values, textsize=0):
        out = [b'\xd1']
        for c, v in zip(cols, values):
            out.append(self.value(c, v, textsize))
        return b''.join(out)

    def nbcrow(self, cols, values, textsize=0):
        bitmap = bytearray((len(cols) + 7) // 8)
        parts = []
        for i, (c, v) in enumerate(zip(cols, values)):
            if v is None:
                bitmap[i >> 3] |= 1 << (i & 7)
            else:
                parts.append(self.value(c, v, textsize))
        return b'\xd2' + bytes(bitmap) + b''.join(parts)

    def returnvalue(self, ordinal, col, v):
        code, info = self.type_info(col)
        name = col.name or ''
        out = bytearray(b'\xac')
        out += struct.pack('<H', ordinal)
        out += bytes([len(name)]) + name.encode('utf-16-le')
        out += b'\x01'
        out += struct.pack('<I' if self.wide_usertype else '<H', col.usertype)
        out += struct.pack('<H', 0x01 if col.nullable else 0)
        out += info
        if code in (TEXT, IMAGE, NTEXT):
            out += self.table_name(col)
        out += self.value(col, v)
        return bytes(out)


# ---------------------------------------------------------------------------
# TDS 5.0

class Tds5Codec:
    """Encodes columns and values for TDS 5.0 in the session's character
    set."""

    def __init__(self, charset='iso_1'):
        self.encoding = charset_encoding(charset)

    def type_info(self, col, is_param=False):
        t = col.type
        n = t.name
        nul = col.nullable
        if n in ('tinyint', 'smallint', 'int', 'bigint'):
            size = min(t.size, 4) if n != 'bigint' else 8
            if nul or n == 'bigint':
                return INTN, bytes([INTN, size])
            code = {1: INT1, 2: INT2, 4: INT4}[size]
            return code, bytes([code])
        if n == 'bit':
            return BIT, bytes([BIT])
        if n in ('real', 'float'):
            if nul:
                return FLTN, bytes([FLTN, t.size])
            code = FLT4 if t.size == 4 else FLT8
            return code, bytes([code])
        if n in ('money', 'smallmoney'):
            if nul:
                return MONEYN, bytes([MONEYN, t.size])
            code = MONEY if t.size == 8 else MONEY4
            return code, bytes([code])
        if n in ('datetime', 'smalldatetime'):
            if nul:
                return DATETIMN, bytes([DATETIMN, t.size])
            code = DATETIME if t.size == 8 else DATETIM4
            return code, bytes([code])
        if n in ('decimal', 'numeric'):
            code = DECIMALN if n == 'decimal' else NUMERICN
            return code, bytes([code, numeric_bytes_tds5(t.precision), t.precision, t.scale])
        if n in ('char', 'varchar', 'nchar', 'nvarchar'):
            size = t.size
            if size > 255:
                return LONGCHAR, bytes([LONGCHAR]) + struct.pack('<i', size)
            code = CHAR if n in ('char', 'nchar') else VARCHAR
            return code, bytes([code, size])
        if n in ('binary', 'varbinary', 'timestamp'):
            size = t.size
            if size > 255:
                return LONGBINARY, bytes([LONGBINARY]) + struct.pack('<i', size)
            code = VARBINARY if n == 'varbinary' else BINARY
            return code, bytes([code, size])
        if n in ('text', 'image', 'ntext'):
            code = IMAGE if n == 'image' else TEXT
            info = bytes([code]) + struct.pack('<i', t.size)
            if not is_param:
                name = (col.table or '').encode(self.encoding, 'replace')
                info += struct.pack('<H', len(name)) + name
            return code, info
        raise ValueError('type %s cannot be sent' % n)

    def status(self, col):
        st = 0
        if col.nullable:
            st |= 0x20
        if col.updatable:
            st |= 0x10
        if col.type.name == 'timestamp':
            st |= 0x04
        return st

    def rowfmt(self, cols):
        body = bytearray(struct.pack('<H', len(cols)))
        for c in cols:
            name = (c.name or '').encode(self.encoding, 'replace')[:255]
            body += bytes([len(name)]) + name
            body += bytes([self.status(c)])
            body += struct.pack('<i', c.usertype)
            body += self.type_info(c)[1]
            body += b'\x00'
        return b'\xee' + struct.pack('<H', len(body)) + bytes(body)

    def rowfmt2(self, cols):
        body = bytearray(struct.pack('<H', len(cols)))
        for c in cols:
            name = (c.name or '').encode(self.encoding, 'replace')[:255]
            table = (c.table or '').encode(self.encoding, 'replace')[:255]
            body += bytes([len(name)]) + name          # label
            body += b'\x00'                             # catalog
            body += b'\x00'                             # schema
            body += bytes([len(table)]) + table         # table
            body += bytes([len(name)]) + name          # column
            body += struct.pack('<I', self.status(c))
            body += struct.pack('<i', c.usertype)
            body += self.type_info(c)[1]
            body += b'\x00'
        return b'\x61' + struct.pack('<I', len(body)) + bytes(body)

    def paramfmt(self, cols):
        body = bytearray(struct.pack('<H', len(cols)))
        for c in cols:
            name = (c.name or '').encode(self.encoding, 'replace')[:255]
            body += bytes([len(name)]) + name
            body += bytes([0x01 | (0x20 if c.nullable else 0)])
            body += struct.pack('<i', c.usertype)
            body += self.type_info(c, is_param=True)[1]
            body += b'\x00'
        return b'\xec' + struct.pack('<H', len(body)) + bytes(body)

    def value(self, col, v, textsize=0):
        t = col.type
        n = t.name
        nul = col.nullable
        if n in ('tinyint', 'smallint', 'int', 'bigint'):
            size = t.size
            if v is None:
                return b'\x00'
            lo, hi = {1: (0, 255), 2: (-32768, 32767), 4: (-2**31, 2**31 - 1), 8: (-2**63, 2**63 - 1)}[size]
            iv = to_int(v, lo, hi)
            body = iv.to_bytes(size, 'little', signed=size != 1)
            return (bytes([size]) + body) if (nul or n == 'bigint') else body
        if n == 'bit':
            return b'\x01' if v is not None and to_int(v, -2**63, 2**63) else b'\x00'
        if n in ('real', 'float'):
            if v is None:
                return b'\x00'
            body = struct.pack('<f' if t.size == 4 else '<d', float(_num_text(v)))
            return (bytes([t.size]) + body) if nul else body
        if n in ('money', 'smallmoney'):
            if v is None:
                return b'\x00'
            units = to_scaled(v, 4)
            if t.size == 8:
                if not -2**63 <= units < 2**63:
                    raise ValueError('arithmetic overflow converting to money')
                body = struct.pack('<iI', units >> 32, units & 0xFFFFFFFF)
            else:
                if not -2**31 <= units < 2**31:
                    raise ValueError('arithmetic overflow converting to smallmoney')
                body = struct.pack('<i', units)
            return (bytes([t.size]) + body) if nul else body
        if n in ('datetime', 'smalldatetime'):
            if v is None:
                return b'\x00'
            days, part = datetime_parts(v, t.size == 4)
            body = struct.pack('<iI', days, part) if t.size == 8 else struct.pack('<HH', days, part)
            return (bytes([t.size]) + body) if nul else body
        if n in ('decimal', 'numeric'):
            if v is None:
                return b'\x00'
            units = to_scaled(v, t.scale)
            if abs(units) >= 10 ** t.precision:
                raise ValueError('arithmetic overflow converting to %s' % t.sql())
            size = numeric_bytes_tds5(t.precision)
            return bytes([size, 0 if units >= 0 else 1]) + abs(units).to_bytes(size - 1, 'big')
        if n in ('char', 'varchar', 'nchar', 'nvarchar'):
            long = t.size > 255
            if v is None:
                return b'\x00\x00\x00\x00' if long else b'\x00'
            body = to_text(v).encode(self.encoding, 'replace')
            if n in ('char', 'nchar'):
                body = body.ljust(t.size)
            body = body[:t.size]
            if not body and not long:
                body = b' '     # a length of 0 would read as NULL
            return (struct.pack('<i', len(body)) if long else bytes([len(body)])) + body
        if n in ('binary', 'varbinary', 'timestamp'):
            long = t.size > 255
            if v is None:
                return b'\x00\x00\x00\x00' if long else b'\x00'
            body = to_bytes(v)
            if n != 'varbinary':
                body = body.ljust(t.size, b'\x00')
            body = body[:t.size]
            if not body and not long:
                body = b'\x00'
            return (struct.pack('<i', len(body)) if long else bytes([len(body)])) + body
        if n in ('text', 'image', 'ntext'):
            if v is None:
                return b'\x00'
            body = to_bytes(v) if n == 'image' else to_text(v).encode(self.encoding, 'replace')
            if textsize > 0:
                body = body[:textsize]
            return b'\x10' + TEXTPTR + TEXT_TIMESTAMP + struct.pack('<i', len(body)) + body
        raise ValueError('type %s cannot be sent' % n)

    def row(self, cols, values, textsize=0):
        out = [b'\xd1']
        for c, v in zip(cols, values):
            out.append(self.value(c, v, textsize))
        return b''.join(out)

    def params(self, cols, values):
        out = [b'\xd7']
        for c, v in zip(cols, values):
            out.append(self.value(c, v))
        return b''.join(out)


def charset_encoding(name):
    n = (name or '').lower().replace('-', '').replace('_', '')
    if n in ('utf8', 'utf16'):
        return 'utf-8'
    if n in ('cp1252', 'windows1252'):
        return 'cp1252'
    if n in ('cp850',):
        return 'cp850'
    if n in ('cp437',):
        return 'cp437'
    if n in ('ascii8', 'ascii', 'usascii'):
        return 'ascii'
    return 'latin-1'


# ---------------------------------------------------------------------------
# Decoding of values the client sends (RPC and dynamic parameters).

class Reader:
    """A cursor over a request's bytes; running past the end raises
    ValueError, which the server reports as a protocol error."""

    __slots__ = ('data', 'pos')

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError('request ends inside a field')
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return bytes(b)

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack('<H', self.take(2))[0]

    def i16(self):
        return struct.unpack('<h', self.take(2))[0]

    def u32(self):
        return struct.unpack('<I', self.take(4))[0]

    def i32(self):
        return struct.unpack('<i', self.take(4))[0]

    def u64(self):
        return struct.unpack('<Q', self.take(8))[0]

    def bvarchar_ucs2(self):
        n = self.u8()
        return self.take(2 * n).decode('utf-16-le', 'replace')

    def usvarchar_ucs2(self):
        n = self.u16()
        return self.take(2 * n).decode('utf-16-le', 'replace')


def _decode_days_time(days, frac, small):
    if small:
        return EPOCH + datetime.timedelta(days=days, minutes=frac)
    return EPOCH + datetime.timedelta(days=days, milliseconds=(frac * 10 + 1) // 3)


def decode_fixed(code, data, encoding='cp1252', big_numeric=False):
    """Decodes the value bytes of a wire type (length prefix already
    removed) into a Python value."""
    if code in (INT1,):
        return data[0]
    if code in (INT2, INT4, INT8, INTN):
        if len(data) == 1:
            return data[0]
        return int.from_bytes(data, 'little', signed=True)
    if code in (BIT, BITN):
        return 1 if data[0] else 0
    if code in (FLT4, FLT8, FLTN):
        return struct.unpack('<f' if len(data) == 4 else '<d', data)[0]
    if code in (MONEY, MONEY4, MONEYN):
        if len(data) == 8:
            hi, lo = struct.unpack('<iI', data)
            units = (hi << 32) | lo
        else:
            units = struct.unpack('<i', data)[0]
        return decimal.Decimal(units).scaleb(-4)
    if code in (DATETIME, DATETIM4, DATETIMN):
        if len(data) == 8:
            days, ticks = struct.unpack('<iI', data)
            return _decode_days_time(days, ticks, False)
        days, minutes = struct.unpack('<HH', data)
        return _decode_days_time(days, minutes, True)
    raise ValueError('type 0x%02X cannot be read here' % code)


def decode_numeric(data, scale, tds5):
    if not data:
        return None
    if tds5:
        neg = data[0] == 1
        mag = int.from_bytes(data[1:], 'big')
    else:
        neg = data[0] == 0
        mag = int.from_bytes(data[1:], 'little')
    d = decimal.Decimal(-mag if neg else mag).scaleb(-scale)
    return d
