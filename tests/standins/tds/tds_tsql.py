"""The Transact-SQL text as the TDS test server reads it: the server's
message numbers, the error that carries one, the tokens of a batch, its
statements, quoting and literals, LIKE patterns and WAITFOR delays."""

import datetime
import decimal
import re

from tds_script import Message

# Message numbers the engine reports, by the server's numbering.
MSG_DB_CHANGED = 5701
MSG_LANG_CHANGED = 5703
MSG_SYNTAX = 102
MSG_INVALID_OBJECT = 208
MSG_INVALID_COLUMN = 207
MSG_NO_PROC = 2812
MSG_DUP_KEY = 2601
MSG_OBJ_EXISTS = 2714
MSG_NULL_INSERT = 515
MSG_NO_DB = 911
MSG_CANNOT_OPEN_DB = 4060
MSG_LOGIN_FAILED = 18456
MSG_LOGIN_FAILED_TDS5 = 4002
MSG_LOGIN_LOCKED = 18486
MSG_LOGIN_EXPIRED = 18488
MSG_COMMIT_NO_TRAN = 3902
MSG_ROLLBACK_NO_TRAN = 3903
MSG_LOCK_TIMEOUT = 1222
MSG_CONVERT = 245
MSG_OVERFLOW = 8115
MSG_PARAM_MISSING = 201
MSG_TOO_MANY_ARGS = 8144
MSG_DECLARE_VAR = 137
MSG_QUALIFIER = 15250
MSG_USER = 50000
MSG_USE_IN_TRAN = 226


class SqlError(Exception):
    def __init__(self, number, text, severity=16, state=1):
        super().__init__(text)
        self.msg = Message(number, text, severity, state)


# ---------------------------------------------------------------------------
# Transact-SQL text

_TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<comment>--[^\n]*|/\*.*?\*/)
  | (?P<str>[Nn]?'(?:[^']|'')*')
  | (?P<qstr>"(?:[^"]|"")*")
  | (?P<bracket>\[(?:[^\]]|\]\])*\])
  | (?P<hex>0[xX][0-9A-Fa-f]*)
  | (?P<num>(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)
  | (?P<var>@@?[A-Za-z0-9_$#@]+)
  | (?P<word>[A-Za-z_#$][A-Za-z0-9_$#@]*)
  | (?P<op>.)
""", re.S | re.X)


def tokenize(sql):
    """Splits T-SQL into (kind, text) tokens; an unterminated quote or
    comment becomes one 'bad' token."""
    out = []
    pos = 0
    n = len(sql)
    while pos < n:
        m = _TOKEN_RE.match(sql, pos)
        if m is None or m.end() == pos:
            out.append(('bad', sql[pos:]))
            break
        kind = m.lastgroup
        text = m.group(kind)
        if kind == 'op' and text in ("'", '"', '['):
            out.append(('bad', sql[pos:]))
            break
        if kind == 'op' and text == '/' and sql.startswith('/*', pos):
            out.append(('bad', sql[pos:]))
            break
        out.append((kind, text))
        pos = m.end()
    return out


def split_batch(sql):
    """Splits a batch into statements at semicolons outside quotes and
    comments; empty statements are dropped."""
    stmts = []
    cur = []
    for kind, text in tokenize(sql):
        if kind == 'op' and text == ';':
            s = ''.join(cur).strip()
            if s:
                stmts.append(s)
            cur = []
        else:
            cur.append(text)
    s = ''.join(cur).strip()
    if s:
        stmts.append(s)
    return stmts


def unquote_string(tok):
    if tok[:1] in 'Nn' and tok[1:2] == "'":
        tok = tok[1:]
    if tok.startswith("'"):
        return tok[1:-1].replace("''", "'")
    if tok.startswith('"'):
        return tok[1:-1].replace('""', '"')
    return tok


def unquote_ident(tok):
    if tok.startswith('['):
        return tok[1:-1].replace(']]', ']')
    if tok.startswith('"'):
        return tok[1:-1].replace('""', '"')
    return tok


def literal(v):
    """A Python value as an SQLite literal."""
    if v is None:
        return 'NULL'
    if isinstance(v, bool):
        return '1' if v else '0'
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, decimal.Decimal):
        return str(v)
    if isinstance(v, (bytes, bytearray)):
        return "X'%s'" % bytes(v).hex()
    if isinstance(v, datetime.datetime):
        return "'%s'" % v.isoformat(sep=' ', timespec='milliseconds')
    return "'%s'" % str(v).replace("'", "''")



def like_to_regex(pattern, nocase=True):
    out = []
    esc = False
    for ch in pattern:
        if esc:
            out.append(re.escape(ch))
            esc = False
        elif ch == '\\':
            esc = True
        elif ch == '%':
            out.append('.*')
        elif ch == '_':
            out.append('.')
        else:
            out.append(re.escape(ch))
    return re.compile('^' + ''.join(out) + '$', re.S | (re.I if nocase else 0))


def _parse_delay(text):
    parts = text.split(':')
    try:
        secs = 0.0
        for p in parts:
            secs = secs * 60 + float(p)
        return secs
    except ValueError:
        raise SqlError(MSG_SYNTAX, 'Incorrect syntax near %r.' % text, 15)
