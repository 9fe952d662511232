// The CS-Library entries of the Client-Library stand-in: contexts,
// cs_diag, locales (the character sets it knows), cs_convert and
// cs_dt_crack; see ctlib_standin.h.
#include "tests/standins/ctlib/ctlib_standin.h"

#include "tests/standins/core/standin_sql_text.h"

#include <cstdlib>
#include <cstring>

using namespace ctstandin;
using kvstandin::logCall;
using kvstandin::trimSpace;

namespace {

// Whether the stand-in knows a character set: those KV_CTLIB_CHARSETS
// names (comma-separated; read at each call, since cs_locale comes before
// any server is named), else a fixed list.
bool knownCharset(const std::string& name) {
  // Each item is trimmed and then compared exactly, so "utf8, cp850" knows "cp850". Case matters,
  // and an empty name is never known.
  const char* names = std::getenv("KV_CTLIB_CHARSETS");
  const std::string list = names && *names ? names : "iso_1,cp1252,utf8,cp850,cp437,roman8";
  size_t start = 0;
  // Using <= lets the item after the last comma be read too. start then moves past each comma in
  // turn.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (trimSpace(list.substr(start, end - start)) == name && !name.empty()) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// The version argument is ignored. An allocation failure is returned as CS_FAIL rather than
// thrown.
CT_EXPORT CS_RETCODE cs_ctx_alloc(CS_INT, CS_CONTEXT** ctx) {
  try {
    logCall("cs_ctx_alloc");
    *ctx = new CS_CONTEXT();
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_ctx_drop(CS_CONTEXT* ctx) {
  logCall("cs_ctx_drop");
  delete ctx;
  return CS_SUCCEED;
}

// Reads the messages queued by libraryMessage. CS_GET's index is 1-based, and it copies one whole
// CS_CLIENTMSG into buffer.
CT_EXPORT CS_RETCODE cs_diag(CS_CONTEXT* ctx, CS_INT operation, CS_INT, CS_INT index, CS_VOID* buffer) {
  if (!ctx) return CS_FAIL;
  switch (operation) {
    // CS_INIT only records inline handling; messages are queued whether or not it was called.
    case CS_INIT: ctx->diagInline = true; return CS_SUCCEED;
    case CS_CLEAR: ctx->messages.clear(); return CS_SUCCEED;
    case CS_STATUS: *static_cast<CS_INT*>(buffer) = CS_INT(ctx->messages.size()); return CS_SUCCEED;
    case CS_GET:
      if (index < 1 || size_t(index) > ctx->messages.size()) return CS_FAIL;
      std::memcpy(buffer, &ctx->messages[size_t(index) - 1], sizeof(CS_CLIENTMSG));
      return CS_SUCCEED;
    default: return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_config(CS_CONTEXT* ctx, CS_INT, CS_INT property, CS_VOID*, CS_INT, CS_INT*) {
  // As FreeTDS: the locale goes to the connection, not the context.
  if (property == CS_LOC_PROP) {
    libraryMessage(ctx, 1, 2, "cs_config: CS_LOC_PROP is not supported on the context.");
    return CS_FAIL;
  }
  // Every other property is accepted and ignored.
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE cs_loc_alloc(CS_CONTEXT*, CS_LOCALE** locale) {
  *locale = new CS_LOCALE();
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE cs_loc_drop(CS_CONTEXT*, CS_LOCALE* locale) {
  delete locale;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE cs_locale(CS_CONTEXT* ctx, CS_INT action, CS_LOCALE* locale, CS_INT type, CS_VOID* buffer,
                               CS_INT length, CS_INT*) {
  try {
    // Only CS_SET with the charset or language type is supported; anything else fails.
    if (!locale || action != CS_SET) return CS_FAIL;
    const std::string value = bufferText(static_cast<CS_CHAR*>(buffer), length);
    logCall("cs_locale", {{"type", type == CS_SYB_CHARSET ? "charset" : "language"}, {"value", value}});
    if (type == CS_SYB_CHARSET) {
      // An unknown character set queues a message, fails, and leaves the locale as it was.
      if (!knownCharset(value)) {
        libraryMessage(ctx, 1, 16, "cs_locale: the character set '" + value + "' is unknown.");
        return CS_FAIL;
      }
      locale->charset = value;
      return CS_SUCCEED;
    }
    if (type == CS_SYB_LANG) {
      locale->language = value;
      return CS_SUCCEED;
    }
    return CS_FAIL;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_convert(CS_CONTEXT* ctx, CS_DATAFMT* from, CS_VOID* source, CS_DATAFMT* to, CS_VOID* target,
                                CS_INT* length) {
  try {
    if (!from || !to || !source || !target) return CS_FAIL;
    // Text to numeric or decimal uses the target's precision and scale. A value that does not fit
    // queues a message and fails.
    if (from->datatype == CS_CHAR_TYPE && (to->datatype == CS_NUMERIC_TYPE || to->datatype == CS_DECIMAL_TYPE)) {
      const std::string text = trimSpace(bufferText(static_cast<CS_CHAR*>(source), from->maxlength));
      CS_NUMERIC number;
      if (!numericOf(text, to->precision, to->scale, &number)) {
        libraryMessage(ctx, 1, 20, "cs_convert: the value '" + text + "' overflows its type.");
        return CS_FAIL;
      }
      std::memcpy(target, &number, sizeof(number));
      if (length) *length = CS_INT(sizeof(number));
      return CS_SUCCEED;
    }
    // To text, numerics go through numericText and any other source is read as maxlength character
    // bytes. The target receives exactly the text's bytes, with no terminator, and a text longer
    // than to->maxlength fails without a message.
    if (to->datatype == CS_CHAR_TYPE) {
      std::string text;
      if (from->datatype == CS_NUMERIC_TYPE || from->datatype == CS_DECIMAL_TYPE)
        text = numericText(*static_cast<CS_NUMERIC*>(source));
      else
        text = bufferText(static_cast<CS_CHAR*>(source), from->maxlength);
      if (CS_INT(text.size()) > to->maxlength) return CS_FAIL;
      std::memcpy(target, text.data(), text.size());
      if (length) *length = CS_INT(text.size());
      return CS_SUCCEED;
    }
    libraryMessage(ctx, 1, 24, "cs_convert: the conversion is not supported.");
    return CS_FAIL;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_dt_crack_v2(CS_CONTEXT* ctx, CS_INT type, CS_VOID* value, CS_DATEREC* record) {
  if (!value || !record) return CS_FAIL;
  int64_t days = 0, millis = 0;
  if (type == CS_DATETIME_TYPE) {
    CS_DATETIME stamp;
    std::memcpy(&stamp, value, sizeof(stamp));
    days = stamp.dtdays;
    // dttime counts 1/300 seconds, and adding 150 rounds to the nearest millisecond. For example,
    // 1 tick gives (1000 + 150) / 300 = 3 ms, and 300 ticks give 1000 ms.
    millis = (int64_t(stamp.dttime) * 1000 + 150) / 300;
  } else if (type == CS_DATETIME4_TYPE) {
    CS_DATETIME4 stamp;
    std::memcpy(&stamp, value, sizeof(stamp));
    days = stamp.days;
    // A small datetime holds only minutes, so its seconds and milliseconds come out 0.
    millis = int64_t(stamp.minutes) * 60000;
  } else {
    libraryMessage(ctx, 1, 24, "cs_dt_crack: not a date type.");
    return CS_FAIL;
  }
  int y = 0;
  unsigned m = 0, d = 0;
  // Days count from 1900-01-01, so day 0 cracks to year 1900, month 0, day 1.
  civilFromDays(days + daysFromCivil(1900, 1, 1), &y, &m, &d);
  // Every field not set below stays zero.
  std::memset(record, 0, sizeof(*record));
  record->dateyear = y;
  record->datemonth = CS_INT(m) - 1;  // months from 0, as the library gives them
  record->datedmonth = CS_INT(d);
  record->datehour = CS_INT(millis / 3600000);
  record->dateminute = CS_INT(millis / 60000 % 60);
  record->datesecond = CS_INT(millis / 1000 % 60);
  record->datemsecond = CS_INT(millis % 1000);
  return CS_SUCCEED;
}

#undef cs_dt_crack
// The macro is undefined so the plain name can be exported as well, behaving exactly as the _v2
// entry.
CT_EXPORT CS_RETCODE cs_dt_crack(CS_CONTEXT* ctx, CS_INT type, CS_VOID* value, CS_DATEREC* record) {
  return cs_dt_crack_v2(ctx, type, value, record);
}
