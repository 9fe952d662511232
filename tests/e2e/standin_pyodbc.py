"""What the pyodbc tests of the drivers over a vendor stand-in (Oracle7,
Informix, Ingres) share: a private directory with odbcinst.ini, odbc.ini, an
empty user.ini and the stand-in's script, named in the environment that the
Driver Manager and the stand-in read once a process; the stand-in's call log;
and the rows of the SQLite database behind its server, read with SQLite's
own module."""

import decimal
import json
import os
import shutil
import sqlite3
import tempfile


def _by_decimal_value(a, b):
    try:
        x, y = decimal.Decimal(a), decimal.Decimal(b)
    except decimal.InvalidOperation:
        return (a > b) - (a < b)
    return (x > y) - (x < y)


def _datetime_comparable(text):
    """The text an Informix DATETIME compares by (the stand-in's collation
    kv_datetime): one whose fields start at its year with the fields it
    lacks on the right filled in; any other text as it stands."""
    fields = [("", 4), ("-", 2), ("-", 2), (" ", 2), (":", 2), (":", 2), (".", 5)]
    filled = ["", "01", "01", "00", "00", "00", "00000"]
    out, at = "", 0
    for number, (separator, digits) in enumerate(fields):
        if number >= 1 and at == len(text):
            out += separator + filled[number]
            continue
        if number > 0:
            if at >= len(text) or text[at] != separator:
                return text
            out += separator
            at += 1
        count = 0
        while at < len(text) and "0" <= text[at] <= "9" and count < digits:
            out += text[at]
            at += 1
            count += 1
        if separator != "." and count != digits:
            return text
        out += "0" * (digits - count)
    return out if at == len(text) else text


def _by_datetime_value(a, b):
    x, y = _datetime_comparable(a), _datetime_comparable(b)
    return (x > y) - (x < y)


class StandinOdbc:
    """One process's configuration. servers are the script's servers, each
    given the one SQLite database (database_name in the directory); sources
    is odbc.ini's text."""

    def __init__(self, prefix, driver_name, driver, sources, servers, database_name):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.database = os.path.join(self.dir, database_name)
        self.log = os.path.join(self.dir, "calls.log")
        with open(os.path.join(self.dir, "odbcinst.ini"), "w") as f:
            f.write(f"[{driver_name}]\nDriver={driver}\nSetup={driver}\n")
        with open(os.path.join(self.dir, "odbc.ini"), "w") as f:
            f.write(sources)
        open(os.path.join(self.dir, "user.ini"), "w").close()
        script = {"servers": [dict(server, sqlite={"file": self.database}) for server in servers]}
        with open(os.path.join(self.dir, "script.json"), "w") as f:
            json.dump(script, f)
        os.environ["ODBCSYSINI"] = self.dir
        os.environ["ODBCINI"] = os.path.join(self.dir, "user.ini")
        os.environ["KV_STANDIN_SCRIPT"] = os.path.join(self.dir, "script.json")
        os.environ["KV_STANDIN_LOG"] = self.log

    def clear_log(self):
        open(self.log, "w").close()

    def sqlite_rows(self, sql):
        """Rows of the server's database; its text is the drivers'
        Windows-1252. A column the server keeps exact decimals in holds
        their text and sorts by value (the stand-in's collation
        kv_decimal); an Informix DATETIME column compares by value
        (kv_datetime)."""
        with sqlite3.connect(self.database) as db:
            db.text_factory = lambda data: data.decode("cp1252")
            db.create_collation("kv_decimal", _by_decimal_value)
            db.create_collation("kv_datetime", _by_datetime_value)
            return db.execute(sql).fetchall()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)
