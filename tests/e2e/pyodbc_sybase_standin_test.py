"""The Sybase driver's test variant (linked to the stand-in Client-Library,
tests/standins/ctlib) from pyodbc through the unixODBC Driver Manager: what
FreeTDS cannot show. The stand-in's call log says what the driver asked of
Client-Library.

The character-set fallback, the silent fallback of a prepare the server
refuses, the bounded re-runs, procedure calls, a debug file, long values in
pieces through cursors and without, the options FreeTDS lacks, and a
server lost in a cursor's rows."""

import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'standins'))
from standin_calls import read_calls  # noqa: E402

import pyodbc  # noqa: E402

DRIVER = os.environ['KV_SYBASE_STANDIN_DRIVER']
USERS = [{'name': 'sa', 'password': 'secret'}]
INT = {'name': 'n', 'type': 'int'}
LONG_TEXT = ''.join(chr(ord('A') + i % 26) for i in range(100000))
LONG_IMAGE = bytes(i % 251 for i in range(70000))


def server(name, rules=(), settings=None, **extra):
    s = {'name': name, 'users': USERS, 'settings': settings or {}, 'rules': list(rules)}
    s.update(extra)
    return s


def fail(sql, number, match='exact', **extra):
    rule = {'sql': sql, 'match': match, 'fail': {'number': number, 'severity': 16, 'text': 'failed %d' % number}}
    rule.update(extra)
    return rule


ONE = {'sql': 'select 1 from one', 'results': [{'columns': [INT], 'rows': [[1]]}]}
RULES = [
    ONE,
    {'sql': 'select rows', 'results': [{'columns': [INT], 'rows': [[1], [2], [3], [4], [5]]}]},
    {'sql': 'select lost', 'drop': {'step': 'fetch', 'row': 3}, 'results': [{'columns': [INT], 'rows': [[1], [2], [3]]}]},
    {'sql': 'select long', 'results': [{'columns': [{'name': 'tx', 'type': 'text'}, {'name': 'im', 'type': 'image'}],
                                        'rows': [[LONG_TEXT, {'hex': LONG_IMAGE.hex()}]]}]},
    # A prepare the server refuses in each way that makes the driver fall
    # back to a language command; another error is reported.
    {'sql': 'update t set a = ? where b = 2782', 'fail': {'step': 'prepare', 'number': 2782, 'severity': 16,
                                                           'text': 'cannot prepare'}},
    {'sql': 'update t set a = ? where b = 124', 'fail': {'step': 'prepare', 'number': 124, 'severity': 16,
                                                          'text': 'cannot prepare'}},
    {'sql': 'update t set a = ? where b = 192', 'uses': 1, 'vendor': {'results': 'fail', 'number': '192'},
     'results': [{'count': 1}]},
    {'sql': 'update t set a = ? where b = 111', 'uses': 1, 'vendor': {'results': 'fail', 'number': '111'},
     'results': [{'count': 1}]},
    {'sql': 'update t set a = ? where b = 208', 'fail': {'step': 'prepare', 'number': 208, 'severity': 16,
                                                          'text': 't not found'}},
    {'sql': 'update t set a = @0001 where b', 'match': 'prefix', 'results': [{'count': 1}]},
    # The server asks for the statement again: twice, then it runs; or
    # always.
    {'sql': 'select again', 'responses': [
        {'fail': {'number': 3803, 'severity': 16, 'text': 'schema changed'}},
        {'fail': {'number': 7773, 'severity': 16, 'text': 'procedure changed'}},
        {'results': [{'columns': [INT], 'rows': [[9]]}]}]},
    {'sql': 'select always', 'fail': {'number': 3804, 'severity': 16, 'text': 'schema changed again'}},
    # Fixed-width values the library hands over as short as they came (a
    # CHAR(10) in a UTF-8 client's bytes: 40).
    {'sql': 'select fixed', 'results': [{'columns': [{'name': 'c', 'type': 'char', 'length': 40},
                                                     {'name': 'b', 'type': 'binary', 'length': 4}],
                                         'rows': [['ab', {'hex': '0A0B'}]]}]},
    {'sql': 'exec addone ?, ?', 'results': [{'status': 3}]},
    {'sql': "^EXEC +addone @0002, 'x'$", 'match': 'regex', 'results': [{'status': 3}]},
]

SCRIPT = {'servers': [
    server('SYB', RULES, {'clientCharset': 'utf8'}, databases=[{'name': 'master'}, {'name': 'pubs'}],
           defaultDatabase='master'),
]}


class SybaseStandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='kvsyb')
        cls.log = os.path.join(cls.dir, 'calls.log')
        with open(os.path.join(cls.dir, 'script.json'), 'w') as f:
            json.dump(SCRIPT, f)
        with open(os.path.join(cls.dir, 'odbcinst.ini'), 'w') as f:
            f.write('[Kestrane Sybase stand-in]\nDriver=%s\nSetup=%s\n' % (DRIVER, DRIVER))
        with open(os.path.join(cls.dir, 'odbc.ini'), 'w') as f:
            f.write('[syb]\nDriver=Kestrane Sybase stand-in\nServerName=SYB\n')
        os.environ['KV_STANDIN_SCRIPT'] = os.path.join(cls.dir, 'script.json')
        os.environ['KV_STANDIN_LOG'] = cls.log
        os.environ['ODBCSYSINI'] = cls.dir
        os.environ['ODBCINI'] = os.path.join(cls.dir, 'odbc.ini')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def connect(self, extra=''):
        return pyodbc.connect('DSN=syb;UID=sa;PWD=secret' + extra, autocommit=True)

    def calls(self, since=0):
        return read_calls(self.log)[since:] if os.path.exists(self.log) else []

    def mark(self):
        return len(self.calls())

    def sends(self, since=0):
        return [(c.arg('kind'), c.arg('text')) for c in self.calls(since) if c.function == 'ct_send']

    def test_the_character_set_fallback(self):
        cases = [
            # Charset, the sets the library knows: the names tried, the one
            # the logon went on with.
            ('', 'iso_1,cp1252', ['cp1252'], 'cp1252'),
            (';CS=bogus', 'iso_1,cp1252', ['bogus', 'cp1252'], 'cp1252'),
            (';CS=bogus', 'iso_1', ['bogus', 'cp1252', 'iso_1'], 'iso_1'),
            (';CS=ISO_1', 'ISO_1', ['ISO_1'], 'ISO_1'),
            (';CS=CP1252', 'iso_1', ['CP1252', 'iso_1'], 'iso_1'),
        ]
        try:
            for extra, known, tried, used in cases:
                with self.subTest(extra=extra, known=known):
                    os.environ['KV_CTLIB_CHARSETS'] = known
                    start = self.mark()
                    con = self.connect(extra)
                    calls = self.calls(start)
                    self.assertEqual([c.arg('value') for c in calls if c.function == 'cs_locale'], tried)
                    self.assertEqual([c.arg('charset') for c in calls if c.function == 'ct_connect'], [used])
                    con.close()
            # No candidate known: the logon fails with what was said.
            os.environ['KV_CTLIB_CHARSETS'] = 'roman8'
            start = self.mark()
            with self.assertRaises(pyodbc.Error):
                self.connect(';CS=bogus')
            self.assertEqual([c.function for c in self.calls(start) if c.function == 'ct_connect'], [])
        finally:
            os.environ.pop('KV_CTLIB_CHARSETS', None)

    def test_a_refused_prepare_falls_back_to_a_language_command(self):
        con = self.connect()
        cur = con.cursor()
        for number in (2782, 124, 192, 111):
            with self.subTest(number=number):
                start = self.mark()
                cur.execute('update t set a = ? where b = %d' % number, 5)
                self.assertEqual(cur.rowcount, 1)
                sends = self.sends(start)
                self.assertEqual(sends[0], ('prepare', 'update t set a = ? where b = %d' % number))
                self.assertEqual(sends[-1], ('lang', 'update t set a = @0001 where b = %d' % number))
        # Any other error of the prepare is the statement's.
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute('update t set a = ? where b = 208', 5)
        self.assertEqual(caught.exception.args[0], '42S02')
        con.close()

    def test_reruns_are_bounded(self):
        con = self.connect(';OC=1')
        cur = con.cursor()
        start = self.mark()
        self.assertEqual(cur.execute('select again').fetchone()[0], 9)
        self.assertEqual([t for _, t in self.sends(start)], ['select again'] * 3)
        start = self.mark()
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute('select always')
        self.assertIn('(3804)', caught.exception.args[1], 'the server error stands')
        self.assertEqual([t for _, t in self.sends(start)], ['select always'] * 4, 'one run and three more')
        con.close()

    def test_procedure_calls(self):
        con = self.connect()
        cur = con.cursor()
        start = self.mark()
        cur.execute('{call addone(?, ?)}', 5, 6)
        calls = [c for c in self.calls(start) if c.function == 'ct_send']
        self.assertEqual([(c.arg('kind'), c.arg('text'), c.arg('params')) for c in calls],
                         [('rpc', 'addone', '?=5,?=6')])
        # A literal among the arguments: a language command (the warning
        # 1219 that no return status comes back goes to SQLPrepare, which
        # pyodbc does not read: the C++ test reads it).
        start = self.mark()
        cur.execute("{? = call addone(?, 'x')}", None, 5)
        self.assertEqual([(k, ' '.join(t.split())) for k, t in self.sends(start)], [('lang', "EXEC addone @0002, 'x'")])
        con.close()

    def test_long_values_in_pieces(self):
        for extra in ('', ';OC=1', ';AS=1'):
            with self.subTest(extra=extra):
                con = self.connect(extra)
                text, image = con.execute('select long').fetchone()
                self.assertEqual(text, LONG_TEXT)
                self.assertEqual(image, LONG_IMAGE)
                con.close()

    def test_rows_through_a_cursor_a_fetch_of_array_size(self):
        for size in (1, 2, 10):
            with self.subTest(size=size):
                con = self.connect(';AS=%d' % size)
                self.assertEqual([r[0] for r in con.execute('select rows').fetchall()], [1, 2, 3, 4, 5])
                con.close()

    def test_the_debug_file_and_what_this_library_can_do(self):
        start = self.mark()
        good = os.path.join(self.dir, 'debug.log')
        con = self.connect(';DFN=' + good + ';PE=1;IFILE=' + os.path.join(self.dir, 'interfaces'))
        calls = self.calls(start)
        self.assertIn(good, [c.arg('file') for c in calls if c.function == 'ct_debug'])
        connect = [c for c in calls if c.function == 'ct_connect'][0]
        self.assertEqual(connect.arg('encryption'), '1')
        self.assertTrue(connect.arg('ifile').endswith('interfaces'))
        self.assertTrue(connect.arg('app').startswith('python3'), 'the program name, cut to 29 characters')
        con.close()
        # A debug file that cannot be opened is a warning: the logon goes on.
        con = self.connect(';DFN=/nonexistent/kv/debug.log')
        self.assertEqual(con.execute('select 1 from one').fetchone()[0], 1)
        con.close()

    def test_bad_numbers_among_the_attributes_are_refused(self):
        for extra, name in ((';AS=abc', 'ArraySize'), (';AS=10001', 'ArraySize'), (';OP=3', 'OptimizePrepare'),
                            (';GW=x', 'Gateway'), (';PE=-1', 'PasswordEncryption'), (';OC=', 'OptimizeCursor')):
            with self.subTest(extra=extra):
                start = self.mark()
                with self.assertRaises(pyodbc.Error) as caught:
                    self.connect(extra)
                self.assertEqual(caught.exception.args[0], '01S00')
                self.assertIn(name, caught.exception.args[1])
                self.assertEqual([c for c in self.calls(start) if c.function == 'ct_connect'], [])
        # ArraySize 0 is one row a fetch.
        con = self.connect(';AS=0')
        self.assertEqual([r[0] for r in con.execute('select rows').fetchall()], [1, 2, 3, 4, 5])
        con.close()

    def test_a_server_lost_in_a_cursor(self):
        for extra in ('', ';OC=1'):
            with self.subTest(extra=extra):
                con = self.connect(extra)
                cur = con.cursor()
                cur.execute('select lost')
                with self.assertRaises(pyodbc.Error) as caught:
                    cur.fetchall()
                self.assertEqual(caught.exception.args[0], '08S01')
                con.close()

    def test_statement_names(self):
        # "S" and the connection's counter in hexadecimal, its least
        # significant byte first: consecutive statements differ in the
        # first two digits.
        con = self.connect()
        start = self.mark()
        for _ in range(3):
            con.execute('select rows').fetchall()
        names = [c.arg('name') for c in self.calls(start) if c.function == 'ct_send' and c.arg('kind') == 'cursor']
        self.assertEqual(len(names), 3)
        counters = [int(n[1:3], 16) for n in names]
        self.assertTrue(all(n[0] == 'S' and n[3:] == '000000' for n in names), names)
        self.assertEqual(counters, [counters[0], counters[0] + 1, counters[0] + 2])
        con.close()
    def test_fixed_width_values_are_padded_by_the_driver(self):
        con = self.connect(';OC=1')
        row = con.cursor().execute('select fixed').fetchone()
        self.assertEqual(row[0], 'ab' + ' ' * 8, 'CHAR padded with blanks')
        self.assertEqual(row[1], b'\x0a\x0b\x00\x00', 'BINARY padded with zero bytes')
        con.close()


if __name__ == '__main__':
    unittest.main()
