"""Tests of the TDS test server's pieces that need no client: values on the
wire, the Transact-SQL layer over SQLite, the script reader."""

import datetime
import decimal
import json
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tds_engine as E    # noqa: E402
import tds_script as S    # noqa: E402
import tds_types as T     # noqa: E402


class WireValueTest(unittest.TestCase):
    def test_values_of_tds7_and_tds5(self):
        # (type, nullable, value, TDS 7.4 bytes, TDS 5.0 bytes)
        cases = [
            ('int', True, 7, '0407000000', '0407000000'),
            ('int', False, -1, 'ffffffff', 'ffffffff'),
            ('int', True, None, '00', '00'),
            ('tinyint', False, 255, 'ff', 'ff'),
            ('smallint', True, -2, '02feff', '02feff'),
            ('bit', False, 1, '01', '01'),
            ('float', True, 1.5, '08' + struct.pack('<d', 1.5).hex(), '08' + struct.pack('<d', 1.5).hex()),
            ('real', False, 2.5, struct.pack('<f', 2.5).hex(), struct.pack('<f', 2.5).hex()),
            # money: 64-bit units of 1/10000, high half first
            ('money', False, '922337203685477.5807', 'ffffff7fffffffff', 'ffffff7fffffffff'),
            ('money', True, -1, '08ffffffff f0d8ffff'.replace(' ', ''), '08fffffffff0d8ffff'),
            ('smallmoney', False, '1.5', '983a0000', '983a0000'),
            # datetime: days since 1900-01-01 and 1/300 s ticks
            ('datetime', False, '1900-01-02 00:00:01', '01000000' + '2c010000', '01000000' + '2c010000'),
            ('datetime', False, '2024-02-29 23:59:59.999', struct.pack('<iI', 45350, 0).hex(),
             struct.pack('<iI', 45350, 0).hex()),
            ('datetime', False, {'days': 3, 'ticks': 299}, struct.pack('<iI', 3, 299).hex(),
             struct.pack('<iI', 3, 299).hex()),
            ('smalldatetime', False, '1900-01-01 00:00:29.998', '00000000', '00000000'),
            ('smalldatetime', False, '1900-01-01 00:00:30', '00000100', '00000100'),
            ('smalldatetime', False, {'days': 1, 'minutes': 1440}, '0100a005', '0100a005'),
            # decimal: TDS 7 sign 1 = positive, little-endian; TDS 5 sign 0 = positive, big-endian
            ('decimal(10,2)', True, '-12.34', '0900d204000000000000', '0601000000' + '04d2'),
            ('numeric(5,0)', True, 99999, '05019f860100', '04' + '00' + '01869f'),
            ('char(4)', True, 'ab', '04006162 2020'.replace(' ', ''), '0461622020'),
            ('varchar(10)', True, '', '0000', '0120'),
            ('varchar(10)', True, None, 'ffff', '00'),
            ('binary(3)', True, '0x01', '0300010000', '03010000'),
            ('varbinary(8)', True, {'hex': 'beef'}, '0200beef', '02beef'),
            ('text', True, 'hi', '10' + '00' * 15 + '01' + '00' * 8 + '02000000' + '6869',
             '10' + '00' * 15 + '01' + '00' * 8 + '02000000' + '6869'),
            ('image', True, None, '00', '00'),
        ]
        c7 = T.Tds7Codec(0x74)
        c5 = T.Tds5Codec('iso_1')
        for tname, nullable, value, want7, want5 in cases:
            col = T.Column('c', tname, nullable)
            with self.subTest(type=tname, value=value):
                self.assertEqual(c7.value(col, value).hex(), want7)
                self.assertEqual(c5.value(col, value).hex(), want5)

    def test_values_that_do_not_fit_are_refused(self):
        cases = [('tinyint', 256), ('smallint', 40000), ('int', 2 ** 31), ('smallmoney', 300000),
                 ('decimal(4,2)', 100), ('datetime', 'not a date'), ('int', 'abc'),
                 ('smalldatetime', '2080-01-01'), ('money', '1e999999999'), ('int', '-1e999999999'),
                 ('decimal(38,0)', 'NaN'), ('float', 'x')]
        for tname, value in cases:
            col = T.Column('c', tname, True)
            with self.subTest(type=tname, value=value):
                with self.assertRaises(ValueError):
                    T.Tds7Codec(0x74).value(col, value)

    def test_column_metadata_by_version(self):
        col = T.Column('name', 'varchar(20)', True, None)
        meta70 = T.Tds7Codec(0x70).colmetadata([col])
        meta74 = T.Tds7Codec(0x74).colmetadata([col])
        # 7.0: 2-byte user type, no collation; 7.2+: 4-byte user type and the collation
        self.assertEqual(meta70.hex(), '810100' + '0200' + '0300' + 'a71400' + '04' + 'name'.encode('utf-16-le').hex())
        self.assertEqual(meta74.hex(), '810100' + '02000000' + '0300' + 'a71400' + T.COLLATION.hex() + '04' +
                         'name'.encode('utf-16-le').hex())

    def test_type_names(self):
        cases = [('int', ('int', 4)), ('INTEGER', ('int', 4)), ('varchar(30)', ('varchar', 30)),
                 ('Decimal(10, 2)', ('decimal', 17)), ('float(24)', ('real', 4)), ('double precision', ('float', 8)),
                 ('nvarchar(max)', ('nvarchar', 8000)), ('timestamp', ('timestamp', 8))]
        for text, (name, size) in cases:
            with self.subTest(text=text):
                t = T.parse_type(text)
                self.assertEqual((t.name, t.size), (name, size))
        for bad in ('', 'geometry', 'varchar(0)', 'decimal(40,2)', 'decimal(5,6)', 'char(9000)', 'int('):
            with self.subTest(bad=bad):
                with self.assertRaises(ValueError):
                    T.parse_type(bad)


class _Codec(T.Tds7Codec):
    key = 'unit'


def _session(settings=None, sqlite=None, rules=None):
    doc = {'name': 'U', 'users': [{'name': 'sa', 'password': ''}],
           'databases': [{'name': 'master'}, {'name': 'pubs'}],
           'settings': settings or {}, 'rules': rules or []}
    if sqlite:
        doc['sqlite'] = sqlite
    cfg = S.ServerConfig(doc, 'u', os.getcwd())
    tmp = tempfile.TemporaryDirectory(prefix='kvtds')
    server = E.Server(cfg, tmp.name)
    s = E.Session(server, _Codec(0x74))
    s.login('sa', '', None)
    s._tmp = tmp
    return s


def _kinds(events):
    return [e[0] for e in events]


def _messages(events):
    return [(e[1].number, e[1].text) for e in events if e[0] == 'msg']


def _rows(events):
    return [len(e[2]) for e in events if e[0] == 'result']


class TransactSqlTest(unittest.TestCase):
    def test_statements_split_and_rewritten(self):
        s = _session()
        cases = [
            ("select 'a;b'; select 2", ["select 'a;b'", 'select 2']),
            ('select 1 -- ; not here\n', ['select 1 -- ; not here']),
            ('/* ; */ select 1;;', ['/* ; */ select 1']),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(E.split_batch(text), want)
        rewrites = [
            ('select top 5 a from t', 'select   a from t limit 5'),
            ('insert t values (1)', 'insert into t values (1)'),
            ('delete t where a = 1', 'delete from t where a = 1'),
            ("select N'x', 0x0a0b", "select 'x', X'0a0b'"),
            ('select isnull(a, 0), len(b) from t', 'select ifnull(a, 0), length(b) from t'),
            ('select db_name(), user_name(-1)', "select 'master', 'dbo'"),
            ('select @@trancount, @@servername', "select 0, 'U'"),
            ("select '@@spid', 'getdate()'", "select '@@spid', 'getdate()'"),
            ("select convert(datetime,'1995 May 31 01:05:00:500PM',109)",
             "select kvconvert('datetime','1995-05-31 13:05:00.500',109)"),
            # A date in the server's own form (the driver's escapes and
            # parameters) is the date in ISO form; other texts stay.
            ("insert t values ('1995 May 31', 'May 31 1995  1:05PM')",
             "insert into t values ('1995-05-31 00:00:00.000', '1995-05-31 13:05:00.000')"),
            ("select 'May the fourth', '1995 May', '01:05:00PM'", "select 'May the fourth', '1995 May', '01:05:00PM'"),
            ('select convert(varchar(10), a) from t', "select kvconvert('varchar(10)', a) from t"),
        ]
        for text, want in rewrites:
            with self.subTest(text=text):
                self.assertEqual(s.rewrite(text), want)

    def test_dates_in_the_servers_own_forms_and_convert(self):
        cases = [
            ('1995 May 31 01:05:00:500PM', datetime.datetime(1995, 5, 31, 13, 5, 0, 500000)),
            ('1995 Dec 01 12:00:00:7AM', datetime.datetime(1995, 12, 1, 0, 0, 0, 7000)),
            ('1995 May 31', datetime.datetime(1995, 5, 31)),
            ('May 31 1995  1:05PM', datetime.datetime(1995, 5, 31, 13, 5)),
            ('01:05:00PM', datetime.datetime(1900, 1, 1, 13, 5)),
            ('13:05:00.5', datetime.datetime(1900, 1, 1, 13, 5, 0, 500000)),
            ('2024-02-29 13:05:00.003', datetime.datetime(2024, 2, 29, 13, 5, 0, 3000)),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(T.parse_datetime(text), want)
        for bad in ('1995 Foo 31', '13:05PM', '1995 May 31 25:00', '12:00:00:1234'):
            with self.subTest(bad=bad):
                self.assertRaises(ValueError, T.parse_datetime, bad)
        s = _session()
        # Stored and compared as a server does: as dates, whatever form the
        # text that gave them had.
        s.run_batch('create table dates (k int, dt datetime)')
        s.run_batch("insert into dates values (1, '1995-05-31 13:05:00.500'); "
                    "insert into dates values (2, '1995 Jun 01 12:00:00AM'); insert into dates values (3, '1995 May 30')")
        order = s.conn().execute(s.rewrite("select k from dates where dt > '1995 May 30' order by dt")).fetchall()
        self.assertEqual(order, [(1,), (2,)])
        row = s.conn().execute(s.rewrite("select convert(datetime, '1995 May 31 01:05:00:500PM', 109), "
                                         "convert(int, '12'), convert(varchar(5), 7)")).fetchone()
        self.assertEqual(row, ('1995-05-31 13:05:00.500', 12, '7'))
        ev = s.run_batch_sqlite("select convert(int, 'x')", {})
        self.assertEqual([e[1].number for e in ev if e[0] == 'msg'], [E.MSG_CONVERT])

    def test_sqlite_errors_become_server_messages(self):
        s = _session()
        s.run_batch('create table t1 (a int primary key, b varchar(5) not null)')
        s.run_batch("insert into t1 values (1, 'x')")
        cases = [
            ('select * from nosuch', 208, "Invalid object name 'nosuch'."),
            ('select nocol from t1', 207, "Invalid column name 'nocol'."),
            ('select from where', 102, "Incorrect syntax near 'from'."),
            ("insert into t1 values (1, 'y')", 2601, "Cannot insert duplicate key row in object 't1'."),
            ('insert into t1 values (2, NULL)', 515, None),
            ('create table t1 (a int)', 2714, "There is already an object named 't1' in the database."),
            ("select 'unclosed", 105, None),
            ('select @x', 137, 'Must declare the scalar variable "@x".'),
            ('commit', 3902, None),
            ('use nosuch', 911, None),
        ]
        for sql, number, text in cases:
            with self.subTest(sql=sql):
                ev = s.run_batch(sql)
                msgs = _messages(ev)
                self.assertEqual(msgs[0][0], number, msgs)
                if text:
                    self.assertEqual(msgs[0][1], text)
                self.assertEqual(ev[-1], ('done', None, True))

    def test_transactions_stay_private_until_commit(self):
        a = _session()
        b = E.Session(a.server, _Codec(0x74))
        b.login('sa', '', None)
        a.run_batch('create table tx (n int)')
        a.run_batch('begin transaction')
        a.run_batch('insert into tx values (1)')

        def count(s):
            ev = s.run_batch('select count(*) from tx')
            return [e for e in ev if e[0] == 'result'][0][2][0]
        self.assertEqual(a.run_batch('select @@trancount')[0][0], 'result')
        self.assertEqual(count(b), count(a)[:1] + b'\x04\x00\x00\x00\x00')   # b sees 0 rows
        a.run_batch('commit transaction')
        self.assertEqual(count(b), count(a))
        a.run_batch('begin tran; insert into tx values (2); rollback')
        b_after = count(b)
        self.assertEqual(b_after[-4:], struct.pack('<i', 1))
        self.assertEqual(a.trancount, 0)

    def test_rowcount_and_textsize(self):
        s = _session()
        s.run_batch('create table r (n int, t text)')
        for i in range(5):
            s.run_batch("insert into r values (%d, 'abcdef')" % i)
        s.run_batch('set rowcount 2')
        self.assertEqual(_rows(s.run_batch('select n from r')), [2])
        # A catalog procedure's SELECT is cut as well, as a server cuts it,
        # until the session sets the count back.
        s.run_batch('set rowcount 1')
        self.assertEqual(_rows(s.run_batch('exec sp_columns r')), [1])
        s.run_batch('set rowcount 0')
        self.assertEqual(_rows(s.run_batch('exec sp_columns r')), [2])
        self.assertEqual(_rows(s.run_batch('select n from r')), [5])
        s.run_batch('set textsize 3')
        ev = s.run_batch('select t from r where n = 0')
        self.assertTrue([e for e in ev if e[0] == 'result'][0][2][0].endswith(b'\x03\x00\x00\x00abc'))

    def test_procedure_arguments(self):
        s = _session(settings={'procedure.p': '@a int, @b varchar(10) output'},
                     rules=[{'sql': 'exec p ?, ?', 'results': [{'status': 3},
                                                               {'outputs': [{'name': '@b', 'type': 'varchar',
                                                                             'length': 10, 'value': 'out'}]}]}])
        ev = s.run_batch("exec p 1, 'x' output")
        self.assertEqual(_kinds(ev), ['doneinproc', 'status', 'outparams', 'procdone'])
        self.assertEqual(ev[1], ('status', 3))
        self.assertEqual([(c.name, v) for c, v in ev[2][1]], [('@b', 'out')])
        # the catalog procedures bind named and positional arguments
        ev = s.run_batch("exec sp_stored_procedures @sp_name = 'p'")
        self.assertEqual(_rows(ev), [1])
        ev = s.run_batch("exec sp_columns 'nosuch', @column_name = 'x'")
        self.assertEqual(_rows(ev), [0])
        for bad, number in (("exec sp_tables @nosuch = 1", 8145), ("exec sp_pkeys 1, 2, 3, 4", 8144),
                            ('exec nosuchproc', 2812), ('exec sp_tables @table_name =', 102)):
            with self.subTest(sql=bad):
                self.assertEqual(_messages(s.run_batch(bad))[0][0], number)


class ScriptTest(unittest.TestCase):
    def _load(self, doc):
        with tempfile.NamedTemporaryFile('w', suffix='.json', delete=False) as f:
            f.write(doc if isinstance(doc, str) else json.dumps(doc))
        try:
            return S.load(f.name)
        finally:
            os.unlink(f.name)

    def test_bad_scripts_are_refused_with_the_place(self):
        ok_rule = {'sql': 'select 1', 'results': [{'count': 1}]}

        def server(**kw):
            s = {'name': 'X', 'rules': [ok_rule]}
            s.update(kw)
            return {'servers': [s]}
        cases = [
            ('{"servers": [', 'line 1, column 14'),
            ('[1, 2]', 'must be an object'),
            ({'servers': []}, 'names no server'),
            ({'servers': [{'name': 'X'}], 'extra': 1}, 'unknown key "extra"'),
            (server(bogus=1), 'servers[0]: unknown key "bogus"'),
            (server(rules=[{'results': []}]), 'rules[0]: a rule needs "sql"'),
            (server(rules=[{'sql': 'x', 'match': 'regex', 'results': []}]), None),
            (server(rules=[{'sql': '(', 'match': 'regex', 'results': []}]), 'does not compile'),
            (server(rules=[{'sql': 'x', 'match': 'glob'}]), 'must be "exact", "prefix" or "regex"'),
            (server(rules=[{'sql': 'x', 'results': [{'columns': [{'name': 'a'}], 'rows': [[1, 2]]}]}]),
             'a row has 2 values for 1 columns'),
            (server(rules=[{'sql': 'x', 'results': [{'columns': [{'type': 'geometry'}]}]}]), 'unknown type'),
            (server(rules=[{'sql': 'x', 'results': [{'columns': [{'type': 999}]}]}]), 'type code 999'),
            (server(rules=[{'sql': 'x', 'results': [{'count': 1, 'status': 0}]}]), 'an item is one of'),
            (server(rules=[{'sql': 'x', 'results': [{'rows': [[1]]}]}]), 'an item is one of'),
            (server(rules=[{'sql': 'x', 'fail': {'step': 'later'}}]), 'fail.step'),
            (server(rules=[{'sql': 'x', 'vendor': {'colour': 'red'}}]), None),
            (server(rules=[{'sql': 'x', 'vendor': {'delay': 'soon'}}]), '"delay" must be seconds'),
            (server(rules=[{'sql': 'x', 'vendor': {'pace': '-1'}}]), '"pace" may not be negative'),
            (server(rules=[{'sql': 'x', 'vendor': {'repeat': [1]}}]), 'vendor.repeat'),
            (server(rules=[{'sql': 'x', 'responses': [], 'results': []}]), 'not both'),
            (server(rules=[{'sql': 'x', 'results': [{'columns': [{'name': 'a'}], 'rows': [[{'hex': 'abc'}]]}]}]),
             'even number of digits'),
            (server(users=[{'name': 'a', 'state': 'sleepy'}]), 'users[0].state'),
            (server(users=[{'name': 'a'}, {'name': 'a'}]), 'given twice'),
            (server(databases=[{'name': 'd'}], defaultDatabase='e'), 'not among the databases'),
            (server(settings={'tdsVersion': '8.0'}), 'tdsVersion'),
            (server(settings={'maxCursors': 50, 'colour': 'red'}), None),
            (server(settings={'lockTimeout': 'never'}), 'lockTimeout'),
            (server(settings={'procedure.p': 'a int'}), 'a parameter is'),
            (server(sqlite={'setup': ['x'], 'other': 1}), 'unknown key "other"'),
        ]
        for doc, fragment in cases:
            with self.subTest(doc=doc):
                if fragment is None:
                    self._load(doc)
                    continue
                with self.assertRaises(S.ScriptError) as cm:
                    self._load(doc)
                self.assertIn(fragment, str(cm.exception))

    def test_rule_uses_and_responses(self):
        cfg = self._load({'servers': [{'name': 'X', 'rules': [
            {'sql': 'UPDATE T', 'match': 'prefix', 'ignoreCase': True, 'uses': 3,
             'responses': [{'results': [{'count': 1}]}, {'results': [{'count': 2}]}]}]}]})
        rule = cfg.rules[0]
        self.assertTrue(rule.matches('update t set a = 1'))
        self.assertFalse(rule.matches('select 1'))
        counts = []
        for _ in range(4):
            r = rule.take()
            counts.append(r.items[0].count if r else None)
        self.assertEqual(counts, [1, 2, 2, None])


if __name__ == '__main__':
    unittest.main()
