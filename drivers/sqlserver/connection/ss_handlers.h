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
//   1200, 3902, 3903        01000, always a warning
//   otherwise               the table of ssMessageState; severity 0 or 1 a
//                           warning, above 1 an error
//
// DB-Library errors (err_handler), by FreeTDS's numbers:
//   SYBETIME                S1T00 (the query time-out)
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

#include <cstdint>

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

// The handlers themselves (DB-Library's signatures).
int ssErrHandler(DBPROCESS* process, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr);
int ssMsgHandler(DBPROCESS* process, DBINT msgno, int msgstate, int severity, char* msgtext, char* srvname,
                 char* procname, int line);
