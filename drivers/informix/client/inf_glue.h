// The glue between the Informix driver and its client library: the one
// place that holds the library's current connection context, passes it
// first to every context-taking entry, connects on first use after an exit,
// and copies the library's SQLCA into the driver's own after every call,
// so that the driver reads SQLCODE, sqlerrd and sqlwarn from one place.
//
// All of it is process-wide: the current context, the needs-connect flag,
// the connection block _iqconnect reads, the driver's SQLCA. Two
// connections on two threads would otherwise switch the context under each
// other, or read each other's SQLCA. So the glue has one way in: an
// InfClient, which holds the process lock for its life. The context
// operations, the wrapped entries and the driver's SQLCA are its members,
// reachable only while it holds the lock; a helper that calls the library
// or reads the SQLCA takes its caller's InfClient as a parameter. A
// connection makes one (InfClient client(context_)), which switches to its
// context, calls, reads what the call left, and lets go. The lock is
// recursive (an InfClient made while another is held on the same thread
// shares the lock) and is always the innermost lock a thread takes.
//
// The current context and needs-connect:
//   needs-connect set (at start, after an exit) -> a wrapped call or
//   makeContext connects (_iqconnect with the block) -> needs-connect
//   clear; switchContext keeps it clear; releaseContext or exit ends the
//   current context (_wsqlexit) and sets it again.
// A switch to no context (a connection that has none) leaves no context
// current: a wrapped call then fails with infNoConnection in the SQLCA
// without reaching the library, rather than handing it a null context.
// At process exit, or when the Driver Manager unloads the driver, a context
// that was never exited is disconnected (_iqdisconnect), once.
//
// Wrapped calls return the entry's result: 0 or the SQLCODE of a failure
// (a pointer, or null, for the two that return one). A connect that fails
// inside a wrapped call returns 1 (null) without calling the entry, and
// leaves the connect's own failure in the driver's SQLCA, never the SQLCA
// of an earlier call.
#pragma once

#include "drivers/informix/client/inf_client.h"

#include <mutex>

class InfClient {
 public:
  // Holds the process lock; the current context stays as it is (for
  // connecting, releasing and reading what the last call left).
  InfClient();
  // Holds the process lock and makes context current for the calls made
  // through this object.
  explicit InfClient(InfContext* context);
  ~InfClient();
  InfClient(const InfClient&) = delete;
  InfClient& operator=(const InfClient&) = delete;

  // ---- context operations
  // Connects with the connection block; the new context is current. Null
  // when the library refused (its SQLCA then in sqlca()).
  InfContext* makeContext();
  // Makes context current; returns the context current before.
  InfContext* switchContext(InfContext* context);
  // Makes context current and exits it; returns the context current before.
  InfContext* releaseContext(InfContext* context);
  // Exits the current context when there is one (_wsqlexit); its result, 0
  // when nothing was done.
  int32_t exit();
  // The current context, connecting first when needed (null on failure).
  InfContext* currentContext();
  // Whether the next wrapped call connects first.
  bool needsConnect() const;
  // The connection block _iqconnect reads (fill it just before
  // makeContext).
  InfConnectBlock* connectBlock();

  // The driver's copy of the SQLCA after the last wrapped call, and the
  // SQLCODE of it (the entry's own non-zero result where it returned one).
  const InfSqlca& sqlca() const;
  int32_t sqlcode() const;

  // ---- wrapped entries: the current context goes first, then the
  // arguments as in inf_client.h.
  InfCursor* locate(const char* name, int32_t kind);
  int32_t declareCursor(InfCursor* cursor, const char* cursorName, InfCursor* statement, int32_t flags);
  int32_t openCursor(InfCursor* cursor, InfSqlda* input, int32_t reopen);
  int32_t closeCursor(InfCursor* cursor);
  int32_t free(InfCursor* object);
  InfCursor* prepare(const char* name, const char* text);
  int32_t execute(InfCursor* statement, InfSqlda* input);
  int32_t describe(InfCursor* statement, InfSqlda** output);
  int32_t fetch(InfCursor* cursor, InfSqlda* output);
  int32_t statement(const char* text);
  int32_t selectOne(const char* text, InfSqlda* output);
  int32_t database(const char* name);
  int32_t closeDatabase();
  int32_t beginWork();
  int32_t commit();
  int32_t rollback();
  // The message text of code into buffer; copies the SQLCA only.
  int32_t messageText(int32_t code, char* buffer, int32_t size);
  // The text of an INTERVAL; passes through.
  int32_t intervalText(const InfInterval* value, char* out);

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};
