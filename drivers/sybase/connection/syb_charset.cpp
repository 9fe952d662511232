// Windows-1252 and UTF-8 (syb_charset.h).
#include "drivers/sybase/connection/syb_charset.h"

#include "util/charsets/charset_unicode.h"

// Each byte goes to its 16-bit Unicode unit through kvAnsiToUnicode and is then written as one to
// three UTF-8 bytes. For example, a unit of 0xE9 becomes 0xC3 0xA9. The reserve assumes about half
// the bytes grow.
std::string sybAnsiToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (unsigned char c : text) {
    const uint16_t unit = kvAnsiToUnicode(c);
    if (unit < 0x80) {
      out.push_back(char(unit));
    } else if (unit < 0x800) {
      out.push_back(char(0xC0 | (unit >> 6)));
      out.push_back(char(0x80 | (unit & 0x3F)));
    } else {
      out.push_back(char(0xE0 | (unit >> 12)));
      out.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(char(0x80 | (unit & 0x3F)));
    }
  }
  return out;
}

// Strict decoding. It refuses 4-byte leads, stray continuation bytes, sequences cut short, and
// overlong forms, so C0 80 decodes to 0 with length 2 and is refused. It also refuses any code
// point kvUnicodeToAnsi has no byte for.
bool sybUtf8ToAnsi(const std::string& text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    size_t length = 0;
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      length = 3;
    } else {
      return false;  // a character beyond the 16-bit plane has no Windows-1252 byte either
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800)) return false;
    unsigned char ansi = 0;
    if (!kvUnicodeToAnsi(uint16_t(code), &ansi)) return false;
    out->push_back(char(ansi));
    i += length;
  }
  return true;
}

// The whole text is tried strictly first. Only on failure is it walked character by character, so
// one bad byte does not lose the rest.
std::string sybUtf8ToAnsiLossy(const std::string& text) {
  std::string out;
  if (sybUtf8ToAnsi(text, &out)) return out;
  // Character by character: what converts, and "?" for the rest.
  out.clear();
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // A 4-byte lead keeps its length here only so that its continuation bytes are skipped. The
    // strict decoder refuses it, and the whole sequence becomes a single "?".
    if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    // A sequence cut short ends at the first byte that does not continue
    // it: that byte starts the next character.
    for (size_t k = 1; k < length; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        length = k;
        break;
      }
    std::string one;
    if (i + length <= text.size() && sybUtf8ToAnsi(text.substr(i, length), &one))
      out += one;
    else
      out.push_back('?');
    i += length;
  }
  return out;
}
