// The one header through which the SQL Server driver reaches DB-Library, as
// FreeTDS provides it (Debian: freetds-dev, libsybdb5), and the call
// sequences the driver runs in several places (ss_dblib.cpp). Every
// DB-Library call the driver makes is one of these:
//
//   process     dbinit, dbexit, dbgetmaxprocs, dberrhandle, dbmsghandle,
//               dbsetlogintime
//   login       dblogin, dbsetlname (DBSETHOST, DBSETUSER, DBSETPWD,
//               DBSETAPP, DBSETNATLANG), dbloginfree
//   connection  dbopen, dbclose, dbdead, dbuse, dbname, dbchange,
//               dbsetuserdata, dbgetuserdata, dbsetopt (DBTEXTSIZE,
//               DBSETTIME), dbclropt (DBSETTIME), dbsetinterrupt
//   commands    dbcmd, dbsqlexec, dbsqlsend, dbsqlok, dbpoll, dbresults,
//               dbcancel, dbcanquery, dbcount
//   results     dbnumcols, dbcolname, dbcoltype, dbcolutype, dbvarylen,
//               dbcollen, dbcolinfo (nullability), dbcoltypeinfo
//               (precision and scale), dbnextrow, dbdata, dbdatlen,
//               dbconvert
//
// Where FreeTDS differs from the DB-Library the driver was designed for:
// the login items are taken by FreeTDS's names (its numbers differ, and an
// unknown one ends the process when no error handler is installed);
// DBROWCOUNT and DBTEXTLIMIT are accepted but do nothing, so the driver
// sends "set rowcount N" itself; there is no dbdataready, so a pending
// answer is polled with dbpoll; dbcoltype answers resolved types (a
// nullable INTN as INT4, VARCHAR as CHAR with dbvarylen 1); dbcolutype
// answers the user type only, so the gateway's column record cannot come
// through; dbsettime and dbsetlogintime are the process's (a DBPROCESS
// takes its own query time-out as its option DBSETTIME, which dbsettime
// does not change); dbgetmaxprocs is 0 until dbinit, whose calls FreeTDS
// counts (dbexit closes every DBPROCESS of the process at the count's
// last); and the two-phase commit service is stubs (open_commit answers
// NULL, the rest pretend success). The driver therefore refuses
// TwoPhaseCommit and Gateway at connect time, naming the option.
//
// The tests link the same driver code to a stand-in of these calls
// (SS_DBLIB_STANDIN defined); only the prototypes of FreeTDS's own headers
// are used. The stand-in has what FreeTDS lacks:
//   commit service  open_commit, start_xact, build_xact_string, commit_xact,
//                   abort_xact, remove_xact, close_commit, and dbfcmd
//   gateway record  dbcolutype of a gateway column packs the column's SQL
//                   type (low byte, signed), its flag byte (bit 0 nullable,
//                   bit 1 case-sensitive, bits 2-3 updatable) and its 16-bit
//                   length (high half); dbcoltypeinfo gives precision and
//                   scale.
#pragma once

// FreeTDS's headers and unixODBC's both define RETCODE (int and short) and
// BOOL: DB-Library's come in under names of their own (DBRETCODE for its
// return codes), and ODBC's stay as they are.
#include <sql.h>
#pragma push_macro("BOOL")
#undef BOOL
#define BOOL DBLIB_BOOL
#define RETCODE DBRETCODE
// FreeTDS declares the commit service only among the calls it leaves
// unimplemented; the driver calls it only where the library has it
// (ssClientHasCommitService below).
#define DBLIB_UNIMPLEMENTED 1
#include <sybfront.h>
#include <sybdb.h>
#undef RETCODE
#undef BOOL
#pragma pop_macro("BOOL")

// What the linked DB-Library can do beyond FreeTDS's.
#ifdef SS_DBLIB_STANDIN
constexpr bool ssClientHasCommitService = true;
constexpr bool ssClientHasGatewayRecord = true;
#else
constexpr bool ssClientHasCommitService = false;
constexpr bool ssClientHasGatewayRecord = false;
#endif

#include "util/kv_types.h"

#include <string>

// The call sequences of DB-Library the driver runs in several places.
//
// Sends text and reads its results to the end. Failure when DB-Library
// fails it or an error stands afterwards (the handlers post the server's).
KvStatus ssRunCommand(DBPROCESS* process, const char* text);
// The current row's column as text (a character column's bytes, any other
// converted by DB-Library); false when it is NULL or cannot be converted.
bool ssColumnText(DBPROCESS* process, int column, std::string* text);
