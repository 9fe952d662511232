// Guessing a text table's definition; see txt_guess.h.
#include "drivers/text/guess/txt_guess.h"

#include "base/convert/base_date.h"
#include "base/handles/base_error_list.h"
#include "drivers/text/text_message_ids.h"
#include "util/profiles/profile.h"

#include <algorithm>
#include <cstring>

namespace {

// The cap on digits before and after the point together. It is applied to each value and also to a
// column's widest integer part plus its widest scale.
enum : uint32_t { maxNumberDigits = 15 };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the scan learns of one column.
struct ColumnFacts {
  // The type moves from 0 to 'D' or 'N' on the first non-empty value, and either can fall to 'V'.
  // Nothing leaves 'V', and a date column that meets a non-date goes straight to 'V', never to
  // 'N'.
  char type = 0;             // 0 while no value was seen; 'D', 'N', 'V'
  // Each date value's orders narrow this set. The column stays a date only while some order is
  // left.
  uint8_t orders = txtOrderMdy | txtOrderDmy | txtOrderYmd;
  bool fourDigitYear = false;
  // Taken from the column's first date value; later values' separators are not compared.
  char separator = '/';
  // Each is a maximum over the values, so the integer and scale maxima may come from different
  // values.
  uint32_t integerDigits = 0;
  uint32_t scaleDigits = 0;
  // Counts field.length, the value's full size, even where text holds only the kept bytes.
  uint64_t longest = 0;      // bytes of the longest value
};

// Empty values change nothing, so a column of blanks keeps type 0. Example: "12/05/1995" allows
// month/day and day/month, and "13/05/1995" narrows that to day/month. A later "05/13/1995" allows
// only month/day, which leaves no common order and turns the column to 'V'.
void takeValue(const TxtField& field, ColumnFacts* facts) {
  if (field.length == 0) return;
  // The width counts every non-empty value, text columns included.
  facts->longest = std::max(facts->longest, field.length);
  if (facts->type == 'V') return;
  // A length beyond the kept text means the reader cut the value at txtGuessKeepBytes; such a
  // value is text.
  if (field.length > field.text.size()) {
    facts->type = 'V';
    return;
  }
  if (facts->type == 0 || facts->type == 'D') {
    const TxtDateShape shape = txtDateShape(field.text);
    if (shape.orders & facts->orders) {
      if (facts->type == 0) facts->separator = shape.separator;
      facts->type = 'D';
      facts->orders &= shape.orders;
      facts->fourDigitYear = facts->fourDigitYear || shape.fourDigitYear;
      return;
    }
    if (facts->type == 'D') {
      facts->type = 'V';
      return;
    }
  }
  // Example: "42" then "-3.14" leave 2 integer and 2 scale digits, which settle later turns into
  // precision 4.
  uint32_t integer = 0, scale = 0;
  if (!txtNumberShape(field.text, &integer, &scale)) {
    facts->type = 'V';
    return;
  }
  facts->type = 'N';
  facts->integerDigits = std::max(facts->integerDigits, integer);
  facts->scaleDigits = std::max(facts->scaleDigits, scale);
  // Each value may pass the 15-digit test while the maxima do not. For example, 10 integer digits
  // in one value and 6 scale digits in another make 16, and the column becomes text.
  if (facts->integerDigits + facts->scaleDigits > maxNumberDigits) facts->type = 'V';
}

// A width of 0 becomes 1, and anything beyond txtMaxColumnBytes is cut to it.
uint32_t clampWidth(uint64_t width) {
  return uint32_t(std::min<uint64_t>(std::max<uint64_t>(width, 1), txtMaxColumnBytes));
}

// The column's definition from what the scan found.
KvStatus settle(const ColumnFacts& facts, uint32_t tableType, bool dayFirst, TxtColumnDef* column) {
  // Read before the switch overwrites length; addColumn left the header name's clamped width
  // there.
  const uint32_t nameFloor = column->length;  // the header's width, or 1
  switch (facts.type) {
    case 'D': {
      uint8_t order = facts.orders;
      // After the intersection, the orders are either year-first alone or a subset of month/day
      // and day/month. Only when both of the last two remain does dayFirst decide. Example: both
      // orders, a four-digit year, '-' and dayFirst false give "m-d-yyyy".
      if ((order & txtOrderMdy) && (order & txtOrderDmy)) order = dayFirst ? txtOrderDmy : txtOrderMdy;
      const char* year = facts.fourDigitYear ? "yyyy" : "yy";
      std::string mask = order == txtOrderYmd   ? std::string(year) + "/m/d"
                         : order == txtOrderDmy ? std::string("d/m/") + year
                                                : std::string("m/d/") + year;
      for (char& c : mask)
        if (c == '/') c = facts.separator;
      // The mask text is compiled into the column's token form; a failure here fails the whole
      // guess.
      if (txtCompileMask(kvU(mask.c_str()), column->mask) != kvSuccess) return kvFailure;
      column->type = 'D';
      column->precision = 10;
      column->length = tableType == txtTableFixed ? 10 : uint32_t(txtDateColumnBytes);
      column->scale = 0;
      return kvSuccess;
    }
    case 'N':
      column->type = 'N';
      column->scale = int16_t(facts.scaleDigits);
      // Precision is at least 1. Example: 3 integer and 2 scale digits give precision 5 and a
      // width of at least 7.
      column->precision = std::max<uint32_t>(facts.integerDigits + facts.scaleDigits, 1);
      // A sign and a point take room in the file beside the digits.
      column->length = clampWidth(std::max<uint64_t>(facts.longest, column->precision + 2));
      return kvSuccess;
    default:
      // Reached both for 'V' and for a column that saw no value at all (type 0).
      column->type = 'V';
      column->scale = 0;
      column->precision = column->length = clampWidth(std::max<uint64_t>(facts.longest, nameFloor));
      return kvSuccess;
  }
}

void addColumn(const std::string& name, uint64_t width, TxtColumnNames* names, std::vector<TxtColumnDef>* columns) {
  TxtColumnDef column;
  // Columns are numbered from 1 by position, which is the number FIELD_n uses for an empty name.
  column.name = names->add(name, uint32_t(columns->size() + 1));
  column.type = 'V';
  column.precision = column.length = clampWidth(width);
  // txtGuessTable clears this flag for every column a given definition covers.
  column.guessed = true;
  columns->push_back(column);
}

std::string trimmedName(std::string name) {
  // The name is cut to the limit before blanks are trimmed, so leading blanks count toward it.
  if (name.size() > txtMaxNameBytes) name.resize(txtMaxNameBytes);
  // Control characters (a zero byte among them) name nothing: blanks.
  for (char& c : name)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = ' ';
  // A name of blanks alone comes back empty, and the caller then names the column FIELD_n.
  size_t begin = name.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  size_t end = name.find_last_not_of(' ');
  return name.substr(begin, end + 1 - begin);
}

}  // namespace

// Examples: "3/4/95" allows month/day and day/month with a two-digit year, while "13/4/95" allows
// only day/month. "1995-05-12" and "95.5.12" are year-first. "1/2/3" is too short, and "0012/5/6"
// fails the first-group test.
TxtDateShape txtDateShape(const std::string& value) {
  TxtDateShape shape;
  if (value.size() < 6 || value.size() > 10) return shape;
  uint32_t group[3] = {0, 0, 0};
  size_t digits[3] = {0, 0, 0};
  char separator[2] = {0, 0};
  size_t at = 0;
  for (int g = 0; g < 3; ++g) {
    // A group holds at most four digits; a fifth digit is then met where a separator or the end
    // must be, and the value is no date.
    const size_t start = at;
    while (at < value.size() && isDigit(value[at]) && at - start < 4) group[g] = group[g] * 10 + uint32_t(value[at++] - '0');
    digits[g] = at - start;
    if (digits[g] == 0) return shape;
    if (g == 2) break;
    // strchr would also find the text's terminator: a zero byte is no separator.
    if (at >= value.size() || value[at] == 0 || std::strchr("/-.", value[at]) == nullptr) return shape;
    separator[g] = value[at++];
  }
  // Anything after the third group, or two different separators, rejects the value.
  if (at != value.size() || separator[0] != separator[1]) return shape;
  // A three-digit first or last group, or a middle group of more than two digits, can be no year,
  // month or day in any order.
  if (digits[0] == 3 || digits[1] > 2 || digits[2] == 3) return shape;
  if (group[0] == 0 || group[1] == 0 || group[2] == 0) return shape;
  shape.separator = separator[0];
  // A date the masks read: yy is 1900 + its two digits.
  auto fits = [](uint32_t year, size_t yearDigits, uint32_t month, uint32_t day) {
    if (yearDigits != 2 && yearDigits != 4) return false;
    const uint32_t y = yearDigits == 2 ? 1900 + year : year;
    return month <= 12 && day <= 31 && BaseValidateDate(int16_t(y), uint16_t(month), uint16_t(day)) == kvSuccess;
  };
  // A first group of 32 or more can be neither a month nor a day, so only year-first is tried,
  // with a one- or two-digit day last.
  if (group[0] >= 32) {
    // Year first: never for a first group that could be a day or month.
    if (digits[2] <= 2 && fits(group[0], digits[0], group[1], group[2])) {
      shape.orders = txtOrderYmd;
      shape.fourDigitYear = digits[0] == 4;
    }
    return shape;
  }
  // A first group below 32 with more than two digits is rejected.
  if (digits[0] > 2) return shape;
  if (fits(group[2], digits[2], group[0], group[1])) shape.orders |= txtOrderMdy;
  if (fits(group[2], digits[2], group[1], group[0])) shape.orders |= txtOrderDmy;
  shape.fourDigitYear = digits[2] == 4;
  return shape;
}

// Example: "-12.50" gives 2 and 2, and "0.5" passes with 1 integer digit. "007", "00.5", "1.2.3",
// "-" and "." all fail.
bool txtNumberShape(const std::string& value, uint32_t* integerDigits, uint32_t* scaleDigits) {
  *integerDigits = *scaleDigits = 0;
  size_t at = 0;
  // The sign is not counted, and only the first byte may hold one.
  if (!value.empty() && (value[0] == '-' || value[0] == '+')) at = 1;
  const size_t first = at;
  bool point = false;
  for (; at < value.size(); ++at) {
    if (isDigit(value[at])) ++(point ? *scaleDigits : *integerDigits);
    else if (value[at] == '.' && !point) point = true;
    else return false;
  }
  if (*integerDigits + *scaleDigits == 0) return false;
  // 007 and 01234 are codes, not numbers.
  if (*integerDigits > 1 && value[first] == '0') return false;
  return *integerDigits + *scaleDigits <= maxNumberDigits;
}

bool txtDayFirstSetting() {
  unsigned char value[16];
  // The setting defaults to "0" when absent. Trailing blanks are cut before the comparison, so "1
  // " counts as day first.
  ntGetProfileString(kvU("intl"), kvU("iDate"), kvU("0"), value, sizeof(value), kvU("WIN.INI"));
  std::string text = kvC(value);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text == "1";
}

// Example: "Name", "NAME" and "name" come out as "Name", "NAME2" and "name3". suffixes_ remembers
// where each upper-cased base left off, so repeats do not retry from 2. The loop still steps past
// a name such as "NAME2" that was taken earlier as written.
std::string TxtColumnNames::add(const std::string& name, uint32_t number) {
  std::string base = trimmedName(name);
  if (base.empty()) base = "FIELD_" + std::to_string(number);
  auto upper = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
  };
  std::string candidate = base;
  const std::string key = upper(base);
  uint32_t& suffix = suffixes_.emplace(key, 2).first->second;
  while (taken_.count(upper(candidate))) {
    const std::string tail = std::to_string(suffix++);
    // The base is shortened so that base and suffix together stay within txtMaxNameBytes.
    candidate = base.substr(0, std::min<size_t>(base.size(), txtMaxNameBytes - tail.size())) + tail;
  }
  taken_.insert(upper(candidate));
  return candidate;
}

KvStatus txtGuessTable(TxtByteSource* source, const TxtGuessOptions& options, const TxtTableDef* given,
                       TxtTableDef* out) {
  *out = TxtTableDef();
  // A given definition's table type, delimiter and first-line flag win over the options.
  out->tableType = given ? given->tableType : options.tableType;
  out->delimiter = given ? given->delimiter : options.delimiter;
  out->firstLineNames = given ? given->firstLineNames : options.firstLineNames;
  uint32_t bom = 0;
  // bom receives the offset where rows begin, past a byte-order mark when the file has one.
  if (txtByteOrderMark(source, &bom) != kvSuccess) return kvFailure;
  TxtRowReader reader(source);
  std::vector<TxtColumnDef>& columns = out->columns;
  TxtColumnNames names;
  const bool givenColumns = given && !given->columns.empty();
  if (out->tableType == txtTableFixed) {
    // Fixed tables read a single row, using either the given columns' spans or one span as wide as
    // a column may be.
    std::vector<TxtColumnSpan> spans;
    if (givenColumns)
      for (const TxtColumnDef& c : given->columns) spans.push_back(TxtColumnSpan{c.offset, c.length});
    else
      spans.push_back(TxtColumnSpan{0, txtMaxColumnBytes});
    reader.configure(txtTableFixed, 0, spans);
    int found = 0;
    if (reader.readRow(bom, &found) != kvSuccess) return kvFailure;
    for (size_t i = 0; i < spans.size(); ++i) {
      // An empty file gives empty values, which the clamp widens to 1 byte.
      const std::string line = found ? std::string(reader.value(i)) : std::string();
      addColumn(out->firstLineNames ? line : std::string(), givenColumns ? spans[i].length : line.size(), &names,
                &columns);
    }
  } else {
    reader.configure(out->tableType, out->delimiter, std::vector<TxtColumnSpan>());
    std::vector<TxtField> fields;
    int found = 0;
    // One field more than allowed is asked for, so a line with too many values is seen and refused
    // rather than cut.
    if (reader.readFields(bom, txtGuessKeepBytes, txtMaxColumns + 1, &fields, &found) != kvSuccess)
      return kvFailure;
    if (fields.size() > txtMaxColumns) {
      addOdbcError(stateGeneral, msgTxtTooManyColumns) << uint32_t(txtMaxColumns);
      return kvFailure;
    }
    // Header widths use each value's full length. Without names every column starts 1 byte wide,
    // so only the scan sets text widths.
    for (const TxtField& f : fields)
      addColumn(out->firstLineNames ? f.text : std::string(), out->firstLineNames ? f.length : 1, &names, &columns);
    // A file without a first line still yields one column.
    if (columns.empty()) addColumn(std::string(), 1, &names, &columns);
    std::vector<ColumnFacts> facts(columns.size());
    // With names, scanning starts after the header line; otherwise it starts at the first data
    // byte.
    uint64_t position = out->firstLineNames && found ? reader.nextOffset() : bom;
    // A scanRows of 0 reads until the reader finds no further row.
    for (uint64_t row = 0; options.scanRows == 0 || row < options.scanRows; ++row) {
      // At most as many fields as there are columns are asked for, which is the count facts was
      // sized to.
      if (reader.readFields(position, txtGuessKeepBytes, uint32_t(columns.size()), &fields, &found) != kvSuccess)
        return kvFailure;
      if (!found) break;
      for (size_t i = 0; i < fields.size(); ++i) takeValue(fields[i], &facts[i]);
      position = reader.nextOffset();
    }
    for (size_t i = 0; i < columns.size(); ++i)
      if (settle(facts[i], out->tableType, options.dayFirst, &columns[i]) != kvSuccess) return kvFailure;
  }
  // Without a given definition, the guess stands as it is.
  if (!given) return kvSuccess;
  for (size_t i = 0; i < given->columns.size(); ++i) {
    // A given definition with more columns than the guess extends it with blank VARCHAR columns
    // before laying its values on.
    if (i >= columns.size()) addColumn(std::string(), 1, &names, &columns);
    const TxtColumnDef& g = given->columns[i];
    TxtColumnDef& c = columns[i];
    // An empty given name keeps the guessed one.
    if (!g.name.empty()) c.name = g.name;
    c.guessed = false;
    c.type = g.type;
    std::memcpy(c.mask, g.mask, sizeof(c.mask));
    c.length = g.length;
    c.precision = g.precision;
    c.offset = g.offset;
    c.scale = g.scale;
    // Dates of a delimited table may take any layout up to 50 bytes.
    if (c.type == 'D' && out->tableType != txtTableFixed) c.length = txtDateColumnBytes;
  }
  return kvSuccess;
}
