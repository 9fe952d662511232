// Statement options: what a statement accepts and keeps, limits, the
// concurrency and cursor types a data source offers, values read back at
// full width, the current row number, and SQLSetScrollOptions.
#include "tests/base/stmt_test_support.h"

#include "util/memory/ram.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// read() fills the value with 0xA5 bytes before the call. A getter that writes only part of a
// SQLULEN therefore leaves that pattern in the rest, and the comparison fails; this is how values
// are checked at full width.
class StmtOptionsTest : public StatementFixture<StmtConnection, StmtStatement> {
 protected:
  SQLULEN read(uint16_t option, SQLRETURN expected = SQL_SUCCESS) {
    SQLULEN value;
    std::memset(&value, 0xA5, sizeof(value));
    EXPECT_EQ(statement_->SQLGetStmtOption(option, &value), expected) << option;
    return value;
  }
};

// Each option is set and its SQLSTATE checked, then it is read back. When the set fails, the read
// must fail too. MAX_ROWS above 1000 is cut to 1000 with 01S02, and a MAX_LENGTH wider than 32
// bits comes back whole. A KEYSET_SIZE other than 0, and SIMULATE_CURSOR, answer 01S02 and read
// back as 0. For NOSCAN, a value other than 1 reads back as off. Options with no capability, and
// unknown numbers such as 13 and 1234, give S1C00.
TEST_F(StmtOptionsTest, SetAndReadBack) {
  struct Case {
    uint16_t option;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
    SQLULEN readBack;
  } cases[] = {
      {SQL_MAX_ROWS, 500, SQL_SUCCESS, "", 500},
      {SQL_MAX_ROWS, 5000, SQL_SUCCESS_WITH_INFO, "01S02", 1000},  // the driver's limit
      {SQL_MAX_LENGTH, SQLULEN(0x100000001ull), SQL_SUCCESS, "", SQLULEN(0x100000001ull)},
      {SQL_BIND_TYPE, 24, SQL_SUCCESS, "", 24},
      {SQL_ROWSET_SIZE, 10, SQL_SUCCESS, "", 10},
      {SQL_KEYSET_SIZE, 10, SQL_SUCCESS_WITH_INFO, "01S02", 0},  // never kept
      {SQL_KEYSET_SIZE, 0, SQL_SUCCESS, "", 0},
      {SQL_SIMULATE_CURSOR, SQL_SC_UNIQUE, SQL_SUCCESS_WITH_INFO, "01S02", 0},
      {SQL_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS, "", SQL_NOSCAN_ON},
      {SQL_NOSCAN, 2, SQL_SUCCESS, "", SQL_NOSCAN_OFF},  // only 1 sets a bit option
      {SQL_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS, "", SQL_RD_OFF},
      {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, "", SQL_CONCUR_READ_ONLY},
      {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "", SQL_CURSOR_FORWARD_ONLY},
      {SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR, "S1C00", 0},   // no capability
      {SQL_QUERY_TIMEOUT, 10, SQL_ERROR, "S1C00", 0},                  // no capability
      {SQL_USE_BOOKMARKS, SQL_UB_ON, SQL_ERROR, "S1C00", 0},           // no bookmark persistence
      {13, 0, SQL_ERROR, "S1C00", 0},
      {1234, 0, SQL_ERROR, "S1C00", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statement_->SQLSetStmtOption(c.option, c.value), c.rc) << c.option << "=" << c.value;
    EXPECT_EQ(state(), c.state) << c.option << "=" << c.value;
    if (c.rc != SQL_ERROR) EXPECT_EQ(read(c.option), c.readBack) << c.option << "=" << c.value;
    else read(c.option, SQL_ERROR);
  }
  // USE_BOOKMARKS was refused above only because the connection reported no bookmark persistence.
  // With SQL_BP_SCROLL the same call succeeds.
  connection_->bookmarkPersistence = SQL_BP_SCROLL;
  EXPECT_EQ(statement_->SQLSetStmtOption(SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS);
  EXPECT_EQ(read(SQL_USE_BOOKMARKS), SQLULEN(SQL_UB_ON));
}

// A statement starts with its connection's defaults.
TEST_F(StmtOptionsTest, NewStatementsCopyTheDefaults) {
  // A fresh statement reads read-only concurrency, a rowset of 1 and data retrieval on.
  EXPECT_EQ(read(SQL_CONCURRENCY), SQLULEN(SQL_CONCUR_READ_ONLY));
  EXPECT_EQ(read(SQL_ROWSET_SIZE), 1u);
  EXPECT_EQ(read(SQL_RETRIEVE_DATA), SQLULEN(SQL_RD_ON));
  // A default changed on the connection reaches statements created after the change: the new
  // statement reads 77 for MAX_ROWS.
  ASSERT_EQ(connection_->setConnectOption(SQL_MAX_ROWS, 77), kvSuccess);
  StmtStatement* later = new StmtStatement(connection_);
  SQLULEN value = 0;
  ASSERT_EQ(later->SQLGetStmtOption(SQL_MAX_ROWS, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 77u);
}

// When the concurrency asked for is not in scrollConcurrency, another is given with
// SQL_SUCCESS_WITH_INFO and 01S02. LOCK falls to ROWVER, then VALUES, then READ_ONLY. ROWVER falls
// to VALUES, then READ_ONLY. VALUES falls to ROWVER, then READ_ONLY, never to LOCK. Example: with
// READ_ONLY and OPT_VALUES offered, LOCK gives VALUES.
TEST_F(StmtOptionsTest, ConcurrencyTakesWhatTheDataSourceOffers) {
  struct Case {
    uint32_t mask;
    SQLULEN asked;
    SQLULEN given;
  } cases[] = {
      {SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_VALUES, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES},
      {SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_ROWVER | SQL_SCCO_OPT_VALUES, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER},
      {SQL_SCCO_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_READ_ONLY},
      {SQL_SCCO_LOCK, SQL_CONCUR_LOCK, SQL_CONCUR_LOCK},
      {SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_VALUES, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES},
      {SQL_SCCO_READ_ONLY, SQL_CONCUR_ROWVER, SQL_CONCUR_READ_ONLY},
      {SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_ROWVER, SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER},
      {SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK, SQL_CONCUR_VALUES, SQL_CONCUR_READ_ONLY},
      {SQL_SCCO_OPT_VALUES, SQL_CONCUR_VALUES, SQL_CONCUR_VALUES},
  };
  for (const Case& c : cases) {
    connection_->scrollConcurrency = c.mask;
    SQLRETURN rc = statement_->SQLSetStmtOption(SQL_CONCURRENCY, c.asked);
    EXPECT_EQ(rc, c.asked == c.given ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << c.mask << " " << c.asked;
    EXPECT_EQ(state(), c.asked == c.given ? "" : "01S02") << c.mask << " " << c.asked;
    EXPECT_EQ(read(SQL_CONCURRENCY), c.given) << c.mask << " " << c.asked;
  }
}

// DYNAMIC is given when SO_DYNAMIC or SO_MIXED is offered; otherwise keyset-driven or static,
// whichever is offered, and otherwise forward-only. KEYSET_DRIVEN falls only to STATIC, then
// forward-only, and a DYNAMIC offer does not serve it. STATIC falls straight to forward-only. Each
// substitute answers SQL_SUCCESS_WITH_INFO.
TEST_F(StmtOptionsTest, CursorTypeTakesWhatTheDataSourceOffers) {
  const uint32_t fwd = SQL_SO_FORWARD_ONLY;
  struct Case {
    uint32_t mask;
    SQLULEN asked;
    SQLULEN given;
  } cases[] = {
      {fwd | SQL_SO_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN},
      {fwd | SQL_SO_STATIC, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC},
      {fwd, SQL_CURSOR_DYNAMIC, SQL_CURSOR_FORWARD_ONLY},
      {fwd | SQL_SO_MIXED, SQL_CURSOR_DYNAMIC, SQL_CURSOR_DYNAMIC},
      {fwd | SQL_SO_DYNAMIC, SQL_CURSOR_DYNAMIC, SQL_CURSOR_DYNAMIC},
      {fwd | SQL_SO_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC},
      {fwd | SQL_SO_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_FORWARD_ONLY},
      {fwd | SQL_SO_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY},
      {fwd | SQL_SO_STATIC, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
  };
  for (const Case& c : cases) {
    connection_->scrollOptions = c.mask;
    SQLRETURN rc = statement_->SQLSetStmtOption(SQL_CURSOR_TYPE, c.asked);
    EXPECT_EQ(rc, c.asked == c.given ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << c.mask << " " << c.asked;
    EXPECT_EQ(read(SQL_CURSOR_TYPE), c.given) << c.mask << " " << c.asked;
  }
}

// The current row number needs an open cursor on a row.
TEST_F(StmtOptionsTest, RowNumberAndBookmark) {
  // With no cursor, and again right after the execute before any row is fetched, the row number is
  // 24000.
  read(SQL_ROW_NUMBER, SQL_ERROR);
  EXPECT_EQ(state(), "24000") << "no cursor";
  ASSERT_EQ(execDirect(statement_, "select a from t"), SQL_SUCCESS);
  read(SQL_ROW_NUMBER, SQL_ERROR);
  EXPECT_EQ(state(), "24000") << "before the first row";
  // The row number is the rowset's start plus the index within it: 11 + 2 gives 13.
  statement_->rowsetStart_ = 11;
  statement_->rowsetIndex_ = 2;
  EXPECT_EQ(read(SQL_ROW_NUMBER), 13u);
  // With a status array, the entry at rowsetIndex_ is checked. A zeroed entry counts as a fetched
  // row, while deleted, no-row and error entries give S1109.
  statement_->rowStatus_ = static_cast<uint16_t*>(ramAllocZ(4 * sizeof(uint16_t)));
  statement_->rowStatusCount_ = 4;
  EXPECT_EQ(read(SQL_ROW_NUMBER), 13u) << "a fetched row";
  for (uint16_t status : {SQL_ROW_DELETED, SQL_ROW_NOROW, SQL_ROW_ERROR}) {
    statement_->rowStatus_[2] = status;
    read(SQL_ROW_NUMBER, SQL_ERROR);
    EXPECT_EQ(state(), "S1109") << status;
  }
  statement_->rowStatus_[2] = SQL_ROW_SUCCESS;
  // With bookmarks off, asking for a bookmark gives S1011 even on a good row.
  read(SQL_GET_BOOKMARK, SQL_ERROR);
  EXPECT_EQ(state(), "S1011") << "bookmarks off";
  // A start of -1 is taken as past the last row, which gives 24000.
  statement_->rowsetStart_ = -1;
  read(SQL_ROW_NUMBER, SQL_ERROR);
  EXPECT_EQ(state(), "24000") << "after the last row";
  ASSERT_EQ(statement_->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
  read(SQL_ROW_NUMBER, SQL_ERROR);
  EXPECT_EQ(state(), "24000") << "closed";
}

// The connection offers read-only and values concurrency, and forward-only, keyset-driven and
// mixed scrolling. SQL_SCROLL_FORWARD_ONLY gives a forward-only cursor. SQL_SCROLL_KEYSET_DRIVEN
// gives a keyset-driven cursor with keyset size 0. A count such as 50 gives a keyset-driven cursor
// of that size. Unlike SQLSetStmtOption, nothing is substituted here: dynamic, static, a keyset of
// 1 below a rowset of 10, and unoffered LOCK are all S1C00. Concurrency 0 or 5 gives S1108.
TEST_F(StmtOptionsTest, ScrollOptions) {
  connection_->scrollConcurrency = SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_VALUES;
  connection_->scrollOptions = SQL_SO_FORWARD_ONLY | SQL_SO_KEYSET_DRIVEN | SQL_SO_MIXED;
  struct Case {
    SQLUSMALLINT concurrency;
    SQLLEN keyset;
    SQLUSMALLINT rowset;
    const char* state;
    SQLULEN cursorType;
    SQLULEN keysetSize;
  } cases[] = {
      {SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 1, "", SQL_CURSOR_FORWARD_ONLY, 0},
      {SQL_CONCUR_VALUES, SQL_SCROLL_KEYSET_DRIVEN, 10, "", SQL_CURSOR_KEYSET_DRIVEN, 0},
      {SQL_CONCUR_READ_ONLY, 50, 10, "", SQL_CURSOR_KEYSET_DRIVEN, 50},
      {SQL_CONCUR_READ_ONLY, SQL_SCROLL_DYNAMIC, 10, "S1C00", 0, 0},
      {SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 10, "S1C00", 0, 0},
      {SQL_CONCUR_READ_ONLY, 1, 10, "S1C00", 0, 0},
      {SQL_CONCUR_LOCK, SQL_SCROLL_FORWARD_ONLY, 1, "S1C00", 0, 0},
      {0, SQL_SCROLL_FORWARD_ONLY, 1, "S1108", 0, 0},
      {5, SQL_SCROLL_FORWARD_ONLY, 1, "S1108", 0, 0},
  };
  for (const Case& c : cases) {
    SQLRETURN rc = statement_->SQLSetScrollOptions(c.concurrency, c.keyset, c.rowset);
    EXPECT_EQ(rc, *c.state ? SQL_ERROR : SQL_SUCCESS) << c.concurrency << " " << c.keyset;
    EXPECT_EQ(state(), c.state) << c.concurrency << " " << c.keyset;
    // A refused call is not read back.
    if (*c.state) continue;
    EXPECT_EQ(read(SQL_CONCURRENCY), c.concurrency);
    EXPECT_EQ(read(SQL_CURSOR_TYPE), c.cursorType) << c.keyset;
    EXPECT_EQ(read(SQL_KEYSET_SIZE), c.keysetSize) << c.keyset;
    EXPECT_EQ(read(SQL_ROWSET_SIZE), c.rowset);
  }
}

// The file drivers' row-changing options need a transaction in
// manual-commit mode; the framework opens it before the driver sees them.
TEST_F(StmtOptionsTest, RowChangingOptionsOpenATransaction) {
  // With autocommit on, none of the three row-changing options starts a transaction, whatever the
  // option code answers.
  for (uint16_t option : {stmtOptionDeleteRow, stmtOptionLockForChange, stmtOptionLockCurrentRow}) {
    statement_->SQLSetStmtOption(option, 0);
    EXPECT_EQ(connection_->started, 0) << "autocommit on: " << option;
  }
  // Once autocommit is off, an ordinary option still starts nothing.
  ASSERT_EQ(connection_->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  statement_->SQLSetStmtOption(SQL_MAX_ROWS, 1);
  EXPECT_EQ(connection_->started, 0) << "another option";
  // The transaction is started before the option reaches the statement, so it is open even though
  // the base statement then refuses the option.
  EXPECT_EQ(statement_->SQLSetStmtOption(stmtOptionLockForChange, 0), SQL_ERROR) << "the base knows none";
  EXPECT_EQ(connection_->started, 1);
  EXPECT_TRUE(connection_->getFlags() & BaseConnection::flagTransaction);
  // A second row-changing option, while the transaction is open, does not start another.
  statement_->SQLSetStmtOption(stmtOptionDeleteRow, 0);
  EXPECT_EQ(connection_->started, 1) << "one transaction";
}

}  // namespace

namespace {

// The ODBC 3 statement attributes unixODBC passes to the drivers: the row
// array size is the rowset size, the row-status, rows-fetched and
// fetch-bookmark pointers are kept as given, the ODBC 2 options and the
// driver's own go to the option code with its answers, and anything else
// is S1092.
TEST_F(StmtOptionsTest, Odbc3AttributesKeepTheRowsetOnes) {
  // The pointer attributes are compared by address after the loop, so these locals must stay in
  // scope until then.
  SQLUSMALLINT statuses[4];
  SQLULEN fetched = 0;
  SQLULEN bookmark = 0;
  struct Case {
    SQLINTEGER attribute;
    SQLPOINTER value;
    SQLRETURN rc;
    const char* state;
  } cases[] = {
      {SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(4), SQL_SUCCESS, ""},
      {SQL_ATTR_ROW_STATUS_PTR, statuses, SQL_SUCCESS, ""},
      {SQL_ATTR_ROWS_FETCHED_PTR, &fetched, SQL_SUCCESS, ""},
      {SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, SQL_SUCCESS, ""},
      {SQL_ATTR_MAX_ROWS, SQLPOINTER(500), SQL_SUCCESS, ""},
      {SQL_ATTR_MAX_ROWS, SQLPOINTER(5000), SQL_SUCCESS_WITH_INFO, "01S02"},  // the driver's limit
      {SQL_ATTR_ASYNC_ENABLE, SQLPOINTER(SQL_ASYNC_ENABLE_ON), SQL_ERROR, "S1C00"},
      {1234, nullptr, SQL_ERROR, "S1C00"},  // a driver's option it does not know
      {SQL_ATTR_METADATA_ID, SQLPOINTER(SQL_TRUE), SQL_ERROR, "S1092"},
      {SQL_ATTR_APP_ROW_DESC, nullptr, SQL_ERROR, "S1092"},
      {SQL_ATTR_CURSOR_SCROLLABLE, SQLPOINTER(SQL_SCROLLABLE), SQL_ERROR, "S1092"},
      {SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, SQL_ERROR, "S1092"},
  };
  // ROW_ARRAY_SIZE 4 becomes the rowset size. MAX_ROWS 5000 is cut to 1000 with 01S02, as
  // SQL_MAX_ROWS is. Async and the unknown 1234 are S1C00, and metadata id, descriptors,
  // scrollability and the bind-offset pointer are S1092.
  for (const Case& c : cases) {
    EXPECT_EQ(statement_->SQLSetStmtAttr(c.attribute, c.value, 0), c.rc) << c.attribute;
    EXPECT_EQ(state(), c.state) << c.attribute;
  }
  // The array size can be read both as SQL_ROWSET_SIZE and as the attribute, and its length is
  // given as one SQLULEN.
  EXPECT_EQ(read(SQL_ROWSET_SIZE), 4u);
  SQLULEN size = 0;
  SQLINTEGER length = 0;
  EXPECT_EQ(statement_->SQLGetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(length, SQLINTEGER(sizeof(SQLULEN)));
  // Each pointer attribute reads back the address that was set.
  for (auto [attribute, expected] : {std::pair<SQLINTEGER, void*>{SQL_ATTR_ROW_STATUS_PTR, statuses},
                                     {SQL_ATTR_ROWS_FETCHED_PTR, &fetched},
                                     {SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark}}) {
    void* pointer = nullptr;
    EXPECT_EQ(statement_->SQLGetStmtAttr(attribute, &pointer, 0, nullptr), SQL_SUCCESS) << attribute;
    EXPECT_EQ(pointer, expected) << attribute;
  }
  SQLULEN maxRows = 0;
  EXPECT_EQ(statement_->SQLGetStmtAttr(SQL_ATTR_MAX_ROWS, &maxRows, 0, nullptr), SQL_SUCCESS);
  // The last MAX_ROWS set was 5000, cut to 1000.
  EXPECT_EQ(maxRows, 1000u);
  void* descriptor = nullptr;
  EXPECT_EQ(statement_->SQLGetStmtAttr(SQL_ATTR_APP_ROW_DESC, &descriptor, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(state(), "S1092");
}

// The four descriptor handles, which the Driver Manager asks of every new
// statement, are refused with S1092; the message is built only when the
// list is read, and reads as an error posted at once would: the whole
// message through SQLError, once, and nothing left after the next call.
TEST_F(StmtOptionsTest, DescriptorHandlesAreRefusedWithTheirMessage) {
  for (SQLINTEGER attribute :
       {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC}) {
    void* descriptor = nullptr;
    // The refusal leaves one diagnostic, read with rc SQL_SUCCESS, state S1092 and the message
    // text. The next read finds SQL_NO_DATA_FOUND, so the message is delivered once.
    ASSERT_EQ(statement_->SQLGetStmtAttr(attribute, &descriptor, 0, nullptr), SQL_ERROR) << attribute;
    const UnitDiagnostic first = nextDiagnostic(statement_->getErrorList());
    EXPECT_EQ(first.rc, SQL_SUCCESS) << attribute;
    EXPECT_EQ(first.state, "S1092") << attribute;
    EXPECT_NE(first.text.find("Option type out of range."), std::string::npos) << first.text;
    EXPECT_EQ(nextDiagnostic(statement_->getErrorList()).rc, SQL_NO_DATA_FOUND) << attribute;
    // Refused again, then another call: its own result only.
    ASSERT_EQ(statement_->SQLGetStmtAttr(attribute, &descriptor, 0, nullptr), SQL_ERROR) << attribute;
    SQLULEN size = 0;
    EXPECT_EQ(statement_->SQLGetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS) << attribute;
    EXPECT_EQ(statement_->getErrorList().getCount(), 0u) << attribute;
    EXPECT_EQ(nextDiagnostic(statement_->getErrorList()).rc, SQL_NO_DATA_FOUND) << attribute;
  }
}

}  // namespace
