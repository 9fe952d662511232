// What the DB-Library error handler makes of the library's errors (the
// server's messages are tested through the TDS test server, whose
// behaviour they are): the SQLSTATE of each, what it answers DB-Library,
// and that an error comes before the warnings that came ahead of it.
#include "drivers/sqlserver/connection/ss_handlers.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "util/error_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// While set on a thread, every allocation of the C++ library (operator
// new) on it fails, as it does when memory runs out.
thread_local bool allocationsFail = false;

struct FailingAllocations {
  FailingAllocations() { allocationsFail = true; }
  ~FailingAllocations() { allocationsFail = false; }
};

}  // namespace

// The test binary's own operator new and delete, every form of them that
// allocates with malloc (the libraries under test replace none): new fails
// on demand.
void* operator new(std::size_t size) {
  if (allocationsFail) throw std::bad_alloc();
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocationsFail ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// A keep-all list made current for the test's calls, as an ODBC call's is.
class CurrentList {
 public:
  CurrentList() { KvErrorKeeper::setErrorList(&list_); }
  ~CurrentList() { KvErrorKeeper::giveUpErrorList(); }
  // Each entry as "state native" ("warning " before a warning's).
  std::vector<std::string> said() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list_.getCount(); ++i) {
      const KvError* error = list_.getErrorAtPos(i);
      out.push_back(std::string(error->isWarning() ? "warning " : "") +
                    reinterpret_cast<const char*>(baseSqlStateText(error->getStateIndex())) + " " +
                    std::to_string(error->getNative()));
    }
    return out;
  }

 private:
  BaseErrorList list_{nullptr};
};

TEST(SsHandlersTest, LibraryErrorsByNumber) {
  char text[] = "what the library says";
  char os[] = "what the system says";
  const struct {
    int dberr;
    int oserr;
    const char* expected;
  } cases[] = {
      {SYBEPWD, 0, "28000 20014"},  // a wrong password or login
      {SYBETIME, 0, "S1T00 20003"},  // the query time-out
      {SYBECONN, 0, "08001 20009"},  // nothing to connect to
      {SYBEFCON, 0, "08001 20002"},
      {SYBESOCK, 0, "08001 20008"},
      {SYBEINTF, 0, "08001 20012"},
      {SYBEUHST, 0, "08001 20013"},
      {SYBEREAD, 0, "08S01 20004"},  // the connection lost
      {SYBEWRIT, 0, "08S01 20006"},
      {SYBESEOF, 0, "08S01 20017"},
      {SYBEDDNE, 0, "08S01 20047"},
      {SYBECLOS, 0, "08S01 20056"},
      {SYBEMEM, 0, "S1000 20010"},   // any other: the general state
      {SYBEMEM, 12, "S1000 20010"},  // with the system's word beside it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dberr);
    CurrentList list;
    EXPECT_EQ(ssErrHandler(nullptr, 9, c.dberr, c.oserr, text, c.oserr ? os : nullptr), INT_CANCEL);
    EXPECT_EQ(list.said(), std::vector<std::string>{c.expected});
  }
}

TEST(SsHandlersTest, WhatIsNotSaidTwice) {
  char text[] = "said";
  // The server's messages say what went wrong: the library's summary adds
  // nothing, nor does a refused login after the server's own message.
  for (const int dberr : {SYBESMSG, SYBEPWD, SYBEMEM}) {
    SCOPED_TRACE(dberr);
    CurrentList list;
    addNativeError(stateGeneral, 208, kvU("Invalid object name."));
    EXPECT_EQ(ssErrHandler(nullptr, 9, dberr, 0, text, nullptr), INT_CANCEL);
    EXPECT_EQ(list.said(), std::vector<std::string>{"S1000 208"});
  }
  // A lost connection is told once; a time-out always.
  CurrentList list;
  addNativeError(stateLinkFailure, SYBEREAD, kvU("lost"));
  EXPECT_EQ(ssErrHandler(nullptr, 9, SYBESEOF, 0, text, nullptr), INT_CANCEL);
  EXPECT_EQ(ssErrHandler(nullptr, 9, SYBETIME, 0, text, nullptr), INT_CANCEL);
  EXPECT_EQ(list.said(), (std::vector<std::string>{"08S01 20004", "S1T00 20003"}));
}

TEST(SsHandlersTest, AnErrorComesBeforeTheInformationAheadOfIt) {
  char info[] = "printed on the way";
  char failed[] = "Invalid object name 'gone'.";
  char none[] = "";
  CurrentList list;
  // Severity 10 and below informs; 1200 warns whatever its severity.
  ssMsgHandler(nullptr, 50000, 1, 10, info, none, none, 1);
  ssMsgHandler(nullptr, 1200, 1, 16, info, none, none, 1);
  ssMsgHandler(nullptr, 208, 1, 16, failed, none, none, 1);
  ssMsgHandler(nullptr, 3621, 1, 0, info, none, none, 1);
  EXPECT_EQ(list.said(),
            (std::vector<std::string>{"S0002 208", "warning 01000 50000", "warning 01000 1200", "warning 01000 3621"}));
}

TEST(SsHandlersTest, NothingThrownCrossesTheHandlers) {
  // The handlers are C callbacks of DB-Library: an allocation that fails in
  // them is the call's memory error, never an exception through the
  // library's frames.
  char text[] = "a message longer than any text a string keeps in itself";
  char os[] = "and what the operating system added to it";
  char none[] = "";
  {
    CurrentList list;
    int answer = -1;
    EXPECT_NO_THROW({
      FailingAllocations failing;
      answer = ssMsgHandler(nullptr, 208, 1, 16, text, none, none, 1);
    });
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(KvErrorKeeper::getErrorList()->isOutOfMemory());
  }
  {
    CurrentList list;
    int answer = -1;
    EXPECT_NO_THROW({
      FailingAllocations failing;
      answer = ssErrHandler(nullptr, 9, SYBEMEM, 12, text, os);
    });
    EXPECT_EQ(answer, INT_CANCEL);
    EXPECT_TRUE(KvErrorKeeper::getErrorList()->isOutOfMemory());
  }
}

TEST(SsHandlersTest, CommitOrRollbackWithoutATransactionIsTheTransactionState) {
  // As an error (the application's own COMMIT failed) 25000 comes first;
  // as information, a warning.
  char text[] = "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.";
  char none[] = "";
  const struct {
    int number;
    int severity;
    const char* expected;
  } cases[] = {{3902, 16, "25000 3902"}, {3903, 16, "25000 3903"}, {3902, 10, "warning 01000 3902"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    CurrentList list;
    addNativeWarning(stateWarning, 0, kvU("printed before"));
    ssMsgHandler(nullptr, c.number, 1, c.severity, text, none, none, 1);
    const std::vector<std::string> said = list.said();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[c.severity > 10 ? 0 : 1], c.expected);
  }
}

}  // namespace
