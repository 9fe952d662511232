// Names of select items and of shared table columns: short names are kept
// in the object and long ones in blocks of their own; a name replaced by a
// name of either kind, or by itself, reads back right and nothing is left
// behind when the object goes.
#include "flat/connection/flat_shared_desc.h"
#include "flat/sql/flat_select_field.h"
#include "util/memory/ram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const unsigned char* u(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
std::string s(const unsigned char* text) { return text ? reinterpret_cast<const char*>(text) : "<null>"; }

const char k15[] = "AAAAAAAAAAAAAAA";   // the longest name kept in the object
const char k16[] = "BBBBBBBBBBBBBBBB";  // one byte too many
const char k40[] = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
// A step that sets the name to the object's own current name.
const char kSelf[] = "<self>";

const struct {
  const char* what;
  const char* names[4];  // set in order; null ends the list
} kCases[] = {
    {"empty", {""}},
    {"short", {"ID"}},
    {"15 bytes", {k15}},
    {"16 bytes", {k16}},
    {"short then long", {"AMOUNT", k40}},
    {"long then short", {k40, "GRP"}},
    {"long then long", {k16, k40}},
    {"short then short", {"FIRST", "SECOND", k15}},
    {"short set to itself", {"NAME", kSelf}},
    {"long set to itself", {k40, kSelf}},
};

TEST(FlatSelectFieldTest, SetNameKeepsTheTextAndLeavesNothingBehind) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = ramGetStats().liveBlocks;
    {
      FlatSelectField item;
      std::string expected;
      for (const char* name : c.names) {
        if (!name) break;
        if (name == kSelf) {
          ASSERT_EQ(item.setName(item.name, uint32_t(expected.size())), kvSuccess);
        } else {
          ASSERT_EQ(item.setName(u(name), uint32_t(std::strlen(name))), kvSuccess);
          expected = name;
        }
        EXPECT_EQ(s(item.name), expected);
      }
      // A counted name need not be terminated.
      ASSERT_EQ(item.setName(u("PRICEXYZ"), 5), kvSuccess);
      EXPECT_EQ(s(item.name), "PRICE");
    }
    EXPECT_EQ(ramGetStats().liveBlocks, before);
  }
}

TEST(FlatSharedFieldTest, SetNameKeepsTheTextAndLeavesNothingBehind) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = ramGetStats().liveBlocks;
    {
      FlatSharedField field;
      EXPECT_EQ(field.getName(), nullptr);
      std::string expected;
      for (const char* name : c.names) {
        if (!name) break;
        if (name == kSelf) {
          ASSERT_EQ(field.setName(field.getName()), kvSuccess);
        } else {
          ASSERT_EQ(field.setName(u(name)), kvSuccess);
          expected = name;
        }
        EXPECT_EQ(s(field.getName()), expected);
      }
      ASSERT_EQ(field.setName(nullptr), kvSuccess);
      EXPECT_EQ(field.getName(), nullptr);
      ASSERT_EQ(field.setName(u(c.names[0])), kvSuccess);
      EXPECT_EQ(s(field.getName()), c.names[0]);
    }
    EXPECT_EQ(ramGetStats().liveBlocks, before);
  }
}

}  // namespace
