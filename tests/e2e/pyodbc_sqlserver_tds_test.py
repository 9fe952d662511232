"""The SQL Server driver from pyodbc through the unixODBC Driver Manager and
the real FreeTDS DB-Library, against the TDS test server
(tests/standins/tds): its call log shows what the driver sent.

Connection and SQLGetInfo, values of every type the driver's table names
(and of types outside it), several results, messages and their SQLSTATEs,
manual-commit transactions, the catalog functions, escapes and the
CREATE TABLE rewriter, SQL_CURRENT_QUALIFIER, a server lost mid-result, text
outside ASCII with pyodbc's defaults (server_text_cases.py)."""

import datetime
import decimal
import os
import re
import sqlite3
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'standins', 'tds'))
from tds_server_test import ServerProcess  # noqa: E402
sys.path.insert(0, HERE)
from server_text_cases import ServerTextCases, TextDialect  # noqa: E402

import pyodbc  # noqa: E402

DRIVER = os.environ['KV_SQLSRV_DRIVER']
# How soon a cancel must take effect: DB-Library's wait asks about it each
# second, so this only catches a cancel that waits for far longer.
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
]
TYPE_ROWS = [
    [255, -32768, 2147483647, 1, 1.5, -2.25, '922337203685477.5807', '-214748.3648', '2024-02-29 13:05:00.003',
     '2024-02-29 23:59:29', 'ab', 'abc', {'hex': '0A0B'}, {'hex': '0C'}, 'long text', {'hex': '0102030405'},
     7, 0.5, '-1.0001', '1900-01-01 00:00:00', '-123456789.125'],
    [0, 0, 0, 0, 0, 0, '0', '0', '1753-01-01 00:00:00.000', '1900-01-01 00:00:00', '', '', {'hex': ''},
     {'hex': ''}, None, None, None, None, None, None, None],
]


# DATETIME keeps 1/300 s ticks; each is read as the nearest millisecond.
STAMPS = ['9999-12-31 23:59:59.997', '2024-01-01 00:00:00.003', '2024-01-01 00:00:00.007',
          '2024-01-01 12:00:00.993', '1753-01-01 00:00:00.000', '2000-06-30 08:15:59.990']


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
            'create table priced (amount numeric(10,2))']}}],
        'defaultDatabase': 'master',
        'rules': [
            {'sql': 'select types', 'results': [{'columns': TYPE_COLUMNS, 'rows': TYPE_ROWS}]},
            {'sql': 'select lost', 'drop': {'step': 'fetch', 'row': 3},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select slow rows', 'vendor': {'pace': '1'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[n] for n in range(30)]}]},
            {'sql': 'select quick rows', 'vendor': {'pace': '0.3'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[n] for n in range(100)]}]},
            {'sql': 'select streamed rows', 'vendor': {'repeat': str(STREAMED)},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1]]}]},
            {'sql': 'select failing', 'fail': {'step': 'fetch', 'row': 3, 'number': 1205, 'severity': 13,
                                               'text': 'Transaction was deadlocked and chosen as victim.'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select two', 'results': [
                {'columns': [{'name': 'a', 'type': 'int'}], 'rows': [[1], [2]]},
                {'count': 4},
                {'columns': [{'name': 'b', 'type': 'varchar(5)'}], 'rows': [['x']]}]},
            {'sql': 'select errors', 'match': 'prefix', 'responses': [
                {'fail': {'number': 208, 'severity': 16, 'text': "Invalid object name 'nowhere'."}}]},
            {'sql': 'select accents', 'results': [{'columns': [{'name': 'c', 'type': 'char', 'length': 5}],
                                                   'rows': [['\u00e9t\u00e9']]}]},
            {'sql': 'select dup', 'fail': {'number': 2601, 'severity': 14, 'text': 'duplicate key'}},
            {'sql': 'select dupkey', 'fail': {'number': 2627, 'severity': 14, 'text': 'Violation of PRIMARY KEY'}},
            {'sql': 'select informed', 'results': [
                {'message': {'number': 50000, 'severity': 10, 'state': 1, 'text': 'about to look'}},
                {'message': {'number': 208, 'severity': 16, 'state': 1, 'text': "Invalid object name 'gone'."}}]},
            {'sql': 'select stamps', 'results': [{'columns': [{'name': 'dt', 'type': 'datetime'}], 'rows': [
                [s] for s in STAMPS]}]},
            {'sql': 'select syntax', 'fail': {'number': 102, 'severity': 15, 'text': "Incorrect syntax near 'x'."}},
            {'sql': '^select +UPPER', 'match': 'regex',
             'results': [{'columns': [{'name': 'a', 'type': 'int'}], 'rows': [[1]]}]},
            {'sql': 'select note', 'results': [
                {'message': {'number': 0, 'severity': 0, 'state': 1, 'text': 'printed'}},
                {'columns': [{'name': 'a', 'type': 'int'}], 'rows': [[1]]}]},
        ]}]}


# What a child process runs before its case: pyodbc and the data source.
CHILD_PREFIX = '''
import pyodbc
DSN = 'DSN=pubs;UID=sa;PWD=secret'
'''


class SqlServerTdsTest(ServerTextCases, unittest.TestCase):
    # Values go to the server inside the statement's text, of any length,
    # and a TEXT value is read back whole (SQL_MAX_LENGTH 0: no limit).
    text_dialect = TextDialect(
        table="create table {table} (k int, c char(8), v varchar(40), l text)",
        alias="select v as [Gr\u00f6\u00dfe] from {table} where k = 0", alias_name="Gr\u00f6\u00dfe",
        named="create table [W\u00f6rter] (k int, [Gr\u00f6\u00dfe] varchar(20))")

    @classmethod
    def setUpClass(cls):
        cls.srv = ServerProcess(script())
        d = cls.srv.dir
        with open(os.path.join(d, 'odbcinst.ini'), 'w') as f:
            f.write('[Kestrane SQL Server]\nDriver=%s\nSetup=%s\n' % (DRIVER, DRIVER))
        with open(os.path.join(d, 'odbc.ini'), 'w') as f:
            f.write('[pubs]\nDriver=Kestrane SQL Server\nServerName=kvtest\nDatabase=pubs\n'
                    'Servers=kvtest, kvtest70\n')
        os.environ['FREETDSCONF'] = cls.srv.conf
        os.environ['ODBCSYSINI'] = d
        os.environ['ODBCINI'] = os.path.join(d, 'odbc.ini')

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()
        cls.srv.cleanup()

    def connect(self, extra='', autocommit=True):
        return pyodbc.connect('DSN=pubs;UID=sa;PWD=secret' + extra, autocommit=autocommit, timeout=10)

    def text_connect(self):
        return self.connect()

    def server_rows(self, sql):
        with sqlite3.connect(os.path.join(self.srv.dir, 'pubs.db')) as db:
            return db.execute(sql).fetchall()

    def sql_sent(self, since=0):
        return [dict(f).get('sql') for kind, f in self.srv.calls()[since:] if kind == 'sql']

    def mark(self):
        return len(self.srv.calls())

    def test_connection_and_info(self):
        con = self.connect(';APP=kvtests;WSID=box;LANG=us_english')
        self.assertEqual(con.getinfo(pyodbc.SQL_DBMS_NAME), 'SQL Server')
        # "SQL Server/4.20/KV TDS test server" with ".0000" put in at 15
        self.assertEqual(con.getinfo(pyodbc.SQL_DBMS_VER), '04.20.0000/KV TDS test server')
        self.assertEqual(con.getinfo(pyodbc.SQL_SERVER_NAME), 'kvtest')
        self.assertEqual(con.getinfo(pyodbc.SQL_USER_NAME), 'dbo')
        self.assertEqual(con.getinfo(pyodbc.SQL_IDENTIFIER_CASE), 4)  # MIXED
        self.assertIn('holdlock', con.getinfo(pyodbc.SQL_KEYWORDS))
        logins = [dict(f) for kind, f in self.srv.calls() if kind == 'login']
        self.assertTrue(any(l.get('app') == 'kvtests' and l.get('host') == 'box' for l in logins), logins)
        sent = self.sql_sent()
        self.assertIn('exec Sp_SeRvEr_InFo', sent)
        self.assertIn('exec sp_server_info', sent)
        con.close()

    def test_values_of_every_type(self):
        con = self.connect()
        cur = con.cursor()
        cur.execute('select types')
        names = [d[0] for d in cur.description]
        self.assertEqual(names[:4], ['ti', 'si', 'i', 'bt'])
        first, second = cur.fetchall()
        self.assertEqual(list(first[0:4]), [255, -32768, 2147483647, True])
        self.assertEqual(list(first[4:6]), [1.5, -2.25])
        self.assertEqual(first[6], decimal.Decimal('922337203685477.5807'))
        self.assertEqual(first[7], decimal.Decimal('-214748.3648'))
        # 1/300 s ticks: .003 is tick 1, 3 ms
        self.assertEqual(first[8], datetime.datetime(2024, 2, 29, 13, 5, 0, 3000))
        self.assertEqual(first[9], datetime.datetime(2024, 2, 29, 23, 59))
        self.assertEqual(first[10], 'ab' + ' ' * 8, 'CHAR padded with blanks to its width')
        self.assertEqual(first[11], 'abc')
        self.assertEqual(first[12], b'\x0a\x0b\x00\x00', 'BINARY padded with zero bytes')
        self.assertEqual(first[13], b'\x0c')
        self.assertEqual(first[14], 'long text')
        self.assertEqual(first[15], b'\x01\x02\x03\x04\x05')
        self.assertEqual(list(first[16:20]), [7, 0.5, decimal.Decimal('-1.0001'), datetime.datetime(1900, 1, 1)])
        self.assertEqual(first[20], decimal.Decimal('-123456789.125'), 'a DECIMAL with every digit')
        self.assertEqual(second[8], datetime.datetime(1753, 1, 1))
        self.assertEqual(list(second[14:]), [None] * 7)
        types = {d[0]: (d[1], d[3]) for d in cur.description}
        self.assertEqual(types['m'], (decimal.Decimal, 19))
        self.assertEqual([d[1:] for d in cur.description if d[0] == 'dec'], [(decimal.Decimal, None, 12, 12, 3, True)])
        # Whether a column takes NULL is the server's description of it.
        self.assertEqual([d[6] for d in cur.description],
                         [c.get('nullable', True) for c in TYPE_COLUMNS])
        self.assertEqual(types['dt'][0], datetime.datetime)
        # Text comes in the client's code set; a CHAR is padded to its width
        # in characters.
        self.assertEqual(cur.execute('select accents').fetchone()[0], '\u00e9t\u00e9  ')
        con.close()

    def test_several_results_and_row_counts(self):
        con = self.connect()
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

    def test_server_messages_map_to_sqlstates(self):
        con = self.connect()
        cur = con.cursor()
        # COMMIT and ROLLBACK outside a transaction: 25000 with the server's
        # own text first, not a general error.
        for sql, state, native in [('select errors from nowhere', '42S02', 208), ('select dup', '23000', 2601),
                                   ('select syntax', '42000', 102), ('commit', '25000', 3902),
                                   ('rollback transaction', '25000', 3903)]:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cur.execute(sql)
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn('(%d)' % native, caught.exception.args[1])
                self.assertNotIn('General error', caught.exception.args[1])
        cur.execute('select note')
        self.assertEqual([tuple(r) for r in cur.fetchall()], [(1,)])
        self.assertTrue(any('Warning: printed' in m[1] for m in cur.messages), cur.messages)
        con.close()

    def test_values_past_64_kb_reach_the_server_whole(self):
        con = self.connect()
        cur = con.cursor()
        cur.execute('create table longs (k int, t text, b image, v varchar(8000))')
        text = ''.join(chr(ord('a') + i % 26) for i in range(100000))
        image = bytes(i % 251 for i in range(40000))  # 80,000 characters as hexadecimal
        cur.execute('insert into longs (k, t, b, v) values (?, ?, ?, ?)', 1, text, image, 'x' * 8000)
        cur.execute('insert into longs (k, t, b) values (?, ?, ?)', 2, '', b'')
        held = self.server_rows('select k, length(t), t, b, length(v) from longs order by k')
        self.assertEqual(held[0][:2], (1, 100000))
        self.assertEqual(held[0][2], text)
        self.assertEqual(bytes(held[0][3]), image)
        self.assertEqual(held[0][4], 8000)
        # Empty values are empty, not NULL.
        self.assertEqual((held[1][2], bytes(held[1][3])), ('', b''))
        self.assertEqual(cur.execute('select b from longs where k = 1').fetchone()[0], image)
        con.close()

    def test_long_values_read_back_whole(self):
        con = self.connect()
        cur = con.cursor()
        cur.execute('create table wholes (k int, t text, b image)')
        text = ''.join(chr(ord('a') + i % 26) for i in range(100000))
        image = bytes(i % 251 for i in range(100000))
        cur.execute('insert into wholes (k, t, b) values (?, ?, ?)', 1, text, image)
        # SQL_MAX_LENGTH 0 (no limit): every byte, on a new statement and on
        # one whose DBPROCESS ran statements before.
        for attempt in range(2):
            with self.subTest(attempt=attempt):
                got = cur.execute('select t, b from wholes where k = 1').fetchone()
                self.assertEqual((len(got[0]), len(got[1])), (100000, 100000))
                self.assertEqual(got[0], text)
                self.assertEqual(got[1], image)
        con.close()

    def test_datetime_milliseconds_are_the_nearest(self):
        con = self.connect()
        got = [r[0] for r in con.cursor().execute('select stamps').fetchall()]
        self.assertEqual(got, [datetime.datetime.strptime(s, '%Y-%m-%d %H:%M:%S.%f') for s in STAMPS])
        con.close()

    def test_decimal_parameters_are_sent_exactly(self):
        con = self.connect()
        cur = con.cursor()
        values = ['123456789012345.12345', '922337203685477.5807', '-0.00001', '99999999999999999999',
                  '0.1']
        for value in values:
            with self.subTest(value=value):
                start = self.mark()
                cur.execute('select ? as v', decimal.Decimal(value)).fetchall()
                literals = [m.group(1) for m in (re.match(r'select +(\S+) +as v$', s or '')
                                                 for s in self.sql_sent(start)) if m]
                self.assertEqual(len(literals), 1, self.sql_sent(start))
                self.assertNotIn('E', literals[0].upper())
                self.assertEqual(decimal.Decimal(literals[0]), decimal.Decimal(value))
        con.close()

    def test_states_of_constraints_logins_and_information(self):
        con = self.connect()
        cur = con.cursor()
        # 2627 is the duplicate key of a PRIMARY KEY or UNIQUE constraint.
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute('select dupkey')
        self.assertEqual(caught.exception.args[0], '23000')
        # Information before an error: the error's own state comes first,
        # the information is a warning beside it.
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute('select informed')
        self.assertEqual(caught.exception.args[0], '42S02')
        con.close()
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect('DSN=pubs;UID=sa;PWD=wrong', timeout=10)
        self.assertEqual(caught.exception.args[0], '28000')
        self.assertIn('(18456)', caught.exception.args[1])

    def test_database_name_follows_the_session(self):
        con = self.connect()
        self.assertEqual(con.getinfo(pyodbc.SQL_DATABASE_NAME), 'pubs')
        con.cursor().execute('use master')
        self.assertEqual(con.getinfo(pyodbc.SQL_DATABASE_NAME), 'master')
        con.close()
        # A USE that is not the batch's first statement moves the connection
        # too, whether its result is read (nextset) or left to the close.
        batches = [('select 1 as x; use master', False), ('select 1 as x; use master', True),
                   ('update parent set name = name where id = 1; use master', False),
                   ('update parent set name = name where id = 1; use master', True)]
        for sql, read_all in batches:
            with self.subTest(sql=sql, read_all=read_all):
                con = self.connect()
                cur = con.cursor()
                cur.execute(sql)
                while read_all and cur.nextset():
                    pass
                start = self.mark()
                self.assertEqual(cur.execute('select db_name()').fetchone()[0], 'master')
                self.assertEqual(con.getinfo(pyodbc.SQL_DATABASE_NAME), 'master')
                self.assertNotIn('use [pubs]', self.sql_sent(start))
                con.close()

    def test_catalog_calls_are_not_cut_by_an_earlier_row_count(self):
        # The application's own "set rowcount" cuts its SELECTs on that
        # DBPROCESS; a catalog call after it answers every row. The driver
        # puts the count back before its next SELECT, as it puts back the
        # text size.
        con = self.connect()
        cur = con.cursor()
        cur.execute('set rowcount 1')
        self.assertEqual(len(cur.columns(table='parent').fetchall()), 2)
        self.assertGreaterEqual(len(cur.tables(tableType='TABLE').fetchall()), 3)
        cur.execute('set rowcount 1')
        self.assertEqual(len(cur.execute('select id from parent where id <= 2').fetchall()), 2)
        con.close()

    def test_manual_commit_begins_and_ends_a_transaction(self):
        con = self.connect(autocommit=False)
        cur = con.cursor()
        start = self.mark()
        cur.execute("insert into parent values (3, 'three')")
        con.rollback()
        cur.execute('select count(*) from parent')
        self.assertEqual(cur.fetchone()[0], 2)
        con.commit()
        cur.execute("insert into parent values (4, 'four')")
        con.commit()
        sent = self.sql_sent(start)
        self.assertIn('BEGIN TRANSACTION', sent)
        self.assertIn('ROLLBACK TRANSACTION', sent)
        self.assertIn('COMMIT TRANSACTION ', sent)
        other = self.connect()
        self.assertEqual(other.execute('select count(*) from parent where id = 4').fetchone()[0], 1)
        other.execute('delete from parent where id = 4')
        # A second statement with an open result in manual-commit mode.
        cur.execute('select id from parent')
        with self.assertRaises(pyodbc.Error) as caught:
            con.cursor().execute('select id from parent')
        self.assertIn('more than one statement active', caught.exception.args[1])
        con.rollback()
        con.close()
        other.close()

    def test_a_commit_after_a_result_left_half_read(self):
        # The unread rest of a result is let go before the commit, and what
        # the server says in it (an error past the rows read) is not the
        # commit's: the commit succeeds and keeps the update.
        con = self.connect(autocommit=False)
        cur = con.cursor()
        cur.execute("update parent set name = 'kept' where id = 2")
        cur.execute('select failing')
        self.assertEqual(cur.fetchone()[0], 1)
        con.commit()
        self.assertEqual(self.server_rows('select name from parent where id = 2'), [('kept',)])
        cur.execute("update parent set name = 'two' where id = 2")
        con.commit()
        con.close()

    def test_a_transaction_that_lost_its_connection_commits_nothing(self):
        con = self.connect(autocommit=False)
        cur = con.cursor()
        cur.execute("insert into parent values (30, 'before')")
        cur.execute('select lost')
        with self.assertRaises(pyodbc.Error) as caught:
            cur.fetchall()
        self.assertEqual(caught.exception.args[0], '08S01')
        # The server rolled back what the transaction did; nothing after it
        # runs, on this cursor or another, and the commit fails.
        other = con.cursor()
        for on, sql in [(cur, "insert into parent values (31, 'after')"),
                        (other, "update parent set name = 'changed' where id = 1")]:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    on.execute(sql)
                self.assertEqual(caught.exception.args[0], '08S01')
        with self.assertRaises(pyodbc.Error) as caught:
            con.commit()
        self.assertEqual(caught.exception.args[0], '08S01')
        self.assertEqual(self.server_rows("select id from parent where id in (30, 31) or name = 'changed'"), [])
        # That transaction is over; the next one runs.
        other.execute("insert into parent values (32, 'next')")
        con.rollback()
        self.assertEqual(self.server_rows('select id from parent where id >= 30'), [])
        con.close()

    def test_catalog_functions(self):
        con = self.connect()
        cur = con.cursor()
        start = self.mark()
        tables = [(r.table_name, r.table_type) for r in cur.tables()]
        self.assertIn(('parent', 'TABLE'), tables)
        self.assertIn(('child', 'TABLE'), tables)
        cols = [(r.column_name, r.data_type, r.type_name) for r in cur.columns(table='parent')]
        self.assertEqual(cols, [('id', 4, 'int'), ('name', 12, 'varchar')])
        # A NUMERIC column is answered as the server describes it, with its
        # precision and scale.
        self.assertEqual([(r[4], r[5], r[6], r[8]) for r in cur.columns(table='priced')],
                         [(2, 'numeric', 10, 2)])
        self.assertEqual([r.column_name for r in cur.primaryKeys('parent')], ['id'])
        fks = [(r.pktable_name, r.fkcolumn_name) for r in cur.foreignKeys(table='parent')]
        self.assertEqual(fks, [('parent', 'parent_id')])
        stats = [r.index_name for r in cur.statistics('child', unique=True) if r.index_name]
        self.assertIn('child_note', stats)
        self.assertEqual(list(cur.rowIdColumns('parent', nullable=pyodbc.SQL_NO_NULLS)), [])
        types = [r.type_name for r in cur.getTypeInfo()]
        self.assertNotIn('nchar', types)
        self.assertNotIn('nvarchar', types)
        self.assertIn('varchar', types)
        # A qualifier that names no database gives no rows, not an error.
        self.assertEqual(list(cur.tables(catalog='nosuchdb')), [])
        # Quotes in arguments are doubled; empty places before a named
        # argument are dropped.
        list(cur.columns(table="it's", catalog='pubs'))
        sent = self.sql_sent(start)
        self.assertIn("exec sp_columns @table_name='it''s',@table_qualifier='pubs'", sent)
        self.assertIn("exec sp_columns @table_name='parent'", sent)
        self.assertNotIn("exec sp_special_columns", ' '.join(s or '' for s in sent),
                         'SQL_NO_NULLS sends nothing')
        con.close()

    def test_escapes_and_create_table(self):
        con = self.connect()
        cur = con.cursor()
        start = self.mark()
        cur.execute("select {fn ucase('a')}, {d '1995-05-31'}, {t '13:05:00'}, {ts '1995-05-31 13:05:00.5'}")
        cur.fetchall()
        cur.execute('create table made (a int, b bit, c char(10) not null, constraint pk primary key (a))')
        self.assertTrue(any('1211' in m[1] or 'NOT NULL attribute' in m[1] for m in cur.messages), cur.messages)
        sent = [' '.join((s or '').split()) for s in self.sql_sent(start)]
        self.assertIn("select UPPER('a'), '1995 May 31', '01:05:00PM', "
                      "convert(datetime,'1995 May 31 01:05:00:500PM',109)", sent)
        self.assertIn('create table made (a int NULL, b bit NOT NULL, c char(10) not null, '
                      'constraint pk primary key (a))', sent)
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute("select {fn convert(1, SQL_GUID)}")
        self.assertEqual(caught.exception.args[0], '42000')
        con.close()

    def test_connection_timeout_bounds_a_request_without_a_query_timeout(self):
        # pyodbc's Connection.timeout is SQL_ATTR_CONNECTION_TIMEOUT; a
        # cursor made before it has no query time-out of its own, so the
        # connection's bounds its requests.
        cnxn = self.connect()
        cursor = cnxn.cursor()
        cnxn.timeout = 1
        self.assertEqual(cnxn.timeout, 1)
        start = time.monotonic()
        with self.assertRaises(pyodbc.Error) as caught:
            cursor.execute("waitfor delay '00:00:30'")
        self.assertIn("HYT00", str(caught.exception))
        self.assertLess(time.monotonic() - start, 20)
        cnxn.close()

    def child(self, code, *args):
        """Runs code in a process of its own (DB-Library's initialisation is
        the process's): its exit code and what it printed."""
        r = subprocess.run([sys.executable, '-c', code] + list(args), capture_output=True, text=True, timeout=120)
        return r.returncode, r.stdout + r.stderr[-2000:]

    def test_a_connection_with_dbinit_off_keeps_its_dbprocesses(self):
        # DBInit=0: the application initialises DB-Library. Without that a
        # connection is refused, where FreeTDS crashed in dbopen.
        code, out = self.child(CHILD_PREFIX + '''
try:
    pyodbc.connect(DSN + ';DBI=0', timeout=10)
    print('connected')
except pyodbc.Error as e:
    print(e.args[0], 'initialises it (dbinit)' in e.args[1])
''')
        self.assertEqual((code, out.split()), (0, ['08001', 'True']))
        # Another connection initialised it and goes first: the library is
        # not ended under the one still working (its rows, its next
        # statement).
        code, out = self.child(CHILD_PREFIX + '''
b = pyodbc.connect(DSN, autocommit=True, timeout=10)
a = pyodbc.connect(DSN + ';DBI=0', autocommit=True, timeout=10)
cur = a.cursor()
cur.execute('select id from parent where id <= 2 order by id')
first = cur.fetchone()[0]
b.close()
print(first, [r[0] for r in cur.fetchall()], a.cursor().execute('select 7').fetchone()[0])
a.close()
''')
        self.assertEqual((code, out.strip()), (0, '1 [2] 7'))

    def test_one_connections_time_out_bounds_no_other_connections_statement(self):
        # A batch of a connection without a time-out has its first result;
        # its rest comes after 3 seconds. Meanwhile another connection runs a
        # statement under a time-out of 1 second: DB-Library's dbsettime
        # (the process's) would bound the first connection's wait as well.
        waiting = self.connect()
        bounded = self.connect()
        bounded.timeout = 1
        cur = waiting.cursor()
        cur.execute("select 1 as a; waitfor delay '00:00:03'; select 2 as b")
        try:
            # Only its time-out matters here (on a loaded machine it may
            # even end this statement).
            bounded.cursor().execute('select 1').fetchall()
        except pyodbc.Error:
            pass
        self.assertEqual(cur.fetchall()[0][0], 1)
        rows = []
        while cur.nextset():
            if cur.description:
                rows += [r[0] for r in cur.fetchall()]
        self.assertEqual(rows, [2])
        waiting.close()
        bounded.close()

    def test_server_lost_mid_result(self):
        con = self.connect()
        cur = con.cursor()
        cur.execute('select lost')
        with self.assertRaises(pyodbc.Error) as caught:
            cur.fetchall()
        self.assertEqual(caught.exception.args[0], '08S01')
        con.close()  # SQLDisconnect frees everything

    def test_bad_database_names_never_reach_the_server(self):
        con = self.connect()
        start = self.mark()
        with self.assertRaises(pyodbc.Error):
            con.execute('select 1').fetchall()
            pyodbc.connect('DSN=pubs;UID=sa;PWD=secret;DB=pubs;drop table parent', timeout=5)
        self.assertFalse(any('drop' in (s or '') for s in self.sql_sent(start)))
        con.close()

    def test_cancel_from_another_thread_stops_the_statement(self):
        con = self.connect()
        cur = con.cursor()
        stopped, result, attention = self.srv.run_and_cancel(cur, "waitfor delay '00:00:40' select 1")
        self.assertTrue(stopped, 'the statement ran on after the cancel')
        self.assertEqual(result, 'HY008')
        self.assertTrue(attention)
        # DB-Library's wait asks each second whether to stop: a bound far
        # above that, far below the 40 seconds.
        self.assertLess(self.srv.cancel_seconds, CANCEL_BOUND)
        # The connection goes on.
        self.assertEqual(cur.execute('select 7').fetchone()[0], 7)
        con.close()

    def test_cancel_from_another_thread_stops_a_fetch(self):
        # Rows a second apart and a third of a second apart (DB-Library's
        # wait never lasts the second after which it asks whether to stop),
        # with the Cancel modes that read the rest of a closed statement's
        # rows (0) and that close its DBPROCESS (2): the fetch that waits
        # when the cancel comes fails with HY008 at its next row or its next
        # look, long before the rows would end, and the server is told.
        for extra in ('', ';CAN=2'):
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
                    self.assertEqual(cur.execute('select 7').fetchone()[0], 7)
                    # With Cancel mode 2 the DBPROCESS goes: the server
                    # sees its connection end, in its own time.
                    told = lambda calls: any(k in ('attention', 'disconnect') for k, _ in calls[start:])
                    self.assertTrue(told(self.srv.calls_until(told)), self.srv.calls()[start:])
                    con.close()
        # Rows that stream without a pause: the cancel stops them, whether it
        # finds a fetch running (HY008) or between two (the statement is
        # closed, and the next fetch finds no result).
        con = self.connect()
        cur = con.cursor()
        ended, rows, result, took = self.srv.fetch_and_cancel(cur, 'select streamed rows', after_rows=1000,
                                                              waiting=False)
        self.assertTrue(ended, 'the fetch ran on after the cancel')
        self.assertIn(result, ('HY008', '24000', 'HY010'))
        self.assertLess(len(rows), STREAMED)
        self.assertEqual(cur.execute('select 7').fetchone()[0], 7)
        con.close()


if __name__ == '__main__':
    unittest.main()
