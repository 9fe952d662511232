// Escape clauses in the Oracle dialect; see or7_escapes.h.
//
// A function's native form is a template (BaseConnection::
// writeEscapeTemplate): literal text, and the bytes \1 to \4 standing for the
// function's arguments as written. Arguments that are numbers in arithmetic
// stand in parentheses, so that an expression keeps its meaning.
#include "drivers/oracle/escapes/or7_escapes.h"

#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"

#include <cstring>

namespace {

struct NativeFunction {
  EscapeFunctionType function;
  const char* form;  // the template; null: the same name, arguments as written
  bool rename;       // form is only a new name, the argument list follows as written
};

const NativeFunction nativeFunctions[] = {
    {fnAscii, nullptr, false},       {fnLtrim, nullptr, false},         {fnLength, nullptr, false},
    {fnReplace, nullptr, false},     {fnRtrim, nullptr, false},         {fnSoundex, nullptr, false},
    {fnAbs, nullptr, false},         {fnCos, nullptr, false},           {fnExp, nullptr, false},
    {fnFloor, nullptr, false},       {fnMod, nullptr, false},           {fnPower, nullptr, false},
    {fnRound, nullptr, false},       {fnSign, nullptr, false},          {fnSin, nullptr, false},
    {fnSqrt, nullptr, false},        {fnTan, nullptr, false},
    {fnChar, "CHR", true},           {fnLcase, "LOWER", true},          {fnUcase, "UPPER", true},
    {fnSubstring, "SUBSTR", true},   {fnCeiling, "CEIL", true},         {fnLog, "LN", true},
    {fnTruncate, "TRUNC", true},     {fnIfnull, "NVL", true},
    {fnConcat, "((\1)||(\2))", false},
    {fnInsert, "(SUBSTR(\1,1,\2-1)||\4||SUBSTR(\1,\2+\3))", false},
    {fnLeft, "SUBSTR(\1,1,\2)", false},
    {fnRepeat, "RPAD(\1,(\2)*LENGTH(\1),\1)", false},
    {fnRight, "SUBSTR(\1,-(\2))", false},
    {fnSpace, "RPAD(' ',\1)", false},
    {fnLog10, "LOG(10,\1)", false},
    {fnCurdate, "TRUNC(SYSDATE,'J')", false},
    {fnDayname, "TO_CHAR(\1,'FMDay')", false},
    {fnMonthname, "TO_CHAR(\1,'FMMonth')", false},
    {fnDayofmonth, "TO_NUMBER(TO_CHAR(\1,'DD'))", false},
    {fnDayofweek, "TO_NUMBER(TO_CHAR(\1,'D'))", false},
    {fnDayofyear, "TO_NUMBER(TO_CHAR(\1,'DDD'))", false},
    {fnHour, "TO_NUMBER(TO_CHAR(\1,'HH24'))", false},
    {fnMinute, "TO_NUMBER(TO_CHAR(\1,'MI'))", false},
    {fnMonth, "TO_NUMBER(TO_CHAR(\1,'MM'))", false},
    {fnQuarter, "TO_NUMBER(TO_CHAR(\1,'Q'))", false},
    {fnSecond, "TO_NUMBER(TO_CHAR(\1,'SS'))", false},
    {fnWeek, "TO_NUMBER(TO_CHAR(\1,'WW'))", false},
    {fnYear, "TO_NUMBER(TO_CHAR(\1,'YYYY'))", false},
    {fnNow, "SYSDATE", false},
    {fnUser, "USER", false},
};

KvStatus write(KvReplaceString* text, const char* bytes, size_t length) {
  return text->addBytes(kvU(bytes), uint32_t(length));
}
KvStatus write(KvReplaceString* text, const char* bytes) { return write(text, bytes, std::strlen(bytes)); }

KvStatus notSupported() {
  addOdbcError(stateSyntax, msgEscapeNotSupported);
  return kvFailure;
}

// The arguments in the list "( ... )" at the start of source (length
// bytes): commas at the list's own level, outside quotes, plus one; 0 for
// an empty list.
uint16_t countArguments(const unsigned char* source, uint32_t length) {
  uint32_t i = 0;
  while (i < length && source[i] == ' ') ++i;
  if (i >= length || source[i] != '(') return 0;
  int depth = 0;
  uint16_t commas = 0;
  bool content = false;
  for (; i < length; ++i) {
    const unsigned char c = source[i];
    if (c == '\'' || c == '"') {
      const unsigned char quote = c;
      for (++i; i < length && source[i] != quote; ++i) {
      }
      content = true;
      continue;
    }
    if (c == '(') {
      if (++depth > 1) content = true;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == ',' && depth == 1) {
      ++commas;
    } else if (c != ' ') {
      content = true;
    }
  }
  return content || commas ? uint16_t(commas + 1) : 0;
}

KvStatus function(BaseConnection* connection, KvReplaceString* text, uint32_t length, EscapeFunctionType type) {
  const char* odbcName = escapeFunctionName(type);
  const uint32_t nameBytes = odbcName ? uint32_t(std::strlen(odbcName)) : 0;
  if (!odbcName || nameBytes > length) return notSupported();
  uint32_t rest = length - nameBytes;
  if (type == fnLocate) {
    const uint16_t arguments = countArguments(text->getText() + nameBytes, rest);
    text->skip(nameBytes);
    return connection->writeEscapeTemplate(text, &rest, arguments >= 3 ? "INSTR(\2,\1,\3)" : "INSTR(\2,\1)");
  }
  for (const NativeFunction& f : nativeFunctions) {
    if (f.function != type) continue;
    if (!f.form) {
      text->keep(length);
      return kvSuccess;
    }
    text->skip(nameBytes);
    if (f.rename) {
      if (write(text, f.form) != kvSuccess) return kvFailure;
      text->keep(rest);
      return kvSuccess;
    }
    if (!std::strpbrk(f.form, "\1\2\3\4")) {
      // The function takes no arguments: its empty list goes with it.
      text->skip(rest);
      return write(text, f.form);
    }
    return connection->writeEscapeTemplate(text, &rest, f.form);
  }
  return notSupported();
}

KvStatus wrap(KvReplaceString* text, uint32_t length, const char* before, const char* after) {
  if (write(text, before) != kvSuccess) return kvFailure;
  text->keep(length);
  return write(text, after);
}

// A timestamp keeps its date and time to the second: a DATE has no fraction.
const uint32_t timestampChars = 19;  // "yyyy-mm-dd hh:mm:ss"

}  // namespace

KvStatus or7ExpandNativeEscape(BaseConnection* connection, KvReplaceString* text, uint32_t length,
                               EscapeType type, EscapeFunctionType functionType) {
  switch (type) {
    case escapeDate: return wrap(text, length, "TO_DATE('", "','YYYY-MM-DD')");
    case escapeTime: return wrap(text, length, "TO_DATE('", "','HH24:MI:SS')");
    case escapeTimestamp:
      if (write(text, "TO_DATE('") != kvSuccess) return kvFailure;
      text->keep(length < timestampChars ? length : timestampChars);
      text->skip(length < timestampChars ? 0 : length - timestampChars);
      return write(text, "','YYYY-MM-DD HH24:MI:SS')");
    case escapeFunction: return function(connection, text, length, functionType);
    case escapeOuterJoin: return connection->processOuterJoinEscape(text, length, outerJoinPlusEachTerm);
    case escapeCall: return wrap(text, length, "BEGIN ", "; END;");
    case escapeCallReturn: return wrap(text, length, "BEGIN ? :=", "; END;");
    case escapeLike: return wrap(text, length, "ESCAPE ", "");
    case escapeBinary:
    case escapeBit: break;
  }
  return notSupported();
}
