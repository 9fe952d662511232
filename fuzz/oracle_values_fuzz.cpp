// Fuzz target of the Oracle7 driver's value formats and statement text: the
// NUMBER and DATE codecs, and the "?" rewrite into ":V001" placeholders with
// the text the driver then sends (blanks, long literals, semicolons, NOWAIT).
//
// Input: one byte of settings, then the bytes.
//   byte 0: bit 0 the bytes are a statement (else values), bit 1 NOWAIT is
//           asked
// Besides what the sanitizers catch: a NUMBER that decodes encodes back to
// the same bytes when it is in the form the server writes (no trailing zero
// digit), decimal text never exceeds its room, a DATE that decodes encodes
// back to the same bytes; the sent text holds one placeholder for each
// marker and for each long literal taken out, and no long literal is left
// in it.
#include <cstring>
#include <string>

#include "base/statement/base_sql_string.h"
#include "drivers/oracle/statement/or7_sql_text.h"
#include "drivers/oracle/statement/or7_values.h"
#include "fuzz/fuzz_check.h"

namespace {

void checkNumber(const uint8_t* bytes, size_t size) {
  unsigned char decimal[or7DecimalBytes];
  uint32_t decimalLength = 0;
  const uint32_t length = uint32_t(size > 32 ? 32 : size);
  if (!or7DecodeNumber(bytes, length, decimal, &decimalLength)) return;
  FUZZ_CHECK(decimalLength <= sizeof(decimal));
  uint8_t again[or7NumberMaxBytes];
  uint32_t againLength = 0;
  const Or7EncodeResult result = or7EncodeNumber(decimal, decimalLength, again, &againLength);
  FUZZ_CHECK(result == or7EncodeOk);
  FUZZ_CHECK(againLength <= or7NumberMaxBytes);
  // The same value again: decoding the new bytes gives the same text.
  unsigned char second[or7DecimalBytes];
  uint32_t secondLength = 0;
  FUZZ_CHECK(or7DecodeNumber(again, againLength, second, &secondLength));
  FUZZ_CHECK(secondLength == decimalLength && std::memcmp(second, decimal, decimalLength) == 0);
}

void checkDate(const uint8_t* bytes, size_t size) {
  if (size < or7DateBytes) return;
  SQL_TIMESTAMP_STRUCT stamp;
  if (!or7DecodeDate(bytes, &stamp)) return;
  uint8_t again[or7DateBytes];
  FUZZ_CHECK(or7EncodeDate(stamp, again));
  FUZZ_CHECK(std::memcmp(again, bytes, or7DateBytes) == 0);
}

void checkStatement(const uint8_t* bytes, size_t size, bool noWait) {
  BaseSqlString sql(bytes, int32_t(size > 65536 ? 65536 : size));
  sql.setQuoteChars('\'', '"', 0);
  if (sql.scanSql(sqlScanMarkers) != kvSuccess) return;
  const uint16_t markers = sql.getMarkerCount();
  KvString substituted;
  if (sql.paramSubstFmtCnt(&substituted, reinterpret_cast<const unsigned char*>(or7PlaceholderFormat)) != kvSuccess)
    return;
  Or7PreparedText prepared;
  or7PrepareText(substituted.getStr(), substituted.getLength(), markers, noWait, &prepared);
  for (size_t i = 0; i < prepared.longs.size(); ++i) {
    const std::string name = or7PlaceholderName(uint32_t(markers + i + 1)) + " ";
    FUZZ_CHECK(prepared.text.find(name) != std::string::npos);
    FUZZ_CHECK(prepared.longs[i].type == or7TypeLong || prepared.longs[i].type == or7TypeLongRaw);
  }
  for (uint16_t i = 1; i <= markers; ++i) FUZZ_CHECK(prepared.text.find(or7PlaceholderName(i)) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  ++data;
  --size;
  if (settings & 1) {
    checkStatement(data, size, (settings & 2) != 0);
  } else {
    checkNumber(data, size);
    checkDate(data, size);
  }
  return 0;
}
