// The Ingres driver's value texts; see ing4_values.h.
#include "drivers/ingres/statement/ing4_values.h"

#include <cstdio>
#include <cstring>

namespace {

// Three lowercase letters per month, January first: month m (counted from 0) starts at offset m*3,
// which ing4ParseDate compares with the text's lowered letters.
const char monthNames[] = "janfebmaraprmayjunjulaugsepoctnovdec";
const char* const stampMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads count decimal digits from offset at; a non-digit gives false and leaves *out alone. The
// caller must ensure the bytes exist, as ing4ParseDate does by its length checks.
bool digitsAt(const unsigned char* text, uint32_t at, uint32_t count, int* out) {
  int value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

// ASCII-only lowering, so a month name matches in any case; other bytes pass through unchanged.
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The order of the checks matters: month is known to be 1-12 before daysInMonth indexes its table
// with month - 1.
bool validStamp(int year, int month, int day, int hour, int minute, int second) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
         hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

}  // namespace

bool ing4ParseDate(const unsigned char* text, uint32_t length, SQL_TIMESTAMP_STRUCT* out) {
  // "dd-mmm-yyyy": eleven characters at least.
  if (!text || length < 11 || text[2] != '-' || text[6] != '-') return false;
  int day = 0, year = 0;
  if (!digitsAt(text, 0, 2, &day) || !digitsAt(text, 7, 4, &year)) return false;
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (lower(text[3]) == monthNames[m * 3] &&
        lower(text[4]) == monthNames[m * 3 + 1] && lower(text[5]) == monthNames[m * 3 + 2]) {
      month = m + 1;
      break;
    }
  }
  if (month == 0) return false;
  int hour = 0, minute = 0, second = 0;
  // The time is read only when the text reaches offset 20 and offset 12 holds a digit. Otherwise
  // every byte from offset 11 on must be a blank, and the time stays 00:00:00.
  if (length >= 20 && text[12] >= '0' && text[12] <= '9') {
    if (text[11] != ' ' || text[14] != ':' || text[17] != ':' || !digitsAt(text, 12, 2, &hour) ||
        !digitsAt(text, 15, 2, &minute) || !digitsAt(text, 18, 2, &second))
      return false;
    // Any bytes after the seconds must all be blanks.
    for (uint32_t i = 20; i < length; ++i)
      if (text[i] != ' ') return false;
  } else {
    for (uint32_t i = 11; i < length; ++i)
      if (text[i] != ' ') return false;
  }
  // Checked before any write, so *out stays untouched on failure.
  if (!validStamp(year, month, day, hour, minute, second)) return false;
  out->year = int16_t(year);
  out->month = uint16_t(month);
  out->day = uint16_t(day);
  out->hour = uint16_t(hour);
  out->minute = uint16_t(minute);
  out->second = uint16_t(second);
  out->fraction = 0;
  return true;
}

bool ing4FormatStamp(const SQL_TIMESTAMP_STRUCT& value, char out[ing4StampTextChars + 1]) {
  if (!validStamp(value.year, value.month, value.day, value.hour, value.minute, value.second)) return false;
  // The fields are checked: the text is exactly ing4StampTextChars long.
  char text[64];
  // Widths 2+1+3+1+4+1+2+1+2+1+2 give 20 characters, and the four blanks make 24. The fraction is
  // not printed.
  std::snprintf(text, sizeof(text), "%02u-%s-%04d %02u:%02u:%02u    ", unsigned(value.day),
                stampMonths[value.month - 1], int(value.year), unsigned(value.hour), unsigned(value.minute),
                unsigned(value.second));
  std::memcpy(out, text, ing4StampTextChars);
  out[ing4StampTextChars] = 0;
  return true;
}

bool ing4DbmsVersion(const std::string& level, std::string* version) {
  std::string trimmed = level;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\0')) trimmed.pop_back();
  if (trimmed.size() != 5) return false;
  for (char c : trimmed)
    if (c < '0' || c > '9') return false;
  std::string text = "00.00.0000";
  // The level's first character is dropped and the last four "0000" stay as they are: "10200"
  // gives "02.00.0000".
  text[0] = trimmed[1];
  text[1] = trimmed[2];
  text[3] = trimmed[3];
  text[4] = trimmed[4];
  *version = text;
  return true;
}
