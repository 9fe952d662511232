"""The JSON script of the TDS test server.

The format is the stand-in server core's (tests/standins/README.md): servers
with settings, users, databases, SQLite files and rules whose responses hold
result sets, counts, return statuses, output parameters, messages, failures
and drops. It is read as strictly: an unknown key, a wrong type or a rule
that does not compile refuses the whole script with the place and the
reason. What only this server reads lives where the core keeps texts for a
vendor: in a server's "settings" and a response's "vendor" (README.md beside
this file lists them).
"""

import json
import os
import re
import threading

import tds_types as T


class ScriptError(Exception):
    """A script the server cannot serve; the message names where and why."""


def _fail(path, what):
    raise ScriptError('%s: %s' % (path, what))


def _obj(v, where, allowed):
    if not isinstance(v, dict):
        _fail(where, 'must be an object')
    for k in v:
        if k not in allowed:
            _fail(where, 'unknown key "%s" (allowed: %s)' % (k, ', '.join(sorted(allowed))))
    return v


def _str(v, where, empty_ok=True):
    if not isinstance(v, str):
        _fail(where, 'must be a string')
    if not empty_ok and not v:
        _fail(where, 'may not be empty')
    return v


def _int(v, where, lo=-2**63, hi=2**63 - 1):
    if isinstance(v, bool) or not isinstance(v, int):
        _fail(where, 'must be an integer')
    if not lo <= v <= hi:
        _fail(where, 'must be between %d and %d' % (lo, hi))
    return v


def _bool(v, where):
    if not isinstance(v, bool):
        _fail(where, 'must be true or false')
    return v


def _list(v, where):
    if not isinstance(v, list):
        _fail(where, 'must be an array')
    return v


def _texts(v, where):
    """A map of texts; numbers and booleans become text."""
    _obj(v, where, v.keys() if isinstance(v, dict) else ())
    out = {}
    for k, x in v.items():
        if isinstance(x, bool):
            out[k] = 'true' if x else 'false'
        elif isinstance(x, (int, float)):
            out[k] = str(x)
        elif isinstance(x, str):
            out[k] = x
        else:
            _fail('%s.%s' % (where, k), 'must be a text, a number or a boolean')
    return out


def _value(v, where):
    if v is None or isinstance(v, (int, float, str)) and not isinstance(v, bool):
        return v
    if isinstance(v, bool):
        return 1 if v else 0
    if isinstance(v, dict):
        _obj(v, where, {'hex'})
        digits = _str(v.get('hex'), where + '.hex')
        if len(digits) % 2:
            _fail(where, '"hex" needs an even number of digits')
        try:
            return bytes.fromhex(digits)
        except ValueError:
            _fail(where, '"hex" holds a character that is not a hexadecimal digit')
    _fail(where, 'a value must be null, a number, a string or {"hex": ...}')


# Type codes of TDS (what DB-Library and Client-Library call the server
# types) to SQL type names; the N-types take their size from "length".
_CODES = {
    0x30: 'tinyint', 0x34: 'smallint', 0x38: 'int', 0x7F: 'bigint', 0x32: 'bit', 0x68: 'bit',
    0x3B: 'real', 0x3E: 'float', 0x3C: 'money', 0x7A: 'smallmoney', 0x3D: 'datetime', 0x3A: 'smalldatetime',
    0x6A: 'decimal', 0x6C: 'numeric', 0x37: 'decimal', 0x3F: 'numeric', 0x2F: 'char', 0xAF: 'char',
    0x27: 'varchar', 0xA7: 'varchar', 0x2D: 'binary', 0xAD: 'binary', 0x25: 'varbinary', 0xA5: 'varbinary',
    0x23: 'text', 0x22: 'image', 0x63: 'ntext', 0xE7: 'nvarchar', 0xEF: 'nchar', 0xE1: 'varbinary',
}
_NSIZE = {0x26: {1: 'tinyint', 2: 'smallint', 4: 'int', 8: 'bigint'}, 0x6D: {4: 'real', 8: 'float'},
          0x6E: {4: 'smallmoney', 8: 'money'}, 0x6F: {4: 'smalldatetime', 8: 'datetime'}}


def column(c, where, with_value=False):
    keys = {'name', 'type', 'length', 'precision', 'scale', 'nullable', 'userType'}
    if with_value:
        keys.add('value')
    _obj(c, where, keys)
    name = _str(c.get('name', ''), where + '.name')
    t = c.get('type', 'varchar')
    length = c.get('length', -1)
    prec = c.get('precision', -1)
    scale = c.get('scale', -1)
    for k, v in (('length', length), ('precision', prec), ('scale', scale)):
        _int(v, '%s.%s' % (where, k), -1, 2**31 - 1)
    if isinstance(t, int) and not isinstance(t, bool):
        if t in _NSIZE:
            base = _NSIZE[t].get(length if length > 0 else 4 if t != 0x6D else 8)
            if base is None:
                _fail(where + '.length', 'type %d takes a length of %s' % (t, sorted(_NSIZE[t])))
        elif t in _CODES:
            base = _CODES[t]
        else:
            _fail(where + '.type', 'type code %d is not served (see README.md)' % t)
    else:
        base = _str(t, where + '.type', empty_ok=False)
    text = base
    if '(' not in base:
        low = base.lower()
        if low in ('char', 'varchar', 'binary', 'varbinary', 'nchar', 'nvarchar') and length > 0:
            text = '%s(%d)' % (base, length)
        elif low in ('decimal', 'numeric') and prec > 0:
            text = '%s(%d,%d)' % (base, prec, max(scale, 0))
    try:
        ctype = T.parse_type(text)
    except ValueError as e:
        _fail(where + '.type', str(e))
    nullable = _bool(c.get('nullable', True), where + '.nullable')
    usertype = c.get('userType')
    if usertype is not None:
        _int(usertype, where + '.userType', -2**31, 2**31 - 1)
    return T.Column(name, ctype, nullable, usertype)


class Message:
    __slots__ = ('number', 'state', 'severity', 'text', 'server', 'procedure', 'line')

    def __init__(self, number, text, severity=16, state=1, server='', procedure='', line=1):
        self.number, self.text, self.severity, self.state = number, text, severity, state
        self.server, self.procedure, self.line = server, procedure, line

    @property
    def is_error(self):
        return self.severity > 10


class Item:
    """One item of a response: a result set, a count, a return status,
    output parameters or a message."""

    __slots__ = ('kind', 'columns', 'rows', 'count', 'status', 'outputs', 'message', 'cache', 'lock')

    def __init__(self, x, where):
        _obj(x, where, {'columns', 'rows', 'count', 'status', 'outputs', 'message'})
        kinds = [k for k in ('columns', 'count', 'status', 'outputs', 'message') if k in x]
        if len(kinds) != 1:
            _fail(where, 'an item is one of "columns" (with "rows"), "count", "status", "outputs", "message"')
        self.kind = kinds[0]
        self.cache = {}
        self.lock = threading.Lock()
        if 'rows' in x and self.kind != 'columns':
            _fail(where, '"rows" go with "columns"')
        if self.kind == 'columns':
            self.columns = [column(c, '%s.columns[%d]' % (where, i))
                            for i, c in enumerate(_list(x['columns'], where + '.columns'))]
            self.rows = []
            for i, r in enumerate(_list(x.get('rows', []), where + '.rows')):
                _list(r, '%s.rows[%d]' % (where, i))
                if len(r) != len(self.columns):
                    _fail('%s.rows[%d]' % (where, i), 'a row has %d values for %d columns' %
                          (len(r), len(self.columns)))
                self.rows.append([_value(v, '%s.rows[%d][%d]' % (where, i, j)) for j, v in enumerate(r)])
        elif self.kind == 'count':
            self.count = _int(x['count'], where + '.count', 0)
        elif self.kind == 'status':
            self.status = _int(x['status'], where + '.status', -2**31, 2**31 - 1)
        elif self.kind == 'outputs':
            self.outputs = []
            for i, o in enumerate(_list(x['outputs'], where + '.outputs')):
                w = '%s.outputs[%d]' % (where, i)
                col = column(o, w, with_value=True)
                self.outputs.append((col, _value(o.get('value'), w + '.value')))
        else:
            self.message = message(x['message'], where + '.message')


def message(m, where, keys=('number', 'severity', 'state', 'text', 'line', 'procedure', 'server')):
    _obj(m, where, set(keys))
    return Message(_int(m.get('number', 50000), where + '.number', -2**31, 2**31 - 1),
                   _str(m.get('text', ''), where + '.text'),
                   _int(m.get('severity', 16), where + '.severity', 0, 255),
                   _int(m.get('state', 1), where + '.state', 0, 255),
                   _str(m.get('server', ''), where + '.server'),
                   _str(m.get('procedure', ''), where + '.procedure'),
                   _int(m.get('line', 1), where + '.line', 0, 2**31 - 1))


STEPS = ('prepare', 'describe', 'execute', 'fetch')


class Response:
    __slots__ = ('items', 'fail', 'fail_step', 'fail_row', 'fail_set', 'drop', 'drop_step', 'drop_row',
                 'drop_set', 'polls', 'vendor', 'delay', 'repeat', 'pace')

    def __init__(self, x, where, inline=False):
        keys = {'results', 'fail', 'drop', 'polls', 'vendor'}
        if not inline:
            _obj(x, where, keys)
        self.items = [Item(it, '%s.results[%d]' % (where, i))
                      for i, it in enumerate(_list(x.get('results', []), where + '.results'))]
        self.fail = None
        if 'fail' in x:
            f = x['fail']
            w = where + '.fail'
            _obj(f, w, {'step', 'row', 'resultSet', 'number', 'severity', 'state', 'text', 'position'})
            self.fail_step = _str(f.get('step', 'execute'), w + '.step')
            if self.fail_step not in STEPS:
                _fail(w + '.step', 'must be one of ' + ', '.join(STEPS))
            self.fail_row = _int(f.get('row', 1), w + '.row', 1)
            self.fail_set = _int(f.get('resultSet', 1), w + '.resultSet', 1)
            _int(f.get('position', 0), w + '.position', 0)
            self.fail = Message(_int(f.get('number', 50000), w + '.number', -2**31, 2**31 - 1),
                                _str(f.get('text', ''), w + '.text'),
                                _int(f.get('severity', 16), w + '.severity', 0, 255),
                                _int(f.get('state', 1), w + '.state', 0, 255))
        self.drop = False
        if 'drop' in x:
            d = x['drop']
            w = where + '.drop'
            _obj(d, w, {'step', 'row', 'resultSet'})
            self.drop = True
            self.drop_step = _str(d.get('step', 'execute'), w + '.step')
            if self.drop_step not in STEPS:
                _fail(w + '.step', 'must be one of ' + ', '.join(STEPS))
            self.drop_row = _int(d.get('row', 1), w + '.row', 1)
            self.drop_set = _int(d.get('resultSet', 1), w + '.resultSet', 1)
        self.polls = _int(x.get('polls', 0), where + '.polls', 0)
        # Texts for a vendor's stand-in: this server reads "delay", "repeat"
        # and "pace" and leaves the others to the stand-ins that read them.
        self.vendor = _texts(x.get('vendor', {}), where + '.vendor')
        try:
            self.delay = float(self.vendor.get('delay', '0'))
            self.repeat = int(self.vendor.get('repeat', '1'))
            self.pace = float(self.vendor.get('pace', '0'))
        except ValueError:
            _fail(where + '.vendor', '"delay" must be seconds, "repeat" a count and "pace" seconds')
        for key, value in (('delay', self.delay), ('repeat', self.repeat), ('pace', self.pace)):
            if value < 0:
                _fail(where + '.vendor', '"%s" may not be negative' % key)


class Rule:
    def __init__(self, x, where):
        keys = {'match', 'sql', 'ignoreCase', 'uses', 'responses', 'results', 'fail', 'drop', 'polls', 'vendor'}
        _obj(x, where, keys)
        self.match = _str(x.get('match', 'exact'), where + '.match')
        if self.match not in ('exact', 'prefix', 'regex'):
            _fail(where + '.match', 'must be "exact", "prefix" or "regex"')
        if 'sql' not in x:
            _fail(where, 'a rule needs "sql"')
        self.sql = _str(x['sql'], where + '.sql')
        self.ignore_case = _bool(x.get('ignoreCase', False), where + '.ignoreCase')
        self.uses = None
        if 'uses' in x:
            self.uses = _int(x['uses'], where + '.uses', 1)
        inline = any(k in x for k in ('results', 'fail', 'drop', 'polls', 'vendor'))
        if 'responses' in x:
            if inline:
                _fail(where, 'a rule has "responses" or the keys of one response, not both')
            self.responses = [Response(r, '%s.responses[%d]' % (where, i))
                              for i, r in enumerate(_list(x['responses'], where + '.responses'))]
        else:
            self.responses = [Response(x, where, inline=True)]
        if not self.responses:
            _fail(where, 'a rule needs at least one response')
        self.regex = None
        if self.match == 'regex':
            if len(self.sql) > 4096:
                _fail(where + '.sql', 'the regular expression is longer than 4096 bytes')
            try:
                self.regex = re.compile(self.sql, re.S | (re.I if self.ignore_case else 0))
            except re.error as e:
                _fail(where + '.sql', 'the regular expression does not compile: %s' % e)
        self.used = 0
        self.lock = threading.Lock()

    def matches(self, text):
        if self.match == 'regex':
            return len(text) <= 65536 and self.regex.search(text) is not None
        a, b = (text.lower(), self.sql.lower()) if self.ignore_case else (text, self.sql)
        return a == b if self.match == 'exact' else a.startswith(b)

    def peek(self):
        """The response the next use would give, without using it."""
        with self.lock:
            if self.uses is not None and self.used >= self.uses:
                return None
            return self.responses[min(self.used, len(self.responses) - 1)]

    def take(self):
        """The response for this use, or None when the uses are spent."""
        with self.lock:
            if self.uses is not None and self.used >= self.uses:
                return None
            r = self.responses[min(self.used, len(self.responses) - 1)]
            self.used += 1
            return r


class User:
    __slots__ = ('name', 'password', 'state', 'database')

    def __init__(self, x, where):
        _obj(x, where, {'name', 'password', 'state', 'database'})
        if 'name' not in x:
            _fail(where, 'a user needs "name"')
        self.name = _str(x['name'], where + '.name', empty_ok=False)
        self.password = _str(x.get('password', ''), where + '.password')
        self.state = _str(x.get('state', 'open'), where + '.state')
        if self.state not in ('open', 'locked', 'expired'):
            _fail(where + '.state', 'must be "open", "locked" or "expired"')
        self.database = x.get('database')
        if self.database is not None:
            _str(self.database, where + '.database')


class Procedure:
    """A procedure declared in the settings ("procedure.NAME": "@a int,
    @b varchar(10) output"): the catalog procedures list it and EXEC binds
    positional arguments to its parameter names."""

    def __init__(self, name, decl, where):
        self.name = name
        self.params = []      # (Column, output)
        for part in _split_decl(decl):
            words = part.split()
            if len(words) < 2 or not words[0].startswith('@'):
                _fail(where, 'a parameter is "@name type [output]", not %r' % part.strip())
            out = words[-1].lower() in ('output', 'out')
            tname = ' '.join(words[1:-1] if out else words[1:])
            try:
                self.params.append((T.Column(words[0], tname, True), out))
            except ValueError as e:
                _fail(where, str(e))


def _split_decl(decl):
    parts, depth, cur = [], 0, ''
    for ch in decl:
        depth += ch == '('
        depth -= ch == ')'
        if ch == ',' and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return parts


class ServerConfig:
    def __init__(self, s, where, base):
        _obj(s, where, {'name', 'settings', 'users', 'databases', 'defaultDatabase', 'sqlite', 'rules'})
        if 'name' not in s:
            _fail(where, 'a server needs "name"')
        self.name = _str(s['name'], where + '.name', empty_ok=False)
        self.settings = _texts(s.get('settings', {}), where + '.settings')
        st = self.settings
        self.version = st.get('version', 'SQL Server/4.20/KV TDS test server')
        self.max_tds = st.get('tdsVersion', '7.4')
        if self.max_tds not in ('7.0', '7.1', '7.2', '7.3', '7.4'):
            _fail(where + '.settings.tdsVersion', 'must be one of 7.0, 7.1, 7.2, 7.3, 7.4')
        self.case_sensitive = st.get('caseSensitive', 'false').lower() in ('true', '1', 'yes')
        self.rowfmt2 = st.get('rowfmt2', 'false').lower() in ('true', '1', 'yes')
        # The character set of a TDS 5.0 session whose login names none.
        self.charset = st.get('charset', 'iso_1')
        try:
            self.lock_timeout = float(st.get('lockTimeout', '5'))
        except ValueError:
            _fail(where + '.settings.lockTimeout', 'must be seconds')
        self.server_info = {}
        self.procedures = {}
        for k, v in st.items():
            if k.startswith('serverInfo.'):
                self.server_info[k[len('serverInfo.'):]] = v
            elif k.startswith('procedure.'):
                pname = k[len('procedure.'):]
                self.procedures[pname.lower()] = Procedure(pname, v, '%s.settings.%s' % (where, k))
        self.users = {}
        for i, u in enumerate(_list(s.get('users', []), where + '.users')):
            user = User(u, '%s.users[%d]' % (where, i))
            if user.name in self.users:
                _fail('%s.users[%d]' % (where, i), 'the user "%s" is given twice' % user.name)
            self.users[user.name] = user
        self.sqlite = self._sqlite(s.get('sqlite'), where + '.sqlite', base)
        self.databases = {}
        for i, d in enumerate(_list(s.get('databases', []), where + '.databases')):
            w = '%s.databases[%d]' % (where, i)
            _obj(d, w, {'name', 'sqlite'})
            if 'name' not in d:
                _fail(w, 'a database needs "name"')
            name = _str(d['name'], w + '.name', empty_ok=False)
            if name in self.databases:
                _fail(w, 'the database "%s" is given twice' % name)
            self.databases[name] = self._sqlite(d.get('sqlite'), w + '.sqlite', base)
        self.default_database = _str(s.get('defaultDatabase', next(iter(self.databases), 'master')),
                                     where + '.defaultDatabase', empty_ok=False)
        if not self.databases:
            self.databases[self.default_database] = None
        elif self.db_key(self.default_database) is None:
            _fail(where + '.defaultDatabase', '"%s" is not among the databases' % self.default_database)
        self.rules = [Rule(r, '%s.rules[%d]' % (where, i)) for i, r in enumerate(_list(s.get('rules', []),
                                                                                      where + '.rules'))]
        self.log = None

    @staticmethod
    def _sqlite(v, where, base):
        """(path or None, setup statements)."""
        if v is None:
            return None
        if isinstance(v, str):
            path, setup = v, []
        else:
            _obj(v, where, {'file', 'setup'})
            path = _str(v.get('file', ''), where + '.file')
            setup = [_str(x, '%s.setup[%d]' % (where, i)) for i, x in enumerate(_list(v.get('setup', []),
                                                                                    where + '.setup'))]
        if path and not os.path.isabs(path):
            path = os.path.join(base, path)
        return (path or None, setup)

    def db_key(self, name):
        if name in self.databases:
            return name
        if not self.case_sensitive:
            for k in self.databases:
                if k.lower() == name.lower():
                    return k
        return None


def load(path, server_name=None):
    """Reads and checks a script; returns the chosen server's ServerConfig
    (the first one unless a name is given). No script gives a server
    "KVTDS" with the user "sa" (empty password) and a database "master"."""
    if path is None:
        cfg = ServerConfig({'name': 'KVTDS', 'users': [{'name': 'sa', 'password': ''}]}, 'the script', os.getcwd())
        return cfg
    try:
        with open(path, 'rb') as f:
            raw = f.read()
    except OSError as e:
        raise ScriptError('%s: cannot be read: %s' % (path, e.strerror))
    try:
        text = raw.decode('utf-8')
        doc = json.loads(text)
    except UnicodeDecodeError:
        raise ScriptError('%s: is not UTF-8 text' % path)
    except json.JSONDecodeError as e:
        raise ScriptError('%s: line %d, column %d: %s' % (path, e.lineno, e.colno, e.msg))
    except RecursionError:
        raise ScriptError('%s: nests too deeply' % path)
    base = os.path.dirname(os.path.abspath(path))
    name = os.path.basename(path)
    _obj(doc, name, {'callLog', 'servers'})
    servers = _list(doc.get('servers', []), name + '.servers')
    if not servers:
        raise ScriptError('%s: names no server' % name)
    chosen = None
    configs = []
    for i, s in enumerate(servers):
        cfg = ServerConfig(s, '%s.servers[%d]' % (name, i), base)
        configs.append(cfg)
    if server_name is None:
        chosen = configs[0]
    else:
        chosen = next((c for c in configs if c.name == server_name), None)
        if chosen is None:
            raise ScriptError('%s: has no server named "%s"' % (name, server_name))
    log = doc.get('callLog')
    if log is not None:
        log = _str(log, name + '.callLog', empty_ok=False)
        chosen.log = log if os.path.isabs(log) else os.path.join(base, log)
    return chosen
