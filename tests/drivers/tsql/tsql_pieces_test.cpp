// The pieces of a long value supplied at execution, joined for the drivers:
// a whole value passes, pieces make one, and a value past what the drivers
// send is refused with 22001 naming the limit, before anything is kept.
#include "drivers/tsql/statement/tsql_pieces.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/tsql/tsql_message_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TsqlPiecesTest, PiecesMakeOneValue) {
  TsqlPieces pieces;
  char first[] = "abc", second[] = "de";
  void* value = first;
  int32_t length = 3;
  bool whole = true;
  ASSERT_EQ(pieces.take(1, bindFirstPiece, &value, &length, &whole), kvSuccess);
  EXPECT_FALSE(whole);
  value = second;
  length = 2;
  ASSERT_EQ(pieces.take(1, bindNextPiece, &value, &length, &whole), kvSuccess);
  EXPECT_FALSE(whole);
  value = nullptr;
  length = 0;
  ASSERT_EQ(pieces.take(1, bindLastPiece, &value, &length, &whole), kvSuccess);
  EXPECT_TRUE(whole);
  EXPECT_EQ(std::string(static_cast<const char*>(value), size_t(length)), "abcde");
  // A whole value is left as it is.
  value = first;
  length = 3;
  ASSERT_EQ(pieces.take(2, bindWhole, &value, &length, &whole), kvSuccess);
  EXPECT_TRUE(whole);
  EXPECT_EQ(value, static_cast<void*>(first));
}

TEST(TsqlPiecesTest, AValuePastTheLimitIsRefusedNamingIt) {
  BaseErrorList list(nullptr);
  KvErrorKeeper::setErrorList(&list);
  TsqlPieces pieces;
  char byte[] = "x";
  void* value = byte;
  int32_t length = 1;
  bool whole = true;
  ASSERT_EQ(pieces.take(3, bindFirstPiece, &value, &length, &whole), kvSuccess);
  // The piece that would pass the limit is not read: its length is enough.
  length = int32_t(tsqlMaxSentBytes);
  EXPECT_EQ(pieces.take(3, bindNextPiece, &value, &length, &whole), kvFailure);
  KvErrorKeeper::giveUpErrorList();
  ASSERT_EQ(list.getCount(), 1u);
  const KvError* error = list.getErrorAtPos(0);
  EXPECT_EQ(error->getNumber(), msgTsqlValueTooLong);
  EXPECT_STREQ(reinterpret_cast<const char*>(baseSqlStateText(error->getStateIndex())), "22001");
}

}  // namespace
