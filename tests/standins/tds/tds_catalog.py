"""The catalog procedures of the TDS test server (sp_tables, sp_columns and
the others), read from SQLite's own catalog: their result-set shapes, the
type table and the procedures themselves, as a part of the session."""

import os
import sqlite3

from tds_sqlite import decltype_to_column
from tds_tsql import (MSG_CONVERT, MSG_QUALIFIER, MSG_USER, SqlError, like_to_regex, literal,
                      unquote_string)
from tds_types import Column, parse_type

def _cols(spec, lower):
    out = []
    for name, t, nul in spec:
        out.append(Column(name.lower() if lower else name, t, nul))
    return out


# (TYPE_NAME, DATA_TYPE, PRECISION, prefix, suffix, CREATE_PARAMS, CASE_SENSITIVE,
#  SEARCHABLE, UNSIGNED, MONEY, AUTO_INCREMENT, MIN_SCALE, MAX_SCALE, RADIX, SS type)
TYPE_TABLE = [
    ('bit', -7, 1, None, None, None, 0, 2, None, 0, None, 0, 0, None, 50),
    ('tinyint', -6, 3, None, None, None, 0, 2, 1, 0, 0, 0, 0, 10, 48),
    ('image', -4, 2147483647, '0x', None, None, 0, 0, None, 0, None, None, None, None, 34),
    ('varbinary', -3, 255, '0x', None, 'max length', 0, 2, None, 0, None, None, None, None, 37),
    ('binary', -2, 255, '0x', None, 'length', 0, 2, None, 0, None, None, None, None, 45),
    ('timestamp', -2, 8, '0x', None, None, 0, 2, None, 0, None, None, None, None, 45),
    ('text', -1, 2147483647, "'", "'", None, 1, 1, None, 0, None, None, None, None, 35),
    ('char', 1, 255, "'", "'", 'length', 1, 3, None, 0, None, None, None, None, 47),
    ('nchar', 1, 255, "N'", "'", 'length', 1, 3, None, 0, None, None, None, None, 47),
    ('numeric', 2, 38, None, None, 'precision,scale', 0, 2, 0, 0, 0, 0, 38, 10, 63),
    ('decimal', 3, 38, None, None, 'precision,scale', 0, 2, 0, 0, 0, 0, 38, 10, 55),
    ('money', 3, 19, '$', None, None, 0, 2, 0, 1, 0, 4, 4, 10, 60),
    ('smallmoney', 3, 10, '$', None, None, 0, 2, 0, 1, 0, 4, 4, 10, 122),
    ('int', 4, 10, None, None, None, 0, 2, 0, 0, 0, 0, 0, 10, 56),
    ('smallint', 5, 5, None, None, None, 0, 2, 0, 0, 0, 0, 0, 10, 52),
    ('float', 6, 15, None, None, None, 0, 2, 0, 0, 0, None, None, 10, 62),
    ('real', 7, 7, None, None, None, 0, 2, 0, 0, 0, None, None, 10, 59),
    ('datetime', 11, 23, "'", "'", None, 0, 3, None, 0, None, 3, 3, None, 61),
    ('smalldatetime', 11, 16, "'", "'", None, 0, 3, None, 0, None, 0, 0, None, 58),
    ('varchar', 12, 255, "'", "'", 'max length', 1, 3, None, 0, None, None, None, None, 39),
    ('nvarchar', 12, 255, "N'", "'", 'max length', 1, 3, None, 0, None, None, None, None, 39),
]

DATATYPE_INFO_COLS = [
    ('TYPE_NAME', 'varchar(30)', False), ('DATA_TYPE', 'smallint', False), ('PRECISION', 'int', True),
    ('LITERAL_PREFIX', 'varchar(32)', True), ('LITERAL_SUFFIX', 'varchar(32)', True),
    ('CREATE_PARAMS', 'varchar(32)', True), ('NULLABLE', 'smallint', False),
    ('CASE_SENSITIVE', 'smallint', False), ('SEARCHABLE', 'smallint', False),
    ('UNSIGNED_ATTRIBUTE', 'smallint', True), ('MONEY', 'smallint', False),
    ('AUTO_INCREMENT', 'smallint', True), ('LOCAL_TYPE_NAME', 'varchar(30)', True),
    ('MINIMUM_SCALE', 'smallint', True), ('MAXIMUM_SCALE', 'smallint', True),
    ('SQL_DATA_TYPE', 'smallint', False), ('SQL_DATETIME_SUB', 'smallint', True),
    ('NUM_PREC_RADIX', 'int', True), ('INTERVAL_PRECISION', 'smallint', True),
    ('USERTYPE', 'smallint', True)]

TABLES_COLS = [('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
               ('TABLE_NAME', 'varchar(30)', True), ('TABLE_TYPE', 'varchar(32)', True),
               ('REMARKS', 'varchar(254)', True)]

COLUMNS_COLS = [
    ('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
    ('TABLE_NAME', 'varchar(30)', False), ('COLUMN_NAME', 'varchar(30)', False),
    ('DATA_TYPE', 'smallint', False), ('TYPE_NAME', 'varchar(30)', False), ('PRECISION', 'int', True),
    ('LENGTH', 'int', True), ('SCALE', 'smallint', True), ('RADIX', 'smallint', True),
    ('NULLABLE', 'smallint', False), ('REMARKS', 'varchar(254)', True),
    ('COLUMN_DEF', 'varchar(254)', True), ('SQL_DATA_TYPE', 'smallint', False),
    ('SQL_DATETIME_SUB', 'smallint', True), ('CHAR_OCTET_LENGTH', 'int', True),
    ('ORDINAL_POSITION', 'int', False), ('IS_NULLABLE', 'varchar(254)', True),
    ('SS_DATA_TYPE', 'tinyint', True)]

STATISTICS_COLS = [
    ('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
    ('TABLE_NAME', 'varchar(30)', False), ('NON_UNIQUE', 'smallint', True),
    ('INDEX_QUALIFIER', 'varchar(30)', True), ('INDEX_NAME', 'varchar(30)', True),
    ('TYPE', 'smallint', False), ('SEQ_IN_INDEX', 'smallint', True),
    ('COLUMN_NAME', 'varchar(30)', True), ('COLLATION', 'char(1)', True),
    ('CARDINALITY', 'int', True), ('PAGES', 'int', True), ('FILTER_CONDITION', 'varchar(128)', True)]

PKEYS_COLS = [('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
              ('TABLE_NAME', 'varchar(30)', False), ('COLUMN_NAME', 'varchar(30)', False),
              ('KEY_SEQ', 'smallint', False), ('PK_NAME', 'varchar(30)', True)]

FKEYS_COLS = [
    ('PKTABLE_QUALIFIER', 'varchar(30)', True), ('PKTABLE_OWNER', 'varchar(30)', True),
    ('PKTABLE_NAME', 'varchar(30)', False), ('PKCOLUMN_NAME', 'varchar(30)', False),
    ('FKTABLE_QUALIFIER', 'varchar(30)', True), ('FKTABLE_OWNER', 'varchar(30)', True),
    ('FKTABLE_NAME', 'varchar(30)', False), ('FKCOLUMN_NAME', 'varchar(30)', False),
    ('KEY_SEQ', 'smallint', False), ('UPDATE_RULE', 'smallint', True), ('DELETE_RULE', 'smallint', True),
    ('FK_NAME', 'varchar(30)', True), ('PK_NAME', 'varchar(30)', True)]

SPECIAL_COLS = [('SCOPE', 'smallint', True), ('COLUMN_NAME', 'varchar(30)', False),
                ('DATA_TYPE', 'smallint', False), ('TYPE_NAME', 'varchar(30)', False),
                ('PRECISION', 'int', True), ('LENGTH', 'int', True), ('SCALE', 'smallint', True),
                ('PSEUDO_COLUMN', 'smallint', True)]

PROCS_COLS = [('PROCEDURE_QUALIFIER', 'varchar(30)', True), ('PROCEDURE_OWNER', 'varchar(30)', True),
              ('PROCEDURE_NAME', 'varchar(40)', False), ('NUM_INPUT_PARAMS', 'int', True),
              ('NUM_OUTPUT_PARAMS', 'int', True), ('NUM_RESULT_SETS', 'int', True),
              ('REMARKS', 'varchar(254)', True), ('PROCEDURE_TYPE', 'smallint', True)]

PROCCOLS_COLS = [
    ('PROCEDURE_QUALIFIER', 'varchar(30)', True), ('PROCEDURE_OWNER', 'varchar(30)', True),
    ('PROCEDURE_NAME', 'varchar(40)', False), ('COLUMN_NAME', 'varchar(30)', False),
    ('COLUMN_TYPE', 'smallint', False), ('DATA_TYPE', 'smallint', False),
    ('TYPE_NAME', 'varchar(30)', False), ('PRECISION', 'int', True), ('LENGTH', 'int', True),
    ('SCALE', 'smallint', True), ('RADIX', 'smallint', True), ('NULLABLE', 'smallint', False),
    ('REMARKS', 'varchar(254)', True), ('COLUMN_DEF', 'varchar(254)', True),
    ('SQL_DATA_TYPE', 'smallint', False), ('SQL_DATETIME_SUB', 'smallint', True),
    ('CHAR_OCTET_LENGTH', 'int', True), ('ORDINAL_POSITION', 'int', False),
    ('IS_NULLABLE', 'varchar(254)', True), ('SS_DATA_TYPE', 'tinyint', True)]

PRIV_COLS = [('TABLE_QUALIFIER', 'varchar(30)', True), ('TABLE_OWNER', 'varchar(30)', True),
             ('TABLE_NAME', 'varchar(30)', False), ('GRANTOR', 'varchar(30)', True),
             ('GRANTEE', 'varchar(30)', False), ('PRIVILEGE', 'varchar(32)', False),
             ('IS_GRANTABLE', 'varchar(3)', True)]

COLPRIV_COLS = PRIV_COLS[:3] + [('COLUMN_NAME', 'varchar(30)', False)] + PRIV_COLS[3:]

DATABASES_COLS = [('DATABASE_NAME', 'varchar(30)', False), ('DATABASE_SIZE', 'int', True),
                  ('REMARKS', 'varchar(254)', True)]

SERVER_INFO_COLS = [('attribute_id', 'int', False), ('attribute_name', 'varchar(60)', False),
                    ('attribute_value', 'varchar(255)', True)]

SERVER_INFO = [
    (1, 'DBMS_NAME', 'SQL Server'), (2, 'DBMS_VER', None), (10, 'OWNER_TERM', 'owner'),
    (11, 'TABLE_TERM', 'table'), (12, 'MAX_OWNER_NAME_LENGTH', '30'), (13, 'TABLE_LENGTH', '30'),
    (14, 'MAX_QUAL_LENGTH', '30'), (15, 'COLUMN_LENGTH', '30'), (16, 'IDENTIFIER_CASE', 'MIXED'),
    (17, 'TX_ISOLATION', '2'), (18, 'COLLATION_SEQ', 'charset=iso_1 sort_order=nocase charset_num=1 sort_order_num=52'),
    (19, 'SAVEPOINT_SUPPORT', 'Y'), (20, 'MULTI_RESULT_SETS', 'Y'), (22, 'ACCESSIBLE_TABLES', 'Y'),
    (100, 'USERID_LENGTH', '30'), (101, 'QUALIFIER_TERM', 'database'), (102, 'NAMED_TRANSACTIONS', 'Y'),
    (103, 'SPROC_AS_LANGUAGE', 'Y'), (104, 'ACCESSIBLE_SPROC', 'Y'), (105, 'MAX_INDEX_COLS', '16'),
    (106, 'RENAME_TABLE', 'Y'), (107, 'RENAME_COLUMN', 'Y'), (108, 'DROP_COLUMN', 'N'),
    (109, 'INCREASE_COLUMN_LENGTH', 'N'), (110, 'DDL_IN_TRANSACTION', 'N'),
    (111, 'DESCENDING_INDEXES', 'N'), (112, 'SP_RENAME', 'Y'), (113, 'REMOTE_SPROC', 'Y'),
    (500, 'SYS_SPROC_VERSION', '1.0')]

# Parameter names of the catalog procedures, in their positional order.
SYSTEM_PROCS = {
    'sp_server_info': ['@attribute_id'],
    'sp_datatype_info': ['@data_type', '@odbcver'],
    'sp_tables': ['@table_name', '@table_owner', '@table_qualifier', '@table_type'],
    'sp_columns': ['@table_name', '@table_owner', '@table_qualifier', '@column_name', '@odbcver'],
    'sp_statistics': ['@table_name', '@table_owner', '@table_qualifier', '@index_name', '@is_unique', '@accuracy'],
    'sp_pkeys': ['@table_name', '@table_owner', '@table_qualifier'],
    'sp_fkeys': ['@pktable_name', '@pktable_owner', '@pktable_qualifier',
                 '@fktable_name', '@fktable_owner', '@fktable_qualifier'],
    'sp_special_columns': ['@table_name', '@table_owner', '@table_qualifier', '@col_type', '@scope',
                           '@nullable', '@odbcver'],
    'sp_stored_procedures': ['@sp_name', '@sp_owner', '@sp_qualifier'],
    'sp_sproc_columns': ['@procedure_name', '@procedure_owner', '@procedure_qualifier', '@column_name',
                         '@odbcver'],
    'sp_databases': [],
    'sp_table_privileges': ['@table_name', '@table_owner', '@table_qualifier'],
    'sp_column_privileges': ['@table_name', '@table_owner', '@table_qualifier', '@column_name'],
}



def type_row(ctype):
    """(DATA_TYPE, TYPE_NAME, PRECISION, LENGTH, SCALE, RADIX, SS type) of a
    column type, as sp_columns reports it."""
    n = ctype.name
    if n in ('char', 'nchar'):
        return 1, n, ctype.size, ctype.size, None, None, 47
    if n in ('varchar', 'nvarchar'):
        return 12, n, ctype.size, ctype.size, None, None, 39
    if n == 'binary':
        return -2, n, ctype.size, ctype.size, None, None, 45
    if n == 'varbinary':
        return -3, n, ctype.size, ctype.size, None, None, 37
    if n == 'timestamp':
        return -2, n, 8, 8, None, None, 45
    if n in ('text', 'ntext'):
        return -1, n, 2147483647, 2147483647, None, None, 35
    if n == 'image':
        return -4, n, 2147483647, 2147483647, None, None, 34
    if n in ('decimal', 'numeric'):
        return (3 if n == 'decimal' else 2), n, ctype.precision, ctype.precision + 2, ctype.scale, 10, \
            (55 if n == 'decimal' else 63)
    fixed = {'bit': (-7, 1, 1, 0, None, 50), 'tinyint': (-6, 3, 1, 0, 10, 48),
             'smallint': (5, 5, 2, 0, 10, 52), 'int': (4, 10, 4, 0, 10, 56),
             'bigint': (-5, 19, 8, 0, 10, 38), 'real': (7, 7, 4, None, 10, 59),
             'float': (6, 15, 8, None, 10, 62), 'money': (3, 19, 21, 4, 10, 60),
             'smallmoney': (3, 10, 12, 4, 10, 122), 'datetime': (11, 23, 16, 3, None, 61),
             'smalldatetime': (11, 16, 16, 0, None, 58)}
    dt, prec, length, scale, radix, ss = fixed[n]
    return dt, n, prec, length, scale, radix, ss


class CatalogProcedures:
    """The catalog procedures of a session (mixed into Session): each
    proc_NAME takes the bound arguments and gives the events of its answer."""

    def _result(self, spec, rows):
        # The session's SET ROWCOUNT and SET TEXTSIZE hold for the SELECTs
        # inside a procedure as for any other.
        if self.rowcount_limit:
            rows = rows[:self.rowcount_limit]
        cols = _cols(spec, self.tds5)
        try:
            encoded = [self.codec.row(cols, r, self.textsize) for r in rows]
        except ValueError as e:
            raise SqlError(MSG_CONVERT, str(e), 16)
        return [('result', cols, encoded, None), ('done', len(rows), False)]

    def _check_qualifier(self, q):
        if q not in (None, '') and q != '%':
            if (q != self.database) if self.cfg.case_sensitive else (q.lower() != self.database.lower()):
                raise SqlError(MSG_QUALIFIER, 'The database name component of the object qualifier must be the '
                                              'name of the current database.', 16)

    def _tables(self):
        c = self.conn()
        try:
            return c.execute("select name, type from sqlite_master where type in ('table','view') and name "
                             "not like 'sqlite_%' order by type, name").fetchall()
        except sqlite3.Error as e:
            raise self._sqlite_error(e)

    def _columns_of(self, table):
        c = self.conn()
        try:
            return c.execute('pragma table_info(%s)' % literal(table)).fetchall()
        except sqlite3.Error as e:
            raise self._sqlite_error(e)

    def _match(self, pattern, value, like=True):
        if pattern is None or pattern == '':
            return True
        if like:
            return like_to_regex(str(pattern), not self.cfg.case_sensitive).match(value) is not None
        return value == pattern if self.cfg.case_sensitive else value.lower() == str(pattern).lower()

    def _owner_ok(self, owner, like=True):
        return owner in (None, '') or self._match(owner, 'dbo', like)

    def _col_type(self, decl):
        try:
            return parse_type(decl) if decl else parse_type('varchar(255)')
        except ValueError:
            return decltype_to_column('', decl, True).type

    def proc_sp_server_info(self, a):
        want = a.get('@attribute_id')
        rows = []
        info = dict(self.cfg.server_info)
        for aid, name, value in SERVER_INFO:
            if name in info:
                value = info.pop(name)
            elif name == 'DBMS_VER':
                value = self.cfg.version
            if value is None and name in self.cfg.server_info:
                continue
            rows.append((aid, name, value))
        extra = 600
        for name, value in info.items():
            rows.append((extra, name, value))
            extra += 1
        if want not in (None, ''):
            rows = [r for r in rows if r[0] == int(want)]
        return self._result(SERVER_INFO_COLS, rows)

    def proc_sp_datatype_info(self, a):
        want = a.get('@data_type')
        want = None if want in (None, '') else int(want)
        if want in (91, 92, 93):
            want = {91: 9, 92: 10, 93: 11}[want]
        if want in (9, 10):
            want = 11
        rows = []
        for (name, dt, prec, pre, suf, cp, cs, srch, uns, money, auto, mn, mx, radix, ss) in TYPE_TABLE:
            if want not in (None, 0) and dt != want:
                continue
            rows.append((name, dt, prec, pre, suf, cp, 1, cs, srch, uns, money, auto, name, mn, mx,
                         dt if dt != 11 else 9, 3 if dt == 11 else None, radix, None, 0))
        rows.sort(key=lambda r: (r[1], r[0]))
        return self._result(DATATYPE_INFO_COLS, rows)

    def proc_sp_databases(self, a):
        rows = []
        for name in self.cfg.databases:
            try:
                size = os.path.getsize(self.server.db_paths[name]) // 1024
            except OSError:
                size = 0
            rows.append((name, size, None))
        return self._result(DATABASES_COLS, rows)

    def proc_sp_tables(self, a):
        name, owner, qual, ttype = (a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier'),
                                    a.get('@table_type'))
        if name == '' and owner == '' and qual == '%':
            return self._result(TABLES_COLS, [(d, None, None, None, None) for d in self.cfg.databases])
        if name == '' and qual == '' and owner == '%':
            return self._result(TABLES_COLS, [(None, 'dbo', None, None, None)])
        if name == '' and owner == '' and qual == '' and ttype == '%':
            return self._result(TABLES_COLS, [(None, None, None, t, None) for t in ('SYSTEM TABLE', 'TABLE', 'VIEW')])
        self._check_qualifier(qual)
        types = None
        if ttype not in (None, ''):
            types = {unquote_string(t.strip()).upper() for t in str(ttype).split(',') if t.strip()}
        rows = []
        if self._owner_ok(owner):
            for tname, kind in self._tables():
                tt = 'VIEW' if kind == 'view' else 'TABLE'
                if types is not None and tt not in types:
                    continue
                if self._match(name, tname):
                    rows.append((self.database, 'dbo', tname, tt, None))
        return self._result(TABLES_COLS, rows)

    def proc_sp_columns(self, a):
        name, owner, qual, colname = (a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier'),
                                      a.get('@column_name'))
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for tname, kind in self._tables():
                if not self._match(name, tname):
                    continue
                for cid, cname, decl, notnull, dflt, pk in self._columns_of(tname):
                    if not self._match(colname, cname):
                        continue
                    ct = self._col_type(decl)
                    dt, tn, prec, length, scale, radix, ss = type_row(ct)
                    if ct.name in ('tinyint', 'smallint', 'int', 'bigint', 'bit', 'real', 'float', 'money',
                                   'smallmoney', 'datetime', 'smalldatetime') and not notnull:
                        ss = {'tinyint': 38, 'smallint': 38, 'int': 38, 'bigint': 38, 'bit': 50,
                              'real': 109, 'float': 109, 'money': 110, 'smallmoney': 110,
                              'datetime': 111, 'smalldatetime': 111}[ct.name]
                    octet = length if dt in (1, 12, -1, -2, -3, -4) else None
                    rows.append((self.database, 'dbo', tname, cname, dt, tn, prec, length, scale, radix,
                                 0 if notnull else 1, None, None if dflt is None else str(dflt),
                                 dt if dt != 11 else 9, 3 if dt == 11 else None, octet, cid + 1,
                                 'NO' if notnull else 'YES', ss))
        return self._result(COLUMNS_COLS, rows)

    def _indexes(self, table):
        c = self.conn()
        out = []
        try:
            for seq, iname, unique, origin, partial in c.execute('pragma index_list(%s)' % literal(table)).fetchall():
                cols = [r[2] for r in c.execute('pragma index_info(%s)' % literal(iname))]
                if origin == 'pk':
                    iname = 'pk_' + table       # SQLite's own name for it is internal
                out.append((iname, bool(unique), origin, cols))
        except sqlite3.Error as e:
            raise self._sqlite_error(e)
        return out

    def _pk_cols(self, table):
        cols = [(pk, cname) for cid, cname, decl, notnull, dflt, pk in self._columns_of(table) if pk]
        return [c for _, c in sorted(cols)]

    def proc_sp_statistics(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        unique_only = str(a.get('@is_unique') or 'N').upper() == 'Y'
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if not self._match(name, tname, like=False) or kind != 'table':
                    continue
                try:
                    count = self.conn().execute('select count(*) from "%s"' % tname.replace('"', '""')).fetchone()[0]
                except sqlite3.Error as e:
                    raise self._sqlite_error(e)
                rows.append((self.database, 'dbo', tname, None, None, None, 0, None, None, None, count, 1, None))
                idx = self._indexes(tname)
                pk = self._pk_cols(tname)
                if pk and not any(o == 'pk' for _, _, o, _ in idx):
                    idx.insert(0, ('pk_' + tname, True, 'pk', pk))
                for iname, unique, origin, cols in sorted(idx, key=lambda x: (not x[1], x[0])):
                    if unique_only and not unique:
                        continue
                    for seq, col in enumerate(cols, 1):
                        rows.append((self.database, 'dbo', tname, 0 if unique else 1, tname, iname, 3, seq, col,
                                     'A', None, None, None))
        return self._result(STATISTICS_COLS, rows)

    def proc_sp_pkeys(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if self._match(name, tname, like=False):
                    for seq, col in enumerate(self._pk_cols(tname), 1):
                        rows.append((self.database, 'dbo', tname, col, seq, 'pk_' + tname))
        return self._result(PKEYS_COLS, rows)

    def proc_sp_fkeys(self, a):
        pkt, fkt = a.get('@pktable_name'), a.get('@fktable_name')
        self._check_qualifier(a.get('@pktable_qualifier'))
        self._check_qualifier(a.get('@fktable_qualifier'))
        if not pkt and not fkt:
            raise SqlError(MSG_USER, 'Primary key table name or foreign key table name must be given.', 16)
        rows = []
        c = self.conn()
        for tname, kind in self._tables():
            if fkt and not self._match(fkt, tname, like=False):
                continue
            try:
                fks = c.execute('pragma foreign_key_list(%s)' % literal(tname)).fetchall()
            except sqlite3.Error as e:
                raise self._sqlite_error(e)
            groups = {}
            for fid, seq, ref, frm, to, on_upd, on_del, match in fks:
                groups.setdefault(fid, []).append((seq, ref, frm, to, on_upd, on_del))
            for fid, items in sorted(groups.items()):
                ref = items[0][1]
                if pkt and not self._match(pkt, ref, like=False):
                    continue
                pkcols = self._pk_cols(ref)
                for seq, ref, frm, to, on_upd, on_del in sorted(items):
                    to = to or (pkcols[seq] if seq < len(pkcols) else '')
                    rule = {'CASCADE': 0, 'RESTRICT': 1, 'SET NULL': 2, 'NO ACTION': 1, 'SET DEFAULT': 4}
                    rows.append((self.database, 'dbo', ref, to, self.database, 'dbo', tname, frm, seq + 1,
                                 rule.get(on_upd, 1), rule.get(on_del, 1), 'fk_%s_%d' % (tname, fid), 'pk_' + ref))
        rows.sort(key=lambda r: (r[4], r[5], r[6], r[8]) if pkt else (r[0], r[1], r[2], r[8]))
        return self._result(FKEYS_COLS, rows)

    def proc_sp_special_columns(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        col_type = str(a.get('@col_type') or 'R').upper()
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if not self._match(name, tname, like=False):
                    continue
                info = {r[1]: r for r in self._columns_of(tname)}
                if col_type == 'V':
                    wanted = [n for n, r in info.items() if self._col_type(r[2]).name == 'timestamp']
                    scope = None
                else:
                    wanted = self._pk_cols(tname)
                    if not wanted:
                        for iname, unique, origin, cols in self._indexes(tname):
                            if unique:
                                wanted = cols
                                break
                    scope = 1
                for cname in wanted:
                    ct = self._col_type(info[cname][2])
                    dt, tn, prec, length, scale, radix, ss = type_row(ct)
                    rows.append((scope, cname, dt, tn, prec, length, scale, 1))
        return self._result(SPECIAL_COLS, rows)

    def proc_sp_stored_procedures(self, a):
        name, owner, qual = a.get('@sp_name'), a.get('@sp_owner'), a.get('@sp_qualifier')
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for proc in sorted(self.cfg.procedures.values(), key=lambda p: p.name.lower()):
                if self._match(name, proc.name):
                    nin = sum(1 for p in proc.params if not p[1])
                    nout = sum(1 for p in proc.params if p[1])
                    rows.append((self.database, 'dbo', proc.name + ';1', nin, nout, -1, None, 2))
        return self._result(PROCS_COLS, rows)

    def proc_sp_sproc_columns(self, a):
        name, owner, qual, colname = (a.get('@procedure_name'), a.get('@procedure_owner'),
                                      a.get('@procedure_qualifier'), a.get('@column_name'))
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for proc in sorted(self.cfg.procedures.values(), key=lambda p: p.name.lower()):
                if not self._match(name, proc.name):
                    continue
                items = [(Column('@RETURN_VALUE', 'int', False), 5)]
                items += [(c, 2 if out else 1) for c, out in proc.params]
                for pos, (c, kind) in enumerate(items):
                    if not self._match(colname, c.name):
                        continue
                    dt, tn, prec, length, scale, radix, ss = type_row(c.type)
                    octet = length if dt in (1, 12, -1, -2, -3, -4) else None
                    rows.append((self.database, 'dbo', proc.name + ';1', c.name, kind, dt, tn, prec, length, scale,
                                 radix, 0 if kind == 5 else 1, None, None, dt if dt != 11 else 9,
                                 3 if dt == 11 else None, octet, pos, 'NO' if kind == 5 else 'YES', ss))
        return self._result(PROCCOLS_COLS, rows)

    def proc_sp_table_privileges(self, a):
        name, owner, qual = a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier')
        self._check_qualifier(qual)
        rows = []
        if self._owner_ok(owner):
            for tname, kind in self._tables():
                if self._match(name, tname):
                    for priv in ('DELETE', 'INSERT', 'REFERENCES', 'SELECT', 'UPDATE'):
                        rows.append((self.database, 'dbo', tname, 'dbo', 'dbo', priv, 'YES'))
        return self._result(PRIV_COLS, rows)

    def proc_sp_column_privileges(self, a):
        name, owner, qual, colname = (a.get('@table_name'), a.get('@table_owner'), a.get('@table_qualifier'),
                                      a.get('@column_name'))
        self._check_qualifier(qual)
        rows = []
        if name and self._owner_ok(owner, like=False):
            for tname, kind in self._tables():
                if not self._match(name, tname, like=False):
                    continue
                for r in self._columns_of(tname):
                    if self._match(colname, r[1]):
                        for priv in ('INSERT', 'REFERENCES', 'SELECT', 'UPDATE'):
                            rows.append((self.database, 'dbo', tname, r[1], 'dbo', 'dbo', priv, 'YES'))
        return self._result(COLPRIV_COLS, rows)
