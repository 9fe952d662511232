// The glue's process-wide state and its wrappers; see inf_glue.h.
#include "drivers/informix/client/inf_glue.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct GlueState {
  std::recursive_mutex lock;
  InfContext* current = nullptr;
  bool needsConnect = true;
  // Set once the exit hook is registered, at the first connect.
  bool exitHookRegistered = false;
  InfConnectBlock block;
  InfSqlca sqlca;
  int32_t sqlcode = 0;

  GlueState() {
    std::memset(&block, 0, sizeof(block));
    std::memset(&sqlca, 0, sizeof(sqlca));
  }
};

GlueState& state() {
  static GlueState glue;
  return glue;
}

// The exit hook: a context nobody exited is let go. It is registered at
// the first connect with atexit, which in a shared library ties it to the
// library: it runs when the process ends, and when the Driver Manager
// unloads the driver (at dlclose, while the client library the driver
// needs is still loaded). Registered after the client library's own state
// was made (by that first connect) and after the glue's, it runs before
// either is torn down.
void exitHook() {
  GlueState& glue = state();
  std::lock_guard<std::recursive_mutex> lock(glue.lock);
  if (!glue.needsConnect && glue.current) _iqdisconnect(glue.current);
  glue.current = nullptr;
  glue.needsConnect = true;
}

// The SQLCA of the current context after a call whose result was result.
void copySqlca(int32_t result) {
  GlueState& glue = state();
  _WCopySqlcaStruct(glue.current, &glue.sqlca);
  glue.sqlcode = glue.sqlca.sqlcode;
  if (result != 0) {
    glue.sqlcode = result;
    glue.sqlca.sqlcode = result;
  }
}

// Connects; false when the library gave no context, whose SQLCA (the
// reason) then stands as the driver's, with a negative SQLCODE in any case.
bool connect() {
  GlueState& glue = state();
  glue.needsConnect = false;
  glue.current = _iqconnect(&glue.block);
  if (!glue.exitHookRegistered) glue.exitHookRegistered = std::atexit(exitHook) == 0;
  if (glue.current) return true;
  _WCopySqlcaStruct(nullptr, &glue.sqlca);
  if (glue.sqlca.sqlcode >= 0) glue.sqlca.sqlcode = -1;
  glue.sqlcode = glue.sqlca.sqlcode;
  // The next call tries again rather than passing no context.
  glue.needsConnect = true;
  return false;
}

// The first step of every connecting wrapper: a context to pass. With no
// context current and none to connect, the call fails as the library
// fails a call without a connection, and the library is not called.
bool ready() {
  GlueState& glue = state();
  if (glue.needsConnect) return connect();
  if (glue.current) return true;
  std::memset(&glue.sqlca, 0, sizeof(glue.sqlca));
  glue.sqlca.sqlcode = infNoConnection;
  glue.sqlcode = infNoConnection;
  return false;
}

}  // namespace

InfClient::InfClient() : lock_(state().lock) {}

InfClient::InfClient(InfContext* context) : lock_(state().lock) { switchContext(context); }

InfClient::~InfClient() = default;

InfContext* InfClient::makeContext() { return connect() ? state().current : nullptr; }

InfContext* InfClient::switchContext(InfContext* context) {
  GlueState& glue = state();
  InfContext* previous = glue.current;
  glue.current = context;
  glue.needsConnect = false;
  return previous;
}

InfContext* InfClient::releaseContext(InfContext* context) {
  InfContext* previous = switchContext(context);
  exit();
  return previous;
}

int32_t InfClient::exit() {
  GlueState& glue = state();
  if (glue.needsConnect) return 0;
  const int32_t result = glue.current ? _wsqlexit(glue.current) : 0;
  glue.needsConnect = true;
  glue.current = nullptr;
  return result;
}

InfContext* InfClient::currentContext() { return ready() ? state().current : nullptr; }

bool InfClient::needsConnect() const { return state().needsConnect; }

InfConnectBlock* InfClient::connectBlock() { return &state().block; }

const InfSqlca& InfClient::sqlca() const { return state().sqlca; }
int32_t InfClient::sqlcode() const { return state().sqlcode; }

// ---------------------------------------------------------------- wrappers

namespace {

// Connect if needed, call, copy the SQLCA (the caller holds the lock).
template <typename Call>
int32_t wrapped(Call call) {
  if (!ready()) return 1;
  const int32_t result = call(state().current);
  copySqlca(result);
  return result;
}

template <typename Call>
InfCursor* wrappedPointer(Call call) {
  if (!ready()) return nullptr;
  InfCursor* result = call(state().current);
  copySqlca(0);
  return result;
}

}  // namespace

InfCursor* InfClient::locate(const char* name, int32_t kind) {
  return wrappedPointer([&](InfContext* c) { return _wiqlocate_cursor(c, name, kind, 0, 0); });
}

int32_t InfClient::declareCursor(InfCursor* cursor, const char* cursorName, InfCursor* statement, int32_t flags) {
  return wrapped([&](InfContext* c) { return _wiqcddcl(c, cursor, cursorName, statement, flags); });
}

int32_t InfClient::openCursor(InfCursor* cursor, InfSqlda* input, int32_t reopen) {
  return wrapped([&](InfContext* c) { return _wiqdcopen(c, cursor, input, 0, 0, reopen); });
}

int32_t InfClient::closeCursor(InfCursor* cursor) {
  return wrapped([&](InfContext* c) { return _wiqclose(c, cursor); });
}

int32_t InfClient::free(InfCursor* object) {
  return wrapped([&](InfContext* c) { return _wiqfree(c, object); });
}

InfCursor* InfClient::prepare(const char* name, const char* text) {
  return wrappedPointer([&](InfContext* c) { return _wiqnprep(c, name, text, 0); });
}

int32_t InfClient::execute(InfCursor* statement, InfSqlda* input) {
  return wrapped([&](InfContext* c) { return _wiqexecute(c, statement, input, 0, 0); });
}

int32_t InfClient::describe(InfCursor* statement, InfSqlda** output) {
  return wrapped([&](InfContext* c) { return _wiqdescribe(c, statement, output, 0); });
}

int32_t InfClient::fetch(InfCursor* cursor, InfSqlda* output) {
  const InfFetchSpec next = {infFetchNext, 0};
  return wrapped([&](InfContext* c) { return _wiqcftch(c, cursor, 0, output, 0, &next); });
}

int32_t InfClient::statement(const char* text) {
  const char* pieces[] = {text, nullptr};
  return wrapped([&](InfContext* c) { return _wiqstmnt(c, pieces, nullptr, 0, 0, 0); });
}

int32_t InfClient::selectOne(const char* text, InfSqlda* output) {
  const char* pieces[] = {text, nullptr};
  return wrapped([&](InfContext* c) { return _wiqslct(c, pieces, nullptr, 0, 0, 1, output, 0); });
}

int32_t InfClient::database(const char* name) {
  return wrapped([&](InfContext* c) { return _wiqdbase(c, name, 0); });
}

int32_t InfClient::closeDatabase() {
  return wrapped([](InfContext* c) { return _wiqdbclose(c); });
}

int32_t InfClient::beginWork() {
  return wrapped([](InfContext* c) { return _wiqbeginwork(c); });
}

int32_t InfClient::commit() {
  return wrapped([](InfContext* c) { return _wiqcommit(c); });
}

int32_t InfClient::rollback() {
  return wrapped([](InfContext* c) { return _wiqrollback(c); });
}

int32_t InfClient::messageText(int32_t code, char* buffer, int32_t size) {
  const int32_t result = _rgetmsg(state().current, code, buffer, size);
  copySqlca(result);
  return result;
}

int32_t InfClient::intervalText(const InfInterval* value, char* out) { return _intoasc(state().current, value, out); }
