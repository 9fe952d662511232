// Escape clauses in the Informix dialect; see inf_escapes.h.
#include "drivers/informix/escapes/inf_escapes.h"

#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"

#include <cstring>

namespace {

// Appends a NUL-terminated string without its terminator.
KvStatus write(KvReplaceString* text, const char* bytes) {
  return text->addBytes(kvU(bytes), uint32_t(std::strlen(bytes)));
}

// Every refused escape goes through here, so all of them report the same state and message and
// fail the expansion.
KvStatus notSupported() {
  addOdbcError(stateSyntax, msgEscapeNotSupported);
  return kvFailure;
}

// The argument (length bytes at the cursor) between single quotes.
KvStatus quoted(KvReplaceString* text, uint32_t length) {
  if (write(text, "'") != kvSuccess) return kvFailure;
  text->keep(length);
  return write(text, "'");
}

// yyyy-mm-dd as 'mm-dd-yyyy': the year goes behind month and day.
KvStatus date(KvReplaceString* text, uint32_t length) {
  const unsigned char* source = text->getText();
  const void* firstDash = std::memchr(source, '-', length);
  const uint32_t yearLength = firstDash ? uint32_t(static_cast<const unsigned char*>(firstDash) - source) : length;
  if (!firstDash || yearLength == 0 || yearLength + 1 >= length ||
      !std::memchr(source + yearLength + 1, '-', length - yearLength - 1)) {
    addOdbcError(stateSyntax, msgBadDateEscape);
    return kvFailure;
  }
  // The year is read before the writes move the text.
  const std::string year(reinterpret_cast<const char*>(source), yearLength);
  text->skip(yearLength + 1);
  if (write(text, "'") != kvSuccess) return kvFailure;
  text->keep(length - yearLength - 1);
  if (write(text, "-") != kvSuccess || text->addBytes(kvU(year.data()), uint32_t(year.size())) != kvSuccess)
    return kvFailure;
  return write(text, "'");
}

enum : uint32_t { timestampMostChars = 25, timestampSecondsChars = 19 };

// A 19-byte argument is kept whole and ends in ".'". A 29-byte one keeps 25 bytes, drops the last
// 4, and ends in "'".
KvStatus timestamp(KvReplaceString* text, uint32_t length) {
  const uint32_t kept = length < timestampMostChars ? length : timestampMostChars;
  if (write(text, "'") != kvSuccess) return kvFailure;
  text->keep(kept);
  text->skip(length - kept);
  return write(text, length == timestampSecondsChars ? ".'" : "'");
}

// Functions whose native form is another name with the argument list as
// written.
struct Renamed {
  EscapeFunctionType function;
  const char* name;
};
const Renamed renamed[] = {
    {fnLength, "LENGTH"}, {fnRound, "ROUND"}, {fnTruncate, "TRUNC"},
    {fnDayofmonth, "DAY"}, {fnMonth, "MONTH"}, {fnYear, "YEAR"},
};

// rest is the length after the ODBC name, i.e. the argument list. A renamed function swaps the
// name and keeps rest. For example, TRUNCATE(x,2) skips 8 bytes, writes TRUNC and keeps "(x,2)".
// An unknown name, or an argument shorter than the name, is refused.
KvStatus function(BaseConnection* connection, const unsigned char* databaseName, KvReplaceString* text,
                  uint32_t length, EscapeFunctionType type) {
  const char* odbcName = escapeFunctionName(type);
  const uint32_t nameBytes = odbcName ? uint32_t(std::strlen(odbcName)) : 0;
  if (!odbcName || nameBytes > length) return notSupported();
  uint32_t rest = length - nameBytes;
  for (const Renamed& r : renamed) {
    if (r.function != type) continue;
    text->skip(nameBytes);
    if (write(text, r.name) != kvSuccess) return kvFailure;
    text->keep(rest);
    return kvSuccess;
  }
  switch (type) {
    case fnCurdate:
    case fnUser:
      // The arguments go with the function.
      text->skip(length);
      return write(text, type == fnCurdate ? "DATE(TODAY)" : "USER");
    case fnDatabase: {
      text->skip(length);
      // The name as a string literal: a quote inside it is doubled, so that
      // the name can never end the literal and run on as SQL.
      const unsigned char* name = databaseName ? databaseName : kvU("");
      return text->addQuotedBytes(name, uint32_t(std::strlen(kvC(name))), '\'');
    }
    // One is added to the WEEKDAY result, so a WEEKDAY of 0 comes out as 1.
    case fnDayofweek:
      text->skip(nameBytes);
      if (write(text, "(WEEKDAY") != kvSuccess ||
          connection->copyEscapeArgument(text, &rest, 1, copyParens | copyEndCheck) != kvSuccess)
        return kvFailure;
      return write(text, "+1)");
    // The first argument, then "||", then the second, with nothing around them.
    case fnConcat:
      text->skip(nameBytes);
      if (connection->copyEscapeArgument(text, &rest, 1, 0) != kvSuccess || write(text, "||") != kvSuccess)
        return kvFailure;
      return connection->copyEscapeArgument(text, &rest, 2, copyEndCheck);
    default:
      return notSupported();
  }
}

// Writes before, then keeps the argument unchanged.
KvStatus prefixed(KvReplaceString* text, uint32_t length, const char* before) {
  if (write(text, before) != kvSuccess) return kvFailure;
  text->keep(length);
  return kvSuccess;
}

}  // namespace

KvStatus infExpandNativeEscape(BaseConnection* connection, const unsigned char* databaseName, KvReplaceString* text,
                               uint32_t length, EscapeType type, EscapeFunctionType functionType) {
  switch (type) {
    case escapeTime:
    case escapeBinary: return quoted(text, length);
    case escapeDate: return date(text, length);
    case escapeTimestamp: return timestamp(text, length);
    case escapeFunction: return function(connection, databaseName, text, length, functionType);
    case escapeOuterJoin: return connection->processOuterJoinEscape(text, length, outerJoinCommaOuter);
    case escapeLike: return prefixed(text, length, "ESCAPE ");
    case escapeCall: return prefixed(text, length, "EXECUTE PROCEDURE ");
    // Call-with-return and bit escapes fall through to the refusal below.
    case escapeCallReturn:
    case escapeBit: break;
  }
  return notSupported();
}
