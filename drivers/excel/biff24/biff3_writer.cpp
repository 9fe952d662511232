// The BIFF3 worksheets the Excel 2-4 driver writes (biff3_writer.h).
#include "drivers/excel/biff24/biff3_writer.h"

#include <cstring>

#include "util/byte_order.h"

namespace {

enum : uint16_t {
  recordBof = 0x0209,
  recordFont = 0x0231,
  recordBuiltinFormats = 0x0056,
  recordFormat = 0x001E,
  recordName = 0x0218,
  recordXf = 0x0243,
  recordStyle = 0x0293,
  recordCodePage = 0x0042,
  recordLabel = 0x0204,
  recordNumber = 0x0203,
  recordBoolErr = 0x0205,
  recordEof = 0x000A,
};

// Formats 0-22, as the worksheet's FORMAT records carry them.
const char* const formatTexts[] = {
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "\"$\"#,##0_);\\(\"$\"#,##0\\)",
    "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)",
    "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)",
    "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)",
    "0%",
    "0.00%",
    "0.00E+00",
    "#\\ ?/?",
    "#\\ ?" "?/?" "?",  // split: "??/" would read as a trigraph
    "m/d/yy",
    "d\\-mmm\\-yy",
    "d\\-mmm",
    "mmm\\-yy",
    "h:mm\\ AM/PM",
    "h:mm:ss\\ AM/PM",
    "h:mm",
    "h:mm:ss",
    "m/d/yy\\ h:mm",
};

// The 12 data bytes of XF records 0-21.
struct XfBytes {
  uint8_t bytes[12];
};
const XfBytes xfStyle0 = {{0x00, 0x00, 0x05, 0x00, 0xF0, 0xFF, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfFont1 = {{0x01, 0x00, 0x05, 0xF4, 0xF0, 0xFF, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfFont2 = {{0x02, 0x00, 0x05, 0xF4, 0xF0, 0xFF, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfStyle = {{0x00, 0x00, 0x05, 0xFC, 0xF0, 0xFF, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfCell = {{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfComma = {{0x00, 0x04, 0x05, 0xF8, 0xF0, 0xFF, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfCurrency = {{0x00, 0x08, 0x05, 0xF8, 0xF0, 0xFF, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfPercent = {{0x00, 0x09, 0x05, 0xF8, 0xF0, 0xFF, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfTimestamp = {{0x00, 0x16, 0x01, 0x04, 0x00, 0x00, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfDate = {{0x00, 0x0E, 0x01, 0x04, 0x00, 0x00, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes xfTime = {{0x00, 0x15, 0x01, 0x04, 0x00, 0x00, 0x00, 0xCE, 0, 0, 0, 0}};
const XfBytes* const xfRecords[] = {
    &xfStyle0, &xfFont1, &xfFont1, &xfFont2, &xfFont2, &xfStyle, &xfStyle, &xfStyle,
    &xfStyle,  &xfStyle, &xfStyle, &xfStyle, &xfStyle, &xfStyle, &xfStyle, &xfCell,
    &xfComma,  &xfCurrency, &xfPercent, &xfTimestamp, &xfDate, &xfTime,
};

// STYLE records: the XF (with the built-in bit 0x8000), the built-in style
// and its outline level.
const struct {
  uint16_t xf;
  uint8_t style;
} styles[] = {{0x8010, 3}, {0x8011, 4}, {0x8000, 0}, {0x8012, 5}};

const char fontName[] = "MS Sans Serif";
const uint16_t codePageAnsi = 1252;

// Appends a record header; the caller appends length bytes of data.
void header(std::vector<unsigned char>* out, uint16_t type, uint32_t length) {
  unsigned char bytes[4];
  kvPutU16LE(bytes, type);
  kvPutU16LE(bytes + 2, uint16_t(length));
  out->insert(out->end(), bytes, bytes + 4);
}

void putU8(std::vector<unsigned char>* out, uint8_t value) { out->push_back(value); }
void putU16(std::vector<unsigned char>* out, uint16_t value) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}
void putBytes(std::vector<unsigned char>* out, const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  out->insert(out->end(), p, p + length);
}

void cellHeader(std::vector<unsigned char>* out, uint16_t type, uint32_t length, uint16_t row, uint16_t column,
                uint16_t xf) {
  header(out, type, length);
  putU16(out, row);
  putU16(out, column);
  putU16(out, xf);
}

// The template up to its first label, for a worksheet of columns columns
// (1 to biff3MaxColumns).
void templateRecords(uint32_t columns, std::vector<unsigned char>* out) {
  header(out, recordBof, 6);
  putU16(out, 0x0000);
  putU16(out, 0x0010);
  putU16(out, 0x04B4);
  for (uint16_t style = 0; style < 4; ++style) {
    header(out, recordFont, 7 + sizeof(fontName) - 1);
    putU16(out, 200);
    putU16(out, style);
    putU16(out, 0x7FFF);
    putU8(out, uint8_t(sizeof(fontName) - 1));
    putBytes(out, fontName, sizeof(fontName) - 1);
  }
  header(out, recordBuiltinFormats, 2);
  putU16(out, uint16_t(sizeof(formatTexts) / sizeof(formatTexts[0])));
  for (const char* text : formatTexts) {
    const size_t length = std::strlen(text);
    header(out, recordFormat, uint32_t(1 + length));
    putU8(out, uint8_t(length));
    putBytes(out, text, length);
  }
  header(out, recordName, 14);
  putU16(out, 0x0020);  // built-in
  putU8(out, 0x2F);     // shortcut
  putU8(out, 1);        // name length: one code byte
  putU16(out, 7);       // formula length
  putU8(out, 4);        // "Database"
  putU8(out, 0x2D);     // area
  putU16(out, 0);       // first row
  putU16(out, 0);       // last row: the count of data rows
  putU8(out, 0);        // first column
  putU8(out, uint8_t(columns - 1));
  for (const XfBytes* xf : xfRecords) {
    header(out, recordXf, sizeof(xf->bytes));
    putBytes(out, xf->bytes, sizeof(xf->bytes));
  }
  for (const auto& style : styles) {
    header(out, recordStyle, 4);
    putU16(out, style.xf);
    putU8(out, style.style);
    putU8(out, 0xFF);
  }
  header(out, recordCodePage, 2);
  putU16(out, codePageAnsi);
}

}  // namespace

void biff3NewWorksheet(const std::vector<std::string>& names, std::vector<unsigned char>* out) {
  out->clear();
  templateRecords(uint32_t(names.size()), out);
  for (size_t i = 0; i < names.size(); ++i)
    biff3AppendLabel(out, 0, uint16_t(i), reinterpret_cast<const unsigned char*>(names[i].data()),
                     uint32_t(names[i].size()));
  biff3AppendEof(out);
}

void biff3AppendBoolean(std::vector<unsigned char>* out, uint16_t row, uint16_t column, bool value) {
  cellHeader(out, recordBoolErr, 8, row, column, biff3XfPlain);
  putU8(out, value ? 1 : 0);
  putU8(out, 0);
}

void biff3AppendNumber(std::vector<unsigned char>* out, uint16_t row, uint16_t column, uint16_t xf, double value) {
  cellHeader(out, recordNumber, 14, row, column, xf);
  unsigned char bytes[8];
  uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  kvPutU64LE(bytes, bits);
  putBytes(out, bytes, 8);
}

void biff3AppendLabel(std::vector<unsigned char>* out, uint16_t row, uint16_t column, const unsigned char* text,
                      uint32_t length) {
  if (length > biff3MaxLabelBytes) length = biff3MaxLabelBytes;  // callers refuse longer texts first
  cellHeader(out, recordLabel, 8 + length, row, column, biff3XfPlain);
  putU16(out, uint16_t(length));
  putBytes(out, text, length);
}

void biff3AppendEof(std::vector<unsigned char>* out) { header(out, recordEof, 0); }

bool biff3IsOwnWorksheet(const unsigned char* head, uint32_t length, uint32_t columns, uint16_t* lastRow) {
  if (columns == 0 || columns > biff3MaxColumns || length < biff3LabelsOffset) return false;
  std::vector<unsigned char> expected;
  templateRecords(columns, &expected);
  const uint32_t lastRowEnd = biff3NameLastRowOffset + 2;
  if (std::memcmp(head, expected.data(), biff3NameLastRowOffset) != 0 ||
      std::memcmp(head + lastRowEnd, expected.data() + lastRowEnd, biff3LabelsOffset - lastRowEnd) != 0)
    return false;
  *lastRow = kvGetU16LE(head + biff3NameLastRowOffset);
  return true;
}

bool biff24IsWorksheetBof(const unsigned char* head, uint32_t length) {
  return length >= biff24BofBytes && head[0] == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04) &&
         head[6] == 0x10;
}
