"""Sorted results of the dBASE driver read as they stand when they are
fetched, through the unixODBC Driver Manager from pyodbc: a row that the
connection's own transaction deletes or changes, on another cursor, after
the sort, whether the sort carried its rows (a table whose file had not
changed for seconds) or reads them back (a table written a moment before):
the answer never depends on the file's age. A row gone since the sort is
passed over by the fetch, as a scan passes over it."""

import os
import shutil
import sys
import tempfile
import time
import unittest

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flattest_tables  # noqa: E402

DRIVER = os.environ["KV_DBASE_DRIVER"]
ROWS = 200


def name_of(key):
    """The NAME of ID key: an order of names that is not the records'."""
    return "N%03d" % (key * 37 % ROWS)


class SortedRowsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.config = tempfile.mkdtemp(prefix="kvdbfsortc")
        flattest_tables.private_configuration(cls.config, f"[KvDbase]\nDriver={DRIVER}\n", "")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.config, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kvdbfsort")
        self.connection = f"DRIVER={{KvDbase}};DB={self.dir};CT=DBASE3"
        setup = pyodbc.connect(self.connection, autocommit=False)
        setup.execute("CREATE TABLE T (ID NUMERIC(6,0), NAME CHAR(10))")
        setup.cursor().executemany("INSERT INTO T VALUES (?, ?)", [(i, name_of(i)) for i in range(1, ROWS + 1)])
        setup.commit()
        setup.close()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_rows_the_transaction_changes_after_the_sort_read_as_they_stand(self):
        # The first row fetched, another cursor of the same connection, in
        # the same transaction, deletes one row and renames another, both
        # further down the order; the sorted cursor then delivers the rest.
        # The deleted row is passed over, the renamed one keeps its place
        # with its new name, and the rows agree with the transaction's
        # count: on a table written a moment ago (its rows read back) and on
        # one whose file settled (its rows carried by the sort) alike.
        order = sorted(range(1, ROWS + 1), key=name_of)
        deleted, renamed = order[3], order[4]
        for settled in (False, True):
            for statement in ("SELECT ID, NAME FROM T ORDER BY NAME",
                              "SELECT ID, NAME FROM T WHERE ID > 0 ORDER BY NAME, ID"):
                with self.subTest(settled=settled, statement=statement):
                    if settled:
                        time.sleep(2.7)
                    db = pyodbc.connect(self.connection, autocommit=False)
                    sorted_cursor = db.cursor()
                    sorted_cursor.execute(statement)
                    rows = [sorted_cursor.fetchone()]
                    other = db.cursor()
                    other.execute(f"DELETE FROM T WHERE ID = {deleted}")
                    other.execute(f"UPDATE T SET NAME = 'CHANGED' WHERE ID = {renamed}")
                    rows += sorted_cursor.fetchall()
                    count = other.execute("SELECT COUNT(*) FROM T").fetchone()[0]
                    got = [(int(r[0]), r[1].rstrip()) for r in rows]
                    expected = [(i, "CHANGED" if i == renamed else name_of(i)) for i in order if i != deleted]
                    self.assertEqual(got, expected)
                    self.assertEqual(len(got), int(count))
                    db.rollback()
                    db.close()

    def test_a_row_deleted_after_the_sort_is_passed_over_wherever_it_lies(self):
        # Rows the transaction deletes after the sort, read back: the first
        # row still to come, one in the middle, two in a row, the last; the
        # fetch passes over each, never delivering a copy of the row before.
        order = sorted(range(1, ROWS + 1), key=name_of)
        cases = [[order[1]], [order[100]], [order[50], order[51]], [order[-1]], order[1:]]
        for gone in cases:
            condition = f"ID <> {order[0]}" if len(gone) == ROWS - 1 else f"ID IN ({', '.join(map(str, gone))})"
            with self.subTest(condition=condition):
                db = pyodbc.connect(self.connection, autocommit=False)
                sorted_cursor = db.cursor()
                sorted_cursor.execute("SELECT ID, NAME FROM T ORDER BY NAME")
                rows = [sorted_cursor.fetchone()]
                other = db.cursor()
                other.execute(f"DELETE FROM T WHERE {condition}")
                rows += sorted_cursor.fetchall()
                self.assertEqual([int(r[0]) for r in rows], [i for i in order if i not in gone])
                db.rollback()
                db.close()


if __name__ == "__main__":
    unittest.main()
