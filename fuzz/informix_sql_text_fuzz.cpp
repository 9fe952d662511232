// Fuzz target of the Informix driver's statement text rewrites and value
// forms: FOR UPDATE cut, ALTER TABLE ... ADD parenthesized, back-quoted
// names rewritten, the refused literal found by an error position and put
// out of the text as a marker, and the client's DECIMAL and DATETIME forms.
//
// Input: four bytes of settings, then the text.
//   bytes 0-1: the error position (little-endian), bit 15 cleared
//   byte 2:    the SQLCODE: 0 -617, 1 -280, 2 -282, 3 -202 (low two bits);
//              bit 2 the position is the quote itself
//   byte 3:    a qualifier's first and last field (high and low nibble)
// Besides what the sanitizers catch: the FOR UPDATE and ALTER rewrites
// keep every "?" marker; a literal found lies in the text between two
// equal quotes, and putting a marker in its place adds exactly one marker,
// after infMarkersBefore others; a decimal that converts to text converts
// back; a completed DATETIME is 25 characters.
#include <cstring>
#include <string>

#include "drivers/informix/statement/inf_sql_text.h"
#include "drivers/informix/statement/inf_values.h"
#include "fuzz/fuzz_check.h"

namespace {

uint32_t markers(const std::string& text) { return infMarkersBefore(text, uint32_t(text.size())); }

void checkRewrites(const std::string& text) {
  const uint32_t before = markers(text);
  std::string cut = text;
  infCutForUpdate(&cut);
  FUZZ_CHECK(markers(cut) == before);
  std::string altered = text;
  if (infParenthesizeAlterAdd(&altered)) FUZZ_CHECK(altered.size() == text.size() + 3);
  FUZZ_CHECK(markers(altered) == before);
  std::string quoted = text;
  infRewriteBackQuotes(&quoted);
  FUZZ_CHECK(quoted.size() <= 2 * text.size() + 2);
}

void checkLiteral(const std::string& text, int32_t code, int32_t position, bool positionIsQuote) {
  InfLiteral literal;
  if (!infFindRefusedLiteral(text, code, position, positionIsQuote, &literal)) return;
  FUZZ_CHECK(literal.open < literal.close && literal.close < text.size());
  FUZZ_CHECK(text[literal.open] == text[literal.close]);
  FUZZ_CHECK(text[literal.open] == '\'' || text[literal.open] == '"');
  FUZZ_CHECK(literal.value.size() <= literal.close - literal.open - 1);
  const uint32_t before = infMarkersBefore(text, literal.open);
  std::string replaced = text;
  infReplaceLiteral(&replaced, literal, "?");
  FUZZ_CHECK(markers(replaced) == markers(text) + 1);
  FUZZ_CHECK(infMarkersBefore(replaced, literal.open + 1) == before + 1);
}

void checkDecimal(const uint8_t* bytes, size_t size) {
  if (size < sizeof(InfDecimal)) return;
  InfDecimal value;
  std::memcpy(&value, bytes, sizeof(value));
  unsigned char text[infDecimalTextBytes];
  uint32_t length = 0;
  if (!infDecimalToInternal(value, text, &length)) return;
  FUZZ_CHECK(length <= sizeof(text));
  InfDecimal back;
  FUZZ_CHECK(infDecimalFromInternal(text, length, &back));
  unsigned char again[infDecimalTextBytes];
  uint32_t againLength = 0;
  FUZZ_CHECK(infDecimalToInternal(back, again, &againLength));
  FUZZ_CHECK(againLength == length && std::memcmp(again, text, length) == 0);
}

void checkDatetime(const std::string& text, uint8_t fields) {
  const int16_t qualifier = infQualifier(0, fields >> 4, fields & 0xF);
  std::string completed;
  if (infCompleteDatetime(text, qualifier, &completed)) FUZZ_CHECK(completed.size() == 25);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t position = int32_t((data[0] | (data[1] << 8)) & 0x7FFF);
  static const int32_t codes[] = {infLiteralBlob, infLiteralTooLong, infLiteralUnmatched, infLiteralBadChar};
  const int32_t code = codes[data[2] & 3];
  const bool positionIsQuote = (data[2] & 4) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  checkRewrites(text);
  checkLiteral(text, code, position, positionIsQuote);
  checkDecimal(data + 4, size - 4);
  checkDatetime(text, data[3]);
  return 0;
}
