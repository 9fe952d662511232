"""The TDS test server driven through the real FreeTDS: tsql, FreeTDS's ODBC
driver through unixODBC and pyodbc, and the DB-Library and Client-Library
clients beside this file (built by CMake; their paths come in
KV_TDS_DBLIB_CLIENT and KV_TDS_CT_CLIENT).

Usage: tds_server_test.py [-v] [tds7|tds5|server]
"""

import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, 'tds_server.py')
TDSODBC = '/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so'


def _in_poll(tid):
    """Whether the thread is blocked in poll(2) or ppoll(2) (x86-64
    numbers), where the client libraries wait for the server."""
    try:
        with open('/proc/self/task/%d/syscall' % tid) as f:
            return f.read().split(' ', 1)[0] in ('7', '271')
    except OSError:
        return False


def escape_free(value):
    return value.replace('\\t', '\t').replace('\\n', '\n').replace('\\r', '\r').replace('\\\\', '\\')


class ServerProcess:
    """A server started on a free port from a script, with a freetds.conf
    and an odbcinst.ini of its own; stopped by stop()."""

    def __init__(self, script, name='kvtest'):
        self.dir = tempfile.mkdtemp(prefix='kvtds')
        self.name = name
        self.script = os.path.join(self.dir, 'script.json')
        with open(self.script, 'w') as f:
            json.dump(script, f)
        self.log_path = os.path.join(self.dir, 'calls.log')
        self.err_path = os.path.join(self.dir, 'server.err')
        port_file = os.path.join(self.dir, 'port')
        self.err = open(self.err_path, 'w')
        self.proc = subprocess.Popen([sys.executable, SERVER, '--script', self.script, '--port-file', port_file,
                                      '--log', self.log_path, '--workdir', self.dir],
                                     stdout=subprocess.PIPE, stderr=self.err, text=True)
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError('the server did not start: ' + open(self.err_path).read())
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())
        self.conf = os.path.join(self.dir, 'freetds.conf')
        with open(self.conf, 'w') as f:
            f.write('[global]\n\ttext size = 1000000\n\tclient charset = UTF-8\n')
            for section, version in (('kvtest', '7.4'), ('kvtest70', '7.0'), ('kvtest71', '7.1'),
                                     ('kvtest72', '7.2'), ('kvtest73', '7.3'), ('kvtest5', '5.0')):
                f.write('[%s]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = %s\n' % (section, self.port, version))
                if version != '5.0':
                    f.write('\tencryption = off\n')
        with open(os.path.join(self.dir, 'odbcinst.ini'), 'w') as f:
            f.write('[FreeTDS]\nDriver = %s\n' % TDSODBC)
        open(os.path.join(self.dir, 'odbc.ini'), 'w').close()
        self.env = dict(os.environ, FREETDSCONF=self.conf, ODBCSYSINI=self.dir,
                        ODBCINI=os.path.join(self.dir, 'odbc.ini'), HOME=self.dir)
        self.env.pop('TDSDUMP', None)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        self.err.close()
        self.proc.stdout.close()
        return code

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def calls(self):
        """The call log as (kind, [(key, value), ...])."""
        out = []
        if not os.path.exists(self.log_path):
            return out
        with open(self.log_path, encoding='utf-8') as f:
            for line in f:
                kind, *fields = line.rstrip('\n').split('\t')
                out.append((kind, [tuple(escape_free(x) for x in fl.split('=', 1)) for fl in fields]))
        return out

    def calls_until(self, done, timeout=10):
        """The call log once done(calls) holds: the server writes a
        connection's last line after its client may have ended."""
        deadline = time.monotonic() + timeout
        while True:
            calls = self.calls()
            if done(calls) or time.monotonic() > deadline:
                return calls
            time.sleep(0.02)

    def run_and_cancel(self, cursor, sql, timeout=30):
        """Runs sql on a pyodbc cursor in another thread and cancels it
        (Cursor.cancel) once the server has it: a wait on a condition, not
        on a time. Answers whether the thread ended within timeout, what
        the execution ended with ('finished' or its SQLSTATE), and whether
        an attention reached the server; the seconds from the cancel to the
        end of the execution are left in cancel_seconds (None when it did
        not end)."""
        import pyodbc
        start = len(self.calls())
        outcome = {}

        def execute():
            try:
                cursor.execute(sql)
                outcome['result'] = 'finished'
            except pyodbc.Error as error:
                outcome['result'] = error.args[0]
            outcome['ended'] = time.monotonic()

        runner = threading.Thread(target=execute)
        runner.start()
        self.calls_until(lambda calls: any(kind in ('sql', 'rpc', 'dynamic') and sql in str(dict(fields))
                                           for kind, fields in calls[start:]), timeout)
        cancelled = time.monotonic()
        cursor.cancel()
        runner.join(timeout)
        self.cancel_seconds = outcome['ended'] - cancelled if 'ended' in outcome else None
        return (not runner.is_alive(), outcome.get('result'),
                'attention' in [kind for kind, _ in self.calls()[start:]])

    def fetch_and_cancel(self, cursor, sql, after_rows=1, waiting=True, timeout=30):
        """Runs sql on a pyodbc cursor in another thread, fetching its rows
        one at a time, and cancels it (Cursor.cancel) once that thread has
        fetched after_rows rows and, when waiting, is blocked in the client
        library's wait for the next one (its poll, seen in /proc): a wait on
        what the thread does, not on a time. Answers whether the thread
        ended within timeout, the rows it fetched, what the fetching ended
        with ('finished' or its SQLSTATE) and the seconds from the cancel to
        that end."""
        import pyodbc
        got = []
        outcome = {}
        started = threading.Event()

        def fetch():
            outcome['tid'] = threading.get_native_id()
            started.set()
            try:
                cursor.execute(sql)
                while True:
                    row = cursor.fetchone()
                    if row is None:
                        break
                    got.append(row[0])
                outcome['result'] = 'finished'
            except pyodbc.Error as error:
                outcome['result'] = error.args[0]
            outcome['ended'] = time.monotonic()

        runner = threading.Thread(target=fetch)
        runner.start()
        started.wait(timeout)
        deadline = time.monotonic() + timeout
        while len(got) < after_rows and runner.is_alive() and time.monotonic() < deadline:
            time.sleep(0.001)
        while waiting and runner.is_alive() and time.monotonic() < deadline and not _in_poll(outcome['tid']):
            time.sleep(0.001)
        cancelled = time.monotonic()
        cursor.cancel()
        runner.join(timeout)
        return (not runner.is_alive(), list(got), outcome.get('result'),
                outcome['ended'] - cancelled if 'ended' in outcome else None)

    def run(self, argv, commands, timeout=30):
        r = subprocess.run(argv, input=commands, capture_output=True, text=True, errors='replace', env=self.env,
                           timeout=timeout)
        return r.stdout.splitlines(), r.returncode

    def dblib(self, commands, user='sa', password='secret', section='kvtest', database=None):
        argv = [os.environ['KV_TDS_DBLIB_CLIENT'], section, user, password] + ([database] if database else [])
        return self.run(argv, ''.join(c + '\n' for c in commands))[0]

    def ct(self, commands, user='sa', password='secret', section='kvtest5'):
        argv = [os.environ['KV_TDS_CT_CLIENT'], section, user, password]
        return self.run(argv, ''.join(c + '\n' for c in commands))[0]

    def tsql(self, sql, user='sa', password='secret', section='kvtest'):
        lines, code = self.run(['tsql', '-S', section, '-U', user, '-P', password], sql + '\ngo\nexit\n')
        return lines, code

    def odbc(self, user='sa', password='secret', database=None, autocommit=True, version='7.4'):
        import pyodbc
        os.environ['ODBCSYSINI'] = self.dir
        os.environ['ODBCINI'] = os.path.join(self.dir, 'odbc.ini')
        text = 'DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%d;UID=%s;PWD=%s;TDS_Version=%s' % (self.port, user, password,
                                                                                         version)
        if database:
            text += ';DATABASE=' + database
        return pyodbc.connect(text, autocommit=autocommit, timeout=10)


def section(lines, start, end=('status', 'cols', 'result')):
    """The lines from the first one equal to start up to the next line
    that begins with one of end (a "status" line included)."""
    i = lines.index(start)
    out = [lines[i]]
    for line in lines[i + 1:]:
        if line.startswith(end):
            if line.startswith('status'):
                out.append(line)
            break
        out.append(line)
    return out


TYPE_COLUMNS = [
    {'name': 'ti', 'type': 'tinyint'}, {'name': 'si', 'type': 'smallint'}, {'name': 'i', 'type': 'int'},
    {'name': 'bi', 'type': 'bigint'}, {'name': 'b', 'type': 'bit', 'nullable': False},
    {'name': 'r', 'type': 'real'}, {'name': 'f', 'type': 'float'}, {'name': 'm', 'type': 'money'},
    {'name': 'sm', 'type': 'smallmoney'}, {'name': 'dt', 'type': 'datetime'},
    {'name': 'sdt', 'type': 'smalldatetime'}, {'name': 'de', 'type': 'decimal', 'precision': 10, 'scale': 2},
    {'name': 'nu', 'type': 108, 'precision': 20, 'scale': 5}, {'name': 'c', 'type': 'char', 'length': 5},
    {'name': 'vc', 'type': 'varchar(20)'}, {'name': 'bn', 'type': 'binary(4)'},
    {'name': 'vb', 'type': 'varbinary', 'length': 8}, {'name': 'tx', 'type': 'text'},
    {'name': 'im', 'type': 'image'}, {'name': 'i4', 'type': 56, 'nullable': False},
    {'name': 'f8', 'type': 'float', 'nullable': False}, {'name': 'm8', 'type': 'money', 'nullable': False},
    {'name': 'd8', 'type': 'datetime', 'nullable': False},
    {'name': 'd4', 'type': 'smalldatetime', 'nullable': False},
    {'name': 'n4', 'type': 38, 'length': 4}, {'name': 'ts', 'type': 'timestamp', 'nullable': True},
]
TYPE_ROWS = [
    [255, -32768, 2147483647, 9000000000, 1, 1.5, -2.25, '922337203685477.5807', '-214748.3648',
     '2024-02-29 23:59:59.997', '2024-02-29 12:34', '-12345678.91', '123456789012345.67891', 'ab', 'hello',
     {'hex': '0102'}, {'hex': 'deadbeef'}, 'long text \u00e9', {'hex': '00ff'}, -1, 0.5, 1,
     '1900-01-01 00:00:01', '1900-01-02 00:01', 7, {'hex': '0000000000000001'}],
    [None, None, None, None, 0, None, None, None, None, None, None, None, None, None, None, None, None, None,
     None, 0, 0, 0, '1900-01-01', '1900-01-01', None, None],
]


def main_script():
    return {'servers': [{
        'name': 'KVTEST',
        'settings': {'procedure.addone': '@in int, @out int output', 'procedure.echo': '@a varchar(20) output'},
        'users': [{'name': 'sa', 'password': 'secret'}, {'name': 'ann', 'password': 'pw2', 'database': 'pubs'},
                  {'name': 'locked', 'password': 'locked', 'state': 'locked'},
                  {'name': 'old', 'password': 'expired', 'state': 'expired'}],
        'databases': [{'name': 'master'}, {'name': 'pubs', 'sqlite': {'file': 'pubs.db', 'setup': [
            'create table parent (id int not null primary key, name varchar(20) not null)',
            'create table child (id int primary key, parent_id int references parent(id), note text)',
            'create unique index child_note on child (parent_id, id)',
            'create view vparent as select id, name from parent',
            "insert into parent values (1, 'one'), (2, 'two')",
            "insert into child values (10, 1, 'x'), (11, 1, NULL)"]}}],
        'defaultDatabase': 'master',
        'rules': [
            {'sql': 'select types', 'results': [{'columns': TYPE_COLUMNS, 'rows': TYPE_ROWS}]},
            {'sql': 'select big', 'vendor': {'repeat': '40000'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}, {'name': 's', 'type': 'varchar(30)'}],
                          'rows': [[1, 'a row of some length'], [2, 'another row']]}]},
            {'sql': 'select lost', 'drop': {'step': 'fetch', 'row': 3},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select failing', 'fail': {'step': 'fetch', 'row': 2, 'number': 8134, 'severity': 16,
                                               'text': 'Divide by zero error encountered.'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select slow', 'vendor': {'delay': '3'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1]]}]},
            {'sql': 'select paced', 'vendor': {'pace': '0.2'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select crawling', 'vendor': {'pace': '30'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select msgs', 'results': [
                {'message': {'number': 5001, 'severity': 10, 'state': 2, 'text': 'a note', 'procedure': 'p',
                             'line': 7}},
                {'count': 3},
                {'message': {'number': 5002, 'severity': 16, 'state': 3, 'text': 'a failure', 'line': 9}},
                {'count': 0}]},
            {'sql': 'select 3 as n', 'uses': 1,
             'fail': {'step': 'prepare', 'number': 7726, 'severity': 16, 'text': 'prepare refused'}},
            {'sql': 'select 4 as n', 'uses': 1,
             'fail': {'step': 'prepare', 'number': 3803, 'severity': 16, 'text': 'declare refused'}},
            {'sql': 'update counted', 'match': 'prefix', 'uses': 2,
             'responses': [{'results': [{'count': 3}]}, {'results': [{'count': 5}]}]},
            {'sql': 'exec addone ?, ?', 'results': [
                {'columns': [{'name': 'x', 'type': 'int'}], 'rows': [[1], [2]]}, {'status': 7},
                {'outputs': [{'name': '@out', 'type': 'int', 'value': 99}]}]},
        ]}]}


class Tds7Tests(unittest.TestCase):
    """TDS 7.x: DB-Library (the SQL Server driver's library), tsql and
    FreeTDS's ODBC driver."""

    @classmethod
    def setUpClass(cls):
        cls.srv = ServerProcess(main_script())

    @classmethod
    def tearDownClass(cls):
        code = cls.srv.stop()
        err = cls.srv.stderr()
        cls.srv.cleanup()
        assert code == 0, 'the server ended with %r' % code
        assert 'Traceback' not in err, err

    def test_login(self):
        cases = [('sa', 'secret', None), ('sa', 'wrong', "msg 18456 14 1 - 1 Login failed for user 'sa'."),
                 ('nobody', 'x', "msg 18456 14 1 - 1 Login failed for user 'nobody'."),
                 ('locked', 'locked', 'msg 18486 14 1 - 1 Login failed for user \'locked\' because the account '
                                      'is currently locked out. The system administrator can unlock it.'),
                 ('old', 'expired', "msg 18488 14 1 - 1 Login failed for user 'old'. Reason: The password of the "
                                    "account has expired.")]
        for user, password, message in cases:
            with self.subTest(user=user, password=password):
                out = self.srv.dblib(['dbname'], user=user, password=password)
                if message is None:
                    self.assertIn('login ok', out)
                    self.assertIn('dbname master', out)
                else:
                    self.assertIn('login failed', out)
                    self.assertIn(message, out)
        # the user's own database, a database asked for at login, one that does not exist
        self.assertIn('dbname pubs', self.srv.dblib(['dbname'], user='ann', password='pw2'))
        self.assertIn('dbname pubs', self.srv.dblib(['dbname'], database='pubs'))
        out = self.srv.dblib(['dbname'], database='nosuch')
        self.assertIn('login failed', out)
        self.assertTrue(any(line.startswith('msg 4060 ') for line in out), out)
        lines, code = self.srv.tsql('select 6 * 7')
        self.assertIn('42', lines)
        lines, code = self.srv.tsql('select 1', password='wrong')
        self.assertNotEqual(code, 0)

    def test_use_database(self):
        out = self.srv.dblib(['use pubs', 'dbname', 'sql select count(*) from parent', 'sql use master', 'dbname',
                              'use nosuch', 'dbname'])
        self.assertEqual(out[out.index('use ok') - 1], "msg 5701 0 1 - 1 Changed database context to 'pubs'.")
        self.assertIn('dbname pubs', out)
        self.assertIn('row 2', out)
        self.assertEqual(out.count('dbname master'), 2)
        self.assertTrue(any(line.startswith('msg 911 16 ') for line in out), out)

    def test_every_type_and_null_through_dblib(self):
        out = self.srv.dblib(['sql select types'])
        # name, DB-Library type (N-types resolved by width), length, variable, user type
        cols = ['col 1 ti 48 1 1 5', 'col 2 si 52 2 1 6', 'col 3 i 56 4 1 7', 'col 4 bi 127 8 1 0',
                'col 5 b 50 1 0 16', 'col 6 r 59 4 1 23', 'col 7 f 62 8 1 8', 'col 8 m 60 8 1 11',
                'col 9 sm 122 4 1 21', 'col 10 dt 61 8 1 12', 'col 11 sdt 58 4 1 22', 'col 12 de 106 9 1 24',
                'col 13 nu 108 13 1 10', 'col 14 c 47 20 1 1', 'col 15 vc 47 80 1 2', 'col 16 bn 45 4 1 3',
                'col 17 vb 45 8 1 4', 'col 18 tx 35 2147483647 1 19', 'col 19 im 34 2147483647 1 20',
                'col 20 i4 56 4 0 7', 'col 21 f8 62 8 0 8', 'col 22 m8 60 8 0 11', 'col 23 d8 61 8 0 12',
                'col 24 d4 58 4 0 22', 'col 25 n4 56 4 1 7', 'col 26 ts 45 8 1 80']
        for want in cols:
            self.assertIn(want, out)
        rows = [line for line in out if line.startswith('row ')]
        self.assertEqual(rows, [
            'row 255|-32768|2147483647|9000000000|1|1.5|-2.25|9223372036854775807|-2147483648|45349,25919999|'
            '45349,754|-12345678.91|123456789012345.67891|ab   |hello|0x01020000|0xdeadbeef|long text \u00e9|'
            '0x00ff|-1|0.5|10000|0,300|1,1|7|0x0000000000000001',
            'row NULL|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|'
            '0|0|0|0,0|0,0|NULL|NULL'])
        self.assertIn('count 2', out)

    def test_every_tds7_version_reads_the_same_rows(self):
        want = [line for line in self.srv.dblib(['sql select types']) if line.startswith(('row', 'col'))]
        for section_name in ('kvtest70', 'kvtest71', 'kvtest72', 'kvtest73'):
            with self.subTest(version=section_name):
                got = [line for line in self.srv.dblib(['sql select types'], section=section_name)
                       if line.startswith(('row', 'col'))]
                self.assertEqual(got, want)
        versions = [dict(f).get('tds') for k, f in self.srv.calls() if k == 'login']
        self.assertTrue({'7.0', '7.1', '7.2', '7.3', '7.4'} <= set(versions), versions)

    def test_every_type_through_odbc(self):
        import datetime
        import decimal
        con = self.srv.odbc()
        rows = con.cursor().execute('select types').fetchall()
        D = decimal.Decimal
        self.assertEqual(tuple(rows[0]), (
            255, -32768, 2147483647, 9000000000, True, 1.5, -2.25, D('922337203685477.5807'), D('-214748.3648'),
            datetime.datetime(2024, 2, 29, 23, 59, 59, 997000), datetime.datetime(2024, 2, 29, 12, 34),
            D('-12345678.91'), D('123456789012345.67891'), 'ab   ', 'hello', b'\x01\x02\x00\x00', b'\xde\xad\xbe\xef',
            'long text \u00e9', b'\x00\xff', -1, 0.5, D('1.0000'), datetime.datetime(1900, 1, 1, 0, 0, 1),
            datetime.datetime(1900, 1, 2, 0, 1), 7, b'\x00' * 7 + b'\x01'))
        self.assertEqual(tuple(rows[1])[:4], (None, None, None, None))
        self.assertEqual(tuple(rows[1])[19:22], (0, 0.0, D('0.0000')))
        con.close()

    def test_messages(self):
        out = self.srv.dblib(['sql select msgs', "sql print 'hello'", "sql raiserror('boom', 16, 2)",
                              'sql select * from nosuch', 'sql select from where', 'sql select failing'])
        for want in ['msg 5001 10 2 p 7 a note', 'count 3', 'msg 5002 16 3 - 9 a failure', 'msg 0 0 1 - 1 hello',
                     'msg 50000 16 2 - 1 boom', "msg 208 16 1 - 1 Invalid object name 'nosuch'.",
                     "msg 102 15 1 - 1 Incorrect syntax near 'from'.",
                     'msg 8134 16 1 - 1 Divide by zero error encountered.']:
            self.assertIn(want, out)
        # the failing fetch: the rows before it, then the message
        i = out.index('msg 8134 16 1 - 1 Divide by zero error encountered.')
        self.assertEqual(out[i - 1], 'row 1')
        self.assertGreaterEqual(out.count('fail'), 3)

    def test_rpc_with_status_and_output_parameters(self):
        out = self.srv.dblib(['rpc addone @in=int:5 @out=int:0:out', 'rpc echo @a=char:hi:out',
                              'rpc nosuchproc @a=int:1', 'sql exec sp_server_info 1'])
        self.assertEqual(section(out, 'cols 1'), ['cols 1', 'col 1 x 56 4 1 7', 'row 1', 'row 2', 'count 2',
                                                  'status 7'])
        self.assertIn('ret @out 56 99', out)
        # a declared procedure without a rule: status 0, the output echoes its input
        self.assertIn('ret @a 39 hi', out)
        self.assertIn("msg 2812 16 62 - 1 Could not find stored procedure 'nosuchproc'.", out)
        self.assertIn('row 1|DBMS_NAME|SQL Server', out)
        rpcs = [f for k, f in self.srv.calls() if k == 'rpc']
        self.assertIn([('@in', '5'), ('@out output', '0')], [f[2:] for f in rpcs if ('name', 'addone') in f])

    def test_rule_uses_answer_in_turn(self):
        out = self.srv.dblib(['sql update counted set a = 1', 'sql update counted set a = 2',
                              'sql update counted set a = 3'])
        self.assertIn('count 3', out)
        self.assertIn('count 5', out)
        # the third use is past the rule: SQLite answers (no such table)
        self.assertIn("msg 208 16 1 - 1 Invalid object name 'counted'.", out)

    def test_cancel(self):
        out = self.srv.dblib(['cancel select big', 'sql select 7'])
        self.assertEqual(out[out.index('first row') + 1:], ['cancel ok', 'cols 1', 'col 1  56 4 1 7', 'row 7',
                                                             'count 1'])
        con = self.srv.odbc()
        cur = con.cursor()
        cur.execute('select big')
        cur.fetchone()
        cur.cancel()
        self.assertEqual(cur.execute('select 8').fetchone()[0], 8)
        con.close()
        self.assertGreaterEqual(sum(1 for k, f in self.srv.calls() if k == 'attention'), 2)

    def test_paced_rows(self):
        # Each row goes alone, a pause logged before the next; an attention
        # in a pause ends the answer there.
        con = self.srv.odbc()
        cur = con.cursor()
        start = len(self.srv.calls())
        self.assertEqual([r[0] for r in cur.execute('select paced').fetchall()], [1, 2, 3])
        self.assertEqual([dict(f).get('row') for k, f in self.srv.calls()[start:] if k == 'pause'], ['1', '2'])
        start = len(self.srv.calls())
        cur.execute('select crawling')
        self.assertEqual(cur.fetchone()[0], 1)
        self.srv.calls_until(lambda calls: any(k == 'pause' for k, _ in calls[start:]))
        cur.cancel()
        self.assertEqual(cur.execute('select 8').fetchone()[0], 8)
        con.close()
        kinds = [k for k, _ in self.srv.calls()[start:]]
        self.assertIn('attention', kinds)
        self.assertEqual(kinds.count('pause'), 1, 'the answer ended in its first pause')

    def test_query_time_out_cancels_a_slow_answer(self):
        out = self.srv.dblib(['timeout 1', 'sql select slow'])
        self.assertTrue(any(line.startswith('err 20003 ') for line in out), out)

    def test_lost_connection(self):
        out = self.srv.dblib(['sql select lost', 'sql select 1'])
        self.assertEqual(out[out.index('col 1 n 56 4 1 7') + 1:out.index('col 1 n 56 4 1 7') + 3], ['row 1', 'row 2'])
        self.assertTrue(any(line.startswith('err 20017 ') for line in out), out)
        self.assertIn('dead', out)
        import pyodbc
        con = self.srv.odbc()
        with self.assertRaises(pyodbc.Error) as cm:
            con.cursor().execute('select lost').fetchall()
        self.assertIn('Unexpected EOF from the server (20017)', str(cm.exception))
        # the server goes on serving
        self.assertIn('row 1', self.srv.dblib(['sql select 1']))

    def test_sqlite_tables_and_private_transactions(self):
        import pyodbc
        a = self.srv.odbc(database='pubs', autocommit=False)
        b = self.srv.odbc(database='pubs')
        ca, cb = a.cursor(), b.cursor()
        ca.execute('create table tx (id int primary key, name varchar(10), amount money, at datetime)')
        a.commit()
        ca.execute("insert into tx values (1, 'one', 1.25, '2024-05-06 07:08:09')")
        self.assertEqual(ca.rowcount, 1)
        self.assertEqual(cb.execute('select count(*) from tx').fetchone()[0], 0)
        a.commit()
        self.assertEqual(cb.execute('select count(*) from tx').fetchone()[0], 1)
        ca.execute("insert into tx values (2, 'two', 2, NULL)")
        a.rollback()
        self.assertEqual(cb.execute('select count(*) from tx').fetchone()[0], 1)
        ca.execute('update tx set amount = amount * 2 where id = ?', 1)
        self.assertEqual(ca.rowcount, 1)
        a.commit()
        row = cb.execute('select id, name, amount, at from tx').fetchone()
        import datetime
        import decimal
        self.assertEqual(tuple(row), (1, 'one', decimal.Decimal('2.5000'), datetime.datetime(2024, 5, 6, 7, 8, 9)))
        with self.assertRaises(pyodbc.IntegrityError):
            cb.execute("insert into tx values (1, 'again', 0, NULL)")
        ca.execute('drop table tx')
        a.commit()
        a.close()
        b.close()
        # BEGIN TRANSACTION ... ROLLBACK through DB-Library
        out = self.srv.dblib(['use pubs', 'sql create table tx2 (n int)', 'sql begin transaction',
                              'sql insert into tx2 values (1)', 'sql select @@trancount', 'sql rollback transaction',
                              'sql select count(*) from tx2', 'sql drop table tx2'])
        self.assertEqual(section(out, 'col 1  56 4 1 7')[:2], ['col 1  56 4 1 7', 'row 1'])
        self.assertEqual([line for line in out if line.startswith('row')], ['row 1', 'row 0'])

    CATALOG = [
        ("exec sp_tables @table_name = 'parent'", ['TABLE_QUALIFIER', 'TABLE_OWNER', 'TABLE_NAME', 'TABLE_TYPE',
                                                    'REMARKS'], ['row pubs|dbo|parent|TABLE|NULL']),
        ("exec sp_tables '%', @table_type = \"'VIEW'\"", None, ['row pubs|dbo|vparent|VIEW|NULL']),
        ("exec sp_tables '', '%', ''", None, ['row NULL|dbo|NULL|NULL|NULL']),
        ("exec sp_columns 'parent'", ['TABLE_QUALIFIER', 'TABLE_OWNER', 'TABLE_NAME', 'COLUMN_NAME', 'DATA_TYPE',
                                      'TYPE_NAME', 'PRECISION', 'LENGTH', 'SCALE', 'RADIX', 'NULLABLE', 'REMARKS',
                                      'COLUMN_DEF', 'SQL_DATA_TYPE', 'SQL_DATETIME_SUB', 'CHAR_OCTET_LENGTH',
                                      'ORDINAL_POSITION', 'IS_NULLABLE', 'SS_DATA_TYPE'],
         ['row pubs|dbo|parent|id|4|int|10|4|0|10|0|NULL|NULL|4|NULL|NULL|1|NO|56',
          'row pubs|dbo|parent|name|12|varchar|20|20|NULL|NULL|0|NULL|NULL|12|NULL|20|2|NO|39']),
        ("exec sp_pkeys @table_name = 'parent'", ['TABLE_QUALIFIER', 'TABLE_OWNER', 'TABLE_NAME', 'COLUMN_NAME',
                                                   'KEY_SEQ', 'PK_NAME'], ['row pubs|dbo|parent|id|1|pk_parent']),
        ("exec sp_fkeys @pktable_name = 'parent'", None,
         ['row pubs|dbo|parent|id|pubs|dbo|child|parent_id|1|1|1|fk_child_0|pk_parent']),
        ("exec sp_statistics 'child'", ['TABLE_QUALIFIER', 'TABLE_OWNER', 'TABLE_NAME', 'NON_UNIQUE',
                                        'INDEX_QUALIFIER', 'INDEX_NAME', 'TYPE', 'SEQ_IN_INDEX', 'COLUMN_NAME',
                                        'COLLATION', 'CARDINALITY', 'PAGES', 'FILTER_CONDITION'],
         ['row pubs|dbo|child|NULL|NULL|NULL|0|NULL|NULL|NULL|2|1|NULL',
          'row pubs|dbo|child|0|child|child_note|3|1|parent_id|A|NULL|NULL|NULL',
          'row pubs|dbo|child|0|child|child_note|3|2|id|A|NULL|NULL|NULL',
          'row pubs|dbo|child|0|child|pk_child|3|1|id|A|NULL|NULL|NULL']),
        ("exec sp_special_columns 'parent', @col_type = 'R'", ['SCOPE', 'COLUMN_NAME', 'DATA_TYPE', 'TYPE_NAME',
                                                                'PRECISION', 'LENGTH', 'SCALE', 'PSEUDO_COLUMN'],
         ['row 1|id|4|int|10|4|0|1']),
        ("exec sp_stored_procedures 'add%'", ['PROCEDURE_QUALIFIER', 'PROCEDURE_OWNER', 'PROCEDURE_NAME',
                                             'NUM_INPUT_PARAMS', 'NUM_OUTPUT_PARAMS', 'NUM_RESULT_SETS', 'REMARKS',
                                             'PROCEDURE_TYPE'], ['row pubs|dbo|addone;1|1|1|-1|NULL|2']),
        ("exec sp_sproc_columns 'addone'", None,
         ['row pubs|dbo|addone;1|@RETURN_VALUE|5|4|int|10|4|0|10|0|NULL|NULL|4|NULL|NULL|0|NO|56',
          'row pubs|dbo|addone;1|@in|1|4|int|10|4|0|10|1|NULL|NULL|4|NULL|NULL|1|YES|56',
          'row pubs|dbo|addone;1|@out|2|4|int|10|4|0|10|1|NULL|NULL|4|NULL|NULL|2|YES|56']),
        ('exec sp_databases', ['DATABASE_NAME', 'DATABASE_SIZE', 'REMARKS'], None),
        ('exec sp_datatype_info 4', None, ['row int|4|10|NULL|NULL|NULL|1|0|2|0|0|0|int|0|0|4|NULL|10|NULL|0']),
        ("exec sp_table_privileges 'parent'", None, ['row pubs|dbo|parent|dbo|dbo|SELECT|YES']),
        ("exec sp_column_privileges 'parent', @column_name = 'name'", None,
         ['row pubs|dbo|parent|name|dbo|dbo|UPDATE|YES']),
        ('exec Sp_SeRvEr_InFo', ['attribute_id', 'attribute_name', 'attribute_value'],
         ['row 16|IDENTIFIER_CASE|MIXED', 'row 2|DBMS_VER|SQL Server/4.20/KV TDS test server']),
    ]

    def test_catalog_procedures(self):
        for sql, names, rows in self.CATALOG:
            with self.subTest(sql=sql):
                out = self.srv.dblib(['use pubs', 'sql ' + sql])
                self.assertIn('status 0', out)
                if names is not None:
                    got = [line.split(' ')[2] for line in out if line.startswith('col ')]
                    self.assertEqual(got, names)
                for row in rows or []:
                    self.assertIn(row, out)
                if sql == 'exec sp_databases':
                    self.assertEqual([line.split('|')[0] for line in out if line.startswith('row')],
                                     ['row master', 'row pubs'])
        out = self.srv.dblib(['sql exec sp_columns @table_name = parent, @table_qualifier = nosuch'])
        self.assertTrue(any(line.startswith('msg 15250 16') for line in out), out)

    def test_catalog_through_odbc(self):
        con = self.srv.odbc(database='pubs')
        cur = con.cursor()
        self.assertEqual([(r.table_name, r.table_type) for r in cur.tables(table='%parent')],
                         [('parent', 'TABLE'), ('vparent', 'VIEW')])
        self.assertEqual([(r.column_name, r.type_name, r.nullable) for r in cur.columns(table='child')],
                         [('id', 'int', 1), ('parent_id', 'int', 1), ('note', 'text', 1)])
        self.assertEqual([r.column_name for r in cur.primaryKeys('parent')], ['id'])
        self.assertEqual([(r.fktable_name, r.fkcolumn_name) for r in cur.foreignKeys(table='parent')],
                         [('child', 'parent_id')])
        self.assertEqual([r.index_name for r in cur.statistics('child') if r.index_name],
                         ['child_note', 'child_note', 'pk_child'])
        self.assertIn('varchar', [r.type_name for r in cur.getTypeInfo()])
        con.close()

    def test_several_connections_at_once(self):
        errors = []

        def work(n):
            try:
                con = self.srv.odbc()
                cur = con.cursor()
                for i in range(20):
                    if cur.execute('select %d + %d' % (n, i)).fetchone()[0] != n + i:
                        errors.append((n, i))
                con.close()
            except Exception as e:       # reported below
                errors.append(e)
        threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(errors, [])

    def test_call_log(self):
        before = len(self.srv.calls())
        self.srv.dblib(["sql select 'a\tb'", 'rpc addone @in=int:1 @out=int:NULL:out'], user='ann', password='pw2')
        lines = self.srv.calls()[before:]
        conn = dict(lines[0][1])['conn']
        lines = self.srv.calls_until(lambda c: ('disconnect', [('conn', conn)]) in c)[before:]
        # what DB-Library sends on its own (the freetds.conf text size) aside
        mine = [(k, f) for k, f in lines if dict(f).get('conn') == conn and 'set textsize' not in dict(f).get('sql', '')]
        self.assertEqual(mine[0][0], 'login')
        login = dict(mine[0][1])
        self.assertEqual((login['user'], login['app'], login['library'], login['tds']),
                         ('ann', 'dblib_client', 'DB-Library', '7.4'))
        self.assertEqual(mine[1], ('sql', [('conn', conn), ('sql', "select 'a\tb'")]))
        self.assertEqual(mine[2], ('rpc', [('conn', conn), ('name', 'addone'), ('@in', '1'), ('@out output', 'NULL')]))
        self.assertEqual(mine[-1][0], 'disconnect')


class Tds5Tests(unittest.TestCase):
    """TDS 5.0: Client-Library (the Sybase driver's library) and tsql."""

    @classmethod
    def setUpClass(cls):
        cls.srv = ServerProcess(main_script())

    @classmethod
    def tearDownClass(cls):
        code = cls.srv.stop()
        err = cls.srv.stderr()
        cls.srv.cleanup()
        assert code == 0, 'the server ended with %r' % code
        assert 'Traceback' not in err, err

    def test_login(self):
        out = self.srv.ct(['sql select 1'])
        self.assertIn('login ok', out)
        self.assertIn("msg 5701 0 2 - 1 Changed database context to 'master'.", out)
        out = self.srv.ct(['sql select 1'], password='wrong')
        self.assertEqual(out[-2:], ['msg 4002 14 1 - 1 Login failed.', 'login failed'])
        login = [dict(f) for k, f in self.srv.calls() if k == 'login' and dict(f).get('tds') == '5.0'][0]
        self.assertEqual((login['library'], login['app']), ('CT-Library', 'ct_client'))
        lines, code = self.srv.tsql('select 6 * 7', section='kvtest5')
        self.assertIn('42', lines)

    def test_every_type_and_null(self):
        out = self.srv.ct(['sql select types'])
        # name, Client-Library type, maximum length, status, user type, precision, scale
        for want in ['col 1 ti 6 1 32 5 0 0', 'col 3 i 8 4 32 7 0 0', 'col 4 bi 30 8 32 0 0 0',
                     'col 5 b 11 1 0 16 0 0', 'col 8 m 14 8 32 11 0 0', 'col 9 sm 15 4 32 21 0 0',
                     'col 10 dt 12 8 32 12 0 0', 'col 11 sdt 13 4 32 22 0 0', 'col 12 de 17 35 32 24 10 2',
                     'col 13 nu 16 35 32 10 20 5', 'col 14 c 0 20 32 1 0 0', 'col 15 vc 0 80 32 2 0 0',
                     'col 16 bn 1 4 32 3 0 0', 'col 17 vb 1 8 32 4 0 0', 'col 18 tx 4 2147483647 32 19 0 0',
                     'col 19 im 5 2147483647 32 20 0 0', 'col 20 i4 8 4 0 7 0 0']:
            self.assertIn(want, out)
        rows = [line for line in out if line.startswith('row ')]
        self.assertEqual(rows[0].split('|')[:12], [
            'row 255', '-32768', '2147483647', '9000000000', '1', '1.5', '-2.25', '9223372036854775807',
            '-2147483648', '45349,25919999', '45349,754', '10,2:0100499602d3' + '00' * 27])
        self.assertEqual(rows[0].split('|')[13:], ['ab   ', 'hello', '0x01020000', '0xdeadbeef', 'long text \u00e9',
                                                   '0x00ff', '-1', '0.5', '10000', '0,300', '1,1', '7',
                                                   '0x0000000000000001'])
        self.assertEqual(rows[1], 'row ' + '|'.join(['NULL'] * 4 + ['0'] + ['NULL'] * 14 +
                                                    ['0', '0', '0', '0,0', '0,0', 'NULL', 'NULL']))

    def test_text_in_pieces(self):
        out = self.srv.ct(['pieces 4 select types'])
        row = [line for line in out if line.startswith('row ')][0].split('|')
        # 12 bytes in UTF-8: two pieces of 4 said to be partial, then the last one
        self.assertEqual(row[17], '<4><4>long text \u00e9')

    def test_language_command_with_parameters(self):
        out = self.srv.ct(['sql use pubs', 'lang select name from parent where id = @0001 ; @0001=int:2',
                           'lang select @0001 + 1 ; @0001=int:41'])
        self.assertIn('row two', out)
        self.assertIn('row 42', out)
        sql = [f for k, f in self.srv.calls() if k == 'sql' and ('@0001', '2') in f]
        self.assertEqual(len(sql), 1)

    def test_dynamic_statement(self):
        out = self.srv.ct(['sql use pubs', 'dyn select id, name from parent where id = ? ; @p1=int:2'])
        self.assertEqual(section(out, 'prepared', ('status', 'succeed')), ['prepared', 'describe 1', 'col 1 @p1 0 1020', 'describe 2',
                                                    'col 1 id 8 4', 'col 2 name 0 80', 'result row', 'cols 2',
                                                    'col 1 id 8 4 32 7 0 0', 'col 2 name 0 80 32 2 0 0', 'row 2|two',
                                                    'count 1'])
        ops = [dict(f).get('op') for k, f in self.srv.calls() if k == 'dynamic']
        self.assertEqual(ops[-3:], ['prepare', 'execute', 'deallocate'])

    def test_cursor(self):
        before = len(self.srv.calls())
        out = self.srv.ct(['sql use pubs', 'cursor 2 select id, name from parent where id < 3',
                           'cursor 1 select id from parent'])
        # two rows a fetch, then one a fetch
        self.assertEqual(section(out, 'fetched 2', ('succeed',)), ['fetched 2', 'row 1|one', 'row 2|two'])
        self.assertEqual([line for line in out if line.startswith('row')][2:], ['row 1', 'row 2'])
        ops = [dict(f).get('op') for k, f in self.srv.calls()[before:] if k == 'cursor']
        self.assertEqual(ops[:3], ['declare', 'info', 'open'])
        self.assertEqual(ops[3:ops.index('close')], ['fetch', 'fetch'])
        self.assertEqual(ops[-1], 'close')
        rows = [dict(f).get('rows') for k, f in self.srv.calls()[before:] if k == 'cursor' and dict(f)['op'] == 'info']
        self.assertEqual(rows, ['2', '1'])

    def test_paced_cursor_rows(self):
        # A cursor's fetch brings its rows with the response's pace too.
        before = len(self.srv.calls())
        out = self.srv.ct(['cursor 2 select paced'])
        self.assertEqual([line for line in out if line.startswith('row')], ['row 1', 'row 2', 'row 3'])
        self.assertEqual([dict(f).get('row') for k, f in self.srv.calls()[before:] if k == 'pause'], ['1'])

    def test_cursor_of_a_lost_connection(self):
        # A response that drops the connection at a row does so through a
        # cursor too: the fetch that reaches the row brings the rows before
        # it, then the connection goes.
        before = len(self.srv.calls())
        out = self.srv.ct(['cursor 1 select lost'])
        self.assertEqual([line for line in out if line.startswith('row')], ['row 1', 'row 2'])
        kinds = [k for k, f in self.srv.calls_until(lambda c: c[-1][0] in ('disconnect', 'dropped'))[before:]]
        self.assertIn('dropped', kinds)

    def test_prepare_and_declare_failures(self):
        # a rule failing at step "prepare" refuses the dynamic statement or
        # the cursor declaration once; the same text then runs
        before = len(self.srv.calls())
        out = self.srv.ct(['dyn select 3 as n ; ', 'dyn select 3 as n ; ', 'cursor 1 select 4 as n',
                           'cursor 1 select 4 as n'])
        self.assertIn('msg 7726 16 1 - 1 prepare refused', out)
        self.assertIn('msg 3803 16 1 - 1 declare refused', out)
        self.assertEqual([line for line in out if line.startswith('row')], ['row 3', 'row 4'])
        calls = self.srv.calls_until(lambda c: c[-1][0] == 'disconnect')
        kinds = [k for k, f in calls[before:]]
        self.assertNotIn('protocol-error', kinds)
        self.assertEqual(kinds[-1], 'disconnect')

    def test_rpc_with_status_and_output_parameters(self):
        out = self.srv.ct(['rpc addone @in=int:5 @out=int:0:out', 'rpc echo @a=char:hi:out'])
        self.assertEqual(section(out, 'result row', ('status',)), ['result row', 'cols 1', 'col 1 x 8 4 32 7 0 0', 'row 1',
                                                      'row 2', 'count 2', 'status 7'])
        self.assertIn('param 99', out)
        self.assertIn('param hi', out)

    def test_messages_and_failures(self):
        out = self.srv.ct(['sql select msgs', 'sql select * from nosuch', 'sql select failing'])
        for want in ['msg 5001 10 2 p 7 a note', 'msg 5002 16 3 - 9 a failure',
                     "msg 208 16 1 - 1 Invalid object name 'nosuch'.",
                     'msg 8134 16 1 - 1 Divide by zero error encountered.']:
            self.assertIn(want, out)
        self.assertIn('fail', out)

    def test_transactions(self):
        out = self.srv.ct(['sql use pubs', 'sql create table t5 (n int)', 'sql begin transaction',
                           'sql insert into t5 values (1)', 'sql rollback transaction', 'sql select count(*) from t5',
                           'sql drop table t5'])
        self.assertEqual([line for line in out if line.startswith('row')], ['row 0'])

    def test_cancel_and_lost_connection(self):
        out = self.srv.ct(['cancel select big', 'sql select 5'])
        i = out.index('first row')
        # FreeTDS answers the first send after a cancel with CS_CANCELED (-202)
        self.assertEqual(out[i + 1:i + 3], ['cancel ok', 'send after cancel -202'])
        self.assertIn('row 5', out)
        out = self.srv.ct(['sql select lost', 'sql select 1'])
        self.assertIn('row 2', out)
        self.assertNotIn('row 3', out)
        self.assertTrue(any(line.startswith('client ') for line in out), out)


def raw_login7(port, user='sa', password='secret'):
    """A socket logged in with a LOGIN7 of TDS 7.4 made by hand, for
    requests FreeTDS would never send."""
    def packet(ptype, body):
        return struct.pack('>BBHHBB', ptype, 1, len(body) + 8, 0, 1, 0) + body
    s = socket.create_connection(('127.0.0.1', port), timeout=10)
    strings = ['host', user, password, 'raw', 'KVTEST', 'raw', '', '']
    fixed, data, offs = 94, b'', []
    for i, text in enumerate(strings):
        raw = text.encode('utf-16-le')
        if i == 2:
            raw = bytes((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5 for b in raw)
        offs.append((fixed + len(data), len(text)))
        data += raw
    head = struct.pack('>I', 0x74000004) + struct.pack('<IIIIBBBBII', 4096, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    for off, n in offs[:5] + [(fixed + len(data), 0)] + offs[5:]:
        head += struct.pack('<HH', off, n)
    head += b'\x00' * 6 + struct.pack('<HHHHHHI', fixed + len(data), 0, fixed + len(data), 0, fixed + len(data), 0, 0)
    body = head + data
    s.sendall(packet(0x10, struct.pack('<I', len(body) + 4) + body))
    reply = s.recv(65536)
    assert b'\xad' in reply, reply
    return s, packet


class ServerTests(unittest.TestCase):
    """The server itself: scripts it refuses, hostile clients, stopping."""

    def test_bad_scripts_end_with_a_message(self):
        cases = [('{"servers": [{"name": "X",}]}', 'line 1, column'),
                 ('{"servers": [{"name": "X", "rules": [{"sql": "x", "match": "regex", "results": [], '
                  '"uses": 0}]}]}', 'uses'),
                 ('{"servers": [{"name": "X", "sqlite": {"file": "/nonexistent/dir/x.db"}}]}', 'x.db')]
        for text, fragment in cases:
            with self.subTest(script=text):
                d = tempfile.mkdtemp(prefix='kvtds')
                try:
                    path = os.path.join(d, 'bad.json')
                    with open(path, 'w') as f:
                        f.write(text)
                    log = os.path.join(d, 'calls.log')
                    r = subprocess.run([sys.executable, SERVER, '--script', path, '--log', log,
                                        '--port-file', os.path.join(d, 'port')],
                                       capture_output=True, text=True, timeout=20)
                    self.assertEqual(r.returncode, 2)
                    self.assertIn(fragment, r.stderr)
                    self.assertNotIn('Traceback', r.stderr)
                    self.assertEqual(sorted(os.listdir(d)), ['bad.json'])
                finally:
                    shutil.rmtree(d, ignore_errors=True)

    def test_hostile_clients_do_not_stop_the_server(self):
        srv = ServerProcess(main_script())
        try:
            def header(ptype, status, length):
                return struct.pack('>BBHHBB', ptype, status, length, 0, 1, 0)
            login7 = header(0x10, 1, 8 + 40) + struct.pack('<I', 200) + b'\x00' * 36
            cases = [b'garbage that is no packet at all',
                     header(0x12, 1, 4),                                  # shorter than its header
                     login7,                                              # LOGIN7 cut short
                     header(0x02, 1, 8 + 10) + b'\x00' * 10,              # TDS 5.0 login cut short
                     header(0x10, 1, 4000) + b'\x00' * 100,               # a packet that never ends
                     header(0x01, 1, 8 + 4) + b'sql!',                    # a query before any login
                     header(0x02, 0, 8 + 2) + b'\x00\x00' + header(0x02, 0, 8 + 2) + b'\x00\x00' * 1]
            for data in cases:
                with self.subTest(data=data[:16]):
                    s = socket.create_connection(('127.0.0.1', srv.port), timeout=5)
                    s.sendall(data)
                    s.shutdown(socket.SHUT_WR)
                    try:
                        while s.recv(4096):
                            pass
                    except OSError:
                        pass
                    s.close()
                    self.assertIn('row 1', srv.dblib(['sql select 1']))
            # requests after a login that FreeTDS would never send
            headers = struct.pack('<IIHQI', 22, 18, 2, 0, 1)
            name = struct.pack('<H', 3) + 'abc'.encode('utf-16-le') + b'\x00\x00'
            param = b'\x02' + '@p'.encode('utf-16-le') + b'\x00'
            requests = [
                (0x03, headers + name + param + bytes([0x6D, 8, 3]) + b'\x00\x00\x00'),   # FLTN of 3 bytes
                (0x03, headers + name + param + bytes([0xA7, 10, 0]) + b'\x00' * 5 + b'\x10\x00'),  # cut value
                (0x01, struct.pack('<I', 5000) + 'select 1'.encode('utf-16-le')),        # ALL_HEADERS too long
                (0x0E, headers + b'\x07'),                                              # cut transaction request
                (0x05, b'??'),                                                           # no such request type
            ]
            for ptype, body in requests:
                with self.subTest(request=body[-12:]):
                    s, packet = raw_login7(srv.port)
                    s.sendall(packet(ptype, body))
                    try:
                        while s.recv(4096):
                            pass
                    except OSError:
                        pass
                    s.close()
            out = srv.dblib(['sql select 1'])
            self.assertIn('login ok', out)
            errors = [dict(f).get('reason') for k, f in srv.calls() if k == 'protocol-error']
            self.assertEqual(len(errors), 9, errors)
            self.assertIn('unreadable RPC: unpack requires a buffer of 8 bytes', errors)
            self.assertIn('unreadable RPC: request ends inside a field', errors)
        finally:
            code = srv.stop()
            err = srv.stderr()
            srv.cleanup()
        self.assertEqual(code, 0)
        self.assertNotIn('Traceback', err)

    def test_shutdown_statement_and_case_sensitive_server(self):
        script = main_script()
        script['servers'][0]['settings']['caseSensitive'] = True
        srv = ServerProcess(script)
        try:
            out = srv.dblib(['sql exec Sp_SeRvEr_InFo', 'sql exec sp_server_info 16'])
            self.assertIn("msg 2812 16 62 - 1 Could not find stored procedure 'Sp_SeRvEr_InFo'.", out)
            self.assertIn('row 16|IDENTIFIER_CASE|MIXED', out)
            out = srv.dblib(['sql shutdown'])
            self.assertEqual(srv.proc.wait(10), 0)
        finally:
            srv.stop()
            srv.cleanup()

    def test_wide_row_formats(self):
        # TDS 5.0 results as ROWFMT2 (asked for by FreeTDS's wide-table
        # capability) read as the ROWFMT ones do
        outs = []
        for wide in (False, True):
            script = main_script()
            script['servers'][0]['settings']['rowfmt2'] = wide
            srv = ServerProcess(script)
            try:
                out = srv.ct(['sql select types', 'sql use pubs', 'cursor 1 select id, name from parent'])
                outs.append([line for line in out if line.startswith(('row', 'col'))])
            finally:
                self.assertEqual(srv.stop(), 0)
                srv.cleanup()
        self.assertIn('row 2|two', outs[1])
        self.assertEqual(outs[0], outs[1])

    def test_stdout_names_the_port(self):
        srv = ServerProcess(main_script())
        try:
            line = srv.proc.stdout.readline()
            self.assertEqual(line.strip(), 'listening on 127.0.0.1:%d' % srv.port)
        finally:
            self.assertEqual(srv.stop(signal.SIGINT), 0)
            srv.cleanup()


PARTS = {'tds7': 'Tds7Tests', 'tds5': 'Tds5Tests', 'server': 'ServerTests'}

if __name__ == '__main__':
    args = [a for a in sys.argv[1:] if a not in PARTS]
    names = [PARTS[a] for a in sys.argv[1:] if a in PARTS]
    unittest.main(argv=[sys.argv[0]] + args + names)
