// The DB-Library error and message handlers of the SQL Server driver and
// the tables that map what they receive to SQLSTATEs. The handlers post on
// the calling thread's current error list, which is the list of the ODBC
// call that made the DB-Library call.
//
// Server messages (msg_handler), by message number:
//   0                       warning 1205 "Warning: %s1"
//   5701, 5703              ignored (database and language changed)
//   -1 with an empty text   ignored
//   3705                    a trailing tab of the text cut
//   1200                    01000, always a warning
//   3902, 3903              COMMIT or ROLLBACK without a transaction: 25000
//                           (the driver's own COMMIT and ROLLBACK turn them
//                           into warnings, ss_transactions.cpp)
//   severity 10 or less     01000, a warning (the server's information)
//   otherwise               an error with the state of ssMessageState's
//                           table, put before the warnings that came
//                           ahead of it in the call's list
//
// DB-Library errors (err_handler), by FreeTDS's numbers:
//   SYBETIME                after a cancel (the interrupt check below):
//                           nothing posted, INT_TIMEOUT (an attention, the
//                           DBPROCESS kept); otherwise S1T00 (the query
//                           time-out)
//   SYBECONN, SYBEFCON, SYBESOCK   08001
//   SYBEREAD, SYBEWRIT, SYBESEOF, SYBEDDNE, SYBECLOS   08S01: the server went
//                           away; the DBPROCESS is dead and every later
//                           call on it fails the same way
//   when an error already stands, nothing more
//   SYBESMSG                ignored (the server's messages say it)
//   SYBEPWD                 28000
//   any other               S1000, the library's text and the system's
//
// Whatever the error, the handler stores its severity in the user data of
// a live DBPROCESS (the connection's record of it, ss_process.h); a message
// sets it back to 0. A severity of 8 or more drops the DBPROCESS.
#pragma once

#include "drivers/sqlserver/client/ss_dblib.h"
#include "util/error_list.h"

#include <cstdint>

// The highest severity of a server message that only informs.
constexpr int ssInformationSeverity = 10;

// The SQLSTATE index (base_message_ids.h) of a server message number;
// *alwaysWarning set for the numbers that are warnings whatever their
// severity.
uint16_t ssMessageState(int32_t msgno, bool* alwaysWarning);
// The SQLSTATE index of a DB-Library error number (S1000 for others).
uint16_t ssErrorState(int dberr);
// Whether a DB-Library error means that the connection is gone.
bool ssErrorIsLinkFailure(int dberr);

// Turns every entry the calling thread's error list gained after its first
// `before` entries into a warning (what closing or ending a DBPROCESS
// raises is no failure of the call).
void ssWarningsFrom(uint32_t before);

// Moves posted, when it is the calling thread's list's last entry, before
// the warnings that came ahead of it: the first diagnostic an application
// reads is the failure's own (ODBC ranks errors first), not a message the
// server printed on the way.
void ssPutBeforeWarnings(const KvError& posted);

// A cancel of a running statement (SQLCancel from another thread): every
// DBPROCESS has these as its interrupt functions, which DB-Library asks
// once a second while it waits for the server. The check answers whether
// the statement the calling thread runs was asked to stop; the handler
// then answers INT_CANCEL, and DB-Library ends the wait with SYBETIME,
// which ssErrHandler answers with INT_TIMEOUT: an attention goes to the
// server, the DBPROCESS stays usable, and the call fails with S1008
// (ssPostCancelled), which goes first in the call's list.
int ssCheckInterrupt(void* process);
int ssHandleInterrupt(void* process);
void ssPostCancelled();

// The handlers themselves (DB-Library's signatures).
int ssErrHandler(DBPROCESS* process, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr);
int ssMsgHandler(DBPROCESS* process, DBINT msgno, int msgstate, int severity, char* msgtext, char* srvname,
                 char* procname, int line);
