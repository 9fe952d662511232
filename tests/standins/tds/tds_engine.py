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
  ('pace', seconds)                             the rows of the results that follow go
                                                one a packet, this pause between them
  ('drop',)                                     close the connection here
  ('shutdown',)                                 stop the whole server
"""


import datetime
import decimal
import os
import re
import sqlite3
import threading

from tds_catalog import SYSTEM_PROCS, CatalogProcedures
from tds_script import Message, ScriptError, load as load_script   # noqa: F401 - the server's entry points
from tds_sqlite import SqliteLayer, convert_value
from tds_tsql import (MSG_CANNOT_OPEN_DB, MSG_COMMIT_NO_TRAN, MSG_CONVERT, MSG_DB_CHANGED, MSG_DECLARE_VAR,
                      MSG_LANG_CHANGED, MSG_LOGIN_EXPIRED, MSG_LOGIN_FAILED, MSG_LOGIN_FAILED_TDS5,
                      MSG_LOGIN_LOCKED, MSG_NO_DB, MSG_NO_PROC, MSG_ROLLBACK_NO_TRAN, MSG_SYNTAX,
                      MSG_TOO_MANY_ARGS, MSG_USE_IN_TRAN, MSG_USER, SqlError, _parse_delay, split_batch,
                      tokenize, unquote_ident, unquote_string)
from tds_types import Column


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


class Session(SqliteLayer, CatalogProcedures):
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
        if resp.pace:
            events.append(('pace', resp.pace))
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

