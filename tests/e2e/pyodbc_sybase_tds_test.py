"""The Sybase driver from pyodbc through the unixODBC Driver Manager and the
real FreeTDS Client-Library, against the TDS test server speaking TDS 5.0
(tests/standins/tds): its call log shows what the driver sent.

Connection and SQLGetInfo, values of every type of the driver's table
through cursors and without them, parameters through dynamic statements,
language commands and cursors, several results, messages and their
SQLSTATEs, transactions, the isolation level, the catalog functions,
escapes and the CREATE TABLE rewriter, long values in pieces, what FreeTDS
cannot do refused, and a server lost mid-result."""

import datetime
import decimal
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'standins', 'tds'))
from tds_server_test import ServerProcess  # noqa: E402

import pyodbc  # noqa: E402

DRIVER = os.environ['KV_SYBASE_DRIVER']
# How soon a cancel must take effect: the client library's wait looks at it
# each second, so this only catches a cancel that waits for far longer.
CANCEL_BOUND = 7
# Rows that stream without a pause: far more than a fetch loop reads before
# the test's cancel comes, however busy the machine.
STREAMED = 1000000

TYPE_COLUMNS = [
    {'name': 'ti', 'type': 'tinyint', 'nullable': False}, {'name': 'si', 'type': 'smallint', 'nullable': False},
    {'name': 'i', 'type': 'int', 'nullable': False}, {'name': 'bt', 'type': 'bit', 'nullable': False},
    {'name': 'r', 'type': 'real', 'nullable': False}, {'name': 'f', 'type': 'float', 'nullable': False},
    {'name': 'm', 'type': 'money', 'nullable': False}, {'name': 'sm', 'type': 'smallmoney', 'nullable': False},
    {'name': 'dt', 'type': 'datetime', 'nullable': False},
    {'name': 'sdt', 'type': 'smalldatetime', 'nullable': False},
    {'name': 'c', 'type': 'char', 'length': 10, 'nullable': False},
    {'name': 'vc', 'type': 'varchar(10)', 'nullable': False},
    {'name': 'b', 'type': 'binary', 'length': 4, 'nullable': False},
    {'name': 'vb', 'type': 'varbinary(4)', 'nullable': False},
    {'name': 'tx', 'type': 'text'}, {'name': 'im', 'type': 'image'},
    {'name': 'ni', 'type': 'int'}, {'name': 'nf', 'type': 'float'}, {'name': 'nm', 'type': 'money'},
    {'name': 'ndt', 'type': 'datetime'},
    {'name': 'dec', 'type': 'decimal', 'precision': 12, 'scale': 3},
    {'name': 'num', 'type': 'numeric', 'precision': 28, 'scale': 0},
]
TYPE_ROWS = [
    [255, -32768, 2147483647, 1, 1.5, -2.25, '922337203685477.5807', '-214748.3648', '2024-02-29 13:05:00.003',
     '2024-02-29 23:59:29', 'ab', 'abc', {'hex': '0A0B'}, {'hex': '0C'}, 'long text', {'hex': '0102030405'},
     7, 0.5, '-1.0001', '1900-01-01 00:00:00', '-123456789.125', '9' * 28],
    [0, 0, 0, 0, 0, 0, '0', '0', '1753-01-01 00:00:00.000', '1900-01-01 00:00:00', 'x', 'y', {'hex': '00'},
     {'hex': '01'}, None, None, None, None, None, None, None, None],
]
LONG_TEXT = ''.join(chr(ord('a') + i % 26) for i in range(70000))


def script():
    return {'servers': [{
        'name': 'KVTEST',
        'settings': {'procedure.addone': '@in int, @out int output'},
        'users': [{'name': 'sa', 'password': 'secret'}],
        'databases': [{'name': 'master'}, {'name': 'pubs', 'sqlite': {'file': 'pubs.db', 'setup': [
            'create table parent (id int not null primary key, name varchar(20) not null)',
            'create table child (id int primary key, parent_id int references parent(id), note text)',
            'create unique index child_note on child (parent_id, id)',
            "insert into parent values (1, 'one'), (2, 'two')",
            "insert into child values (10, 1, 'x'), (11, 1, NULL)",
            'create table priced (amount numeric(10,2), at datetime)',
            'create table counted (n int)',
            'insert into counted values (1), (2), (3), (4), (5), (6), (7)']}}],
        'defaultDatabase': 'master',
        'rules': [
            {'sql': 'select types', 'results': [{'columns': TYPE_COLUMNS, 'rows': TYPE_ROWS}]},
            {'sql': 'select long', 'results': [{'columns': [{'name': 'tx', 'type': 'text'}], 'rows': [[LONG_TEXT]]}]},
            {'sql': 'select lost', 'drop': {'step': 'fetch', 'row': 3},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select two', 'results': [
                {'columns': [{'name': 'a', 'type': 'int'}], 'rows': [[1], [2]]},
                {'count': 4},
                {'columns': [{'name': 'b', 'type': 'varchar(5)'}], 'rows': [['x']]}]},
            {'sql': 'select errors', 'match': 'prefix', 'responses': [
                {'fail': {'number': 208, 'severity': 16, 'text': "nowhere not found."}}]},
            {'sql': 'select dup', 'fail': {'number': 2601, 'severity': 14, 'text': 'duplicate key'}},
            {'sql': 'select duprow', 'fail': {'number': 2615, 'severity': 14, 'text': 'duplicate row'}},
            {'sql': 'select dupkey', 'fail': {'number': 2627, 'severity': 14, 'text': 'duplicate key of a constraint'}},
            {'sql': 'select syntax', 'fail': {'number': 102, 'severity': 15, 'text': "Incorrect syntax near 'x'."}},
            {'sql': 'select accents', 'results': [{'columns': [{'name': 'c', 'type': 'char', 'length': 5}],
                                                   'rows': [['\u00e9t\u00e9']]}]},
            {'sql': 'update counted set n = ? where n = 2782',
             'fail': {'step': 'prepare', 'number': 2782, 'severity': 16, 'text': 'cannot prepare'}},
            {'sql': 'update counted set n = ? where n = 124',
             'fail': {'step': 'prepare', 'number': 124, 'severity': 16, 'text': 'cannot prepare'}},
            {'sql': 'update counted set n = ? where n = 208',
             'fail': {'step': 'prepare', 'number': 208, 'severity': 16, 'text': 'counted not found.'}},
            {'sql': 'select slow rows', 'vendor': {'pace': '1'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[n] for n in range(30)]}]},
            {'sql': 'select quick rows', 'vendor': {'pace': '0.3'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[n] for n in range(100)]}]},
            {'sql': 'select streamed rows', 'vendor': {'repeat': str(STREAMED)},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1]]}]},
            {'sql': 'select some rows', 'vendor': {'repeat': '2000'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1]]}]},
            {'sql': 'select note', 'results': [
                {'message': {'number': 0, 'severity': 0, 'state': 1, 'text': 'printed'}},
                {'columns': [{'name': 'a', 'type': 'int'}], 'rows': [[1]]}]},
        ]}]}


class SybaseTdsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = ServerProcess(script())
        d = cls.srv.dir
        with open(os.path.join(d, 'odbcinst.ini'), 'w') as f:
            f.write('[Kestrane Sybase]\nDriver=%s\nSetup=%s\n' % (DRIVER, DRIVER))
        with open(os.path.join(d, 'odbc.ini'), 'w') as f:
            f.write('[pubs]\nDriver=Kestrane Sybase\nServerName=kvtest5\nDatabase=pubs\n')
        # FreeTDS converts text to freetds.conf's client charset (UTF-8 in
        # the test server's [global]) whatever locale the driver asks for;
        # a section of the server in Windows-1252 too.
        with open(cls.srv.conf, 'a') as f:
            f.write('[kvtest5w]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = 5.0\n'
                    '\tclient charset = CP1252\n' % cls.srv.port)
            # Nothing listens on port 1.
            f.write('[kvnothere]\n\thost = 127.0.0.1\n\tport = 1\n\ttds version = 5.0\n')
        os.environ['FREETDSCONF'] = cls.srv.conf
        os.environ['ODBCSYSINI'] = d
        os.environ['ODBCINI'] = os.path.join(d, 'odbc.ini')

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()
        cls.srv.cleanup()

    def connect(self, extra='', autocommit=True):
        con = pyodbc.connect('DSN=pubs;UID=sa;PWD=secret' + extra, autocommit=autocommit, timeout=10)
        con.setdecoding(pyodbc.SQL_CHAR, encoding='utf-8')
        return con

    def mark(self):
        return len(self.srv.calls())

    def calls(self, since=0, kind=None):
        return [dict(f) for k, f in self.srv.calls()[since:] if kind is None or k == kind]

    def sql_sent(self, since=0):
        return [c.get('sql') for c in self.calls(since, 'sql')]

    def test_connection_and_info(self):
        con = self.connect(';APP=kvtests;WKID=box;LANG=us_english')
        self.assertEqual(con.getinfo(pyodbc.SQL_DBMS_NAME), 'SQL Server')
        self.assertEqual(con.getinfo(pyodbc.SQL_DBMS_VER), 'SQL Server/4.20/KV TDS test server')
        self.assertEqual(con.getinfo(pyodbc.SQL_SERVER_NAME), 'kvtest5')
        self.assertEqual(con.getinfo(pyodbc.SQL_USER_NAME), 'dbo')
        self.assertEqual(con.getinfo(pyodbc.SQL_DATABASE_NAME), 'pubs')
        self.assertEqual(con.getinfo(pyodbc.SQL_DRIVER_NAME), os.path.basename(DRIVER))
        keywords = con.getinfo(pyodbc.SQL_KEYWORDS).split(',')
        self.assertIn('holdlock', keywords)
        self.assertNotIn('default', keywords)
        self.assertNotIn('references', keywords)
        self.assertEqual(con.getinfo(pyodbc.SQL_TXN_ISOLATION_OPTION), 10)
        self.assertEqual(con.getinfo(1), 0, 'SQL_ACTIVE_STATEMENTS: no limit with cursors')
        logins = self.calls(kind='login')
        self.assertTrue(any(l.get('app') == 'kvtests' and l.get('host') == 'box' and l.get('tds') == '5.0'
                            for l in logins), logins)
        sent = self.sql_sent()
        for text in ('use pubs', 'exec Sp_SeRvEr_InFo', 'exec sp_server_info'):
            self.assertIn(text, sent)
        con.close()
        # Without an application name the program's own name goes.
        con = self.connect()
        self.assertTrue(any(l.get('app', '').startswith('python3') for l in self.calls(kind='login')))
        con.close()
        # The locale goes to the connection (FreeTDS takes it there, not
        # on the context): its language reaches the login.
        start = self.mark()
        con = self.connect(';LANG=french')
        self.assertEqual([l.get('language') for l in self.calls(start, 'login')], ['french'])
        con.close()

    def check_type_rows(self, rows, description):
        first, second = rows
        self.assertEqual(list(first[0:4]), [255, -32768, 2147483647, True])
        self.assertEqual(list(first[4:6]), [1.5, -2.25])
        self.assertEqual(first[6], decimal.Decimal('922337203685477.5807'))
        self.assertEqual(first[7], decimal.Decimal('-214748.3648'))
        self.assertEqual(first[8], datetime.datetime(2024, 2, 29, 13, 5, 0, 3000))
        self.assertEqual(first[9], datetime.datetime(2024, 2, 29, 23, 59))
        self.assertEqual(first[10], 'ab' + ' ' * 8, 'CHAR padded with blanks to its width')
        self.assertEqual(first[11], 'abc')
        self.assertEqual(first[12], b'\x0a\x0b\x00\x00', 'BINARY padded with zero bytes')
        self.assertEqual(first[13], b'\x0c')
        self.assertEqual(first[14], 'long text')
        self.assertEqual(first[15], b'\x01\x02\x03\x04\x05')
        self.assertEqual(list(first[16:20]), [7, 0.5, decimal.Decimal('-1.0001'), datetime.datetime(1900, 1, 1)])
        self.assertEqual(first[20], decimal.Decimal('-123456789.125'))
        self.assertEqual(first[21], decimal.Decimal('9' * 28))
        self.assertEqual(second[8], datetime.datetime(1753, 1, 1))
        self.assertEqual(list(second[14:]), [None] * 8)
        types = {d[0]: (d[1], d[3], d[5]) for d in description}
        self.assertEqual(types['m'], (decimal.Decimal, 19, 4))
        self.assertEqual(types['dec'], (decimal.Decimal, 12, 3))
        self.assertEqual(types['dt'][0], datetime.datetime)

    def test_values_of_every_type_with_and_without_a_cursor(self):
        for extra, how in (('', 'cursor'), (';OC=1', 'language'), (';AS=1', 'cursor')):
            with self.subTest(how=how, extra=extra):
                con = self.connect(extra)
                start = self.mark()
                cur = con.cursor()
                cur.execute('select types')
                self.check_type_rows(cur.fetchall(), cur.description)
                if how == 'cursor':
                    declared = self.calls(start, 'cursor')
                    self.assertTrue(any(c.get('op') == 'declare' and c.get('sql') == 'select types' for c in declared))
                else:
                    self.assertIn('select types', self.sql_sent(start))
                con.close()

    def test_cursor_fetches_bring_array_size_rows(self):
        for size, fetches in ((3, 3), (10, 1)):
            with self.subTest(size=size):
                con = self.connect(';AS=%d' % size)
                start = self.mark()
                rows = con.execute('select n from counted order by n').fetchall()
                self.assertEqual([r[0] for r in rows], [1, 2, 3, 4, 5, 6, 7])
                info = [c for c in self.calls(start, 'cursor') if c.get('op') == 'info' and c.get('rows')]
                self.assertTrue(all(c['rows'] == str(size) for c in info), info)
                con.close()

    def test_parameters_through_each_way_of_running(self):
        con = self.connect()
        cur = con.cursor()
        start = self.mark()
        # pyodbc prepares a statement with parameters: a dynamic statement,
        # whose id is the statement name ("S" and the counter's bytes, the
        # least significant first).
        cur.execute('insert into priced values (?, ?)', decimal.Decimal('12.34'), datetime.datetime(2024, 1, 2, 3, 4, 5))
        dynamics = self.calls(start, 'dynamic')
        prepare = [d for d in dynamics if d.get('op') == 'prepare']
        self.assertTrue(prepare and re.fullmatch(r'S[0-9A-F]{8}', prepare[0]['id']), dynamics)
        self.assertEqual(prepare[0]['id'][3:], '000000', 'the counter is small: its low byte comes first')
        self.assertTrue(any(d.get('op') == 'execute' for d in dynamics), dynamics)
        # A SELECT runs through a cursor with its parameters in its text.
        self.assertEqual(cur.execute('select amount from priced where amount = ?', decimal.Decimal('12.34'))
                         .fetchall()[0][0], decimal.Decimal('12.34'))
        declared = [c for c in self.calls(start, 'cursor') if c.get('op') == 'declare']
        self.assertIn("select amount from priced where amount = '12.34'", [c.get('sql') for c in declared])
        # Quotes in values are doubled.
        self.assertEqual(cur.execute('select id from parent where name = ?', "it's").fetchall(), [])
        declared = [c.get('sql') for c in self.calls(start, 'cursor') if c.get('op') == 'declare']
        self.assertIn("select id from parent where name = 'it''s'", declared)
        # NUMERIC both ways: into the server and back.
        for value in ('0.01', '-99999999.99', '42'):
            cur.execute('delete from priced')
            cur.execute('insert into priced (amount) values (?)', decimal.Decimal(value))
            self.assertEqual(cur.execute('select amount from priced').fetchone()[0], decimal.Decimal(value))
        # Without cursors a SELECT with parameters is a language command
        # with @0001 ... passed beside it.
        plain = self.connect(';OC=1;OP=2')
        start = self.mark()
        self.assertEqual(plain.execute('select name from parent where id = ?', 2).fetchall()[0][0], 'two')
        sql = [c for c in self.calls(start, 'sql') if 'parent' in c.get('sql', '')]
        self.assertEqual(sql[0]['sql'], 'select name from parent where id = @0001')
        self.assertEqual(sql[0].get('@0001'), '2', sql)
        plain.close()
        con.close()

    def test_a_refused_prepare_falls_back_to_a_language_command(self):
        # FreeTDS gives the refusal through the server message alone; the
        # statement runs all the same as a language command, its value
        # passed beside the text. 2782 FreeTDS takes for itself: it keeps
        # the statement and sends each execution as a language command
        # with the value written in.
        con = self.connect()
        cur = con.cursor()
        for number, sent in ((2782, ('update counted set n = 5 where n = 2782', None)),
                             (124, ('update counted set n = @0001 where n = 124', '5'))):
            with self.subTest(number=number):
                start = self.mark()
                cur.execute('update counted set n = ? where n = %d' % number, 5)
                self.assertEqual(cur.rowcount, 0)
                self.assertTrue(any(d.get('op') == 'prepare' for d in self.calls(start, 'dynamic')))
                sql = [c for c in self.calls(start, 'sql') if 'counted' in c.get('sql', '')]
                self.assertEqual([(c['sql'], c.get('@0001')) for c in sql], [sent])
        # Any other error of the prepare is the statement's.
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute('update counted set n = ? where n = 208', 5)
        self.assertEqual(caught.exception.args[0], '42S02')
        con.close()

    def test_several_results_and_row_counts(self):
        con = self.connect(';OC=1')
        cur = con.cursor()
        cur.execute('select two')
        self.assertEqual([tuple(r) for r in cur.fetchall()], [(1,), (2,)])
        self.assertTrue(cur.nextset())
        self.assertEqual(cur.rowcount, 4)
        self.assertTrue(cur.nextset())
        self.assertEqual([tuple(r) for r in cur.fetchall()], [('x',)])
        self.assertFalse(cur.nextset())
        cur.execute('update parent set name = name where id > 0')
        self.assertEqual(cur.rowcount, 2)
        con.close()

    def test_a_batch_that_begins_with_a_select_gives_every_result(self):
        # Through cursors (OptimizeCursor 0, the default) and without: a
        # cursor is declared over one SELECT, so a batch runs as a language
        # command and none of its results or counts is lost.
        batches = [
            ("select 1 as a; select 'two' as b", [[(1,)], [('two',)]]),
            ("select n from counted where n < 3 order by n; update counted set n = n where n > 5; "
             "select 'two' as b", [[(1,), (2,)], 2, [('two',)]]),
        ]
        for extra in ('', ';OC=1'):
            con = self.connect(extra)
            cur = con.cursor()
            for sql, results in batches:
                with self.subTest(extra=extra, sql=sql):
                    start = self.mark()
                    cur.execute(sql)
                    got = []
                    while True:
                        got.append([tuple(r) for r in cur.fetchall()] if cur.description else cur.rowcount)
                        if not cur.nextset():
                            break
                    self.assertEqual(got, results)
                    self.assertEqual(self.calls(start, 'cursor'), [], 'no cursor is declared over a batch')
            # A SELECT alone still goes through a cursor.
            start = self.mark()
            self.assertEqual(cur.execute('select n from counted where n = 4').fetchall()[0][0], 4)
            self.assertEqual(any(c.get('op') == 'declare' for c in self.calls(start, 'cursor')), extra == '')
            con.close()

    def test_server_messages_map_to_sqlstates(self):
        con = self.connect()
        cur = con.cursor()
        # A duplicate key or row, and a NULL into a NOT NULL column, are
        # integrity violations (23000).
        for sql, state, native in [('select errors from nowhere', '42S02', 208), ('select dup', '23000', 2601),
                                   ('select duprow', '23000', 2615), ('select dupkey', '23000', 2627),
                                   ('insert into parent (id) values (9)', '23000', 515),
                                   ('select syntax', '42000', 102)]:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cur.execute(sql)
                    cur.fetchall()
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn('(%d)' % native, caught.exception.args[1])
        plain = self.connect(';OC=1')
        cur = plain.cursor()
        cur.execute('select note')
        self.assertEqual([tuple(r) for r in cur.fetchall()], [(1,)])
        self.assertTrue(any('printed' in m[1] for m in cur.messages), cur.messages)
        plain.close()
        con.close()

    def test_text_in_either_client_character_set(self):
        # Whichever set FreeTDS converts to, text reaches the application
        # whole, and a CHAR is padded to its width in characters.
        for extra in ('', ';SRVR=kvtest5w'):
            with self.subTest(extra=extra):
                con = self.connect(';OC=1' + extra)
                cur = con.cursor()
                self.assertEqual(cur.execute('select accents').fetchone()[0], '\u00e9t\u00e9  ')
                self.assertEqual([d[3] for d in cur.description], [5])
                cur.execute("insert into parent values (5, 'd\u00e9j\u00e0')")
                self.assertEqual(cur.execute('select name from parent where id = ?', 5).fetchone()[0], 'd\u00e9j\u00e0')
                self.assertEqual(cur.execute("select id from parent where name = 'd\u00e9j\u00e0'").fetchone()[0], 5)
                cur.execute('delete from parent where id = 5')
                con.close()

    def test_windows_1252_text_crosses_alike_under_any_locale(self):
        # The driver sends Windows-1252 and names it the client library's
        # client character set, so that what FreeTDS converts does not
        # depend on the process's locale (nor on freetds.conf's client
        # charset): on a server whose session set holds the euro sign and
        # the OE ligature they go and come back whole under a UTF-8 locale
        # and under C alike; on one whose set lacks them (iso_1) they are
        # refused alike, never sent changed.
        words = '\u20ac \u0152uvre d\u00e9j\u00e0'
        child = r"""
import json, sys, pyodbc
words = sys.argv[2]
out = {}
con = pyodbc.connect(sys.argv[1], autocommit=True, timeout=10)
con.setdecoding(pyodbc.SQL_CHAR, encoding='utf-16le', ctype=pyodbc.SQL_WCHAR)
cur = con.cursor()
for name, sql, params in (('literal', "insert into words values (1, '%s')" % words, ()),
                          ('parameter', 'insert into words values (2, ?)', (words,))):
    try:
        cur.execute(sql, *params)
        out[name] = cur.execute('select w from words where k = ?', 1 if name == 'literal' else 2).fetchone()[0]
    except pyodbc.Error as error:
        out[name] = error.args[0]
out['server'] = cur.execute('select euro').fetchone()[0]
cur.execute('delete from words')
con.close()
print(json.dumps(out))
"""
        rules = [{'sql': 'select euro', 'results': [{'columns': [{'name': 'w', 'type': 'varchar(30)'}],
                                                      'rows': [[words]]}]}]
        for charset, holds in (('cp1252', True), ('iso_1', False)):
            srv = ServerProcess({'servers': [{
                'name': 'KVTEST', 'settings': {'charset': charset}, 'users': [{'name': 'sa', 'password': 'secret'}],
                'databases': [{'name': 'master', 'sqlite': {'file': 'words.db', 'setup': [
                    'create table words (k int, w varchar(30))']}}],
                'defaultDatabase': 'master', 'rules': rules}]})
            try:
                with open(os.path.join(srv.dir, 'odbcinst.ini'), 'a') as f:
                    f.write('[Kestrane Sybase]\nDriver=%s\n' % DRIVER)
                # As Debian's freetds.conf has it: no client charset.
                conf = os.path.join(srv.dir, 'plain.conf')
                with open(conf, 'w') as f:
                    f.write('[kvtest5]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = 5.0\n' % srv.port)
                for locale in ('C.UTF-8', 'C'):
                    with self.subTest(charset=charset, locale=locale):
                        env = dict(srv.env, LC_ALL=locale, LANG=locale, FREETDSCONF=conf)
                        run = subprocess.run(
                            [sys.executable, '-c', child,
                             'DRIVER={Kestrane Sybase};SRVR=kvtest5;UID=sa;PWD=secret;OC=1', words],
                            env=env, capture_output=True, text=True, timeout=60)
                        self.assertEqual(run.returncode, 0, run.stderr)
                        got = json.loads(run.stdout)
                        if holds:
                            self.assertEqual(got, {'literal': words, 'parameter': words, 'server': words})
                        else:
                            # The server's own text in that set has no euro
                            # sign to send; what the application sends is
                            # refused by the library.
                            self.assertEqual((got['literal'], got['parameter']), ('HY000', 'HY000'))
            finally:
                srv.stop()
                srv.cleanup()

    def test_transactions_and_the_isolation_level(self):
        con = self.connect(autocommit=False)
        cur = con.cursor()
        start = self.mark()
        cur.execute("insert into parent values (3, 'three')")
        con.rollback()
        self.assertEqual(cur.execute('select count(*) from parent').fetchone()[0], 2)
        con.commit()
        cur.execute("insert into parent values (4, 'four')")
        con.commit()
        sent = self.sql_sent(start)
        for text in ('BEGIN TRANSACTION', 'ROLLBACK', 'COMMIT'):
            self.assertIn(text, sent)
        # Rows left unread without a cursor do not keep the commit from
        # going: the statement lets them go first.
        plain = self.connect(';OC=1', autocommit=False)
        reading = plain.cursor()
        reading.execute("insert into parent values (6, 'six')")
        reading.execute('select n from counted order by n')
        self.assertEqual(reading.fetchone()[0], 1)
        plain.commit()
        self.assertEqual(reading.execute('select count(*) from parent where id = 6').fetchone()[0], 1)
        reading.execute('delete from parent where id = 6')
        plain.commit()
        plain.close()
        other = self.connect()
        self.assertEqual(other.execute('select count(*) from parent where id = 4').fetchone()[0], 1)
        other.execute('delete from parent where id = 4')
        other.close()
        con.close()
        con = self.connect()
        start = self.mark()
        con.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_SERIALIZABLE)
        con.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_READ_COMMITTED)
        self.assertEqual(self.sql_sent(start), ['set transaction isolation level 3', 'set transaction isolation level 1'])
        # A level the server cannot take is refused, and nothing is sent.
        start = self.mark()
        with self.assertRaises(pyodbc.Error) as caught:
            con.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_READ_UNCOMMITTED | pyodbc.SQL_TXN_READ_COMMITTED)
        # S1009, which the Driver Manager hands an ODBC 3 application as
        # HY024 for a connection attribute.
        self.assertIn(caught.exception.args[0], ('HY009', 'HY024'))
        with self.assertRaises(pyodbc.Error):
            con.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_REPEATABLE_READ)
        self.assertEqual(self.sql_sent(start), [])
        con.close()

    def test_catalog_functions(self):
        con = self.connect()
        cur = con.cursor()
        start = self.mark()
        tables = [(r.table_name, r.table_type) for r in cur.tables()]
        self.assertIn(('parent', 'TABLE'), tables)
        cols = [(r.column_name, r.data_type, r.type_name) for r in cur.columns(table='parent')]
        self.assertEqual(cols, [('id', 4, 'int'), ('name', 12, 'varchar')])
        self.assertEqual([r.column_name for r in cur.primaryKeys('parent')], ['id'])
        fks = [(r.pktable_name, r.fkcolumn_name) for r in cur.foreignKeys(table='parent')]
        self.assertEqual(fks, [('parent', 'parent_id')])
        stats = [r.index_name for r in cur.statistics('child', unique=True) if r.index_name]
        self.assertIn('child_note', stats)
        self.assertEqual(list(cur.rowIdColumns('parent', nullable=pyodbc.SQL_NO_NULLS)), [])
        self.assertIn('addone', [r.procedure_name.split(';')[0] for r in cur.procedures()])
        params = [(r.column_name, r.column_type, r.data_type) for r in cur.procedureColumns(procedure='addone')]
        self.assertIn(('@in', pyodbc.SQL_PARAM_INPUT, pyodbc.SQL_INTEGER), params)
        self.assertIn(('@out', pyodbc.SQL_PARAM_INPUT_OUTPUT, pyodbc.SQL_INTEGER), params)
        types = [r.type_name for r in cur.getTypeInfo()]
        self.assertNotIn('nchar', types)
        self.assertIn('varchar', types)
        # A qualifier that names no database gives no rows, not an error.
        self.assertEqual(list(cur.tables(catalog='nosuchdb')), [])
        list(cur.columns(table="it's", catalog='pubs'))
        sent = self.sql_sent(start)
        self.assertIn("exec sp_columns @table_name='it''s',@table_qualifier='pubs'", sent)
        self.assertNotIn('exec sp_special_columns', ' '.join(s or '' for s in sent), 'SQL_NO_NULLS sends nothing')
        # The next statement runs in the connection's own database again.
        start = self.mark()
        list(cur.tables(catalog='master'))
        cur.execute('select count(*) from parent').fetchall()
        self.assertEqual(self.sql_sent(start)[:1], ['use master'])
        self.assertIn('use pubs', self.sql_sent(start))
        con.close()

    def test_escapes_and_create_table(self):
        con = self.connect(';OC=1')
        cur = con.cursor()
        start = self.mark()
        cur.execute("select {fn ucase('a')}, {d '1995-05-31'}, {t '13:05:00'}")
        cur.fetchall()
        self.assertEqual(cur.execute("select {fn convert(1, SQL_NUMERIC)}").fetchone()[0], 1)
        cur.execute('create table made (a int, b bit, c char(10) not null)')
        self.assertTrue(any('NOT NULL attribute' in m[1] for m in cur.messages), cur.messages)
        sent = [' '.join((s or '').split()) for s in self.sql_sent(start)]
        self.assertIn("select UPPER('a'), '1995 May 31', '01:05:00PM'", sent)
        self.assertIn('select CONVERT(numeric,1)', sent)
        self.assertIn('create table made (a int NULL, b bit NOT NULL, c char(10) not null)', sent)
        con.close()

    def test_a_long_text_comes_whole_in_pieces(self):
        for extra in ('', ';OC=1'):
            with self.subTest(extra=extra):
                con = self.connect(extra)
                self.assertEqual(con.execute('select long').fetchone()[0], LONG_TEXT)
                con.close()

    def test_what_freetds_cannot_do_is_refused(self):
        for extra, option in ((';PE=1', 'PasswordEncryption'), (';IFILE=/etc/interfaces', 'InterfacesFile')):
            with self.subTest(option=option):
                start = self.mark()
                with self.assertRaises(pyodbc.Error) as caught:
                    self.connect(extra)
                self.assertEqual(caught.exception.args[0], '08001')
                self.assertIn(option, caught.exception.args[1])
                self.assertIn('FreeTDS', caught.exception.args[1])
                self.assertEqual(self.calls(start, 'login'), [], 'nothing reaches the server')
        # FreeTDS has no ct_debug: a debug file is a warning and the logon
        # goes on.
        con = self.connect(';DFN=/tmp/kv-syb-debug.log')
        self.assertEqual(con.execute('select count(*) from parent').fetchone()[0], 2)
        con.close()

    def test_a_server_that_cannot_be_reached_is_08001(self):
        for server in ('kvnothere', 'kvunknown'):
            with self.subTest(server=server):
                with self.assertRaises(pyodbc.Error) as caught:
                    self.connect(';SRVR=' + server)
                self.assertEqual(caught.exception.args[0], '08001')
        # A wrong password is the server's refusal (4002, "Login failed."):
        # the login's authorization, as the SQL Server driver says it.
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect('DSN=pubs;UID=sa;PWD=wrong', autocommit=True, timeout=10)
        self.assertEqual(caught.exception.args[0], '28000')
        self.assertIn('(4002)', caught.exception.args[1])

    def test_server_lost_mid_result(self):
        # The connection dropped mid-result, through a cursor (the default)
        # and without one: the rows that came before are read, then the
        # fetch fails.
        for extra in ('', ';OC=1'):
            with self.subTest(extra=extra):
                con = self.connect(extra)
                cur = con.cursor()
                cur.execute('select lost')
                rows = []
                with self.assertRaises(pyodbc.Error) as caught:
                    while True:
                        row = cur.fetchone()
                        if row is None:
                            break
                        rows.append(row[0])
                self.assertEqual(caught.exception.args[0], '08S01')
                self.assertEqual(rows, [1, 2])
                with self.assertRaises(pyodbc.Error) as caught:
                    cur.execute('select 1')
                self.assertEqual(caught.exception.args[0], '08S01')
                con.close()  # SQLDisconnect frees everything

    def test_a_disconnect_leaves_the_other_connections_alone(self):
        # Each connection has a client library context of its own: one that
        # disconnects (ct_exit on its context) takes nothing of another's,
        # which reads the rest of its rows, through a cursor and without.
        for extra in ('', ';OC=1'):
            with self.subTest(extra=extra):
                reading = self.connect(extra)
                cur = reading.cursor()
                cur.execute('select some rows')
                first = cur.fetchmany(100)
                other = self.connect(extra)
                other.cursor().execute('select 1').fetchall()
                other.close()
                self.assertEqual(len(first) + len(cur.fetchall()), 2000)
                self.assertEqual(cur.execute('select 7').fetchone()[0], 7)
                reading.close()

    def test_bad_database_names_never_reach_the_server(self):
        start = self.mark()
        with self.assertRaises(pyodbc.Error):
            self.connect(';DB=pubs;drop table parent')
        with self.assertRaises(pyodbc.Error):
            self.connect(';DB={pubs drop table parent}')
        # Nor does a catalog function's qualifier: it names no database.
        con = self.connect()
        cur = con.cursor()
        for qualifier in ('pubs;drop table parent', 'pubs drop table parent', '[pubs]'):
            with self.subTest(qualifier=qualifier):
                self.assertEqual(list(cur.tables(catalog=qualifier)), [])
                self.assertEqual(list(cur.columns(table='parent', catalog=qualifier)), [])
        self.assertEqual(len(list(cur.columns(table='parent', catalog='pubs'))), 2)
        con.close()
        self.assertFalse(any('drop' in (s or '') or '[pubs]' in (s or '') for s in self.sql_sent(start)))

    def test_cancel_from_another_thread_stops_the_statement(self):
        con = self.connect()
        cur = con.cursor()
        stopped, result, attention = self.srv.run_and_cancel(cur, "waitfor delay '00:00:40' select 1")
        self.assertTrue(stopped, 'the statement ran on after the cancel')
        self.assertEqual(result, 'HY008')
        self.assertTrue(attention)
        # The wait is looked at each second: a bound far above that, far
        # below the 40 seconds.
        self.assertLess(self.srv.cancel_seconds, CANCEL_BOUND)
        # The connection goes on.
        self.assertEqual(cur.execute('select 7').fetchone()[0], 7)
        con.close()

    def test_cancel_from_another_thread_stops_a_fetch(self):
        # Rows a second apart, a third of a second apart (the library's
        # wait never lasts the second after which it looks at the cancel),
        # through a cursor (two rows a fetch) and without: the fetch that
        # waits when the cancel comes fails with HY008 at its next row or
        # its next look, long before the rows would end.
        for extra in (';AS=2', ';OC=1'):
            for sql, total in (('select slow rows', 30), ('select quick rows', 100)):
                with self.subTest(extra=extra, sql=sql):
                    con = self.connect(extra)
                    cur = con.cursor()
                    start = self.mark()
                    ended, rows, result, took = self.srv.fetch_and_cancel(cur, sql, after_rows=3)
                    self.assertTrue(ended, 'the fetch ran on after the cancel')
                    self.assertEqual(result, 'HY008')
                    self.assertLess(took, CANCEL_BOUND)
                    self.assertLess(len(rows), total)
                    # The connection goes on.
                    self.assertEqual(cur.execute('select 7').fetchone()[0], 7)
                    # The server was told before that: an attention stops
                    # the rows it sends; a cursor's rows come a fetch at a
                    # time, and the cursor is closed.
                    if extra == ';OC=1':
                        self.assertIn('attention', [k for k, _ in self.srv.calls()[start:]])
                    else:
                        self.assertIn('close', [c.get('op') for c in self.calls(start, 'cursor')])
                    con.close()
        # Rows that stream without a pause: the cancel stops them, whether it
        # finds a fetch running (HY008) or between two (the statement is
        # closed, and the next fetch finds no result).
        for extra in ('', ';OC=1'):
            with self.subTest(extra=extra, sql='streamed'):
                con = self.connect(extra)
                cur = con.cursor()
                ended, rows, result, took = self.srv.fetch_and_cancel(cur, 'select streamed rows', after_rows=1000,
                                                                      waiting=False)
                self.assertTrue(ended, 'the fetch ran on after the cancel')
                self.assertIn(result, ('HY008', '24000', 'HY010'))
                self.assertLess(len(rows), STREAMED)
                self.assertEqual(cur.execute('select 7').fetchone()[0], 7)
                con.close()

    def test_long_parameters_are_sent_whole(self):
        con = self.connect()
        cur = con.cursor()
        cur.execute('create table longs (k int, t text, b image, v varchar(1000), vb varbinary(1000))')
        text = ''.join(chr(ord('a') + i % 26) for i in range(100000))
        image = bytes(i % 251 for i in range(100000))
        # Each value alone, as pyodbc binds it: a text of 5,000 characters
        # goes as VARCHAR, one of 100,000 in pieces at execution.
        cases = [('t', 'x' * 5000), ('v', 'y' * 600), ('vb', bytes(range(256)) + bytes(44)), ('t', text),
                 ('b', image), ('v', 'z' * 256), ('vb', b'\x01' * 256)]
        for k, (column, value) in enumerate(cases):
            with self.subTest(column=column, length=len(value)):
                cur.execute('insert into longs (k, %s) values (?, ?)' % column, k, value)
                got = cur.execute('select %s from longs where k = ?' % column, k).fetchone()[0]
                self.assertEqual(len(got), len(value))
                self.assertEqual(got, value)
        con.close()


if __name__ == '__main__':
    unittest.main()
