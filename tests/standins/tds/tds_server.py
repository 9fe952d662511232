#!/usr/bin/python3
"""A small TDS server for the tests of the SQL Server and Sybase drivers.

It listens on 127.0.0.1 (a free port unless one is given), serves each
connection in a thread of its own, speaks TDS 7.0-7.4 and TDS 5.0, and
answers from a JSON script (rules, procedures, users) or from SQLite
databases. README.md beside this file describes the command line, the
script and the call log.
"""

import argparse
import datetime
import os
import select
import signal
import socket
import struct
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tds_engine as E            # noqa: E402
import tds_types as T             # noqa: E402
from tds_engine import Message, Param   # noqa: E402

# Packet types.
PKT_QUERY, PKT_LOGIN5, PKT_RPC, PKT_REPLY, PKT_ATTN, PKT_BULK = 1, 2, 3, 4, 6, 7
PKT_TM, PKT_NORMAL, PKT_LOGIN7, PKT_SSPI, PKT_PRELOGIN = 14, 15, 16, 17, 18

# DONE status bits.
DONE_MORE, DONE_ERROR, DONE_INXACT, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x04, 0x10, 0x20

MAX_REQUEST = 64 * 1024 * 1024     # larger requests are refused
TDS7_VERSIONS = {'7.0': 0x70, '7.1': 0x71, '7.2': 0x72, '7.3': 0x73, '7.4': 0x74}
LOGINACK_VERSION = {0x70: 0x07000000, 0x71: 0x07010000, 0x72: 0x72090002, 0x73: 0x730B0003, 0x74: 0x74000004}
PROC_IDS = {1: 'sp_cursor', 2: 'sp_cursoropen', 3: 'sp_cursorprepare', 4: 'sp_cursorexecute',
            5: 'sp_cursorprepexec', 6: 'sp_cursorunprepare', 7: 'sp_cursorfetch', 8: 'sp_cursoroption',
            9: 'sp_cursorclose', 10: 'sp_executesql', 11: 'sp_prepare', 12: 'sp_execute',
            13: 'sp_prepexec', 14: 'sp_prepexecrpc', 15: 'sp_unprepare'}


class ProtocolError(Exception):
    """The client sent something this server cannot read; the connection is
    closed after the reason is logged."""


class Dropped(Exception):
    """The script asked to drop the connection."""


class Closed(Exception):
    """The client logged out."""


class Attention(Exception):
    """The client cancelled the request being answered."""


# ---------------------------------------------------------------------------
# Packets

class Wire:
    """Reads requests and writes responses as TDS packets on one socket."""

    def __init__(self, sock):
        self.sock = sock
        self.packet_size = 4096
        self.out = bytearray()
        self.packet_id = 1
        self.pending_attention = False

    def _recv_exact(self, n):
        buf = bytearray()
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                return None
            buf += chunk
        return bytes(buf)

    def read_packet(self):
        hdr = self._recv_exact(8)
        if hdr is None:
            return None
        ptype, status, length = hdr[0], hdr[1], struct.unpack('>H', hdr[2:4])[0]
        if length < 8:
            raise ProtocolError('packet length %d is shorter than its header' % length)
        body = self._recv_exact(length - 8)
        if body is None:
            return None
        return ptype, status, body

    def read_message(self):
        """A whole request (packets up to the one marked last), or None at
        the end of the connection."""
        first = self.read_packet()
        if first is None:
            return None
        ptype, status, body = first
        data = bytearray(body)
        while not status & 1:
            nxt = self.read_packet()
            if nxt is None:
                return None
            t2, status, body = nxt
            if t2 == PKT_ATTN:
                return PKT_ATTN, b''
            data += body
            if len(data) > MAX_REQUEST:
                raise ProtocolError('request larger than %d bytes' % MAX_REQUEST)
        return ptype, bytes(data)

    def check_attention(self):
        """True when the client has sent an attention packet meanwhile."""
        if self.pending_attention:
            return True
        try:
            r, _, _ = select.select([self.sock], [], [], 0)
        except (OSError, ValueError):
            return False
        if not r:
            return False
        msg = self.read_message()
        if msg is None:
            raise ConnectionError('client went away')
        if msg[0] == PKT_ATTN:
            self.pending_attention = True
            return True
        raise ProtocolError('request of type %d while a response was being sent' % msg[0])

    def put(self, data):
        """Adds whole tokens to the answer. What was buffered before them is
        sent when the buffer has grown, so that every packet sent so far ends
        at a token boundary: an attention can then be answered by dropping
        the unsent tokens and adding DONE_ATTN, which the client reads as
        the next token."""
        if self.out and len(self.out) + len(data) >= 4 * (self.packet_size - 8):
            self._send(bytes(self.out), last=False)
            self.out.clear()
            if self.check_attention():
                self.out += data
                raise Attention()
        self.out += data

    def _send(self, data, last):
        limit = self.packet_size - 8
        chunks = []
        n = len(data)
        off = 0
        while True:
            piece = data[off:off + limit]
            off += len(piece)
            final = last and off >= n
            chunks.append(struct.pack('>BBHHBB', PKT_REPLY, 1 if final else 0, len(piece) + 8, 0,
                                      self.packet_id, 0))
            chunks.append(piece)
            self.packet_id = (self.packet_id + 1) & 0xFF
            if off >= n:
                break
        self.sock.sendall(b''.join(chunks))

    def flush(self, final=True):
        """Sends what is buffered; final marks the last packet of the
        answer."""
        if self.out or final:
            self._send(bytes(self.out), last=final)
        self.out.clear()

    def discard(self):
        self.out.clear()


# ---------------------------------------------------------------------------
# Tokens common to both protocols

def done_token(token, status, count, wide):
    if wide:
        return struct.pack('<BHHQ', token, status, 0, count)
    return struct.pack('<BHHI', token, status, 0, count & 0xFFFFFFFF)


class Protocol:
    """What a TDS dialect must provide to the connection loop."""

    tds5 = False

    def __init__(self, conn):
        self.conn = conn
        self.wire = conn.wire
        self.server = conn.server

    # token encoders, overridden
    def message(self, m):
        raise NotImplementedError

    def envchange(self, kind, new, old):
        raise NotImplementedError

    def result_header(self, cols):
        raise NotImplementedError

    def outparams(self, cols):
        raise NotImplementedError

    wide_done = False

    def emit(self, events, in_proc=False):
        """Writes the events of one request as tokens and sends the last
        packet. Attention while sending ends the answer with DONE_ATTN."""
        wire = self.wire
        # Which events make a token that ends a statement: every DONE-kind
        # token but the last one says that more follow.
        done_kinds = ('done', 'doneinproc', 'procdone')
        last_done = max([i for i, e in enumerate(events) if e[0] in done_kinds] or [-1])
        shutdown = False
        pace = 0
        try:
            for i, ev in enumerate(events):
                kind = ev[0]
                if wire.check_attention():
                    raise Attention()
                if kind == 'result':
                    _, cols, rows, drop = ev
                    wire.put(self.result_header(cols))
                    if drop is not None:
                        rows = rows[:int(drop)]
                    self.put_rows(rows, pace)
                elif kind == 'rows':
                    # Rows of a result whose header went before (a cursor's
                    # fetch).
                    self.put_rows(ev[1], pace)
                elif kind == 'pace':
                    pace = ev[1]
                elif kind in done_kinds:
                    count, error = (None, ev[1]) if kind == 'procdone' else (ev[1], ev[2])
                    status = 0
                    if i != last_done:
                        status |= DONE_MORE
                    if error:
                        status |= DONE_ERROR
                    if count is not None:
                        status |= DONE_COUNT
                    token = {'done': 0xFD, 'doneinproc': 0xFF, 'procdone': 0xFE}[kind]
                    wire.put(done_token(token, status, count or 0, self.wide_done))
                elif kind == 'msg':
                    wire.put(self.message(ev[1]))
                elif kind == 'rawtok':
                    if ev[1]:
                        wire.put(ev[1])
                elif kind == 'status':
                    wire.put(struct.pack('<Bi', 0x79, ev[1]))
                elif kind == 'outparams':
                    wire.put(self.outparams(ev[1]))
                elif kind == 'env':
                    wire.put(self.envchange(ev[1], ev[2], ev[3]))
                elif kind == 'delay':
                    # What the batch answered before the wait reaches the
                    # client before it (a WAITFOR between two SELECTs: the
                    # first result is there while the server waits).
                    wire.flush(final=False)
                    self.pause(ev[1])
                elif kind == 'drop':
                    wire.flush(final=False)
                    raise Dropped()
                elif kind == 'shutdown':
                    shutdown = True
            if last_done < 0:
                wire.put(done_token(0xFD, 0, 0, self.wide_done))
            wire.flush()
        except Attention:
            wire.discard()
            wire.pending_attention = False
            self.conn.log({'kind': 'attention'})
            wire.put(done_token(0xFD, DONE_ATTN, 0, self.wide_done))
            wire.flush()
        if shutdown:
            self.conn.log({'kind': 'shutdown'})
            self.conn.listener.stop()

    def put_rows(self, rows, pace):
        """Rows go out in runs of about four packets: whole tokens, so that
        an attention still stops at a row. With a pace each row goes in a
        packet of its own, the pause between one and the next (logged as a
        "pause" line once the row before it is sent)."""
        wire = self.wire
        if pace:
            for n, r in enumerate(rows):
                if n:
                    self.conn.log({'kind': 'pause', 'row': n})
                    self.pause(pace)
                wire.put(r)
                wire.flush(final=False)
            return
        run = []
        size = 0
        limit = 4 * (wire.packet_size - 8)
        for r in rows:
            run.append(r)
            size += len(r)
            if size >= limit:
                wire.put(b''.join(run))
                run = []
                size = 0
        if run:
            wire.put(b''.join(run))

    def pause(self, seconds):
        """Waits, answering an attention that comes meanwhile."""
        wire = self.wire
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if wire.check_attention():
                raise Attention()
            select.select([wire.sock], [], [], min(0.05, max(0.0, end - time.monotonic())))

    def answer_attention(self):
        self.conn.log({'kind': 'attention'})
        self.wire.put(done_token(0xFD, DONE_ATTN, 0, self.wide_done))
        self.wire.flush()


# ---------------------------------------------------------------------------
# TDS 7.x

class Tds7Codec(T.Tds7Codec):
    def __init__(self, version):
        super().__init__(version)
        self.key = ('tds7', version)

    def row(self, cols, values, textsize=0):
        if self.version >= 0x73 and len(cols) > 1 and any(v is None for v in values):
            return self.nbcrow(cols, values, textsize)
        return super().row(cols, values, textsize)


def bvarchar(s):
    s = s or ''
    return bytes([len(s)]) + s.encode('utf-16-le')


def usvarchar(s):
    s = s or ''
    return struct.pack('<H', len(s)) + s.encode('utf-16-le')


class Tds7(Protocol):
    def __init__(self, conn, version=0x74):
        super().__init__(conn)
        self.version = version
        self.codec = Tds7Codec(version)
        self.prepared = {}
        self.next_handle = 1

    @property
    def wide_done(self):
        return self.version >= 0x72

    # -- tokens -------------------------------------------------------------
    def message(self, m):
        body = struct.pack('<iBB', m.number, m.state & 0xFF, m.severity & 0xFF)
        body += usvarchar(m.text[:4000]) + bvarchar(m.server[:128]) + bvarchar(m.procedure[:128])
        body += struct.pack('<i' if self.version >= 0x72 else '<H', m.line & (0xFFFFFFFF if self.version >= 0x72
                                                                            else 0xFFFF))
        token = 0xAA if m.is_error else 0xAB
        return bytes([token]) + struct.pack('<H', len(body)) + body

    def envchange(self, kind, new, old):
        if kind == 7:
            body = bytes([7, len(new)]) + new + bytes([len(old)]) + old
        elif kind in (8, 9, 10):
            body = bytes([kind, len(new)]) + new + bytes([len(old)]) + old
        else:
            # The token holds 255 characters a name; DB_NAME () gives a
            # longer database name whole.
            body = bytes([kind]) + bvarchar(str(new)[:255]) + bvarchar(str(old)[:255])
        return b'\xe3' + struct.pack('<H', len(body)) + body

    def result_header(self, cols):
        return self.codec.colmetadata(cols)

    def outparams(self, cols):
        out = bytearray()
        for i, (col, val) in enumerate(cols):
            out += self.codec.returnvalue(i, col, val)
        return bytes(out)

    # -- login ------------------------------------------------------------
    def prelogin(self, data):
        # The answer: version, no encryption, no instance, no MARS.
        opts = [(0, struct.pack('>IH', 0x04140000, 0)), (1, b'\x02'), (2, b'\x00'), (3, b''), (4, b'\x00')]
        head_len = 5 * len(opts) + 1
        head = bytearray()
        body = bytearray()
        for tok, val in opts:
            head += struct.pack('>BHH', tok, head_len + len(body), len(val))
            body += val
        head += b'\xff'
        self.wire.put(bytes(head) + bytes(body))
        self.wire.flush()

    def login(self, data):
        r = T.Reader(data)
        try:
            r.u32()
            client_version = struct.unpack('>I', r.take(4))[0]
            packet_size = r.u32()
            r.take(4 + 4 + 4)
            r.take(4)         # option flags
            r.take(8)         # time zone, collation
            fields = [(r.u16(), r.u16()) for _ in range(9)]
            r.take(6)         # client id

            def field(i, password=False):
                off, n = fields[i]
                raw = data[off:off + 2 * n]
                if len(raw) != 2 * n:
                    raise ValueError('login field outside the packet')
                if password:
                    raw = bytes(((b ^ 0xA5) >> 4 | ((b ^ 0xA5) & 0x0F) << 4) & 0xFF for b in raw)
                return raw.decode('utf-16-le', 'replace')
            host, user, password, app, server = field(0), field(1), field(2, True), field(3), field(4)
            library, language, database = field(6), field(7), field(8)
        except (ValueError, struct.error, IndexError) as e:
            raise ProtocolError('unreadable LOGIN7: %s' % e)
        # The version answered: the client's, bounded by the script's.
        wire_version = {0x70000000: 0x70, 0x71000000: 0x71, 0x71000001: 0x71, 0x72090002: 0x72,
                        0x730A0003: 0x73, 0x730B0003: 0x73, 0x74000004: 0x74}
        cv = wire_version.get(struct.unpack('<I', struct.pack('>I', client_version))[0])
        if cv is None:
            cv = wire_version.get(client_version, 0x74)
        self.version = min(cv, TDS7_VERSIONS[self.server.config.max_tds])
        self.codec = Tds7Codec(self.version)
        self.conn.session = session = E.Session(self.server, self.codec, tds5=False)
        session.language = language or 'us_english'
        self.conn.log({'kind': 'login', 'tds': '%d.%d' % (self.version >> 4, self.version & 0xF), 'user': user,
                       'database': database, 'app': app, 'host': host, 'server': server, 'library': library,
                       'language': language, 'packet_size': packet_size})
        events, ok = session.login(user, password, database)
        if not ok:
            for ev in events:
                self.wire.put(self.message(ev[1]))
            self.wire.put(done_token(0xFD, DONE_ERROR, 0, self.wide_done))
            self.wire.flush()
            self.conn.log({'kind': 'login-failed', 'user': user})
            return False
        if packet_size and 512 <= packet_size <= 32767:
            self.wire.packet_size = packet_size
        for ev in events:
            if ev[0] == 'env':
                self.wire.put(self.envchange(ev[1], ev[2], ev[3]))
            elif ev[0] == 'msg':
                if ev[1].number == E.MSG_LANG_CHANGED:
                    if self.version >= 0x71:
                        self.wire.put(self.envchange(7, T.COLLATION, b''))
                    else:
                        # TDS 7.0 has no collations: the character set of
                        # the char data is named instead.
                        self.wire.put(self.envchange(3, 'cp1252', ''))
                    self.wire.put(self.envchange(2, session.language, ''))
                self.wire.put(self.message(ev[1]))
        prog = 'KV TDS test server'
        ack = struct.pack('<B', 1) + struct.pack('>I', LOGINACK_VERSION[self.version]) + bvarchar(prog) + \
            bytes([4, 20, 0, 0])
        self.wire.put(b'\xad' + struct.pack('<H', len(ack)) + ack)
        self.wire.put(self.envchange(4, str(self.wire.packet_size), '4096'))
        self.wire.put(done_token(0xFD, 0, 0, self.wide_done))
        self.wire.flush()
        return True

    # -- requests ----------------------------------------------------------
    def _skip_headers(self, data):
        if self.version < 0x72 or len(data) < 4:
            return 0
        total = struct.unpack('<I', data[:4])[0]
        if total < 4 or total > len(data):
            raise ProtocolError('bad ALL_HEADERS length %d' % total)
        return total

    def request(self, ptype, data):
        session = self.conn.session
        if ptype == PKT_QUERY:
            start = self._skip_headers(data)
            sql = data[start:].decode('utf-16-le', 'replace')
            self.conn.log({'kind': 'sql', 'sql': sql})
            self.emit(session.run_batch(sql))
        elif ptype == PKT_RPC:
            start = self._skip_headers(data)
            calls = self.parse_rpc(data, start)
            events = []
            for name, params in calls:
                self.conn.log({'kind': 'rpc', 'name': name, 'params': [p.log_field(i) for i, p in enumerate(params, 1)]})
                events += self.run_rpc(name, params)
                if any(e[0] in ('drop', 'shutdown') for e in events):
                    break
            self.emit(events)
        elif ptype == PKT_TM:
            start = self._skip_headers(data)
            r = T.Reader(data, start)
            try:
                req = r.u16()
                kind = {5: 'begin', 7: 'commit', 8: 'rollback', 9: 'save'}.get(req)
                if kind in ('commit', 'rollback') and r.left() >= 1:
                    r.take(r.u8() * 2)            # transaction name
                    if r.left() >= 1 and r.u8() & 1:
                        kind += '+begin'          # and begin the next one
            except ValueError as e:
                raise ProtocolError('unreadable transaction-manager request: %s' % e)
            self.conn.log({'kind': 'tm', 'request': kind or req})
            if kind is None or kind == 'save':
                self.emit([('done', None, False)])
                return
            before = session.trancount
            events = session.tm_request(kind)
            out = []
            if before and not kind.startswith('begin'):
                out.append(('env', 9 if kind.startswith('commit') else 10, b'', struct.pack('<Q', session.spid)))
            if session.trancount:
                out.append(('env', 8, struct.pack('<Q', session.spid), b''))
            self.emit(out + events)
        elif ptype == PKT_BULK:
            self.emit([('msg', Message(4861, 'Bulk copy is not supported by this server.', 16, 1,
                                       self.server.config.name)), ('done', None, True)])
        else:
            raise ProtocolError('unknown request type %d' % ptype)

    def parse_rpc(self, data, start):
        r = T.Reader(data, start)
        calls = []
        try:
            while r.left() > 0:
                n = r.u16()
                if n == 0xFFFF:
                    pid = r.u16()
                    name = PROC_IDS.get(pid, 'proc#%d' % pid)
                else:
                    name = r.take(2 * n).decode('utf-16-le', 'replace')
                r.u16()                      # option flags
                params = []
                while r.left() > 0:
                    b = r.data[r.pos]
                    if b in (0x80, 0xFF, 0xFE):
                        r.pos += 1
                        break
                    pname = r.bvarchar_ucs2()
                    status = r.u8()
                    col, value = self.read_typed(r, pname)
                    params.append(Param(pname or None, value, bool(status & 1), col))
                calls.append((name, params))
        except (ValueError, struct.error, IndexError, OverflowError) as e:
            raise ProtocolError('unreadable RPC: %s' % e)
        return calls

    def read_typed(self, r, name):
        """TYPE_INFO and value of an RPC parameter: (Column, value)."""
        code = r.u8()
        fixed = {T.INT1: ('tinyint', 1), T.BIT: ('bit', 1), T.INT2: ('smallint', 2), T.INT4: ('int', 4),
                 T.INT8: ('bigint', 8), T.DATETIM4: ('smalldatetime', 4), T.FLT4: ('real', 4),
                 T.MONEY: ('money', 8), T.DATETIME: ('datetime', 8), T.FLT8: ('float', 8),
                 T.MONEY4: ('smallmoney', 4)}
        if code in fixed:
            tname, size = fixed[code]
            return T.Column(name, tname, False), T.decode_fixed(code, r.take(size))
        if code in (T.INTN, T.BITN, T.FLTN, T.MONEYN, T.DATETIMN, 0x24):
            maxlen = r.u8()
            n = r.u8()
            raw = r.take(n)
            tname = {T.INTN: {1: 'tinyint', 2: 'smallint', 4: 'int', 8: 'bigint'}.get(maxlen, 'int'),
                     T.BITN: 'bit', T.FLTN: 'real' if maxlen == 4 else 'float',
                     T.MONEYN: 'smallmoney' if maxlen == 4 else 'money',
                     T.DATETIMN: 'smalldatetime' if maxlen == 4 else 'datetime', 0x24: 'binary(16)'}[code]
            col = T.Column(name, tname, True)
            if n == 0:
                return col, None
            if code == 0x24:
                return col, raw
            return col, T.decode_fixed(code if code != T.INTN or n != 1 else T.INT1, raw)
        if code in (T.DECIMALN, T.NUMERICN):
            r.u8()
            prec, scale = r.u8(), r.u8()
            n = r.u8()
            col = T.Column(name, '%s(%d,%d)' % ('decimal' if code == T.DECIMALN else 'numeric',
                                                max(1, min(prec, 38)), min(scale, max(1, min(prec, 38)))), True)
            return col, T.decode_numeric(r.take(n), scale, False) if n else None
        if code in (T.BIGVARCHR, T.BIGCHAR, T.NVARCHAR, T.NCHAR, T.BIGVARBIN, T.BIGBINARY):
            maxlen = r.u16()
            if code in (T.BIGVARCHR, T.BIGCHAR, T.NVARCHAR, T.NCHAR) and self.version >= 0x71:
                r.take(5)
            if maxlen == 0xFFFF:
                total = r.u64()
                if total == 0xFFFFFFFFFFFFFFFF:
                    raw = None
                else:
                    parts = []
                    while True:
                        n = r.u32()
                        if n == 0:
                            break
                        parts.append(r.take(n))
                    raw = b''.join(parts)
            else:
                n = r.u16()
                raw = None if n == 0xFFFF else r.take(n)
            wide = code in (T.NVARCHAR, T.NCHAR)
            binary = code in (T.BIGVARBIN, T.BIGBINARY)
            size = max(1, min(8000, (maxlen // 2 if wide else maxlen) if maxlen != 0xFFFF else 8000))
            tname = ('varbinary' if binary else 'varchar') + '(%d)' % size
            col = T.Column(name, tname, True)
            if raw is None:
                return col, None
            if binary:
                return col, raw
            return col, raw.decode('utf-16-le' if wide else 'cp1252', 'replace')
        if code in (T.TEXT, T.NTEXT, T.IMAGE):
            r.u32()
            if code != T.IMAGE and self.version >= 0x71:
                r.take(5)
            n = r.i32()
            raw = None if n < 0 else r.take(n)
            col = T.Column(name, 'image' if code == T.IMAGE else 'text', True)
            if raw is None or code == T.IMAGE:
                return col, raw
            return col, raw.decode('utf-16-le' if code == T.NTEXT else 'cp1252', 'replace')
        if code in (0x28, 0x29, 0x2A, 0x2B):
            scale = 0 if code == 0x28 else r.u8()
            n = r.u8()
            raw = r.take(n)
            col = T.Column(name, 'datetime', True)
            if n == 0:
                return col, None
            return col, _decode_msdate(code, scale, raw)
        raise ProtocolError('parameter %s has type 0x%02X, which this server does not read' % (name, code))

    # -- the procedures that carry SQL -----------------------------------
    def run_rpc(self, name, params):
        session = self.conn.session
        low = name.lower()
        if low == 'sp_executesql':
            if not params:
                return self._rpc_error(name, 'Procedure expects parameter \'@statement\'.')
            sql = str(params[0].value or '')
            decl = params[1].value if len(params) > 1 else ''
            return self._sql_in_proc(sql, _name_values(decl, params[2:]))
        if low in ('sp_prepare', 'sp_prepexec'):
            # @handle output, @params, @stmt [, @options] then, for prepexec, the values
            if len(params) < 3:
                return self._rpc_error(name, 'Procedure expects parameters @handle, @params, @stmt.')
            handle = self.next_handle
            self.next_handle += 1
            self.prepared[handle] = (str(params[2].value or ''), params[1].value or '')
            events = []
            values = _name_values(params[1].value, params[3:]) if low == 'sp_prepexec' else []
            if low == 'sp_prepexec':
                events = self._sql_in_proc(self.prepared[handle][0], values, finish=False)
            out = [(T.Column(params[0].name or '@handle', 'int', True), handle)]
            return self._finish(events, out, values)
        if low == 'sp_execute':
            if not params:
                return self._rpc_error(name, 'Procedure expects parameter @handle.')
            stmt = self.prepared.get(params[0].value)
            if stmt is None:
                return self._rpc_error(name, 'Could not find prepared statement with handle %s.' % params[0].value,
                                       8179)
            return self._sql_in_proc(stmt[0], _name_values(stmt[1], params[1:]))
        if low == 'sp_unprepare':
            if params:
                self.prepared.pop(params[0].value, None)
            return [('status', 0), ('procdone', False)]
        return session.run_rpc(name, params)

    def _rpc_error(self, name, text, number=201):
        m = Message(number, text, 16, 1, self.server.config.name, name)
        return [('msg', m), ('status', 1), ('procdone', True)]

    def _sql_in_proc(self, sql, params, finish=True):
        events = self.conn.session.run_batch(sql, params)
        if not finish:
            return events
        return self._finish(events, [], params)

    def _finish(self, events, out, params):
        inner = [('doneinproc',) + e[1:] if e[0] == 'done' else e for e in events]
        if any(e[0] in ('drop', 'shutdown') for e in inner):
            return inner
        outs = list(out) + [(p.column or T.Column(p.name or '', E._guess_type(p.value)), p.value)
                            for p in params if p.output]
        inner.append(('status', 0))
        if outs:
            inner.append(('outparams', outs))
        inner.append(('procdone', any(e[0] == 'doneinproc' and e[2] for e in inner)))
        return inner


def _name_values(decl, values):
    """Gives the unnamed values of sp_executesql and its kind the names of
    the declaration list ("@P1 int, @P2 varchar(10) output")."""
    names = []
    depth = 0
    cur = ''
    for ch in str(decl or ''):
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
        if ch == ',' and depth == 0:
            names.append(cur)
            cur = ''
        else:
            cur += ch
    if cur.strip():
        names.append(cur)
    names = [n.split()[0] for n in names if n.split()]
    out = []
    for i, p in enumerate(values):
        name = p.name or (names[i] if i < len(names) else None)
        out.append(Param(name, p.value, p.output, p.column))
    return out


def _decode_msdate(code, scale, raw):
    base = datetime.datetime(1, 1, 1)
    if code == 0x28:
        return base + datetime.timedelta(days=int.from_bytes(raw[:3], 'little'))
    tlen = len(raw) - (3 if code != 0x29 else 0) - (2 if code == 0x2B else 0)
    ticks = int.from_bytes(raw[:tlen], 'little')
    t = datetime.timedelta(microseconds=ticks * 10 ** 6 // 10 ** scale)
    if code == 0x29:
        return datetime.datetime(1900, 1, 1) + t
    days = int.from_bytes(raw[tlen:tlen + 3], 'little')
    return base + datetime.timedelta(days=days) + t


# ---------------------------------------------------------------------------
# One client

class Connection(threading.Thread):
    counter = 0
    counter_lock = threading.Lock()

    def __init__(self, listener, sock, addr):
        super().__init__(daemon=True)
        self.listener = listener
        self.server = listener.server
        self.sock = sock
        self.wire = Wire(sock)
        self.session = None
        self.proto = None
        with Connection.counter_lock:
            Connection.counter += 1
            self.cid = Connection.counter

    def log(self, entry):
        """A line of the call log from {'kind': ..., key: value, ...}; a
        'params' entry gives one field for each parameter."""
        fields = [('conn', self.cid)]
        for k, v in entry.items():
            if k == 'kind':
                continue
            if k == 'params':
                fields += v
            elif v is not None and v != '':
                fields.append((k, v))
        self.server.log(entry['kind'], fields)

    def run(self):
        try:
            self.serve()
        except Dropped:
            self.log({'kind': 'dropped'})
        except Closed:
            self.log({'kind': 'disconnect'})
        except ProtocolError as e:
            self.log({'kind': 'protocol-error', 'reason': str(e)})
            sys.stderr.write('tds_server: connection %d: %s\n' % (self.cid, e))
        except ConnectionError:
            # The client went away in the middle of an answer.
            if self.session is not None:
                self.log({'kind': 'disconnect'})
        except OSError:
            pass
        except Exception:        # a fault of this server: keep serving the others
            sys.stderr.write('tds_server: connection %d failed:\n%s' % (self.cid, traceback.format_exc()))
            self.log({'kind': 'server-fault'})
        finally:
            if self.session is not None:
                self.session.close()
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.sock.close()
            self.listener.forget(self)

    def serve(self):
        while not self.server.stopping.is_set():
            msg = self.wire.read_message()
            if msg is None:
                if self.session is not None:
                    self.log({'kind': 'disconnect'})
                return
            ptype, data = msg
            if self.proto is None:
                if ptype == PKT_PRELOGIN:
                    self.proto = Tds7(self)
                    self.proto.prelogin(data)
                    continue
                if ptype == PKT_LOGIN7:
                    self.proto = Tds7(self)
                elif ptype == PKT_LOGIN5:
                    import tds5
                    self.proto = tds5.Tds5(self)
                else:
                    raise ProtocolError('the first request is of type %d, not a login' % ptype)
            if self.session is None:
                if ptype == PKT_PRELOGIN:
                    self.proto.prelogin(data)
                    continue
                if ptype not in (PKT_LOGIN7, PKT_LOGIN5):
                    raise ProtocolError('request of type %d before the login' % ptype)
                if not self.proto.login(data):
                    return
                continue
            if ptype == PKT_ATTN:
                self.proto.answer_attention()
                continue
            self.proto.request(ptype, data)


class Listener:
    def __init__(self, server, host, port):
        self.server = server
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.conns = set()
        self.lock = threading.Lock()

    def forget(self, conn):
        with self.lock:
            self.conns.discard(conn)

    def serve_forever(self):
        while not self.server.stopping.is_set():
            try:
                r, _, _ = select.select([self.sock], [], [], 0.2)
            except (OSError, ValueError):
                break
            if not r:
                continue
            try:
                sock, addr = self.sock.accept()
            except OSError:
                continue
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Connection(self, sock, addr)
            with self.lock:
                self.conns.add(conn)
            conn.start()

    def stop(self):
        self.server.stopping.set()

    def close(self):
        self.sock.close()
        with self.lock:
            conns = list(self.conns)
        for c in conns:
            try:
                c.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for c in conns:
            c.join(2)


def main(argv=None):
    ap = argparse.ArgumentParser(description='TDS test server (TDS 7.x and 5.0) answering from a JSON script '
                                             'and SQLite.')
    ap.add_argument('--script', default=os.environ.get('KV_STANDIN_SCRIPT'),
                    help='JSON script (default: $KV_STANDIN_SCRIPT; none: user sa with an empty password)')
    ap.add_argument('--server', help='name of the server in a script that has several')
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--port', type=int, default=0, help='port to listen on (0: a free one)')
    ap.add_argument('--port-file', help='write the port here once listening')
    ap.add_argument('--log', default=os.environ.get('KV_STANDIN_LOG'),
                    help="call log, one line per request (default: $KV_STANDIN_LOG, else the script's callLog)")
    ap.add_argument('--workdir', help='folder for the SQLite files of databases the script gives no file')
    args = ap.parse_args(argv)
    try:
        config = E.load_script(args.script, args.server)
        if args.log:
            config.log = os.path.abspath(args.log)
        own_dir = None
        workdir = args.workdir
        if workdir is None:
            own_dir = tempfile.TemporaryDirectory(prefix='kvtds')
            workdir = own_dir.name
        server = E.Server(config, workdir)
    except E.ScriptError as e:
        sys.stderr.write('tds_server: %s\n' % e)
        return 2
    except OSError as e:
        sys.stderr.write('tds_server: %s\n' % e)
        return 2
    try:
        listener = Listener(server, args.host, args.port)
    except OSError as e:
        sys.stderr.write('tds_server: cannot listen on %s:%d: %s\n' % (args.host, args.port, e.strerror))
        return 2

    def on_signal(signum, frame):
        server.stopping.set()
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    if args.port_file:
        tmp = args.port_file + '.tmp'
        with open(tmp, 'w') as f:
            f.write('%d\n' % listener.port)
        os.replace(tmp, args.port_file)
    print('listening on %s:%d' % (args.host, listener.port), flush=True)
    try:
        listener.serve_forever()
    finally:
        listener.close()
        server.close()
        if own_dir is not None:
            own_dir.cleanup()
    return 0


if __name__ == '__main__':
    # Run as the module itself, so that the TDS 5.0 part (which imports this
    # module) and the connection loop share one set of classes.
    import tds_server
    sys.exit(tds_server.main())
