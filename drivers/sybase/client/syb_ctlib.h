// The one header through which the Sybase driver reaches Client-Library and
// CS-Library, as FreeTDS provides them (Debian: freetds-dev, libct4). Every
// vendor call the driver makes is one of these:
//
//   context     cs_ctx_alloc, cs_ctx_drop, cs_diag (CS_INIT, CS_STATUS,
//               CS_GET, CS_CLEAR), cs_config, ct_init, ct_exit,
//               ct_callback, ct_config (CS_NETIO, CS_LOGIN_TIMEOUT),
//               ct_poll, ct_debug (looked up at run time: sybDebugCall)
//   locale      cs_loc_alloc, cs_loc_drop, cs_locale (CS_SYB_LANG,
//               CS_SYB_CHARSET)
//   connection  ct_con_alloc, ct_con_props (CS_TIMEOUT among them: FreeTDS
//               takes it on a connection; CS_CLIENTCHARSET, FreeTDS's
//               own), ct_connect, ct_close,
//               ct_con_drop
//   commands    ct_cmd_alloc, ct_cmd_drop, ct_command, ct_dynamic,
//               ct_cursor, ct_param, ct_send, ct_results, ct_res_info,
//               ct_cancel
//   values      ct_describe, ct_bind, ct_fetch, ct_get_data, cs_convert,
//               cs_dt_crack
//
// Where FreeTDS 1.3 differs from the Client-Library the driver was
// designed for, and what the driver does about it:
//   - there is no ct_debug: the driver looks it up at run time; without
//     it a debug file gives warning 1218 and the logon goes on;
//   - ct_poll always fails and CS_NETIO is accepted but ignored:
//     asynchronous execution is not offered (SQL_ASYNC_ENABLE answers
//     01S02 and stays off), and statements run synchronously, the yield
//     procedure running between the steps of a result;
//   - ct_dynamic(CS_CURSOR_DECLARE) fails: a prepared SELECT is declared
//     as a cursor with ct_cursor on its text;
//   - cs_config(CS_LOC_PROP) fails: the locale goes to the connection with
//     ct_con_props(CS_LOC_PROP);
//   - cs_locale takes any character-set name, so the character-set
//     fallback never shows with it, and the locale's set changes nothing:
//     FreeTDS converts to freetds.conf's "client charset" or the process's
//     locale unless the connection names its client character set with
//     its own property CS_CLIENTCHARSET, which the driver sets to the one
//     chosen (the framework's Windows-1252 unless Charset names another);
//   - the TDS 5.0 login carries no character set: the session's is the
//     server's default, and a character that set lacks is refused by the
//     library (its message 98), not sent changed;
//   - CS_SEC_ENCRYPTION and CS_IFILE are accepted and do nothing: the
//     driver refuses PasswordEncryption=1 and InterfacesFile rather than
//     pretend (servers are named in freetds.conf);
//   - CS_NO_TRUNCATE does not exist: the driver reads values whole with
//     ct_get_data and never binds a value short;
//   - a cursor that brings more than one row a fetch gives its rows only
//     to array bindings of that many rows, so cursor rows are read through
//     bindings (syb_statement.h), not ct_get_data;
//   - cs_dt_crack gives months from 0, as the library always did.
//
// The tests link the same driver code to a stand-in of these calls
// (SYB_CTLIB_STANDIN defined, tests/standins/ctlib), which has what FreeTDS
// lacks: ct_debug, ct_poll with asynchronous sends, and a character-set
// list that refuses names it does not know.
#pragma once

// unixODBC's headers and FreeTDS's both come in; they share no names.
#include <sql.h>
#include <ctpublic.h>

// What the linked Client-Library can do beyond FreeTDS's.
#ifdef SYB_CTLIB_STANDIN
constexpr bool sybClientPolls = true;
constexpr bool sybClientEncrypts = true;
constexpr bool sybClientReadsIfile = true;
constexpr const char* sybClientName = "stand-in Client-Library";
#else
constexpr bool sybClientPolls = false;
constexpr bool sybClientEncrypts = false;
constexpr bool sybClientReadsIfile = false;
constexpr const char* sybClientName = "FreeTDS Client-Library";
#endif

// ct_debug's prototype; the function itself is found at run time.
typedef CS_RETCODE (*SybDebugFunction)(CS_CONTEXT* context, CS_CONNECTION* connection, CS_INT operation,
                                       CS_INT flag, CS_CHAR* filename, CS_INT length);
// ct_debug's operations.
enum : CS_INT { sybDebugSetFlag = 1, sybDebugSetFile = 3 };
// ct_debug of the linked library, or null when it has none (FreeTDS).
SybDebugFunction sybDebugCall();
