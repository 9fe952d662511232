// Values the Transact-SQL drivers hand to the framework's conversions
// (tsql_values.h).
#include "drivers/tsql/statement/tsql_values.h"

// The value is 0.digits times ten to the point: "-001234.50" keeps the digits "123450" with point
// 4, and "0.05" gives "5" with point -1.
bool tsqlDecimalFromText(const std::string& text, std::string* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point)
      point = true;
    else if (c >= '0' && c <= '9')
      (point ? fraction : whole).push_back(c);
    else
      return false;
  }
  std::string digits = whole + fraction;
  int32_t exponent = int32_t(whole.size());
  size_t lead = 0;
  // The last digit is never stripped, so all-zero input keeps one "0". Trailing zeros stay and
  // count toward the 80.
  while (lead + 1 < digits.size() && digits[lead] == '0') {
    ++lead;
    --exponent;
  }
  digits.erase(0, lead);
  // Empty digits ("", "-", ".") and any zero become "0" with point 1, never negative.
  if (digits.empty() || digits == "0") {
    digits = "0";
    exponent = 1;
    negative = false;
  }
  if (digits.size() > 80) return false;
  BaseDecimalHeader header;
  header.point = int16_t(exponent);
  header.digitCount = uint16_t(digits.size());
  header.flags = negative ? uint32_t(decimalNegative) : 0u;
  out->assign(baseDecimalHeaderBytes, '\0');
  basePutDecimalHeader(&(*out)[0], header);
  *out += digits;
  return true;
}
