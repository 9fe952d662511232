"""The TDS test server's Transact-SQL over SQLite: the forms SQLite does
not take rewritten, a statement run and its result described with the
server's types, SQLite's errors as the server's messages, CONVERT."""

import datetime
import decimal
import re
import sqlite3

from tds_tsql import (MSG_CONVERT, MSG_DECLARE_VAR, MSG_DUP_KEY, MSG_INVALID_COLUMN, MSG_INVALID_OBJECT,
                      MSG_LOCK_TIMEOUT, MSG_NULL_INSERT, MSG_OBJ_EXISTS, MSG_OVERFLOW, MSG_SYNTAX, MSG_USER,
                      SqlError, literal, split_batch, tokenize, unquote_string)
from tds_types import Column, named_datetime, parse_datetime, parse_type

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



class SqliteLayer:
    """The statements a session gives SQLite (mixed into Session)."""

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
            elif k == 'str' and named_datetime(unquote_string(v)) is not None:
                # A date in the server's own form is the date wherever it
                # goes (a datetime column, a comparison with one): SQLite
                # keeps and compares it in the ISO form, as the server
                # converts it.
                out.append(literal(named_datetime(unquote_string(v))))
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
