"""TDS 5.0 for the TDS test server: the login record with its capabilities,
LANGUAGE (with parameters), DBRPC, DYNAMIC (prepare, describe, execute,
deallocate), the cursor tokens (CURDECLARE, CURINFO, CUROPEN, CURFETCH,
CURCLOSE), OPTIONCMD and LOGOUT; answers with ROWFMT (or ROWFMT2), ROW,
EED, PARAMFMT/PARAMS, RETURNSTATUS, CURINFO, DYNAMIC and DONE tokens.
"""

import struct

import tds_engine as E
import tds_types as T
from tds_engine import Message, Param
from tds_server import Protocol, ProtocolError, Closed, PKT_QUERY, PKT_RPC, PKT_NORMAL, PKT_BULK, DONE_ERROR

# Tokens of TDS 5.0 requests and answers.
TOK_LANGUAGE, TOK_DBRPC, TOK_DBRPC2 = 0x21, 0xE6, 0xE8
TOK_DYNAMIC, TOK_DYNAMIC2 = 0xE7, 0x62
TOK_PARAMFMT, TOK_PARAMFMT2, TOK_PARAMS = 0xEC, 0x20, 0xD7
TOK_CURDECLARE, TOK_CURDECLARE2, TOK_CURDECLARE3 = 0x86, 0x23, 0x10
TOK_CURINFO, TOK_CUROPEN, TOK_CURFETCH, TOK_CURCLOSE = 0x83, 0x84, 0x82, 0x80
TOK_CURDELETE, TOK_CURUPDATE = 0x81, 0x85
TOK_OPTIONCMD, TOK_LOGOUT, TOK_CAPABILITY = 0xA6, 0x71, 0xE2

# Dynamic statement operations.
DYN_PREPARE, DYN_EXEC, DYN_DEALLOC, DYN_EXEC_IMMED = 0x01, 0x02, 0x04, 0x08
DYN_ACK, DYN_DESCIN, DYN_DESCOUT = 0x20, 0x40, 0x80

# Cursor states in CURINFO.
CUR_DECLARED, CUR_OPEN, CUR_CLOSED, CUR_RDONLY, CUR_UPDATABLE, CUR_ROWCNT, CUR_DEALLOC = \
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40
CURCMD_SETROWS, CURCMD_INQUIRE, CURCMD_INFORM, CURCMD_LISTALL = 1, 2, 3, 4

# Capabilities the server grants when the client asks for them: requests by
# number (language, RPC, multiple statements, cursors, dynamic SQL, params,
# the classic data types, cursor scrolling, in-band attention, text).
GRANTED_REQUESTS = {1, 2, 4, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 42, 47, 48, 49, 50, 51}
WIDE_REQUEST = 59


class Tds5Codec(T.Tds5Codec):
    def __init__(self, charset, rowfmt2=False):
        super().__init__(charset)
        self.key = ('tds5', self.encoding)
        self.rowfmt2_wanted = rowfmt2


class Cursor:
    __slots__ = ('cid', 'name', 'sql', 'formats', 'params', 'rows', 'cols', 'pos', 'fetch_rows', 'open',
                 'updatable', 'pace', 'drop_after')

    def __init__(self, cid, name, sql):
        self.cid, self.name, self.sql = cid, name, sql
        self.formats = []
        self.params = []
        self.rows = []
        self.cols = None
        self.pos = 0
        self.fetch_rows = 1
        self.open = False
        self.updatable = False
        self.pace = 0  # seconds between the rows of a fetch (a response's "pace")
        self.drop_after = None  # rows fetched before the server drops the connection (a response's "drop")


class Tds5(Protocol):
    tds5 = True
    wide_done = False

    def __init__(self, conn):
        super().__init__(conn)
        self.codec = Tds5Codec('iso_1')
        self.rowfmt2 = False
        self.dynamics = {}
        self.cursors = {}
        self.next_cursor = 1

    # -- tokens -------------------------------------------------------------
    def _enc(self, s):
        return (s or '').encode(self.codec.encoding, 'replace')

    def message(self, m):
        text = self._enc(m.text)[:65535]
        server = self._enc(m.server)[:255]
        proc = self._enc(m.procedure)[:255]
        sqlstate = b'ZZZZZ' if m.is_error else b'00000'
        body = struct.pack('<iBB', m.number, m.state & 0xFF, m.severity & 0xFF)
        body += bytes([len(sqlstate)]) + sqlstate
        body += b'\x00'                                   # no parameters follow
        body += struct.pack('<H', 1 if self.conn.session and self.conn.session.trancount else 0)
        body += struct.pack('<H', len(text)) + text
        body += bytes([len(server)]) + server + bytes([len(proc)]) + proc
        body += struct.pack('<H', m.line & 0xFFFF)
        return b'\xe5' + struct.pack('<H', len(body)) + body

    def envchange(self, kind, new, old):
        n, o = self._enc(str(new))[:255], self._enc(str(old))[:255]
        body = bytes([kind, len(n)]) + n + bytes([len(o)]) + o
        return b'\xe3' + struct.pack('<H', len(body)) + body

    def result_header(self, cols):
        return self.codec.rowfmt2(cols) if self.rowfmt2 else self.codec.rowfmt(cols)

    def outparams(self, cols):
        columns = [c for c, _ in cols]
        return self.codec.paramfmt(columns) + self.codec.params(columns, [v for _, v in cols])

    def done(self, status, count):
        trans = 1 if self.conn.session is not None and self.conn.session.trancount else 0
        return struct.pack('<BHHI', 0xFD, status, trans, count & 0xFFFFFFFF)

    # -- login ------------------------------------------------------------
    def login(self, data):
        if len(data) < 568:
            raise ProtocolError('TDS 5.0 login record of %d bytes is too short' % len(data))

        def text(off, size, lenpos):
            n = min(data[lenpos], size)
            return data[off:off + n].decode('latin-1')
        host = text(0, 30, 30)
        user = text(31, 30, 61)
        password = text(62, 30, 92)
        app = text(140, 30, 170)
        server = text(171, 30, 201)
        # A longer password travels in the remote-password field: server
        # name length, server name, password length, password.
        rem_len = data[457]
        if rem_len >= 2 and data[202] == 0:
            pwlen = data[203]
            if pwlen and 204 + pwlen <= 202 + rem_len:
                password = data[204:204 + pwlen].decode('latin-1')
        library = text(462, 10, 472)
        language = text(480, 30, 510)
        charset = text(525, 30, 555)
        try:
            packet_size = int(text(557, 6, 563) or '512')
        except ValueError:
            packet_size = 512
        caps_req = caps_res = b''
        pos = data.find(bytes([TOK_CAPABILITY]), 564)
        if pos >= 0 and pos + 3 <= len(data):
            total = struct.unpack('<H', data[pos + 1:pos + 3])[0]
            body = data[pos + 3:pos + 3 + total]
            i = 0
            while i + 2 <= len(body):
                kind, n = body[i], body[i + 1]
                if kind == 1:
                    caps_req = body[i + 2:i + 2 + n]
                elif kind == 2:
                    caps_res = body[i + 2:i + 2 + n]
                i += 2 + n
        cfg = self.server.config
        self.charset = charset or cfg.charset
        self.codec = Tds5Codec(self.charset)
        requested = _bits(caps_req)
        self.rowfmt2 = bool(getattr(cfg, 'rowfmt2', False)) and WIDE_REQUEST in requested
        granted = requested & (GRANTED_REQUESTS | ({WIDE_REQUEST} if self.rowfmt2 else set()))
        self.conn.session = session = E.Session(self.server, self.codec, tds5=True)
        session.language = language or 'us_english'
        self.conn.log({'kind': 'login', 'tds': '5.0', 'user': user, 'app': app, 'host': host, 'server': server,
                       'library': library, 'language': language, 'charset': charset, 'packet_size': packet_size,
                       'capabilities': sorted(requested)})
        events, ok = session.login(user, password, None)
        out = bytearray()
        if not ok:
            for ev in events:
                out += self.message(ev[1])
            ack = struct.pack('<B', 6) + bytes([5, 0, 0, 0]) + bytes([0]) + bytes([0, 0, 0, 0])
            out += b'\xad' + struct.pack('<H', len(ack)) + ack
            out += self.done(DONE_ERROR, 0)
            self.wire.put(bytes(out))
            self.wire.flush()
            self.conn.log({'kind': 'login-failed', 'user': user})
            return False
        for ev in events:
            if ev[0] == 'env':
                out += self.envchange(ev[1], ev[2], ev[3])
            elif ev[0] == 'msg':
                if ev[1].number == E.MSG_LANG_CHANGED:
                    out += self.envchange(2, session.language, '')
                out += self.message(ev[1])
        out += self.envchange(3, self.charset, '')
        out += self.message(Message(5704, "Changed client character set setting to '%s'." % self.charset, 10, 1,
                                    cfg.name))
        prog = self._enc('KV TDS test server')
        ack = struct.pack('<B', 5) + bytes([5, 0, 0, 0]) + bytes([len(prog)]) + prog + bytes([11, 0, 0, 0])
        out += b'\xad' + struct.pack('<H', len(ack)) + ack
        if 512 <= packet_size <= 65535 and packet_size != 512:
            self.wire.packet_size = packet_size
            out += self.envchange(4, str(packet_size), '512')
        req = _mask(granted, len(caps_req) or 14)
        res = caps_res or bytes(14)
        cap = bytes([1, len(req)]) + req + bytes([2, len(res)]) + res
        out += bytes([TOK_CAPABILITY]) + struct.pack('<H', len(cap)) + cap
        out += self.done(0, 0)
        self.wire.put(bytes(out))
        self.wire.flush()
        return True

    # -- requests ----------------------------------------------------------
    def request(self, ptype, data):
        session = self.conn.session
        if ptype == PKT_QUERY:
            sql = data.decode(self.codec.encoding, 'replace')
            self.conn.log({'kind': 'sql', 'sql': sql})
            self.emit(session.run_batch(sql))
            return
        if ptype == PKT_BULK:
            self.emit([('msg', Message(4861, 'Bulk copy is not supported by this server.', 16, 1,
                                       self.server.config.name)), ('done', None, True)])
            return
        if ptype not in (PKT_NORMAL, PKT_RPC):
            raise ProtocolError('unknown request type %d' % ptype)
        r = T.Reader(data)
        events = []
        try:
            while r.left() > 0:
                tok = r.u8()
                ev = self.token(tok, r)
                if ev is None:
                    return
                events += ev
                if any(e[0] in ('drop', 'shutdown') for e in ev):
                    break
        except (ValueError, struct.error, IndexError, OverflowError, UnicodeDecodeError) as e:
            raise ProtocolError('unreadable TDS 5.0 request: %s' % e)
        self.emit(events)

    def _params_after(self, r, has_args):
        """Reads the PARAMFMT and PARAMS that follow a command; returns
        (formats, params)."""
        formats = []
        params = []
        while has_args and r.left() > 0 and r.data[r.pos] in (TOK_PARAMFMT, TOK_PARAMFMT2, TOK_PARAMS):
            tok = r.u8()
            if tok == TOK_PARAMS:
                params = self.read_params(r, formats)
            else:
                formats = self.read_paramfmt(r, tok == TOK_PARAMFMT2)
        return formats, params

    def token(self, tok, r):
        session = self.conn.session
        if tok == TOK_LANGUAGE:
            n = r.u32()
            status = r.u8()
            sql = r.take(n - 1).decode(self.codec.encoding, 'replace')
            formats, params = self._params_after(r, status & 1)
            entry = {'kind': 'sql', 'sql': sql}
            if params:
                entry['params'] = [p.log_field(i) for i, p in enumerate(params, 1)]
            self.conn.log(entry)
            return session.run_batch(sql, params)
        if tok in (TOK_DBRPC, TOK_DBRPC2):
            n = r.u16() if tok == TOK_DBRPC else r.u32()
            end = r.pos + n
            name = r.take(r.u8()).decode(self.codec.encoding, 'replace')
            options = r.u16()
            r.pos = end
            formats, params = self._params_after(r, options & 0x02 or True)
            self.conn.log({'kind': 'rpc', 'name': name, 'params': [p.log_field(i) for i, p in enumerate(params, 1)]})
            return session.run_rpc(name, params)
        if tok in (TOK_DYNAMIC, TOK_DYNAMIC2):
            return self.dynamic(r, tok == TOK_DYNAMIC2)
        if tok in (TOK_CURDECLARE, TOK_CURDECLARE2, TOK_CURDECLARE3):
            return self.cur_declare(r, tok)
        if tok == TOK_CURINFO:
            return self.cur_info(r)
        if tok == TOK_CUROPEN:
            return self.cur_open(r)
        if tok == TOK_CURFETCH:
            return self.cur_fetch(r)
        if tok == TOK_CURCLOSE:
            return self.cur_close(r)
        if tok in (TOK_CURDELETE, TOK_CURUPDATE):
            n = r.u16()
            r.take(n)
            self.conn.log({'kind': 'cursor', 'op': 'delete' if tok == TOK_CURDELETE else 'update'})
            return [('msg', Message(16951, 'Positioned updates through cursors are not supported by this '
                                           'server.', 16, 1, self.server.config.name)), ('done', None, True)]
        if tok == TOK_OPTIONCMD:
            n = r.u16()
            body = r.take(n)
            self.conn.log({'kind': 'option', 'command': body[0] if body else None,
                           'option': body[1] if len(body) > 1 else None})
            return [('done', None, False)]
        if tok == TOK_LOGOUT:
            r.take(min(1, r.left()))
            self.conn.log({'kind': 'logout'})
            self.wire.put(self.done(0, 0))
            self.wire.flush()
            raise Closed()
        if tok in (TOK_PARAMFMT, TOK_PARAMFMT2, TOK_PARAMS):
            raise ProtocolError('parameters (token 0x%02X) without a command' % tok)
        raise ProtocolError('TDS 5.0 request token 0x%02X is not served' % tok)

    # -- parameters ------------------------------------------------------
    def read_paramfmt(self, r, wide):
        n = r.u32() if wide else r.u16()
        end = r.pos + n
        count = r.u16()
        fmts = []
        for _ in range(count):
            name = r.take(r.u8()).decode(self.codec.encoding, 'replace')
            status = r.u32() if wide else r.u8()
            r.i32()                                  # user type
            code = r.u8()
            size = prec = scale = 0
            if code in (T.INTN, T.FLTN, T.MONEYN, T.DATETIMN, T.CHAR, T.VARCHAR, T.BINARY, T.VARBINARY, 0x7B, 0x93,
                        0x44):
                size = r.u8()
            elif code in (T.LONGCHAR, T.LONGBINARY, T.TEXT, T.IMAGE, 0xAE):
                size = r.u32()
            elif code in (T.DECIMALN, T.NUMERICN):
                size, prec, scale = r.u8(), r.u8(), r.u8()
            r.take(r.u8())                           # locale
            fmts.append((name, status, code, size, prec, scale))
        r.pos = end
        return fmts

    def read_params(self, r, fmts):
        out = []
        enc = self.codec.encoding
        fixed = {T.INT1: 1, T.BIT: 1, T.INT2: 2, T.INT4: 4, T.INT8: 8, 0xBF: 8, T.FLT4: 4, T.FLT8: 8,
                 T.MONEY: 8, T.MONEY4: 4, T.DATETIME: 8, T.DATETIM4: 4, 0x31: 4, 0x33: 4}
        for name, status, code, size, prec, scale in fmts:
            output = bool(status & 0x01)
            if code in fixed:
                raw = r.take(fixed[code])
                value = T.decode_fixed({0xBF: T.INT8}.get(code, code), raw) if code not in (0x31, 0x33) else \
                    struct.unpack('<i', raw)[0]
                col = _param_column(name, code, size, prec, scale, False)
            elif code in (T.INTN, T.FLTN, T.MONEYN, T.DATETIMN):
                n = r.u8()
                raw = r.take(n)
                value = None if n == 0 else T.decode_fixed(T.INT1 if code == T.INTN and n == 1 else code, raw)
                col = _param_column(name, code, size, prec, scale, True)
            elif code in (T.DECIMALN, T.NUMERICN):
                n = r.u8()
                value = T.decode_numeric(r.take(n), scale, True) if n else None
                col = _param_column(name, code, size, prec, scale, True)
            elif code in (T.CHAR, T.VARCHAR, T.BINARY, T.VARBINARY):
                n = r.u8()
                raw = r.take(n)
                binary = code in (T.BINARY, T.VARBINARY)
                value = None if n == 0 else (raw if binary else raw.decode(enc, 'replace'))
                col = _param_column(name, code, size, prec, scale, True)
            elif code in (T.LONGCHAR, T.LONGBINARY, T.TEXT, T.IMAGE):
                n = r.i32()
                raw = r.take(n) if n > 0 else b''
                binary = code in (T.LONGBINARY, T.IMAGE)
                value = None if n <= 0 and code in (T.TEXT, T.IMAGE) else (raw if binary else raw.decode(enc, 'replace'))
                if n == 0 and code in (T.LONGCHAR, T.LONGBINARY):
                    value = None
                col = _param_column(name, code, size, prec, scale, True)
            else:
                raise ProtocolError('parameter %s has type 0x%02X, which this server does not read' % (name, code))
            out.append(Param(name or None, value, output, col))
        return out

    # -- dynamic statements ------------------------------------------------
    def dynamic(self, r, wide):
        n = r.u32() if wide else r.u16()
        end = r.pos + n
        op = r.u8()
        status = r.u8()
        dyn_id = r.take(r.u8()).decode(self.codec.encoding, 'replace')
        stmt = ''
        if r.pos < end:
            slen = r.u32() if wide else r.u16()
            stmt = r.take(slen).decode(self.codec.encoding, 'replace')
        r.pos = end
        formats, params = self._params_after(r, status & 1)
        session = self.conn.session
        opname = {DYN_PREPARE: 'prepare', DYN_EXEC: 'execute', DYN_DEALLOC: 'deallocate',
                  DYN_EXEC_IMMED: 'execute-immediate', DYN_DESCIN: 'describe-input',
                  DYN_DESCOUT: 'describe-output'}.get(op, op)
        entry = {'kind': 'dynamic', 'op': opname, 'id': dyn_id}
        if stmt:
            entry['sql'] = stmt
        if params:
            entry['params'] = [p.log_field(i) for i, p in enumerate(params, 1)]
        self.conn.log(entry)
        ack = self._dyn_token(DYN_ACK, dyn_id)
        if op == DYN_PREPARE:
            sql = _strip_create_proc(stmt)
            failed = session.prepare_failure(sql)
            if failed is not None:
                return failed
            self.dynamics[dyn_id] = sql
            markers = _markers(sql)
            incols = [T.Column('@p%d' % (i + 1), 'varchar(255)', True) for i in range(len(markers))]
            out = [('raw', ack)]
            if incols:
                out.append(('raw', self._paramfmt_in(incols)))
            outcols = self._describe_output(sql)
            if outcols:
                out.append(('rowfmt', outcols))
            return out + [('done', None, False)]
        if op == DYN_EXEC_IMMED:
            return [('raw', ack)] + session.run_batch(stmt, params)
        sql = self.dynamics.get(dyn_id)
        if op == DYN_DEALLOC:
            # Also for a statement whose preparation failed: the client
            # then forgets it and may prepare the same name again.
            self.dynamics.pop(dyn_id, None)
            return [('raw', ack), ('done', None, False)]
        if sql is None:
            return [('msg', Message(3805, 'Dynamic statement %s was not prepared.' % dyn_id, 16, 1,
                                    self.server.config.name)), ('done', None, True)]
        if op == DYN_DESCIN:
            markers = _markers(sql)
            cols = [T.Column('@p%d' % (i + 1), 'varchar(255)', True) for i in range(len(markers))]
            return [('raw', self._dyn_token(DYN_DESCIN, dyn_id) + self._paramfmt_in(cols)), ('done', None, False)]
        if op == DYN_DESCOUT:
            cols = self._describe_output(sql)
            return [('raw', self._dyn_token(DYN_DESCOUT, dyn_id)), ('rowfmt', cols), ('done', None, False)]
        if op == DYN_EXEC:
            text, named = _bind_markers(sql, params)
            return [('raw', ack)] + session.run_batch(text, named)
        raise ProtocolError('dynamic operation 0x%02X is not served' % op)

    def _dyn_token(self, op, dyn_id):
        i = self._enc(dyn_id)[:255]
        body = bytes([op, 0, len(i)]) + i
        return bytes([TOK_DYNAMIC]) + struct.pack('<H', len(body)) + body

    def _paramfmt_in(self, cols):
        body = bytearray(struct.pack('<H', len(cols)))
        for c in cols:
            name = self._enc(c.name)[:255]
            body += bytes([len(name)]) + name + bytes([0x20]) + struct.pack('<i', c.usertype)
            body += self.codec.type_info(c, is_param=True)[1] + b'\x00'
        return bytes([TOK_PARAMFMT]) + struct.pack('<H', len(body)) + bytes(body)

    def _describe_output(self, sql):
        """The columns a prepared SELECT would return, found by running it
        with every marker NULL inside a transaction that is rolled back."""
        session = self.conn.session
        text, named = _bind_markers(sql, [Param(None, None) for _ in _markers(sql)])
        if not text.lstrip().lower().startswith(('select', 'with')):
            return []
        try:
            events = session.run_batch('select * from (%s) limit 0' % text.rstrip().rstrip(';'), named)
        except Exception:
            return []
        for e in events:
            if e[0] == 'result':
                return e[1]
        return []

    # -- cursors ------------------------------------------------------------
    def _cur_ref(self, r, end, after):
        """The cursor a token names: by id, or by name when the id is 0. A
        token with id 0 and room only for the `after` bytes that follow the
        reference names no cursor (FreeTDS sends that for a cursor whose
        declaration failed)."""
        cid = r.u32()
        name = None
        cur = None
        if cid == 0:
            if end - r.pos > after:
                name = r.take(r.u8()).decode(self.codec.encoding, 'replace')
                cur = next((c for c in self.cursors.values() if c.name.lower() == name.lower()), None)
        else:
            cur = self.cursors.get(cid)
        return cur, cid, name

    def _curinfo(self, cur, status, command=CURCMD_INFORM, rowcount=None):
        body = struct.pack('<I', cur.cid)
        body += bytes([command]) + struct.pack('<H', status | (CUR_ROWCNT if rowcount is not None else 0))
        if rowcount is not None:
            body += struct.pack('<i', rowcount)
        return bytes([TOK_CURINFO]) + struct.pack('<H', len(body)) + body

    def _no_cursor(self, what):
        text = ("A cursor with the name '%s' does not exist." % what if isinstance(what, str) and what else
                'A cursor with the id %s does not exist.' % what)
        return [('msg', Message(16916, text, 16, 1, self.server.config.name)), ('done', None, True)]

    def cur_declare(self, r, tok):
        n = r.u16() if tok == TOK_CURDECLARE else r.u32()
        end = r.pos + n
        name = r.take(r.u8()).decode(self.codec.encoding, 'replace')
        options = r.u32() if tok == TOK_CURDECLARE3 else r.u8()
        status = r.u8()
        slen = r.u16() if tok == TOK_CURDECLARE else r.u32()
        sql = r.take(slen).decode(self.codec.encoding, 'replace')
        r.pos = end
        formats, params = self._params_after(r, status & 1)
        failed = self.conn.session.prepare_failure(sql)
        self.conn.log({'kind': 'cursor', 'op': 'declare', 'name': name, 'sql': sql})
        if failed is not None:
            return failed
        cur = Cursor(self.next_cursor, name, sql)
        self.next_cursor += 1
        cur.formats = formats
        cur.updatable = bool(options & 0x02)
        self.cursors[cur.cid] = cur
        st = CUR_DECLARED | (CUR_UPDATABLE if cur.updatable else CUR_RDONLY)
        return [('raw', self._curinfo(cur, st)), ('done', None, False)]

    def cur_info(self, r):
        n = r.u16()
        end = r.pos + n
        cur, cid, name = self._cur_ref(r, end, 3)
        command = r.u8()
        r.u16()
        rows = r.i32() if r.pos + 4 <= end else None
        r.pos = end
        self.conn.log({'kind': 'cursor', 'op': 'info', 'id': cid, 'name': name, 'command': command, 'rows': rows})
        if cur is None:
            return self._no_cursor(name or cid)
        if command == CURCMD_SETROWS and rows is not None:
            cur.fetch_rows = max(1, rows)
        st = CUR_DECLARED | (CUR_OPEN if cur.open else 0) | (CUR_UPDATABLE if cur.updatable else CUR_RDONLY)
        return [('raw', self._curinfo(cur, st, CURCMD_INFORM, cur.fetch_rows)), ('done', None, False)]

    def cur_open(self, r):
        n = r.u16()
        end = r.pos + n
        cur, cid, name = self._cur_ref(r, end, 1)
        status = r.u8()
        r.pos = end
        formats, params = self._params_after(r, status & 1)
        self.conn.log({'kind': 'cursor', 'op': 'open', 'id': cid, 'name': name,
                       'params': [p.log_field(i) for i, p in enumerate(params, 1)]})
        if cur is None:
            return self._no_cursor(name or cid)
        text, named = _bind_markers(cur.sql, params)
        events = self.conn.session.run_batch(text, named)
        out = []
        cur.rows, cur.cols, cur.pos = [], None, 0
        failed = False
        cur.pace = 0
        cur.drop_after = None
        sent_before_drop = None
        for e in events:
            if e[0] == 'result' and cur.cols is None:
                cur.cols, cur.rows = e[1], list(e[2])
                sent_before_drop = e[3] if len(e) > 3 else None
            elif e[0] == 'pace':
                cur.pace = e[1]
            elif e[0] == 'msg':
                out.append(e)
                failed = failed or e[1].is_error
            elif e[0] in ('drop', 'shutdown'):
                # The connection goes at the open, or once the fetches
                # reach the row the response names.
                if cur.cols is None or e[0] == 'shutdown':
                    return out + [e]
                cur.drop_after = sent_before_drop or 0
        if failed or cur.cols is None:
            if not failed:
                out.append(('msg', Message(16950, 'The cursor statement is not a SELECT.', 16, 1,
                                           self.server.config.name)))
            return out + [('done', None, True)]
        cur.open = True
        st = CUR_DECLARED | CUR_OPEN | (CUR_UPDATABLE if cur.updatable else CUR_RDONLY)
        return out + [('rowfmt', cur.cols), ('raw', self._curinfo(cur, st, CURCMD_INFORM, cur.fetch_rows)),
                      ('done', None, False)]

    def cur_fetch(self, r):
        n = r.u16()
        end = r.pos + n
        cur, cid, name = self._cur_ref(r, end, 1)
        kind = r.u8()
        arg = r.i32() if kind in (5, 6) and r.pos + 4 <= end else 0
        r.pos = end
        self.conn.log({'kind': 'cursor', 'op': 'fetch', 'id': cid, 'name': name, 'type': kind, 'row': arg})
        if cur is None or not cur.open:
            return self._no_cursor(name or cid) if cur is None else \
                [('msg', Message(16917, 'Cursor %s is not open.' % cur.name, 16, 1, self.server.config.name)),
                 ('done', None, True)]
        total = len(cur.rows)
        if kind == 1:          # next
            start = cur.pos
        elif kind == 2:        # previous
            start = max(0, cur.pos - 2 * cur.fetch_rows)
        elif kind == 3:        # first
            start = 0
        elif kind == 4:        # last
            start = max(0, total - cur.fetch_rows)
        elif kind == 5:        # absolute, 1-based
            start = arg - 1 if arg > 0 else total + arg
        else:                  # relative to the current position
            start = cur.pos - cur.fetch_rows + arg
        start = max(0, min(start, total))
        rows = cur.rows[start:start + cur.fetch_rows]
        if cur.drop_after is not None and start + len(rows) > cur.drop_after:
            return [('pace', cur.pace), ('rows', cur.cols, rows[:max(0, cur.drop_after - start)]), ('drop',)]
        cur.pos = start + len(rows)
        return [('pace', cur.pace), ('rows', cur.cols, rows), ('done', len(rows), False)]

    def cur_close(self, r):
        n = r.u16()
        end = r.pos + n
        cur, cid, name = self._cur_ref(r, end, 1)
        option = r.u8() if r.pos < end else 0
        r.pos = end
        self.conn.log({'kind': 'cursor', 'op': 'close', 'id': cid, 'name': name, 'deallocate': bool(option & 1)})
        if cur is None:
            return self._no_cursor(name or cid)
        cur.open = False
        cur.rows = []
        st = CUR_CLOSED | (CUR_DEALLOC if option & 1 else CUR_DECLARED)
        if option & 1:
            del self.cursors[cur.cid]
        return [('raw', self._curinfo(cur, st)), ('done', None, False)]

    # -- encoding of the extra events --------------------------------------
    def emit(self, events, in_proc=False):
        converted = []
        for e in events:
            if e[0] == 'raw':
                converted.append(('rawtok', e[1]))
            elif e[0] == 'rowfmt':
                converted.append(('rawtok', self.result_header(e[1]) if e[1] else b''))
            elif e[0] == 'rows':
                converted.append(('rows', e[2]))
            else:
                converted.append(e)
        super().emit(converted, in_proc)


def _bits(mask):
    out = set()
    n = len(mask)
    for i, b in enumerate(mask):
        for bit in range(8):
            if b & (1 << bit):
                out.add((n - 1 - i) * 8 + bit)
    return out


def _mask(bits, n):
    out = bytearray(n)
    for b in bits:
        i = n - 1 - b // 8
        if 0 <= i < n:
            out[i] |= 1 << (b % 8)
    return bytes(out)


def _param_column(name, code, size, prec, scale, nullable):
    t = {T.INT1: 'tinyint', T.BIT: 'bit', T.INT2: 'smallint', T.INT4: 'int', T.INT8: 'bigint', 0xBF: 'bigint',
         T.FLT4: 'real', T.FLT8: 'float', T.MONEY: 'money', T.MONEY4: 'smallmoney', T.DATETIME: 'datetime',
         T.DATETIM4: 'smalldatetime', 0x31: 'int', 0x33: 'int'}.get(code)
    if t is None:
        if code == T.INTN:
            t = {1: 'tinyint', 2: 'smallint', 4: 'int', 8: 'bigint'}.get(size, 'int')
        elif code == T.FLTN:
            t = 'real' if size == 4 else 'float'
        elif code == T.MONEYN:
            t = 'smallmoney' if size == 4 else 'money'
        elif code == T.DATETIMN:
            t = 'smalldatetime' if size == 4 else 'datetime'
        elif code in (T.DECIMALN, T.NUMERICN):
            p = max(1, min(prec, 38))
            t = '%s(%d,%d)' % ('decimal' if code == T.DECIMALN else 'numeric', p, min(scale, p))
        elif code in (T.CHAR, T.VARCHAR):
            t = 'varchar(%d)' % max(1, size)
        elif code in (T.BINARY, T.VARBINARY):
            t = 'varbinary(%d)' % max(1, size)
        elif code in (T.LONGCHAR, T.TEXT):
            t = 'text' if code == T.TEXT or size > 8000 else 'varchar(%d)' % max(1, size)
        else:
            t = 'image' if code == T.IMAGE or size > 8000 else 'varbinary(%d)' % max(1, size)
    return T.Column(name, t, nullable)


def _strip_create_proc(stmt):
    """"create proc NAME as SQL" (how a client prepares a dynamic statement)
    gives SQL; any other text is kept."""
    toks = [t for t in E.tokenize(stmt)]
    sig = [(i, t) for i, t in enumerate(toks) if t[0] not in ('ws', 'comment')]
    if len(sig) >= 4 and sig[0][1][1].lower() == 'create' and sig[1][1][1].lower() in ('proc', 'procedure'):
        for j in range(2, len(sig)):
            if sig[j][1][0] == 'word' and sig[j][1][1].lower() == 'as':
                return ''.join(t[1] for t in toks[sig[j][0] + 1:]).strip()
    return stmt


def _markers(sql):
    return [i for i, t in enumerate(E.tokenize(sql)) if t == ('op', '?')]


def _bind_markers(sql, params):
    """Replaces each '?' by a named parameter and names the values after
    them; values that already carry a name keep it."""
    toks = E.tokenize(sql)
    out = []
    named = []
    k = 0
    for kind, text in toks:
        if (kind, text) == ('op', '?'):
            name = '@kvp%d' % (k + 1)
            out.append(name)
            value = params[k].value if k < len(params) else None
            named.append(Param(name, value))
            k += 1
        else:
            out.append(text)
    named += [p for p in params[k:] if p.name]
    if k == 0:
        named = [p for p in params if p.name]
    return ''.join(out), named
