// Statement-option defaults held on the connection: values keep the full
// SQLULEN width ODBC passes, limits lower them, and new statements copy them.
#include "tests/base/base_test_support.h"
#include "tests/base/stmt_test_support.h"

#include <cstring>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Fixture for the statement defaults held on a UnitConnection; each test gets a fresh environment
// and connection, and the error keeper points at that connection's error list.
class StmtDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = new BaseEnv(1);
    connection_ = new UnitConnection(env_);
    // The keeper is given a pointer into the connection, so TearDown releases it before deleting
    // the connection; that way it never holds the list of a freed object.
    KvErrorKeeper::setErrorList(&connection_->getErrorList());
  }
  void TearDown() override {
    KvErrorKeeper::giveUpErrorList();
    delete connection_;
    delete env_;
  }
  BaseEnv* env_ = nullptr;
  UnitConnection* connection_ = nullptr;
};

// Equals 2^32 + 1. Cut to 32 bits it would read as 1, so any step that drops the high word gives a
// value the tests can see.
const SQLULEN beyond32Bits = SQLULEN(0x100000001ull);

// With no limits set, each of the three options must store the full 64-bit value, and a statement
// created afterwards must copy all three.
TEST_F(StmtDefaultsTest, ValuesKeepTheirFullWidth) {
  struct Case {
    uint16_t option;
    int word;
  } cases[] = {
      {SQL_MAX_ROWS, optWordMaxRows},
      {SQL_MAX_LENGTH, optWordMaxLength},
      {SQL_ROWSET_SIZE, optWordRowsetSize},
  };
  for (const Case& c : cases) {
    // setConnectOption is the internal setter and returns kvSuccess, not an SQLRETURN. The
    // streamed option number labels a failing case.
    ASSERT_EQ(connection_->setConnectOption(c.option, beyond32Bits), kvSuccess) << c.option;
    EXPECT_EQ(connection_->getStmtDefaults()[c.word], beyond32Bits) << c.option;
  }
  // A lowered value would leave a 01S02 diagnostic, so an empty list shows none of the three was
  // cut.
  EXPECT_EQ(connection_->getErrorList().getCount(), 0u) << "nothing was lowered";
  // The statement is built after the defaults were set, so its option words come from the
  // connection's copy.
  UnitStatement statement(connection_);
  for (const Case& c : cases) EXPECT_EQ(statement.getOptions()[c.word], beyond32Bits) << c.option;
}

// In the table, stored is the value the connection should keep and value is the one passed in.
// Wherever the two differ, one 01S02 diagnostic is expected.
TEST_F(StmtDefaultsTest, ValuesAboveALimitAreLowered) {
  // Of the three arguments, the second caps SQL_MAX_ROWS at 1000 in the cases below.
  connection_->setLimits(0, 1000, 0);
  struct Case {
    uint16_t option;
    int word;
    SQLULEN value, stored;
  } cases[] = {
      {SQL_MAX_ROWS, optWordMaxRows, beyond32Bits, 1000},
      {SQL_MAX_ROWS, optWordMaxRows, 999, 999},
      {SQL_BIND_TYPE, optWordBindType, beyond32Bits, 0xFFFFFFFFu},
  };
  // Case by case: the 64-bit value for max rows is cut to 1000; 999 lies under the cap and is kept
  // with no diagnostic; the 64-bit bind type has no row cap but is cut to 0xFFFFFFFF, the largest
  // 32-bit value.
  for (const Case& c : cases) {
    // Cleared each round so the count checked below belongs to this case alone.
    connection_->getErrorList().clearErrors();
    ASSERT_EQ(connection_->setConnectOption(c.option, c.value), kvSuccess) << c.value;
    EXPECT_EQ(connection_->getStmtDefaults()[c.word], c.stored) << c.value;
    bool lowered = c.stored != c.value;
    EXPECT_EQ(connection_->getErrorList().getCount(), lowered ? 1u : 0u) << c.value;
    if (lowered) {
      // 01S02 is the ODBC state for an option value that was changed.
      EXPECT_EQ(nextDiagnostic(connection_->getErrorList()).state, "01S02");
    }
  }
}

// ---------------------------------------------------------------- options and transactions

class ConnOptionsTest : public ::testing::Test {
 protected:
  // Fixture for the ODBC-level connection calls on a StmtConnection. That connection records
  // driver commits, rollbacks and option calls in public fields the tests read.
  void SetUp() override {
    env_ = new BaseEnv(1);
    connection_ = new StmtConnection(env_);
  }
  void TearDown() override {
    delete connection_;
    delete env_;
  }
  // The first SQLSTATE on the connection's error list, or an empty string when the list holds
  // none, as the comparisons with "" below rely on.
  std::string state() { return firstState(connection_->getErrorList()); }
  // A connection option is a 32-bit number: what follows it in the
  // caller's memory stays as it was.
  SQLUINTEGER read(uint16_t option, SQLRETURN expected = SQL_SUCCESS) {
    // Both words are filled with the same pattern. The first is overwritten by the call, and the
    // second must still hold the pattern afterwards, which shows at most four bytes were written.
    struct {
      SQLUINTEGER value;
      SQLUINTEGER after;
    } buffer = {0xA5A5A5A5u, 0xA5A5A5A5u};
    EXPECT_EQ(connection_->SQLGetConnectOption(option, &buffer.value), expected) << option;
    EXPECT_EQ(buffer.after, 0xA5A5A5A5u) << option;
    return buffer.value;
  }

  BaseEnv* env_ = nullptr;
  StmtConnection* connection_ = nullptr;
};

// An empty state means the set must succeed and the value must read back as readBack; any other
// state means SQL_ERROR with that state and no read. Option 1043 given 5 reads back as 1.
TEST_F(ConnOptionsTest, OptionsSetAndReadBack) {
  struct Case {
    uint16_t option;
    SQLULEN value;
    const char* state;
    SQLUINTEGER readBack;
  } cases[] = {
      {SQL_ACCESS_MODE, SQL_MODE_READ_ONLY, "", SQL_MODE_READ_ONLY},
      {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, "", SQL_AUTOCOMMIT_OFF},
      {SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, "", SQL_TXN_READ_COMMITTED},
      {SQL_TRANSLATE_OPTION, 0x7FFFFFFF, "", 0x7FFFFFFF},
      {1043, 0, "", 0},
      {1043, 5, "", 1},
      {SQL_LOGIN_TIMEOUT, 30, "S1C00", 0},  // the driver cannot time a logon
      {SQL_OPT_TRACE, 1, "S1C00", 0},
      {SQL_OPT_TRACEFILE, 0, "S1C00", 0},
      {SQL_CURRENT_QUALIFIER, 0, "S1C00", 0},
      {SQL_ODBC_CURSORS, 0, "S1C00", 0},
      {SQL_PACKET_SIZE, 4096, "S1C00", 0},
  };
  for (const Case& c : cases) {
    SQLRETURN rc = connection_->SQLSetConnectOption(c.option, c.value);
    // The test takes the return code from whether the case's state string is empty.
    EXPECT_EQ(rc, *c.state ? SQL_ERROR : SQL_SUCCESS) << c.option;
    EXPECT_EQ(state(), c.state) << c.option;
    if (!*c.state) {
      EXPECT_EQ(read(c.option), c.readBack) << c.option;
    }
  }
  // Even a read of SQL_LOGIN_TIMEOUT is refused with S1C00 until the connection carries
  // flagLoginTimeout.
  read(SQL_LOGIN_TIMEOUT, SQL_ERROR);
  EXPECT_EQ(state(), "S1C00");
  // Once flagLoginTimeout is set, the same value of 30 that was refused above is accepted and
  // reads back.
  connection_->addFlags(BaseConnection::flagLoginTimeout);
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_LOGIN_TIMEOUT, 30), SQL_SUCCESS);
  EXPECT_EQ(read(SQL_LOGIN_TIMEOUT), 30u);
  // Adding the login-timeout flag leaves tracing refused.
  read(SQL_OPT_TRACE, SQL_ERROR);
  EXPECT_EQ(state(), "S1C00");
}

// A driver's own text option read back: the framework writes the
// application's buffer, never more than bufferLength bytes of it, cuts the
// text with 01004 and tells its whole length.
TEST_F(ConnOptionsTest, ATextOptionIsCutToTheApplicationsBuffer) {
  // Six characters, so a whole copy needs seven bytes with the terminator.
  connection_->textValue = "DBASE5";
  struct Case {
    SQLINTEGER bufferLength;
    const char* text;
    SQLRETURN rc;
  } cases[] = {
      {64, "DBASE5", SQL_SUCCESS},
      {7, "DBASE5", SQL_SUCCESS},
      {6, "DBASE", SQL_SUCCESS_WITH_INFO},
      {4, "DBA", SQL_SUCCESS_WITH_INFO},
      {1, "", SQL_SUCCESS_WITH_INFO},
  };
  // Worked cases: a length of 7 holds "DBASE5" plus its terminator; a length of 6 holds five
  // characters plus the terminator; a length of 1 holds only the terminator. The reported length
  // stays 6 in every case.
  for (const Case& c : cases) {
    char buffer[80];
    // Filling with '#' marks each byte the call did not write, so any write past bufferLength
    // shows up.
    std::memset(buffer, '#', sizeof(buffer));
    // -7 is not a length the call could return, so the check of 6 proves the length was written.
    SQLINTEGER length = -7;
    EXPECT_EQ(connection_->SQLGetConnectAttr(unitOptionText, buffer, c.bufferLength, &length), c.rc)
        << c.bufferLength;
    EXPECT_STREQ(buffer, c.text) << c.bufferLength;
    EXPECT_EQ(length, 6) << c.bufferLength;
    // The byte just past the application's length must be untouched.
    EXPECT_EQ(buffer[c.bufferLength], '#') << c.bufferLength;
    EXPECT_EQ(state(), c.rc == SQL_SUCCESS ? "" : "01004") << c.bufferLength;
  }
  char untouched = '#';
  SQLINTEGER length = -7;
  // Given a length of 0 and a real buffer, the call writes nothing yet reports the full length and
  // returns SQL_SUCCESS_WITH_INFO.
  EXPECT_EQ(connection_->SQLGetConnectAttr(unitOptionText, &untouched, 0, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(length, 6);
  length = -7;
  // A null buffer with a length of 0 asks only for the length, and the call returns SQL_SUCCESS
  // with no truncation warning.
  EXPECT_EQ(connection_->SQLGetConnectAttr(unitOptionText, nullptr, 0, &length), SQL_SUCCESS) << "the length alone";
  EXPECT_EQ(length, 6);
  // S1090 is the ODBC state for an invalid buffer length. The state is checked only for the
  // negative length.
  EXPECT_EQ(connection_->SQLGetConnectAttr(unitOptionText, &untouched, -1, &length), SQL_ERROR);
  EXPECT_EQ(state(), "S1090");

  // SQLGetConnectOption has no buffer length: ODBC gives it
  // SQL_MAX_OPTION_STRING_LENGTH + 1 bytes, and a longer text is cut there.
  connection_->textValue = std::string(300, 'p');
  // Larger than SQL_MAX_OPTION_STRING_LENGTH + 1, so a write past that size would reach '#' bytes.
  char buffer[400];
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(connection_->SQLGetConnectOption(unitOptionText, buffer), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(buffer), std::string(SQL_MAX_OPTION_STRING_LENGTH, 'p'));
  // Byte SQL_MAX_OPTION_STRING_LENGTH holds the terminator, and the one after it must still be
  // '#'.
  EXPECT_EQ(buffer[SQL_MAX_OPTION_STRING_LENGTH + 1], '#');
  EXPECT_EQ(state(), "01004");
}

// A text set with its length is taken by that length, terminated or not;
// SQL_NTS reads to the terminator; any other negative length is refused.
TEST_F(ConnOptionsTest, ATextOptionIsSetByItsLength) {
  // No terminator anywhere in these nine bytes, so a read driven by the terminator would run past
  // them.
  const char given[] = {'D', 'B', 'A', 'S', 'E', '3', 'X', 'Y', 'Z'};
  // received is the expected textValue after the call; when it is null the value must stay
  // "before". state is empty when the call should succeed.
  struct Case {
    const void* value;
    SQLINTEGER length;
    const char* received;
    const char* state;
  } cases[] = {
      {given, 6, "DBASE3", ""},
      {given, 0, "", ""},
      {"FOXPRO25", SQL_NTS, "FOXPRO25", ""},
      {nullptr, 0, "<null>", ""},
      {given, -5, nullptr, "S1090"},
  };
  // Worked cases: a length of 6 takes "DBASE3" and ignores "XYZ"; a length of 0 gives an empty
  // text; a null pointer with length 0 is expected to store the marker "<null>"; a length of -5 is
  // refused.
  for (const Case& c : cases) {
    // Reset each round, so a refused call can be told apart from one that stored text.
    connection_->textValue = "before";
    const SQLRETURN rc = connection_->SQLSetConnectAttr(unitOptionText, const_cast<void*>(c.value), c.length);
    EXPECT_EQ(rc, *c.state ? SQL_ERROR : SQL_SUCCESS) << c.length;
    EXPECT_EQ(state(), c.state) << c.length;
    EXPECT_EQ(connection_->textValue, c.received ? c.received : "before") << c.length;
  }
  char terminated[] = "CLIPPER";
  // SQLSetConnectOption carries the text pointer inside the SQLULEN and has no length, so the text
  // is read up to its terminator.
  EXPECT_EQ(connection_->SQLSetConnectOption(unitOptionText, SQLULEN(terminated)), SQL_SUCCESS);
  EXPECT_EQ(connection_->textValue, "CLIPPER");
}

// A number option goes out as the 32-bit number ODBC says, whatever the
// layer wrote; an option nobody declared is refused before any layer sees
// it, by each call that names options.
TEST_F(ConnOptionsTest, NumbersAreThirtyTwoBitsAndUndeclaredOptionsAreRefused) {
  // As with other integer attributes, the number travels in the pointer value itself and the
  // length argument of 0 is not used.
  ASSERT_EQ(connection_->SQLSetConnectAttr(unitOptionNumber, reinterpret_cast<SQLPOINTER>(SQLULEN(77)), 0),
            SQL_SUCCESS);
  EXPECT_EQ(connection_->numberValue, 77u);
  // A number option is read into a 32-bit word. The following word keeps its pattern to show
  // nothing wider was written, even though the buffer length passed is 0 and the length pointer is
  // null.
  struct {
    SQLUINTEGER value;
    SQLUINTEGER after;
  } buffer = {0, 0xA5A5A5A5u};
  EXPECT_EQ(connection_->SQLGetConnectAttr(unitOptionNumber, &buffer.value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(buffer.value, 77u);
  EXPECT_EQ(buffer.after, 0xA5A5A5A5u);
  EXPECT_EQ(read(unitOptionNumber), 77u);

  // optionsSet counts the option calls that reach the layer, so an unchanged count proves the
  // refusal happened first.
  const int before = connection_->optionsSet;
  char text[8] = "DBASE5";
  SQLINTEGER length = 0;
  // Three option numbers that no layer declares. Each of the four option calls must refuse each of
  // them with S1092.
  for (uint16_t option : {uint16_t(1502), uint16_t(999), uint16_t(SQL_ATTR_CONNECTION_TIMEOUT + 1)}) {
    EXPECT_EQ(connection_->SQLSetConnectAttr(option, text, SQL_NTS), SQL_ERROR) << option;
    EXPECT_EQ(state(), "S1092") << option;
    EXPECT_EQ(connection_->SQLGetConnectAttr(option, text, sizeof(text), &length), SQL_ERROR) << option;
    EXPECT_EQ(state(), "S1092") << option;
    EXPECT_EQ(connection_->SQLSetConnectOption(option, SQLULEN(text)), SQL_ERROR) << option;
    EXPECT_EQ(state(), "S1092") << option;
    EXPECT_EQ(connection_->SQLGetConnectOption(option, text), SQL_ERROR) << option;
    EXPECT_EQ(state(), "S1092") << option;
  }
  // The set calls carried text and the get calls carried a buffer, yet none of them reached the
  // layer.
  EXPECT_EQ(connection_->optionsSet, before) << "no layer saw them";
  EXPECT_STREQ(text, "DBASE5");
}

// Autocommit, isolation and the current qualifier touch every statement, so
// they wait for none to be in a call; other options do not.
TEST_F(ConnOptionsTest, ConnectionWideOptionsWaitForStatements) {
  // threadCheck returning 0 marks the statement as inside a call until threadDone is called.
  StmtStatement* statement = new StmtStatement(connection_);
  ASSERT_EQ(statement->threadCheck(), 0);
  for (uint16_t option : {SQL_AUTOCOMMIT, SQL_TXN_ISOLATION, SQL_CURRENT_QUALIFIER})
    EXPECT_EQ(connection_->SQLSetConnectOption(option, 0), SQL_HANDLE_BUSY) << option;
  // Access mode is not connection-wide in that sense, so it goes through while the statement is
  // still in a call.
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
  // With no statement in a call any more, the connection-wide option is accepted.
  statement->threadDone();
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
}

// Switching autocommit on commits an open transaction through the driver
// and says so.
TEST_F(ConnOptionsTest, AutocommitOnCommitsTheOpenTransaction) {
  // Going from off to on with no transaction open leaves committed at 0, because the driver is not
  // asked to commit.
  ASSERT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << "none open";
  EXPECT_EQ(connection_->committed, 0);
  ASSERT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  StmtStatement* statement = new StmtStatement(connection_);
  // In manual mode the insert opens a transaction, which started counts.
  ASSERT_EQ(execDirect(statement, "insert into t values (1)"), SQL_SUCCESS);
  ASSERT_EQ(connection_->started, 1);
  // Setting off while already off is not a change, so it must neither commit nor warn.
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << "the same value";
  // The switch to on commits the open transaction. The call returns SQL_SUCCESS_WITH_INFO with a
  // 01000 message, committed becomes 1, and flagTransaction is cleared.
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS_WITH_INFO);
  UnitDiagnostic d = nextDiagnostic(connection_->getErrorList());
  EXPECT_EQ(d.state, "01000");
  EXPECT_NE(d.text.find("The currently active transaction was committed before changing the AutoCommit"),
            std::string::npos)
      << d.text;
  EXPECT_EQ(connection_->committed, 1);
  EXPECT_FALSE(connection_->getFlags() & BaseConnection::flagTransaction);
  EXPECT_EQ(read(SQL_AUTOCOMMIT), SQLUINTEGER(SQL_AUTOCOMMIT_ON));

  // With the data source reporting no transaction support, manual commit cannot be offered, so
  // turning autocommit off fails with S1C00.
  connection_->txnCapable = SQL_TC_NONE;
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_ERROR);
  EXPECT_EQ(state(), "S1C00") << "no transactions at all";
}

// The isolation level must be one the data source offers, and it can only change outside a
// transaction.
TEST_F(ConnOptionsTest, IsolationChanges) {
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ), SQL_ERROR);
  EXPECT_EQ(state(), "S1C00") << "not offered by the data source";
  ASSERT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  // With autocommit off, this opens a transaction.
  ASSERT_EQ(connection_->openTransactionIfManual(), kvSuccess);
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_ERROR);
  EXPECT_EQ(state(), "S1011") << "inside a transaction";
  // The rollback closes the transaction, after which the same isolation change succeeds.
  ASSERT_EQ(connection_->SQLTransact(SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
}

// A statement option set on the connection reaches every statement in
// creation order; the first statement that refuses it stops the walk, and
// the statements before it keep the new value.
TEST_F(ConnOptionsTest, DefaultsReachEveryStatementUntilOneRefuses) {
  // The connection visits these statements in the order they were created.
  StmtStatement* statements[3] = {new StmtStatement(connection_), new StmtStatement(connection_),
                                  new StmtStatement(connection_)};
  ASSERT_EQ(connection_->SQLSetConnectOption(SQL_ROWSET_SIZE, 5), SQL_SUCCESS);
  for (StmtStatement* statement : statements) EXPECT_EQ(statement->getOptions()[optWordRowsetSize], 5u);
  // The middle statement now refuses option changes, so the walk with 9 stops there.
  statements[1]->failOptions = true;
  EXPECT_EQ(connection_->SQLSetConnectOption(SQL_ROWSET_SIZE, 9), SQL_ERROR);
  // The connection's default takes the new value even though the call as a whole fails.
  EXPECT_EQ(connection_->getStmtDefaults()[optWordRowsetSize], 9u);
  EXPECT_EQ(statements[0]->getOptions()[optWordRowsetSize], 9u);
  EXPECT_EQ(statements[1]->getOptions()[optWordRowsetSize], 5u);
  EXPECT_EQ(statements[2]->getOptions()[optWordRowsetSize], 5u) << "not reached";
}

// SQLTransact with no transaction to end still returns SQL_SUCCESS, and in neither case does the
// driver record a commit or rollback.
TEST_F(ConnOptionsTest, TransactOutsideATransaction) {
  EXPECT_EQ(connection_->SQLTransact(SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(connection_->SQLTransact(SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(connection_->committed + connection_->rolledBack, 0) << "autocommit on: the driver is not called";
  ASSERT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  // With autocommit off but no transaction open, the commit does not reach the driver.
  EXPECT_EQ(connection_->SQLTransact(SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(connection_->committed, 0) << "no transaction open";
  // 7 is neither SQL_COMMIT nor SQL_ROLLBACK, and S1012 is the ODBC state for an invalid
  // transaction operation code.
  EXPECT_EQ(connection_->SQLTransact(7), SQL_ERROR);
  EXPECT_EQ(state(), "S1012");
  // A data source without transactions refuses even a rollback, with S1C00.
  connection_->txnCapable = SQL_TC_NONE;
  EXPECT_EQ(connection_->SQLTransact(SQL_ROLLBACK), SQL_ERROR);
  EXPECT_EQ(state(), "S1C00");
}

// What a commit or a rollback leaves of each statement, by the data
// source's cursor behaviour.
TEST_F(ConnOptionsTest, CursorBehaviourAfterCommitAndRollback) {
  // For each commit or rollback type and cursor behaviour, the table gives the expected state of a
  // statement that was run beforehand, either prepared and executed or executed direct. It gives
  // the kind, the cursor state, and whether the statement is flagged to be prepared again.
  struct Case {
    uint16_t type;
    uint32_t behaviour;
    uint32_t workArounds;
    bool prepared;
    BaseStmtKind kind;
    BaseCursorState cursor;
    bool reprepare;
  } cases[] = {
      {SQL_COMMIT, SQL_CB_DELETE, 0, true, stmtKindAllocated, cursorAllocated, false},
      {SQL_COMMIT, SQL_CB_DELETE, BaseConnection::waKeepPrepared, true, stmtKindPrepared, cursorPrepared, true},
      {SQL_COMMIT, SQL_CB_DELETE, BaseConnection::waKeepPrepared, false, stmtKindAllocated, cursorAllocated,
       false},
      {SQL_COMMIT, SQL_CB_CLOSE, 0, true, stmtKindPrepared, cursorPrepared, false},
      {SQL_COMMIT, SQL_CB_CLOSE, 0, false, stmtKindAllocated, cursorAllocated, false},
      {SQL_COMMIT, SQL_CB_PRESERVE, 0, true, stmtKindPrepared, cursorOpen, false},
      {SQL_ROLLBACK, SQL_CB_DELETE, 0, false, stmtKindAllocated, cursorAllocated, false},
      {SQL_ROLLBACK, SQL_CB_CLOSE, 0, true, stmtKindPrepared, cursorPrepared, false},
      {SQL_ROLLBACK, SQL_CB_PRESERVE, 0, false, stmtKindDirect, cursorOpen, false},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh connection, so the fixture is torn down and rebuilt inside the loop.
    TearDown();
    SetUp();
    // Only the behaviour that matches the case's transaction type is set; the other one keeps its
    // default.
    connection_->setWorkArounds(c.workArounds);
    (c.type == SQL_COMMIT ? connection_->commitBehaviour : connection_->rollbackBehaviour) = c.behaviour;
    ASSERT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    StmtStatement* statement = new StmtStatement(connection_);
    // This statement is never executed, so it stays in the allocated state and the transaction
    // must leave it alone.
    StmtStatement* idle = new StmtStatement(connection_);
    // Worked case: with SQL_CB_DELETE, a prepared statement returns to allocated, unless
    // waKeepPrepared is set. In that case it stays prepared, is flagged for reprepare, and can
    // still be executed. A direct statement returns to allocated either way.
    if (c.prepared) {
      ASSERT_EQ(prepare(statement, "select a from t"), SQL_SUCCESS);
      ASSERT_EQ(statement->SQLExecute(), SQL_SUCCESS);
    } else {
      ASSERT_EQ(execDirect(statement, "select a from t"), SQL_SUCCESS);
    }
    // Encodes type, behaviour, work-arounds and prepared, so a failure message names its table
    // row.
    std::ostringstream name;
    name << c.type << "/" << c.behaviour << "/" << c.workArounds << "/" << c.prepared;
    EXPECT_EQ(connection_->SQLTransact(c.type), SQL_SUCCESS) << name.str();
    EXPECT_EQ(c.type == SQL_COMMIT ? connection_->committed : connection_->rolledBack, 1) << name.str();
    EXPECT_EQ(statement->getKind(), c.kind) << name.str();
    EXPECT_EQ(statement->getCursorState(), c.cursor) << name.str();
    // Only the SQL_CB_DELETE row with waKeepPrepared and a prepared statement expects this flag.
    EXPECT_EQ((statement->getFlags() & BaseStatement::flagReprepare) != 0, c.reprepare) << name.str();
    EXPECT_EQ(idle->resets + idle->closes, 0) << "a statement in the allocated state is left alone";
    if (c.reprepare) {
      EXPECT_EQ(statement->SQLExecute(), SQL_SUCCESS) << "still executable";
    }
  }
}

// One statement that cannot be closed does not keep the others open; the
// call reports the failure.
TEST_F(ConnOptionsTest, TransactVisitsEveryStatement) {
  // With SQL_CB_CLOSE, a commit must close the cursor of every statement that has one.
  connection_->commitBehaviour = SQL_CB_CLOSE;
  ASSERT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  StmtStatement* stuck = new StmtStatement(connection_);
  StmtStatement* other = new StmtStatement(connection_);
  for (StmtStatement* statement : {stuck, other}) {
    ASSERT_EQ(prepare(statement, "select a from t"), SQL_SUCCESS);
    ASSERT_EQ(statement->SQLExecute(), SQL_SUCCESS);
  }
  // From here on, closing this statement fails.
  stuck->failClose = true;
  // The failed close makes the call return SQL_ERROR, yet the walk goes on: the other statement is
  // closed back to prepared and the commit itself is done.
  EXPECT_EQ(connection_->SQLTransact(SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(stuck->getCursorState(), cursorOpen);
  EXPECT_EQ(other->getCursorState(), cursorPrepared);
  EXPECT_FALSE(connection_->getFlags() & BaseConnection::flagTransaction) << "the commit itself happened";

  // The driver failing to end the transaction leaves it open.
  ASSERT_EQ(connection_->openTransactionIfManual(), kvSuccess);
  // The driver's commit now fails, so SQLTransact returns SQL_ERROR and flagTransaction stays set.
  connection_->failEnd = true;
  EXPECT_EQ(connection_->SQLTransact(SQL_COMMIT), SQL_ERROR);
  EXPECT_TRUE(connection_->getFlags() & BaseConnection::flagTransaction);
}

// The SQL_API number of every ODBC 2 function a driver might export.
struct FunctionName {
  const char* name;
  uint16_t number;
};
// Each entry's number indexes the SQL_API_ALL_FUNCTIONS array, so every number here must be under
// 100.
const FunctionName functionNames[] = {
    {"SQLAllocConnect", SQL_API_SQLALLOCCONNECT}, {"SQLAllocEnv", SQL_API_SQLALLOCENV},
    {"SQLAllocStmt", SQL_API_SQLALLOCSTMT},       {"SQLBindCol", SQL_API_SQLBINDCOL},
    {"SQLCancel", SQL_API_SQLCANCEL},             {"SQLColAttributes", SQL_API_SQLCOLATTRIBUTES},
    {"SQLConnect", SQL_API_SQLCONNECT},           {"SQLDescribeCol", SQL_API_SQLDESCRIBECOL},
    {"SQLDisconnect", SQL_API_SQLDISCONNECT},     {"SQLError", SQL_API_SQLERROR},
    {"SQLExecDirect", SQL_API_SQLEXECDIRECT},     {"SQLExecute", SQL_API_SQLEXECUTE},
    {"SQLFetch", SQL_API_SQLFETCH},               {"SQLFreeConnect", SQL_API_SQLFREECONNECT},
    {"SQLFreeEnv", SQL_API_SQLFREEENV},           {"SQLFreeStmt", SQL_API_SQLFREESTMT},
    {"SQLGetCursorName", SQL_API_SQLGETCURSORNAME}, {"SQLNumResultCols", SQL_API_SQLNUMRESULTCOLS},
    {"SQLPrepare", SQL_API_SQLPREPARE},           {"SQLRowCount", SQL_API_SQLROWCOUNT},
    {"SQLSetCursorName", SQL_API_SQLSETCURSORNAME}, {"SQLSetParam", SQL_API_SQLSETPARAM},
    {"SQLTransact", SQL_API_SQLTRANSACT},         {"SQLColumns", SQL_API_SQLCOLUMNS},
    {"SQLDriverConnect", SQL_API_SQLDRIVERCONNECT}, {"SQLGetConnectOption", SQL_API_SQLGETCONNECTOPTION},
    {"SQLGetData", SQL_API_SQLGETDATA},           {"SQLGetFunctions", SQL_API_SQLGETFUNCTIONS},
    {"SQLGetInfo", SQL_API_SQLGETINFO},           {"SQLGetStmtOption", SQL_API_SQLGETSTMTOPTION},
    {"SQLGetTypeInfo", SQL_API_SQLGETTYPEINFO},   {"SQLParamData", SQL_API_SQLPARAMDATA},
    {"SQLPutData", SQL_API_SQLPUTDATA},           {"SQLSetConnectOption", SQL_API_SQLSETCONNECTOPTION},
    {"SQLSetStmtOption", SQL_API_SQLSETSTMTOPTION}, {"SQLSpecialColumns", SQL_API_SQLSPECIALCOLUMNS},
    {"SQLStatistics", SQL_API_SQLSTATISTICS},     {"SQLTables", SQL_API_SQLTABLES},
    {"SQLBrowseConnect", SQL_API_SQLBROWSECONNECT}, {"SQLColumnPrivileges", SQL_API_SQLCOLUMNPRIVILEGES},
    {"SQLDataSources", SQL_API_SQLDATASOURCES},   {"SQLDescribeParam", SQL_API_SQLDESCRIBEPARAM},
    {"SQLExtendedFetch", SQL_API_SQLEXTENDEDFETCH}, {"SQLForeignKeys", SQL_API_SQLFOREIGNKEYS},
    {"SQLMoreResults", SQL_API_SQLMORERESULTS},   {"SQLNativeSql", SQL_API_SQLNATIVESQL},
    {"SQLNumParams", SQL_API_SQLNUMPARAMS},       {"SQLParamOptions", SQL_API_SQLPARAMOPTIONS},
    {"SQLPrimaryKeys", SQL_API_SQLPRIMARYKEYS},   {"SQLProcedureColumns", SQL_API_SQLPROCEDURECOLUMNS},
    {"SQLProcedures", SQL_API_SQLPROCEDURES},     {"SQLSetPos", SQL_API_SQLSETPOS},
    {"SQLSetScrollOptions", SQL_API_SQLSETSCROLLOPTIONS}, {"SQLTablePrivileges", SQL_API_SQLTABLEPRIVILEGES},
    {"SQLDrivers", SQL_API_SQLDRIVERS},           {"SQLBindParameter", SQL_API_SQLBINDPARAMETER},
};

// unixODBC answers SQLGetFunctions itself, so the driver's answer is seen
// here: exactly the functions the drivers export say yes.
TEST_F(ConnOptionsTest, FunctionsAreAnsweredFromTheExports) {
  // The driver's exported names arrive as one comma-separated string and are split into a set.
  std::set<std::string> exported;
  std::stringstream names(KV_ODBC_EXPORT_NAMES);
  for (std::string name; std::getline(names, name, ',');) exported.insert(name);
  // A floor that shows the export list was read at all, not an exact count.
  ASSERT_GT(exported.size(), 40u);
  // SQL_API_ALL_FUNCTIONS fills one flag per function number across 100 entries.
  SQLUSMALLINT all[100];
  // The fill pattern is neither 0 nor 1, so an entry the call left unwritten fails the checks
  // below.
  std::memset(all, 0xA5, sizeof(all));
  ASSERT_EQ(connection_->SQLGetFunctions(SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
  std::set<uint16_t> known;
  for (const FunctionName& f : functionNames) {
    known.insert(f.number);
    // A function must answer 1 exactly when it is exported, and both the full array and the query
    // for that one function must agree.
    const SQLUSMALLINT expected = exported.count(f.name) ? 1 : 0;
    EXPECT_EQ(all[f.number], expected) << f.name;
    SQLUSMALLINT one = 7;
    ASSERT_EQ(connection_->SQLGetFunctions(f.number, &one), SQL_SUCCESS);
    EXPECT_EQ(one, expected) << f.name;
  }
  // Any number not in the table must come back 0, not left as the fill pattern.
  for (uint16_t number = 0; number < 100; ++number)
    if (!known.count(number)) {
      EXPECT_EQ(all[number], 0) << number;
    }
  // WorkArounds 0x400 hides SQLExtendedFetch.
  connection_->setWorkArounds(BaseConnection::waNoExtendedFetch);
  SQLUSMALLINT extended = 7;
  ASSERT_EQ(connection_->SQLGetFunctions(SQL_API_SQLEXTENDEDFETCH, &extended), SQL_SUCCESS);
  EXPECT_EQ(extended, 0);
}

}  // namespace
