"""The SQL Server driver's test variant (linked to the stand-in DB-Library,
tests/standins/dblib) from pyodbc through the unixODBC Driver Manager: what
FreeTDS cannot show. The stand-in's call log says what the driver asked of
DB-Library.

Two-phase commit in its order and a failure at each step leaving no
DBPROCESS in a transaction; a commit without it failing on the second
DBPROCESS; the message and SQLSTATE table; gateway columns and answers;
the cancel behaviours; a dead DBPROCESS replaced; dbinit and dbexit."""

import datetime
import decimal
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'standins'))
from standin_calls import read_calls  # noqa: E402

DRIVER = os.environ['KV_SQLSRV_STANDIN_DRIVER']
USERS = [{'name': 'sa', 'password': 'secret'}]
INT = {'name': 'n', 'type': 'int'}


def server(name, rules=(), settings=None):
    return {'name': name, 'users': USERS, 'settings': settings or {}, 'rules': list(rules)}


def fail(sql, number, severity=16, match='exact', **extra):
    rule = {'sql': sql, 'match': match, 'fail': {'number': number, 'severity': severity, 'text': 'failed %d' % number}}
    rule.update(extra)
    return rule


ROWS = {'sql': 'select rows', 'results': [{'columns': [INT], 'rows': [[1], [2], [3]]}]}
UPDATE = {'sql': 'update t', 'match': 'prefix', 'results': [{'count': 1}]}
# The driver's ODBC 2 states as the Driver Manager hands them to an ODBC 3
# application (S0012 as 42S12, 37000 as 42000, ...).
MESSAGES = [(110, '21S01'), (159, '42S12'), (168, '22003'), (207, '42S22'), (208, '42S02'), (233, '23000'),
            (257, '22018'), (911, '08004'), (1913, '42S11'), (2705, '42S21'), (2714, '42S01'), (2812, '42000'),
            (3607, '22012'), (4501, '21S02'), (9999, 'HY000')]

SCRIPT = {'servers': [
    server('SS', [ROWS, UPDATE,
                  {'sql': 'select stamps', 'results': [{'columns': [
                      {'name': 'sdt', 'type': 'smalldatetime'}, {'name': 'dt', 'type': 38, 'length': 4},
                      {'name': 'fl', 'type': 109, 'length': 4}, {'name': 'mn', 'type': 110, 'length': 8},
                      {'name': 'i2', 'type': 38, 'length': 2}, {'name': 'i1', 'type': 38, 'length': 1},
                      {'name': 'i8', 'type': 38, 'length': 8}, {'name': 'f8', 'type': 109, 'length': 8},
                      {'name': 'm4', 'type': 110, 'length': 4}, {'name': 'dt8', 'type': 111, 'length': 8},
                      {'name': 'b', 'type': 'binary', 'length': 4}],
                      'rows': [['2024-02-29 24:00', 9, 0.5, '1.5', 300, 200, -8589934593, 1e300, '-2.5',
                                '2024-02-29 13:05:00.997', {'hex': '0A0B'}]]}]},
                  {'sql': 'select die', 'drop': {'step': 'execute'}},
                  {'sql': 'exec sp_table_privileges', 'match': 'prefix', 'results': [{'columns': [
                      {'name': 'table_qualifier', 'type': 'varchar(30)'}, {'name': 'table_owner', 'type': 'varchar(30)'},
                      {'name': 'table_name', 'type': 'varchar(30)'}, {'name': 'grantor', 'type': 'varchar(30)'},
                      {'name': 'grantee', 'type': 'varchar(30)'}, {'name': 'select_priv', 'type': 'int'},
                      {'name': 'insert_priv', 'type': 'int'}, {'name': 'update_priv', 'type': 'int'},
                      {'name': 'delete_priv', 'type': 'int'}],
                      'rows': [['db', 'dbo', 't', 'dbo', 'ann', 1, 1, 0, 0], ['db', 'dbo', 't', 'dbo', 'bob', 0, 0, 0, 0]]}]},
                  {'sql': 'exec sp_sproc_columns', 'match': 'prefix', 'results': [{'columns': [
                      {'name': 'procedure_qualifier', 'type': 'varchar(30)'},
                      {'name': 'procedure_owner', 'type': 'varchar(30)'},
                      {'name': 'procedure_name', 'type': 'varchar(30)'}, {'name': 'number', 'type': 'int'},
                      {'name': 'column_name', 'type': 'varchar(30)'}, {'name': 'column_type', 'type': 'smallint'}],
                      'rows': [['db', 'dbo', 'p;1', 1, '@a', 1]]}]},
                  {'sql': 'select warn', 'results': [
                      {'message': {'number': 1200, 'severity': 16, 'text': 'only a warning'}},
                      {'message': {'number': 5701, 'severity': 10, 'text': 'database changed'}},
                      {'columns': [INT], 'rows': [[1]]}]}]
           + [fail('select msg %d' % n, n) for n, _ in MESSAGES]),
    server('CASE', [ROWS], {'caseSensitive': 'true'}),
    server('TPC', [UPDATE]),
    server('TPCPREP', [UPDATE, fail('PREPARE TRANSACTION', 8501)]),
    server('TPCDECIDE', [UPDATE, fail('commit_xact', 8502, match='prefix')]),
    server('TPCSTART', [UPDATE, fail('start_xact', 8503, match='prefix')]),
    server('TPCOPEN', [UPDATE], {'openCommit': 'fail'}),
    server('TPCBEGIN', [UPDATE, fail('^BEGIN TRANSACTION ', 8504, match='regex')]),
    server('TPCCOMMIT', [UPDATE, fail('COMMIT TRANSACTION', 8505, uses=1)]),
    server('PLAIN', [UPDATE, {'sql': 'COMMIT TRANSACTION', 'responses': [
        {'results': []}, {'fail': {'number': 8506, 'severity': 16, 'text': 'second commit refused'}}]}]),
    server('GW', [{'sql': 'select gw', 'results': [{'columns': [
        {'name': 'c', 'type': 'char', 'length': 10, 'userType': 1 | (1 << 8) | (10 << 16)},
        {'name': 'EXPRESSION_1', 'type': 'float', 'userType': 8 | (15 << 16)},
        {'name': 'r', 'type': 'real', 'userType': 7 | (1 << 8) | (7 << 16)}],
        'rows': [['ab', 2.5, 1.25]]}]},
        {'sql': '^select x from t where d = ', 'match': 'regex', 'results': [{'columns': [INT], 'rows': [[1]]}]},
        {'sql': 'create table g', 'match': 'prefix', 'results': []},
        {'sql': 'COMMIT', 'results': []}],
        {'serverInfo.DBMS_NAME': 'DB2', 'serverInfo.DBMS_VER': 'V2R3'}),
]}


class StandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='kvssstandin')
        cls.script = os.path.join(cls.dir, 'script.json')
        with open(cls.script, 'w') as f:
            json.dump(SCRIPT, f)
        cls.log = os.path.join(cls.dir, 'calls.log')
        with open(os.path.join(cls.dir, 'odbcinst.ini'), 'w') as f:
            f.write('[Kestrane SQL Server stand-in]\nDriver=%s\n' % DRIVER)
        open(os.path.join(cls.dir, 'odbc.ini'), 'w').close()
        os.environ.update(ODBCSYSINI=cls.dir, ODBCINI=os.path.join(cls.dir, 'odbc.ini'),
                          KV_STANDIN_SCRIPT=cls.script, KV_STANDIN_LOG=cls.log)
        global pyodbc
        import pyodbc

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def connect(self, server, extra='', autocommit=True):
        return pyodbc.connect('DRIVER={Kestrane SQL Server stand-in};SRVR=%s;UID=sa;PWD=secret%s' % (server, extra),
                              autocommit=autocommit, timeout=5)

    def mark(self):
        return len(read_calls(self.log)) if os.path.exists(self.log) else 0

    def calls(self, since):
        return read_calls(self.log)[since:]

    def sends(self, since):
        return [(c.arg('session'), c.arg('sql').strip()) for c in self.calls(since) if c.function == 'dbsqlsend']

    def three_updates(self, con):
        cursors = [con.cursor() for _ in range(3)]
        for i, cur in enumerate(cursors):
            cur.execute('update t set a = %d' % i)
        return cursors

    def test_two_phase_commit_in_order(self):
        con = self.connect('TPC', ';TPC=1', autocommit=False)
        self.assertEqual(con.getinfo(1), 0)  # SQL_ACTIVE_STATEMENTS
        start = self.mark()
        keep = self.three_updates(con)
        con.commit()
        calls = self.calls(start)
        service = [c for c in calls if c.function in ('open_commit', 'start_xact', 'build_xact_string', 'commit_xact',
                                                      'remove_xact', 'close_commit', 'abort_xact')]
        self.assertEqual([c.function for c in service],
                         ['open_commit', 'start_xact', 'build_xact_string', 'remove_xact', 'commit_xact',
                          'remove_xact', 'remove_xact', 'remove_xact', 'close_commit'])
        self.assertEqual(service[1].arg('app'), 'KV')
        self.assertEqual(service[1].arg('name'), 'ZERORO')
        self.assertEqual(service[1].arg('sites'), '64')
        self.assertEqual(service[2].arg('service'), 'SERVICE')
        self.assertEqual([c.arg('n') for c in service if c.function == 'remove_xact'], ['61', '1', '1', '1'])
        sends = [s for _, s in self.sends(start)]
        begins = [s for s in sends if s.startswith('BEGIN TRANSACTION')]
        self.assertEqual(len(begins), 3)
        self.assertEqual(len(set(begins)), 1, 'one transaction name on every DBPROCESS')
        self.assertEqual(sends.count('PREPARE TRANSACTION'), 3)
        self.assertEqual(sends.count('COMMIT TRANSACTION'), 3)
        last_prepare = max(i for i, c in enumerate(calls) if c.arg('sql').strip() == 'PREPARE TRANSACTION')
        decide = [i for i, c in enumerate(calls) if c.function == 'commit_xact'][0]
        first_commit = min(i for i, c in enumerate(calls) if c.arg('sql').strip() == 'COMMIT TRANSACTION')
        self.assertLess(last_prepare, decide)
        self.assertLess(decide, first_commit)
        del keep
        con.close()

    def assert_no_transaction_left(self, since):
        """Every session that began a transaction since `since` rolled it
        back, committed it or was closed."""
        begun, ended = set(), set()
        for c in self.calls(since):
            sql = c.arg('sql').strip()
            if c.function == 'dbsqlsend' and sql.startswith('BEGIN TRANSACTION'):
                begun.add(c.arg('session'))
            if c.function == 'dbsqlsend' and sql in ('ROLLBACK TRANSACTION', 'COMMIT TRANSACTION'):
                ended.add(c.arg('session'))
            if c.function == 'dbclose':
                ended.add(c.arg('session'))
        self.assertLessEqual(begun, ended)

    def test_two_phase_commit_failing_at_each_step(self):
        # server, where the failure shows, whether SQLTransact fails
        cases = [('TPCOPEN', 'execute', None), ('TPCSTART', 'execute', None), ('TPCBEGIN', 'execute', None),
                 ('TPCPREP', 'commit', True), ('TPCDECIDE', 'commit', True), ('TPCCOMMIT', 'commit', False)]
        for name, where, commit_fails in cases:
            with self.subTest(server=name):
                con = self.connect(name, ';TPC=1', autocommit=False)
                start = self.mark()
                if where == 'execute':
                    with self.assertRaises(pyodbc.Error):
                        self.three_updates(con)
                    functions = [c.function for c in self.calls(start)]
                    # No DBPROCESS joined: the distributed transaction is
                    # given up at once, and no BEGIN went through.
                    self.assertEqual(functions.count('open_commit'), 1)
                    self.assertEqual(functions.count('close_commit'), 0 if name == 'TPCOPEN' else 1)
                    con.rollback()
                    con.close()
                    continue
                keep = self.three_updates(con)
                if commit_fails:
                    with self.assertRaises(pyodbc.Error) as caught:
                        con.commit()
                    self.assertIn('failed 85', caught.exception.args[1])
                    functions = [c.function for c in self.calls(start)]
                    self.assertIn('abort_xact', functions)
                else:
                    con.commit()  # the service decided: the site that failed is closed
                    functions = [c.function for c in self.calls(start)]
                self.assertEqual(functions.count('close_commit'), 1)
                del keep
                self.assert_no_transaction_left(start)
                # The connection goes on: a new transaction works.
                con.cursor().execute('update t set a = 9')
                con.rollback()
                con.close()

    def test_commit_without_two_phase_commits_one_and_fails_on_the_next(self):
        con = self.connect('PLAIN', autocommit=False)
        keep = [con.cursor(), con.cursor()]
        keep[0].execute('update t set a = 1')
        keep[1].execute('update t set a = 2')
        start = self.mark()
        with self.assertRaises(pyodbc.Error) as caught:
            con.commit()
        self.assertIn('second commit refused', caught.exception.args[1])
        sends = self.sends(start)
        commits = [session for session, sql in sends if sql == 'COMMIT TRANSACTION']
        rollbacks = [session for session, sql in sends if sql == 'ROLLBACK TRANSACTION']
        self.assertEqual(len(commits), 2)
        self.assertEqual(rollbacks, [commits[1]], 'the one not committed is rolled back')
        con.close()

    def test_server_messages_and_their_sqlstates(self):
        con = self.connect('SS')
        cur = con.cursor()
        for number, state in MESSAGES:
            with self.subTest(number=number):
                with self.assertRaises(pyodbc.Error) as caught:
                    cur.execute('select msg %d' % number)
                self.assertEqual(caught.exception.args[0], state)
                self.assertIn('(%d)' % number, caught.exception.args[1])
        cur.execute('select warn')
        self.assertEqual(cur.fetchone()[0], 1)
        self.assertEqual([m[0] for m in cur.messages], ['[01000] (1200)'])
        con.close()

    def test_catalog_answers_of_older_procedures(self):
        con = self.connect('SS')
        cur = con.cursor()
        # A column before COLUMN_NAME is stepped over; ";1" is cut.
        self.assertEqual([(r.procedure_name, r.column_name, r.column_type) for r in cur.procedureColumns('p')],
                         [('p', '@a', 1)])
        con.close()

    def test_connection_keys(self):
        # A server that does not find "Sp_SeRvEr_InFo" compares names with case.
        con = self.connect('CASE')
        self.assertEqual(con.getinfo(pyodbc.SQL_IDENTIFIER_CASE), 3)
        con.close()
        # CursorCacheSize 0: every DBPROCESS given back is closed.
        con = self.connect('SS', ';CCS=0')
        start = self.mark()
        cur = con.cursor()
        cur.execute('select rows').fetchall()
        cur.close()
        self.assertIn('dbclose', [c.function for c in self.calls(start)])
        con.close()
        # CharConv: a server that refuses it leaves no error. It is sent once
        # a DBPROCESS, by the first statement that uses it (pyodbc's own
        # SQLGetTypeInfo at connect may be that one).
        start = self.mark()
        con = self.connect('SS', ';CC=utf8')
        cur = con.cursor()
        self.assertEqual(len(cur.execute('select rows').fetchall()), 3)
        self.assertEqual(len(cur.execute('select rows').fetchall()), 3)
        self.assertEqual([s for _, s in self.sends(start)].count('SET CHARCONV (utf8)'), 1)
        con.close()
        # DisableTimestampConvert: a timestamp literal without convert().
        for extra, expected in ((';DTC=1', "'1995 May 31 01:05:00:500PM'"),
                                ('', "convert(datetime,'1995 May 31 01:05:00:500PM',109)")):
            con = self.connect('SS', extra)
            start = self.mark()
            with self.assertRaises(pyodbc.Error):
                con.cursor().execute("select {ts '1995-05-31 13:05:00.5'}")
            self.assertEqual(' '.join(self.sends(start)[-1][1].split()), 'select ' + expected)
            con.close()
        # APP, WSID and LANG go into the login record.
        con = self.connect('SS', ';APP=kvapp;WSID=box;LANG=french')
        opens = [c for c in read_calls(self.log) if c.function == 'dbopen']
        self.assertEqual((opens[-1].arg('app'), opens[-1].arg('host'), opens[-1].arg('language')),
                         ('kvapp', 'box', 'french'))
        con.close()

    def test_values_resolved_by_width(self):
        con = self.connect('SS')
        row = con.cursor().execute('select stamps').fetchone()
        # 1440 minutes is the day's last moment
        self.assertEqual(str(row[0]), '2024-02-29 23:59:59')
        self.assertEqual((row[1], row[2], str(row[3])), (9, 0.5, '1.5000'))
        # Each nullable type by its width: a SMALLINT of 2 bytes, a TINYINT
        # of 1, a BIGINT of 8, a FLOAT of 8, a SMALLMONEY of 4, a DATETIME
        # of 8.
        self.assertEqual(list(row[4:9]), [300, 200, -8589934593, 1e300, decimal.Decimal('-2.5')])
        self.assertEqual(row[9], datetime.datetime(2024, 2, 29, 13, 5, 0, 997000))
        # A BINARY shorter than its width (FreeTDS pads it itself, the
        # stand-in does not): padded with zero bytes.
        self.assertEqual(row[10], b'\x0a\x0b\x00\x00')
        con.close()

    def test_cancel_behaviours(self):
        for mode, expect in (('0', 'read'), ('1', 'dbcancel'), ('2', 'dbclose')):
            with self.subTest(cancel=mode):
                con = self.connect('SS', ';CAN=' + mode)
                cur = con.cursor()
                cur.execute('select rows')
                cur.fetchone()
                start = self.mark()
                cur.close()
                functions = [c.function for c in self.calls(start)]
                self.assertEqual('dbcancel' in functions, expect == 'dbcancel', functions)
                self.assertEqual('dbclose' in functions, expect == 'dbclose', functions)
                con.close()

    def test_dead_dbprocess_is_replaced(self):
        con = self.connect('SS')
        cur = con.cursor()
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute('select die')
        self.assertEqual(caught.exception.args[0], '08S01')
        start = self.mark()
        self.assertEqual([r[0] for r in cur.execute('select rows').fetchall()], [1, 2, 3])
        self.assertIn('dbopen', [c.function for c in self.calls(start)])
        con.close()

    def test_gateway(self):
        con = self.connect('GW', ';GW=1;DB=ignored')
        self.assertEqual(con.getinfo(pyodbc.SQL_DBMS_NAME), 'DB2')
        self.assertEqual(con.getinfo(pyodbc.SQL_DBMS_VER), 'V2R3', 'a gateway version is not edited')
        self.assertEqual(con.getinfo(pyodbc.SQL_MAX_COLUMN_NAME_LEN), 30)
        self.assertTrue(con.getinfo(pyodbc.SQL_ACCESSIBLE_PROCEDURES))
        self.assertEqual(con.getinfo(pyodbc.SQL_TXN_CAPABLE), 0, 'DB2 version 2 has no transactions')
        self.assertEqual(con.getinfo(pyodbc.SQL_USER_NAME), 'sa')
        self.assertIn('TABLESPACE', con.getinfo(pyodbc.SQL_KEYWORDS))
        cur = con.cursor()
        cur.execute('select gw')
        self.assertEqual([(d[0], d[1], d[4], d[6]) for d in cur.description],
                         [('c', str, 10, True), ('', float, 15, False), ('r', float, 7, True)])
        self.assertEqual(tuple(cur.fetchone()), ('ab' + ' ' * 8, 2.5, 1.25))
        start = self.mark()
        cur.execute("select x from t where d = {ts '1995-05-31 13:05:00.5'}")
        cur.execute('create table g (a int)')
        sends = [s for _, s in self.sends(start)]
        self.assertIn("select x from t where d = TIMESTAMP('1995-05-31-13.05.00.500000')",
                      [' '.join(s.split()) for s in sends])
        self.assertEqual(sends[-1], 'COMMIT', 'a gateway commits in auto-commit mode when told')
        self.assertFalse([c for c in self.calls(0) if c.function == 'dbuse' and c.arg('database') == 'ignored'])
        con.close()


class DbInitTest(unittest.TestCase):
    """dbinit once at the first logon of the process, dbexit at the last
    disconnect; none with DBInit=0. Each case runs in a process of its own."""

    CHILD = r'''
import os, sys, pyodbc
s = 'DRIVER={Kestrane SQL Server stand-in};SRVR=SS;UID=sa;PWD=secret'
a = pyodbc.connect(s + sys.argv[1], autocommit=True); b = pyodbc.connect(s + sys.argv[2], autocommit=True)
a.close(); b.close()
'''

    def run_child(self, extra, second=None):
        d = tempfile.mkdtemp(prefix='kvssinit')
        try:
            log = os.path.join(d, 'calls.log')
            env = dict(os.environ, KV_STANDIN_LOG=log)
            script = os.path.join(d, 'script.json')
            with open(script, 'w') as f:
                json.dump(SCRIPT, f)
            with open(os.path.join(d, 'odbcinst.ini'), 'w') as f:
                f.write('[Kestrane SQL Server stand-in]\nDriver=%s\n' % DRIVER)
            open(os.path.join(d, 'odbc.ini'), 'w').close()
            env.update(ODBCSYSINI=d, ODBCINI=os.path.join(d, 'odbc.ini'), KV_STANDIN_SCRIPT=script)
            subprocess.run([sys.executable, '-c', self.CHILD, extra, extra if second is None else second], env=env,
                           check=True, timeout=60)
            return [c.function for c in read_calls(log) if c.function in ('dbinit', 'dbexit', 'dbopen', 'dbclose')]
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def test_dbinit_once_and_dbexit_with_the_last_user(self):
        calls = self.run_child('')
        self.assertEqual(calls[0], 'dbinit')
        self.assertEqual(calls.count('dbinit'), 1)
        self.assertEqual(calls[-1], 'dbexit')
        self.assertEqual(calls.count('dbexit'), 1)

    def test_dbinit_off(self):
        calls = self.run_child(';DBI=0')
        self.assertNotIn('dbinit', calls)
        self.assertNotIn('dbexit', calls)

    def test_dbexit_waits_for_a_connection_with_dbinit_off(self):
        # The connection that initialised the library goes first: dbexit,
        # which closes every DBPROCESS of the process, waits until the
        # connection with DBInit=0 has gone too.
        calls = self.run_child('', ';DBI=0')
        self.assertEqual(calls.count('dbinit'), 1)
        self.assertEqual(calls.count('dbexit'), 1)
        self.assertEqual(calls[-1], 'dbexit')
        self.assertEqual(calls.count('dbclose'), calls.count('dbopen'))


if __name__ == '__main__':
    unittest.main()
