// The Sybase driver's rules over plain text and numbers (syb_rules.h).
#include "drivers/sybase/statement/syb_rules.h"

#include "util/containers/scanner.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

std::string sybStatementName(uint32_t counter) {
  // Ten bytes fit "S", eight hex digits and the terminator exactly, since each masked byte prints
  // as two digits.
  char name[10];
  std::snprintf(name, sizeof(name), "S%02X%02X%02X%02X", counter & 0xFF, (counter >> 8) & 0xFF,
                (counter >> 16) & 0xFF, (counter >> 24) & 0xFF);
  return name;
}

namespace {

std::string tokenText(const KvToken& token) {
  return std::string(reinterpret_cast<const char*>(token.getText()), token.getLength());
}

bool isMarker(const KvToken& token) { return token.getLength() == 1 && token.getText()[0] == '?'; }
bool isCharacter(const KvToken& token, char c) { return token.getLength() == 1 && token.getText()[0] == c; }

}  // namespace

// form is reset first, but a false return after the name is read can leave procedure filled.
bool sybExamineExec(const std::string& text, SybExecForm* form) {
  *form = SybExecForm();
  KvScanner scanner(kvU(text.c_str()), uint32_t(text.size()));
  KvToken token;
  // The verb is not compared with EXEC; only end of text fails here.
  scanner.getToken(token);  // EXEC or EXECUTE
  if (token.getType() == kvTokenEnd) return false;
  const uint32_t afterVerb = token.getOffset() + token.getLength();
  uint32_t cutFrom = 0, cutTo = 0;
  // A lone "?" as second token begins "? ="; anything else is taken as the procedure name.
  scanner.getToken(token, kvSearchRuns);
  if (isMarker(token)) {
    const uint32_t markerAt = token.getOffset();
    KvToken equals;
    scanner.getToken(equals);
    if (!isCharacter(equals, '=')) return false;
    form->returnStatus = true;
    // In "exec ? = p @a" the cut is offsets 5 to 8, leaving "exec  p @a".
    cutFrom = markerAt;
    cutTo = equals.getOffset() + equals.getLength();
    scanner.getToken(token, kvSearchRuns);
  } else if (token.getLength() > 1 && token.getText()[0] == '?') {
    // "?=" as one run.
    return false;
  }
  // No name after the verb, or after "? =", refuses the form.
  if (token.getType() == kvTokenEnd || token.getLength() == 0) return false;
  form->procedure = tokenText(token);
  // "proc ;2" written apart: the group number joins the name.
  KvToken next;
  scanner.getToken(next);
  if (isCharacter(next, ';')) {
    KvToken number;
    scanner.getToken(number);
    if (number.getType() != kvTokenNumber) return false;
    form->procedure += ";" + tokenText(number);
    scanner.getToken(next);
  }
  // The scan starts at the token already read after the name; with no arguments onlyMarkers stays
  // true, so "exec p" and "exec p ?, ?" are RPCs and "exec p 1" is not.
  bool onlyMarkers = true;
  for (KvToken* t = &next; t->getType() != kvTokenEnd; scanner.getToken(*t)) {
    if (!isMarker(*t) && !isCharacter(*t, ',')) onlyMarkers = false;
  }
  form->rpc = onlyMarkers;
  if (form->rpc) {
    // The RPC text keeps only the name, so "? =" and the argument list both drop out.
    form->text = form->procedure;
  } else if (form->returnStatus) {
    form->text = text.substr(0, cutFrom) + text.substr(cutTo);
  } else {
    form->text = text;
  }
  (void)afterVerb;
  return true;
}

std::vector<uint32_t> sybMarkerOffsets(const std::string& text) {
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The inner loop stops on the closing quote, which the outer ++i steps past; an unterminated
    // quote hides the rest of the text.
    if (c == '\'' || c == '"') {
      // To the closing quote; a doubled one stays inside.
      for (++i; i < text.size(); ++i) {
        if (text[i] != c) continue;
        if (i + 1 < text.size() && text[i + 1] == c) {
          ++i;
          continue;
        }
        break;
      }
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 1;
    } else if (c == '?') {
      // For "select ? , '?' -- ?\n ?" the offsets are 7 and 21.
      offsets.push_back(uint32_t(i));
    }
  }
  return offsets;
}

namespace {

// The words that begin a Transact-SQL statement; each is reserved, so none
// stands bare as a name inside a SELECT.
const char* const statementWords[] = {
    "alter",     "begin",     "checkpoint", "close",   "commit",  "create",    "dbcc",        "deallocate",
    "declare",   "delete",    "disk",       "drop",    "dump",    "exec",      "execute",     "fetch",
    "goto",      "grant",     "if",         "insert",  "kill",    "load",      "open",        "prepare",
    "print",     "raiserror", "readtext",   "reconfigure", "return", "revoke", "rollback",    "save",
    "select",    "set",       "setuser",    "shutdown", "truncate", "update",  "use",         "waitfor",
    "while",     "writetext",
};

// "#t" and "@v" read as single words, and bytes from 0x80 up are word characters, so non-ASCII
// names are not split.
bool isWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c == '@' || c >= 0x80; }
bool isWordPart(unsigned char c) { return isWordStart(c) || std::isdigit(c) || c == '$'; }

// Lower-cased so it can be compared with the lower-case statementWords.
std::string lowered(const std::string& text, size_t from, size_t to) {
  std::string word = text.substr(from, to - from);
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

bool isStatementWord(const std::string& word) {
  for (const char* w : statementWords)
    if (word == w) return true;
  return false;
}

// The end of the quoted text, comment or blank run that starts at i, or i
// when none does.
size_t skipNonCode(const std::string& text, size_t i) {
  const char c = text[i];
  if (c == '\'' || c == '"') {
    for (++i; i < text.size(); ++i) {
      if (text[i] != c) continue;
      if (i + 1 < text.size() && text[i + 1] == c) {
        ++i;
        continue;
      }
      return i + 1;
    }
    return text.size();
  }
  if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
    while (i < text.size() && text[i] != '\n') ++i;
    return i;
  }
  if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
    const size_t end = text.find("*/", i + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  if (std::isspace(static_cast<unsigned char>(c))) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
  }
  return i;
}

}  // namespace

bool sybIsOneStatement(const std::string& text) {
  // depth counts open parentheses; previous and beforePrevious hold the last two top-level words
  // for the UNION [ALL] SELECT and FOR UPDATE exceptions.
  int depth = 0;
  bool afterSeparator = false;
  std::string previous, beforePrevious;
  bool firstWord = true;
  for (size_t i = 0; i < text.size();) {
    const size_t skipped = skipNonCode(text, i);
    // skipNonCode skips a "-" or "/" only when it opens a comment, so a skipped run starting with
    // a blank, "-" or "/" is not code, and any other is quoted text.
    const bool blank = skipped > i && (std::isspace(static_cast<unsigned char>(text[i])) ||
                                       text[i] == '-' || text[i] == '/');
    if (skipped > i) {
      // Quoted text is code; blanks and comments are not.
      if (!blank && depth == 0 && afterSeparator) return false;
      i = skipped;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // "select 1;  -- x" is one statement; "select 1; select 2" is not.
    if (depth == 0 && afterSeparator) return false;
    if (c == '(') {
      ++depth;
      ++i;
      continue;
    }
    if (c == ')') {
      if (depth > 0) --depth;
      ++i;
      continue;
    }
    // Inside parentheses nothing is examined, so a subquery's SELECT is not a second statement.
    if (depth > 0) {
      ++i;
      continue;
    }
    if (c == ';') {
      afterSeparator = true;
      ++i;
      continue;
    }
    if (!isWordStart(c) && !std::isdigit(c)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && isWordPart(static_cast<unsigned char>(text[end]))) ++end;
    const std::string word = lowered(text, i, end);
    // A word right after "." such as "t.update" is a qualified name, not a statement.
    const bool qualified = i > 0 && text[i - 1] == '.';
    // The first word is exempt: "select a from t union all select b from u" is one statement,
    // "select a from t select b from u" is not.
    if (!firstWord && !qualified && isStatementWord(word)) {
      const bool unionSelect = word == "select" && (previous == "union" || (previous == "all" && beforePrevious == "union"));
      const bool forUpdate = word == "update" && previous == "for";
      if (!unionSelect && !forUpdate) return false;
    }
    firstWord = false;
    beforePrevious = previous;
    previous = word;
    i = end;
  }
  return true;
}

bool sybIsExec(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  if (text.size() - i < 4) return false;
  static const char exec[] = "exec";
  // OR-ing 0x20 folds ASCII capitals to lower case, so "EXEC", "Exec" and "execute" all match.
  for (size_t k = 0; k < 4; ++k)
    if (char(text[i + k] | 0x20) != exec[k]) return false;
  return true;
}

bool sybPrepareRefusedByFailedCommand(int32_t lastNative) { return lastNative == 2782 || lastNative == 124; }

bool sybPrepareRefusedByFailedResults(int32_t lastNative, int32_t firstNative) {
  return lastNative == 192 || firstNative == 111;
}

bool sybIsRerunError(int32_t native) {
  return native == 3803 || native == 3804 || native == 7726 || native == 7773;
}

bool sybIsolationCommand(uint32_t level, std::string* command) {
  // Any other level returns false and leaves command untouched.
  const char* number = level == SQL_TXN_READ_COMMITTED ? "1" : level == SQL_TXN_SERIALIZABLE ? "3" : nullptr;
  if (!number) return false;
  *command = std::string("set transaction isolation level ") + number;
  return true;
}

uint32_t sybNumericBytes(int precision) {
  if (precision < 1) precision = 1;
  if (precision > 77) precision = 77;
  // The bytes of 10^precision - 1: log2(10) bits a digit, rounded up to
  // whole bytes.
  const double bits = std::ceil(double(precision) * 3.321928094887362);
  // Precision 10: 33.2 bits rounded up to 34, (34 + 7) / 8 = 5 bytes; precision 77 needs 256 bits,
  // 32 bytes.
  uint32_t bytes = uint32_t((bits + 7) / 8);
  return bytes ? bytes : 1;
}

bool sybNumericToText(const uint8_t* bytes, uint32_t length, int precision, int scale, std::string* text,
                      bool* isNull) {
  text->clear();
  *isNull = length <= 1;
  // NULL is tested before precision and scale, so an empty value reads as NULL whatever they are.
  if (*isNull) return true;
  if (precision < 1 || precision > 77 || scale < 0 || scale > precision) return false;
  // The magnitude in base 256, divided by 10 again and again: each
  // remainder is the next digit from the right.
  std::vector<uint8_t> magnitude(bytes + 1, bytes + length);
  // The copy leaves out the sign byte; exactly precision digits are made, leading zeros included:
  // sign 0 and bytes 0x30 0x39 (12345) at precision 5, scale 2 give "123.45".
  std::string digits(size_t(precision), '0');
  for (int i = precision - 1; i >= 0; --i) {
    uint32_t remainder = 0;
    for (uint8_t& byte : magnitude) {
      const uint32_t current = remainder * 256 + byte;
      byte = uint8_t(current / 10);
      remainder = current % 10;
    }
    digits[size_t(i)] = char('0' + remainder);
  }
  // A magnitude not worked down to zero has more digits than precision allows.
  for (uint8_t byte : magnitude)
    if (byte) return false;
  if (bytes[0]) text->push_back('-');
  // The integer part loses its leading zeros but one: precision 10, scale 3 and value 50 give
  // digits 0000000050 and text "0.050".
  size_t start = 0;
  while (start + 1 < size_t(precision - scale) && digits[start] == '0') ++start;
  if (precision > scale)
    text->append(digits, start, size_t(precision - scale) - start);
  else
    text->push_back('0');
  if (scale > 0) {
    text->push_back('.');
    text->append(digits, size_t(precision - scale), std::string::npos);
  }
  return true;
}

// bytes must have room for sybNumericBytes(precision) + 1 bytes.
bool sybNumericFromText(const std::string& text, int precision, int scale, uint8_t* bytes, uint32_t* length) {
  if (precision < 1 || precision > 77 || scale < 0 || scale > precision) return false;
  // Only spaces may surround the number; a sign may precede the digits.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  bool point = false, any = false;
  // At most one point; any other character fails, and "." alone fails for want of a digit.
  for (; i < text.size() && text[i] != ' '; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      (point ? fraction : whole).push_back(c);
      any = true;
    } else {
      return false;
    }
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (!any || i != text.size()) return false;
  // Round the fraction to scale digits, half away from zero.
  bool roundUp = fraction.size() > size_t(scale) && fraction[size_t(scale)] >= '5';
  // At scale 2, "1.235" rounds up on its third fraction digit to digits "124"; at scale 1, "9.99"
  // carries through every nine to "100", that is 10.0.
  fraction.resize(size_t(scale), '0');
  std::string digits = whole + fraction;
  if (roundUp) {
    int k = int(digits.size()) - 1;
    for (; k >= 0 && digits[size_t(k)] == '9'; --k) digits[size_t(k)] = '0';
    if (k < 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[size_t(k)];
  }
  size_t first = digits.find_first_not_of('0');
  // An all-zero value becomes empty, which also makes its sign byte 0 below.
  digits = first == std::string::npos ? std::string() : digits.substr(first);
  // The limit counts fraction digits too: precision 5, scale 2 takes up to 999.99.
  if (digits.size() > size_t(precision)) return false;
  // Decimal digits to base 256, most significant byte first.
  const uint32_t size = sybNumericBytes(precision);
  std::vector<uint8_t> magnitude(size, 0);
  for (char c : digits) {
    uint32_t carry = uint32_t(c - '0');
    // Each decimal digit multiplies the base-256 number by 10 and adds itself, from the least
    // significant byte up.
    for (size_t k = size; k-- > 0;) {
      const uint32_t current = uint32_t(magnitude[k]) * 10 + carry;
      magnitude[k] = uint8_t(current & 0xFF);
      carry = current >> 8;
    }
    if (carry) return false;
  }
  bytes[0] = negative && !digits.empty() ? 1 : 0;
  std::memcpy(bytes + 1, magnitude.data(), size);
  *length = size + 1;
  return true;
}
