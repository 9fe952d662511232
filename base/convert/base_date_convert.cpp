// BaseConvertDateTime; see base_date_convert.h.
#include "base/convert/base_date_convert.h"

#include "base/convert/base_date.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "base/convert/base_num_convert.h"
#include "util/os/bos.h"
#include "util/charsets/charset.h"

#include <cstdio>
#include <cstring>

namespace {

// Posts the given ODBC error state and returns kvFailure, so a caller can fail in one statement.
KvStatus fail(uint16_t state) {
  addOdbcError(state);
  return kvFailure;
}

// itChar is not a date form here; text is checked apart from these three everywhere in this file.
bool isDateForm(InternalType type) { return type == itDate || type == itTime || type == itTimestamp; }

// Every source, read into a timestamp; which parts it gave is kept.
struct Moment {
  // readSource zeroes this before each read, so the parts a source does not give read as 0.
  TIMESTAMP_STRUCT stamp;
  bool hasDate = false;
  bool hasTime = false;
};

// Sets only year, month and day from the local date. The hour, minute, second and fraction already
// in the stamp stay as they are.
void today(TIMESTAMP_STRUCT* stamp) {
  os_time now;
  bosLocalDate(&now);
  stamp->year = SQLSMALLINT(now.year);
  stamp->month = now.month;
  stamp->day = now.day;
}

// Chooses the form by length after trimming. 10 characters are read as a date, unless the target
// is a time. 8 characters are read as a time, unless the target is a date. Any other length is
// read as a full timestamp.
KvStatus readText(const unsigned char* text, int32_t length, InternalType dstType, Moment* moment) {
  // A negative length is refused before it is used in pointer arithmetic.
  if (length < 0) return fail(stateStringLength);
  const unsigned char* end = text + length;
  while (text < end && kvCharIsSpace(*text)) ++text;
  while (end > text && kvCharIsSpace(end[-1])) --end;
  // For example, "  12:30:00 " trims to 8 characters, so it is read as a time.
  const uint32_t chars = uint32_t(end - text);
  TIMESTAMP_STRUCT& stamp = moment->stamp;
  if (chars == 10 && dstType != itTime) {
    DATE_STRUCT date;
    if (BaseStrToDate(text, chars, &date) != kvSuccess) return kvFailure;
    stamp.year = date.year;
    stamp.month = date.month;
    stamp.day = date.day;
    moment->hasDate = true;
    return kvSuccess;
  }
  if (chars == 8 && dstType != itDate) {
    TIME_STRUCT time;
    if (BaseStrToTime(text, chars, &time) != kvSuccess) return kvFailure;
    stamp.hour = time.hour;
    stamp.minute = time.minute;
    stamp.second = time.second;
    moment->hasTime = true;
    return kvSuccess;
  }
  // This also takes 10-character text meant for a time and 8-character text meant for a date. Both
  // parts are then marked as present.
  if (BaseStrToTimestamp(text, int32_t(chars), &stamp) != kvSuccess) return kvFailure;
  moment->hasDate = moment->hasTime = true;
  return kvSuccess;
}

KvStatus readSource(InternalType srcType, const void* src, int32_t srcLength, InternalType dstType, Moment* moment) {
  // The zeroing makes missing fields 0. For example, a date source leaves hour, minute, second and
  // fraction at 0.
  std::memset(&moment->stamp, 0, sizeof(moment->stamp));
  switch (srcType) {
    case itChar:
      return readText(static_cast<const unsigned char*>(src), srcLength, dstType, moment);
    case itDate: {
      DATE_STRUCT date;
      // Copied into a local struct, so nothing is assumed about the alignment of src.
      std::memcpy(&date, src, sizeof(date));
      if (BaseValidateDate(date.year, date.month, date.day) != kvSuccess) return kvFailure;
      moment->stamp.year = date.year;
      moment->stamp.month = date.month;
      moment->stamp.day = date.day;
      moment->hasDate = true;
      return kvSuccess;
    }
    case itTime: {
      TIME_STRUCT time;
      std::memcpy(&time, src, sizeof(time));
      if (BaseValidateTime(time.hour, time.minute, time.second) != kvSuccess) return kvFailure;
      moment->stamp.hour = time.hour;
      moment->stamp.minute = time.minute;
      moment->stamp.second = time.second;
      moment->hasTime = true;
      return kvSuccess;
    }
    case itTimestamp:
      std::memcpy(&moment->stamp, src, sizeof(moment->stamp));
      if (BaseValidateTimestamp(moment->stamp) != kvSuccess) return kvFailure;
      moment->hasDate = moment->hasTime = true;
      return kvSuccess;
    default:
      // BaseConvertDateTime passes only text or a date form here.
      return fail(stateRestrictedType);
  }
}

// Writes value as exactly width decimal digits with leading zeros, as "%.Ni"
// would for a value that fits; false (nothing to rely on written) when it
// does not fit, and the caller formats the general way.
bool putFixedDigits(char* at, int value, int width) {
  // A negative value makes the caller fall back to snprintf.
  if (value < 0) return false;
  for (int i = width - 1; i >= 0; --i) {
    at[i] = char('0' + value % 10);
    value /= 10;
  }
  // True only when every digit was used up. For example, year 12345 at width 4 leaves value 1, so
  // the result is false.
  return value == 0;
}

// The text of a date in its form yyyy-mm-dd, the common case written digit by
// digit: a date goes to text once a value when a column is bound as text.
void writeDateText(const TIMESTAMP_STRUCT& stamp, char* text, size_t room) {
  // The digits go at 0–3, 5–6 and 8–9, with the dashes at 4 and 7 and the terminator at 10.
  if (putFixedDigits(text, stamp.year, 4) && putFixedDigits(text + 5, stamp.month, 2) &&
      putFixedDigits(text + 8, stamp.day, 2)) {
    text[4] = text[7] = '-';
    text[10] = 0;
    return;
  }
  // If any part does not fit, this text may run past 10 characters. writeText still copies only 10
  // of them.
  std::snprintf(text, room, "%.4i-%.2i-%.2i", int(stamp.year), int(stamp.month), int(stamp.day));
}

// The text of a moment as the source type shows it; its length, or 0 when
// the room is below the form's minimum (22003 posted).
KvStatus writeText(InternalType srcType, const TIMESTAMP_STRUCT& stamp, unsigned char* dst, uint32_t room,
                   int16_t scale, uint32_t* length, bool* truncated) {
  char text[64];
  uint32_t minimum;
  uint32_t full;
  switch (srcType) {
    case itDate:
      minimum = full = 10;
      writeDateText(stamp, text, sizeof(text));
      break;
    case itTime:
      minimum = full = 8;
      std::snprintf(text, sizeof(text), "%.2i:%.2i:%.2i", int(stamp.hour), int(stamp.minute), int(stamp.second));
      break;
    default: {
      minimum = 19;
      // Fraction digits are capped at 9, and full counts the point. For example, scale 3 gives 23
      // characters: 19, then the point, then 3 digits. snprintf writes all 9 fraction digits, but
      // only full bytes are copied.
      const int digits = scale > 9 ? 9 : scale;
      full = digits > 0 ? 20 + uint32_t(digits) : 19;
      // A scale of -4 or below prints the minute as 0, and a scale below -1 prints the second as
      // 0.
      const int minute = scale <= -4 ? 0 : stamp.minute;
      const int second = scale < -1 ? 0 : stamp.second;
      std::snprintf(text, sizeof(text), "%.4i-%.2i-%.2i %.2i:%.2i:%.2i.%.9u", int(stamp.year), int(stamp.month),
                    int(stamp.day), int(stamp.hour), minute, second, unsigned(stamp.fraction));
      break;
    }
  }
  // The minimum is 10 for a date, 8 for a time and 19 for a timestamp. Below it, nothing is
  // copied.
  if (room < minimum) return fail(stateNumericRange);
  uint32_t copy = full;
  // When room lies between the minimum and full, only room bytes are copied, and length still
  // reports full. For example, room 21 at scale 3 copies 21 bytes and reports 23.
  if (room < full) {
    copy = room;
    *truncated = true;
  }
  // No terminator is written.
  std::memcpy(dst, text, copy);
  *length = full;
  return kvSuccess;
}

}  // namespace

KvStatus BaseConvertDateTime(InternalType srcType, const void* src, int32_t srcLength, InternalType dstType,
                             void* dst, uint32_t* dstLength, uint32_t dstSize, int16_t scale, uint16_t flags) {
  const bool srcIsText = srcType == itChar;
  const bool dstIsText = dstType == itChar;
  // When either side is neither text nor a date form, the pair goes to BaseConvertNum if a numeric
  // type is involved. Otherwise it fails as a restricted type.
  if (!(srcIsText || isDateForm(srcType)) || !(dstIsText || isDateForm(dstType))) {
    const bool numberInvolved = (srcType > itBinary && srcType < itCount && !srcIsText && !isDateForm(srcType)) ||
                                (dstType > itBinary && dstType < itCount && !dstIsText && !isDateForm(dstType));
    if (numberInvolved) return BaseConvertNum(srcType, src, srcLength, dstType, dst, dstLength, dstSize, scale, flags);
    return fail(stateRestrictedType);
  }
  if (srcIsText && dstIsText) return fail(stateRestrictedType);

  Moment moment;
  if (readSource(srcType, src, srcLength, dstType, &moment) != kvSuccess) return kvFailure;
  TIMESTAMP_STRUCT& stamp = moment.stamp;
  bool truncated = false;
  uint32_t length = 0;

  switch (dstType) {
    case itChar:
      if (writeText(srcType, stamp, static_cast<unsigned char*>(dst), dstSize, scale, &length, &truncated) !=
          kvSuccess) {
        return kvFailure;
      }
      // When flags are set, a cut text reports dstSize rather than the full length.
      if (truncated && flags) length = dstSize;
      break;
    case itDate: {
      // A time-only source cannot become a date. A timestamp source loses its time, which counts
      // as truncation.
      if (!moment.hasDate) return fail(stateRestrictedType);
      if (moment.hasTime) truncated = true;
      DATE_STRUCT date;
      date.year = stamp.year;
      date.month = stamp.month;
      date.day = stamp.day;
      std::memcpy(dst, &date, sizeof(date));
      length = sizeof(date);
      break;
    }
    case itTime: {
      // The same rule applies to a time: it needs a time part, and a dropped date counts as
      // truncation.
      if (!moment.hasTime) return fail(stateRestrictedType);
      if (moment.hasDate) truncated = true;
      TIME_STRUCT time;
      time.hour = stamp.hour;
      time.minute = stamp.minute;
      time.second = stamp.second;
      std::memcpy(dst, &time, sizeof(time));
      length = sizeof(time);
      break;
    }
    default:
      // A time-only source gets today's date. Its fraction stays 0 from the zeroing in readSource.
      if (!moment.hasDate) today(&stamp);
      std::memcpy(dst, &stamp, sizeof(stamp));
      length = sizeof(stamp);
      break;
  }
  if (dstLength) *dstLength = length;
  // The truncation warning is posted only when flags are nonzero. Otherwise the cut is silent.
  if (truncated && flags) addOdbcWarning(stateTruncated);
  return kvSuccess;
}
