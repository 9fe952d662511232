// The index locks of key upkeep between two connections of one process
// (whose byte-range locks exclude each other as another process's do):
//
// - the unique-constraint check: a write checks its key against the index
//   as it stands under the index lock the write takes, not against pages
//   the connection kept from an earlier statement, under every lock scheme
//   and kind of index file;
// - the order of a writer's index locks: writers whose chains of indexes
//   differ (a statement that names an index file RERUZ.INI lists too
//   opens it first) still lock the indexes in one order, so that two of
//   them never wait for each other for ever.
#include "tests/drivers/dbase/index/dbf_index_test_support.h"

#include "drivers/dbase/dbase_message_ids.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_message_ids.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// The kinds of unique index, each under the lock scheme of the programs
// that write it (the .NDX and .MDX also under K+V and K+VVirtual, whose
// writers lock an index for each key change only).
struct UniqueKind {
  const char* keys;    // connection keys: dialect and lock scheme
  const char* create;  // the unique index over ID
  const char* file;    // the file it is in
};
const UniqueKind uniqueKinds[] = {
    {"CreateType=DBASE3;LCOMP=dBASE;", "CREATE UNIQUE INDEX u ON t (ID)", "u.NDX"},
    {"CreateType=DBASE3;LCOMP=K+V;", "CREATE UNIQUE INDEX u ON t (ID)", "u.NDX"},
    {"CreateType=DBASE3;LCOMP=K+VVirtual;", "CREATE UNIQUE INDEX u ON t (ID)", "u.NDX"},
    {"CreateType=DBASE4;ModifySql=1;LCOMP=dBASE;", "CREATE UNIQUE INDEX U ON t (ID)", "t.MDX"},
    {"CreateType=DBASE4;ModifySql=1;LCOMP=K+V;", "CREATE UNIQUE INDEX U ON t (ID)", "t.MDX"},
    {"CreateType=CLIPPER;LCOMP=CLIPPER;", "CREATE UNIQUE INDEX u ON t (ID)", "u.NTX"},
    {"CreateType=FOXPRO1;LCOMP=FOX;", "CREATE UNIQUE INDEX u ON t (ID)", "u.IDX"},
    {"CreateType=FOXPRO25;ModifySql=1;LCOMP=FOX;", "CREATE UNIQUE INDEX U ON t (ID)", "t.CDX"},
};

class DbfUniqueCheckTest : public DbfIndexFixture {
 protected:
  // Two connections of the kind's keys on an empty directory (A keeping
  // idle tables open, as a prepared statement keeps its own), and t.dbf
  // (ID, N: N(6,0)) with the kind's unique index over ID and a record of
  // each of ids (N the same number: no index reads it).
  void makeTable(const UniqueKind& kind, const std::vector<int>& ids) {
    for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove(entry.path());
    a_ = connect(std::string(kind.keys) + "FileOpenCache=4;");
    b_ = connect(kind.keys);
    ASSERT_EQ(run(a_, "CREATE TABLE t (ID NUMERIC(6,0), N NUMERIC(6,0))"), SQL_SUCCESS);
    ASSERT_EQ(run(a_, kind.create), SQL_SUCCESS);
    for (int id : ids) {
      const std::string text = std::to_string(id);
      ASSERT_EQ(run(a_, "INSERT INTO t VALUES (" + text + ", " + text + ")"), SQL_SUCCESS);
    }
  }
  // A new statement of connection, which becomes current.
  DbfStatement* newStatement(DbfConnection* connection) {
    use(connection);
    return dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
  }
  // A statement of connection prepared with sql, its parameters bound to
  // values_ (SQL_C_LONG).
  DbfStatement* prepare(DbfConnection* connection, const std::string& sql) {
    DbfStatement* statement = newStatement(connection);
    EXPECT_EQ(statement->SQLPrepare(kvU(const_cast<char*>(sql.c_str())), SQL_NTS), SQL_SUCCESS) << sql;
    const SQLUSMALLINT count = SQLUSMALLINT(std::count(sql.begin(), sql.end(), '?'));
    for (SQLUSMALLINT n = 1; n <= count; ++n)
      EXPECT_EQ(statement->SQLBindParameter(n, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &values_[n - 1], 0,
                                            nullptr),
                SQL_SUCCESS);
    return statement;
  }
  // Executes a prepared statement with the values given, or sql on it by
  // SQLExecDirect: its result; the messages' numbers in errors_, the first
  // one's SQLSTATE in state_.
  SQLRETURN execute(DbfStatement* statement, int32_t first, int32_t second) {
    values_[0] = first;
    values_[1] = second;
    return diagnosed(statement, statement->SQLExecute());
  }
  SQLRETURN execute(DbfStatement* statement, const std::string& sql) {
    return diagnosed(statement, statement->SQLExecDirect(kvU(const_cast<char*>(sql.c_str())), SQL_NTS));
  }
  SQLRETURN diagnosed(DbfStatement* statement, SQLRETURN rc) {
    errors_.clear();
    state_.clear();
    for (uint32_t i = 0; KvError* e = statement->getErrorList().getErrorAtPos(i); ++i) {
      errors_.push_back(e->getNumber());
      if (i == 0) state_ = baseSqlStateOf(e);
    }
    return rc;
  }
  // The IDs of the live records, in record order, as b_ reads them.
  std::vector<std::string> ids() {
    DbfStatement* statement = newStatement(b_);
    std::string error;
    std::vector<std::string> out = fetchRows(statement, "SELECT ID FROM t", &error);
    EXPECT_EQ(error, "");
    drop(statement);
    return out;
  }

  DbfConnection* a_ = nullptr;
  DbfConnection* b_ = nullptr;
  int32_t values_[2] = {0, 0};
};

// Connection A writes a key, B then inserts or deletes one, and A writes
// B's key through the statement it used before (executed again, or the
// same text run again by SQLExecDirect): a key B inserted is a key
// violation (1236, 23000) and the table keeps B's one record of it; a key
// B deleted is free. UPDATE finds its row by N, which no index reads.
TEST_F(DbfUniqueCheckTest, AWriteSeesTheKeysAnotherConnectionChangedSinceItsLastStatement) {
  struct Step {
    const char* label;
    std::vector<int> table;  // the records before
    const char* write;       // A's statement, with parameters, or %d in the text run directly
    int32_t first[2];        // its values the first time
    const char* between;     // B's statement
    int32_t again[2];        // A's values the second time
    bool refused;
    std::vector<std::string> after;  // the live records' IDs
  };
  const Step steps[] = {
      {"INSERT, B inserts", {10}, "INSERT INTO t (ID) VALUES (?)", {1, 0}, "INSERT INTO t (ID) VALUES (2)", {2, 0},
       true, {"10", "1", "2"}},
      {"INSERT run directly, B inserts", {10}, "INSERT INTO t (ID) VALUES (%d)", {1, 0},
       "INSERT INTO t (ID) VALUES (2)", {2, 0}, true, {"10", "1", "2"}},
      {"INSERT, B deletes", {10}, "INSERT INTO t (ID) VALUES (?)", {1, 0}, "DELETE FROM t WHERE ID = 1", {1, 0}, false,
       {"10", "1"}},
      {"INSERT, B changes the key", {10}, "INSERT INTO t (ID) VALUES (?)", {1, 0}, "UPDATE t SET ID = 3 WHERE ID = 1",
       {1, 0}, false, {"10", "3", "1"}},
      {"UPDATE, B inserts", {10}, "UPDATE t SET ID = ? WHERE N = ?", {11, 10}, "INSERT INTO t (ID) VALUES (12)",
       {12, 10}, true, {"11", "12"}},
      {"UPDATE run directly, B inserts", {10}, "UPDATE t SET ID = %d WHERE N = %d", {11, 10},
       "INSERT INTO t (ID) VALUES (12)", {12, 10}, true, {"11", "12"}},
      {"UPDATE, B deletes", {10, 12}, "UPDATE t SET ID = ? WHERE N = ?", {11, 10}, "DELETE FROM t WHERE ID = 12",
       {12, 10}, false, {"12"}},
      {"UPDATE, B changes the key", {10, 12}, "UPDATE t SET ID = ? WHERE N = ?", {11, 10},
       "UPDATE t SET ID = 13 WHERE ID = 12", {12, 10}, false, {"12", "13"}},
  };
  for (const UniqueKind& kind : uniqueKinds) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(kind.keys) + " " + step.label);
      makeTable(kind, step.table);
      const bool direct = std::string(step.write).find('%') != std::string::npos;
      DbfStatement* statement = direct ? newStatement(a_) : prepare(a_, step.write);
      auto write = [&](const int32_t* values) {
        if (!direct) return execute(statement, values[0], values[1]);
        char sql[128];
        std::snprintf(sql, sizeof(sql), step.write, values[0], values[1]);
        return execute(statement, sql);
      };
      ASSERT_EQ(write(step.first), SQL_SUCCESS);
      ASSERT_EQ(run(b_, step.between), SQL_SUCCESS);
      use(a_);
      const SQLRETURN rc = write(step.again);
      if (step.refused) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfKeyViolation});
        EXPECT_EQ(state_, "23000");
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
      }
      EXPECT_TRUE(procLockedRanges(path(kind.file)).empty()) << "an index lock left after the statement";
      drop(statement);
      EXPECT_EQ(ids(), step.after);
      ASSERT_EQ(run(b_, "VERIFY INDEX t.u"), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    }
  }
}

// The same through the private options: a row added (1042, 1043, 1040)
// and the current row changed (1042, 1043, 1044) by a statement whose
// query stays prepared.
TEST_F(DbfUniqueCheckTest, ThePrivateOptionsSeeTheKeysAnotherConnectionAdded) {
  for (const UniqueKind& kind : uniqueKinds) {
    for (const uint16_t request : {uint16_t(0), uint16_t(flatOptionUpdateRow)}) {
      SCOPED_TRACE(std::string(kind.keys) + (request ? " 1044" : " 1040"));
      makeTable(kind, {10});
      DbfStatement* statement = prepare(a_, "SELECT ID FROM t WHERE N = 10");
      // The row gets id: option 1040 adds it, 1044 changes the row of N 10
      // (the query run and the row fetched first); the errors of the last
      // option go to errors_.
      auto write = [&](int32_t id) {
        if (request && (statement->SQLExecute() != SQL_SUCCESS || statement->SQLFetch() != SQL_SUCCESS))
          return kvFailure;
        KvErrorKeeper::setErrorList(&statement->getErrorList());
        const FlatRowRequest change = {request, 1};
        FlatRowValue value = {SQL_C_LONG, 0, &id, 4, 1};
        KvStatus status = statement->setStmtOption(flatOptionLockForChange, SQLULEN(uintptr_t(&change)));
        if (status == kvSuccess) status = statement->setStmtOption(flatOptionRowValue, SQLULEN(uintptr_t(&value)));
        if (status == kvSuccess)
          status = statement->setStmtOption(request ? flatOptionUpdateRow : flatOptionAddRow,
                                            SQLULEN(uintptr_t(request ? &change : nullptr)));
        diagnosed(statement, 0);
        if (request) {
          kvIgnoreStatus(statement->setStmtOption(flatOptionUnlock, SQLULEN(uintptr_t(&change))));
          EXPECT_EQ(statement->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
        }
        use(a_);
        return status;
      };
      ASSERT_EQ(write(11), kvSuccess);
      ASSERT_EQ(run(b_, "INSERT INTO t (ID) VALUES (12)"), SQL_SUCCESS);
      use(a_);
      EXPECT_EQ(write(12), kvFailure);
      EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfKeyViolation});
      EXPECT_TRUE(procLockedRanges(path(kind.file)).empty()) << "an index lock left after the option";
      drop(statement);
      const std::vector<std::string> after = request ? std::vector<std::string>{"11", "12"}
                                                     : std::vector<std::string>{"10", "11", "12"};
      EXPECT_EQ(ids(), after);
    }
  }
}

// In manual-commit mode the commit checks each new row's key again under
// the index lock it writes with: a key B committed after A's INSERT had
// checked it, and after A's earlier commit read the index, refuses A's
// commit at that row.
TEST_F(DbfUniqueCheckTest, ACommitSeesTheKeysAnotherConnectionAddedSinceItsLastCommit) {
  for (const UniqueKind& kind : uniqueKinds) {
    SCOPED_TRACE(kind.keys);
    makeTable(kind, {10});
    ASSERT_EQ(a_->applyConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), kvSuccess);
    ASSERT_EQ(run(a_, "INSERT INTO t (ID) VALUES (1)"), SQL_SUCCESS);
    ASSERT_EQ(a_->SQLTransact(SQL_COMMIT), SQL_SUCCESS);
    ASSERT_EQ(run(a_, "INSERT INTO t (ID) VALUES (2)"), SQL_SUCCESS);
    ASSERT_EQ(run(b_, "INSERT INTO t (ID) VALUES (2)"), SQL_SUCCESS);
    use(a_);
    EXPECT_EQ(a_->SQLTransact(SQL_COMMIT), SQL_ERROR);
    const std::vector<uint16_t> errors = errorsOf(a_);
    EXPECT_NE(std::find(errors.begin(), errors.end(), msgDbfKeyViolation), errors.end());
    ASSERT_EQ(a_->SQLTransact(SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(ids(), (std::vector<std::string>{"10", "1", "2"}));
    ASSERT_EQ(run(b_, "VERIFY INDEX t.u"), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
  }
}

// ---------------------------------------------------------------- keys of more than one column

// Unique indexes that hold more than one column as it stands: a FOR
// condition, several key fields. Under the dialects whose indexes take a
// FOR condition, and under K+V as well as each dialect's own scheme.
const char* const forKinds[] = {
    "CreateType=CLIPPER;LCOMP=CLIPPER;",
    "CreateType=CLIPPER;LCOMP=K+V;",
    "CreateType=DBASE4;ModifySql=1;LCOMP=dBASE;",
    "CreateType=FOXPRO25;ModifySql=1;LCOMP=FOX;",
};

// An UPDATE that assigns only the column a unique index's FOR condition
// reads brings the record's key into the index: a key another record holds
// there is a key violation (1236), written at once or at COMMIT, and the
// table and index stay as they were.
TEST_F(DbfUniqueCheckTest, AChangeOfTheForConditionAloneIsCheckedAsAKeyChange) {
  for (const char* keys : forKinds) {
    for (const bool manual : {false, true}) {
      SCOPED_TRACE(std::string(keys) + (manual ? " manual commit" : " autocommit"));
      for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove(entry.path());
      DbfConnection* connection = connect(keys);
      ASSERT_EQ(run(connection, "CREATE TABLE t (ID NUMERIC(6,0), F CHAR(1))"), SQL_SUCCESS);
      ASSERT_EQ(run(connection, "CREATE UNIQUE INDEX u ON t (ID) FOR (F = 'Y')"), SQL_SUCCESS)
          << (errors_.empty() ? 0 : errors_[0]);
      ASSERT_EQ(run(connection, "INSERT INTO t VALUES (1, 'Y')"), SQL_SUCCESS);
      ASSERT_EQ(run(connection, "INSERT INTO t VALUES (1, 'N')"), SQL_SUCCESS);  // outside the index
      ASSERT_EQ(run(connection, "INSERT INTO t VALUES (2, 'N')"), SQL_SUCCESS);
      if (manual) {
        ASSERT_EQ(connection->applyConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), kvSuccess);
      }
      SQLRETURN rc = run(connection, "UPDATE t SET F = 'Y' WHERE F = 'N' AND ID = 1");
      std::vector<uint16_t> errors = errors_;
      if (manual && rc == SQL_SUCCESS) {
        rc = connection->SQLTransact(SQL_COMMIT);
        errors = errorsOf(connection);
        ASSERT_EQ(connection->SQLTransact(SQL_ROLLBACK), SQL_SUCCESS);
      }
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_NE(std::find(errors.begin(), errors.end(), msgDbfKeyViolation), errors.end());
      // A key no other record holds comes in.
      ASSERT_EQ(run(connection, "UPDATE t SET F = 'Y' WHERE ID = 2"), SQL_SUCCESS);
      if (manual) {
        ASSERT_EQ(connection->SQLTransact(SQL_COMMIT), SQL_SUCCESS);
      }
      DbfStatement* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
      std::string error;
      EXPECT_EQ(fetchRows(statement, "SELECT ID, F FROM t", &error),
                (std::vector<std::string>{"1|Y", "1|N", "2|Y"}));
      EXPECT_EQ(error, "");
      drop(statement);
      EXPECT_EQ(run(connection, "VERIFY INDEX t.u"), SQL_SUCCESS);
    }
  }
}

// The same change through the private options on the fetched row (1042,
// 1043 with the FOR column alone, 1044): the option itself checks it as a
// key change, in either commit mode, and nothing changes.
TEST_F(DbfUniqueCheckTest, AChangeOfTheForConditionAloneThroughTheOptionsIsCheckedAsAKeyChange) {
  for (const char* keys : forKinds) {
    for (const bool manual : {false, true}) {
      SCOPED_TRACE(std::string(keys) + (manual ? " manual commit" : " autocommit"));
      for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove(entry.path());
      a_ = connect(keys);
      ASSERT_EQ(run(a_, "CREATE TABLE t (ID NUMERIC(6,0), F CHAR(1))"), SQL_SUCCESS);
      ASSERT_EQ(run(a_, "CREATE UNIQUE INDEX u ON t (ID) FOR (F = 'Y')"), SQL_SUCCESS)
          << (errors_.empty() ? 0 : errors_[0]);
      ASSERT_EQ(run(a_, "INSERT INTO t VALUES (1, 'Y')"), SQL_SUCCESS);
      ASSERT_EQ(run(a_, "INSERT INTO t VALUES (1, 'N')"), SQL_SUCCESS);  // outside the index
      if (manual) {
        ASSERT_EQ(a_->applyConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), kvSuccess);
      }
      DbfStatement* statement = prepare(a_, "SELECT F FROM t WHERE F = 'N'");
      ASSERT_EQ(statement->SQLExecute(), SQL_SUCCESS);
      ASSERT_EQ(statement->SQLFetch(), SQL_SUCCESS);
      KvErrorKeeper::setErrorList(&statement->getErrorList());
      const FlatRowRequest change = {flatOptionUpdateRow, 1};
      char flag[] = "Y";
      FlatRowValue value = {SQL_C_CHAR, 0, flag, 1, 1};
      KvStatus status = statement->setStmtOption(flatOptionLockForChange, SQLULEN(uintptr_t(&change)));
      if (status == kvSuccess) status = statement->setStmtOption(flatOptionRowValue, SQLULEN(uintptr_t(&value)));
      if (status == kvSuccess) status = statement->setStmtOption(flatOptionUpdateRow, SQLULEN(uintptr_t(&change)));
      diagnosed(statement, 0);
      kvIgnoreStatus(statement->setStmtOption(flatOptionUnlock, SQLULEN(uintptr_t(&change))));
      EXPECT_EQ(status, kvFailure);
      EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfKeyViolation});
      EXPECT_EQ(statement->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
      drop(statement);
      use(a_);
      if (manual) {
        ASSERT_EQ(a_->SQLTransact(SQL_COMMIT), SQL_SUCCESS);
      }
      statement = newStatement(a_);
      std::string error;
      EXPECT_EQ(fetchRows(statement, "SELECT ID, F FROM t", &error), (std::vector<std::string>{"1|Y", "1|N"}));
      EXPECT_EQ(error, "");
      drop(statement);
      EXPECT_EQ(run(a_, "VERIFY INDEX t.u"), SQL_SUCCESS);
    }
  }
}

// In manual-commit mode the commit refuses the rows of a transaction only
// for a key they share in the index; rows that share the value of one of
// a key's columns, or whose one key is outside the index's FOR set, are
// written. Rows with one value of a column that is a unique key on its own
// are refused by the engine (4042), a shared key of more than one column
// by the driver (1236): both before anything is written, every row staying
// in the transaction.
TEST_F(DbfUniqueCheckTest, ACommitRefusesTheTransactionsRowsOnlyForAKeyTheyShare) {
  struct Case {
    const char* index;
    std::vector<const char*> rows;  // values of (A, B, F)
    uint16_t error;                 // the commit's, 0: none
    size_t written;                 // rows in the table after a rollback
  };
  const Case cases[] = {
      {"CREATE UNIQUE INDEX u ON t (A, B)", {"'x', 1, 'Y'", "'x', 2, 'Y'", "'y', 1, 'Y'"}, 0, 3},
      {"CREATE UNIQUE INDEX u ON t (A, B)", {"'x', 1, 'Y'", "'y', 1, 'Y'", "'x', 1, 'N'"}, msgDbfKeyViolation, 0},
      {"CREATE UNIQUE INDEX u ON t (B) FOR (F = 'Y')", {"'x', 1, 'Y'", "'y', 1, 'N'", "'z', 1, 'N'"}, 0, 3},
      {"CREATE UNIQUE INDEX u ON t (B) FOR (F = 'Y')", {"'x', 1, 'Y'", "'y', 1, 'N'", "'z', 1, 'Y'"},
       msgDbfKeyViolation, 0},
      {"CREATE UNIQUE INDEX u ON t (B)", {"'x', 1, 'Y'", "'y', 2, 'Y'", "'z', 1, 'N'"}, msgDuplicateKey, 0},
  };
  for (const char* keys : forKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(keys) + " " + c.index + " " + c.rows.back());
      for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove(entry.path());
      DbfConnection* connection = connect(keys);
      ASSERT_EQ(run(connection, "CREATE TABLE t (A CHAR(4), B NUMERIC(6,0), F CHAR(1))"), SQL_SUCCESS);
      ASSERT_EQ(run(connection, c.index), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
      ASSERT_EQ(connection->applyConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), kvSuccess);
      for (const char* row : c.rows)
        ASSERT_EQ(run(connection, std::string("INSERT INTO t VALUES (") + row + ")"), SQL_SUCCESS) << row;
      const SQLRETURN rc = connection->SQLTransact(SQL_COMMIT);
      const std::vector<uint16_t> errors = errorsOf(connection);
      ASSERT_EQ(connection->SQLTransact(SQL_ROLLBACK), SQL_SUCCESS);
      EXPECT_EQ(rc, c.error ? SQL_ERROR : SQL_SUCCESS) << (errors.empty() ? 0 : errors[0]);
      if (c.error) {
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end());
      }
      DbfStatement* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
      std::string error;
      EXPECT_EQ(fetchRows(statement, "SELECT COUNT(*) FROM t", &error),
                std::vector<std::string>{std::to_string(c.written)});
      EXPECT_EQ(error, "");
      drop(statement);
      EXPECT_EQ(run(connection, "VERIFY INDEX t.u"), SQL_SUCCESS);
    }
  }
}

// ---------------------------------------------------------------- the order of index locks

// Two unique indexes of one table, each a file of its own, under the lock
// schemes that lock every index for a whole change (dBASE, CLIPPER, FOX)
// and those whose writers lock only the unique indexes they check (K+V,
// K+VVirtual).
struct PairKind {
  const char* keys;  // connection keys: dialect and lock scheme
  const char* ext;   // the extension of the index files
};
const PairKind pairKinds[] = {
    {"CreateType=DBASE3;LCOMP=dBASE;", "NDX"},      {"CreateType=DBASE3;LCOMP=K+V;", "NDX"},
    {"CreateType=DBASE3;LCOMP=K+VVirtual;", "NDX"}, {"CreateType=CLIPPER;LCOMP=CLIPPER;", "NTX"},
    {"CreateType=FOXPRO1;LCOMP=FOX;", "IDX"},
};

// Whether a thread of this process sleeps (nanosleep, clock_nanosleep): a
// lock wait sleeps between its attempts.
bool threadSleeps(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  file >> number;
  return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

class DbfIndexLockOrderTest : public DbfIndexFixture {
 protected:
  // t.dbf (A, B, N: N(6,0)) with unique indexes a over A and b over B,
  // made in that order (RERUZ.INI lists a first), and a record 1, 1, 1.
  void makeTable(const PairKind& kind) {
    for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(entry.path());
    DbfConnection* maker = connect(kind.keys);
    ASSERT_EQ(run(maker, "CREATE TABLE t (A NUMERIC(6,0), B NUMERIC(6,0), N NUMERIC(6,0))"), SQL_SUCCESS);
    ASSERT_EQ(run(maker, "CREATE UNIQUE INDEX a ON t (A)"), SQL_SUCCESS);
    ASSERT_EQ(run(maker, "CREATE UNIQUE INDEX b ON t (B)"), SQL_SUCCESS);
    ASSERT_EQ(run(maker, "INSERT INTO t VALUES (1, 1, 1)"), SQL_SUCCESS);
  }
  // The names of the indexes of t's chain as a statement of connection
  // that names the table as from opens it.
  std::vector<std::string> chain(DbfConnection* connection, const std::string& from) {
    use(connection);
    DbfStatement* statement = query(connection, "t.dbf", nullptr, from);
    std::vector<std::string> names;
    for (FlatIndexDesc* entry = table(statement)->table()->getIndexes(); entry; entry = entry->next)
      if (!entry->isRowId()) names.push_back(entry->name ? kvC(entry->name) : "?");
    drop(statement);
    return names;
  }
  // Runs sql on connection in a thread of its own while a handle of the
  // test locks every byte of the file blocked. Once the writer sleeps in
  // its wait, tells whether it held a lock of the file other meanwhile;
  // then lets go, and the statement gets its locks and succeeds. The wait
  // for blocked has no end, but a writer can sleep a moment before it too
  // (a lock another handle lets go soon, on a loaded machine): what it
  // holds is read once it has slept a tenth of a second with the same
  // locks of other.
  bool heldWhileWaiting(DbfConnection* connection, const std::string& sql, const std::string& blocked,
                        const std::string& other) {
    unsigned char name[bosPathBytes];
    std::snprintf(kvC(name), sizeof(name), "%s", path(blocked).c_str());
    int side = 0;
    EXPECT_EQ(bosFileOpen(name, bosOpenReadWrite, &side), kvSuccess);
    EXPECT_EQ(bosRegionLock(side, 0, 0, 0xFFFFFFFF), kvSuccess);
    std::atomic<pid_t> thread{0};
    std::atomic<bool> done{false};
    SQLRETURN rc = SQL_ERROR;
    std::thread writer([&] {
      thread = pid_t(syscall(SYS_gettid));
      rc = run(connection, sql);
      done = true;
    });
    bool held = false, settled = false;
    auto steadySince = std::chrono::steady_clock::now();
    for (int i = 0; i < 5000 && !done && !settled; ++i) {
      usleep(2000);
      const bool sleeps = thread != 0 && threadSleeps(thread);
      const bool holds = !procLockedRanges(path(other)).empty();
      const auto now = std::chrono::steady_clock::now();
      if (!sleeps || holds != held) steadySince = now;
      held = holds;
      settled = sleeps && now - steadySince >= std::chrono::milliseconds(100);
    }
    EXPECT_TRUE(settled) << sql << ": the writer did not wait for " << blocked;
    EXPECT_EQ(bosRegionLock(side, 1, 0, 0xFFFFFFFF), kvSuccess);
    EXPECT_EQ(bosFileClose(side), kvSuccess);
    writer.join();
    use(connection);
    EXPECT_EQ(rc, SQL_SUCCESS) << sql << " " << (errors_.empty() ? 0 : errors_[0]);
    return held;
  }
  // t.dbf (ID, N: N(6,0); F: C(1)) with unique indexes x over ID for the
  // records whose F is X and y over ID for those whose F is Y, each a file
  // of its own, and a record of each of flags (its ID and N the number
  // from 1).
  void makeForTable(const PairKind& kind, const std::string& flags) {
    for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(entry.path());
    DbfConnection* maker = connect(kind.keys);
    ASSERT_EQ(run(maker, "CREATE TABLE t (ID NUMERIC(6,0), N NUMERIC(6,0), F CHAR(1))"), SQL_SUCCESS);
    ASSERT_EQ(run(maker, "CREATE UNIQUE INDEX x ON t (ID) FOR (F = 'X')"), SQL_SUCCESS);
    ASSERT_EQ(run(maker, "CREATE UNIQUE INDEX y ON t (ID) FOR (F = 'Y')"), SQL_SUCCESS);
    for (size_t i = 0; i < flags.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      ASSERT_EQ(run(maker, "INSERT INTO t VALUES (" + n + ", " + n + ", '" + flags[i] + "')"), SQL_SUCCESS);
    }
  }
  // A child's work: it calls start when ready to write (false: the start
  // failed) and answers its count of failed statements.
  using ChildBody = std::function<int(const std::function<bool()>& start)>;
  // Runs each body in a child process of its own; the children start
  // writing together. Every child must finish within 60 seconds with no
  // failed statement: a hang is killed and fails the test (false), and a
  // child that failed fails it. A child dies with the test's process,
  // should that be killed.
  bool childrenFinish(const std::vector<ChildBody>& bodies) {
    const pid_t parent = getpid();
    // The children start writing together, when the pipe closes.
    int start[2];
    if (pipe(start) != 0) {
      ADD_FAILURE() << "no pipe";
      return false;
    }
    std::vector<pid_t> children;
    for (const ChildBody& body : bodies) {
      const pid_t pid = fork();
      EXPECT_GE(pid, 0);
      if (pid < 0) break;
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(2);
        close(start[1]);
        const int failures = body([&] {
          char byte = 0;
          return read(start[0], &byte, 1) == 0;
        });
        _exit(failures ? 1 : 0);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<int> statuses(children.size(), -1);
    for (size_t left = children.size(); left && std::chrono::steady_clock::now() < deadline;) {
      for (size_t i = 0; i < children.size(); ++i) {
        if (statuses[i] != -1) continue;
        int status = 0;
        if (waitpid(children[i], &status, WNOHANG) == children[i]) {
          statuses[i] = status;
          --left;
        }
      }
      usleep(10000);
    }
    bool hung = false;
    for (size_t i = 0; i < children.size(); ++i) {
      if (statuses[i] != -1) continue;
      kill(children[i], SIGKILL);
      waitpid(children[i], nullptr, 0);
      ADD_FAILURE() << "writer " << i << " still waiting after 60 seconds";
      hung = true;
    }
    if (hung) return false;
    for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a statement failed";
    return true;
  }
};

// The chain of t's indexes is not the same for every writer: a statement
// that names an index file RERUZ.INI lists too opens it first, and a
// connection that keeps idle tables open keeps the chain an earlier
// statement made. Writers of four chains (the plain one; each file named
// by an earlier SELECT whose table stays open; b named by the UPDATE
// itself) still lock the two indexes in one order: while one waits for an
// index's lock it holds the other's only when that one comes first, the
// same for all, and of the two exactly one comes first. INSERT and UPDATE,
// under every scheme; the UPDATE finds its row without an index (N), so
// that it reads no index before it locks them.
TEST_F(DbfIndexLockOrderTest, WritersWhoseChainsDifferLockTheIndexesInOneOrder) {
  for (const PairKind& kind : pairKinds) {
    SCOPED_TRACE(kind.keys);
    makeTable(kind);
    if (HasFatalFailure()) return;
    const std::string a = std::string("a.") + kind.ext, b = std::string("b.") + kind.ext;
    struct Writer {
      DbfConnection* connection;
      std::string options;  // after the table's name in the UPDATE
    };
    const std::string cached = std::string(kind.keys) + "FileOpenCache=4;";
    const Writer writers[] = {{connect(kind.keys), ""},
                              {connect(cached), ""},
                              {connect(cached), ""},
                              {connect(kind.keys), " (" + b + ")"}};
    ASSERT_EQ(run(writers[1].connection, "SELECT * FROM t (" + a + ")"), SQL_SUCCESS);
    ASSERT_EQ(run(writers[2].connection, "SELECT * FROM t (" + b + ")"), SQL_SUCCESS);
    const std::vector<std::string> ab = {"a", "b"}, ba = {"b", "a"};
    EXPECT_EQ(chain(writers[0].connection, "t"), ab);
    EXPECT_EQ(chain(writers[1].connection, "t"), ab);
    EXPECT_EQ(chain(writers[2].connection, "t"), ba);
    EXPECT_EQ(chain(writers[3].connection, "t" + writers[3].options), ba);
    int next = 100;
    for (const char* shape : {"INSERT INTO t (A, B, N) VALUES (%d, %d, 0)", "UPDATE t%s SET A = %d, B = %d WHERE N = 1"}) {
      const bool update = shape[0] == 'U';
      bool heldOther[2] = {false, false};  // waiting for a, for b
      for (int blocked = 0; blocked < 2; ++blocked) {
        for (size_t w = 0; w < 4; ++w) {
          char sql[160];
          ++next;
          if (update) std::snprintf(sql, sizeof(sql), shape, writers[w].options.c_str(), next, next);
          else std::snprintf(sql, sizeof(sql), shape, next, next);
          const bool held = heldWhileWaiting(writers[w].connection, sql, blocked ? b : a, blocked ? a : b);
          if (w == 0) heldOther[blocked] = held;
          EXPECT_EQ(held, heldOther[blocked]) << "writer " << w << ": " << sql << ": waiting for "
                                              << (blocked ? b : a) << ", " << (held ? "held " : "did not hold ")
                                              << (blocked ? a : b) << " as the plain writer did"
                                              << (held ? " not" : "");
        }
      }
      EXPECT_NE(heldOther[0], heldOther[1]) << shape;
    }
    EXPECT_EQ(run(writers[0].connection, "VERIFY INDEX t.a"), SQL_SUCCESS);
    EXPECT_EQ(run(writers[0].connection, "VERIFY INDEX t.b"), SQL_SUCCESS);
  }
}

// Two processes write t at once, one whose chain is b, a (it keeps the
// table open after a SELECT that named b, and its UPDATEs name b), the
// other plain (a, b): each inserts rows and changes their keys. Writers
// that locked in chain order could each hold one index and wait for the
// other's for ever; every child must finish within the deadline (a hang
// is killed and fails the test, and ends it: the kinds after it would
// only add their deadlines) with every statement done and the indexes
// whole. A child dies with the test's process, should that be killed.
TEST_F(DbfIndexLockOrderTest, TwoProcessesWhoseChainsDifferFinishTheirWrites) {
  const int rounds = 300;
  for (const PairKind& kind : pairKinds) {
    SCOPED_TRACE(kind.keys);
    makeTable(kind);
    if (HasFatalFailure()) return;
    const std::string b = std::string("b.") + kind.ext;
    std::vector<ChildBody> bodies;
    for (int child = 0; child < 2; ++child) {
      bodies.push_back([&, child](const std::function<bool()>& start) {
        DbfConnection* connection = connect(std::string(kind.keys) + (child == 0 ? "FileOpenCache=4;" : ""));
        const std::string options = child == 0 ? " (" + b + ")" : "";
        int failures = 0;
        if (child == 0) failures += run(connection, "SELECT * FROM t" + options) != SQL_SUCCESS;
        if (!start()) ++failures;
        for (int r = 0; r < rounds; ++r) {
          const std::string n = std::to_string(1000 * (child + 1) + r);
          const std::string changed = std::to_string(100000 + 1000 * (child + 1) + r);
          failures += run(connection, "INSERT INTO t (A, B, N) VALUES (" + n + ", " + n + ", " + n + ")") !=
                      SQL_SUCCESS;
          failures += run(connection, "UPDATE t" + options + " SET A = " + changed + ", B = " + changed +
                                          " WHERE N = " + n) != SQL_SUCCESS;
        }
        return failures;
      });
    }
    // A hang ends the test: the kinds after it would only add their
    // deadlines.
    if (!childrenFinish(bodies)) return;
    DbfConnection* checker = connect(kind.keys);
    DbfStatement* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(checker));
    std::string error;
    EXPECT_EQ(fetchRows(statement, "SELECT COUNT(*) FROM t WHERE A > 100000 AND A = B", &error),
              std::vector<std::string>{std::to_string(2 * rounds)});
    EXPECT_EQ(error, "");
    drop(statement);
    EXPECT_EQ(run(checker, "VERIFY INDEX t.a"), SQL_SUCCESS);
    EXPECT_EQ(run(checker, "VERIFY INDEX t.b"), SQL_SUCCESS);
  }
}

// Unique indexes with FOR conditions under the schemes whose writers lock
// only the unique indexes they check (K+V, K+VVirtual), and under one that
// locks every index for a whole change.
const PairKind forPairKinds[] = {
    {"CreateType=CLIPPER;LCOMP=K+V;", "NTX"},
    {"CreateType=CLIPPER;LCOMP=K+VVirtual;", "NTX"},
    {"CreateType=CLIPPER;LCOMP=CLIPPER;", "NTX"},
};

// An UPDATE that moves a record out of one unique index's FOR set into the
// other's takes its key out of the first and adds it to the second, and
// locks both in the order every writer locks in, whichever way the record
// moves: while it waits for one index's lock it holds the other's only
// when that one comes first, and of the two exactly one comes first. (A
// writer that locked the index the record leaves only for its key change,
// after the one it checks, would hold x and wait for y when moving a record
// one way, and hold y and wait for x when moving one the other way.)
TEST_F(DbfIndexLockOrderTest, ARecordLeavingAForSetLocksBothIndexesInOneOrder) {
  for (const PairKind& kind : forPairKinds) {
    SCOPED_TRACE(kind.keys);
    makeForTable(kind, "X");
    if (HasFatalFailure()) return;
    const std::string x = std::string("x.") + kind.ext, y = std::string("y.") + kind.ext;
    DbfConnection* writer = connect(kind.keys);
    bool held[2][2] = {};  // [waiting for x, for y][moving into y, into x]
    for (int blocked = 0; blocked < 2; ++blocked) {
      for (int into = 0; into < 2; ++into) {
        const std::string sql = std::string("UPDATE t SET ID = 1, F = '") + (into ? "X" : "Y") + "' WHERE N = 1";
        held[blocked][into] = heldWhileWaiting(writer, sql, blocked ? y : x, blocked ? x : y);
      }
      EXPECT_EQ(held[blocked][0], held[blocked][1])
          << "waiting for " << (blocked ? y : x) << ", the writer held " << (blocked ? x : y)
          << " when moving the record one way but not the other";
    }
    EXPECT_NE(held[0][0], held[1][0]);
    EXPECT_EQ(run(writer, "VERIFY INDEX t.x"), SQL_SUCCESS);
    EXPECT_EQ(run(writer, "VERIFY INDEX t.y"), SQL_SUCCESS);
  }
}

// Two processes move records between the FOR sets of x and y at once, in
// opposite directions: each UPDATE takes its record's key out of one index
// and adds it to the other. Writers that locked the index a record leaves
// only after the one it enters could each hold one and wait for the
// other's for ever; both must finish within the deadline with the indexes
// whole.
TEST_F(DbfIndexLockOrderTest, TwoProcessesMovingRecordsBetweenForSetsFinishTheirWrites) {
  const int rounds = 2000;  // even: each record ends where it began
  for (const PairKind& kind : forPairKinds) {
    SCOPED_TRACE(kind.keys);
    makeForTable(kind, "XY");
    if (HasFatalFailure()) return;
    std::vector<ChildBody> bodies;
    for (int child = 0; child < 2; ++child) {
      // Child 0 moves record 1 (in x) first into y, child 1 record 2 (in y)
      // first into x.
      bodies.push_back([&, child](const std::function<bool()>& start) {
        DbfConnection* connection = connect(kind.keys);
        const std::string n = std::to_string(child + 1);
        int failures = start() ? 0 : 1;
        for (int r = 0; r < rounds; ++r) {
          const char* flag = (r + child) % 2 == 0 ? "Y" : "X";
          failures += run(connection, "UPDATE t SET ID = " + n + ", F = '" + flag + "' WHERE N = " + n) != SQL_SUCCESS;
        }
        return failures;
      });
    }
    if (!childrenFinish(bodies)) return;
    DbfConnection* checker = connect(kind.keys);
    DbfStatement* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(checker));
    std::string error;
    EXPECT_EQ(fetchRows(statement, "SELECT F FROM t", &error), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(error, "");
    drop(statement);
    EXPECT_EQ(run(checker, "VERIFY INDEX t.x"), SQL_SUCCESS);
    EXPECT_EQ(run(checker, "VERIFY INDEX t.y"), SQL_SUCCESS);
  }
}

}  // namespace
