// Fuzz target of the Ingres driver's value replacement and value texts: a
// statement's literals taken out as parameters, and the DATE text and SQL
// level the server hands over.
//
// Input: one byte of settings, then the bytes.
//   byte 0: bits 0-1 the statement's kind (DELETE, INSERT, UPDATE,
//           SELECT), bits 2-3 RepeatedSelects (0-2)
// Besides what the sanitizers catch: a replacement that succeeds leaves one
// "?" more for each literal it took, never lengthens the text, and a failure
// names a position inside it; blanking keeps the length; a DATE text that
// parses is a valid timestamp and formats back to the same day.
#include <cstring>
#include <string>

#include "base/statement/base_sql_string.h"
#include "drivers/ingres/statement/ing4_replace.h"
#include "drivers/ingres/statement/ing4_values.h"
#include "fuzz/fuzz_check.h"

namespace {

const int kinds[] = {sqlVerbDelete, sqlVerbInsert, sqlVerbUpdate, sqlVerbSelect};

void checkReplace(const std::string& text, int kind, int repeatedSelects) {
  Ing4Replacement out;
  if (!ing4ReplaceValues(text, kind, repeatedSelects, &out)) {
    FUZZ_CHECK(out.errorPosition >= 1 && out.errorPosition <= text.size());
    return;
  }
  FUZZ_CHECK(out.text.size() <= text.size());
  if (!out.repeated) {
    FUZZ_CHECK(out.literals.empty() && out.text == text);
    return;
  }
  const size_t before = ing4SplitAtMarkers(text).size();
  const size_t after = ing4SplitAtMarkers(out.text).size();
  FUZZ_CHECK(after == before + out.literals.size());
  for (const Ing4Literal& literal : out.literals) {
    if (literal.kind == Ing4Literal::number) FUZZ_CHECK(!literal.value.empty());
    if (literal.kind == Ing4Literal::null) FUZZ_CHECK(literal.value.empty());
  }
}

void checkValues(const std::string& bytes) {
  SQL_TIMESTAMP_STRUCT stamp;
  if (ing4ParseDate(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()), &stamp)) {
    char text[ing4StampTextChars + 1];
    FUZZ_CHECK(ing4FormatStamp(stamp, text));
    SQL_TIMESTAMP_STRUCT again;
    FUZZ_CHECK(ing4ParseDate(reinterpret_cast<const unsigned char*>(text), ing4StampTextChars, &again));
    FUZZ_CHECK(std::memcmp(&again, &stamp, sizeof(stamp)) == 0);
  }
  std::string version;
  if (ing4DbmsVersion(bytes, &version)) FUZZ_CHECK(version.size() == 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  const uint8_t settings = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  checkReplace(text, kinds[settings & 3], (settings >> 2) & 3);
  std::string blanked = text;
  ing4BlankWhiteSpace(&blanked);
  FUZZ_CHECK(blanked.size() == text.size());
  FUZZ_CHECK(ing4WithoutRepeated(text).size() <= text.size());
  ing4StatementKind(text);
  checkValues(text);
  return 0;
}
