// The glue between the Informix driver and its client library: the one
// place that holds the library's current connection context, passes it
// first to every context-taking entry, connects on first use after an exit,
// and copies the library's SQLCA into the driver's own after every call,
// so that the driver reads SQLCODE, sqlerrd and sqlwarn from one place.
//
// All of it is process-wide: the current context, the needs-connect flag,
// the connection block _iqconnect reads, the driver's SQLCA. Two
// connections on two threads would otherwise switch the context under each
// other, or read each other's SQLCA. So every use runs under one process
// lock, InfClientLock, held from "switch to my context" through the call to
// reading the SQLCA it left: a connection takes it, switches to its context
// (InfClientScope does both), calls, reads, and lets go. The lock is
// recursive (an error's message text is read under the lock of the call
// that failed) and is always the innermost lock a thread takes.
//
// The current context and needs-connect:
//   needs-connect set (at start, after an exit) -> a wrapped call or
//   infMakeContext connects (_iqconnect with the block) -> needs-connect
//   clear; infSwitchContext keeps it clear; infReleaseContext or infExit
//   ends the current context (_wsqlexit) and sets it again.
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

// Holds the process lock of the glue for a scope.
class InfClientLock {
 public:
  InfClientLock();
  ~InfClientLock();
  InfClientLock(const InfClientLock&) = delete;
  InfClientLock& operator=(const InfClientLock&) = delete;
};

// Holds the process lock for a scope and makes context current for the
// calls made in it.
class InfClientScope {
 public:
  explicit InfClientScope(InfContext* context);
  ~InfClientScope() = default;
  InfClientScope(const InfClientScope&) = delete;
  InfClientScope& operator=(const InfClientScope&) = delete;

 private:
  InfClientLock lock_;
};

// ---- context operations (under InfClientLock)
// Connects with the connection block; the new context is current. Null
// when the library refused (its SQLCA then in infSqlca()).
InfContext* infMakeContext();
// Makes context current; returns the context current before.
InfContext* infSwitchContext(InfContext* context);
// Makes context current and exits it; returns the context current before.
InfContext* infReleaseContext(InfContext* context);
// Exits the current context when there is one (_wsqlexit); its result, 0
// when nothing was done.
int32_t infExit();
// The current context, connecting first when needed (null on failure).
InfContext* infGetContext();
// Whether the next wrapped call connects first.
bool infNeedsConnect();

// The connection block _iqconnect reads (process-wide: fill it under the
// lock just before infMakeContext).
InfConnectBlock* infConnectBlock();

// The driver's copy of the SQLCA after the last wrapped call, and the
// SQLCODE of it (the entry's own non-zero result where it returned one).
const InfSqlca& infSqlca();
int32_t infSqlcode();

// ---- wrapped entries: the current context goes first, then the
// arguments as in inf_client.h.
InfCursor* infLocate(const char* name, int32_t kind);
int32_t infDeclareCursor(InfCursor* cursor, const char* cursorName, InfCursor* statement, int32_t flags);
int32_t infOpenCursor(InfCursor* cursor, InfSqlda* input, int32_t reopen);
int32_t infCloseCursor(InfCursor* cursor);
int32_t infFree(InfCursor* object);
InfCursor* infPrepare(const char* name, const char* text);
int32_t infExecute(InfCursor* statement, InfSqlda* input);
int32_t infDescribe(InfCursor* statement, InfSqlda** output);
int32_t infFetch(InfCursor* cursor, InfSqlda* output);
int32_t infStatement(const char* text);
int32_t infSelectOne(const char* text, InfSqlda* output);
int32_t infDatabase(const char* name);
int32_t infCloseDatabase();
int32_t infBeginWork();
int32_t infCommit();
int32_t infRollback();
// The message text of code into buffer; copies the SQLCA only.
int32_t infMessageText(int32_t code, char* buffer, int32_t size);
// The text of an INTERVAL; passes through.
int32_t infIntervalText(const InfInterval* value, char* out);
