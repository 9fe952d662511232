"""What the TDS test server answers: scripted rules first, then a small
Transact-SQL layer over SQLite (sessions, transactions, "use", "set",
"select @@...", EXEC of the catalog procedures and of scripted procedures).

The engine knows nothing of the wire. A request gives a list of events that
the protocol layer (tds_server.py) encodes for TDS 7.x or 5.0:

  ('result', columns, [row bytes], drop_after)  a result set, rows already
                                                encoded by the session's codec
  ('done', count, error)                        end of one statement
  ('msg', Message)                              an error or an informational message
  ('status', n)                                 a procedure's return status
  ('outparams', [(Column, value)])              output parameters
  ('procdone', error)                           end of a procedure
  ('env', kind, new, old)                       database/charset/packet size changed
  ('delay', seconds)                            pause (cancel arrives meanwhile)
  ('drop',)                                     close the connection here
  ('shutdown',)                                 stop the whole server
"""

import datetime
import decimal
import os
import re
import sqlite3
import threading

from tds_script import Message, ScriptError, load as load_script   # noqa: F401 - the server's entry points
from tds_types import Column, parse_datetime, parse_type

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


# ---------------------------------------------------------------------------
# Result-set shapes of the catalog procedures.

def _cols(spec, lower):
    out = []
    for name, t, nul in spec:
        out.append(Column(name.lower() if lower else name, t, nul))
    return out


# (TYPE_NAME, DATA_TYPE, PRECISION, prefix, suffix, CREATE_PARAMS, CASE_SENSITIVE,
#  SEARCHABLE, UNSIGNED, MONEY, AUTO_INCREMENT, MIN_SCALE, MAX_SCALE, RADIX, SS type)
TYPE_TABLE = [
    ('bit', -7, 1, None, None, None, 0, 2, None, 0, None, 0, 0, None, 50),
    ('tinyint', -6, 3, None, None, None, 0, 2, 1, 0, 0, 0, 0, 10, 48),
    ('image', -4, 2147483647, '0x', None, None, 0, 0, None, 0, None, None, None, None, 34),
    ('varbinary', -3, 255, '0x', None, 'max length', 0, 2, None, 0, None, None, None, None, 37),
    ('binary', -2, 255, '0x', None, 'length', 0, 2, None, 0, None, None, None, None, 45),
    ('timestamp', -2, 8, '0x', None, None, 0, 2, None, 0, None, None, None, None, 45),
    ('text', -1, 2147483647, "'", "'", None, 1, 1, None, 0, None, None, None, None, 35),
    ('char', 1, 255, "'", "'", 'length', 1, 3, None, 0, None, None, None, None, 47),
    ('nchar', 1, 255, "N'", "'", 'length', 1, 3, None, 0, None, None, None, None, 47),
    ('numeric', 2, 38, None, None, 'precision,scale', 0, 2, 0, 0, 0, 0, 38, 10, 63),
    ('decimal', 3, 38, None, None, 'precision,scale', 0, 2, 0, 0, 0, 0, 38, 10, 55),
    ('money', 3, 19, '$', None, None, 0, 2, 0, 1, 0, 4, 4, 10, 60),
    ('smallmoney', 3, 10, '$', None, None, 0, 2, 0, 1, 0, 4, 4, 10, 122),
    ('int', 4, 10, None, None, None, 0, 2, 0, 0, 0, 0, 0, 10, 56),
    ('smallint', 5, 5, None, None, None, 0, 2, 0, 0, 0, 0, 0, 10, 52),
    ('float', 6, 15, None, None, None, 0, 2, 0, 0, 0, None, None, 10, 62),
    ('real', 7, 7, None, None, None, 0, 2, 0, 0, 0, None, None, 10, 59),
    ('datetime', 11, 23, "'", "'", None, 0, 3, None, 0, None, 3, 3, None, 61),
    ('smalldatetime', 11, 16, "'", "'", None, 0, 3, None, 0, None, 0, 0, None, 58),
    ('varchar', 12, 255, "'", "'", 'max length', 1, 3, None, 0, None, None, None, None, 39),
    ('nvarchar', 12, 255, "N'", "'", 'max length', 1, 3, None, 0, None, None, None, None, 39),
]

DATATYPE_INFO_COLS = [
    ('TYPE_NAME', 'varchar(30)', False), ('DATA_TYPE', 'smallint', False), ('PRECISION', 'int', True),
    ('LITERAL_PREFIX', 'varchar(32)', True), ('LITERAL_SUFFIX', 'varchar(32)', True),
    ('CREATE_PARAMS', 'varchar(32)', True), ('NULLABLE', 'smallint', False),
    ('CASE_SENSITIVE', 'smallint', False), ('SEARCHABLE', 'smallint', False),
    ('UNSIGNED_ATTRIBUTE', 'smallint', True), ('MONEY', 'smallint', False),
    ('AUTO_INCREMENT', 'smallint', True), ('LOCAL_TYPE_NAME', 'varchar(30)', True),
    ('MINIMUM_SCALE', 'smallint', True), ('MAXIMUM_SCALE', 'smallint', True),
    ('SQL_DATA_TYPE', 'smallint', False), ('SQL_DATETIME_SUB', 'smallint', True),
    ('NUM_PREC_RADIX', 'int', True), ('INTERVAL_PRECISION', 'smallint', True),
    ('USERTYPE', 'smallint', True)]

TABLES_COLS = [('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
               ('TABLE_NAME', 'varchar(30)', True), ('TABLE_TYPE', 'varchar(32)', True),
               ('REMARKS', 'varchar(254)', True)]

COLUMNS_COLS = [
    ('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
    ('TABLE_NAME', 'varchar(30)', False), ('COLUMN_NAME', 'varchar(30)', False),
    ('DATA_TYPE', 'smallint', False), ('TYPE_NAME', 'varchar(30)', False), ('PRECISION', 'int', True),
    ('LENGTH', 'int', True), ('SCALE', 'smallint', True), ('RADIX', 'smallint', True),
    ('NULLABLE', 'smallint', False), ('REMARKS', 'varchar(254)', True),
    ('COLUMN_DEF', 'varchar(254)', True), ('SQL_DATA_TYPE', 'smallint', False),
    ('SQL_DATETIME_SUB', 'smallint', True), ('CHAR_OCTET_LENGTH', 'int', True),
    ('ORDINAL_POSITION', 'int', False), ('IS_NULLABLE', 'varchar(254)', True),
    ('SS_DATA_TYPE', 'tinyint', True)]

STATISTICS_COLS = [
    ('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
    ('TABLE_NAME', 'varchar(30)', False), ('NON_UNIQUE', 'smallint', True),
    ('INDEX_QUALIFIER', 'varchar(30)', True), ('INDEX_NAME', 'varchar(30)', True),
    ('TYPE', 'smallint', False), ('SEQ_IN_INDEX', 'smallint', True),
    ('COLUMN_NAME', 'varchar(30)', True), ('COLLATION', 'char(1)', True),
    ('CARDINALITY', 'int', True), ('PAGES', 'int', True), ('FILTER_CONDITION', 'varchar(128)', True)]

PKEYS_COLS = [('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
              ('TABLE_NAME', 'varchar(30)', False), ('COLUMN_NAME', 'varchar(30)', False),
              ('KEY_SEQ', 'smallint', False), ('PK_NAME', 'varchar(30)', True)]

FKEYS_COLS = [
    ('PKTABLE_QUALIFIER', 'varchar(30)', True), ('PKTABLE_OWNER', 'varchar(30)', True),
    ('PKTABLE_NAME', 'varchar(30)', False), ('PKCOLUMN_NAME', 'varchar(30)', False),
    ('FKTABLE_QUALIFIER', 'varchar(30)', True), ('FKTABLE_OWNER', 'varchar(30)', True),
    ('FKTABLE_NAME', 'varchar(30)', False), ('FKCOLUMN_NAME', 'varchar(30)', False),
    ('KEY_SEQ', 'smallint', False), ('UPDATE_RULE', 'smallint', True), ('DELETE_RULE', 'smallint', True),
    ('FK_NAME', 'varchar(30)', True), ('PK_NAME', 'varchar(30)', True)]

SPECIAL_COLS = [('SCOPE', 'smallint', True), ('COLUMN_NAME', 'varchar(30)', False),
                ('DATA_TYPE', 'smallint', False), ('TYPE_NAME', 'varchar(30)', False),
                ('PRECISION', 'int', True), ('LENGTH', 'int', True), ('SCALE', 'smallint', True),
                ('PSEUDO_COLUMN', 'smallint', True)]

PROCS_COLS = [('PROCEDURE_QUALIFIER', 'varchar(30)', True), ('PROCEDURE_OWNER', 'varchar(30)', True),
              ('PROCEDURE_NAME', 'varchar(40)', False), ('NUM_INPUT_PARAMS', 'int', True),
              ('NUM_OUTPUT_PARAMS', 'int', True), ('NUM_RESULT_SETS', 'int', True),
              ('REMARKS', 'varchar(254)', True), ('PROCEDURE_TYPE', 'smallint', True)]

PROCCOLS_COLS = [
    ('PROCEDURE_QUALIFIER', 'varchar(30)', True), ('PROCEDURE_OWNER', 'varchar(30)', True),
    ('PROCEDURE_NAME', 'varchar(40)', False), ('COLUMN_NAME', 'varchar(30)', False),
    ('COLUMN_TYPE', 'smallint', False), ('DATA_TYPE', 'smallint', False),
    ('TYPE_NAME', 'varchar(30)', False), ('PRECISION', 'int', True), ('LENGTH', 'int', True),
    ('SCALE', 'smallint', True), ('RADIX', 'smallint', True), ('NULLABLE', 'smallint', False),
    ('REMARKS', 'varchar(254)', True), ('COLUMN_DEF', 'varchar(254)', True),
    ('SQL_DATA_TYPE', 'smallint', False), ('SQL_DATETIME_SUB', 'smallint', True),
    ('CHAR_OCTET_LENGTH', 'int', True), ('ORDINAL_POSITION', 'int', False),
    ('IS_NULLABLE', 'varchar(254)', True), ('SS_DATA_TYPE', 'tinyint', True)]

PRIV_COLS = [('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
             ('TABLE_NAME', 'varchar(30)', False), ('GRANTOR', 'varchar(30)', True),
             ('GRANTEE', 'varchar(30)', False), ('PRIVILEGE', 'varchar(32)', False),
             ('IS_GRANTABLE', 'varchar(3)', True)]

COLPRIV_COLS = PRIV_COLS[:3] + [('COLUMN_NAME', 'varchar(30)', False)] + PRIV_COLS[3:]

DATABASES_COLS = [('DATABASE_NAME', 'varchar(30)', False), ('DATABASE_SIZE', 'int', True),
                  ('REMARKS', 'varchar(254)', True)]

SERVER_INFO_COLS = [('attribute_id', 'int', False), ('attribute_name', 'varchar(60)', False),
                    ('attribute_value', 'varchar(255)', True)]

SERVER_INFO = [
    (1, 'DBMS_NAME', 'SQL Server'), (2, 'DBMS_VER', None), (10, 'OWNER_TERM', 'owner'),
    (11, 'TABLE_TERM', 'table'), (12, 'MAX_OWNER_NAME_LENGTH', '30'), (13, 'TABLE_LENGTH', '30'),
    (14, 'MAX_QUAL_LENGTH', '30'), (15, 'COLUMN_LENGTH', '30'), (16, 'IDENTIFIER_CASE', 'MIXED'),
    (17, 'TX_ISOLATION', '2'), (18, 'COLLATION_SEQ', 'charset=iso_1 sort_order=nocase charset_num=1 sort_order_num=52'),
    (19, 'SAVEPOINT_SUPPORT', 'Y'), (20, 'MULTI_RESULT_SETS', 'Y'), (22, 'ACCESSIBLE_TABLES', 'Y'),
    (100, 'USERID_LENGTH', '30'), (101, 'QUALIFIER_TERM', 'database'), (102, 'NAMED_TRANSACTIONS', 'Y'),
    (103, 'SPROC_AS_LANGUAGE', 'Y'), (104, 'ACCESSIBLE_SPROC', 'Y'), (105, 'MAX_INDEX_COLS', '16'),
    (106, 'RENAME_TABLE', 'Y'), (107, 'RENAME_COLUMN', 'Y'), (108, 'DROP_COLUMN', 'N'),
    (109, 'INCREASE_COLUMN_LENGTH', 'N'), (110, 'DDL_IN_TRANSACTION', 'N'),
    (111, 'DESCENDING_INDEXES', 'N'), (112, 'SP_RENAME', 'Y'), (113, 'REMOTE_SPROC', 'Y'),
    (500, 'SYS_SPROC_VERSION', '1.0')]

# Parameter names of the catalog procedures, in their positional order.
SYSTEM_PROCS = {
    'sp_server_info': ['@attribute_id'],
    'sp_datatype_info': ['@data_type', '@odbcver'],
    'sp_tables': ['@table_name', '@table_owner', '@table_qualifier', '@table_type'],
    'sp_columns': ['@table_name', '@table_owner', '@table_qualifier', '@column_name', '@odbcver'],
    'sp_statistics': ['@table_name', '@table_owner', '@table_qualifier', '@index_name', '@is_unique', '@accuracy'],
    'sp_pkeys': ['@table_name', '@table_owner', '@table_qualifier'],
    'sp_fkeys': ['@pktable_name', '@pktable_owner', '@pktable_qualifier',
                 '@fktable_name', '@fktable_owner', '@fktable_qualifier'],
    'sp_special_columns': ['@table_name', '@table_owner', '@table_qualifier', '@col_type', '@scope',
                           '@nullable', '@odbcver'],
    'sp_stored_procedures': ['@sp_name', '@sp_owner', '@sp_qualifier'],
    'sp_sproc_columns': ['@procedure_name', '@procedure_owner', '@procedure_qualifier', '@column_name',
                         '@odbcver'],
    'sp_databases': [],
    'sp_table_privileges': ['@table_name', '@table_owner', '@table_qualifier'],
    'sp_column_privileges': ['@table_name', '@table_owner', '@table_qualifier', '@column_name'],
}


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


def type_row(ctype):
    """(DATA_TYPE, TYPE_NAME, PRECISION, LENGTH, SCALE, RADIX, SS type) of a
    column type, as sp_columns reports it."""
    n = ctype.name
    if n in ('char', 'nchar'):
        return 1, n, ctype.size, ctype.size, None, None, 47
    if n in ('varchar', 'nvarchar'):
        return 12, n, ctype.size, ctype.size, None, None, 39
    if n == 'binary':
        return -2, n, ctype.size, ctype.size, None, None, 45
    if n == 'varbinary':
        return -3, n, ctype.size, ctype.size, None, None, 37
    if n == 'timestamp':
        return -2, n, 8, 8, None, None, 45
    if n in ('text', 'ntext'):
        return -1, n, 2147483647, 2147483647, None, None, 35
    if n == 'image':
        return -4, n, 2147483647, 2147483647, None, None, 34
    if n in ('decimal', 'numeric'):
        return (3 if n == 'decimal' else 2), n, ctype.precision, ctype.precision + 2, ctype.scale, 10, \
            (55 if n == 'decimal' else 63)
    fixed = {'bit': (-7, 1, 1, 0, None, 50), 'tinyint': (-6, 3, 1, 0, 10, 48),
             'smallint': (5, 5, 2, 0, 10, 52), 'int': (4, 10, 4, 0, 10, 56),
             'bigint': (-5, 19, 8, 0, 10, 38), 'real': (7, 7, 4, None, 10, 59),
             'float': (6, 15, 8, None, 10, 62), 'money': (3, 19, 21, 4, 10, 60),
             'smallmoney': (3, 10, 12, 4, 10, 122), 'datetime': (11, 23, 16, 3, None, 61),
             'smalldatetime': (11, 16, 16, 0, None, 58)}
    dt, prec, length, scale, radix, ss = fixed[n]
    return dt, n, prec, length, scale, radix, ss


def decltype_to_column(name, decl, nullable, values=None):
    """A result column for an SQLite column of declared type decl (empty for
    an expression, whose type is then inferred from its values)."""
    if decl:
        try:
            return Column(name, parse_type(decl), nullable)
        except ValueError:
            low = decl.lower()
            if 'int' in low:
                return Column(name, 'int', nullable)
            if 'char' in low or 'clob' in low or 'text' in low:
                return Column(name, 'varchar(255)', nullable)
            if 'real' in low or 'floa' in low or 'doub' in low:
                return Column(name, 'float', nullable)
            if 'blob' in low:
                return Column(name, 'image', nullable)
    kinds = set()
    longest = 1
    for v in values or ():
        if v is None:
            continue
        if isinstance(v, bool) or isinstance(v, int):
            kinds.add('bigint' if not -2**31 <= v < 2**31 else 'int')
        elif isinstance(v, float):
            kinds.add('float')
        elif isinstance(v, bytes):
            kinds.add('bytes')
            longest = max(longest, len(v))
        else:
            kinds.add('str')
            longest = max(longest, len(str(v).encode('utf-8')))
    if not kinds or kinds <= {'int'}:
        return Column(name, 'int', True)
    if kinds <= {'int', 'bigint'}:
        return Column(name, 'bigint', True)
    if kinds <= {'int', 'bigint', 'float'}:
        return Column(name, 'float', True)
    if kinds == {'bytes'}:
        return Column(name, 'image' if longest > 8000 else 'varbinary(%d)' % max(longest, 1), True)
    return Column(name, 'text' if longest > 8000 else 'varchar(%d)' % max(longest, 1), True)


# A column SQLite names after an identifier keeps its name; one named after
# an expression has none, as the server sends it. Identifiers take letters
# outside ASCII too.
_IDENT_RE = re.compile(r'^(?:[^\W\d]|[#@$])[\w$#@]*$')


# ---------------------------------------------------------------------------
# The server's shared state

class Server:
    """What all sessions share: the script, the database files, the call
    log, the process ids."""

    def __init__(self, config, workdir):
        self.config = config
        self.workdir = workdir
        self.lock = threading.Lock()
        self.spid = 50
        self.log_lock = threading.Lock()
        self.log_file = None
        self.stopping = threading.Event()
        self.db_paths = {}
        done = set()
        for name, own in config.databases.items():
            spec = own if own and own[0] else config.sqlite if config.sqlite and config.sqlite[0] else None
            if spec is None:
                path = os.path.join(workdir, '%s.sqlite' % re.sub(r'[^A-Za-z0-9_]', '_', name))
                if os.path.exists(path) and path not in done:
                    os.unlink(path)
                setup = (own or config.sqlite or (None, []))[1]
            else:
                path, setup = spec
            self.db_paths[name] = path
            if path in done:
                continue
            done.add(path)
            self._set_up(name, path, setup)
        # The log is opened once the databases are ready, so that a script
        # refused on the way leaves no file behind.
        if config.log:
            try:
                self.log_file = open(config.log, 'a', encoding='utf-8')
            except OSError as e:
                raise ScriptError('the call log %s cannot be opened: %s' % (config.log, e.strerror))

    def _set_up(self, name, path, setup):
        """WAL mode, then the setup statements once on a new file (one whose
        user_version is 0, which they then set to 1)."""
        try:
            conn = sqlite3.connect(path, timeout=self.config.lock_timeout, isolation_level=None)
        except sqlite3.Error as e:
            raise ScriptError('database %s (%s): %s' % (name, path, e))
        try:
            conn.execute('pragma journal_mode=wal')
            conn.execute('begin immediate')
            if conn.execute('pragma user_version').fetchone()[0] == 0:
                for sql in setup:
                    conn.execute(sql)
                conn.execute('pragma user_version = 1')
            conn.execute('commit')
        except sqlite3.Error as e:
            raise ScriptError('database %s (%s): setting up: %s' % (name, path, e))
        finally:
            conn.close()

    def next_spid(self):
        with self.lock:
            self.spid += 1
            return self.spid

    def log(self, kind, fields):
        """One line of the call log: the kind of request, then key=value
        fields, tab-separated, with tabs, newlines, carriage returns and
        backslashes written as \\t, \\n, \\r and \\\\."""
        if self.log_file is None:
            return
        parts = [_escape(kind)]
        for k, v in fields:
            parts.append('%s=%s' % (_escape(k), _escape(_log_text(v))))
        line = '\t'.join(parts) + '\n'
        with self.log_lock:
            if self.log_file is not None:
                self.log_file.write(line)
                self.log_file.flush()

    def close(self):
        with self.log_lock:
            if self.log_file is not None:
                self.log_file.close()
                self.log_file = None


def _escape(text):
    return text.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')


def _log_text(v):
    if v is None:
        return 'NULL'
    if isinstance(v, bool):
        return '1' if v else '0'
    if isinstance(v, (bytes, bytearray)):
        return '0x' + bytes(v).hex()
    if isinstance(v, datetime.datetime):
        return v.isoformat(sep=' ', timespec='milliseconds')
    return str(v)


# ---------------------------------------------------------------------------
# A session

class Param:
    """A parameter of an RPC or an EXEC: name (with '@' or None), value,
    output flag and, when the client described it, its column."""

    __slots__ = ('name', 'value', 'output', 'column')

    def __init__(self, name, value, output=False, column=None):
        self.name, self.value, self.output, self.column = name, value, output, column

    def log_field(self, index):
        """The parameter as a field of the call log: its name (or #n) and,
        for an output parameter, " output" after it."""
        key = self.name or '#%d' % index
        return (key + (' output' if self.output else ''), self.value)


class Session:
    """One client connection's state over the shared server."""

    def __init__(self, server, codec_for_results, tds5=False):
        self.server = server
        self.cfg = server.config
        self.codec = codec_for_results
        self.tds5 = tds5
        self.spid = server.next_spid()
        self.user = None
        self.database = self.cfg.default_database
        self.conns = {}
        self.trancount = 0
        self.implicit = False
        self.rowcount_limit = 0
        self.textsize = 0
        self.last_rowcount = 0
        self.last_error = 0
        self.last_identity = None
        self.language = 'us_english'

    # -- connections -------------------------------------------------------
    def conn(self):
        c = self.conns.get(self.database)
        if c is None:
            c = sqlite3.connect(self.server.db_paths[self.database], timeout=self.cfg.lock_timeout,
                                isolation_level=None, check_same_thread=False)
            c.create_function('kvconvert', -1, convert_value, deterministic=True)
            self.conns[self.database] = c
        return c

    def close(self):
        for c in self.conns.values():
            try:
                if c.in_transaction:
                    c.rollback()
                c.close()
            except sqlite3.Error:
                pass
        self.conns.clear()

    # -- login ---------------------------------------------------------------
    def login(self, user, password, database):
        """Checks the user; returns the events of the login answer (without
        the LOGINACK, which the protocol adds) and whether it succeeded."""
        entry = self.cfg.users.get(user)
        failure = None
        if entry is None or entry.password != password:
            failure = (MSG_LOGIN_FAILED, "Login failed for user '%s'." % user)
        elif entry.state == 'locked':
            failure = (MSG_LOGIN_LOCKED, "Login failed for user '%s' because the account is currently locked "
                                         "out. The system administrator can unlock it." % user)
        elif entry.state == 'expired':
            failure = (MSG_LOGIN_EXPIRED, "Login failed for user '%s'. Reason: The password of the account "
                                          "has expired." % user)
        if failure is not None:
            number, text = (MSG_LOGIN_FAILED_TDS5, 'Login failed.') if self.tds5 else failure
            return [('msg', Message(number, text, 14, 1, self.cfg.name))], False
        self.user = user
        events = []
        want = database or entry.database
        if want:
            key = self.cfg.db_key(want)
            if key is None:
                return [('msg', Message(MSG_CANNOT_OPEN_DB,
                                        'Cannot open database "%s" requested by the login. The login failed.' % want,
                                        11, 1, self.cfg.name))], False
            self.database = key
        events.append(('env', 1, self.database, 'master'))
        events.append(('msg', Message(MSG_DB_CHANGED, "Changed database context to '%s'." % self.database,
                                      0, 2, self.cfg.name)))
        events.append(('msg', Message(MSG_LANG_CHANGED, "Changed language setting to %s." % self.language,
                                      0, 1, self.cfg.name)))
        return events, True

    # -- requests ------------------------------------------------------------
    def run_batch(self, sql, params=None):
        """Runs a language request (with the parameters a TDS 5.0 language
        command or dynamic statement may carry); returns events."""
        params = params or []
        response = self._rule_for(sql.strip())
        if response is not None:
            proc = self._exec_target(sql)
            if proc is not None:
                return self._proc_events(self._response_events(response, params, proc), response, params)
            return self._response_events(response, params, '')
        toks = tokenize(sql)
        if any(k == 'bad' for k, _ in toks):
            return self._error_events(Message(105, 'Unclosed quotation mark after the character string %r.'
                                              % sql[-20:], 15, 1))
        events = []
        stmts = split_batch(sql)
        if not stmts:
            return [('done', None, False)]
        for i, stmt in enumerate(stmts):
            try:
                ev = self.run_statement(stmt, params, first=(i == 0))
            except SqlError as e:
                self.last_error = e.msg.number
                ev = [('msg', self._server_msg(e.msg)), ('done', None, True)]
            events.extend(ev)
            if any(e[0] in ('drop', 'shutdown') for e in ev):
                break
        return events

    def run_rpc(self, name, params):
        """Runs a remote procedure call; returns events."""
        return self.call_procedure(name, params)

    def _rule_for(self, text):
        for r in self.cfg.rules:
            if r.matches(text):
                response = r.take()
                if response is not None:
                    return response
        return None

    def prepare_failure(self, sql, proc_name=''):
        """When the rule that answers sql fails it at step "prepare" (or
        "describe"): that use is taken and its failure's events returned;
        otherwise None and no use is taken (the execution takes it)."""
        text = sql.strip()
        for r in self.cfg.rules:
            if r.matches(text):
                resp = r.peek()
                if resp is None:
                    continue
                if resp.fail is not None and resp.fail_step in ('prepare', 'describe'):
                    r.take()
                    m = self._server_msg(Message(resp.fail.number, resp.fail.text, resp.fail.severity,
                                                 resp.fail.state, procedure=proc_name))
                    self.last_error = m.number
                    return [('msg', m), ('done', None, True)]
                return None
        return None

    def _exec_target(self, sql):
        """The procedure a text calls ("exec NAME ..." or a bare procedure
        name), or None."""
        toks = [t for t in tokenize(sql) if t[0] not in ('ws', 'comment')]
        if not toks or toks[0][0] != 'word':
            return None
        w0 = toks[0][1].lower()
        if w0 in ('exec', 'execute'):
            toks = toks[1:]
            if len(toks) >= 2 and toks[0][0] == 'var' and toks[1][1] == '=':
                toks = toks[2:]
            if toks and toks[0][0] in ('word', 'bracket'):
                return unquote_ident(toks[0][1])
            return None
        if w0.startswith('sp_') or w0 in self.cfg.procedures:
            return toks[0][1]
        return None

    def _server_msg(self, m):
        if not m.server:
            m.server = self.cfg.name
        return m

    def _error_events(self, msg):
        self.last_error = msg.number
        return [('msg', self._server_msg(msg)), ('done', None, True)]

    # -- scripted responses ----------------------------------------------
    def _response_events(self, resp, params, proc_name):
        """The events of a rule's response (without the procedure's end)."""
        events = []
        if resp.delay:
            events.append(('delay', resp.delay))
        if resp.drop and resp.drop_step != 'fetch':
            return events + [('drop',)]
        if resp.fail is not None and resp.fail_step != 'fetch':
            m = self._server_msg(Message(resp.fail.number, resp.fail.text, resp.fail.severity, resp.fail.state,
                                         procedure=proc_name))
            self.last_error = m.number
            return events + [('msg', m), ('done', None, True)]
        error_pending = False
        set_no = 0
        for item in resp.items:
            if item.kind == 'columns':
                set_no += 1
                try:
                    rows = self._scripted_rows(item, resp.repeat)
                except (ValueError, OverflowError) as e:
                    events += self._error_events(Message(MSG_CONVERT, 'Conversion failed: %s.' % e, 16, 1))
                    continue
                if resp.drop and resp.drop_set == set_no:
                    return events + [('result', item.columns, rows, resp.drop_row - 1), ('drop',)]
                if resp.fail is not None and resp.fail_set == set_no:
                    m = self._server_msg(Message(resp.fail.number, resp.fail.text, resp.fail.severity,
                                                 resp.fail.state, procedure=proc_name))
                    self.last_error = m.number
                    return events + [('result', item.columns, rows, resp.fail_row - 1), ('msg', m),
                                     ('done', resp.fail_row - 1, True)]
                events.append(('result', item.columns, rows, None))
                events.append(('done', len(rows), error_pending))
                error_pending = False
                self.last_rowcount = len(rows)
            elif item.kind == 'count':
                events.append(('done', item.count, error_pending))
                error_pending = False
                self.last_rowcount = item.count
            elif item.kind == 'status':
                events.append(('status', item.status))
            elif item.kind == 'outputs':
                events.append(('outputs', item.outputs))
            else:
                m = item.message
                m = Message(m.number, m.text, m.severity, m.state, m.server, m.procedure or proc_name, m.line)
                events.append(('msg', self._server_msg(m)))
                if m.is_error:
                    self.last_error = m.number
                    error_pending = True
        if error_pending or not any(e[0] == 'done' for e in events):
            events.append(('done', None, error_pending))
        if not proc_name:
            # Outside a procedure, output parameters are answered as given.
            events = [('outparams', e[1]) if e[0] == 'outputs' else e for e in events]
        return events

    def _scripted_rows(self, item, repeat):
        key = (self.codec.key, self.textsize, repeat)
        with item.lock:
            cached = item.cache.get(key)
            if cached is None:
                one = [self.codec.row(item.columns, r, self.textsize) for r in item.rows]
                cached = one * repeat if repeat != 1 else one
                item.cache[key] = cached
        if self.rowcount_limit:
            return cached[:self.rowcount_limit]
        return cached

    def _proc_events(self, events, response, params):
        """A procedure's events: inner DONEs become DONEINPROC, then the
        return status (0 unless the response gives one), the output
        parameters and DONEPROC."""
        status = 0
        outputs = []
        inner = []
        for e in events:
            if e[0] == 'status':
                status = e[1]
            elif e[0] == 'outputs':
                outputs += e[1]
            elif e[0] == 'done':
                inner.append(('doneinproc', e[1], e[2]))
            else:
                inner.append(e)
        if any(e[0] in ('drop', 'shutdown') for e in inner):
            return inner
        failed = any(e[0] == 'doneinproc' and e[2] for e in inner)
        inner.append(('status', status))
        answer = []
        wanted = [p for p in params if p.output]
        given = {c.name.lower(): (c, v) for c, v in outputs if c.name}
        unnamed = list(outputs)
        for p in wanted:
            got = given.get((p.name or '').lower())
            if got is None and not p.name and unnamed:
                got = unnamed.pop(0)
            if got is not None:
                col, val = got
                col = Column(p.name or col.name, col.type, True, col.usertype)
            else:
                val = p.value
                col = p.column or Column(p.name or '', _guess_type(val), True)
                col = Column(p.name or col.name, col.type, True, col.usertype)
            answer.append((col, val))
        if not wanted:
            answer = outputs
        if answer:
            inner.append(('outparams', answer))
        inner.append(('procdone', failed))
        return inner

    # -- statements ------------------------------------------------------
    def run_statement(self, stmt, params, first):
        toks = [t for t in tokenize(stmt) if t[0] not in ('ws', 'comment')]
        if not toks:
            return []
        w0 = toks[0][1].lower() if toks[0][0] == 'word' else ''
        w1 = toks[1][1].lower() if len(toks) > 1 and toks[1][0] == 'word' else ''
        if w0 in ('exec', 'execute'):
            return self.exec_text(toks[1:], params)
        if w0 == 'use':
            if len(toks) != 2 or toks[1][0] not in ('word', 'bracket', 'qstr'):
                raise SqlError(MSG_SYNTAX, "Incorrect syntax near 'use'.", 15)
            return self.use_database(unquote_ident(toks[1][1]))
        if w0 == 'set':
            return self.set_option(toks[1:])
        if w0 == 'begin' and w1 in ('tran', 'transaction', 'work', ''):
            if w1 == '' and len(toks) > 1:
                return self.run_sqlite_stmt(stmt, params)
            return self.begin_tran()
        if w0 in ('commit', 'rollback') and (len(toks) == 1 or w1 in ('tran', 'transaction', 'work')
                                             or (len(toks) == 2 and toks[1][0] == 'word')):
            return self.end_tran(w0 == 'commit')
        if w0 == 'save' and w1 in ('tran', 'transaction'):
            return [('done', None, False)]
        if w0 == 'prepare' and w1 in ('tran', 'transaction'):
            return [('done', None, False)]
        if w0 == 'if' and len(toks) >= 5 and toks[1][1].lower() == '@@trancount':
            # "if @@trancount > 0 commit|rollback ..." as clients send it
            op, num = toks[2][1], toks[3][1]
            rest = toks[4:]
            if op == '>' and num == '0' and rest and rest[0][1].lower() in ('commit', 'rollback'):
                if self.trancount > 0:
                    return self.end_tran(rest[0][1].lower() == 'commit')
                return [('done', None, False)]
        if w0 == 'print':
            text = self._expr_text(toks[1:])
            return [('msg', self._server_msg(Message(0, text, 0, 1))), ('done', None, False)]
        if w0 == 'raiserror':
            return self.raiserror(toks[1:])
        if w0 == 'waitfor' and w1 == 'delay' and len(toks) >= 3 and toks[2][0] == 'str':
            return [('delay', _parse_delay(unquote_string(toks[2][1]))), ('done', None, False)]
        if w0 == 'shutdown':
            return [('done', None, False), ('shutdown',)]
        if w0 == 'dbcc':
            return [('done', None, False)]
        if first and w0 and (w0.startswith('sp_') or w0 in self.cfg.procedures) and \
                (len(toks) == 1 or toks[1][0] != 'op' or toks[1][1] in (',', '-')):
            return self.exec_text(toks, params)
        return self.run_sqlite_stmt(stmt, params)

    def _expr_text(self, toks):
        if toks and toks[0][0] == 'str':
            return unquote_string(toks[0][1])
        if toks and toks[0][0] == 'var':
            return str(self._global(toks[0][1]))
        return ''.join(t[1] for t in toks)

    def raiserror(self, toks):
        # raiserror('text', severity, state) or raiserror number 'text'
        vals = [t for t in toks if t[0] not in ('op',) or t[1] == '-']
        number, text, severity, state = MSG_USER, '', 16, 1
        args = []
        neg = False
        for k, v in vals:
            if k == 'op':
                neg = True
                continue
            if k == 'str':
                args.append(unquote_string(v))
            elif k == 'num':
                args.append(-int(float(v)) if neg else int(float(v)))
            neg = False
        if args and isinstance(args[0], int):
            number = args[0]
            text = args[1] if len(args) > 1 and isinstance(args[1], str) else ''
        else:
            if args:
                text = str(args[0])
            if len(args) > 1:
                severity = int(args[1])
            if len(args) > 2:
                state = int(args[2])
        msg = self._server_msg(Message(number, text, severity, state))
        if msg.is_error:
            self.last_error = number
        return [('msg', msg), ('done', None, msg.is_error)]

    def use_database(self, name):
        key = self.cfg.db_key(name)
        if key is None:
            raise SqlError(MSG_NO_DB, "Could not locate entry in sysdatabases for database '%s'. No entry found "
                                      "with that name. Make sure that the name is entered correctly." % name, 16)
        if self.trancount and key != self.database:
            raise SqlError(MSG_USE_IN_TRAN, 'USE statement not allowed within multi-statement transaction.', 16)
        old = self.database
        self.database = key
        return [('env', 1, key, old),
                ('msg', self._server_msg(Message(MSG_DB_CHANGED, "Changed database context to '%s'." % key, 0, 1))),
                ('done', None, False)]

    def set_option(self, toks):
        words = [t[1].lower() for t in toks]
        if len(words) >= 2 and words[0] == 'rowcount':
            self.rowcount_limit = max(0, int(float(words[1]))) if toks[1][0] == 'num' else 0
        elif len(words) >= 2 and words[0] == 'textsize':
            self.textsize = max(0, int(float(words[1]))) if toks[1][0] == 'num' else 0
        elif len(words) >= 2 and words[0] in ('implicit_transactions', 'chained'):
            self.implicit = words[1] == 'on'
        return [('done', None, False)]

    def begin_tran(self):
        c = self.conn()
        if self.trancount == 0:
            try:
                c.execute('begin')
            except sqlite3.Error as e:
                raise self._sqlite_error(e)
        self.trancount += 1
        return [('done', None, False)]

    def end_tran(self, commit):
        if self.trancount == 0:
            if commit:
                raise SqlError(MSG_COMMIT_NO_TRAN,
                               'The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.', 16)
            raise SqlError(MSG_ROLLBACK_NO_TRAN,
                           'The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.', 16)
        if commit and self.trancount > 1:
            self.trancount -= 1
            return [('done', None, False)]
        c = self.conn()
        self.trancount = 0
        try:
            if c.in_transaction:
                c.execute('commit' if commit else 'rollback')
        except sqlite3.Error as e:
            raise self._sqlite_error(e)
        return [('done', None, False)]

    def tm_request(self, kind):
        """A transaction-manager request (TDS 7.2 and later): 'begin',
        'commit', 'rollback', with 'commit+begin' and 'rollback+begin'."""
        events = []
        if kind.startswith('commit') or kind.startswith('rollback'):
            if self.trancount:
                events += self.end_tran(kind.startswith('commit'))[:-1]
        if kind == 'begin' or kind.endswith('+begin'):
            events += self.begin_tran()[:-1]
        events.append(('done', None, False))
        return events

    # -- globals and the small rewrite ------------------------------------
    def _global(self, name):
        n = name.lower()
        return {
            '@@version': self.cfg.version, '@@servername': self.cfg.name, '@@spid': self.spid,
            '@@trancount': self.trancount, '@@rowcount': self.last_rowcount, '@@error': self.last_error,
            '@@identity': self.last_identity, '@@language': self.language, '@@textsize': self.textsize or 4096,
            '@@max_connections': 32767, '@@options': 0, '@@microsoftversion': None,
            '@@nestlevel': 0, '@@langid': 0, '@@datefirst': 7, '@@max_precision': 38,
        }.get(n, None)

    def rewrite(self, stmt):
        """The few Transact-SQL forms SQLite does not take, rewritten."""
        toks = tokenize(stmt)
        out = []
        sig = [i for i, t in enumerate(toks) if t[0] not in ('ws', 'comment')]
        top = None
        skip = set()
        for pos, i in enumerate(sig):
            k, v = toks[i]
            low = v.lower()
            nxt = toks[sig[pos + 1]] if pos + 1 < len(sig) else ('', '')
            if k == 'word' and low == 'top' and pos > 0 and toks[sig[pos - 1]][1].lower() in ('select', 'distinct') \
                    and nxt[0] == 'num':
                top = nxt[1]
                skip.add(i)
                skip.add(sig[pos + 1])
            if k == 'word' and pos == 0 and low == 'insert' and nxt[0] in ('word', 'bracket') and \
                    nxt[1].lower() != 'into':
                toks[i] = (k, v + ' into')
            if k == 'word' and pos == 0 and low == 'delete' and nxt[0] in ('word', 'bracket') and \
                    nxt[1].lower() != 'from':
                toks[i] = (k, v + ' from')
            if k == 'word' and low == 'convert' and nxt[1] == '(':
                # convert(TYPE, value[, style]): the type as text to the
                # function that converts (convert_value)
                j = pos + 2
                depth = 0
                type_text = []
                while j < len(sig):
                    t = toks[sig[j]]
                    if t[1] == '(':
                        depth += 1
                    elif t[1] == ')':
                        if depth == 0:
                            break
                        depth -= 1
                    elif t[1] == ',' and depth == 0:
                        break
                    type_text.append(t[1])
                    j += 1
                if type_text and j < len(sig) and toks[sig[j]][1] == ',':
                    toks[i] = ('done', 'kvconvert')
                    toks[sig[pos + 2]] = ('done', literal(''.join(type_text)))
                    for q in range(pos + 3, j):
                        skip.add(sig[q])
            if k == 'word' and low in ('getdate', 'db_name', 'user_name', 'suser_name', 'suser_sname') and \
                    nxt[1] == '(':
                # a call with no argument, or a constant one: replaced by its value
                j = pos + 2
                while j < len(sig) and toks[sig[j]][1] != ')':
                    j += 1
                if j < len(sig) and j - pos <= 4:
                    for q in range(pos + 1, j + 1):
                        skip.add(sig[q])
                    if low == 'getdate':
                        val = "strftime('%Y-%m-%d %H:%M:%f','now','localtime')"
                    elif low == 'db_name':
                        val = literal(self.database)
                    elif low == 'user_name':
                        val = literal('dbo')
                    else:
                        val = literal(self.user or 'sa')
                    toks[i] = ('done', val)
        for i, (k, v) in enumerate(toks):
            if i in skip:
                continue
            low = v.lower()
            if k == 'var' and v.startswith('@@'):
                out.append(literal(self._global(v)))
            elif k == 'hex':
                out.append("X'%s'" % (v[2:] if len(v) % 2 == 0 else '0' + v[2:]))
            elif k == 'str' and v[:1] in 'Nn':
                out.append(v[1:])
            elif k == 'word' and low == 'isnull':
                out.append('ifnull')
            elif k == 'word' and low == 'len':
                out.append('length')
            else:
                out.append(v)
        text = ''.join(out)
        if top is not None:
            text = text.rstrip() + ' limit ' + top
        return text

    # -- SQLite ----------------------------------------------------------
    def run_sqlite_stmt(self, stmt, params):
        bound = {}
        for p in params:
            if p.name:
                bound[p.name.lstrip('@')] = _sqlite_value(p.value)
        return self.run_batch_sqlite(stmt, bound)

    def run_batch_sqlite(self, sql, bound):
        events = []
        for stmt in split_batch(sql):
            try:
                events += self._sqlite_one(self.rewrite(stmt), bound)
            except SqlError as e:
                self.last_error = e.msg.number
                events += [('msg', self._server_msg(e.msg)), ('done', None, True)]
        return events or [('done', None, False)]

    def _sqlite_one(self, sql, bound):
        c = self.conn()
        first = sql.lstrip().split(None, 1)[0].lower() if sql.strip() else ''
        if self.implicit and self.trancount == 0 and first in ('select', 'insert', 'update', 'delete', 'create',
                                                               'drop', 'alter', 'with'):
            self.begin_tran()
        try:
            cur = c.execute(sql, bound)
        except sqlite3.ProgrammingError as e:
            text = str(e)
            m = re.search(r"binding parameter :(\w+)", text)
            if 'binding' in text or 'supplied' in text:
                raise SqlError(MSG_DECLARE_VAR, 'Must declare the scalar variable "@%s".' %
                               (m.group(1) if m else ''), 15)
            raise SqlError(MSG_SYNTAX, text, 15)
        except sqlite3.Error as e:
            raise self._sqlite_error(e)
        except OverflowError:
            raise SqlError(MSG_OVERFLOW, 'Arithmetic overflow error converting a parameter to a number.', 16)
        if cur.description is None:
            n = cur.rowcount
            self.last_rowcount = max(n, 0)
            if first == 'insert':
                self.last_identity = cur.lastrowid
            return [('done', n if n >= 0 and first in ('insert', 'update', 'delete') else None, False)]
        names = [d[0] for d in cur.description]
        try:
            rows = cur.fetchall() if not self.rowcount_limit else cur.fetchmany(self.rowcount_limit)
        except sqlite3.Error as e:
            raise self._sqlite_error(e)
        cols = self._describe(sql, names, rows, bound)
        try:
            encoded = [self.codec.row(cols, [_from_sqlite(v, col) for v, col in zip(r, cols)], self.textsize)
                       for r in rows]
        except (ValueError, OverflowError) as e:
            raise SqlError(MSG_CONVERT, 'Conversion failed: %s.' % e, 16)
        self.last_rowcount = len(rows)
        return [('result', cols, encoded, None), ('done', len(rows), False)]

    def _describe(self, sql, names, rows, bound):
        decls = [''] * len(names)
        notnull = [False] * len(names)
        c = self.conn()
        if bound:
            # a view takes no parameters: their values go into its text
            parts = []
            for k, v in tokenize(sql):
                if k == 'var' and not v.startswith('@@') and v[1:] in bound:
                    parts.append(literal(bound[v[1:]]))
                else:
                    parts.append(v)
            view_sql = ''.join(parts)
        else:
            view_sql = sql
        if True:
            try:
                c.execute('create temp view kv_describe as ' + view_sql)
                try:
                    info = c.execute('pragma temp.table_info(kv_describe)').fetchall()
                finally:
                    c.execute('drop view temp.kv_describe')
                if len(info) == len(names):
                    decls = [r[2] for r in info]
            except sqlite3.Error:
                pass
        cols = []
        for i, name in enumerate(names):
            shown = name if _IDENT_RE.match(name or '') else ''
            col = decltype_to_column(shown, decls[i], not notnull[i], [r[i] for r in rows])
            cols.append(col)
        return cols

    def _sqlite_error(self, e):
        text = str(e)
        m = re.match(r'no such table: (?:\w+\.)?(.+)', text)
        if m:
            return SqlError(MSG_INVALID_OBJECT, "Invalid object name '%s'." % m.group(1), 16)
        m = re.match(r'no such column: (.+)', text)
        if m:
            return SqlError(MSG_INVALID_COLUMN, "Invalid column name '%s'." % m.group(1), 16)
        m = re.match(r'near "(.*)": syntax error', text)
        if m:
            return SqlError(MSG_SYNTAX, "Incorrect syntax near '%s'." % m.group(1), 15)
        if 'syntax error' in text or 'incomplete input' in text:
            return SqlError(MSG_SYNTAX, 'Incorrect syntax near the end of the statement.', 15)
        m = re.match(r'UNIQUE constraint failed: (\w+)\.', text)
        if m:
            return SqlError(MSG_DUP_KEY, "Cannot insert duplicate key row in object '%s'." % m.group(1), 14)
        m = re.match(r'NOT NULL constraint failed: (\w+)\.(\w+)', text)
        if m:
            return SqlError(MSG_NULL_INSERT, "Cannot insert the value NULL into column '%s', table '%s'; column "
                                             "does not allow nulls. INSERT fails." % (m.group(2), m.group(1)), 16)
        m = re.match(r'(?:table|view|index) "?(\w+)"? already exists', text)
        if m:
            return SqlError(MSG_OBJ_EXISTS, "There is already an object named '%s' in the database." % m.group(1), 16)
        if 'user-defined function raised exception' in text:
            return SqlError(MSG_CONVERT, 'Conversion failed when converting a value in CONVERT.', 16)
        if 'database is locked' in text or 'database table is locked' in text:
            return SqlError(MSG_LOCK_TIMEOUT, 'Lock request time out period exceeded.', 16)
        if isinstance(e, sqlite3.IntegrityError):
            return SqlError(547, 'The statement conflicted with a constraint: %s.' % text, 16)
        return SqlError(MSG_USER, 'SQLite: %s' % text, 16)

    # -- procedures ------------------------------------------------------
    def exec_text(self, toks, batch_params):
        """EXEC [@status =] name args: parses the arguments, then calls."""
        if len(toks) >= 2 and toks[0][0] == 'var' and toks[1][1] == '=':
            toks = toks[2:]
        if not toks or toks[0][0] not in ('word', 'bracket', 'qstr'):
            raise SqlError(MSG_SYNTAX, "Incorrect syntax near 'exec'.", 15)
        # name, possibly db.owner.name and ;number
        name_parts = [unquote_ident(toks[0][1])]
        i = 1
        while i + 1 < len(toks) and toks[i][1] == '.':
            name_parts.append(unquote_ident(toks[i + 1][1]))
            i += 2
        name = name_parts[-1]
        if i + 1 < len(toks) and toks[i][1] == ';' and toks[i + 1][0] == 'num':
            i += 2
        params = []
        by_name = {p.name.lower(): p for p in batch_params if p.name}
        args = toks[i:]
        j = 0
        while j < len(args):
            pname = None
            if args[j][0] == 'var' and j + 1 < len(args) and args[j + 1][1] == '=':
                pname = args[j][1]
                j += 2
            if j >= len(args):
                raise SqlError(MSG_SYNTAX, "Incorrect syntax near '='.", 15)
            k, v = args[j]
            neg = False
            if k == 'op' and v in '-+' and j + 1 < len(args) and args[j + 1][0] == 'num':
                neg = v == '-'
                j += 1
                k, v = args[j]
            if k in ('str', 'qstr'):
                val = unquote_string(v)
            elif k == 'num':
                val = decimal.Decimal(v) if ('.' in v or 'e' in v.lower()) else int(v)
                if neg:
                    val = -val
            elif k == 'hex':
                val = bytes.fromhex(v[2:] if len(v) % 2 == 0 else '0' + v[2:])
            elif k == 'word' and v.lower() == 'null':
                val = None
            elif k == 'word' and v.lower() == 'default':
                val = None
            elif k in ('word', 'bracket'):
                val = unquote_ident(v)
            elif k == 'var':
                p = by_name.get(v.lower())
                if p is None and v.startswith('@@'):
                    val = self._global(v)
                elif p is None:
                    raise SqlError(MSG_DECLARE_VAR, 'Must declare the scalar variable "%s".' % v, 15)
                else:
                    val = p.value
            else:
                raise SqlError(MSG_SYNTAX, "Incorrect syntax near '%s'." % v, 15)
            j += 1
            out = False
            if j < len(args) and args[j][0] == 'word' and args[j][1].lower() in ('output', 'out'):
                out = True
                j += 1
            params.append(Param(pname, val, out))
            if j < len(args):
                if args[j][1] != ',':
                    raise SqlError(MSG_SYNTAX, "Incorrect syntax near '%s'." % args[j][1], 15)
                j += 1
        return self.call_procedure(name, params)

    def call_procedure(self, name, params):
        """A procedure call (an RPC, or EXEC in a batch): a rule for the text
        "exec NAME ?, ?" (a "?" for each argument) answers first; then the
        catalog procedures; then a procedure declared in the settings, which
        does nothing."""
        base = name.split(';')[0]
        if '.' in base:
            base = base.split('.')[-1]
        declared = self.cfg.procedures.get(base.lower())
        if declared is not None and (self.cfg.case_sensitive and declared.name != base):
            declared = None
        if declared is not None:
            params = self._bind_declared(declared, params)
        text = 'exec ' + base + (' ' + ', '.join('?' for _ in params) if params else '')
        response = self._rule_for(text)
        if response is not None:
            return self._proc_events(self._response_events(response, params, base), response, params)
        sysname = base.lower()
        if sysname in ('sp_datatype_info_90', 'sp_datatype_info_100'):
            sysname = 'sp_datatype_info'
        if sysname in SYSTEM_PROCS and (not self.cfg.case_sensitive or base.lower() == base):
            try:
                args = self._bind_system(sysname, params)
                events = getattr(self, 'proc_' + sysname)(args)
            except SqlError as e:
                self.last_error = e.msg.number
                e.msg.procedure = e.msg.procedure or sysname
                events = [('msg', self._server_msg(e.msg)), ('done', None, True)]
            return self._proc_events(events, None, params)
        if declared is not None:
            return self._proc_events([], None, params)
        msg = Message(MSG_NO_PROC, "Could not find stored procedure '%s'." % base, 16, 62)
        self.last_error = MSG_NO_PROC
        return [('msg', self._server_msg(msg)), ('done', None, True)]

    def _bind_declared(self, proc, params):
        """Positional arguments take the declared parameters' names; an
        argument without a declared place keeps none."""
        out = []
        for i, p in enumerate(params):
            if p.name is None and i < len(proc.params):
                col, is_out = proc.params[i]
                out.append(Param(col.name, p.value, p.output, p.column or col))
            else:
                out.append(p)
        return out

    def _bind_system(self, name, params):
        names = SYSTEM_PROCS[name]
        args = {}
        pos = 0
        for p in params:
            if p.name:
                key = p.name.lower()
                if key not in names:
                    raise SqlError(8145, '%s is not a parameter for procedure %s.' % (p.name, name), 16, 2)
                args[key] = p.value
            else:
                if pos >= len(names):
                    raise SqlError(MSG_TOO_MANY_ARGS, 'Procedure or function %s has too many arguments '
                                                      'specified.' % name, 16, 2)
                args[names[pos]] = p.value
                pos += 1
        return args

    # -- catalog procedures over SQLite's catalog --------------------------
    def _result(self, spec, rows):
        cols = _cols(spec, self.tds5)
        try:
            encoded = [self.codec.row(cols, r, 0) for r in rows]
        except ValueError as e:
            raise SqlError(MSG_CONVERT, str(e), 16)
        return [('result', cols, encoded, None), ('done', len(rows), False)]

    def _check_qualifier(self, q):
        if q not in (None, '') and q != '%':
            if (q != self.database) if self.cfg.case_sensitive else (q.lower() != self.database.lower()):
                raise SqlError(MSG_QUALIFIER, 'The database name component of the object qualifier must be the '
                                              'name of the current database.', 16)

    def _tables(self):
        c = self.conn()
        try:
            return c.execute("select name, type from sqlite_master where type in ('table','view') and name "
                             "not like 'sqlite_%' order by type, name").fetchall()
        except sqlite3.Error as e:
            raise self._sqlite_error(e)

    def _columns_of(self, table):
        c = self.conn()
        try:
            return c.execute('pragma table_info(%s)' % literal(table)).fetchall()
        except sqlite3.Error as e:
            raise self._sqlite_error(e)

    def _match(self, pattern, value, like=True):
        if pattern is None or pattern == '':
            return True
        if like:
            return like_to_regex(str(pattern), not self.cfg.case_sensitive).match(value) is not None
        return value == pattern if self.cfg.case_sensitive else value.lower() == str(pattern).lower()

    def _owner_ok(self, owner, like=True):
        return owner in (None, '') or self._match(owner, 'dbo', like)

    def _col_type(self, decl):
        try:
            return parse_type(decl) if decl else parse_type('varchar(255)')
        except ValueError:
            return decltype_to_column('', decl, True).type

    def proc_sp_server_info(self, a):
        want = a.get('@attribute_id')
        rows = []
        info = dict(self.cfg.server_info)
        for aid, name, value in SERVER_INFO:
            if name in info:
                value = info.pop(name)
            elif name == 'DBMS_VER':
                value = self.cfg.version
            if value is None and name in self.cfg.server_info:
                continue
            rows.append((aid, name, value))
        extra = 600
        for name, value in info.items():
            rows.append((extra, name, value))
            extra += 1
        if want not in (None, ''):
            rows = [r for r in rows if r[0] == int(want)]
        return self._result(SERVER_INFO_COLS, rows)

    def proc_sp_datatype_info(self, a):
        want = a.get('@data_type')
        want = None if want in (None, '') else int(want)
        if want in (91, 92, 93):
            want = {91: 9, 92: 10, 93: 11}[want]
        if want in (9, 10):
            want = 11
        rows = []
        for (name, dt, prec, pre, suf, cp, cs, srch, uns, money, auto, mn, mx, radix, ss) in TYPE_TABLE:
            if want not in (None, 0) and dt != want:
                continue
            rows.append((name, dt, prec, pre, suf, cp, 1, cs, srch, uns, money, auto, name, mn, mx,
                         dt if dt != 11 else 9, 3 if dt == 11 else None, radix, None, 0))
        rows.sort(key=lambda r: (r[1], r[0]))
        return self._result(DATATYPE_INFO_COLS, rows)

    def proc_sp_databases(self, a):
        rows = []
        for name in self.cfg.databases:
            try:
                size = os.path.getsize(self.server.db_paths[name]) // 1024
            except OSError:
                size = 0
            rows.append((name, size, None))
        return self._result(DATABASES_COLS, rows)

    def proc_sp_tables(self, a):
        name, owner, qual, ttype = (a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier'),
                                    a.get('@table_type'))
        if name == '' and owner == '' and qual == '%':
            return self._result(TABLES_COLS, [(d, None, None, None, None) for d in self.cfg.databases])
        if name == '' and qual == '' and owner == '%':
            return self._result(TABLES_COLS, [(None, 'dbo', None, None, None)])
        if name == '' and owner == '' and qual == '' and ttype == '%':
            return self._result(TABLES_COLS, [(None, None, None, t, None) for t in ('SYSTEM TABLE', 'TABLE', 'VIEW')])
        self._check_qualifier(qual)
        types = None
        if ttype not in (None, ''):
            types = {unquote_string(t.strip()).upper() for t in str(ttype).split(',') if t.strip()}
        rows = []
        if self._owner_ok(owner):
            for tname, kind in self._tables():
                tt = 'VIEW' if kind == 'view' else 'TABLE'
                if types is not None and tt not in types:
                    continue
                if self._match(name, tname):
                    rows.append((self.database, 'dbo', tname, tt, None))
        return self._result(TABLES_COLS, rows)

    def proc_sp_columns(self, a):
        name, owner, qual, colname = (a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier'),
                                      a.get('@column_name'))
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for tname, kind in self._tables():
                if not self._match(name, tname):
                    continue
                for cid, cname, decl, notnull, dflt, pk in self._columns_of(tname):
                    if not self._match(colname, cname):
                        continue
                    ct = self._col_type(decl)
                    dt, tn, prec, length, scale, radix, ss = type_row(ct)
                    if ct.name in ('tinyint', 'smallint', 'int', 'bigint', 'bit', 'real', 'float', 'money',
                                   'smallmoney', 'datetime', 'smalldatetime') and not notnull:
                        ss = {'tinyint': 38, 'smallint': 38, 'int': 38, 'bigint': 38, 'bit': 50,
                              'real': 109, 'float': 109, 'money': 110, 'smallmoney': 110,
                              'datetime': 111, 'smalldatetime': 111}[ct.name]
                    octet = length if dt in (1, 12, -1, -2, -3, -4) else None
                    rows.append((self.database, 'dbo', tname, cname, dt, tn, prec, length, scale, radix,
                                 0 if notnull else 1, None, None if dflt is None else str(dflt),
                                 dt if dt != 11 else 9, 3 if dt == 11 else None, octet, cid + 1,
                                 'NO' if notnull else 'YES', ss))
        return self._result(COLUMNS_COLS, rows)

    def _indexes(self, table):
        c = self.conn()
        out = []
        try:
            for seq, iname, unique, origin, partial in c.execute('pragma index_list(%s)' % literal(table)).fetchall():
                cols = [r[2] for r in c.execute('pragma index_info(%s)' % literal(iname))]
                if origin == 'pk':
                    iname = 'pk_' + table       # SQLite's own name for it is internal
                out.append((iname, bool(unique), origin, cols))
        except sqlite3.Error as e:
            raise self._sqlite_error(e)
        return out

    def _pk_cols(self, table):
        cols = [(pk, cname) for cid, cname, decl, notnull, dflt, pk in self._columns_of(table) if pk]
        return [c for _, c in sorted(cols)]

    def proc_sp_statistics(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        unique_only = str(a.get('@is_unique') or 'N').upper() == 'Y'
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if not self._match(name, tname, like=False) or kind != 'table':
                    continue
                try:
                    count = self.conn().execute('select count(*) from "%s"' % tname.replace('"', '""')).fetchone()[0]
                except sqlite3.Error as e:
                    raise self._sqlite_error(e)
                rows.append((self.database, 'dbo', tname, None, None, None, 0, None, None, None, count, 1, None))
                idx = self._indexes(tname)
                pk = self._pk_cols(tname)
                if pk and not any(o == 'pk' for _, _, o, _ in idx):
                    idx.insert(0, ('pk_' + tname, True, 'pk', pk))
                for iname, unique, origin, cols in sorted(idx, key=lambda x: (not x[1], x[0])):
                    if unique_only and not unique:
                        continue
                    for seq, col in enumerate(cols, 1):
                        rows.append((self.database, 'dbo', tname, 0 if unique else 1, tname, iname, 3, seq, col,
                                     'A', None, None, None))
        return self._result(STATISTICS_COLS, rows)

    def proc_sp_pkeys(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if self._match(name, tname, like=False):
                    for seq, col in enumerate(self._pk_cols(tname), 1):
                        rows.append((self.database, 'dbo', tname, col, seq, 'pk_' + tname))
        return self._result(PKEYS_COLS, rows)

    def proc_sp_fkeys(self, a):
        pkt, fkt = a.get('@pktable_name'), a.get('@fktable_name')
        self._check_qualifier(a.get('@pktable_qualifier'))
        self._check_qualifier(a.get('@fktable_qualifier'))
        if not pkt and not fkt:
            raise SqlError(MSG_USER, 'Primary key table name or foreign key table name must be given.', 16)
        rows = []
        c = self.conn()
        for tname, kind in self._tables():
            if fkt and not self._match(fkt, tname, like=False):
                continue
            try:
                fks = c.execute('pragma foreign_key_list(%s)' % literal(tname)).fetchall()
            except sqlite3.Error as e:
                raise self._sqlite_error(e)
            groups = {}
            for fid, seq, ref, frm, to, on_upd, on_del, match in fks:
                groups.setdefault(fid, []).append((seq, ref, frm, to, on_upd, on_del))
            for fid, items in sorted(groups.items()):
                ref = items[0][1]
                if pkt and not self._match(pkt, ref, like=False):
                    continue
                pkcols = self._pk_cols(ref)
                for seq, ref, frm, to, on_upd, on_del in sorted(items):
                    to = to or (pkcols[seq] if seq < len(pkcols) else '')
                    rule = {'CASCADE': 0, 'RESTRICT': 1, 'SET NULL': 2, 'NO ACTION': 1, 'SET DEFAULT': 4}
                    rows.append((self.database, 'dbo', ref, to, self.database, 'dbo', tname, frm, seq + 1,
                                 rule.get(on_upd, 1), rule.get(on_del, 1), 'fk_%s_%d' % (tname, fid), 'pk_' + ref))
        rows.sort(key=lambda r: (r[4], r[5], r[6], r[8]) if pkt else (r[0], r[1], r[2], r[8]))
        return self._result(FKEYS_COLS, rows)

    def proc_sp_special_columns(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        col_type = str(a.get('@col_type') or 'R').upper()
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if not self._match(name, tname, like=False):
                    continue
                info = {r[1]: r for r in self._columns_of(tname)}
                if col_type == 'V':
                    wanted = [n for n, r in info.items() if self._col_type(r[2]).name == 'timestamp']
                    scope = None
                else:
                    wanted = self._pk_cols(tname)
                    if not wanted:
                        for iname, unique, origin, cols in self._indexes(tname):
                            if unique:
                                wanted = cols
                                break
                    scope = 1
                for cname in wanted:
                    ct = self._col_type(info[cname][2])
                    dt, tn, prec, length, scale, radix, ss = type_row(ct)
                    rows.append((scope, cname, dt, tn, prec, length, scale, 1))
        return self._result(SPECIAL_COLS, rows)

    def proc_sp_stored_procedures(self, a):
        name, owner, qual = a.get('@sp_name'), a.get('@sp_owner'), a.get('@sp_qualifier')
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for proc in sorted(self.cfg.procedures.values(), key=lambda p: p.name.lower()):
                if self._match(name, proc.name):
                    nin = sum(1 for p in proc.params if not p[1])
                    nout = sum(1 for p in proc.params if p[1])
                    rows.append((self.database, 'dbo', proc.name + ';1', nin, nout, -1, None, 2))
        return self._result(PROCS_COLS, rows)

    def proc_sp_sproc_columns(self, a):
        name, owner, qual, colname = (a.get('@procedure_name'), a.get('@procedure_owner'),
                                      a.get('@procedure_qualifier'), a.get('@column_name'))
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for proc in sorted(self.cfg.procedures.values(), key=lambda p: p.name.lower()):
                if not self._match(name, proc.name):
                    continue
                items = [(Column('@RETURN_VALUE', 'int', False), 5)]
                items += [(c, 2 if out else 1) for c, out in proc.params]
                for pos, (c, kind) in enumerate(items):
                    if not self._match(colname, c.name):
                        continue
                    dt, tn, prec, length, scale, radix, ss = type_row(c.type)
                    octet = length if dt in (1, 12, -1, -2, -3, -4) else None
                    rows.append((self.database, 'dbo', proc.name + ';1', c.name, kind, dt, tn, prec, length, scale,
                                 radix, 0 if kind == 5 else 1, None, None, dt if dt != 11 else 9,
                                 3 if dt == 11 else None, octet, pos, 'NO' if kind == 5 else 'YES', ss))
        return self._result(PROCCOLS_COLS, rows)

    def proc_sp_table_privileges(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for tname, kind in self._tables():
                if self._match(name, tname):
                    for priv in ('DELETE', 'INSERT', 'REFERENCES', 'SELECT', 'UPDATE'):
                        rows.append((self.database, 'dbo', tname, 'dbo', 'dbo', priv, 'YES'))
        return self._result(PRIV_COLS, rows)

    def proc_sp_column_privileges(self, a):
        name, owner, qual, colname = (a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier'),
                                      a.get('@column_name'))
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if not self._match(name, tname, like=False):
                    continue
                for r in self._columns_of(tname):
                    if self._match(colname, r[1]):
                        for priv in ('INSERT', 'REFERENCES', 'SELECT', 'UPDATE'):
                            rows.append((self.database, 'dbo', tname, r[1], 'dbo', 'dbo', priv, 'YES'))
        return self._result(COLPRIV_COLS, rows)


def convert_value(type_text, value, style=None):
    """CONVERT(type, value[, style]) for SQLite: the value in the type's
    form as SQLite keeps it (a date and time as ISO text). A value that
    does not convert raises ValueError, which becomes message 245."""
    t = (type_text or '').lower().split('(')[0].strip()
    if value is None:
        return None
    if t in ('datetime', 'smalldatetime', 'date', 'time', 'datetime2'):
        if isinstance(value, (bytes, bytearray)):
            raise ValueError('binary to %s' % t)
        return parse_datetime(str(value)).isoformat(sep=' ', timespec='milliseconds')
    if t in ('int', 'integer', 'smallint', 'tinyint', 'bigint', 'bit'):
        return int(decimal.Decimal(str(value)).to_integral_value(rounding=decimal.ROUND_DOWN))
    if t in ('float', 'real', 'money', 'smallmoney', 'decimal', 'numeric'):
        return float(decimal.Decimal(str(value)))
    if t in ('char', 'varchar', 'text', 'nchar', 'nvarchar', 'ntext'):
        return value.decode('latin-1') if isinstance(value, (bytes, bytearray)) else str(value)
    if t in ('binary', 'varbinary', 'image'):
        return bytes(value) if isinstance(value, (bytes, bytearray)) else str(value).encode('utf-8')
    raise ValueError('no conversion to %s' % type_text)


def _guess_type(v):
    if v is None or isinstance(v, bool):
        return 'int'
    if isinstance(v, int):
        return 'int' if -2**31 <= v < 2**31 else 'bigint'
    if isinstance(v, float):
        return 'float'
    if isinstance(v, decimal.Decimal):
        return 'decimal(38,%d)' % max(0, -v.as_tuple().exponent)
    if isinstance(v, (bytes, bytearray)):
        return 'varbinary(%d)' % max(1, min(8000, len(v)))
    if isinstance(v, datetime.datetime):
        return 'datetime'
    return 'varchar(%d)' % max(1, min(8000, len(str(v))))


def _sqlite_value(v):
    if isinstance(v, decimal.Decimal):
        return float(v) if v != v.to_integral_value() else int(v)
    if isinstance(v, datetime.datetime):
        return v.isoformat(sep=' ', timespec='milliseconds')
    if isinstance(v, datetime.date):
        return v.isoformat()
    return v


def _from_sqlite(v, col):
    if isinstance(v, str) and col.type.name in ('binary', 'varbinary', 'image', 'timestamp'):
        return v.encode('utf-8')
    return v


def _parse_delay(text):
    parts = text.split(':')
    try:
        secs = 0.0
        for p in parts:
            secs = secs * 60 + float(p)
        return secs
    except ValueError:
        raise SqlError(MSG_SYNTAX, 'Incorrect syntax near %r.' % text, 15)
