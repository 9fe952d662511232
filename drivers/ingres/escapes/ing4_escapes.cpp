// Escape clauses in the Ingres dialect; see ing4_escapes.h.
//
// A function is renamed (its argument list follows as written), or written
// from a template whose bytes \1 and \2 stand for its arguments
// (BaseConnection::writeEscapeTemplate), or its name and opening parenthesis
// are replaced by a text that already holds the first argument (CURDATE, NOW,
// the date parts).
#include "drivers/ingres/escapes/ing4_escapes.h"

#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"

#include <cstring>
#include <string>

namespace {

// How a table row turns into Ingres text: rename writes the row's text in place of the ODBC name
// and keeps the argument list as written; replaceOpen drops the name, the blanks and the "(" and
// writes text that already holds the opening of the call; write hands the row's template to the
// connection.
enum class Form { rename, replaceOpen, write };

struct NativeFunction {
  EscapeFunctionType function;
  Form form;
  const char* text;
};

// Searched from the top for the escape's function, so the first row for a function decides its
// form. DATABASE has no row here, as function answers it before this table is read.
const NativeFunction nativeFunctions[] = {
    {fnConcat, Form::rename, "concat"},
    {fnLcase, Form::rename, "lowercase"},
    {fnLeft, Form::rename, "left"},
    {fnRight, Form::rename, "right"},
    {fnRtrim, Form::rename, "trim"},
    {fnUcase, Form::rename, "uppercase"},
    {fnAbs, Form::rename, "abs"},
    {fnAtan, Form::rename, "atan"},
    {fnCos, Form::rename, "cos"},
    {fnExp, Form::rename, "exp"},
    {fnLog, Form::rename, "log"},
    {fnMod, Form::rename, "mod"},
    {fnSin, Form::rename, "sin"},
    {fnSqrt, Form::rename, "sqrt"},
    {fnIfnull, Form::rename, "ifnull"},
    {fnUser, Form::rename, "username"},
    {fnLtrim, Form::write, "trim(left(\x01))"},
    {fnLength, Form::write, "(length(\x01+'z')-1)"},
    {fnLocate, Form::write, "mod(locate(\x02,\x01),size(\x02)+1)"},
    {fnLog10, Form::write, "(log(\x01)/log(10))"},
    {fnCurdate, Form::replaceOpen, "date('today'"},
    {fnNow, Form::replaceOpen, "date('now'"},
    {fnDayofmonth, Form::replaceOpen, "date_part('day',"},
    {fnHour, Form::replaceOpen, "date_part('hour',"},
    {fnMinute, Form::replaceOpen, "date_part('minute',"},
    {fnMonth, Form::replaceOpen, "date_part('month',"},
    {fnQuarter, Form::replaceOpen, "date_part('quarter',"},
    {fnSecond, Form::replaceOpen, "date_part('second',"},
    {fnYear, Form::replaceOpen, "date_part('year',"},
};

KvStatus write(KvReplaceString* text, const std::string& bytes) {
  return text->addBytes(kvU(bytes.c_str()), uint32_t(bytes.size()));
}

// A function or clause that has no Ingres form: a syntax-state error, and the escape fails.
KvStatus notSupported() {
  addOdbcError(stateSyntax, msgEscapeNotSupported);
  return kvFailure;
}

// An escape whose form is known but whose text cannot be read, such as a missing "(" or a call
// without its parentheses.
KvStatus badEscape() {
  addOdbcError(stateSyntax, msgBadEscape);
  return kvFailure;
}

// The offset of the argument list's "(" in the unread rest (rest bytes),
// after blanks; rest when there is none.
uint32_t openingParenthesis(const KvReplaceString* text, uint32_t rest) {
  // Reads from the current position of text, so the name must already have been skipped. Example:
  // a rest of " (d)" gives 1.
  const unsigned char* p = text->getText();
  uint32_t i = 0;
  while (i < rest && p[i] == ' ') ++i;
  return i < rest && p[i] == '(' ? i : rest;
}

// The escape body of length bytes starts at text's current position, and its first bytes are taken
// as the ODBC name. rest counts what follows the name. Example: "UCASE(a)" has length 8, nameBytes
// 5 and rest 3; the rename form skips "UCASE", writes "uppercase" and keeps "(a)".
KvStatus function(BaseConnection* connection, KvReplaceString* text, uint32_t length, EscapeFunctionType type,
                  const unsigned char* databaseName) {
  const char* odbcName = escapeFunctionName(type);
  const uint32_t nameBytes = odbcName ? uint32_t(std::strlen(odbcName)) : 0;
  if (!odbcName || nameBytes > length) return notSupported();
  uint32_t rest = length - nameBytes;
  // Any arguments are dropped with the whole body. A null database name gives ''; O'Brien gives
  // 'O''Brien'.
  if (type == fnDatabase) {
    // The name as a literal: its quotes doubled, so that no name ends it.
    text->skip(length);
    std::string literal = "'";
    for (const unsigned char* c = databaseName ? databaseName : kvU(""); *c; ++c) {
      literal += char(*c);
      if (*c == '\'') literal += '\'';
    }
    return write(text, literal + "'");
  }
  for (const NativeFunction& f : nativeFunctions) {
    if (f.function != type) continue;
    text->skip(nameBytes);
    switch (f.form) {
      case Form::rename:
        if (write(text, f.text) != kvSuccess) return kvFailure;
        text->keep(rest);
        return kvSuccess;
      // Example: for "MONTH(d)", rest is "(d)" and open is 0. One byte is skipped,
      // "date_part('month'," is written and "d)" is kept. "CURDATE()" becomes date('today').
      case Form::replaceOpen: {
        const uint32_t open = openingParenthesis(text, rest);
        if (open == rest) return badEscape();
        text->skip(open + 1);
        if (write(text, f.text) != kvSuccess) return kvFailure;
        text->keep(rest - open - 1);
        return kvSuccess;
      }
      // rest goes by address, as writeEscapeTemplate takes it, and the template's \1 and \2 are
      // filled from the argument list.
      case Form::write:
        return connection->writeEscapeTemplate(text, &rest, f.text);
    }
  }
  // Reached for a name escapeFunctionName knows that has no row in nativeFunctions.
  return notSupported();
}

// A date literal's "-" become "_"; at most chars characters are kept.
KvStatus dateLiteral(KvReplaceString* text, uint32_t length, uint32_t chars) {
  const uint32_t kept = length < chars ? length : chars;
  std::string literal(reinterpret_cast<const char*>(text->getText()), kept);
  const size_t dateEnd = literal.find(' ');
  for (size_t i = 0; i < literal.size() && i < dateEnd; ++i)
    if (literal[i] == '-') literal[i] = '_';
  text->skip(length);
  return write(text, "'" + literal + "'");
}

// Trailing blanks are ignored; the body must then end in ")" and hold a "(". Example: "p(a, b) "
// gives the name "p" and the arguments "a, b", written as "EXEC p a, b". "p()" gives "EXEC p ".
KvStatus call(KvReplaceString* text, uint32_t length) {
  const unsigned char* p = text->getText();
  uint32_t end = length;
  while (end > 0 && p[end - 1] == ' ') --end;
  const void* open = std::memchr(p, '(', end);
  if (!open || end == 0 || p[end - 1] != ')') return badEscape();
  const uint32_t openAt = uint32_t(static_cast<const unsigned char*>(open) - p);
  uint32_t nameEnd = openAt;
  while (nameEnd > 0 && p[nameEnd - 1] == ' ') --nameEnd;
  uint32_t nameStart = 0;
  while (nameStart < nameEnd && p[nameStart] == ' ') ++nameStart;
  const std::string name(reinterpret_cast<const char*>(p + nameStart), nameEnd - nameStart);
  const std::string arguments(reinterpret_cast<const char*>(p + openAt + 1), end - 1 - (openAt + 1));
  text->skip(length);
  return write(text, "EXEC " + name + " " + arguments);
}

// A timestamp keeps its date and time to the second.
const uint32_t timestampChars = 19;  // "yyyy-mm-dd hh:mm:ss"

}  // namespace

// Each case consumes the whole body of length bytes. A time is kept as written between quotes, and
// a like escape's body follows "ESCAPE ".
KvStatus ing4ExpandNativeEscape(BaseConnection* connection, KvReplaceString* text, uint32_t length, EscapeType type,
                                EscapeFunctionType functionType, const unsigned char* databaseName) {
  switch (type) {
    case escapeTime:
      if (write(text, "'") != kvSuccess) return kvFailure;
      text->keep(length);
      return write(text, "'");
    case escapeDate: return dateLiteral(text, length, length);
    case escapeTimestamp: return dateLiteral(text, length, timestampChars);
    case escapeFunction: return function(connection, text, length, functionType, databaseName);
    case escapeLike:
      if (write(text, "ESCAPE ") != kvSuccess) return kvFailure;
      text->keep(length);
      return kvSuccess;
    case escapeCall: return call(text, length);
    default: return notSupported();
  }
}
