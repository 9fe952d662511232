"""Data-source setup without a window (SQLConfigDataSource of unixODBC's
installer) checks each value as a connection reads its key: a value every
connect would refuse (a CreateType with no dialect, a ScanRows that is no
number, an unknown Charset, a FileOpenCache or CacheSize that is no number, a delimiter
no table can use) is refused with the installer's error naming the key and
the value, and nothing is written to odbc.ini; what a connection takes is
written, and pyodbc connects with it. The text driver refuses a ScanRows
that is no number at connect, as both Excel drivers do.

The server drivers' setup refuses what their connections refuse before any
server is asked: a YieldProc that is no number (every driver), a SQL Server
CursorCacheSize that is no number up to 65535, a database name that is no
plain name, and the options FreeTDS lacks (TwoPhaseCommit, Gateway, a Sybase
InterfacesFile); a Sybase ArraySize beyond 10000; an Oracle ArraySize or
LockTimeOut outside its range; an Informix host, service, protocol or login
longer than the client's 18 characters."""

import ctypes
import os
import shutil
import sys
import tempfile
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DRIVERS = {"KvDbase": os.environ.get("KV_DBASE_DRIVER", ""), "KvText": os.environ.get("KV_TEXT_DRIVER", ""),
           "KvExcel": os.environ.get("KV_EXCEL_DRIVER", ""), "KvExcel5": os.environ.get("KV_EXCEL5_DRIVER", "")}
# The server drivers built here (the stand-in drivers only where their
# client libraries' stand-ins are built).
SERVER_DRIVERS = {name: os.environ[variable] for name, variable in
                  [("KvSqlServer", "KV_SQLSRV_DRIVER"), ("KvSybase", "KV_SYBASE_DRIVER"),
                   ("KvOracle", "KV_ORACLE_DRIVER"), ("KvInformix", "KV_INFORMIX_DRIVER"),
                   ("KvIngres", "KV_INGRES_DRIVER")] if os.environ.get(variable)}

ODBC_ERROR_INVALID_KEYWORD_VALUE = 8

# driver, key, a value every connect refuses, one it takes.
CASES = [("KvDbase", "CreateType", "DBASE9", "FoxPro25"),
         ("KvDbase", "Charset", "UTF-8", "IBMPC"),
         ("KvDbase", "FileOpenCache", "many", "8"),
         ("KvText", "ScanRows", "abc", "100"),
         ("KvText", "Delimiter", "\"", ";"),
         ("KvText", "CacheSize", "4x", "16"),
         ("KvExcel", "ScanRows", "-1", "0"),
         ("KvExcel", "CacheSize", "big", "8"),
         ("KvExcel5", "ScanRows", "12rows", "8")]

# Server driver, key, a value every connect refuses, one it takes, and
# what the connection says of the refused one (a connection string that
# names a server and a login, so that the value is what stops it).
SERVER_CASES = [
    ("KvSqlServer", "CursorCacheSize", "many", "8", "Invalid CursorCacheSize value: 'many'."),
    ("KvSqlServer", "CursorCacheSize", "65536", "65535", "Invalid CursorCacheSize value: '65536'."),
    ("KvSqlServer", "Database", "sales-2024", "sales_2024", "'sales-2024' is not a valid database name."),
    ("KvSqlServer", "TwoPhaseCommit", "1", "0", "The TwoPhaseCommit (Two Phase Commit) option is not available"),
    ("KvSqlServer", "Gateway", "1", "0", "The Gateway (Using Gateway) option is not available"),
    ("KvSqlServer", "YieldProc", "abc", "3", "Number contains an invalid character: abc"),
    ("KvSybase", "ArraySize", "20000", "10000", "Invalid ArraySize value: '20000'."),
    ("KvSybase", "Database", "my db", "pubs2", "'my db' is not a valid database name."),
    ("KvSybase", "InterfacesFile", "/etc/interfaces", None, "The InterfacesFile option is not available"),
    ("KvOracle", "ArraySize", "70000", "100", "The connection attribute ArraySize must be a number: '70000'."),
    ("KvOracle", "LockTimeOut", "wait", "0", "The connection attribute LockTimeOut must be a number"),
    ("KvInformix", "HostName", "h" * 19, "h" * 18, "The value of HostName is longer than the 18 characters"),
    ("KvInformix", "Service", "s" * 19, "sqlexec", "The value of Service is longer than the 18 characters"),
    ("KvInformix", "Protocol", "p" * 19, "onsoctcp", "The value of Protocol is longer than the 18 characters"),
    ("KvInformix", "LogonID", "u" * 19, "informix", "The value of LogonID is longer than the 18 characters"),
    ("KvIngres", "YieldProc", "fast", "2", "Number contains an invalid character: fast"),
]
# What a connection string adds so that the connection gets as far as the
# value: a server and a login, or a database.
SERVER_REACH = {"KvSqlServer": "ServerName=nowhere;UID=sa;PWD=x", "KvSybase": "ServerName=nowhere;UID=sa;PWD=x",
                "KvOracle": "UID=scott;PWD=tiger", "KvInformix": "DATABASE=stores;PWD=x", "KvIngres": "DATABASE=db"}


def installer_error():
    """The installer's first error: (code, message)."""
    installer = ctypes.CDLL("libodbcinst.so.2")
    code = ctypes.c_uint32()
    text = ctypes.create_string_buffer(512)
    length = ctypes.c_uint16()
    if installer.SQLInstallerError(1, ctypes.byref(code), text, ctypes.c_uint16(len(text)), ctypes.byref(length)) < 0:
        return None
    return code.value, text.value.decode()


class SetupValuesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kvsetupvalues")
        cls.data = os.path.join(cls.dir, "data")
        os.mkdir(cls.data)
        drivers = "".join(f"[{name}]\nDriver={path}\nSetup={path}\n\n"
                          for name, path in {**DRIVERS, **SERVER_DRIVERS}.items())
        flattest_tables.private_configuration(cls.dir, drivers, "")
        cls.book = os.path.join(cls.data, "book.xls")
        shutil.copy(os.environ["KV_EXCEL5_BOOK"], cls.book)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def database(self, driver):
        return self.book if driver == "KvExcel5" else self.data

    def location(self, driver):
        """Where a connection string finds the driver's tables."""
        return f"DBQ={self.book}" if driver == "KvExcel5" else f"DB={self.data}"

    def test_a_value_no_connection_takes_is_refused_naming_key_and_value(self):
        for n, (driver, key, bad, good) in enumerate(CASES):
            with self.subTest(driver=driver, key=key, value=bad):
                name = f"Bad{n}"
                attributes = [f"DSN={name}", f"Database={self.database(driver)}", f"{key}={bad}"]
                self.assertEqual(flattest_tables.config_data_source(driver.encode(), attributes), 0)
                self.assertEqual(installer_error(), (ODBC_ERROR_INVALID_KEYWORD_VALUE,
                                                     f"Invalid value in {key}={bad}: the driver's connections do "
                                                     "not take it, so nothing was written."))
                self.assertEqual(flattest_tables.odbc_ini_section(name), {})
                # A connection string with the same value fails as well.
                with self.assertRaises(pyodbc.Error):
                    pyodbc.connect(f"DRIVER={{{driver}}};{self.location(driver)};{key}={bad}").close()
            with self.subTest(driver=driver, key=key, value=good):
                name = f"Good{n}"
                attributes = [f"DSN={name}", f"Database={self.database(driver)}", f"{key}={good}"]
                self.assertEqual(flattest_tables.config_data_source(driver.encode(), attributes), 1, installer_error())
                self.assertEqual(flattest_tables.odbc_ini_section(name).get(key), good)
                pyodbc.connect(f"DSN={name}").close()

    def test_the_server_drivers_refuse_what_their_connections_refuse(self):
        self.assertIn("KvSqlServer", SERVER_DRIVERS)
        self.assertIn("KvSybase", SERVER_DRIVERS)
        for n, (driver, key, bad, good, said) in enumerate(SERVER_CASES):
            if driver not in SERVER_DRIVERS:
                continue
            with self.subTest(driver=driver, key=key, value=bad):
                name = f"BadServer{n}"
                self.assertEqual(flattest_tables.config_data_source(driver.encode(), [f"DSN={name}", f"{key}={bad}"]), 0)
                self.assertEqual(installer_error(), (ODBC_ERROR_INVALID_KEYWORD_VALUE,
                                                     f"Invalid value in {key}={bad}: the driver's connections do "
                                                     "not take it, so nothing was written."))
                self.assertEqual(flattest_tables.odbc_ini_section(name), {})
                reach = ";".join(part for part in SERVER_REACH[driver].split(";") if not part.startswith(key + "="))
                with self.assertRaises(pyodbc.Error) as caught:
                    pyodbc.connect(f"DRIVER={{{driver}}};{reach};{key}={bad}", timeout=5).close()
                self.assertIn(said, caught.exception.args[1])
            if good is None:
                continue
            with self.subTest(driver=driver, key=key, value=good):
                name = f"GoodServer{n}"
                self.assertEqual(flattest_tables.config_data_source(driver.encode(), [f"DSN={name}", f"{key}={good}"]),
                                 1, installer_error())
                self.assertEqual(flattest_tables.odbc_ini_section(name).get(key), good)

    def test_the_text_driver_refuses_a_scan_rows_that_is_no_number(self):
        for value in ("abc", "12x", "-5", "99999999999"):
            with self.subTest(value=value):
                with self.assertRaises(pyodbc.Error) as caught:
                    pyodbc.connect(f"DRIVER={{KvText}};DB={self.data};ScanRows={value}")
                self.assertIn(f"The key ScanRows takes no value {value}.", caught.exception.args[1])
        pyodbc.connect(f"DRIVER={{KvText}};DB={self.data};ScanRows=0").close()


if __name__ == "__main__":
    unittest.main()
