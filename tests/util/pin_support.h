// Two statements of one interface held against each other: named constants
// side by side, and the fields of two structures by offset and size. The
// server drivers' tests hold their client headers this way against the
// stand-ins' own statements of the client libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

// A constant as each side states it.
struct KvPinnedConstant {
  const char* name;
  long first;
  long second;
};

// Each constant the same on both sides.
template <size_t N>
void kvExpectPinned(const KvPinnedConstant (&constants)[N]) {
  for (const KvPinnedConstant& c : constants) EXPECT_EQ(c.first, c.second) << c.name;
}

// The field at the same offset and of the same size in both structures.
#define KV_EXPECT_SAME_FIELD(firstType, secondType, field)                           \
  EXPECT_EQ(offsetof(firstType, field), offsetof(secondType, field)) << #field;     \
  EXPECT_EQ(sizeof(firstType::field), sizeof(secondType::field)) << #field
