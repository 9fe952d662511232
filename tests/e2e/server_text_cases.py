"""Text outside ASCII through a server driver from pyodbc, shared by the
pyodbc tests of the server drivers: a test class mixes ServerTextCases in
and names its server's dialect, its connection and what the server's
database holds.

pyodbc's defaults reach the drivers through their W entry points and read
every text column as SQL_C_WCHAR, long values in pieces that fill its
buffers; the drivers keep text in Windows-1252 and the framework converts
it at the boundary. Each case runs with the defaults, and under a UTF-8
locale also with setdecoding/setencoding in UTF-8 (SQL_C_CHAR both ways):
CHAR, VARCHAR and long values from parameters, executemany and literals, a
condition on a value, what the server stores, column names of a result and
of the catalog, and a server message that names text outside ASCII."""

import locale
from dataclasses import dataclass
from typing import Callable, Optional

import pyodbc

WORDS = ["\u00c8ve", "\u20ac", "\u0152uvre"]  # Ève € Œuvre
UTF8 = locale.nl_langinfo(locale.CODESET) == "UTF-8"
MODES = ("defaults", "utf-8") if UTF8 else ("defaults",)
# Around pyodbc's first buffer (4,096 bytes, 2,047 wide characters) and
# past the 64 KB that some servers send at most by default.
LONG_SIZES = [1, 2047, 2048, 2049, 4095, 4096, 6001, 70000]


@dataclass
class TextDialect:
    """How one server spells what the cases send.

    table: CREATE TABLE text with {table}, columns k (integer), c (CHAR(8)),
    v (VARCHAR(40)) and l (the longest text type).
    alias: a SELECT of v under the name Größe from {table}, and the name
    the server gives back.
    named: CREATE TABLE text of the table Wörter with the column Größe, and
    how the server's catalog spells both.
    missing: the server's message on a missing table names it.
    long_max: the most characters the long column l holds.
    long_is_varchar: l is a VARCHAR: a value longer in the application's
    bytes than the longest VARCHAR goes from pyodbc as SQL_LONGVARCHAR, a
    type the server does not have."""
    table: str
    alias: str
    alias_name: str
    named: str
    catalog: Callable[[str], str] = lambda name: name
    missing: bool = True
    long_max: int = 1 << 30
    long_is_varchar: bool = False
    drop: str = "DROP TABLE {table}"


def windows1252_upper(name):
    """A name as a catalog that upper-cases every letter of Windows-1252
    spells it (which has no capital of \u00df)."""
    return "".join(ch if ch == "\u00df" else ch.upper() for ch in name)


class ServerTextCases:
    """Mixed into a unittest.TestCase that defines text_dialect (a
    TextDialect), text_connect() (a new connection in autocommit mode) and
    server_rows(sql) (rows of the server's own database, text as str)."""

    text_dialect: Optional[TextDialect] = None

    def text_connection(self, mode):
        cnxn = self.text_connect()
        if mode == "utf-8":
            cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
            cnxn.setencoding(encoding="utf-8")
        return cnxn

    def fresh_table(self, cursor, name):
        try:
            cursor.execute(self.text_dialect.drop.format(table=name))
        except pyodbc.Error:
            pass
        cursor.execute(self.text_dialect.table.format(table=name))

    def test_text_values_in_every_mode(self):
        d = self.text_dialect
        for mode in MODES:
            with self.subTest(mode=mode):
                cnxn = self.text_connection(mode)
                cursor = cnxn.cursor()
                table = "t_text_" + mode.replace("-", "")
                self.fresh_table(cursor, table)
                expected = []
                for i, word in enumerate(WORDS):
                    cursor.execute(f"INSERT INTO {table} (k, c, v, l) VALUES (?, ?, ?, ?)",
                                   i * 10, word, word, word * 50)
                    cursor.execute(f"INSERT INTO {table} (k, c, v, l) VALUES "
                                   f"({i * 10 + 1}, '{word}', '{word}', '{word * 50}')")
                    expected += [(i * 10, word, word, word * 50), (i * 10 + 1, word, word, word * 50)]
                many = [(100 + i, word[::-1], word * 2, word) for i, word in enumerate(WORDS)]
                cursor.executemany(f"INSERT INTO {table} (k, c, v, l) VALUES (?, ?, ?, ?)", many)
                expected += many
                got = [(int(r[0]), r[1].rstrip(), r[2], r[3])
                       for r in cursor.execute(f"SELECT k, c, v, l FROM {table} ORDER BY k").fetchall()]
                self.assertEqual(got, expected)
                held = [(int(r[0]), r[1].rstrip(), r[2], r[3])
                        for r in self.server_rows(f"SELECT k, c, v, l FROM {table} ORDER BY k")]
                self.assertEqual(held, expected, "what the server stores")
                for condition, params in ((f"v = '{WORDS[1]}'", ()), ("v = ?", (WORDS[2],))):
                    count = cursor.execute(f"SELECT COUNT(*) FROM {table} WHERE {condition}", *params).fetchone()[0]
                    self.assertEqual(int(count), 2, condition)
                cursor.execute(d.alias.format(table=table))
                self.assertEqual(cursor.description[0][0], d.alias_name)
                self.assertEqual(cursor.fetchone()[0], WORDS[0])
                cnxn.close()

    def test_long_text_comes_back_whole(self):
        d = self.text_dialect
        sizes = [size for size in LONG_SIZES if size < d.long_max]
        if d.long_max <= LONG_SIZES[-1]:
            sizes.append(d.long_max)
        for mode in MODES:
            with self.subTest(mode=mode):
                cnxn = self.text_connection(mode)
                cursor = cnxn.cursor()
                table = "t_long_" + mode.replace("-", "")
                self.fresh_table(cursor, table)
                values = []
                for i, size in enumerate(sizes):
                    text = "".join(WORDS[(i + k) % len(WORDS)] for k in range(size))[:size]
                    insert = f"INSERT INTO {table} (k, c, v, l) VALUES (?, 'x', 'x', ?)"
                    if d.long_is_varchar and mode == "utf-8" and len(text.encode()) > d.long_max:
                        with self.assertRaises(pyodbc.Error) as caught:
                            cursor.execute(insert, i, text)
                        self.assertIn("SQL data type not supported", caught.exception.args[1])
                        continue
                    values.append(text)
                    cursor.execute(insert, i, text)
                got = cursor.execute(f"SELECT k, l FROM {table} ORDER BY k").fetchall()
                self.assertEqual(len(got), len(values))
                for (_, value), text in zip(got, values):
                    self.assertEqual(len(value), len(text))
                    self.assertEqual(value, text)
                cnxn.close()

    def test_names_and_messages(self):
        d = self.text_dialect
        for mode in MODES:
            with self.subTest(mode=mode):
                cnxn = self.text_connection(mode)
                cursor = cnxn.cursor()
                if not any(r.table_name == d.catalog("W\u00f6rter") for r in cursor.tables()):
                    cursor.execute(d.named)
                self.assertIn(d.catalog("W\u00f6rter"), [r.table_name for r in cursor.tables()])
                self.assertIn(d.catalog("Gr\u00f6\u00dfe"),
                              [r.column_name for r in cursor.columns(table=d.catalog("W\u00f6rter"))])
                with self.assertRaises(pyodbc.Error) as caught:
                    cursor.execute("SELECT * FROM Nicht_da_\u00e9t\u00e9")
                if d.missing:
                    self.assertIn("Nicht_da_\u00e9t\u00e9".lower(), caught.exception.args[1].lower())
                cnxn.close()
