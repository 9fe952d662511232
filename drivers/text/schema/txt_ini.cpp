// KVTXT.INI; see txt_ini.h.
#include "drivers/text/schema/txt_ini.h"

#include "base/handles/base_error_list.h"
#include "drivers/text/text_message_ids.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/charsets/charset_oem.h"
#include "util/os/bos.h"
#include "util/profiles/ini_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// getEntry returns this text as its default when a key is absent, and readValue compares against
// it without regard to case, so an entry whose real value is this text also reads as absent.
const char noValue[] = "NO VALUE FOUND";
const char definedTables[] = "Defined Tables";
enum : uint16_t { valueBytes = 4096 };

// Strips only spaces and tabs from both ends; a value of blanks alone becomes empty.
std::string trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// A decimal number of at most limit; false for anything else.
bool readNumber(const std::string& text, uint32_t limit, uint32_t* out) {
  std::string t = trimmed(text);
  // At most ten digits are accepted, so the uint64_t sum cannot overflow (9999999999 is far below
  // 2^64). Signs, inner blanks and an empty text all fail.
  if (t.empty() || t.size() > 10) return false;
  uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  // The limit is checked after the whole number is read: "32768" with limit 32767 fails, and " 042
  // " gives 42.
  if (value > limit) return false;
  *out = uint32_t(value);
  return true;
}

}  // namespace

KvStatus txtCreateFileName(const std::string& directory, const std::string& table, std::string* file) {
  unsigned char path[bosPathBytes];
  *file = table + ".TXT";
  // At step n the name built at step n-1 is tested. n=0 tests T.TXT and builds T0000.TXT, n=1
  // tests T0000.TXT, and n=10000 tests T9999.TXT. So 10001 names are tried before the table-exists
  // error.
  for (uint32_t n = 0;; ++n) {
    if (bosJoinPath(path, kvU(directory.c_str()), kvU(file->c_str())) != kvSuccess) return kvFailure;
    if (!bosfattr(path)) return kvSuccess;
    if (n > 9999) {
      addOdbcError(stateTableExists, msgTxtTableExists);
      return kvFailure;
    }
    char number[8];
    // "%04u" pads to four digits, so the number, with its terminator, always fits the 8-byte
    // buffer for n up to 9999.
    std::snprintf(number, sizeof(number), "%04u", n);
    *file = table + number + ".TXT";
  }
}

bool txtPlainFileName(const std::string& name) {
  // Rejects an empty name, "." and "..", and any name with a forward or back slash, so FILE cannot
  // leave the directory through a separator.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

uint32_t txtTableTypeOf(const std::string& name) {
  static const char* const names[] = {"Comma", "Tab", "Character", "Fixed"};
  // The match ignores case, and the index is the TxtTableType value because the names are listed
  // in enum order. A name that is not listed falls back to Comma.
  for (uint32_t i = 0; i < 4; ++i)
    if (strcasecmp(name.c_str(), names[i]) == 0) return i;
  return txtTableComma;
}

const char* txtTableTypeName(uint32_t type) {
  static const char* const names[] = {"Comma", "Tab", "Character", "Fixed"};
  // A type beyond 3 is named "Comma", the same fallback that txtTableTypeOf uses.
  return names[type < 4 ? type : 0];
}

namespace {

// Sets one entry, refusing a text that would change the file's structure.
KvStatus setChecked(KvIniText* text, const char* section, const char* key, const char* value) {
  // The value is checked before setEntry, so a refused value leaves that entry of the text
  // untouched.
  if (kvIniCheckWrite(kvIniWindows, kvU(section), kvU(key), kvU(value)) != kvSuccess) return kvFailure;
  return text->setEntry(kvU(section), kvU(key), kvU(value));
}

// A table's [Defined Tables] entry and its section, into text.
KvStatus writeDefinition(KvIniText* text, const std::string& section, const TxtTableDef& def) {
  const char* s = section.c_str();
  // The [Defined Tables] entry is keyed by file name and holds the section name, which is how
  // findTable and listTables later map files to tables.
  if (setChecked(text, definedTables, def.file.c_str(), s) != kvSuccess) return kvFailure;
  if (setChecked(text, s, "FILE", def.file.c_str()) != kvSuccess) return kvFailure;
  if (setChecked(text, s, "FLN", def.firstLineNames ? "1" : "0") != kvSuccess) return kvFailure;
  // DC is written only for Character tables, the only type for which readTable reads it.
  if (def.tableType == txtTableCharacter) {
    const char dc[2] = {char(def.delimiter), 0};
    if (setChecked(text, s, "DC", dc) != kvSuccess) return kvFailure;
  }
  if (setChecked(text, s, "TT", txtTableTypeName(def.tableType)) != kvSuccess) return kvFailure;
  if (setChecked(text, s, "Charset", def.oem ? "IBMPC" : "ANSI") != kvSuccess) return kvFailure;
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const TxtColumnDef& c = def.columns[i];
    if (txtCheckColumnName(c.name) != kvSuccess) return kvFailure;
    unsigned char mask[256];
    mask[0] = 0;
    // Only DATE columns carry a mask: an empty one is written as yyyy-mm-dd. The other types still
    // end in an empty seventh part, so readColumn finds all seven parts.
    if (c.type == 'D') {
      if (!c.mask[0]) std::strcpy(kvC(mask), "yyyy-mm-dd");
      else if (txtMaskToText(c.mask, mask, sizeof(mask)) != kvSuccess) return kvFailure;
    }
    std::string name = c.name;
    // Names are kept as ANSI in memory and converted to OEM in place for an IBMPC file, the
    // reverse of readColumn's kvOemToAnsi.
    if (def.oem) kvAnsiToOem(kvU(&name[0]), kvU(&name[0]), uint32_t(name.size()));
    char key[32];
    // Keys run FIELD1, FIELD2, ... with no gap, because readTable stops at the first missing
    // number.
    std::snprintf(key, sizeof(key), "FIELD%zu", i + 1);
    char line[512];
    std::snprintf(line, sizeof(line), "%s,%s,%u,%u,%u,%u,%s", name.c_str(),
                  c.type == 'N' ? "NUMERIC" : c.type == 'D' ? "DATE" : "VARCHAR", unsigned(c.precision),
                  unsigned(c.scale), unsigned(c.length), unsigned(c.offset), kvC(mask));
    if (setChecked(text, s, key, line) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

}  // namespace

KvStatus txtCheckColumnName(const std::string& name) {
  for (unsigned char c : name) {
    // Comma, brackets, bytes below 0x20 and DEL are refused, and the error names the whole column
    // name.
    if (c == ',' || c == '[' || c == ']' || c < 0x20 || c == 0x7F) {
      addFlatSyntaxError(msgBadColumnIdentifier) << kvU(name.c_str());
      return kvFailure;
    }
  }
  return kvSuccess;
}

KvStatus TxtIni::open(const unsigned char* directory) {
  unsigned char path[bosPathBytes];
  if (bosJoinPath(path, directory, kvU("KVTXT.INI")) != kvSuccess) return kvFailure;
  return ini_.open(path);
}

bool TxtIni::readValue(const std::string& section, const char* key, std::string* value) {
  unsigned char buffer[valueBytes];
  buffer[0] = 0;
  // The status is ignored: absence is detected through the noValue default. The buffer is zeroed
  // first so it holds a string even if getEntry writes nothing.
  kvIgnoreStatus(ini_.getEntry(kvU(section.c_str()), kvU(key), buffer, sizeof(buffer), kvU(noValue)));
  *value = kvC(buffer);
  // When the key is absent, *value still receives the default text, which callers such as
  // readTable pass on to badValue.
  return strcasecmp(kvC(buffer), noValue) != 0;
}

KvStatus TxtIni::badValue(const char* what, const std::string& value, const std::string& section) {
  addOdbcError(stateGeneral, msgTxtIniBadValue) << what << value.c_str() << section.c_str();
  return kvFailure;
}

KvStatus TxtIni::findTable(const unsigned char* name, std::string* section) {
  section->clear();
  std::string value;
  // Any key of a section named so (the section's key list is not absent).
  unsigned char keys[valueBytes];
  keys[0] = 0;
  // A null key asks for the section's key list. A non-empty list that is not the default means a
  // section of that name exists.
  kvIgnoreStatus(ini_.getEntry(name, nullptr, keys, sizeof(keys), kvU(noValue)));
  if (keys[0] && strcasecmp(kvC(keys), noValue) != 0) {
    *section = kvC(name);
    return kvSuccess;
  }
  // Otherwise the name is looked up as a file name. When neither matches, section stays empty and
  // the call still returns kvSuccess.
  if (readValue(definedTables, kvC(name), &value) && !trimmed(value).empty()) *section = trimmed(value);
  return kvSuccess;
}

KvStatus TxtIni::readColumn(const std::string& section, const TxtTableDef& def, uint32_t n, TxtColumnDef* column,
                            bool* present) {
  char key[32];
  std::snprintf(key, sizeof(key), "FIELD%u", n);
  std::string entry;
  *present = readValue(section, key, &entry);
  if (!*present) return kvSuccess;
  // Parts are cut at the first comma each time; the mask takes the rest.
  std::vector<std::string> parts;
  size_t start = 0;
  // The first six parts are cut at commas and the seventh takes the rest, so a mask may itself
  // hold commas.
  while (parts.size() < 6) {
    size_t comma = entry.find(',', start);
    if (comma == std::string::npos) break;
    parts.push_back(entry.substr(start, comma - start));
    start = comma + 1;
  }
  parts.push_back(entry.substr(start));
  static const uint16_t missing[] = {msgTxtIniNoName,  msgTxtIniNoPrecision, msgTxtIniNoScale,
                                     msgTxtIniNoLength, msgTxtIniNoOffset,   msgTxtIniNoMask};
  // With fewer than seven parts the message is picked by the count: "A,VARCHAR,0,0,10,0" gives six
  // parts and missing[5], the no-mask message.
  if (parts.size() < 7) {
    addOdbcError(stateGeneral, missing[parts.size() - 1]);
    return kvFailure;
  }
  std::string name = trimmed(parts[0]);
  // The name is cut to txtMaxNameBytes before the empty check.
  if (name.size() > txtMaxNameBytes) name.resize(txtMaxNameBytes);
  if (name.empty()) return badValue(key, entry, section);
  if (def.oem) kvOemToAnsi(kvU(&name[0]), kvU(&name[0]), uint32_t(name.size()));
  column->name = name;
  const std::string type = trimmed(parts[1]);
  if (type == "VARCHAR") column->type = 'V';
  else if (type == "NUMERIC") column->type = 'N';
  else if (type == "DATE") column->type = 'D';
  else {
    addOdbcError(stateGeneral, msgTxtIniBadType) << type.c_str();
    return kvFailure;
  }
  uint32_t scale = 0;
  // Precision and length are at most 32767, scale at most 255 and offset at most 1<<20. The end is
  // summed in 64 bits: offset 1048570 with length 10 gives 1048580 and is refused.
  if (!readNumber(parts[2], txtMaxColumnBytes, &column->precision) || !readNumber(parts[3], 255, &scale) ||
      !readNumber(parts[4], txtMaxColumnBytes, &column->length) || !readNumber(parts[5], txtMaxLineBytes, &column->offset) ||
      uint64_t(column->offset) + column->length > txtMaxLineBytes)
    return badValue(key, entry, section);
  column->scale = int16_t(scale);
  // NUMERIC needs a precision of 1 to 15 and a scale no larger than it.
  if (column->type == 'N' && (column->precision == 0 || column->precision > 15 || scale > column->precision))
    return badValue(key, entry, section);
  column->mask[0] = 0;
  if (column->type == 'D') {
    const std::string maskText = trimmed(parts[6]);
    if (txtCompileMask(kvU(maskText.empty() ? "yyyy-mm-dd" : maskText.c_str()), column->mask) != kvSuccess)
      return kvFailure;
    // A date of a delimited table may take any layout up to 50 bytes.
    if (def.tableType != txtTableFixed) column->length = txtDateColumnBytes;
  }
  if (column->length == 0) return badValue(key, entry, section);
  return kvSuccess;
}

KvStatus TxtIni::readTable(const std::string& section, TxtTableDef* def) {
  *def = TxtTableDef();
  std::string value;
  if (!readValue(section, "FILE", &value) || !txtPlainFileName(trimmed(value)))
    return badValue("FILE", value, section);
  def->file = trimmed(value);
  // Only the exact text "0" turns header names off: an absent key or any other value leaves them
  // on.
  def->firstLineNames = !(readValue(section, "FLN", &value) && trimmed(value) == "0");
  def->tableType = readValue(section, "TT", &value) ? txtTableTypeOf(trimmed(value)) : uint32_t(txtTableComma);
  def->delimiter = ',';
  if (def->tableType == txtTableCharacter && readValue(section, "DC", &value) && !value.empty()) {
    // DC takes the first byte of the value as readValue returns it, without trimming, and is
    // checked with txtDelimiterUsable.
    def->delimiter = uint8_t(value[0]);
    if (!txtDelimiterUsable(def->delimiter)) return badValue("DC", value, section);
  }
  // ANSI is Windows-1252; IBMPC (as the writers of this file put it), OEM
  // or none is code page 437. Any other value (UTF-8, say) is refused: read
  // as 437, an INSERT would write code-page bytes into the user's file.
  def->oem = true;
  if (readValue(section, "Charset", &value)) {
    const std::string charset = trimmed(value);
    if (strcasecmp(charset.c_str(), "ANSI") == 0) def->oem = false;
    else if (!charset.empty() && strcasecmp(charset.c_str(), "IBMPC") != 0 && strcasecmp(charset.c_str(), "OEM") != 0)
      return badValue("Charset", value, section);
  }
  // Columns are read from FIELD1 upward until the first absent key. A malformed column fails the
  // whole table.
  for (uint32_t n = 1;; ++n) {
    TxtColumnDef column;
    bool present = false;
    if (readColumn(section, *def, n, &column, &present) != kvSuccess) return kvFailure;
    if (!present) break;
    def->columns.push_back(column);
  }
  return kvSuccess;
}

KvStatus TxtIni::listTables(std::vector<std::string>* tables, std::vector<std::string>* files) {
  tables->clear();
  if (files) files->clear();
  std::vector<unsigned char> keys(65536);
  // The size is passed as 65535 because 65536 would wrap to 0 in uint16_t. The last byte is forced
  // to 0 so the walk of NUL-separated keys always stops.
  kvIgnoreStatus(ini_.getEntry(kvU(definedTables), nullptr, keys.data(), uint16_t(keys.size() - 1), kvU("")));
  keys.back() = 0;
  for (const unsigned char* key = keys.data(); *key; key += std::strlen(kvC(key)) + 1) {
    std::string value;
    // Keys whose table value is empty are skipped, so tables and files stay parallel, one pair per
    // kept key.
    if (!readValue(definedTables, kvC(key), &value) || trimmed(value).empty()) continue;
    tables->push_back(trimmed(value));
    if (files) files->push_back(kvC(key));
  }
  return kvSuccess;
}

KvStatus TxtIni::readFileName(const std::string& section, std::string* file) {
  std::string value;
  *file = readValue(section, "FILE", &value) ? trimmed(value) : std::string();
  return kvSuccess;
}

KvStatus TxtIni::deleteTable(const std::string& section) {
  if (ini_.validState() != kvSuccess) return kvFailure;
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(ini_.getName(), 0, &exists) != kvSuccess) return kvFailure;
  // If there is no INI file, there is nothing to delete and the update is not committed.
  if (!exists) return kvSuccess;
  // The section and its [Defined Tables] entry go in one update.
  KvIniText& text = update.text();
  const unsigned char* value = nullptr;
  uint32_t length = 0;
  // Without a FILE entry the section is left in place and nothing is committed.
  if (!text.findValue(kvU(section.c_str()), kvU("FILE"), &value, &length)) return kvSuccess;
  const std::string file = trimmed(std::string(kvC(value), length));
  // The [Defined Tables] entry is keyed by the trimmed FILE value, the same key that
  // writeDefinition uses.
  if (!file.empty() && text.deleteEntry(kvU(definedTables), kvU(file.c_str())) != kvSuccess) return kvFailure;
  if (text.deleteSection(kvU(section.c_str())) != kvSuccess) return kvFailure;
  return update.commit();
}

KvStatus TxtIni::writeTable(const std::string& section, const TxtTableDef& def) {
  std::string existing;
  // findTable matches either a section of this name or this name used as a file in [Defined
  // Tables]; either one counts as existing.
  if (findTable(kvU(section.c_str()), &existing) != kvSuccess) return kvFailure;
  if (!existing.empty()) {
    addOdbcError(stateTableExists, msgTxtTableExists);
    return kvFailure;
  }
  return replaceTable({}, section, def);
}

KvStatus TxtIni::replaceTable(const std::vector<std::string>& old, const std::string& section,
                              const TxtTableDef& def) {
  if (ini_.validState() != kvSuccess) return kvFailure;
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(ini_.getName(), 1, &exists) != kvSuccess) return kvFailure;
  KvIniText& text = update.text();
  std::vector<std::string> gone = old;
  // The target section is added to the list of sections to remove, so its old FILE mapping goes
  // before the new definition is written.
  gone.push_back(section);
  for (const std::string& name : gone) {
    const unsigned char* value = nullptr;
    uint32_t length = 0;
    if (text.findValue(kvU(name.c_str()), kvU("FILE"), &value, &length)) {
      const std::string file = trimmed(std::string(kvC(value), length));
      if (!file.empty() && text.deleteEntry(kvU(definedTables), kvU(file.c_str())) != kvSuccess) return kvFailure;
    }
    if (text.deleteSection(kvU(name.c_str())) != kvSuccess) return kvFailure;
  }
  // Every early return skips commit, so the changes made in text are applied only when all steps
  // succeed.
  if (writeDefinition(&text, section, def) != kvSuccess) return kvFailure;
  return update.commit();
}
