// The expression compiler's operands: literals (text, numbers, logicals,
// brace dates and times, NULL), parameter markers, CURRENT OF, select-list
// positions, and column names resolved over the FROM tables of the query
// and of its enclosing queries. See flat_compiler.h.
#include "flat/expr/flat_compiler_internal.h"

#include "base/handles/base_messages.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/exec/flat_param_values.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_date_keys.h"
#include "flat/expr/flat_evaluator.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_descriptor.h"
#include "flat/sql/flat_select_field.h"
#include "flat/sql/flat_select_parser.h"
#include "flat/sql/flat_sql_token.h"
#include "util/charsets/charset.h"
#include "util/memory/ram.h"
#include "util/containers/str_functions.h"

#include <charconv>
#include <cstring>

namespace flatcompile {

namespace {

// A ramAlloc copy that frees itself.
class Text {
 public:
  // Holds at most one ramAllocStr copy: set frees the previous copy before taking a new one, and
  // the destructor frees whatever is left, so every early return in name() and notFound() releases
  // its texts.
  Text() = default;
  ~Text() { ramFree(text_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  KvStatus set(const unsigned char* text, uint32_t length) {
    ramFree(text_);
    // A null copy is reported as kvFailure; callers read the copy as a NUL-terminated string
    // (strlen and strcmp below).
    text_ = ramAllocStr(text, length);
    return text_ ? kvSuccess : kvFailure;
  }
  const unsigned char* get() const { return text_; }

 private:
  unsigned char* text_ = nullptr;
};

// Letters, the underscore and every byte from 0x80 up can start a word, so names in extended or
// DBCS characters can be function names too.
bool isWordStart(unsigned char c) { return kvCharIsAlpha(c) || c == '_' || c >= 0x80; }

// 3923 naming the name as written: qualifier.column or column.
KvStatus notFound(const unsigned char* qualifier, const unsigned char* column) {
  // The joined text needs q + c + 2 bytes: one for the dot and one for the NUL that memcpy takes
  // from column (c + 1 bytes). For example, "t" and "a" give 4 bytes, "t.a".
  Text full;
  if (qualifier) {
    const size_t q = std::strlen(reinterpret_cast<const char*>(qualifier));
    const size_t c = std::strlen(reinterpret_cast<const char*>(column));
    unsigned char* joined = static_cast<unsigned char*>(ramAlloc(uint32_t(q + c + 2)));
    if (joined) {
      std::memcpy(joined, qualifier, q);
      joined[q] = '.';
      std::memcpy(joined + q + 1, column, c + 1);
      addFlatError(stateColumnNotFound, msgFieldNotFound) << joined;
      ramFree(joined);
    }
    return kvFailure;
  }
  addFlatError(stateColumnNotFound, msgFieldNotFound) << column;
  return kvFailure;
}

// An empty text counts as all digits; the only caller passes a number token.
bool allDigits(const unsigned char* text) {
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

}  // namespace

// Reads exactly one operand, compiles it into code_ and pushes it onto s. Prefix operators are
// handled inside the loop: unary plus is dropped, while minus and NOT become operators 1 and 2 of
// the operator table. The loop then runs on until a real operand has been read.
KvStatus FlatCompiler::operand(const unsigned char** text, uint16_t mode, Stacks& s) {
  for (;;) {
    FlatToken token;
    if (token.read(text, flatScanOperand) != kvSuccess) return kvFailure;
    // An end, a comma or a ")" where an operand is due means the operand is missing.
    if (token.isEnd() || token.is(",") || token.is(")")) {
      addFlatSyntaxError(msgValueExpected);
      return kvFailure;
    }
    if (token.is("(")) return parenthesis(text, mode, s);
    if (token.is("+")) continue;  // unary plus
    if (token.is("-") || token.is("NOT")) {
      // The same prefix operator twice in a row cancels out.
      uint16_t index = token.is("-") ? 1 : 2;
      // The operand depth still being equal to the operand count means no operand came between the
      // two operators. For example, "- - 5" pushes operator 1 and then pops it, so 5 is compiled
      // plain; "NOT NOT x" works the same way.
      if (s.operatorCount > 0 && s.operators[s.operatorCount - 1].index == index &&
          s.operators[s.operatorCount - 1].operandDepth == s.operandCount) {
        --s.operatorCount;
        continue;
      }
      if (pushOperator(s, index) != kvSuccess) return kvFailure;
      continue;
    }

    Operand result;
    // codeStart marks where this operand's instructions begin in the program, before any of them
    // are emitted.
    result.codeStart = code_->getLength();
    const unsigned char first = token.first();
    if (isWordStart(first) && !token.isQuoted()) {
      FlatToken next;
      // peek does not consume the token. An unquoted word directly followed by "(" is a
      // quantifier, an aggregate or a function call, and never a column.
      if (peek(*text, flatScanOperator, &next) != kvSuccess) return kvFailure;
      if (next.is("(")) {
        if (token.is("ANY") || token.is("ALL")) {
          // ANY and ALL before a parenthesis are accepted only in SELECT statements.
          if (statement_->getStatementKind() != flatKindSelect) {
            addFlatSyntaxError(msgUnknownStatement);
            return kvFailure;
          }
          return quantified(text, token.is("ANY") ? 38 : 40, s);
        }
        static const char* const aggregates[] = {"COUNT", "SUM", "AVG", "MIN", "MAX"};
        for (const char* word : aggregates) {
          if (!token.is(word)) continue;
          KvStatus status = aggregate(token, text, mode, &result);
          if (status != kvSuccess) return kvFailure;
          // aggregate leaves result.type at flatTypeNone when it declines the word. The same token
          // is then looked up in the function table below.
          if (result.type != flatTypeNone) return pushOperand(s, result);
          break;  // MIN or MAX of two arguments: the functions
        }
        const FlatFunctionEntry* functions = flatFunctionTable();
        // The 35 entries are scanned in order, and the first name that matches is compiled.
        for (uint16_t i = 0; i < flatFunctionCount; ++i) {
          if (!token.is(functions[i].name)) continue;
          if (function(&functions[i], text, mode, &result) != kvSuccess) return kvFailure;
          return pushOperand(s, result);
        }
        addFlatSyntaxError(msgUnknownFunction) << token.getText();
        return kvFailure;
      }
    }
    // The token length counts both quotes: 'abc' has length 5, so 3 text bytes are emitted between
    // opText and the NUL. The width is the byte count.
    if (first == '\'' || first == '"') {
      // The scanner has stored a doubled quote inside once.
      const uint32_t length = token.getLength() >= 2 ? token.getLength() - 2 : 0;
      if (code_->put(opText) != kvSuccess || code_->putBytes(token.getText() + 1, length) != kvSuccess ||
          code_->put(0) != kvSuccess) {
        // A literal the program has no room for: said as such, rather than
        // as the program's limit.
        if (length <= flatMaxTextLiteral) return kvFailure;
        // The program-limit error the buffer has just added is dropped, so that only the
        // literal-length error stands.
        KvErrorKeeper::clearLastError();
        return flatLiteralTooLong(length);
      }
      result.type = flatTypeText;
      result.width = length;
      return pushOperand(s, result);
    }
    // Numbers go through number(), which may also read them as select-list positions.
    if (token.isNumber()) return number(token, text, mode, s);
    if (first == '.') {
      const unsigned char* t = token.getText();
      // Exactly three characters are accepted: .T. and .Y. emit 1, .F. emits 0. Any other token
      // starting with a dot, such as ".X.", is a bad logical.
      if (token.getLength() == 3 && t[2] == '.' && (t[1] == 'T' || t[1] == 'Y' || t[1] == 'F')) {
        if (code_->put(opLogical) != kvSuccess || code_->put(t[1] == 'F' ? 0 : 1) != kvSuccess) return kvFailure;
        result.type = flatTypeLogical;
        result.width = 1;
        return pushOperand(s, result);
      }
      addFlatSyntaxError(msgBadLogical) << t;
      return kvFailure;
    }
    if (first == '{') {
      if (braceLiteral(token, &result) != kvSuccess) return kvFailure;
      return pushOperand(s, result);
    }
    // In index-key mode, NULL is not a literal; the word falls through to name() and is looked up
    // as a column.
    if (!(mode & flatModeIndexKey) && token.is("NULL")) {
      if (code_->put(opNull) != kvSuccess) return kvFailure;
      result.type = flatTypeAny;
      result.width = 1;
      return pushOperand(s, result);
    }
    if (first == '?') {
      if (parameter(token, text, mode, &result) != kvSuccess) return kvFailure;
      return pushOperand(s, result);
    }
    // CURRENT is CURRENT OF only when OF follows; otherwise it falls through to name() as an
    // ordinary name.
    if (token.is("CURRENT")) {
      FlatToken next;
      if (peek(*text, flatScanOperator, &next) != kvSuccess) return kvFailure;
      if (next.is("OF")) {
        if (currentOf(text, &result) != kvSuccess) return kvFailure;
        return pushOperand(s, result);
      }
    }
    // Every other token is a column name or ROWID.
    if (name(token, text, mode, &result) != kvSuccess) return kvFailure;
    return pushOperand(s, result);
  }
}

// The "(" has already been read. A SELECT right behind it compiles as a scalar subquery; anything
// else compiles as a nested level that must end at ")".
KvStatus FlatCompiler::parenthesis(const unsigned char** text, uint16_t mode, Stacks& s) {
  FlatToken next;
  if (peek(*text, flatScanOperator, &next) != kvSuccess) return kvFailure;
  Operand result;
  if (next.is("SELECT")) {
    result.codeStart = code_->getLength();
    if (subquery(text, opScalarSubquery, &result) != kvSuccess) return kvFailure;
    return pushOperand(s, result);
  }
  End end;
  // The BETWEEN low-bound mode bit is cleared for the nested level, so it does not carry into the
  // parenthesised expression.
  if (level(text, uint16_t(mode & ~flatModeBetweenLow), &result, &end) != kvSuccess) return kvFailure;
  if (end.kind != endParen) {
    addFlatSyntaxError(msgMissingRightParen);
    return kvFailure;
  }
  return pushOperand(s, result);
}

KvStatus FlatCompiler::number(FlatToken& token, const unsigned char** text, uint16_t mode, Stacks& s) {
  Operand result;
  result.codeStart = code_->getLength();
  // A plain integer is a select-list position only in ORDER BY, and only while no operator is
  // pending.
  if ((mode & flatModeOrderBy) && s.operatorCount == 0 && allDigits(token.getText())) {
    // A select-list position when a "," an ASC or DESC, or the end follows.
    FlatToken next;
    if (peek(*text, flatScanOperator, &next) != kvSuccess) return kvFailure;
    // Any following word that starts with A or D qualifies, such as ASC or DESC. For example,
    // "ORDER BY 2 DESC" takes item 2, while "ORDER BY 2 + 1" compiles the number 2.
    if (next.isEnd() || next.is(",") || next.first() == 'A' || next.first() == 'D') {
      if (position(token, mode, &result) != kvSuccess) return kvFailure;
      return pushOperand(s, result);
    }
  }
  const char* digits = reinterpret_cast<const char*>(token.getText());
  double value = 0;
  // from_chars leaves value unchanged on an out-of-range result, so it is set to the largest
  // finite double explicitly. A token that does not parse at all leaves 0.
  std::from_chars_result parsed = std::from_chars(digits, digits + token.getLength(), value);
  if (parsed.ec == std::errc::result_out_of_range) value = 1.7976931348623157e308;
  // The number is emitted as opNumber plus its 8-byte double: 9 bytes in all.
  if (code_->put(opNumber) != kvSuccess || code_->putDouble(value) != kvSuccess) return kvFailure;
  result.type = flatTypeNumber;
  result.width = 8;
  return pushOperand(s, result);
}

KvStatus FlatCompiler::position(FlatToken& token, uint16_t mode, Operand* out) {
  // GROUP BY takes no positions: an integer there is rejected as a constant.
  if (mode & flatModeGroupBy) {
    addFlatSyntaxError(msgGroupByConstant);
    return kvFailure;
  }
  uint32_t n = 0;
  const unsigned char* digits = token.getText();
  // Accumulation stops once n passes 0xFFFF, so a long digit string cannot overflow uint32_t, and
  // such an n always exceeds the item count. Position 0 also fails; "3" selects item index 2.
  for (const unsigned char* d = digits; *d && n <= 0xFFFF; ++d) n = n * 10 + uint32_t(*d - '0');
  FlatSelectField* item = query_ && n >= 1 && n <= query_->getItemCount() ? query_->getItem(uint16_t(n - 1)) : nullptr;
  if (!item) {
    addFlatSyntaxError(msgBadColumnNumber) << digits;
    return kvFailure;
  }
  // A plain column is emitted afresh, with table handle 0 when the item has no table. Any other
  // item has its program copied without its terminating 0, so it runs inline in this program.
  if (item->isPlainColumn()) {
    if (code_->put(opColumn) != kvSuccess || code_->putU32(item->table ? item->table->getTableHandle() : 0) !=
                                                   kvSuccess ||
        code_->putU16(item->column) != kvSuccess)
      return kvFailure;
  } else if (code_->putBytes(item->code, flatProgramLength(item->code) - 1) != kvSuccess) {
    return kvFailure;
  }
  itemType(item, out);
  return kvSuccess;
}

// "{hh:mm:ss}" is a time, a shorter form a date ({mm/dd/yyyy}, as the
// escape expansion writes it), a longer one a timestamp.
KvStatus FlatCompiler::braceLiteral(FlatToken& token, Operand* out) {
  const unsigned char* t = token.getText();
  const uint32_t length = token.getLength();
  Text inner;
  if (inner.set(t + 1, length >= 2 ? length - 2 : 0) != kvSuccess) return kvFailure;
  double value = 0;
  if (length > 3 && t[3] == ':') {
    uint32_t parts[3] = {};
    int part = 0;
    for (const unsigned char* p = inner.get(); *p; ++p) {
      if (*p >= '0' && *p <= '9') {
        // Each part is clamped at 65535 so it cannot overflow; clamped values then fail the hour,
        // minute or second checks below.
        parts[part] = parts[part] * 10 + uint32_t(*p - '0');
        if (parts[part] > 65535) parts[part] = 65535;
      } else if (*p == ':' && part < 2) {
        ++part;
      } else {
        addFlatSyntaxError(msgBadDate) << inner.get();
        return kvFailure;
      }
    }
    // Checks run hour, then minute, then second, and the first failure is the one reported.
    uint16_t message = parts[0] >= 24 ? msgBadHour : parts[1] >= 60 ? msgBadMinute : parts[2] >= 60 ? msgBadSecond : 0;
    if (message) {
      addFlatSyntaxError(message) << inner.get();
      return kvFailure;
    }
    // A time is a fraction of a day. For example, 12:30:00 gives (43200 + 1800) / 86400 =
    // 0.5208333.
    value = (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]) / 86400.0;
    out->type = flatTypeTime;
  } else {
    if (StringToJulianDays(inner.get(), flatDateMonthDayYear, '/', &value) != kvSuccess) return kvFailure;
    // "{01/02/2000}" is 12 bytes and gives a date; any longer literal is a timestamp.
    out->type = length < 13 ? flatTypeDate : flatTypeTimestamp;
  }
  out->width = 8;
  if (code_->put(opDate) != kvSuccess || code_->putDouble(value) != kvSuccess) return kvFailure;
  return kvSuccess;
}

KvStatus FlatCompiler::parameter(FlatToken& token, const unsigned char** text, uint16_t mode, Operand* out) {
  // Markers are allowed only where the mode permits parameters, or in WHERE and HAVING; elsewhere
  // they are rejected.
  if (!(mode & (flatModeParameters | flatModeWhere | flatModeHaving))) {
    addFlatSyntaxError(msgParamInSelectList);
    return kvFailure;
  }
  // The scanner reads a name behind "?" into the token; the marker is the
  // "?" alone ("a=?AND b" is two conditions).
  *text = token.getStart() + 1;
  uint16_t number = statement_->takeParameterNumber();
  FlatParamValues* params = statement_->getParamValues();
  // When the statement holds parameter values but has none at this number, compiling fails.
  if (params && !params->at(number)) return kvFailure;
  if (code_->putOpU16(opParameter, number) != kvSuccess) return kvFailure;
  // The marker's type stays open (flatTypeParam) and its number is kept in out->param, so that the
  // surrounding context can fix the type later.
  out->type = flatTypeParam;
  out->width = 8;
  out->param = number;
  return kvSuccess;
}

KvStatus FlatCompiler::currentOf(const unsigned char** text, Operand* out) {
  FlatToken of;
  FlatToken cursor;
  // The cursor name is read with its case kept, and its quotes are stripped below.
  if (of.read(text, flatScanOperator) != kvSuccess || cursor.read(text, flatScanKeepCase) != kvSuccess)
    return kvFailure;
  const unsigned char* name = cursor.getText();
  uint32_t length = cursor.getLength();
  if (cursor.isQuoted()) {
    ++name;
    length -= 2;
  }
  if (length == 0 || cursor.isPunctuation()) {
    addFlatSyntaxError(msgValueExpected);
    return kvFailure;
  }
  // The length is capped to fit the 16-bit operand. For example, "CURRENT OF c1" emits 60, 2, 0,
  // 'c', '1': 3 + 2 bytes.
  if (length > 0xFFFF) length = 0xFFFF;
  if (code_->putOpU16(opCurrentOf, uint16_t(length)) != kvSuccess || code_->putBytes(name, length) != kvSuccess)
    return kvFailure;
  out->type = flatTypeLogical;
  out->width = 1;
  return kvSuccess;
}

// A name: `column`, `table`.column, column, qualifier.column or
// qualifier.`column`; ROWID and qualifier.ROWID unless back-quoted.
KvStatus FlatCompiler::name(FlatToken& token, const unsigned char** text, uint16_t mode, Operand* out) {
  Text qualifier;
  Text column;
  bool quoted = false;
  const unsigned char* t = token.getText();
  uint32_t length = token.getLength();
  // In index-key mode and for quoted tokens, no dot is looked for, so in an index key "a.b" stays
  // one column name.
  const unsigned char* dot = (mode & flatModeIndexKey) || token.isQuoted()
                                 ? nullptr
                                 : reinterpret_cast<const unsigned char*>(std::memchr(t, '.', length));
  if (token.isQuoted()) {
    quoted = true;
    if (column.set(t + 1, length - 2) != kvSuccess) return kvFailure;
    // A "." directly after the back-quoted name, with no blank between, makes that name the
    // qualifier.
    if (**text == '.' && !(mode & flatModeIndexKey)) {
      // `table`.column: the quoted name was the qualifier.
      ++*text;
      FlatToken rest;
      if (rest.read(text, flatScanOperand) != kvSuccess) return kvFailure;
      if (qualifier.set(column.get(), length - 2) != kvSuccess) return kvFailure;
      quoted = rest.isQuoted();
      KvStatus copied = quoted ? column.set(rest.getText() + 1, rest.getLength() - 2)
                               : column.set(rest.getText(), rest.getLength());
      if (copied != kvSuccess) return kvFailure;
    }
  } else if (dot) {
    if (qualifier.set(t, uint32_t(dot - t)) != kvSuccess) return kvFailure;
    // A token ending in its dot with a back-quote right after it, such as "t." followed by `c`, is
    // the qualifier.`column` form.
    if (dot + 1 == t + length && **text == '`') {
      // qualifier.`column`
      FlatToken rest;
      if (rest.read(text, flatScanOperand) != kvSuccess) return kvFailure;
      quoted = true;
      if (column.set(rest.getText() + 1, rest.getLength() >= 2 ? rest.getLength() - 2 : 0) != kvSuccess)
        return kvFailure;
    } else if (column.set(dot + 1, uint32_t(t + length - dot - 1)) != kvSuccess) {
      return kvFailure;
    }
  } else if (column.set(t, length) != kvSuccess) {
    return kvFailure;
  }
  // A back-quoted ROWID, or any name in an index key, is looked up as an ordinary column.
  if (!quoted && !(mode & flatModeIndexKey) && std::strcmp(reinterpret_cast<const char*>(column.get()), "ROWID") == 0)
    return rowId(qualifier.get(), out);
  // this-> is needed because the local Text named column hides the member function.
  return this->column(qualifier.get(), column.get(), mode, out);
}

KvStatus FlatCompiler::column(const unsigned char* qualifier, const unsigned char* columnName, uint16_t mode,
                              Operand* out) {
  FlatFileDesc* found = nullptr;
  uint16_t foundColumn = 0;
  // Index keys resolve only against table_, and without a qualifier.
  if (mode & flatModeIndexKey) {
    const FlatColumnMatch match = table_ ? flatFindColumn(table_, columnName, &foundColumn) : flatNoColumn;
    if (match == flatAmbiguousColumn) return kvFailure;
    if (match == flatOneColumn) found = table_;
  } else {
    // Levels are searched from the query outward; the first level with a match ends the search, so
    // an inner table's column hides an outer one's.
    for (FlatSqlDesc* level = query_; level && !found; level = level->getParent()) {
      int matches = 0;
      for (FlatFileDesc* table = level->getFirstTable(); table; table = table->getNextTable()) {
        if (qualifier && !flatTableAnswersTo(table, qualifier)) continue;
        uint16_t at = 0;
        const FlatColumnMatch match = flatFindColumn(table, columnName, &at);
        if (match == flatAmbiguousColumn) return kvFailure;
        if (match == flatNoColumn) continue;
        if (++matches == 1) {
          found = table;
          foundColumn = at;
        }
      }
      // Two tables of one level that both have the column make the name ambiguous. For example, x
      // in both a and b of "FROM a, b" is ambiguous.
      if (matches > 1) {
        addFlatError(stateColumnNotFound, msgDuplicateField) << columnName;
        return kvFailure;
      }
      if (found) {
        // A name of an enclosing query makes every query below it correlated.
        for (FlatSqlDesc* inner = query_; inner != level; inner = inner->getParent()) inner->setCorrelated();
      }
    }
  }
  if (!found) return notFound(qualifier, columnName);
  FlatSharedField* field = found->getShared()->getColumn(foundColumn);
  // Unsearchable columns, such as long columns, cannot appear in expressions.
  if (field->isSearchable() == SQL_UNSEARCHABLE) {
    addFlatSyntaxError(msgLongInExpression);
    return kvFailure;
  }
  // The engine's own field type takes precedence; the SQL type is used only when that type is 0.
  int16_t sqlType = field->getFlatFieldType();
  if (sqlType == 0) sqlType = field->getSqlType();
  int16_t type;
  uint16_t width;
  flatFoldType(sqlType, field->getPrecision(), &type, &width);
  // The emitted instruction is opColumn, a 4-byte table handle and a 2-byte column: 7 bytes.
  if (code_->put(opColumn) != kvSuccess || code_->putU32(found->getTableHandle()) != kvSuccess ||
      code_->putU16(foundColumn) != kvSuccess)
    return kvFailure;
  out->type = type;
  out->width = width;
  return kvSuccess;
}

KvStatus FlatCompiler::rowId(const unsigned char* qualifier, Operand* out) {
  // ROWID compiles only when the connection's engine flags allow it.
  if (!(statement_->getFlatConnection()->getEngineFlags() & flatRowIdSupported)) {
    addFlatSyntaxError(msgRowIdNotSupported);
    return kvFailure;
  }
  FlatFileDesc* found = nullptr;
  for (FlatSqlDesc* level = query_; level && !found; level = level->getParent()) {
    int matches = 0;
    for (FlatFileDesc* table = level->getFirstTable(); table; table = table->getNextTable()) {
      if (qualifier && !flatTableAnswersTo(table, qualifier)) continue;
      // Without a qualifier every table of the level matches, so an unqualified ROWID resolves
      // only when the query has one table; with two or more it fails as a duplicate.
      if (++matches == 1) found = table;
    }
    if (matches > 1) {
      addFlatError(stateColumnNotFound, msgDuplicateField) << "ROWID";
      return kvFailure;
    }
    if (found) {
      for (FlatSqlDesc* inner = query_; inner != level; inner = inner->getParent()) inner->setCorrelated();
    }
    // Only a qualified ROWID searches the enclosing queries.
    if (!qualifier) break;  // an unqualified ROWID is the query's own first table
  }
  if (!found) return notFound(qualifier, reinterpret_cast<const unsigned char*>("ROWID"));
  // opRowId and its 4-byte handle take 5 bytes, and the value is typed as a number of width 8.
  if (code_->put(opRowId) != kvSuccess || code_->putU32(found->getTableHandle()) != kvSuccess) return kvFailure;
  out->type = flatTypeNumber;
  out->width = 8;
  return kvSuccess;
}

}  // namespace flatcompile
