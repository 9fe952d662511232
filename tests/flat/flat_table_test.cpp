// The table contract: the engine versions of the reader's operations, the
// open-user mask of a shared table and its limit, and the identifier a
// reader gets for its table's key length.
#include "tests/flat/flat_test_support.h"

#include "base/handles/base_messages.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_index_desc.h"

namespace {

class FlatTableTest : public FlatTestFixture {};

TEST_F(FlatTableTest, EngineVersionsOfTheContract) {
  FlatTestConnection* connection = connect();
  FlatFileDesc reader;
  // found starts at 7 and not 0, so the check after the calls shows that readNextRec wrote 0
  // rather than leaving the value alone.
  uint16_t found = 7;
  GetRecRetType answer = getRecFound;
  unsigned char buffer[16];
  int32_t length = 0;
  uint8_t kind = 0;
  uint32_t number = 0;
  // Operations a driver must supply fail with S1C00.
  const std::vector<std::pair<const char*, KvStatus>> must = {
      {"openDataFile", reader.openDataFile(connection, kvU("x"))},
      {"getMaxRecords", reader.getMaxRecords(&number)},
      {"readNextRec", reader.readNextRec(&found)},
      {"readRecord", reader.readRecord(&answer)},
      {"getFieldData", reader.getFieldData(0, buffer, &length, sizeof(buffer), &kind)},
      {"getRecordID", reader.getRecordID(buffer)},
      {"setRecordID", reader.setRecordID()},
      {"setRecordPosition", reader.setRecordPosition()},
      {"updateColumn", reader.updateColumn(0, buffer, 1, flatItChar)},
      {"updateLargeColumn", reader.updateLargeColumn(0, buffer, 1, 0)},
      {"writeRecord", reader.writeRecord(flatWriteAppend)},
      {"deleteRecord", reader.deleteRecord()},
      {"useIndex", reader.useIndex(kvU("i"))},
      {"closeIndex", reader.closeIndex(kvU("i"))},
      {"checkValue", reader.checkValue(0, buffer, 1, flatItChar)},
      {"loadKeyBuffer", reader.loadKeyBuffer(nullptr, 0, buffer)},
  };
  // Every call already ran, in order, while the vector was built; only the statuses are compared
  // here.
  for (const auto& m : must) EXPECT_EQ(m.second, kvFailure) << m.first;
  EXPECT_EQ(found, 0) << "a scan of a driver without readNextRec ends";
  // There is one posted error per failing call, 16 in all, so no operation posts twice and none
  // fails silently.
  EXPECT_EQ(connection->getErrorList().getCount(), must.size());
  EXPECT_STREQ(connection->getErrorList().getErrorAtPos(0)->getSqlState(), "");
  // The error carries no SQL-state text of its own; its state is given by the index
  // stateNotCapable.
  EXPECT_EQ(connection->getErrorList().getErrorAtPos(0)->getStateIndex(), stateNotCapable);
  // Cleared so that the count at the end of the test covers only the second group and the plan.
  connection->getErrorList().clearErrors();

  // The outputs start at 9 and info points at a real buffer, so each check below shows that the
  // call cleared it.
  uint8_t* info = buffer;
  uint16_t infoLength = 9;
  uint16_t usable = 9, removed = 9;
  uint32_t got = 9, total = 9;
  const std::vector<std::pair<const char*, KvStatus>> zero = {
      {"resetToFirstRecord", reader.resetToFirstRecord()},
      {"initializeForInsert", reader.initializeForInsert()},
      {"lockRecord", reader.lockRecord(flatLockRecord)},
      {"unlockRecord", reader.unlockRecord(flatLockRecord, nullptr)},
      {"lockHeaders", reader.lockHeaders()},
      {"lockIndex", reader.lockIndex()},
      {"deleteKeyFromIndex", reader.deleteKeyFromIndex(0, &removed)},
      {"addKeyToIndex(column)", reader.addKeyToIndex(uint16_t(0))},
      {"addKeyToIndex()", reader.addKeyToIndex()},
      {"addIndexEntry", reader.addIndexEntry(buffer)},
      {"getLargeColumn", reader.getLargeColumn(0, buffer, 4, 0, &got, &total)},
      {"getTransactionInfo", reader.getTransactionInfo(&info, &infoLength)},
      {"setTransactionInfo", reader.setTransactionInfo(buffer, 1)},
      {"initializeIndexes", reader.initializeIndexes(nullptr)},
      {"evaluateOptDesc", reader.evaluateOptDesc(&usable)},
      {"nullifyRid", reader.nullifyRid()},
      {"checkKeyViolation", reader.checkKeyViolation()},
      {"checkKeyViolation2", reader.checkKeyViolation2()},
  };
  // These defaults succeed without posting anything, which the zero error count at the end
  // confirms.
  for (const auto& z : zero) EXPECT_EQ(z.second, kvSuccess) << z.first;
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(infoLength, 0);
  EXPECT_EQ(usable, 0);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(reader.getMaxPages(&number), 0);
  // A plan is made for the cursor; it becomes the reader's once chosen.
  FlatOptDesc* plan = reader.allocOptDesc(nullptr);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->cursor, &reader);
  EXPECT_EQ(reader.getOptDesc(), nullptr);
  reader.setOptDesc(plan);
  EXPECT_EQ(reader.getOptDesc(), plan);
  // Neither the defaulting calls nor making and installing the plan posted an error.
  EXPECT_EQ(connection->getErrorList().getCount(), 0u);
}

// Each key length gets its own shared descriptor: 0 gives a numeric rid whose image is 4 bytes,
// and 10 gives a key rid of 10 bytes whose image is 11, one more than the key.
TEST_F(FlatTableTest, AllocRidFollowsTheKeyLength) {
  FlatTestConnection* connection = connect();
  for (uint16_t keyLength : {uint16_t(0), uint16_t(10)}) {
    FlatFileDesc reader;
    // Constructing the descriptor links it both to the reader and to the connection's list of
    // shared tables, as the next two checks show.
    auto* shared = new FlatSharedDesc(connection, &reader);
    EXPECT_EQ(reader.getShared(), shared);
    EXPECT_EQ(connection->getSharedTables(), shared);
    shared->setKeyLength(keyLength);
    FlatRid* rid = nullptr;
    ASSERT_EQ(reader.allocRid(&rid), kvSuccess);
    if (keyLength == 0) {
      EXPECT_NE(dynamic_cast<FlatNumericRid*>(rid), nullptr);
      EXPECT_EQ(shared->getRidImageLength(), 4);
    } else {
      auto* key = dynamic_cast<FlatKeyRid*>(rid);
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key->getKeyLength(), 10);
      EXPECT_EQ(shared->getRidImageLength(), 11);
    }
    // The test owns the rid that allocRid handed out.
    delete rid;
    // Unlinked first, so the reader keeps no pointer to the descriptor removed on the next line.
    reader.setShared(nullptr);
    // After removal the connection's list is empty, so the next key length starts afresh.
    connection->removeSharedDesc(shared, 1, 0);
    EXPECT_EQ(connection->getSharedTables(), nullptr);
  }
}

// Each reader takes the lowest clear bit of the shared mask: 0x1 and 0x2 give 0x3; dropping the
// first clears 0x1, and the third reader reuses it rather than taking 0x4.
TEST_F(FlatTableTest, ReadersOfOneTableShareItAndTakeTheLowestFreeBit) {
  makeTable("emp");
  FlatTestConnection* connection = connect();
  FlatTestStatement* first = query(connection, {"emp"});
  FlatTestStatement* second = query(connection, {"emp"});
  FlatFileDesc* a = table(first);
  FlatFileDesc* b = table(second);
  EXPECT_EQ(a->getShared(), b->getShared());
  EXPECT_EQ(a->getUserBit(), 0x1u);
  EXPECT_EQ(b->getUserBit(), 0x2u);
  FlatSharedDesc* shared = a->getShared();
  EXPECT_EQ(shared->getUserMask(), 0x3u);
  // The first table opened on this connection gets the id 1.
  EXPECT_EQ(shared->getTableId(), 1u);
  drop(first);
  EXPECT_EQ(shared->getUserMask(), 0x2u);
  FlatTestStatement* third = query(connection, {"emp"});
  EXPECT_EQ(table(third)->getUserBit(), 0x1u);
  EXPECT_EQ(table(third)->getShared(), shared);
  drop(second);
  drop(third);
}

// The mask has 32 bits, so 32 readers fill it to 0xFFFFFFFF; the 33rd open fails with
// msgSharedOpenLimit, and its text names the table's file, emp.ftt.
TEST_F(FlatTableTest, AThirtyThirdReaderIsRefusedAndTheOthersKeepTheTable) {
  makeTable("emp");
  FlatTestConnection* connection = connect();
  std::vector<FlatTestStatement*> statements;
  for (int i = 0; i < 32; ++i) statements.push_back(query(connection, {"emp"}));
  FlatSharedDesc* shared = table(statements[0])->getShared();
  EXPECT_EQ(shared->getUserMask(), 0xFFFFFFFFu);
  KvStatus status = kvSuccess;
  FlatTestStatement* extra = query(connection, {"emp"}, &status);
  EXPECT_EQ(status, kvFailure);
  EXPECT_EQ(errorsOf(connection), std::vector<uint16_t>{msgSharedOpenLimit});
  EXPECT_NE(std::string(kvC(connection->getErrorList().getErrorAtPos(0)->getErrorText())).find("emp.ftt"),
            std::string::npos);
  // Dropped like the others even though its open failed.
  drop(extra);
  // The refused reader's end released nothing: the table is still whole.
  EXPECT_EQ(shared->getUserMask(), 0xFFFFFFFFu);
  EXPECT_EQ(connection->getSharedTables(), shared);
  // Dropping all 32 statements releases every bit.
  for (FlatTestStatement* s : statements) drop(s);
}

}  // namespace
