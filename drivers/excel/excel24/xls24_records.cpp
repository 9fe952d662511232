// The Excel 2-4 worksheet records; see xls24_records.h.
#include "drivers/excel/excel24/xls24_records.h"

#include <cstring>

#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/excel24_message_ids.h"
#include "util/byte_order.h"

namespace {

// Its low five bits, 0x0D, are one of the two bases readArea accepts, so the area token of a
// name's formula passes there.
constexpr uint8_t areaToken = 0x2D;

// Exact match only: the lengths must be equal and case counts, so "h:mm" does not match "H:MM" or
// "h:mm:ss".
bool textIs(const unsigned char* text, uint32_t length, const char* word) {
  return std::strlen(word) == length && std::memcmp(text, word, length) == 0;
}

// Folds case by OR-ing 0x20 into both bytes, which maps 'A'..'Z' onto 'a'..'z'; a word longer than
// the text leaves no start position and gives false.
bool containsNoCase(const unsigned char* text, uint32_t length, const char* word) {
  uint32_t n = uint32_t(std::strlen(word));
  for (uint32_t i = 0; i + n <= length; ++i) {
    uint32_t k = 0;
    while (k < n && (text[i + k] | 0x20) == (uint8_t(word[k]) | 0x20)) ++k;
    if (k == n) return true;
  }
  return false;
}

// An area reference token and its operands (rows u16 with the relative
// bits 14 and 15, columns u8) at p, which has at least 7 bytes: tArea and
// tAreaN of any operand class.
bool readArea(const unsigned char* p, Xl4Area* area) {
  // Masking to the low five bits drops the operand class, so 0x25 and 0x2D both become a base
  // (0x05, 0x0D) that is taken.
  uint8_t base = p[0] & 0x1F;
  if (base != 0x05 && base != 0x0D) return false;
  // Bits 14 and 15 are the relative-reference flags; 0xC00A reads as row 10.
  area->firstRow = kvGetU16LE(p + 1) & 0x3FFF;
  area->lastRow = kvGetU16LE(p + 3) & 0x3FFF;
  area->firstColumn = p[5];
  area->lastColumn = p[6];
  // A reversed area, such as rows 5 to 3, is refused rather than swapped.
  return area->lastRow >= area->firstRow && area->lastColumn >= area->firstColumn;
}

double doubleAt(const unsigned char* p) {
  // The bits are read little-endian, then copied into the double, so the value does not depend on
  // the host's byte order.
  uint64_t bits = kvGetU64LE(p);
  double number;
  std::memcpy(&number, &bits, sizeof number);
  return number;
}

}  // namespace

bool xl4IsWorksheet(const unsigned char* head, uint32_t got, uint8_t* version) {
  // Only the three versions: a bare BIFF5 or later stream passes the bit
  // test of the type's high byte too, and its records read otherwise.
  if (got < xl4HeadBytes || head[0] != xl4Bof || head[6] != 0x10) return false;
  if (head[1] != xl4Biff2 && head[1] != xl4Biff3 && head[1] != xl4Biff4) return false;
  *version = head[1];
  return true;
}

XlsType xl4FormatTextClass(const unsigned char* text, uint32_t length, bool first) {
  if (first) return xlsNumber;
  // The NUMBER tests run before the exact date and time texts, so a text holding '0', such as
  // "0.00", is NUMBER before any date or time text is compared.
  if (std::memchr(text, '#', length) || std::memchr(text, '0', length) || std::memchr(text, '@', length) ||
      containsNoCase(text, length, "General"))
    return xlsNumber;
  static const char* const dates[] = {"m/d/yy", "d\\-mmm", "mmm\\-yy", "d\\-mmm\\-yy"};
  static const char* const times[] = {"h:mm", "h:mm:ss", "h:mm\\ AM/PM", "h:mm:ss\\ AM/PM"};
  for (const char* d : dates)
    if (textIs(text, length, d)) return xlsDate;
  for (const char* t : times)
    if (textIs(text, length, t)) return xlsTime;
  // A text matching none of the lists, such as "m/d/yy h:mm", is taken as a timestamp.
  return xlsTimestamp;
}

Xl4Formats::Xl4Formats() {
  // Every format starts as NUMBER and undefined, so a cell whose format never appears reads as a
  // plain number.
  for (uint32_t i = 0; i < 256; ++i) {
    classes_[i] = xlsNumber;
    filled_[i] = false;
  }
}

void Xl4Formats::addFormat(uint8_t version, const unsigned char* data, uint32_t length) {
  uint32_t index;
  const unsigned char* text;
  uint32_t textLength;
  if (version == xl4Biff4) {
    if (length < 3) return;
    index = kvGetU16LE(data);
    textLength = data[2];
    text = data + 3;
    // The stated text length is cut to the record: with length 10 and data[2] = 20, textLength
    // becomes 7.
    if (3 + textLength > length) textLength = length - 3;
  } else {
    if (length < 1) return;
    // BIFF2 and BIFF3 formats carry no index: the count of FORMAT records met so far is the index.
    index = formatRecords_;
    textLength = data[0];
    text = data + 1;
    if (1 + textLength > length) textLength = length - 1;
  }
  // Format 0 is the general one: the first record, or in BIFF4 index 0.
  bool first = version == xl4Biff4 ? index == 0 : formatRecords_ == 0;
  // Counted before the range check, so a record whose index is dropped still uses up its number
  // and later records keep theirs.
  ++formatRecords_;
  if (index >= 256) return;
  classes_[index] = xl4FormatTextClass(text, textLength, first);
  filled_[index] = true;
}

void Xl4Formats::addXf(const unsigned char* data, uint32_t length) {
  // An XF's index is its position in xfFormats_; past xl4MaxXfs records are ignored and classOfXf
  // then answers NUMBER for them.
  if (xfFormats_.size() >= xl4MaxXfs) return;
  // A record too short for byte 1 gets format 0.
  xfFormats_.push_back(length >= 2 ? data[1] : 0);
}

XlsType Xl4Formats::classOfXf(uint16_t xf) const {
  if (xf >= xfFormats_.size()) return xlsNumber;
  return classOfFormat(xfFormats_[xf]);
}

XlsType Xl4Formats::classOfFormat(uint16_t format) const {
  return format < 256 && filled_[format] ? classes_[format] : xlsNumber;
}

KvStatus Xl4RecordReader::fill(uint64_t offset) {
  // Cleared first, so a failed read leaves no stale window that next could take as records.
  valid_ = 0;
  uint32_t got = 0;
  if (source_->read(offset, window_, xl4BufferBytes, &got) != kvSuccess) return kvFailure;
  start_ = offset;
  valid_ = got > xl4BufferBytes ? xl4BufferBytes : got;
  return kvSuccess;
}

KvStatus Xl4RecordReader::next(uint64_t* offset, uint8_t version, Xl4Formats* formats, Xl4Record* record,
                               bool* end) {
  *end = false;
  for (;;) {
    uint64_t at = *offset;
    // The header must lie among the bytes read; else read afresh at it.
    if (!(valid_ && at >= start_ && at - start_ + 4 <= valid_)) {
      if (fill(at) != kvSuccess) return kvFailure;
      if (valid_ == 0) {
        *end = true;
        return kvSuccess;
      }
      // Fewer than four bytes at the offset: the file ends inside a record header.
      if (valid_ < 4) {
        addOdbcError(stateSyntax, msgXl4NotWorksheet);
        return kvFailure;
      }
    }
    uint32_t position = uint32_t(at - start_);
    uint16_t type = kvGetU16LE(window_ + position);
    uint16_t length = kvGetU16LE(window_ + position + 2);
    uint8_t low = uint8_t(type & 0xFF);
    // FILEPASS is tested before the length, so an encrypted file is reported as such and not as
    // damaged.
    if (low == xl4FilePass) {
      addOdbcError(stateSyntax, msgXl4Password);
      return kvFailure;
    }
    if (length > xl4MaxDataBytes) {
      addOdbcError(stateSyntax, msgXl4NotWorksheet);
      return kvFailure;
    }
    // A record running past the window is read afresh from its header: at most 4 + 2080 = 2084
    // bytes, the whole window. Example: window at 0, 2084 valid, record at 2000 of length 200
    // needs 2204, so the fill at 2000 puts it at window_[0].
    if (position + 4u + length > valid_) {
      if (fill(at) != kvSuccess) return kvFailure;
      position = 0;
      if (4u + length > valid_) {
        // The file ends inside the record.
        addOdbcError(stateSyntax, msgXl4NotWorksheet);
        return kvFailure;
      }
    }
    const unsigned char* data = window_ + position + 4;
    *offset = at + 4 + length;
    switch (low) {
      case xl4Integer:
      case xl4Number:
      case xl4Label:
      case xl4BoolErr:
      case xl4Formula:
      case xl4String:
      case xl4Name:
      case xl41904:
      case xl4Rk:
      case xl4Eof:
        record->offset = at;
        record->type = type;
        record->low = low;
        record->length = length;
        record->data = data;
        return kvSuccess;
      // FORMAT and XF records are taken in and the loop goes on; with formats null they are only
      // stepped over.
      case xl4Format:
        if (formats) formats->addFormat(version, data, length);
        break;
      case xl4Xf:
        if (formats) formats->addXf(data, length);
        break;
      default:
        break;
    }
  }
}

bool xl4DatabaseArea(uint8_t version, const unsigned char* data, uint32_t length, Xl4Area* area) {
  // The built-in name: flags, shortcut, cch, formula length u16 = 7, code
  // byte 4, then the area token and its operands.
  if (version != xl4Biff2 && length >= 14 && (kvGetU16LE(data) & 0x0020) && kvGetU16LE(data + 4) == 7 &&
      data[3] == 1 && data[6] == 4 && data[7] == areaToken)
    return readArea(data + 7, area);
  // The user name: flags, shortcut, cch = 8, formula length u8, "Database",
  // then the formula.
  if (length >= 20 && data[3] == 8 && std::memcmp(data + 5, "Database", 8) == 0 && data[13] == areaToken)
    return readArea(data + 13, area);
  return false;
}

bool xl4DecodeCell(uint8_t version, uint8_t type, const unsigned char* data, uint32_t length, BiffCell* cell,
                   uint16_t* format, bool* isInteger) {
  *cell = BiffCell();
  *format = 0;
  *isInteger = false;
  const bool biff2 = version == xl4Biff2;
  // STRING has no cell header, so it is handled before the header's length check.
  if (type == xl4String) {
    cell->kind = biffString;
    uint32_t head = biff2 ? 1 : 2;
    if (length < head) return false;
    cell->textLength = biff2 ? data[0] : kvGetU16LE(data);
    if (head + cell->textLength > length) return false;
    cell->text = data + head;
    return true;
  }
  // BIFF2 needs byte 6 of its attributes as well, hence seven bytes.
  if (length < 6 || (biff2 && length < 7)) return false;
  cell->row = kvGetU16LE(data);
  cell->column = kvGetU16LE(data + 2);
  *format = biff2 ? uint16_t(data[5] & 0x3F) : kvGetU16LE(data + 4);
  cell->xf = biff2 ? 0 : kvGetU16LE(data + 4);
  // BIFF2's three attribute bytes put every value one byte later than in BIFF3 and BIFF4.
  const uint32_t v = biff2 ? 7 : 6;  // where the value starts
  switch (type) {
    case xl4Integer:
      // INTEGER's u16 at 7 needs nine bytes.
      if (length < 9) return false;
      cell->kind = biffNumber;
      cell->number = kvGetU16LE(data + 7);
      cell->isNumber = true;
      *isInteger = true;
      return true;
    case xl4Number:
      if (length < v + 8) return false;
      cell->kind = biffNumber;
      cell->number = doubleAt(data + v);
      cell->isNumber = true;
      return true;
    case xl4Rk:
      if (biff2 || length < 10) return false;
      cell->kind = biffRk;
      cell->number = biffRkNumber(kvGetU32LE(data + 6));
      cell->isNumber = true;
      return true;
    case xl4Label: {
      cell->kind = biffLabel;
      // LABEL text starts at 8 in all three versions: BIFF2 has a u8 length at 7, BIFF3 and BIFF4
      // a u16 at 6.
      const uint32_t head = 8;
      if (length < head) return false;
      cell->textLength = biff2 ? data[7] : kvGetU16LE(data + 6);
      if (head + cell->textLength > length) return false;
      cell->text = data + head;
      return true;
    }
    case xl4BoolErr:
      if (length < v + 2) return false;
      cell->kind = biffBoolErr;
      cell->boolean = data[v];
      cell->isError = data[v + 1] != 0;
      cell->isBoolean = !cell->isError;
      return true;
    case xl4Formula:
      if (length < v + 8) return false;
      cell->kind = biffFormula;
      // A result whose bytes 6 and 7 are 0xFFFF is no double; its byte 0 then tells string (0),
      // boolean (1) or, for any other value, error.
      if (kvGetU16LE(data + v + 6) != 0xFFFF) {
        cell->number = doubleAt(data + v);
        cell->isNumber = true;
      } else if (data[v] == 0) {
        cell->isStringResult = true;
      } else if (data[v] == 1) {
        cell->isBoolean = true;
        cell->boolean = data[v + 2];
      } else {
        cell->isError = true;
      }
      return true;
    default:
      return false;
  }
}

XlsType xl4CellClass(uint8_t version, const Xl4Formats& formats, uint16_t format) {
  // BIFF2 cells name their format directly; BIFF3 and BIFF4 cells go through their XF record.
  return version == xl4Biff2 ? formats.classOfFormat(format) : formats.classOfXf(format);
}
