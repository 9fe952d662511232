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
import json
import os
import re
import sqlite3
import threading
import time

from tds_types import Column, ColumnType, parse_type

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


class ScriptError(Exception):
    """A script the server cannot serve: the message names what is wrong."""


class Message:
    __slots__ = ('number', 'state', 'severity', 'text', 'server', 'procedure', 'line')

    def __init__(self, number, text, severity=16, state=1, server='', procedure='', line=1):
        self.number, self.text, self.severity, self.state = number, text, severity, state
        self.server, self.procedure, self.line = server, procedure, line

    @property
    def is_error(self):
        return self.severity > 10


class SqlError(Exception):
    def __init__(self, number, text, severity=16, state=1):
        super().__init__(text)
        self.msg = Message(number, text, severity, state)


# ---------------------------------------------------------------------------
# Script loading

def _as_list(v, what):
    if v is None:
        return []
    if not isinstance(v, list):
        raise ScriptError('%s must be a list' % what)
    return v


def load_script(path, server_name=None):
    """Reads and checks a JSON script; returns the chosen server's dict with
    defaults filled in. Raises ScriptError with the reason."""
    if path is None:
        doc = {}
        base = os.getcwd()
    else:
        try:
            with open(path, 'rb') as f:
                raw = f.read()
        except OSError as e:
            raise ScriptError('cannot read script %s: %s' % (path, e.strerror))
        try:
            doc = json.loads(raw.decode('utf-8'))
        except (UnicodeDecodeError, ValueError) as e:
            raise ScriptError('script %s is not valid JSON: %s' % (path, e))
        base = os.path.dirname(os.path.abspath(path))
    if not isinstance(doc, dict):
        raise ScriptError('the script must be a JSON object')
    servers = doc.get('servers')
    if servers is None:
        server = doc.get('server', doc if 'rules' in doc or 'users' in doc else {})
    else:
        if isinstance(servers, dict):
            servers = [dict(v, name=v.get('name', k)) if isinstance(v, dict) else v
                       for k, v in servers.items()]
        servers = _as_list(servers, 'servers')
        if not servers:
            raise ScriptError('the script names no server')
        if server_name is None:
            server = servers[0]
        else:
            match = [s for s in servers if isinstance(s, dict) and s.get('name', '').lower() == server_name.lower()]
            if not match:
                raise ScriptError('the script has no server named %r' % server_name)
            server = match[0]
    if not isinstance(server, dict):
        raise ScriptError('a server must be a JSON object')
    return ServerConfig(server, base)


class ServerConfig:
    """The checked script of one server."""

    def __init__(self, s, base):
        self.base = base
        self.name = str(s.get('name', 'KVTDS'))
        self.version = str(s.get('version', 'SQL Server/4.20/KV TDS test server'))
        self.case_sensitive = bool(s.get('case_sensitive', False))
        self.lock_timeout = float(s.get('lock_timeout', 2.0))
        self.max_tds = str(s.get('tds_version', '7.4'))
        if self.max_tds not in ('7.0', '7.1', '7.2', '7.3', '7.4'):
            raise ScriptError('tds_version must be one of 7.0 .. 7.4')
        # Users: {"name": "password"} or [{"user", "password", "database"}].
        users = s.get('users', [{'user': 'sa', 'password': ''}])
        self.users = {}
        if isinstance(users, dict):
            for k, v in users.items():
                if isinstance(v, dict):
                    self.users[k] = (str(v.get('password', '')), v.get('database'))
                else:
                    self.users[k] = (str(v), None)
        else:
            for u in _as_list(users, 'users'):
                if not isinstance(u, dict) or 'user' not in u:
                    raise ScriptError('each user needs a "user" name')
                self.users[str(u['user'])] = (str(u.get('password', '')), u.get('database'))
        # Databases: name -> {"sqlite": file, "init": [sql, ...]}.
        dbs = s.get('databases', {'master': {}})
        if isinstance(dbs, list):
            dbs = {str(d): {} for d in dbs}
        if not isinstance(dbs, dict) or not dbs:
            raise ScriptError('databases must name at least one database')
        self.databases = {}
        for k, v in dbs.items():
            if v is None:
                v = {}
            if isinstance(v, str):
                v = {'sqlite': v}
            if not isinstance(v, dict):
                raise ScriptError('database %r must be an object' % k)
            path = v.get('sqlite')
            if path is not None and path != ':memory:' and not os.path.isabs(path):
                path = os.path.join(base, path)
            init = v.get('init', [])
            if isinstance(init, str):
                init = [init]
            self.databases[k] = {'sqlite': path, 'init': _as_list(init, 'init of %s' % k)}
        self.default_database = str(s.get('database', s.get('default_database', next(iter(self.databases)))))
        if self._db_key(self.default_database) is None:
            raise ScriptError('the default database %r is not among the databases' % self.default_database)
        info = s.get('server_info', {})
        if not isinstance(info, dict):
            raise ScriptError('server_info must be an object')
        self.server_info = {str(k): (None if v is None else str(v)) for k, v in info.items()}
        self.rules = [Rule(r, i) for i, r in enumerate(_as_list(s.get('rules'), 'rules'))]
        self.procedures = {}
        for p in _as_list(s.get('procedures'), 'procedures'):
            proc = Procedure(p)
            self.procedures[proc.name.lower()] = proc
        log = s.get('log')
        self.log = None if log is None else (log if os.path.isabs(log) else os.path.join(base, log))
        self.login_error = s.get('login_error')

    def _db_key(self, name):
        if name in self.databases:
            return name
        if not self.case_sensitive:
            for k in self.databases:
                if k.lower() == name.lower():
                    return k
        return None


class Rule:
    """One scripted answer: matched on the SQL text (exact, prefix, regex)
    or on a procedure name ("rpc")."""

    def __init__(self, r, index):
        if not isinstance(r, dict):
            raise ScriptError('rule %d must be an object' % index)
        self.index = index
        self.rpc = r.get('rpc')
        self.kind = r.get('match', 'exact')
        if self.kind not in ('exact', 'prefix', 'regex'):
            raise ScriptError('rule %d: match must be exact, prefix or regex' % index)
        self.sql = r.get('sql')
        if self.rpc is None and not isinstance(self.sql, str):
            raise ScriptError('rule %d needs "sql" (a text) or "rpc" (a procedure name)' % index)
        self.nocase = bool(r.get('nocase', False))
        if self.kind == 'regex' and self.rpc is None:
            try:
                self.regex = re.compile(self.sql, re.S | (re.I if self.nocase else 0))
            except re.error as e:
                raise ScriptError('rule %d: bad regular expression: %s' % (index, e))
        self.times = r.get('times')     # answer this many times, then fall through
        self.used = 0
        self.results = [ResultSpec(x, 'rule %d' % index) for x in _as_list(r.get('results', []), 'results')]

    def matches_sql(self, text):
        if self.rpc is not None:
            return False
        t = text.strip()
        if self.kind == 'exact':
            return t.lower() == self.sql.strip().lower() if self.nocase else t == self.sql.strip()
        if self.kind == 'prefix':
            return t.lower().startswith(self.sql.lower()) if self.nocase else t.startswith(self.sql)
        return self.regex.search(text) is not None


class ResultSpec:
    """One item of a rule's or procedure's results, checked at load."""

    def __init__(self, x, where):
        if not isinstance(x, dict):
            raise ScriptError('%s: each result must be an object' % where)
        self.raw = x
        self.columns = None
        self.cache = {}
        self.lock = threading.Lock()
        if 'columns' in x:
            cols = _as_list(x['columns'], '%s: columns' % where)
            self.columns = []
            for c in cols:
                if isinstance(c, str):
                    c = {'name': c}
                if not isinstance(c, dict):
                    raise ScriptError('%s: a column must be an object' % where)
                try:
                    self.columns.append(Column(str(c.get('name', '')), c.get('type', 'varchar(255)'),
                                               bool(c.get('nullable', True)), c.get('usertype'),
                                               str(c.get('table', ''))))
                except ValueError as e:
                    raise ScriptError('%s: %s' % (where, e))
            rows = _as_list(x.get('rows', []), '%s: rows' % where)
            for r in rows:
                if not isinstance(r, list) or len(r) != len(self.columns):
                    raise ScriptError('%s: each row must be a list of %d values' % (where, len(self.columns)))
            self.rows = rows
            self.repeat = int(x.get('repeat', 1))
            self.drop_after = x.get('drop_after')
        for key in ('error', 'info', 'message'):
            if key in x and not isinstance(x[key], dict):
                raise ScriptError('%s: %s must be an object' % (where, key))
        if 'output' in x:
            outs = _as_list(x['output'], '%s: output' % where)
            self.outputs = []
            for o in outs:
                if not isinstance(o, dict) or 'name' not in o:
                    raise ScriptError('%s: each output needs a name' % where)
                self.outputs.append(o)


class Procedure:
    def __init__(self, p):
        if not isinstance(p, dict) or not isinstance(p.get('name'), str):
            raise ScriptError('each procedure needs a name')
        self.name = p['name']
        self.params = []
        for q in _as_list(p.get('params'), 'params of %s' % self.name):
            if not isinstance(q, dict) or 'name' not in q:
                raise ScriptError('procedure %s: each parameter needs a name' % self.name)
            name = q['name'] if q['name'].startswith('@') else '@' + q['name']
            try:
                col = Column(name, q.get('type', 'int'), True)
            except ValueError as e:
                raise ScriptError('procedure %s: %s' % (self.name, e))
            self.params.append((col, bool(q.get('output', False)), q.get('default', None), 'default' in q))
        self.results = [ResultSpec(x, 'procedure %s' % self.name) for x in _as_list(p.get('results', []), 'results')]
        self.remarks = str(p.get('remarks', ''))


def message_from(d, default_severity):
    return Message(int(d.get('number', MSG_USER)), str(d.get('text', '')),
                   int(d.get('severity', d.get('class', default_severity))), int(d.get('state', 1)),
                   str(d.get('server', '')), str(d.get('procedure', '')), int(d.get('line', 1)))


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


_IDENT_RE = re.compile(r'^[A-Za-z_#@$][A-Za-z0-9_$#@]*$')


# ---------------------------------------------------------------------------
# The server's shared state

class Server:
    """What all sessions share: the script, the database files, the call
    log, the connection counter."""

    def __init__(self, config, workdir):
        self.config = config
        self.workdir = workdir
        self.lock = threading.Lock()
        self.spid = 50
        self.log_lock = threading.Lock()
        self.log_seq = 0
        self.log_file = open(config.log, 'a', encoding='utf-8') if config.log else None
        self.stopping = threading.Event()
        self.db_paths = {}
        for name, db in config.databases.items():
            path = db['sqlite']
            if path is None or path == ':memory:':
                path = os.path.join(workdir, '%s.sqlite' % re.sub(r'[^A-Za-z0-9_]', '_', name))
                if os.path.exists(path):
                    os.unlink(path)
            self.db_paths[name] = path
            try:
                conn = sqlite3.connect(path, timeout=config.lock_timeout, isolation_level=None)
                try:
                    conn.execute('pragma journal_mode=wal')
                    for sql in db['init']:
                        conn.executescript(str(sql))
                finally:
                    conn.close()
            except sqlite3.Error as e:
                raise ScriptError('database %s (%s): %s' % (name, path, e))

    def next_spid(self):
        with self.lock:
            self.spid += 1
            return self.spid

    def log(self, entry):
        if self.log_file is None:
            return
        with self.log_lock:
            self.log_seq += 1
            entry = dict(entry, seq=self.log_seq)
            self.log_file.write(json.dumps(entry, default=_json_default, ensure_ascii=False) + '\n')
            self.log_file.flush()

    def close(self):
        if self.log_file is not None:
            with self.log_lock:
                self.log_file.close()
                self.log_file = None


def _json_default(v):
    if isinstance(v, (bytes, bytearray)):
        return '0x' + bytes(v).hex()
    if isinstance(v, decimal.Decimal):
        return str(v)
    if isinstance(v, (datetime.datetime, datetime.date)):
        return v.isoformat(sep=' ') if isinstance(v, datetime.datetime) else v.isoformat()
    return str(v)


# ---------------------------------------------------------------------------
# A session

class Param:
    """A parameter of an RPC or an EXEC: name (with '@' or None), value,
    output flag and, when the client described it, its column."""

    __slots__ = ('name', 'value', 'output', 'column')

    def __init__(self, name, value, output=False, column=None):
        self.name, self.value, self.output, self.column = name, value, output, column

    def log(self):
        d = {'value': self.value}
        if self.name:
            d['name'] = self.name
        if self.output:
            d['output'] = True
        return d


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
        """Checks the user; returns the list of events of the login answer
        (without the LOGINACK, which the protocol adds) and whether it
        succeeded."""
        entry = self.cfg.users.get(user)
        if entry is None or entry[0] != password:
            number = MSG_LOGIN_FAILED_TDS5 if self.tds5 else MSG_LOGIN_FAILED
            text = 'Login failed.' if self.tds5 else "Login failed for user '%s'." % user
            return [('msg', Message(number, text, 14, 1, self.cfg.name))], False
        self.user = user
        events = []
        want = database or entry[1]
        if want:
            key = self.cfg._db_key(want)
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
        rule = self._rule_for_sql(sql)
        if rule is not None:
            return self._rule_events(rule, params or [], in_proc=False)
        toks = tokenize(sql)
        if any(k == 'bad' for k, _ in toks):
            return self._error_events(Message(105, 'Unclosed quotation mark after the character string %r.' % sql[-20:],
                                              15, 1))
        events = []
        stmts = split_batch(sql)
        if not stmts:
            return [('done', None, False)]
        for i, stmt in enumerate(stmts):
            try:
                ev = self.run_statement(stmt, params or [], first=(i == 0))
            except SqlError as e:
                self.last_error = e.msg.number
                ev = [('msg', self._server_msg(e.msg)), ('done', None, True)]
            events.extend(ev)
            if any(e[0] in ('drop', 'shutdown') for e in ev):
                break
        return events

    def run_rpc(self, name, params):
        """Runs a remote procedure call; returns events."""
        return self.call_procedure(name, params, from_rpc=True)

    def _rule_for_sql(self, sql):
        for r in self.cfg.rules:
            if r.matches_sql(sql) and (r.times is None or r.used < r.times):
                r.used += 1
                return r
        return None

    def _rule_for_proc(self, name):
        for r in self.cfg.rules:
            if r.rpc is not None and self._same_name(r.rpc, name) and (r.times is None or r.used < r.times):
                r.used += 1
                return r
        return None

    def _same_name(self, a, b):
        a = a.split(';')[0]
        b = b.split(';')[0]
        return a == b if self.cfg.case_sensitive else a.lower() == b.lower()

    def _server_msg(self, m):
        if not m.server:
            m.server = self.cfg.name
        return m

    def _error_events(self, msg):
        self.last_error = msg.number
        return [('msg', self._server_msg(msg)), ('done', None, True)]

    # -- scripted results ------------------------------------------------
    def _spec_events(self, specs, params, in_proc, proc_name=''):
        """Events of a list of scripted results; returns (events, status,
        outputs, failed)."""
        events = []
        status = None
        outputs = {}
        failed = False
        for spec in specs:
            x = spec.raw
            if spec.columns is not None:
                try:
                    rows = self._scripted_rows(spec)
                except ValueError as e:
                    events += self._error_events(Message(MSG_CONVERT, str(e), 16, 1))
                    failed = True
                    continue
                count = len(spec.rows) * spec.repeat
                drop = spec.drop_after
                events.append(('result', spec.columns, rows, drop))
                if drop is not None:
                    events.append(('drop',))
                    return events, status, outputs, failed
                events.append(('done', count, False))
                self.last_rowcount = count
            if 'count' in x:
                n = x['count']
                events.append(('done', None if n is None else int(n), False))
                self.last_rowcount = int(n or 0)
            for key, sev in (('info', 0), ('message', 0), ('error', 16)):
                if key in x:
                    m = message_from(x[key], sev)
                    if proc_name and not m.procedure:
                        m.procedure = proc_name
                    events.append(('msg', self._server_msg(m)))
                    if m.is_error:
                        self.last_error = m.number
                        if key == 'error' and 'count' not in x and spec.columns is None:
                            events.append(('done', None, True))
                            failed = True
            if x.get('fail'):
                events.append(('done', None, True))
                failed = True
            if 'sql' in x:
                bound = {}
                for p in params:
                    if p.name:
                        bound[p.name.lstrip('@')] = p.value
                events += self.run_batch_sqlite(str(x['sql']), bound)
            if 'return_status' in x:
                status = int(x['return_status'])
            if 'output' in x:
                for o in spec.outputs:
                    name = o['name'] if o['name'].startswith('@') else '@' + o['name']
                    if 'from' in o:
                        src = o['from'] if o['from'].startswith('@') else '@' + o['from']
                        val = next((p.value for p in params if p.name and p.name.lower() == src.lower()), None)
                    else:
                        val = o.get('value')
                    outputs[name.lower()] = (name, o.get('type'), val)
            if 'delay' in x:
                events.append(('delay', float(x['delay'])))
            if 'use' in x:
                events += self.use_database(str(x['use']))
            if x.get('drop'):
                events.append(('drop',))
                return events, status, outputs, failed
            if x.get('shutdown'):
                events.append(('shutdown',))
        return events, status, outputs, failed

    def _scripted_rows(self, spec):
        key = (self.codec.key, self.textsize)
        with spec.lock:
            cached = spec.cache.get(key)
            if cached is None:
                one = [self.codec.row(spec.columns, r, self.textsize) for r in spec.rows]
                cached = one * spec.repeat if spec.repeat != 1 else one
                spec.cache[key] = cached
        if self.rowcount_limit:
            return cached[:self.rowcount_limit]
        return cached

    def _rule_events(self, rule, params, in_proc):
        events, status, outputs, failed = self._spec_events(rule.results, params, in_proc)
        if status is not None:
            events.append(('status', status))
        if outputs:
            cols = []
            for name, t, val in outputs.values():
                cols.append((Column(name, t or _guess_type(val), True), val))
            events.append(('outparams', cols))
        if not events or events[-1][0] not in ('done', 'drop', 'shutdown'):
            events.append(('done', None, failed))
        return events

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
        if first and w0 and (w0.startswith('sp_') or self.cfg.procedures.get(w0)) and \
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
        key = self.cfg._db_key(name)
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
            m = re.search(r"binding (?:for )?'?:?(\w+)'?", text)
            if 'binding' in text or 'supplied' in text:
                raise SqlError(MSG_DECLARE_VAR, 'Must declare the scalar variable "@%s".' %
                               (m.group(1) if m else ''), 15)
            raise SqlError(MSG_SYNTAX, text, 15)
        except sqlite3.Error as e:
            raise self._sqlite_error(e)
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
        return self.call_procedure(name, params, from_rpc=False)

    def call_procedure(self, name, params, from_rpc):
        base = name.split(';')[0]
        if '.' in base:
            base = base.split('.')[-1]
        rule = self._rule_for_proc(base)
        proc_name = base
        if rule is not None:
            events, status, outputs, failed = self._spec_events(rule.results, params, True, proc_name)
            return self._finish_proc(events, status if status is not None else 0, outputs, params, failed)
        proc = self.cfg.procedures.get(base.lower())
        if proc is not None and (not self.cfg.case_sensitive or proc.name.split(';')[0] == base):
            return self._scripted_proc(proc, params)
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
                return self._finish_proc([('msg', self._server_msg(e.msg))], 1, {}, params, True)
            return self._finish_proc(events, 0, {}, params, False)
        msg = Message(MSG_NO_PROC, "Could not find stored procedure '%s'." % base, 16, 62)
        self.last_error = MSG_NO_PROC
        return [('msg', self._server_msg(msg)), ('done', None, True)]

    def _finish_proc(self, events, status, outputs, params, failed):
        inner = []
        for e in events:
            if e[0] == 'done':
                inner.append(('doneinproc', e[1], e[2]))
            else:
                inner.append(e)
        if any(e[0] in ('drop', 'shutdown') for e in inner):
            return inner
        inner.append(('status', status))
        outcols = []
        for p in params:
            if not p.output:
                continue
            got = outputs.get((p.name or '').lower())
            val = got[2] if got is not None else p.value
            col = p.column
            if col is None:
                col = Column(p.name or '', (got[1] if got and got[1] else None) or _guess_type(val), True)
            outcols.append((col, val))
        if outcols:
            inner.append(('outparams', outcols))
        inner.append(('procdone', failed))
        return inner

    def _scripted_proc(self, proc, params):
        bound = []
        declared = {c.name.lower(): (c, out, dflt, has) for c, out, dflt, has in proc.params}
        positional = [p for p in params if not p.name]
        named = [p for p in params if p.name]
        if len(positional) > len(proc.params):
            msg = Message(MSG_TOO_MANY_ARGS, 'Procedure or function %s has too many arguments specified.'
                          % proc.name, 16, 2, procedure=proc.name)
            return [('msg', self._server_msg(msg)), ('done', None, True)]
        for idx, p in enumerate(positional):
            c, out, dflt, has = proc.params[idx]
            bound.append(Param(c.name, p.value, p.output, p.column or c))
        for p in named:
            d = declared.get(p.name.lower())
            if d is None:
                msg = Message(8145, '%s is not a parameter for procedure %s.' % (p.name, proc.name), 16, 2,
                              procedure=proc.name)
                return [('msg', self._server_msg(msg)), ('done', None, True)]
            bound.append(Param(d[0].name, p.value, p.output, p.column or d[0]))
        given = {p.name.lower() for p in bound}
        for c, out, dflt, has in proc.params:
            if c.name.lower() not in given:
                if not has:
                    msg = Message(MSG_PARAM_MISSING, "Procedure '%s' expects parameter '%s', which was not "
                                  "supplied." % (proc.name, c.name), 16, 4, procedure=proc.name)
                    return [('msg', self._server_msg(msg)), ('done', None, True)]
                bound.append(Param(c.name, dflt, False, c))
        events, status, outputs, failed = self._spec_events(proc.results, bound, True, proc.name)
        # Output parameters are answered under the caller's names and in its order.
        result_params = []
        for p in params:
            if p.output:
                target = p.name or (proc.params[positional.index(p)][0].name if p in positional else '')
                mine = next((b for b in bound if b.name.lower() == target.lower()), None)
                result_params.append(Param(p.name or target, mine.value if mine else p.value, True,
                                           p.column or (mine.column if mine else None)))
        return self._finish_proc(events, status if status is not None else 0, outputs, result_params, failed)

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
            for seq, iname, unique, origin, partial in c.execute('pragma index_list(%s)' % literal(table)):
                cols = [r[2] for r in c.execute('pragma index_info(%s)' % literal(iname))]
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
                    rows.append((self.database, 'dbo', proc.name + ';1', nin, nout, -1, proc.remarks or None, 2))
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
                items += [(c, 2 if out else 1) for c, out, dflt, has in proc.params]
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
