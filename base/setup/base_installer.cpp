// The framework's use of the ODBC installer library; see base_installer.h.
#include "base/setup/base_installer.h"

#include <odbcinst.h>

#include <cstdio>
#include <cstring>

namespace {

// The ODBC.INI name as the installer knows it: its current configuration
// mode says which odbc.ini it means.
const char odbcIni[] = "ODBC.INI";

// Pairs a setup failure with the installer error code it posts and a printf format. Where the
// format has a %s, the subject fills it.
struct SetupFailureText {
  BaseSetupFailure failure;
  DWORD code;
  const char* text;
};

// In the order of BaseSetupFailure.
constexpr SetupFailureText failureTexts[] = {
    {setupBadRequest, ODBC_ERROR_INVALID_REQUEST_TYPE,
     "Invalid setup request %s: a driver adds (1), configures (2) or removes (3) a data source."},
    {setupBadDriver, ODBC_ERROR_INVALID_NAME, "Invalid driver description '%s'."},
    {setupNoName, ODBC_ERROR_INVALID_DSN, "No data source name: the attributes need DSN=name."},
    {setupBadName, ODBC_ERROR_INVALID_DSN, "Invalid data source name '%s'."},
    {setupBadAttributes, ODBC_ERROR_INVALID_KEYWORD_VALUE,
     "Invalid attribute '%s': each attribute is key=value, and a key is given once."},
    {setupAttributesTooLong, ODBC_ERROR_INVALID_KEYWORD_VALUE, "The attribute list does not end within 2048 bytes."},
    {setupBadValue, ODBC_ERROR_INVALID_KEYWORD_VALUE, "The value of %s holds a line break."},
    {setupWriteFailed, ODBC_ERROR_CREATE_DSN_FAILED, "The data source '%s' could not be written."},
    {setupRemoveFailed, ODBC_ERROR_REMOVE_DSN_FAILED, "The data source '%s' could not be removed."},
    {setupNoMemory, ODBC_ERROR_OUT_OF_MEM, "Out of memory."},
    {setupDialogFailed, ODBC_ERROR_REQUEST_FAILED, "The setup dialog of the data source '%s' could not be shown."},
    {setupRefusedValue, ODBC_ERROR_INVALID_KEYWORD_VALUE,
     "Invalid value in %s: the driver's connections do not take it, so nothing was written."},
};

// Checks that each entry's failure equals its index. basePostSetupError indexes the table by
// failure, so a table out of step with BaseSetupFailure stops the build through the static_assert
// below.
constexpr bool failureTextsInOrder() {
  for (size_t i = 0; i < sizeof(failureTexts) / sizeof(failureTexts[0]); ++i)
    if (failureTexts[i].failure != i) return false;
  return true;
}
static_assert(failureTextsInOrder(), "failureTexts follows BaseSetupFailure");

// Turns the installer's BOOL results into the framework's KvStatus.
KvStatus fromBool(BOOL result) { return result ? kvSuccess : kvFailure; }

}  // namespace

void basePostSetupError(BaseSetupFailure failure, const unsigned char* subject) {
  // A failure beyond the table falls back to the invalid request text, which keeps the index in
  // bounds.
  if (failure >= sizeof(failureTexts) / sizeof(failureTexts[0])) failure = setupBadRequest;
  char text[512];
  // The message is cut at 511 bytes plus its terminator. A null subject prints as empty text, and
  // formats without %s ignore the argument.
  std::snprintf(text, sizeof(text), failureTexts[failure].text, subject ? kvC(subject) : "");
  SQLPostInstallerError(failureTexts[failure].code, text);
}

int baseHasLineBreak(const unsigned char* text) {
  return text && (std::strchr(kvC(text), '\r') || std::strchr(kvC(text), '\n'));
}

int baseIsValidDsnName(const unsigned char* name) {
  // Rejects null, empty, and names holding brackets, '=', CR or LF before asking SQLValidDSN. For
  // example, "Sales[1]" fails here.
  if (!name || !*name || std::strpbrk(kvC(name), "[]=\r\n")) return 0;
  return SQLValidDSN(kvC(name)) ? 1 : 0;
}

KvStatus baseWriteDsn(const unsigned char* name, const unsigned char* driver) {
  return fromBool(SQLWriteDSNToIni(kvC(name), kvC(driver)));
}

KvStatus baseRemoveDsn(const unsigned char* name) { return fromBool(SQLRemoveDSNFromIni(kvC(name))); }

KvStatus baseWriteDsnValue(const unsigned char* name, const unsigned char* key, const unsigned char* value) {
  // Writes key=value into the section named after the data source, in the ODBC.INI that the
  // installer's configuration mode selects.
  return fromBool(SQLWritePrivateProfileString(kvC(name), kvC(key), kvC(value), odbcIni));
}

uint32_t baseReadDsnValue(const unsigned char* name, const unsigned char* key, const unsigned char* defaultValue,
                          unsigned char* buffer, uint32_t size) {
  // With no room, the buffer is not touched and 0 is returned.
  if (size == 0) return 0;
  // Empties the buffer first, so it holds a string even when the installer writes nothing into it.
  buffer[0] = 0;
  const int length = SQLGetPrivateProfileString(kvC(name), kvC(key), kvC(defaultValue), kvC(buffer), int(size),
                                                odbcIni);
  // Forces a terminator into the last byte in case the installer filled the buffer without one.
  buffer[size - 1] = 0;
  // The length is measured from the buffer itself, after the forced terminator. A result of zero
  // or less from the installer reports 0.
  return length > 0 ? uint32_t(std::strlen(kvC(buffer))) : 0;
}
