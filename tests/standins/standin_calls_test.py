#!/usr/bin/env python3
"""standin_calls.py reads the lines the core's CallLog writes (the same
table as tests/standins/core/unit/standin_call_log_test.cpp)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin_calls import functions, parse_line, read_calls  # noqa: E402

CASES = [
    ("oopen", "oopen", []),
    ("oparse\tcursor=1\tsql=SELECT a FROM t WHERE b = :V001", "oparse",
     [("cursor", "1"), ("sql", "SELECT a FROM t WHERE b = :V001")]),
    ("dbcmd\tsql=select 1\\nselect\\t2", "dbcmd", [("sql", "select 1\nselect\t2")]),
    ("f\tpath=C:\\\\dir\\\\x\teq=a=b=c\tcr=\\r", "f", [("path", "C:\\dir\\x"), ("eq", "a=b=c"), ("cr", "\r")]),
    ("f\tempty=\t=keyless", "f", [("empty", ""), ("", "keyless")]),
]


class CallLogTest(unittest.TestCase):
    def test_lines(self):
        for line, function, fields in CASES:
            with self.subTest(line=line):
                call = parse_line(line + "\n")
                self.assertEqual(call.function, function)
                self.assertEqual(call.fields, fields)

    def test_refused_lines(self):
        for line in ["", "\tx=1", "f\tnoequals"]:
            with self.subTest(line=line), self.assertRaises(ValueError):
                parse_line(line)

    def test_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "calls.log")
            self.assertEqual(read_calls(path), [])
            with open(path, "w") as log:
                log.write("".join(line + "\n" for line, _, _ in CASES))
            self.assertEqual(functions(path), [function for _, function, _ in CASES])
            self.assertEqual(read_calls(path)[1].arg("cursor"), "1")
            self.assertEqual(read_calls(path)[1].arg("missing", "none"), "none")


if __name__ == "__main__":
    unittest.main()
