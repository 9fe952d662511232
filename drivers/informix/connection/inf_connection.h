// InfConnection: the Informix driver's connection. It holds the client
// library's connection context, the connection keys, what the server told
// at logon (the user and user type, OnLine or SE, ANSI mode, the version),
// the isolation level, and maps the library's errors to SQLSTATEs.
//
// Connection keys (short name, long name, default; the data source's keys
// are the long names):
//   DB    Database         none  the database opened at logon
//   HOST  HostName         none  the server's host
//   SERV  Service          none  the server's service
//   PRO   Protocol         none  the network protocol
//   CB    CursorBehavior   "0"   "0" cursors close at commit and rollback,
//                                anything else they stay open
//   IQ    IdentifierQuote  "0"   not "0": back-quoted identifiers are rewritten
//   SAT   ShowAllTables    "0"   not "0": SQLTables lists every table
// HOST, SERV, PRO, the user and the password hold at most 18 characters
// each (the library's connection block); a longer one fails the connect
// with a message naming the key. The file informix.ini in the user's
// configuration directory ($XDG_CONFIG_HOME/kestrane, else
// ~/.config/kestrane), section INET_CONNECTION, key passwd: when it holds
// no password, one must be given (prompting modes prompt for it; without a
// prompt a single blank is sent).
//
// Every call into the library goes through an InfClient on the
// connection's context (client/inf_glue.h): the process lock is held from
// the switch to the context until the SQLCA the call left is read, and the
// helpers that call or read the SQLCA take that InfClient. A connection
// without a context (not logged on) sends nothing: its transaction calls
// fail with 08003.
#pragma once

#include "base/connection/base_connection.h"
#include "drivers/informix/client/inf_client.h"
#include "drivers/informix/client/inf_glue.h"

#include <string>

class InfConnection : public BaseConnection {
 public:
  // Capability flags: the driver takes parameter values itself (long values
  // in pieces), keeps FOR UPDATE in the text, and the server runs
  // positioned UPDATE and DELETE itself, inside a transaction.
  static constexpr uint32_t capabilities = flagDriverTakesParams | flagLongDataInPieces | flagForUpdateOf |
                                           flagPositionedUpdate | flagPositionedDelete | flagPositionedInTxn;
  static_assert((capabilities & ~uint32_t(capabilityFlags)) == 0, "a constructor sets capability flags only");

  // Bits of the Informix flags.
  enum : uint32_t {
    infOnLine = 0x1,          // the server is Informix-OnLine (else SE)
    infAnsi = 0x2,            // the database is ANSI-compliant
    infDatabaseFromIni = 0x4, // the database came from the data source, not the connection string
    infPasswordNeeded = 0x8,  // informix.ini holds no password: one must be given
  };
  // Isolation codes of the server.
  enum : int32_t { isolationDirtyRead = 0, isolationCommittedRead = 1, isolationCursorStability = 2,
                   isolationRepeatableRead = 3 };
  // Driver-private connection option: cursor stability on (1) or off (0),
  // and the SQL_TXN_ISOLATION value that asks for it.
  enum : uint16_t { optionCursorStability = 1040 };
  enum : uint32_t { txnCursorStability = 99 };

  explicit InfConnection(BaseEnv* env);
  ~InfConnection() override;

  // A data source's value as connectInit and the logon read its key (the
  // setup's check, base_setup.h): false for a HostName, LogonID, Service
  // or Protocol longer than the client's connect fields hold, which every
  // connect refuses.
  static bool setupValueAccepted(const char* key, const unsigned char* value);

  void getDllName(unsigned char* buffer, uint32_t size) override;
  KvStatus connectInit(KvValueParser* parser) override;
  KvStatus connectLogon() override;
  KvStatus setToAllocatedState() override;
  KvStatus connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) override;
  short getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) override;
  KvStatus expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                              EscapeFunctionType functionType) override;
  KvStatus startTransaction() override;
  KvStatus endTransaction(uint16_t type) override;
  KvStatus getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) override;
  KvStatus getConnectOption(uint16_t option, void* value) override;
  KvStatus setConnectOption(uint16_t option, SQLULEN value) override;
  KvStatus connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) override;
  int isBinaryCTypeHandled(int16_t sqlType) override;

  // ---- for the statements and catalog functions
  InfContext* getContext() const { return context_; }
  // Posts the library's error standing in the SQLCA client holds after the
  // failed call: its SQLSTATE from the table, else defaultState, its
  // SQLCODE and message text. Returns kvFailure.
  KvStatus raiseClientError(InfClient& client, uint16_t defaultState);
  uint32_t getInformixFlags() const { return informixFlags_; }
  bool isOnLine() const { return (informixFlags_ & infOnLine) != 0; }
  bool isAnsi() const { return (informixFlags_ & infAnsi) != 0; }
  // CursorBehavior is not "0": cursors stay open across a commit.
  bool keepsCursors() const { return cursorBehavior_ != "0"; }
  // IdentifierQuote is not "0".
  bool quotesIdentifiers() const { return identifierQuote_ != "0"; }
  // ShowAllTables is not "0".
  bool showsAllTables() const { return showAllTables_ != "0"; }
  // The first character of the logged-on user's type ("D": a DBA), or "".
  const std::string& getUserType() const { return userType_; }
  // The owner column of the server's version row, read once (a connection
  // that has not logged on reads nothing: "").
  KvStatus serverVersion(std::string* version);
  bool isVersion4(KvStatus* status);
  int32_t getIsolation() const { return isolation_; }

  // The statement text of an isolation code (" SET ISOLATION TO ...").
  static const char* isolationText(int32_t code);
  // The isolation code of an SQL_TXN_ISOLATION value (1, 2, 8, 99); -1 for
  // any other.
  static int32_t isolationCode(SQLULEN value);

 private:
  // Reads informix.ini's passwd: sets infPasswordNeeded when it is empty.
  void readClientPassword();
  // The library's connection block (the glue's, under its lock) from the
  // connection's values; fails (1220) for a value longer than a field holds.
  KvStatus fillConnectBlock(InfConnectBlock* block);
  // A single-row SELECT of one character column into text (at most
  // bytes - 1 characters, trailing blanks cut) through client, on the
  // connection's context; *found 0 when no row.
  KvStatus selectText(InfClient& client, const char* sql, uint32_t bytes, std::string* text, bool* found);
  // Fails with 08003 when the connection has no context to call on.
  KvStatus checkContext();
  // The message text of the library's error standing in client's SQLCA
  // (its text with the SQLCA's parameter, translated for the application).
  KvStatus clientErrorText(InfClient& client, std::string* text);
  // Commits (ANSI) and closes the database of a connected connection
  // before its context goes. The server refuses while work is pending
  // that BEGIN WORK opened (-759): the error is posted and the connection
  // stays as it is for that work to end. A link that is broken leaves
  // nothing to keep: its error becomes the warning 01002 and the close
  // counts as done.
  KvStatus closeDatabaseToDisconnect(InfClient& client);
  // Runs " SET ISOLATION TO ..." for code and stores it.
  KvStatus applyIsolation(int32_t code);
  // Logs on with the values now held and, on success, writes the
  // connection's keys into the completed connection string.
  KvStatus finishWithKeys(KvValueParser* parser);
  // The logon dialog (inf_logon.cpp): *shown 0 when it could not be shown,
  // 1 confirmed (and connected: *connected), 2 cancelled.
  KvStatus runLogonDialog(SQLHWND hwnd, int* shown, int* connected);
  std::string profileDatabases() const;

  InfContext* context_ = nullptr;
  bool databaseOpen_ = false;
  std::string host_;
  std::string service_;
  std::string protocol_;
  std::string userType_;
  std::string serverVersion_;
  bool versionRead_ = false;
  std::string cursorBehavior_ = "0";
  std::string identifierQuote_ = "0";
  std::string showAllTables_ = "0";
  int32_t isolation_ = isolationCommittedRead;
  uint32_t informixFlags_ = 0;
};
