// SybConnection: the Sybase System 10 driver's connection. One connection
// holds one CS-Library context, one locale and one Client-Library
// connection; its statements allocate their own command structures on it
// (syb_statement.h). It reads the connection attributes, logs on with the
// character-set fallback, answers SQLGetInfo's own questions
// (syb_info.cpp), maps client and server messages to SQLSTATEs
// (syb_callbacks.cpp), switches the current database and the isolation
// level, runs the transaction commands and answers SQLBrowseConnect
// (syb_browse.cpp). What it does as the SQL Server driver's connection does
// (the server information, SQLGetInfo's shared answers, the logon dialog's
// start, the browse levels) is TsqlConnection's.
//
// Attributes (long / short name, default):
//   ApplicationName APP          CS_APPNAME; none: the calling program's
//                                name, at most 29 characters
//   ArraySize AS "10"            rows a cursor fetch brings (1-10000)
//   Charset CS                   the first character set tried; without
//                                it the framework's own (cp1252). The
//                                one chosen is the client library's
//                                client character set (CS_CLIENTCHARSET),
//                                whatever freetds.conf or the process's
//                                locale say
//   Database DB                  made current after logon ("use", a plain
//                                identifier only)
//   WorkstationID WKID           CS_HOSTNAME; without it HostName/HOST, the
//                                key the setup dialog writes and
//                                SQLBrowseConnect reads
//   InterfacesFile IFILE         CS_IFILE; refused where the client library
//                                cannot read one (FreeTDS)
//   Language LANG                CS_SYB_LANG of the locale
//   Gateway GW "0"               "1": positional catalog arguments and the
//                                gateway's type table
//   ServerName SRVR              the server, as FreeTDS names it
//                                (freetds.conf)
//   PasswordEncryption PE "0"    "1": CS_SEC_ENCRYPTION; refused where the
//                                client library cannot encrypt (FreeTDS)
//   OptimizePrepare OP "0"       0 prepare with ct_dynamic; 1 only
//                                statements with parameters; 2 never
//   OptimizeCursor OC "0"        0: SELECTs run through cursors; other
//                                values: never
//   DebugFileName DFN            Client-Library's debug file (ct_debug)
#pragma once

#include "drivers/sybase/client/syb_ctlib.h"
#include "drivers/tsql/connection/tsql_connection.h"

#include <string>
#include <vector>

class SybStatement;

// Puts the SQLGetInfo answer table on connection (syb_info.cpp).
void sybInstallInfoTable(BaseConnection* connection);
// The gateway's type-information rows (syb_info.cpp).
const BaseTypeRow* sybGatewayTypes(uint16_t* count);

// The character sets the logon tries, in order (at most three): the
// Charset attribute, the default, then "iso_1"; the default is the
// framework's own character set (cp1252), shown as "default" in messages.
// A candidate that asks for the same set as the one before it, case not
// compared, is left out.
struct SybCharsetCandidate {
  std::string asked;  // the name given to cs_locale
  std::string shown;  // the name messages give
};
std::vector<SybCharsetCandidate> sybCharsetCandidates(const unsigned char* charset);
// Whether a character-set name (Sybase's or iconv's) is UTF-8: text then
// crosses converted from and to the framework's Windows-1252.
bool sybIsUtf8Charset(const std::string& name);

class SybConnection : public TsqlConnection {
 public:
  explicit SybConnection(BaseEnv* env);
  ~SybConnection() override;

  // A data source's value as connectInit and connectLogon read its key
  // (the setup's check, base_setup.h): false for one every connect
  // refuses (an ArraySize that is no number up to 10000, a Database that
  // is no plain name, an InterfacesFile where the client library reads
  // none).
  static bool setupValueAccepted(const char* key, const unsigned char* value);

  void getDllName(unsigned char* buffer, uint32_t size) override;
  KvStatus connectInit(KvValueParser* parser) override;
  KvStatus connectLogon() override;
  KvStatus setToAllocatedState() override;
  short getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) override;
  KvStatus startTransaction() override;
  KvStatus endTransaction(uint16_t type) override;
  KvStatus getConnectOption(uint16_t option, void* value) override;
  KvStatus setConnectOption(uint16_t option, SQLULEN value) override;
  KvStatus connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) override;
  bool browseLoginMade() const override;
  bool browseLoggedOn() override;
  KvStatus browseUseDatabase(bool* used) override;
  void browseCompletion(std::string* text) const override;
  KvStatus isFunctionSupported(uint16_t function, uint16_t* exists) override;

  // ---- what statements use
  CS_CONTEXT* getContext() const { return context_; }
  CS_CONNECTION* getClient() const { return client_; }
  uint16_t getArraySize() const { return arraySize_; }
  uint16_t getOptimizePrepare() const { return optimizePrepare_; }
  uint16_t getOptimizeCursor() const { return optimizeCursor_; }
  bool isGateway() const { return gateway_; }
  // The server said that the session's database changed (message 5701):
  // a USE the application sent itself, which the connection learns the
  // name of when it next needs it (followSession).
  void noteDatabaseChanged() { databaseMoved_ = true; }
  // After a USE of the application's: asks the server for its current
  // database ("select DB_NAME ()") and keeps it as the connection's, so
  // that SQL_CURRENT_QUALIFIER, SQL_DATABASE_NAME and the catalog
  // functions' switch back follow the session. Nothing while a catalog
  // function has another database current.
  KvStatus followSession();
  // Whether a wait for the server is told each second to the client-message
  // callback (set at logon), where a cancel of the running statement sends
  // an attention.
  bool waitsTick() const { return waitsTick_; }
  // Whether a catalog function made another database current.
  bool isSwitched() const { return switched_; }
  void setSwitched(bool switched) { switched_ = switched; }
  // The next statement name: "S" and 8 upper-case hexadecimal digits of
  // the connection's counter, incremented first (sybStatementName).
  std::string nextStatementName();
  // Text of the framework (Windows-1252) in the client library's character
  // set, and back; fromClient is false for a character the framework's
  // set lacks (syb_charset.h).
  bool isClientUtf8() const { return clientUtf8_; }
  std::string toClient(const std::string& text) const;
  bool fromClient(const std::string& text, std::string* out) const;
  // Whether the client library has found the connection dead (the server
  // went away); such a connection runs nothing more.
  bool isDead();
  // Posts 08S01 for a connection found dead, unless one stands already;
  // answers whether it was dead.
  bool reportIfDead();

  // Makes name current with "use name" as a language command; name must be
  // a plain identifier (never pasted into SQL otherwise). Success when no
  // new error stands; with remember, the connection's own database becomes
  // name on success (a catalog function's switch does not remember).
  KvStatus useDatabase(const unsigned char* name, bool remember = true);
  // Reads every result of a sent command: row, cursor, parameter, status
  // and compute results cancelled; a failed ct_results drops native error
  // 155 from the list, anything else cancels the command. Answers whether
  // the thread's error count changed.
  bool drainResults(CS_COMMAND* command);
  // Runs text as a language command on a command of its own.
  KvStatus queryRows(const char* text, std::vector<std::vector<std::string>>* rows) override;
  // Turns the CS-Library's pending client messages into errors and
  // warnings, then clears them.
  void reportLibraryMessages();
  // Drops from the thread's error list the newest error with native
  // number native, if any (searched from the newest back to position
  // from); answers whether one was dropped.
  static bool dropNativeError(int32_t native, uint32_t from = 0);
  // The native number of the newest error on the thread's list (0: none).
  static int32_t lastNative();

  KvStatus chooseDatabase(const unsigned char* name) override;

 protected:
  TsqlEscapeRules escapeRules() const override;
  KvStatus logonPrompt(KvWindow* parent, int* shown) override;
  // The server and the database the user gave the dialog.
  KvStatus addPromptedAttributes(KvValueParser* parser) override;
  KvStatus driverAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind, bool* answered) override;

 private:
  KvStatus readText(KvValueParser* parser, const char* shortKey, const char* longKey, unsigned char** slot);
  KvStatus readNumber(KvValueParser* parser, const char* shortKey, const char* longKey, const char* defaultValue,
                      uint32_t most, uint16_t* out);
  KvStatus openContext();
  KvStatus chooseCharset();
  KvStatus applyDebugFile();
  // Learns the client library's character set at logon, when the library
  // did not take the one the driver named (syb_charset.h).
  void detectClientCharset();
  KvStatus keepDatabase(const unsigned char* name);
  KvStatus keepLearntDatabase(const unsigned char* name) override { return keepDatabase(name); }
  // Sends a short language command and drains it; failure when a new error
  // stands.
  KvStatus runCommand(CS_COMMAND* command, const char* text);
  // Releases every Client-Library and CS-Library object (a connection that
  // failed part way, and disconnect).
  void releaseClient();
  void freeAttributes();

  CS_CONTEXT* context_ = nullptr;
  CS_LOCALE* locale_ = nullptr;
  CS_CONNECTION* client_ = nullptr;
  bool clientInitialised_ = false;  // ct_init ran on context_
  // The transaction commands' command structure (null: none open).
  CS_COMMAND* transaction_ = nullptr;

  unsigned char* charset_ = nullptr;
  unsigned char* interfaces_ = nullptr;
  unsigned char* debugFile_ = nullptr;
  uint16_t arraySize_ = 10;
  uint16_t passwordEncryption_ = 0;
  uint16_t optimizePrepare_ = 0;
  uint16_t optimizeCursor_ = 0;
  bool gateway_ = false;
  // The isolation level set through SQLSetConnectOption (0: none set).
  uint32_t isolation_ = 0;
  bool switched_ = false;
  // The server said the session's database changed (message 5701, this
  // connection's own session being the only writer) since database_ was
  // last learnt: database_ is current while this is false.
  bool databaseMoved_ = false;
  // The library tells each second of a wait for the server (CS_TIMEOUT).
  bool waitsTick_ = false;
  uint32_t statementCounter_ = 0;
  // The character set the logon chose (chooseCharset), which the client
  // library is told the driver sends; empty while not connected.
  std::string clientCharset_;
  // The client library hands out and takes UTF-8 (set at logon).
  bool clientUtf8_ = false;
};
