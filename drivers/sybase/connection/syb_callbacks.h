// The Client-Library message callbacks of the Sybase driver and the tables
// that map what they receive to SQLSTATEs. The callbacks post on the calling
// thread's current error list, which is the list of the ODBC call that made
// the Client-Library call (the callbacks run inside it).
//
// Server messages, by number:
//   5701, 5703, 5704; -1 with an empty text   ignored (database, language
//                                             and character set changed)
//   0                                         01000, always a warning
//   102, 2812, 4604                           37000
//   207, 2760                                 S0022
//   208, 1906, 3701, 4902                     S0002
//   213                                       21S01
//   233, 515, 2601, 2615, 2627                23000 (a constraint, a NULL
//                                             into a NOT NULL column, a
//                                             duplicate key or row)
//   245                                       22005 (a conversion failed;
//                                             22018 to an ODBC 3 application)
//   247                                       22003
//   911                                       08004
//   1913                                      S0011
//   2705, 4901                                S0021
//   2714                                      S0001
//   4002                                      28000 (the login failed)
//   3902, 3903                                25000 (COMMIT or ROLLBACK
//                                             without a transaction; the
//                                             driver's own turn them into
//                                             warnings)
//   4501, 4502                                21S02
//   others                                    01000 for severity 0 or
//                                             less, else S1000
// A severity above 0 makes an error, else a warning. After 7718 the driver
// adds error 1213.
//
// Client messages with their layer packed in, by the low byte of the
// message number (a number FreeTDS passes whole, without a layer, is an
// error with S1000 when its severity byte is set, else a warning, unless it
// says the connection is gone):
//   55, 63, 75, 78, 112, 245   ignored
//   others                     an error with S1000 when the number's
//                              severity byte is set, else a warning with
//                              01000; then 7 gives 08001, 3 gives 08001
//                              and always an error, 24 22005, 103 37000,
//                              247 22003.
// A client message that tells a second of waiting for the server (FreeTDS's
// 20003 whole, or 63 with its layer packed in) on a connection that asked
// for them (CS_TIMEOUT of 1 second) is no message: the callback sends an
// attention when the statement the thread runs was cancelled (SQLCancel
// from another thread) and lets the wait go on.
// A client message that says the connection is dead is 08S01 (the server
// went away mid-result; FreeTDS also passes its network layer's numbers
// 20004, 20006, 20017 and 20047 whole): the connection is lost, every later call on it
// fails the same way, and SQLDisconnect still frees it.
// FreeTDS's network-layer time-out, passed whole (20003, "connection timed
// out"), is S1T00 and ends the wait: to a callback that answers CS_SUCCEED
// FreeTDS waits another period, and again, so a login time-out against a
// server that never answers would never end. The driver sets no command
// time-out, so this is the login's.
#pragma once

#include "drivers/sybase/client/syb_ctlib.h"

#include <cstdint>

// What becomes of one message.
struct SybMessageRule {
  bool ignored = false;
  bool warning = false;
  bool endsWait = false;  // the callback answers CS_FAIL
  uint16_t state = 0;  // the SQLSTATE index (base_message_ids.h)
};

SybMessageRule sybServerMessageRule(int32_t number, int32_t severity, bool emptyText);
// msgnumber as Client-Library packs it: layer, origin, severity, number,
// a byte each from the top.
SybMessageRule sybClientMessageRule(int32_t msgnumber);
// Whether msgnumber is the library's note that a wait for the server
// passed its time-out.
bool sybIsWaitTick(int32_t msgnumber);

// The callbacks themselves (Client-Library's signatures).
extern "C" CS_RETCODE sybServerMessageCallback(CS_CONTEXT* context, CS_CONNECTION* connection, CS_SERVERMSG* message);
extern "C" CS_RETCODE sybClientMessageCallback(CS_CONTEXT* context, CS_CONNECTION* connection, CS_CLIENTMSG* message);
