// Table definitions inside statements; see txt_sql_def.h.
#include "drivers/text/statement/txt_sql_def.h"

#include "base/handles/base_error_list.h"
#include "drivers/text/connection/txt_connection.h"
#include "drivers/text/guess/txt_guess.h"
#include "drivers/text/table/txt_table.h"
#include "drivers/text/text_message_ids.h"
#include "flat/connection/flat_connection.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_sql_token.h"
#include "util/charsets/charset.h"
#include "util/memory/ram.h"

#include <cstring>
#include <new>

namespace {

// Posts a syntax error with the message and returns kvFailure, so callers can return its result
// directly.
KvStatus fail(uint16_t message) {
  addOdbcError(stateSyntax, message);
  return kvFailure;
}

// A decimal token of at most 5 digits.
bool smallNumber(const FlatToken& token, uint32_t* value) {
  // Takes 1 to 5 digits, so at most 99999 and no overflow. "12a" or an empty token is refused, and
  // *value may then hold a partial number.
  if (token.getLength() == 0 || token.getLength() > 5) return false;
  *value = 0;
  for (uint32_t i = 0; i < token.getLength(); ++i) {
    const unsigned char c = token.getText()[i];
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + uint32_t(c - '0');
  }
  return true;
}

// Consumes one operator-mode token whether or not it matches the word.
bool expect(const unsigned char** p, const char* word) {
  FlatToken token;
  return token.read(p, flatScanOperator) == kvSuccess && token.is(word);
}

// The bracketed fields of a Parse string.
KvStatus parseFields(const std::string& text, std::vector<TxtColumnDef>* fields) {
  // count runs over every character outside the brackets as well, and the brackets themselves are
  // not counted. "[ab] [cde]" gives fields at offset 0 with length 2 and at offset 3 with length
  // 3. An empty "[]" makes no field.
  uint32_t count = 0, start = 0;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = uint8_t(text[i]);
    if (c == '[') {
      if (inside) return fail(msgTxtDefParseNestedStart);
      inside = true;
      start = count;
      continue;
    }
    if (c == ']') {
      if (!inside) return fail(msgTxtDefParseNestedEnd);
      inside = false;
      if (count > start) {
        TxtColumnDef field;
        field.type = 'V';
        field.offset = start;
        // A long run is capped at txtMaxColumnBytes, but count keeps its full length, so later
        // offsets stay right.
        field.length = field.precision = std::min<uint32_t>(count - start, txtMaxColumnBytes);
        fields->push_back(field);
      }
      continue;
    }
    // A double-byte character counts once.
    if (kvIsDbcsLeadByte(c) && i + 1 < text.size()) ++i;
    ++count;
  }
  if (inside) return fail(msgTxtDefParseNoEnd);
  return kvSuccess;
}

KvStatus parseOption(const FlatToken& word, const unsigned char** p, TxtTableDef* def,
                     std::vector<TxtColumnDef>* fields, bool* parsed) {
  // Every option must be followed by "=".
  if (!expect(p, "=")) return fail(msgTxtDefNoEquals);
  if (word.is("PARSE")) {
    const unsigned char* at = flatSkipWhite(*p);
    if (*at != '"') return fail(msgTxtDefParseQuotes);
    const unsigned char* end = at + 1;
    while (*end && *end != '"') ++end;
    std::string text(reinterpret_cast<const char*>(at + 1), size_t(end - at - 1));
    *p = *end ? end + 1 : end;
    def->tableType = txtTableFixed;
    def->delimiter = 0;
    // Fields of an earlier Parse are replaced, not added to.
    fields->clear();
    *parsed = true;
    return parseFields(text, fields);
  }
  FlatToken value;
  if (value.read(p, flatScanOperator) != kvSuccess) return kvFailure;
  if (word.is("HEADERLINE")) {
    // Only 1 or 0 is accepted.
    if (!value.is("1") && !value.is("0")) return fail(msgTxtDefHeaderLine);
    def->firstLineNames = value.is("1");
    return kvSuccess;
  }
  if (word.is("CHARSET")) {
    // The value is checked, and def keeps the character set it came with.
    if (!value.is("IBMPC") && !value.is("ANSI")) return fail(msgTxtDefCharSet);
    return kvSuccess;
  }
  // DELIMITER
  if (value.is("TAB")) {
    def->tableType = txtTableTab;
    def->delimiter = '\t';
    return kvSuccess;
  }
  const unsigned char* text = value.getText();
  // The token must be three bytes: a quote, one single-byte character, then the same quote, as in
  // ';' or ";".
  if (value.getLength() != 3 || (text[0] != '\'' && text[0] != '"') || text[2] != text[0] ||
      kvIsDbcsLeadByte(text[1]) || !txtDelimiterUsable(text[1]))
    return fail(msgTxtDefDelimiter);
  // A Delimiter given after Parse changes the table away from Fixed, and then the typed columns
  // replace the Parse fields at the end.
  def->tableType = text[1] == ',' ? txtTableComma : txtTableCharacter;
  def->delimiter = text[1];
  return kvSuccess;
}

KvStatus parseType(const FlatToken& word, const unsigned char** p, std::vector<TxtColumnDef>* typed) {
  if (!expect(p, "(")) return fail(msgTxtDefNoParen);
  TxtColumnDef column;
  FlatToken token;
  if (word.is("CHAR")) {
    uint32_t width = 0;
    if (token.read(p, flatScanOperator) != kvSuccess) return kvFailure;
    // A missing ")" gets the width message as well.
    if (!smallNumber(token, &width) || width < 1 || width > 9999 || !expect(p, ")")) return fail(msgTxtDefCharWidth);
    column.type = 'V';
    column.length = column.precision = width;
  } else if (word.is("DATE")) {
    if (token.read(p, flatScanOperator) != kvSuccess) return kvFailure;
    const unsigned char* text = token.getText();
    const uint32_t length = token.getLength();
    // The mask is the token without its first and last bytes. A token shorter than two bytes is
    // shown as it stands in the error.
    std::string mask = length >= 2 ? std::string(reinterpret_cast<const char*>(text) + 1, length - 2) : std::string();
    if (length < 2 || (text[0] != '\'' && text[0] != '"') || text[length - 1] != text[0] ||
        txtCompileMask(kvU(mask.c_str()), column.mask) != kvSuccess) {
      // The mask compiler's own error is cleared, so only this message reaches the caller.
      KvErrorKeeper::clearLastError();
      addOdbcError(stateSyntax, msgTxtDefDateMask) << kvU(length >= 2 ? mask.c_str() : kvC(text));
      return kvFailure;
    }
    if (!expect(p, ")")) return fail(msgTxtDefCommaOrParen);
    column.type = 'D';
    column.length = column.precision = 10;
  } else {  // NUMBER, NUM
    uint32_t width = 0, scale = 0;
    if (token.read(p, flatScanOperator) != kvSuccess) return kvFailure;
    if (!smallNumber(token, &width) || width < 1 || width > 254) return fail(msgTxtDefNumberWidth);
    if (token.read(p, flatScanOperator) != kvSuccess) return kvFailure;
    // After the width, only "," and a scale, or ")", may follow.
    if (token.is(",")) {
      if (token.read(p, flatScanOperator) != kvSuccess) return kvFailure;
      if (!smallNumber(token, &scale) || !expect(p, ")")) return fail(msgTxtDefCommaOrParen);
      // NUMBER(5,5) passes and NUMBER(5,6) is refused.
      if (scale > width) return fail(msgTxtDefScaleWidth);
    } else if (!token.is(")")) {
      return fail(msgTxtDefCommaOrParen);
    }
    column.type = 'N';
    column.length = column.precision = width;
    column.scale = int16_t(scale);
  }
  // Typed columns lie one after the other.
  if (!typed->empty()) column.offset = typed->back().offset + typed->back().length;
  typed->push_back(column);
  return kvSuccess;
}

}  // namespace

KvStatus txtParseTableDefinition(const unsigned char** position, TxtTableDef* def) {
  const unsigned char* p = *position;
  // The parse works on a local copy of the position, and *position moves only on success.
  if (!expect(&p, "(")) return fail(msgTxtDefCommaOrParen);
  std::vector<TxtColumnDef> fields, typed;
  bool parsed = false;
  for (;;) {
    FlatToken word;
    if (word.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
    // An empty item, as in "()", "(," or a trailing ", )", is refused.
    if (word.isEnd() || word.is(")") || word.is(",")) return fail(msgTxtDefCommaOrParen);
    KvStatus status = kvSuccess;
    if (word.is("HEADERLINE") || word.is("CHARSET") || word.is("DELIMITER") || word.is("PARSE")) {
      status = parseOption(word, &p, def, &fields, &parsed);
    } else if (word.is("CHAR") || word.is("NUMBER") || word.is("NUM") || word.is("DATE")) {
      status = parseType(word, &p, &typed);
    } else {
      addOdbcError(stateSyntax, msgTxtDefUnknownOption) << kvU(std::string(kvC(word.getText()), word.getLength()).c_str());
      return kvFailure;
    }
    if (status != kvSuccess) return kvFailure;
    // The limit is checked after each item, and a Parse counts all of its fields at once.
    if (fields.size() > txtMaxColumns || typed.size() > txtMaxColumns) {
      addFlatSyntaxError(msgColumnLimit) << uint32_t(txtMaxColumns);
      return kvFailure;
    }
    FlatToken separator;
    if (separator.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
    if (separator.is(")")) break;
    if (!separator.is(",")) return fail(msgTxtDefCommaOrParen);
  }
  def->columns.clear();
  // With Parse still Fixed, the bracket runs keep their offsets and lengths, and the typed columns
  // lay their type, mask, precision and scale over the first of them. Extra typed columns are
  // dropped, and runs beyond the typed columns stay VARCHAR.
  if (parsed && def->tableType == txtTableFixed) {
    def->columns = fields;
    for (size_t i = 0; i < typed.size() && i < fields.size(); ++i) {
      TxtColumnDef& c = def->columns[i];
      c.type = typed[i].type;
      std::memcpy(c.mask, typed[i].mask, sizeof(c.mask));
      c.precision = typed[i].precision;
      c.scale = typed[i].scale;
    }
  } else {
    def->columns = typed;
  }
  *position = p;
  return kvSuccess;
}

KvStatus TxtSqlDesc::parseTableName(const unsigned char** position, FlatFileDesc* table, unsigned char** name) {
  *name = nullptr;
  unsigned char* copy = nullptr;
  // From here on the copy is freed on every failure, and on success it passes to *name.
  if (flatReadName(position, &copy) != kvSuccess) return kvFailure;
  if (!copy) {
    addFlatSyntaxError(msgMissingTableName);
    return kvFailure;
  }
  if (statement_->getFlatConnection()->flatStripEngrave(copy) != kvSuccess) {
    ramFree(copy);
    return kvFailure;
  }
  // A definition is parsed only when the next non-blank character is "(".
  if (*flatSkipWhite(*position) == '(') {
    FlatConnection* connection = statement_->getFlatConnection();
    auto* txt = static_cast<TxtConnection*>(connection);
    std::unique_ptr<TxtTableDef> def(new (std::nothrow) TxtTableDef());
    if (!def) {
      ramFree(copy);
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    // Items the statement leaves out keep the connection's settings, and the OEM flag comes from
    // the engine flags.
    def->tableType = txt->getTableType();
    def->delimiter = txt->getDelimiter();
    def->firstLineNames = txt->getFirstLineNames();
    def->oem = (connection->getEngineFlags() & flatOem) != 0;
    if (txtParseTableDefinition(position, def.get()) != kvSuccess) {
      ramFree(copy);
      return kvFailure;
    }
    // The definition moves into the table's reader; the table is cast to a TxtFileDesc without a
    // check.
    static_cast<TxtFileDesc*>(table)->setGivenDefinition(std::move(def));
  }
  *name = copy;
  return kvSuccess;
}
