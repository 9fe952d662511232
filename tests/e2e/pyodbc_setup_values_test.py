"""Data-source setup without a window (SQLConfigDataSource of unixODBC's
installer) checks each value as a connection reads its key: a value every
connect would refuse (a CreateType with no dialect, a ScanRows that is no
number, an unknown Charset, a FileOpenCache or CacheSize that is no number, a delimiter
no table can use) is refused with the installer's error naming the key and
the value, and nothing is written to odbc.ini; what a connection takes is
written, and pyodbc connects with it. The text driver refuses a ScanRows
that is no number at connect, as both Excel drivers do."""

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
        drivers = "".join(f"[{name}]\nDriver={path}\nSetup={path}\n\n" for name, path in DRIVERS.items())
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

    def test_the_text_driver_refuses_a_scan_rows_that_is_no_number(self):
        for value in ("abc", "12x", "-5", "99999999999"):
            with self.subTest(value=value):
                with self.assertRaises(pyodbc.Error) as caught:
                    pyodbc.connect(f"DRIVER={{KvText}};DB={self.data};ScanRows={value}")
                self.assertIn(f"The key ScanRows takes no value {value}.", caught.exception.args[1])
        pyodbc.connect(f"DRIVER={{KvText}};DB={self.data};ScanRows=0").close()


if __name__ == "__main__":
    unittest.main()
