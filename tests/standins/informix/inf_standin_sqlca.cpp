// The SQLCA of the Informix client stand-in and the message texts
// _rgetmsg hands out: each context's SQLCA, the SQLCA of a call without a
// context, the failures every other file reports through them and the
// vendor values of a scripted response; see inf_standin.h.
#include "tests/standins/informix/inf_standin.h"

#include "tests/standins/informix/inf_standin_sqlite.h"
#include "tests/standins/informix/inf_standin_values.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace infstandin {

using kvstandin::Condition;
using kvstandin::Status;
using kvstandin::logCall;

namespace {

// Guards noContextSqlca and lastTexts, which calls on any thread may share; _WCopySqlcaStruct and
// _rgetmsg take it too before reading either one.
std::mutex textsMutex;
// The SQLCA of a failed connect, which no context holds.
inflib::Sqlca noContextSqlca;
// The message text of each code, as last reported, for _rgetmsg.
std::map<int32_t, std::string> lastTexts;

}  // namespace

// Zeroes the whole structure first, so the code, sqlerrd and sqlerrm start clear. Every sqlwarn
// flag then becomes a blank, meaning no warning is set. sqlerrp gets five marker bytes, and the
// rest of it stays zero.
void resetSqlca(inflib::Sqlca* sqlca) {
  std::memset(sqlca, 0, sizeof(*sqlca));
  std::memset(sqlca->sqlwarn, ' ', sizeof(sqlca->sqlwarn));
  std::memcpy(sqlca->sqlerrp, "kvinf", 5);
}

// Clears the field, then copies at most one byte fewer than its size, so sqlerrm always ends with
// a zero byte. A longer parameter is cut short.
void setErrm(inflib::Sqlca* sqlca, const std::string& parameter) {
  const size_t copied = parameter.size() < sizeof(sqlca->sqlerrm) - 1 ? parameter.size() : sizeof(sqlca->sqlerrm) - 1;
  std::memset(sqlca->sqlerrm, 0, sizeof(sqlca->sqlerrm));
  std::memcpy(sqlca->sqlerrm, parameter.data(), copied);
}

// A negative position leaves the sqlerrd position from before. An empty text leaves the message
// last recorded for this code, so _rgetmsg still finds it. The code is returned so that callers
// can write "return fail(...)".
int32_t fail(inflib::Sqlca* sqlca, int32_t code, const std::string& text, const std::string& parameter,
             int32_t position) {
  sqlca->sqlcode = code;
  setErrm(sqlca, parameter);
  if (position >= 0) sqlca->sqlerrd[inflib::errdPosition] = position;
  if (!text.empty()) {
    std::lock_guard<std::mutex> lock(textsMutex);
    lastTexts[code] = text;
  }
  return code;
}

int32_t failCode(inflib::Sqlca* sqlca, int32_t code, const std::string& parameter, int32_t position) {
  return fail(sqlca, code, infstandin::errorText(code), parameter, position);
}

// Turns a failed Status into an SQLCA code.
int32_t failStatus(inflib::Sqlca* sqlca, const Status& status) {
  switch (status.condition()) {
    case Condition::ServerError: {
      const kvstandin::ServerError& error = status.error();
      // Server numbers become negative codes: 100 gives -100, -201 stays -201, and 0 gives -1 so
      // that a failure never reads as success.
      const int32_t code = error.number > 0 ? -error.number : (error.number == 0 ? -1 : error.number);
      // Takes the thread-local parameter that mapError left behind. Taking it empties it, so the
      // same text is not reported twice.
      return fail(sqlca, code, error.text, infstandin::takeMappedParameter(), error.position);
    }
    case Condition::ConnectionLost: return failCode(sqlca, inflib::errorConnectionBroken);
    case Condition::NoRule: return fail(sqlca, inflib::errorSyntax, "A syntax error has occurred: no rule and no database.");
    case Condition::UnknownDatabase: return failCode(sqlca, inflib::errorDatabaseNotFound);
    default: return fail(sqlca, -999, "The stand-in failed: " + status.toString());
  }
}

// Holds the lock for the whole update because noContextSqlca is shared. Resetting first drops
// whatever an earlier failed connect left in it.
int32_t failWithoutContext(int32_t code, const std::string& parameter) {
  std::lock_guard<std::mutex> lock(textsMutex);
  resetSqlca(&noContextSqlca);
  noContextSqlca.sqlcode = code;
  setErrm(&noContextSqlca, parameter);
  lastTexts[code] = errorText(code).empty() ? "The connection was refused." : errorText(code);
  return code;
}

int32_t noContext() { return failWithoutContext(inflib::errorNoConnection); }

// Lays a scripted response's vendor values over the context's SQLCA. sqlerrd1, sqlerrd2 and
// sqlerrd5 go to their sqlerrd slots, and atoi turns text that is not a number into 0. The sqlwarn
// text is copied up to the size of the field with no terminator. A shorter text leaves the
// remaining flags as they were.
void applyVendor(Context* context, const kvstandin::Statement& statement) {
  const auto& vendor = statement.vendor();
  const struct {
    const char* key;
    int index;
  } errd[] = {{"sqlerrd1", inflib::errdSerial}, {"sqlerrd2", inflib::errdRows}, {"sqlerrd5", inflib::errdRowId}};
  for (const auto& e : errd) {
    auto found = vendor.find(e.key);
    if (found != vendor.end()) context->sqlca.sqlerrd[e.index] = std::atoi(found->second.c_str());
  }
  auto warn = vendor.find("sqlwarn");
  if (warn != vendor.end())
    std::memcpy(context->sqlca.sqlwarn, warn->second.data(),
                warn->second.size() < sizeof(context->sqlca.sqlwarn) ? warn->second.size()
                                                                    : sizeof(context->sqlca.sqlwarn));
  auto errm = vendor.find("sqlerrm");
  if (errm != vendor.end()) setErrm(&context->sqlca, errm->second);
}

// A prepare refused by a rule fails before there is a response; a rule
// failing at "describe" fails in _wiqnprep with its sqlerrm.
int32_t failStatement(Context* context, const kvstandin::Statement& statement, const Status& status) {
  // The SQLCA is filled from the status first, so a scripted sqlerrm then replaces the parameter
  // that was mapped.
  const int32_t code = failStatus(&context->sqlca, status);
  auto errm = statement.vendor().find("sqlerrm");
  if (errm != statement.vendor().end()) setErrm(&context->sqlca, errm->second);
  return code;
}

}  // namespace infstandin

using namespace infstandin;

// A null output gives -1. A handle without a context gets a copy of the SQLCA of the last connect
// that failed, read under the lock because another thread may be rewriting it.
INF_EXPORT int32_t _WCopySqlcaStruct(inflib::Context* handle, inflib::Sqlca* out) {
  if (!out) return -1;
  Context* context = contextOf(handle);
  if (!context) {
    std::lock_guard<std::mutex> lock(textsMutex);
    *out = noContextSqlca;
    return 0;
  }
  *out = context->sqlca;
  return 0;
}

// Looks for the text last recorded for the code. If there is none, it uses errorText, and then a
// "not found" sentence naming the number.
INF_EXPORT int32_t _rgetmsg(inflib::Context* handle, int32_t code, char* buffer, int32_t size) {
  logCall("rgetmsg", {{"code", number(code)}});
  if (!buffer || size <= 0) return -1;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(textsMutex);
    auto found = lastTexts.find(code);
    if (found != lastTexts.end()) text = found->second;
  }
  if (text.empty()) {
    text = errorText(code);
    if (text.empty()) text = "Message number " + number(code) + " not found.";
  }
  // Copies at most size - 1 bytes and always terminates the buffer. A size of 1 gives an empty
  // string.
  const size_t copied = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = 0;
  return 0;
}
