"""The SQL Server driver side by side with FreeTDS's ODBC driver (tdsodbc):
the same pyodbc checks through both, through unixODBC, against one TDS test
server (tests/standins/tds) over the same rows: values of every type with
NULLs and edge values, parameters of each type, text outside ASCII, the
catalog functions (also after a statement's SQL_MAX_ROWS), dates as each
driver writes them, the states of
common errors (COMMIT and ROLLBACK outside a transaction among them),
transactions, a USE after a batch's first result, a cancel from another
thread (in a silent wait, and while rows come slowly), a connection the
server drops, and one dropped inside a transaction before its COMMIT; and
the Sybase driver beside FreeTDS's driver over TDS 5.0 on the checks of
the session, transactions, errors, cancels and batches that begin with a
SELECT (SybaseDiffTest).

Each check gives named answers. An answer that differs between the two
drivers fails the test unless DIFFERENCES lists it, with the reason and
what each driver answers; a listed difference that no longer shows, or
shows with other answers, fails it too."""

import ctypes
import datetime
import decimal
import hashlib
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'standins', 'tds'))
from tds_server_test import ServerProcess  # noqa: E402

import pyodbc  # noqa: E402

DRIVER = os.environ['KV_SQLSRV_DRIVER']
SYBASE_DRIVER = os.environ['KV_SYBASE_DRIVER']
OURS, FREETDS = 'ours', 'freetds'
CONNECT = {
    OURS: 'DRIVER={Kestrane SQL Server};SRVR=kvtest;UID=sa;PWD=secret;DB=pubs',
    FREETDS: 'DRIVER={FreeTDS};SERVERNAME=kvtest;UID=sa;PWD=secret;DATABASE=pubs',
}
# The Sybase driver beside FreeTDS's ODBC driver speaking TDS 5.0 to the
# same server.
SYBASE_CONNECT = {
    OURS: 'DRIVER={Kestrane Sybase};SRVR=kvtest5;UID=sa;PWD=secret;DB=pubs',
    FREETDS: 'DRIVER={FreeTDS};SERVERNAME=kvtest5;UID=sa;PWD=secret;DATABASE=pubs',
}
# How soon a cancel must take effect (the client libraries look at it each
# second, or at the next row): a bound far above that.
CANCEL_BOUND = 7

# One column of each type, and rows with the edges of each and NULLs.
TYPES = [('i', 'int'), ('bi', 'bigint'), ('si', 'smallint'), ('ti', 'tinyint'), ('bt', 'bit'), ('f', 'float'),
         ('r', 'real'), ('m', 'money'), ('sm', 'smallmoney'), ('dt', 'datetime'), ('sdt', 'smalldatetime'),
         ('c', 'char(10)'), ('vc', 'varchar(40)'), ('tx', 'text'), ('b', 'binary(4)'), ('vb', 'varbinary(8)'),
         ('im', 'image'), ('de', 'decimal(20,5)'), ('nu', 'numeric(38,0)')]
NOT_NULL = {'i', 'c', 'b', 'dt'}
WORDS = '\u00c8ve \u20ac \u0152uvre \u00e9t\u00e9'
ROWS = [
    [2147483647, 9223372036854775807, 32767, 255, 1, 1.7976931348623157e308, 3.4028234e38, '922337203685477.5807',
     '214748.3647', '9999-12-31 23:59:59.997', '2079-06-06 23:59:00', 'ab', 'abc', 'long ' + WORDS, {'hex': '0A0B'},
     {'hex': '0C'}, {'hex': '0102'}, '123456789012345.12345', '99999999999999999999999999999999999999'],
    [-2147483648, -9223372036854775808, -32768, 0, 0, -2.25, -1.5, '-922337203685477.5808', '-214748.3648',
     '1753-01-01 00:00:00.000', '1900-01-01 00:00:00', '', '', '', {'hex': ''}, {'hex': ''}, {'hex': ''}, '-0.00001',
     '0'],
    [0, None, None, None, None, None, None, None, None, '2000-02-29 12:00:00.003', None, WORDS[:10], None, None,
     {'hex': 'FF'}, None, None, None, None],
]


def column(name, sql_type):
    c = {'name': name, 'nullable': name not in NOT_NULL}
    if '(' in sql_type and sql_type.startswith(('char', 'binary')):
        c['type'], c['length'] = sql_type.split('(')[0], int(sql_type[sql_type.index('(') + 1:-1])
    elif sql_type.startswith(('decimal', 'numeric')):
        precision, scale = sql_type[sql_type.index('(') + 1:-1].split(',')
        c['type'], c['precision'], c['scale'] = sql_type.split('(')[0], int(precision), int(scale)
    else:
        c['type'] = sql_type
    return c


# Parameters of each type: Python values as pyodbc binds them. The server
# keeps its numbers in SQLite, to 15 digits: the exact digits sent are
# another test's (pyodbc_sqlserver_tds_test.py).
PARAMS = [
    [1, 2147483647, -9223372036854775808, -32768, 255, True, 1.0 / 3.0, 1.5, decimal.Decimal('92233720368.5477'),
     decimal.Decimal('-214748.3648'), datetime.datetime(2024, 2, 29, 13, 5, 0, 3000), datetime.datetime(2024, 2, 29, 23, 59),
     'ab', WORDS, WORDS * 300, b'\x0a\x0b', b'\x01\x02', bytes(range(256)) * 4, decimal.Decimal('12345.12345'),
     decimal.Decimal('-9999999999')],
    [2, 0, 0, 0, 0, False, -2.25, -0.5, decimal.Decimal('0'), decimal.Decimal('0'), datetime.datetime(1753, 1, 1),
     datetime.datetime(1900, 1, 1), '', '', '', b'', b'', b'', decimal.Decimal('-0.00001'), decimal.Decimal('0')],
    [3] + [None] * 19,
]
PARAM_COLUMNS = ['k'] + [name for name, _ in TYPES]

DDL = ('create table params (k int, ' + ', '.join('%s %s' % (n, t) for n, t in TYPES) + ')')

# Differences the drivers must keep, with the reason: answer name -> (reason,
# ours, FreeTDS's).
# An entry is (reason, ours, FreeTDS's), or (reason, rule) where rule(ours,
# FreeTDS's) says whether the two answers are what the reason says.
ODBC2_NAMES = {'table_cat': 'table_qualifier', 'table_schem': 'table_owner', 'column_size': 'precision',
               'buffer_length': 'length', 'decimal_digits': 'scale', 'num_prec_radix': 'radix',
               'ordinal_position': 'seq_in_index', 'asc_or_desc': 'collation', 'pktable_cat': 'pktable_qualifier',
               'pktable_schem': 'pktable_owner', 'fktable_cat': 'fktable_qualifier', 'fktable_schem': 'fktable_owner',
               'procedure_cat': 'procedure_qualifier', 'procedure_schem': 'procedure_owner',
               'fixed_prec_scale': 'money', 'auto_unique_value': 'auto_increment'}


def odbc2_names(ours, theirs):
    return ours != theirs and ours == [ODBC2_NAMES.get(n, n) for n in theirs]


def without_national_types(ours, theirs):
    return ours != theirs and ours == [r for r in theirs if r[0] not in ('nchar', 'nvarchar')]

DIFFERENCES = {
    'values.describe.f': ('ODBC 2 gives FLOAT its decimal precision (15); ODBC 3 its bits (53)',
                          ('float', 15, 0, True), ('float', 53, 0, True)),
    'values.describe.r': ('ODBC 2 gives REAL its decimal precision (7); ODBC 3 its bits (24)',
                          ('float', 7, 0, True), ('float', 24, 0, True)),
    'catalog.row_id_columns.rows': ('SQLSpecialColumns answers SCOPE 2 (SQL_SCOPE_SESSION) for every row',
                                    [(2, 'id', 4, 'int', 10, 4, 0, 1)], [(1, 'id', 4, 'int', 10, 4, 0, 1)]),
    'catalog.procedure_columns.rows': (
        'a procedure name is answered without its ";1"',
        [('pubs', 'dbo', 'addone', '@RETURN_VALUE', 5, 4, 'int', 10, 4, 0, 10, 0, None),
         ('pubs', 'dbo', 'addone', '@in', 1, 4, 'int', 10, 4, 0, 10, 1, None),
         ('pubs', 'dbo', 'addone', '@out', 2, 4, 'int', 10, 4, 0, 10, 1, None)],
        [('pubs', 'dbo', 'addone;1', '@RETURN_VALUE', 5, 4, 'int', 10, 4, 0, 10, 0, None),
         ('pubs', 'dbo', 'addone;1', '@in', 1, 4, 'int', 10, 4, 0, 10, 1, None),
         ('pubs', 'dbo', 'addone;1', '@out', 2, 4, 'int', 10, 4, 0, 10, 1, None)]),
    'catalog.type_info.rows': ('ODBC 2 has no national character types: nchar and nvarchar are left out',
                               without_national_types),
    "error.raiserror('failed on purpose', 16, 1)": ('an application\'s own error is S1000',
                                                    ('HY000', '50000'), ('42000', '50000')),
    'error.login': ('a refused login is 28000 (ODBC\'s state); FreeTDS\'s driver says 42000', '28000', '42000'),
    'call.{? = call addone(?, ?)}': ('a procedure call with a return value is refused (6022, 37000)', '42000',
                                    'no rows'),
    'dropped.next': ('a DBPROCESS that died is replaced by a new one: the next statement runs; FreeTDS\'s '
                     'connection is gone', 'ran', '08S01'),
    # FreeTDS's driver, not ours.
    'params.row0.tx': ('FreeTDS\'s driver declares a long text parameter NVARCHAR(4000) and sends its first 4,000 '
                       'characters', ('str', 4500, '898bdb27f24f543e6a54efcef6b03370c93145df', 'uvre \u00e9t\u00e9'),
                       ('str', 4000, '728a2b80643382f7bc7841c6f9cdf06e63e57a04', 'e \u20ac \u0152uvr')),
    'dropped.fetch': ('FreeTDS\'s driver reports a server lost mid-result as 01000 (its 20017); ours 08S01',
                      '08S01', '01000'),
}
for name in ('tables', 'columns', 'primary_keys', 'foreign_keys', 'statistics', 'row_id_columns',
             'row_version_columns', 'procedures', 'procedure_columns', 'type_info'):
    DIFFERENCES['catalog.%s.names' % name] = ('the catalog columns have their ODBC 2 names (TABLE_QUALIFIER, '
                                              'PRECISION, ...)', odbc2_names)
# SQL_MAX_ROWS: FreeTDS's driver does not take it.
DIFFERENCES['max_rows.option'] = ('FreeTDS\'s driver does not take SQL_ATTR_MAX_ROWS: it answers 0', 1, 0)
DIFFERENCES['max_rows.select'] = ('FreeTDS\'s driver does not take SQL_ATTR_MAX_ROWS: every row comes',
                                  lambda ours, theirs: ours == 1 and theirs > 1)
# The session's row count: the driver puts it back before its next
# statement (README), FreeTDS's driver keeps what the application set.
for name in ('columns', 'tables', 'select'):
    DIFFERENCES['set_rowcount.' + name] = (
        'the driver puts the application\'s own "set rowcount" back before each statement and catalog call',
        lambda ours, theirs: theirs == 1 and ours > 1)
# SQLProcedures: the name without its ";1" and PROCEDURE_TYPE 1; the
# counts and REMARKS are the server's columns of those names.
PROCEDURE_ROWS = [
    ([('pubs', 'dbo', 'addone', 1, 1, -1, None, 1)], [('pubs', 'dbo', 'addone;1', 1, 1, -1, None, 2)]),
]
DIFFERENCES['catalog.procedures.rows'] = (
    'a procedure name is answered without its ";1", and PROCEDURE_TYPE is 1',
    lambda ours, theirs: (ours, theirs) in PROCEDURE_ROWS)


class Odbc:
    """The few ODBC calls pyodbc does not make, through the Driver Manager
    itself: a statement option set before an execution, and catalog calls on
    a statement of their own."""

    def __init__(self, connect):
        self.dm = ctypes.CDLL('libodbc.so.2')
        self.env, self.dbc = ctypes.c_void_p(), ctypes.c_void_p()
        self.check(self.dm.SQLAllocHandle(1, None, ctypes.byref(self.env)))
        self.check(self.dm.SQLSetEnvAttr(self.env, 200, ctypes.c_void_p(3), 0))   # ODBC 3
        self.check(self.dm.SQLAllocHandle(2, self.env, ctypes.byref(self.dbc)))
        self.check(self.dm.SQLDriverConnect(self.dbc, None, connect.encode(), -3, None, 0, None, 0))

    @staticmethod
    def check(rc):
        if rc not in (0, 1):
            raise RuntimeError('ODBC call answered %d' % rc)

    def statement(self):
        stmt = ctypes.c_void_p()
        self.check(self.dm.SQLAllocHandle(3, self.dbc, ctypes.byref(stmt)))
        return stmt

    def rows(self, stmt):
        n = 0
        while self.dm.SQLFetch(stmt) == 0:
            n += 1
        self.dm.SQLFreeStmt(stmt, 0)   # SQL_CLOSE
        return n

    def free(self, stmt):
        self.dm.SQLFreeHandle(3, stmt)

    def close(self):
        self.dm.SQLDisconnect(self.dbc)
        self.dm.SQLFreeHandle(2, self.dbc)
        self.dm.SQLFreeHandle(1, self.env)


def describe(cur):
    return [(d[0], d[1].__name__, d[4], d[5], d[6]) for d in cur.description]


def plain(value):
    """A value as compared: its type and its value (a long one by its length
    and a digest, so that a failure stays readable)."""
    if isinstance(value, (bytes, bytearray)):
        value = bytes(value)
        return ('bytes', value.hex() if len(value) <= 32 else (len(value), hashlib.sha1(value).hexdigest()))
    if isinstance(value, str) and len(value) > 64:
        return ('str', len(value), hashlib.sha1(value.encode('utf-8')).hexdigest(), value[-8:])
    return (type(value).__name__, value)


# One server for both classes: unixODBC reads its configuration once a
# process.
SERVER = []


def setUpModule():
    script = {'servers': [{
        'name': 'KVTEST',
        'settings': {'procedure.addone': '@in int, @out int output'},
        'users': [{'name': 'sa', 'password': 'secret'}],
        'databases': [{'name': 'master'}, {'name': 'pubs', 'sqlite': {'file': 'pubs.db', 'setup': [
            'create table parent (id int not null primary key, name varchar(20) not null, price numeric(10,2))',
            'create table child (id int primary key, parent_id int references parent(id), note text)',
            'create unique index child_note on child (parent_id, id)',
            "insert into parent values (1, 'one', 1.5), (2, 'two', NULL)",
            DDL]}}],
        'defaultDatabase': 'master',
        'rules': [
            {'sql': 'select types', 'results': [{'columns': [column(n, t) for n, t in TYPES], 'rows': ROWS}]},
            {'sql': 'select lost', 'drop': {'step': 'fetch', 'row': 2},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[1], [2], [3]]}]},
            {'sql': 'select dupkey', 'fail': {'number': 2627, 'severity': 14,
                                              'text': "Violation of PRIMARY KEY constraint 'pk'."}},
            {'sql': 'select slow rows', 'vendor': {'pace': '0.3'},
             'results': [{'columns': [{'name': 'n', 'type': 'int'}], 'rows': [[n] for n in range(100)]}]},
        ]}]}
    SERVER.append(ServerProcess(script))
    with open(os.path.join(SERVER[0].dir, 'odbcinst.ini'), 'a') as f:
        f.write('[Kestrane SQL Server]\nDriver=%s\n[Kestrane Sybase]\nDriver=%s\n' % (DRIVER, SYBASE_DRIVER))
    os.environ.update(FREETDSCONF=SERVER[0].conf, ODBCSYSINI=SERVER[0].dir,
                      ODBCINI=os.path.join(SERVER[0].dir, 'odbc.ini'))


def tearDownModule():
    SERVER[0].stop()
    SERVER[0].cleanup()

# The Sybase driver keeps the session's settings as the application leaves
# them, as FreeTDS's driver does; FreeTDS's driver over TDS 5.0 gives the
# integrity violations no state of their own.
SYBASE_DIFFERENCES = {name: known for name, known in DIFFERENCES.items()
                      if not name.startswith('set_rowcount.') and name != 'dropped.next'}
for sql, native in (('insert into parent (id) values (9)', '515'), ('select dupkey', '2627')):
    SYBASE_DIFFERENCES['error.' + sql] = ('an integrity violation is 23000; FreeTDS\'s driver over TDS 5.0 says '
                                          '42000', ('23000', native), ('42000', native))


class DiffTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = SERVER[0]

    # Whether the checks run on the Sybase driver (SybaseDiffTest), and where
    # the keys of the rows they add begin (both classes share the server).
    sybase = False
    keys = 0

    def connect_string(self, driver):
        return (SYBASE_CONNECT if self.sybase else CONNECT)[driver]

    def connect(self, driver, autocommit=True):
        if not self.sybase:
            return pyodbc.connect(CONNECT[driver], autocommit=autocommit, timeout=10)
        con = pyodbc.connect(SYBASE_CONNECT[driver], autocommit=True, timeout=10)
        if driver == FREETDS:
            # FreeTDS's driver does not make a TDS 5.0 login's database
            # current.
            con.cursor().execute('use pubs')
        con.autocommit = autocommit
        return con

    def compare(self, check):
        """Runs check(driver, say) for both drivers and compares what each
        said."""
        said = {}
        for driver in (OURS, FREETDS):
            said[driver] = {}

            def say(name, value, driver=driver):
                said[driver][name] = value
            check(driver, say)
        problems = []
        for name in sorted(set(said[OURS]) | set(said[FREETDS])):
            ours, theirs = said[OURS].get(name, '<none>'), said[FREETDS].get(name, '<none>')
            known = (SYBASE_DIFFERENCES if self.sybase else DIFFERENCES).get(name)
            if known and len(known) == 2:
                if not known[1](ours, theirs):
                    problems.append('%s: listed as a difference (%s), answered %r / %r' % (
                        name, known[0], ours, theirs))
            elif known:
                if (ours, theirs) != known[1:]:
                    problems.append('%s: listed as %r / %r (%s), answered %r / %r' % (
                        name, known[1], known[2], known[0], ours, theirs))
            elif ours != theirs:
                problems.append('%s: ours %r, FreeTDS %r' % (name, ours, theirs))
        self.assertEqual(problems, [], '\n' + '\n'.join(problems))

    def test_values_of_every_type(self):
        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            cur.execute('select types')
            for d in describe(cur):
                say('values.describe.' + d[0], d[1:])
            for r, row in enumerate(cur.fetchall()):
                for (name, _), value in zip(TYPES, row):
                    say('values.row%d.%s' % (r, name), plain(value))
            con.close()
        self.compare(check)

    def test_parameters_of_every_type(self):
        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            base = 10 if driver == OURS else 20
            marks = ', '.join('?' for _ in PARAM_COLUMNS)
            for row in PARAMS:
                cur.execute('insert into params (%s) values (%s)' % (', '.join(PARAM_COLUMNS), marks),
                            base + row[0], *row[1:])
            cur.execute('select %s from params where k > ? and k < ? order by k' % ', '.join(PARAM_COLUMNS),
                        base, base + 10)
            for r, row in enumerate(cur.fetchall()):
                for name, value in zip(PARAM_COLUMNS[1:], row[1:]):
                    say('params.row%d.%s' % (r, name), plain(value))
            con.close()
        self.compare(check)

    def test_catalog_functions(self):
        # Each function's ODBC 2 columns, the rows compared as a set.
        calls = [
            ('tables', 5, lambda c: c.tables(tableType='TABLE')),
            ('columns', 12, lambda c: c.columns(table='parent')),
            ('primary_keys', 6, lambda c: c.primaryKeys('parent')),
            ('foreign_keys', 13, lambda c: c.foreignKeys(table='parent')),
            ('statistics', 13, lambda c: c.statistics('child')),
            ('row_id_columns', 8, lambda c: c.rowIdColumns('parent')),
            ('row_version_columns', 8, lambda c: c.rowVerColumns('parent')),
            ('procedures', 8, lambda c: c.procedures('addone')),
            ('procedure_columns', 13, lambda c: c.procedureColumns('addone')),
            ('type_info', 15, lambda c: c.getTypeInfo()),
        ]

        def check(driver, say):
            con = self.connect(driver)
            for name, width, call in calls:
                cur = con.cursor()
                rows = call(cur).fetchall()
                say('catalog.%s.names' % name, [d[0] for d in cur.description][:width])
                say('catalog.%s.rows' % name,
                    sorted((tuple(r)[:width] for r in rows), key=lambda r: [(v is None, str(v)) for v in r]))
            con.close()
        self.compare(check)

    def test_states_of_common_errors(self):
        statements = [
            'select from',                                      # 102 syntax
            'select * from nowhere',                            # 208 no such table
            'select nosuch from parent',                        # 207 no such column
            "insert into parent values (1, 'again', NULL)",     # 2601 duplicate key
            'select dupkey',                                    # 2627 duplicate key of a constraint
            'insert into parent (id) values (9)',               # 515 NULL into a NOT NULL column
            'use nosuchdb',                                     # 911 no such database
            "select convert(int, 'x')",                         # 245 conversion
            'commit',                                           # 3902 no transaction
            'rollback transaction',                             # 3903 no transaction
            "raiserror('failed on purpose', 16, 1)",            # 50000 the application's error
        ]

        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            for sql in statements:
                try:
                    cur.execute(sql)
                    say('error.' + sql, 'no error')
                except pyodbc.Error as error:
                    native = error.args[1].rsplit('(', 2)[-2].rstrip(') ') if '(' in error.args[1] else ''
                    say('error.' + sql, (error.args[0], native))
            con.close()
            try:
                pyodbc.connect(self.connect_string(driver).replace('PWD=secret', 'PWD=wrong'), timeout=10)
                say('error.login', 'no error')
            except pyodbc.Error as error:
                say('error.login', error.args[0])
        self.compare(check)

    def test_transactions(self):
        def check(driver, say):
            con = self.connect(driver, autocommit=False)
            cur = con.cursor()
            k = self.keys + (100 if driver == OURS else 200)
            cur.execute("insert into parent values (?, 'rolled back', NULL)", k)
            con.rollback()
            say('transaction.rolled_back', cur.execute('select count(*) from parent where id = ?', k).fetchone()[0])
            cur.execute("insert into parent values (?, 'committed', NULL)", k + 1)
            con.commit()
            other = self.connect(driver)
            say('transaction.committed_seen_by_another',
                other.cursor().execute('select name from parent where id = ?', k + 1).fetchone()[0])
            other.close()
            con.rollback()
            con.close()
        self.compare(check)

    def test_dates_as_each_driver_writes_them(self):
        # A parameter, a timestamp and a date escape: each driver writes
        # them its own way; stored, compared and ordered as dates.
        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            table = 'dates_' + driver
            cur.execute('create table %s (k int, dt datetime, b varbinary(4))' % table)
            cur.execute('insert into %s values (?, ?, ?)' % table, 1, datetime.datetime(1995, 5, 31, 13, 5, 0, 500000),
                        b'\x01')
            cur.execute("insert into %s values (2, {ts '1995-06-01 00:00:00'}, 0x0A0B)" % table)
            cur.execute("insert into %s values (3, {d '1995-05-30'}, 0x)" % table)
            say('dates.ordered', [tuple(plain(v) for v in r) for r in cur.execute(
                'select k, dt, b from %s order by dt' % table).fetchall()])
            say('dates.after_escape', [r[0] for r in cur.execute(
                "select k from %s where dt > {d '1995-05-31'} order by k" % table).fetchall()])
            say('dates.after_parameter', [r[0] for r in cur.execute(
                'select k from %s where dt >= ? order by k' % table, datetime.datetime(1995, 5, 31)).fetchall()])
            con.close()
        self.compare(check)

    def test_a_use_after_the_first_result(self):
        batches = ['select 1 as x; use master', 'update parent set name = name where id = 1; use master']

        def check(driver, say):
            for sql in batches:
                for read_all in (False, True):
                    con = self.connect(driver)
                    cur = con.cursor()
                    cur.execute(sql)
                    while read_all and cur.nextset():
                        pass
                    name = 'use.%s.%s' % (sql.split()[0], 'nextset' if read_all else 'closed')
                    say(name + '.db_name', cur.execute('select db_name()').fetchone()[0])
                    say(name + '.database_name', con.getinfo(pyodbc.SQL_DATABASE_NAME))
                    con.close()
        self.compare(check)

    def test_maximum_rows_then_a_catalog_call(self):
        def check(driver, say):
            odbc = Odbc(self.connect_string(driver))
            stmt = odbc.statement()
            if self.sybase:
                odbc.check(odbc.dm.SQLExecDirect(stmt, b'use pubs', -3))
                odbc.dm.SQLFreeStmt(stmt, 0)
            odbc.check(odbc.dm.SQLSetStmtAttr(stmt, 1, ctypes.c_void_p(1), 0))   # SQL_ATTR_MAX_ROWS 1
            odbc.check(odbc.dm.SQLExecDirect(stmt, b'select id from parent', -3))
            said_max = ctypes.c_size_t(0)
            odbc.check(odbc.dm.SQLGetStmtAttr(stmt, 1, ctypes.byref(said_max), 0, None))
            say('max_rows.option', said_max.value)
            say('max_rows.select', odbc.rows(stmt))
            odbc.free(stmt)
            stmt = odbc.statement()
            odbc.check(odbc.dm.SQLColumns(stmt, None, 0, None, 0, b'parent', -3, None, 0))
            say('max_rows.columns', odbc.rows(stmt))
            odbc.check(odbc.dm.SQLTables(stmt, None, 0, None, 0, None, 0, b'TABLE', -3))
            say('max_rows.tables', odbc.rows(stmt))
            odbc.free(stmt)
            odbc.close()
            # The application's own "set rowcount", then catalog calls and a
            # SELECT of its own.
            con = self.connect(driver)
            cur = con.cursor()
            cur.execute('set rowcount 1')
            say('set_rowcount.columns', len(cur.columns(table='parent').fetchall()))
            say('set_rowcount.tables', len(cur.tables(tableType='TABLE').fetchall()))
            say('set_rowcount.select', len(cur.execute('select id from parent').fetchall()))
            con.close()
        self.compare(check)

    def test_a_connection_lost_inside_a_transaction_then_commit(self):
        def check(driver, say):
            con = self.connect(driver, autocommit=False)
            cur = con.cursor()
            k = self.keys + (300 if driver == OURS else 400)
            cur.execute("insert into parent values (?, 'before', NULL)", k)
            cur.execute('select lost')
            try:
                cur.fetchall()
            except pyodbc.Error:
                pass
            cur.close()
            # Later statements, each on a cursor of its own.
            for name, sql in [('lost_transaction.insert', "insert into parent values (%d, 'after', NULL)" % (k + 1)),
                              ('lost_transaction.update', "update parent set name = 'changed' where id = 1")]:
                on = con.cursor()
                try:
                    on.execute(sql)
                    say(name, 'ran')
                except pyodbc.Error as error:
                    say(name, error.args[0])
                on.close()
            try:
                con.commit()
                say('lost_transaction.commit', 'committed')
            except pyodbc.Error as error:
                say('lost_transaction.commit', error.args[0])
            try:
                con.close()
            except pyodbc.Error:
                pass
            other = self.connect(driver)
            say('lost_transaction.stored', other.cursor().execute(
                "select count(*) from parent where id in (?, ?) or name = 'changed'", k, k + 1).fetchone()[0])
            other.close()
        self.compare(check)

    def test_cancel_from_another_thread(self):
        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            stopped, result, attention = self.srv.run_and_cancel(cur, "waitfor delay '00:00:40' select 1")
            say('cancel.stopped', stopped)
            say('cancel.state', result)
            say('cancel.attention', attention)
            say('cancel.then', cur.execute('select 7').fetchone()[0])
            con.close()
        self.compare(check)

    def test_cancel_during_a_fetch(self):
        # Rows a third of a second apart: a cancel from another thread while
        # a fetch waits for the next one ends the fetching within a few
        # seconds, where the rows would take half a minute.
        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            ended, rows, result, took = self.srv.fetch_and_cancel(cur, 'select slow rows', after_rows=3)
            say('cancel_fetch.ended', ended)
            say('cancel_fetch.state', result)
            say('cancel_fetch.soon', took is not None and took < CANCEL_BOUND)
            say('cancel_fetch.stopped_early', len(rows) < 100)
            say('cancel_fetch.then', cur.execute('select 7').fetchone()[0])
            con.close()
        self.compare(check)

    def test_a_select_batch(self):
        # A batch that begins with a SELECT (through the Sybase driver, whose
        # SELECTs run through cursors, beside FreeTDS's driver over TDS
        # 5.0): every result and count comes back.
        batches = ["select 1 as a; select 'two' as b",
                   "select id from parent where id < 3 order by id; update parent set name = name where id = 1; "
                   "select 'two' as b"]

        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            for sql in batches:
                cur.execute(sql)
                got = []
                while True:
                    got.append([tuple(r) for r in cur.fetchall()] if cur.description else cur.rowcount)
                    if not cur.nextset():
                        break
                say('select_batch.' + sql, got)
            con.close()
        self.compare(check)

    def test_a_connection_the_server_drops(self):
        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            cur.execute('select lost')
            rows = []
            try:
                while True:
                    row = cur.fetchone()
                    if row is None:
                        break
                    rows.append(row[0])
                say('dropped.fetch', 'no error')
            except pyodbc.Error as error:
                say('dropped.fetch', error.args[0])
            say('dropped.rows', rows)
            try:
                cur.execute('select 7').fetchall()
                say('dropped.next', 'ran')
            except pyodbc.Error as error:
                say('dropped.next', error.args[0])
            con.close()
        self.compare(check)

    def test_procedure_calls(self):
        statements = [
            ('{call addone(?, ?)}', (5, 0)),
            ('{? = call addone(?, ?)}', (0, 5, 0)),
        ]

        def check(driver, say):
            con = self.connect(driver)
            cur = con.cursor()
            for sql, params in statements:
                try:
                    cur.execute(sql, *params)
                    say('call.' + sql, [tuple(plain(v) for v in r) for r in cur.fetchall()] if cur.description
                        else 'no rows')
                except pyodbc.Error as error:
                    say('call.' + sql, error.args[0])
            con.close()
        self.compare(check)


class SybaseDiffTest(DiffTest):
    """The Sybase driver beside FreeTDS's driver over TDS 5.0, on the checks
    of the session, transactions and errors that both drivers share."""
    sybase = True
    keys = 1000


SYBASE_CHECKS = {'test_states_of_common_errors', 'test_transactions', 'test_a_use_after_the_first_result',
                 'test_maximum_rows_then_a_catalog_call', 'test_a_connection_lost_inside_a_transaction_then_commit',
                 'test_cancel_from_another_thread', 'test_cancel_during_a_fetch', 'test_a_select_batch',
                 'test_a_connection_the_server_drops'}
for _name in dir(DiffTest):
    if _name.startswith('test_') and _name not in SYBASE_CHECKS:
        setattr(SybaseDiffTest, _name, None)


if __name__ == '__main__':
    unittest.main()
