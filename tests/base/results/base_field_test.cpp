// A result column's name slots: copies of every length, replacement,
// borrowing and emptying, with no block left behind when the field goes.
#include "base/results/base_field.h"
#include "util/memory/ram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const unsigned char* u(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
std::string s(const unsigned char* text) { return text ? reinterpret_cast<const char*>(text) : "<null>"; }

const char kBorrowed[] = "STATIC_TEXT";

// One step on a slot: set a copy of text (null empties), or borrow it.
struct Step {
  bool borrow;
  const char* text;
};

TEST(BaseFieldTest, NameSlotsKeepTheirTextAndLeaveNothingBehind) {
  static const char k15[] = "AAAAAAAAAAAAAAA";                          // fits the field's own room
  static const char k16[] = "BBBBBBBBBBBBBBBB";                         // one byte too many
  static const char k40[] = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
  static const struct {
    const char* what;
    Step steps[4];
    int count;
  } cases[] = {
      {"empty text", {{false, ""}}, 1},
      {"short", {{false, "ID"}}, 1},
      {"15 bytes", {{false, k15}}, 1},
      {"16 bytes", {{false, k16}}, 1},
      {"short then long", {{false, "AMOUNT"}, {false, k40}}, 2},
      {"long then short", {{false, k16}, {false, "GRP"}}, 2},
      {"short then null", {{false, "NAME"}, {false, nullptr}}, 2},
      {"short then borrowed", {{false, "NAME"}, {true, kBorrowed}}, 2},
      {"borrowed then short", {{true, kBorrowed}, {false, "X"}}, 2},
      {"long then borrowed then long", {{false, k40}, {true, kBorrowed}, {false, k40}}, 3},
      {"short replaced by short", {{false, "FIRST"}, {false, "SECOND"}, {false, k15}}, 3},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    for (int slotNo = 0; slotNo < 5; ++slotNo) {
      SCOPED_TRACE(std::string(cases[c].what) + " slot " + std::to_string(slotNo));
      const uint32_t before = ramGetStats().liveBlocks;
      {
        BaseField field;
        unsigned char** slots[] = {&field.name, &field.tableName, &field.ownerName, &field.qualifierName,
                                   &field.label};
        unsigned char** slot = slots[slotNo];
        const char* expected = nullptr;
        for (int i = 0; i < cases[c].count; ++i) {
          const char* text = cases[c].steps[i].text;
          if (cases[c].steps[i].borrow) {
            field.borrowText(slot, u(text));
            if (slot == &field.label) continue;  // the label is never borrowed
            EXPECT_EQ(*slot, u(text));
          } else {
            ASSERT_EQ(field.setText(slot, text ? u(text) : nullptr), kvSuccess);
            if (text) {
              EXPECT_NE(*slot, u(text));  // a copy
            }
          }
          expected = text;
        }
        EXPECT_EQ(s(*slot), expected ? expected : "<null>");
        // The other slots are untouched.
        for (unsigned char** other : slots) {
          if (other != slot) {
            EXPECT_EQ(*other, nullptr);
          }
        }
      }
      EXPECT_EQ(ramGetStats().liveBlocks, before);
    }
  }
}

// The column name and table name are separate copies: changing one leaves
// the other as it was.
TEST(BaseFieldTest, NameAndTableNameAreSeparate) {
  BaseField field;
  ASSERT_EQ(field.setText(&field.name, u("ID")), kvSuccess);
  ASSERT_EQ(field.setText(&field.tableName, u("BIG")), kvSuccess);
  ASSERT_EQ(field.setText(&field.label, u("LABEL")), kvSuccess);
  EXPECT_EQ(s(field.name), "ID");
  EXPECT_EQ(s(field.tableName), "BIG");
  ASSERT_EQ(field.setText(&field.name, u("A_MUCH_LONGER_COLUMN_NAME")), kvSuccess);
  EXPECT_EQ(s(field.tableName), "BIG");
  EXPECT_EQ(s(field.label), "LABEL");
  ASSERT_EQ(field.setText(&field.tableName, u("T")), kvSuccess);
  EXPECT_EQ(s(field.name), "A_MUCH_LONGER_COLUMN_NAME");
}

}  // namespace
