// Fuzz target of the text driver's table definitions: a definition given
// in a statement, and the guess over a file. The first input byte picks the
// table type, the first-line flag, the rows to scan and whether a
// definition text follows (up to the next zero byte); the rest is the file.
// A definition parsed holds at most txtMaxColumns columns, each with a
// length; a guess holds 1 to txtMaxColumns columns whose names are not
// empty, at most 32 bytes and (without a given definition) different
// without regard to case, whose text widths lie within txtMaxColumnBytes,
// whose numbers have at most 15 digits and whose dates carry a mask that
// reads its own written form.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/handles/base_error_list.h"
#include "drivers/text/guess/txt_guess.h"
#include "drivers/text/statement/txt_sql_def.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/text_fuzz_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KvErrorList list(nullptr, 1);
  KvErrorKeeper::setErrorList(&list);
  list.clearErrors();
  if (size == 0) return 0;
  const uint8_t options = data[0];
  ++data;
  --size;
  TxtGuessOptions guess;
  guess.tableType = options & 3;
  guess.delimiter = guess.tableType == txtTableCharacter ? ';' : ',';
  guess.firstLineNames = (options & 4) != 0;
  guess.scanRows = (options & 8) ? 0 : 3;
  guess.dayFirst = (options & 16) != 0;

  TxtTableDef given;
  bool haveGiven = false;
  if (options & 32) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t length = end ? size_t(end - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), length);
    data += end ? length + 1 : length;
    size -= end ? length + 1 : length;
    given.tableType = guess.tableType;
    given.delimiter = guess.delimiter;
    given.firstLineNames = guess.firstLineNames;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    if (txtParseTableDefinition(&p, &given) == kvSuccess) {
      haveGiven = true;
      FUZZ_CHECK(p >= reinterpret_cast<const unsigned char*>(text.c_str()) &&
                 p <= reinterpret_cast<const unsigned char*>(text.c_str()) + text.size());
      FUZZ_CHECK(given.columns.size() <= txtMaxColumns);
      FUZZ_CHECK(given.tableType <= txtTableFixed);
      for (const TxtColumnDef& c : given.columns) {
        FUZZ_CHECK(c.length >= 1);
        FUZZ_CHECK(uint64_t(c.offset) + c.length <= uint64_t(txtMaxColumns) * 9999u);
        FUZZ_CHECK(c.type == 'V' || c.type == 'N' || c.type == 'D');
      }
    }
    list.clearErrors();
  }

  FuzzBytes file(data, size);
  TxtTableDef def;
  if (txtGuessTable(&file, guess, haveGiven ? &given : nullptr, &def) != kvSuccess) return 0;
  FUZZ_CHECK(!def.columns.empty());
  FUZZ_CHECK(def.columns.size() <= txtMaxColumns || (haveGiven && def.columns.size() == given.columns.size()));
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const TxtColumnDef& c = def.columns[i];
    FUZZ_CHECK(!c.name.empty() && c.name.size() <= txtMaxNameBytes);
    const bool laidOver = haveGiven && i < given.columns.size();
    if (!haveGiven)
      for (size_t j = 0; j < i; ++j) FUZZ_CHECK(strcasecmp(def.columns[j].name.c_str(), c.name.c_str()) != 0);
    if (laidOver) continue;
    FUZZ_CHECK(c.length >= 1 && c.length <= txtMaxColumnBytes);
    if (c.type == 'V') FUZZ_CHECK(c.precision == c.length);
    if (c.type == 'N') FUZZ_CHECK(c.precision >= 1 && c.precision <= 15 && uint32_t(c.scale) <= c.precision);
    if (c.type == 'D') {
      FUZZ_CHECK(c.mask[0] != 0);
      unsigned char written[64];
      FUZZ_CHECK(txtWriteDate(c.mask, 1995, 7, 4, written, sizeof(written)) == kvSuccess);
      int16_t y = 0;
      uint16_t m = 0, d = 0;
      FUZZ_CHECK(txtParseDate(written, uint32_t(std::strlen(reinterpret_cast<char*>(written))), c.mask, &y, &m,
                              &d) == kvSuccess);
      FUZZ_CHECK(y == 1995 && m == 7 && d == 4);
    }
  }
  list.clearErrors();
  return 0;
}
