// Errors, lists and the keeper: the add rules, the out-of-memory state,
// positions, concatenation and message texts from the string table.
#include "util/error_list.h"

#include "util/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an error on the heap with the given number and text; the last two constructor arguments
// are always 0. The tests hand the pointer straight to addError and delete an error themselves
// only after taking it back with a remove call.
KvError* makeError(uint16_t number, const char* text, ErrorType type = etError) {
  return new KvError(number, kvU(text), type, 0, 0);
}

std::vector<std::string> texts(KvErrorList& list) {
  std::vector<std::string> out;
  // The walk stops at the first position for which getErrorAtPos returns null, so it relies on
  // that call returning null past the end rather than on getCount.
  for (uint32_t i = 0; KvError* e = list.getErrorAtPos(i); ++i) out.push_back(kvC(e->getErrorText()));
  return out;
}

// Installs a list as current for the test's duration.
class ErrorListTest : public ::testing::Test {
 protected:
  // keepAll 0 makes a list that stops taking entries after its first error; 1 keeps everything.
  // The fixture passes itself as the owner, which getOwnerOfList reports in
  // KeepAllListKeepsEverything.
  void install(unsigned keepAll) {
    list_ = new KvErrorList(this, keepAll);
    KvErrorKeeper::setErrorList(list_);
  }
  // Only tests that called install have a list to check. giveUpErrorList must hand back this same
  // list, so a test that stacks another list on top must give that one up first.
  void TearDown() override {
    if (list_) {
      EXPECT_EQ(KvErrorKeeper::giveUpErrorList(), list_);
      delete list_;
    }
  }
  KvErrorList* list_ = nullptr;
};

TEST_F(ErrorListTest, NoCurrentListGivesTheSink) {
  // With no current list the error is not kept anywhere, and the shared sink stands in for it.
  KvError& e = KvErrorKeeper::addError(makeError(1, "a %s1"));
  EXPECT_TRUE(e.isSink());
  // Streaming a string or a number into the sink returns the sink again, so chained `<<` calls
  // after a rejected add stay harmless.
  KvError& same = e << kvU("x") << 5;
  EXPECT_EQ(&same, &KvError::sinkError());
  EXPECT_STREQ(kvC(KvError::sinkError().getErrorText()), "");
  EXPECT_EQ(KvErrorKeeper::getLastError(), nullptr);
  EXPECT_EQ(KvErrorKeeper::getLastErrorNumber(), 0);
}

TEST_F(ErrorListTest, ListThatIsNotKeepAllKeepsWarningsUntilTheFirstError) {
  install(0);
  EXPECT_FALSE(KvErrorKeeper::addError(makeError(1, "w1", etWarning)).isSink());
  EXPECT_FALSE(KvErrorKeeper::addError(makeError(2, "w2", etWarning)).isSink());
  EXPECT_FALSE(KvErrorKeeper::addError(makeError(3, "e1")).isSink());
  // Once the list holds an error, a list that is not keep-all turns away both later errors and
  // later warnings (error 4 and warning 5 here), which all get the sink.
  EXPECT_TRUE(KvErrorKeeper::addError(makeError(4, "e2")).isSink());
  EXPECT_TRUE(KvErrorKeeper::addError(makeError(5, "w3", etWarning)).isSink());
  EXPECT_EQ(texts(*list_), (std::vector<std::string>{"w1", "w2", "e1"}));
  EXPECT_EQ(list_->getErrorsMix(), mixBoth);
}

TEST_F(ErrorListTest, KeepAllListKeepsEverything) {
  install(1);
  KvErrorKeeper::addError(makeError(1, "e1"));
  KvErrorKeeper::addError(makeError(2, "w1", etWarning));
  KvErrorKeeper::addError(makeError(3, "e2"));
  EXPECT_EQ(list_->getCount(), 3u);
  EXPECT_EQ(KvErrorKeeper::getLastErrorNumber(), 3);
  EXPECT_EQ(KvErrorKeeper::getOwnerOfList(), this);
}

TEST_F(ErrorListTest, ErrorsMix) {
  install(1);
  EXPECT_EQ(list_->getErrorsMix(), mixNone);
  KvErrorKeeper::addError(makeError(1, "w", etWarning));
  EXPECT_EQ(list_->getErrorsMix(), mixWarnings);
  KvErrorKeeper::addError(makeError(2, "e"));
  EXPECT_EQ(list_->getErrorsMix(), mixBoth);
  // The warning was added first, so removing the first entry leaves only the error and the mix
  // drops from both to errors.
  delete list_->removeFirstError();
  EXPECT_EQ(list_->getErrorsMix(), mixErrors);
}

TEST_F(ErrorListTest, MemoryErrorOnEmptyKeepAllList) {
  install(1);
  KvErrorKeeper::addMemoryError();
  // The memory error is recorded (last number 30190) but does not change the mix, which stays
  // none.
  EXPECT_EQ(list_->getErrorsMix(), mixNone);
  EXPECT_EQ(KvErrorKeeper::getLastErrorNumber(), 30190);
  KvError* first = list_->removeFirstError();
  // The removed entry is the shared memory error object, so this test does not delete it.
  ASSERT_EQ(first, &KvError::memoryError());
  EXPECT_STREQ(kvC(first->getErrorText()), "Out Of Memory");
  EXPECT_EQ(list_->removeFirstError(), nullptr);
}

TEST_F(ErrorListTest, MemoryErrorReplacesTheErrorOfAListThatIsNotKeepAll) {
  install(0);
  KvErrorKeeper::addError(makeError(1, "w", etWarning));
  KvErrorKeeper::addError(makeError(2, "e"));
  KvErrorKeeper::addMemoryError();
  // In a list that is not keep-all the memory error goes to the front and error 2 is no longer in
  // the list. Only the earlier warning, number 1, remains behind it.
  EXPECT_EQ(list_->removeFirstError(), &KvError::memoryError());  // memory error first
  KvError* older = list_->removeFirstError();
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(older->getNumber(), 1);
  delete older;
  EXPECT_EQ(list_->removeFirstError(), nullptr);
}

TEST_F(ErrorListTest, WarningsAfterAPosition) {
  install(1);
  for (uint16_t i = 1; i <= 3; ++i) KvErrorKeeper::addError(makeError(i, "e"));
  // Every entry after position 0 becomes a warning, while position 0 keeps its type.
  list_->setWarningAfterPos(0);
  EXPECT_FALSE(list_->getErrorAtPos(0)->isWarning());
  EXPECT_TRUE(list_->getErrorAtPos(1)->isWarning());
  EXPECT_TRUE(list_->getErrorAtPos(2)->isWarning());
}

TEST_F(ErrorListTest, AppendTextFromAPosition) {
  install(1);
  for (const char* t : {"a", "b", "c"}) KvErrorKeeper::addError(makeError(1, t));
  list_->appendTextStartingAtPos(kvU("!"), 1);
  EXPECT_EQ(texts(*list_), (std::vector<std::string>{"a", "b!", "c!"}));
  // Position 7 lies past the three entries, so the call changes no text.
  list_->appendTextStartingAtPos(kvU("?"), 7);
  EXPECT_EQ(texts(*list_), (std::vector<std::string>{"a", "b!", "c!"}));
}

TEST_F(ErrorListTest, ConcatErrorsSeparatesOnlyBetweenTexts) {
  install(1);
  KvString out;
  KvErrorKeeper::addError(makeError(1, "one"));
  // A single text gets no separator. The three texts below get two separators and no trailing one.
  ASSERT_EQ(list_->concatErrors(&out, '\n'), kvSuccess);
  EXPECT_STREQ(kvC(out.getStr()), "one");
  KvErrorKeeper::addError(makeError(2, "two"));
  KvErrorKeeper::addError(makeError(3, "three"));
  KvString all;
  ASSERT_EQ(list_->concatErrors(&all, '\n'), kvSuccess);
  EXPECT_STREQ(kvC(all.getStr()), "one\ntwo\nthree");
}

TEST_F(ErrorListTest, RemoveFirstAndLast) {
  install(1);
  for (uint16_t i = 1; i <= 3; ++i) KvErrorKeeper::addError(makeError(i, "e"));
  KvError* last = list_->removeLastError();
  KvError* first = list_->removeFirstError();
  EXPECT_EQ(last->getNumber(), 3);
  EXPECT_EQ(first->getNumber(), 1);
  delete last;
  delete first;
  // One entry remains after the two removes, and this clears it. The second call meets an empty
  // list and must do nothing.
  KvErrorKeeper::clearLastError();
  EXPECT_EQ(list_->getCount(), 0u);
  KvErrorKeeper::clearLastError();  // nothing to clear
}

// Errors posted since a count are dropped, those before stay; a count at or
// past the list's length drops nothing.
TEST_F(ErrorListTest, ClearErrorsSinceACount) {
  install(1);
  for (uint16_t i = 1; i <= 4; ++i) KvErrorKeeper::addError(makeError(i, "e"));
  // 4 equals the list's length, so nothing goes. A count of 2 keeps errors 1 and 2, and 0 empties
  // the list.
  KvErrorKeeper::clearErrorsSince(4);
  EXPECT_EQ(list_->getCount(), 4u);
  KvErrorKeeper::clearErrorsSince(2);
  ASSERT_EQ(list_->getCount(), 2u);
  EXPECT_EQ(KvErrorKeeper::getLastErrorNumber(), 2);
  KvErrorKeeper::clearErrorsSince(0);
  EXPECT_EQ(list_->getCount(), 0u);
}

TEST_F(ErrorListTest, MessagesFromTheStringTable) {
  install(1);
  struct Case {
    uint16_t id;
    std::vector<const char*> texts;
    std::vector<int32_t> numbers;
    bool numberFirst;
    const char* expected;
  } cases[] = {
      {1509, {"x.dbf"}, {}, false, "File not found 'x.dbf'."},
      {30042, {"a", "b"}, {}, false, "Cannot rename 'a' to 'b'."},
      {2704, {}, {17}, true, "Error parsing connect string at offset 17. "},
      {2705, {"DSN"}, {4}, true, "Error parsing DSN at offset 4."},
      {1506, {"ignored"}, {}, false, "Insufficient disk space."},
      {2708, {}, {}, false, "Invalid hexidecimal character found during conversion."},
  };
  // Numbers are streamed before texts in each case. For 2705 the number 4 still lands after "DSN",
  // so the table text's placeholders decide where each value goes, not the streaming order. Case
  // 1506 has no placeholder, so its streamed text is dropped.
  for (const Case& c : cases) {
    KvError& e = kvAddUtilityError(c.id);
    KvError* filled = &e;
    if (c.numberFirst)
      for (int32_t n : c.numbers) filled = &(*filled << n);
    for (const char* t : c.texts) filled = &(*filled << kvU(t));
    KvError* last = KvErrorKeeper::getLastError();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getNumber(), c.id);
    EXPECT_STREQ(kvC(last->getErrorText()), c.expected) << c.id;
  }
  unsigned char buffer[512];
  // An id the table lacks yields a length of 0 and leaves an empty string in the buffer.
  EXPECT_EQ(kvLoadUtilityString(buffer, 9999, sizeof(buffer)), 0);
  EXPECT_EQ(buffer[0], 0);
  // A buffer of 10 bytes holds 9 characters and the terminator. The returned 9 is the number of
  // characters copied.
  EXPECT_EQ(kvLoadUtilityString(buffer, kvStrSemaphorePoolInfo, 10), 9);  // cut to the buffer
  EXPECT_STREQ(kvC(buffer), "Semaphore");
}

TEST_F(ErrorListTest, AppendedTextRestartsTheNumbering) {
  install(1);
  kvAddUtilityError(kvMsgFileNotFound) << kvU("a.dbf");
  // The appended text's own %s1 takes the next streamed value, "more", even though the original
  // message's %s1 was already filled with "a.dbf".
  KvErrorKeeper::appendTextToLastError(kvU(" (%s1)")) << kvU("more");
  EXPECT_STREQ(kvC(KvErrorKeeper::getLastError()->getErrorText()), "File not found 'a.dbf'. (more)");
}

TEST_F(ErrorListTest, DatabaseErrorsCarryTheirNativeCode) {
  install(1);
  // The native code is kept apart from the error number, and the state index is 0 for this error.
  KvError& e = addDatabaseError(7, -1234, kvU("server says no"), etWarning);
  EXPECT_EQ(e.getNative(), -1234);
  EXPECT_EQ(e.getNumber(), 7);
  EXPECT_TRUE(e.isWarning());
  EXPECT_EQ(e.getStateIndex(), 0);
}

TEST(ErrorKeeper, ListsNestStrictly) {
  // Giving up lists must happen in the reverse order of setting them. Each giveUpErrorList unlinks
  // the top list, resetting its previous to null, and makes the list below current again.
  KvErrorList outer(nullptr, 1), inner(nullptr, 1);
  KvErrorKeeper::setErrorList(&outer);
  KvErrorKeeper::setErrorList(&inner);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), &inner);
  EXPECT_EQ(inner.getPrevious(), &outer);
  EXPECT_EQ(KvErrorKeeper::giveUpErrorList(), &inner);
  EXPECT_EQ(inner.getPrevious(), nullptr);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), &outer);
  EXPECT_EQ(KvErrorKeeper::giveUpErrorList(), &outer);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr);
}

// A private list is current only while its guard lives: afterwards the list
// current before is current again, and nothing made that list its own
// previous one (which kept a freed list current after the ODBC call ended).
TEST(ErrorKeeper, APrivateListLeavesNoListCurrentBehindIt) {
  struct Case {
    const char* name;
    bool outer;      // a handle's list is current around the guard
    int nested;      // guards inside the first
  } cases[] = {{"no list before", false, 0}, {"a handle's list", true, 0}, {"nested guards", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle's list is not keep-all, and it becomes current only in the cases that ask for an
    // outer list.
    KvErrorList handle(nullptr, 0);
    if (c.outer) KvErrorKeeper::setErrorList(&handle);
    {
      // For the lifetime of this block the guard's list is current, so the error added next goes
      // there instead of to the handle.
      KvPrivateErrorList quiet;
      KvErrorKeeper::addError(makeError(1, "not the caller's news"));
      EXPECT_TRUE(quiet.errorStands());
      for (int i = 0; i < c.nested; ++i) {
        // Each inner guard starts out empty and hides the outer guard's error, so errorStands
        // reads false while the inner guard is current.
        KvPrivateErrorList inner;
        EXPECT_TRUE(inner.isEmpty());
        EXPECT_FALSE(KvErrorKeeper::errorStands());
      }
      // Once the inner guards are gone, the first guard's list is current again and its error is
      // visible once more.
      EXPECT_TRUE(KvErrorKeeper::errorStands());
    }
    EXPECT_EQ(handle.getCount(), 0u) << "the private list's errors stay private";
    if (c.outer) {
      EXPECT_EQ(KvErrorKeeper::getErrorList(), &handle);
      EXPECT_EQ(handle.getPrevious(), nullptr);
      EXPECT_EQ(KvErrorKeeper::giveUpErrorList(), &handle);
    }
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr);
  }
}

// An error stands when the current list holds one; warnings alone, an
// empty list or no list at all are not one.
TEST(ErrorKeeper, ErrorStandsOnlyForErrors) {
  // With no current list, no error stands.
  EXPECT_FALSE(KvErrorKeeper::errorStands());
  const struct {
    std::vector<ErrorType> posted;
    bool stands;
  } cases[] = {{{}, false}, {{etWarning}, false}, {{etError}, true}, {{etWarning, etError}, true}};
  for (const auto& c : cases) {
    // Each case gets a fresh keep-all list that lives only for one loop iteration.
    KvErrorList list(nullptr, 1);
    KvErrorKeeper::setErrorList(&list);
    for (ErrorType type : c.posted) KvErrorKeeper::addError(makeError(1, "e", type));
    EXPECT_EQ(KvErrorKeeper::errorStands(), c.stands) << c.posted.size();
    // The list is local to the loop body, so it must stop being current before it is destroyed at
    // the end of the iteration.
    KvErrorKeeper::giveUpErrorList();
  }
}

}  // namespace
