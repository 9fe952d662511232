// What the Client-Library message callbacks make of server and client
// messages: ignored, or a warning or an error with its SQLSTATE.
#include "drivers/sybase/connection/syb_callbacks.h"

#include "base/handles/base_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "ignored", or "warning " / "error " and the SQLSTATE.
// ", ends the wait" when the callback answers CS_FAIL.
std::string said(const SybMessageRule& rule) {
  if (rule.ignored) return "ignored";
  return std::string(rule.warning ? "warning " : "error ") + reinterpret_cast<const char*>(baseSqlStateText(rule.state)) +
         (rule.endsWait ? ", ends the wait" : "");
}

TEST(SybCallbacksTest, ServerMessagesByNumberAndSeverity) {
  const struct {
    int32_t number;
    int32_t severity;
    bool emptyText;
    const char* expected;
  } cases[] = {
      // Database, language and character set changed: nothing to say.
      {5701, 10, false, "ignored"},
      {5703, 10, false, "ignored"},
      {5704, 10, false, "ignored"},
      {-1, 0, true, "ignored"},
      {-1, 0, false, "warning 01000"},
      // PRINT and the like: always a warning.
      {0, 0, false, "warning 01000"},
      {0, 16, false, "warning 01000"},
      {102, 15, false, "error 37000"},
      {2812, 16, false, "error 37000"},
      {4604, 16, false, "error 37000"},
      {207, 16, false, "error S0022"},
      {2760, 16, false, "error S0022"},
      {208, 16, false, "error S0002"},
      {1906, 16, false, "error S0002"},
      {3701, 11, false, "error S0002"},
      {4902, 16, false, "error S0002"},
      {213, 16, false, "error 21S01"},
      {233, 16, false, "error 23000"},
      {2601, 14, false, "error 23000"},
      {2615, 14, false, "error 23000"},
      {2627, 14, false, "error 23000"},
      {515, 16, false, "error 23000"},
      {245, 16, false, "error 22005"},
      {3902, 16, false, "error 25000"},
      {3903, 16, false, "error 25000"},
      {247, 16, false, "error 22003"},
      {911, 16, false, "error 08004"},
      {1913, 16, false, "error S0011"},
      {2705, 16, false, "error S0021"},
      {4901, 16, false, "error S0021"},
      {2714, 16, false, "error S0001"},
      {4002, 14, false, "error 28000"},
      {4501, 16, false, "error 21S02"},
      {4502, 16, false, "error 21S02"},
      // Any other number by its severity.
      {3803, 16, false, "error S1000"},
      {7718, 16, false, "error S1000"},
      {9999, 0, false, "warning 01000"},
      {9999, -1, false, "warning 01000"},
      {9999, 1, false, "error S1000"},
      // A known number with severity 0 is a warning with its own state.
      {2601, 0, false, "warning 23000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(said(sybServerMessageRule(c.number, c.severity, c.emptyText)), c.expected)
        << c.number << " severity " << c.severity;
}

// Client-Library's message number: layer, origin, severity and number, a
// byte each from the top.
int32_t clientNumber(int layer, int origin, int severity, int number) {
  return (layer << 24) | (origin << 16) | (severity << 8) | number;
}

TEST(SybCallbacksTest, ClientMessagesByTheLowByteAndTheSeverityByte) {
  const struct {
    int32_t msgnumber;
    const char* expected;
  } cases[] = {
      {clientNumber(1, 1, 5, 55), "ignored"},
      {clientNumber(1, 1, 5, 63), "ignored"},
      {clientNumber(1, 1, 5, 75), "ignored"},
      {clientNumber(1, 1, 5, 78), "ignored"},
      {clientNumber(1, 1, 0, 112), "ignored"},
      {clientNumber(1, 1, 5, 245), "ignored"},
      // Connection refused: 08001, an error when severe; 3 always an error.
      {clientNumber(1, 1, 5, 7), "error 08001"},
      {clientNumber(1, 1, 0, 7), "warning 08001"},
      {clientNumber(1, 1, 5, 3), "error 08001"},
      {clientNumber(1, 1, 0, 3), "error 08001"},
      {clientNumber(1, 1, 5, 24), "error 22005"},
      {clientNumber(1, 1, 5, 103), "error 37000"},
      {clientNumber(1, 1, 5, 247), "error 22003"},
      {clientNumber(1, 1, 0, 24), "warning 22005"},
      {clientNumber(1, 1, 5, 99), "error S1000"},
      {clientNumber(1, 1, 0, 99), "warning 01000"},
      // A connection that is gone: 08S01, whatever the severity says.
      {clientNumber(1, 1, 5, 4), "error 08S01"},
      {clientNumber(1, 1, 5, 5), "error 08S01"},
      {clientNumber(1, 1, 0, 6), "error 08S01"},
      {clientNumber(1, 2, 5, 4), "error S1000"},
      {clientNumber(1, 1, 5, 40), "error 08S01"},
      {clientNumber(1, 1, 5, 50), "error 08S01"},
      // FreeTDS's network-layer numbers, passed whole.
      {20004, "error 08S01"},
      {20006, "error 08S01"},
      {20017, "error 08S01"},
      {20047, "error 08S01"},
      // The time-out (of the login: the driver sets no other) ends the
      // wait, which a CS_SUCCEED would start again.
      {20003, "error S1T00, ends the wait"},
      // Other network-layer numbers are no packed numbers: their low byte
      // (20018's is 50, 20008's 40) says nothing of the connection.
      {20018, "error S1000"},
      {20008, "error S1000"},
      {20023, "error S1000"},  // low byte 55, which a packed number would have ignored
      {20071, "error S1000"},  // low byte 103
      {0x0007, "warning 01000"},  // no layer, no severity: not 08001 as a packed 7 would be
  };
  for (const auto& c : cases) EXPECT_EQ(said(sybClientMessageRule(c.msgnumber)), c.expected) << std::hex << c.msgnumber;
}

}  // namespace
