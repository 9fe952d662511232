// Ing4Connection: the Ingres driver's connection. It owns one session of
// the run time, numbered from the process's session pool, reads what the
// server says about itself (user, DBA, identifier case, DBMS type, SQL
// level), keeps the query and describe caches of its statements, maps the
// server's errors and answers SQLGetInfo.
//
// Connection attributes (long name, short name, default; the data source's
// keys are the long names):
//   Database            DB    none  the database; from the data source it sets fromProfileDatabase
//   ServerName          SRVR  none  the server (vnode): the target is "server::database"
//   Options             OPTS  none  the connect's flag argument
//   EnableSelectLoop    ESL   0     "1": a SELECT without parameters runs as a select loop
//   RepeatedCacheSize   RCS   0     entries of the query cache (0 off), 0-65535
//   ValueReplacement    VR    0     "1": literals of repeated statements become parameters
//   RepeatedSelects     RS    0     "1": SELECTs with an aggregate, "2": every SELECT may repeat
//   DescribeCacheSize   DCS   0     entries of the describe cache (0 off), 0-65535
// A number attribute that is not a number in its range fails the connect
// (1224).
//
// SQLDriverConnect shows the logon dialog "Logon to INGRES 6.4/04"
// (ing4_dialogs.h), by completion mode:
//   SQL_DRIVER_PROMPT               always.
//   SQL_DRIVER_COMPLETE(_REQUIRED)  when the database or the server is
//                                   missing, when either came from the data
//                                   source's section, or when the user id did.
//   SQL_DRIVER_NOPROMPT             never.
// Cancelled, the connection is left unconnected (SQL_NO_DATA). A dialog
// that cannot be shown (no dialog script on Linux) leaves the connect to go
// on as SQL_DRIVER_NOPROMPT, which needs a database: without one it fails
// with "Insufficient information to connect to the data source."; without a
// server it connects to the database alone, as SQLConnect does.
//
// Every call into the run time runs under an Ing4RuntimeLock made with
// runtimeLock(): the process's lock, with this connection's session made
// current (ing4_runtime.h).
#pragma once

#include "base/connection/base_connection.h"
#include "drivers/ingres/client/ing4_client.h"
#include "drivers/ingres/client/ing4_runtime.h"
#include "drivers/ingres/statement/ing4_caches.h"

#include <memory>
#include <string>

class Ing4Connection : public BaseConnection {
 public:
  // The driver receives parameter values itself; FOR UPDATE and positioned
  // statements are left to the framework.
  static constexpr uint32_t capabilitiesSet = flagDriverTakesParams;
  static constexpr uint32_t capabilitiesCleared = flagForUpdateOf | flagPositionedUpdate | flagPositionedDelete;
  static_assert(((capabilitiesSet | capabilitiesCleared) & ~uint32_t(capabilityFlags)) == 0,
                "a constructor sets capability flags only");

  // Bits of the Ingres flags.
  enum : uint32_t {
    ingresStar = 0x1,                 // the server is Ingres/Star (DBMS_TYPE "STAR...")
    ingresSelectLoop = 0x2,           // EnableSelectLoop "1"
    ingresDatabaseFromProfile = 0x4,  // the database came from the data source's section
    ingresServerFromProfile = 0x8,    // the server name did
  };
  // Identifier case.
  enum : int16_t { caseUpper = 1, caseLower = 2, caseMixed = 3 };

  explicit Ing4Connection(BaseEnv* env);
  ~Ing4Connection() override;

  void getDllName(unsigned char* buffer, uint32_t size) override;
  KvStatus connectInit(KvValueParser* parser) override;
  // Takes a session id, connects and reads the server's facts; a failure
  // after the connect ends that session and gives its id back, so that
  // nothing of a failed logon stays behind (the logon dialog tries again).
  KvStatus connectLogon() override;
  KvStatus setToAllocatedState() override;
  KvStatus connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) override;
  short getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) override;
  KvStatus expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                              EscapeFunctionType functionType) override;
  KvStatus endTransaction(uint16_t type) override;
  KvStatus getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) override;
  KvStatus connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) override;

  // ---- for the statements
  int16_t getSessionId() const { return sessionId_; }
  // The run-time lock with this connection's session current.
  std::unique_ptr<Ing4RuntimeLock> runtimeLock() const { return std::make_unique<Ing4RuntimeLock>(sessionId_); }
  // Posts the server's error for the negative SQLCODE the run time left
  // (its ERRORTEXT asked under lock, which the caller holds) and returns
  // kvFailure.
  KvStatus raiseServerError(Ing4RuntimeLock& lock);
  // Fails with 1222 (08003) while the connection has no session.
  KvStatus checkSession(const Ing4RuntimeLock& lock);
  // A cursor id for a statement: from the pool, or, when the pool is empty,
  // after the query cache gave back the id of its oldest entry no statement
  // uses. 1203 when none can be had.
  KvStatus takeCursorId(int16_t* id);
  // A new number for a repeated query's definition: the second id of its
  // cursor block, never used twice by the session, so that the server never
  // runs an earlier definition under ids a statement took anew.
  int32_t nextDefinitionNumber() { return ++definitions_; }

  uint32_t getIngresFlags() const { return ingresFlags_; }
  bool isStar() const { return (ingresFlags_ & ingresStar) != 0; }
  bool selectLoopsOn() const { return (ingresFlags_ & ingresSelectLoop) != 0; }
  int16_t getIdentifierCase() const { return identifierCase_; }
  bool valueReplacementOn() const { return valueReplacement_; }
  int16_t getRepeatedSelects() const { return repeatedSelects_; }
  uint16_t getRepeatedCacheSize() const { return repeatedCacheSize_; }
  uint16_t getDescribeCacheSize() const { return describeCacheSize_; }
  Ing4QueryCache* queryCache() { return queryCache_.get(); }
  Ing4DescribeCache* describeCache() { return describeCache_.get(); }
  const std::string& getServerName() const { return serverName_; }
  const std::string& getUserName() const { return userName_; }
  const std::string& getDbaName() const { return dbaName_; }
  // Reads the user and DBA names when they have not been read yet.
  KvStatus readOwners();

  // ---- for the logon dialog
  const std::string& getOptions() const { return options_; }
  // A value of the data source's section ("" without a data source).
  std::string profileValue(const char* key) const;
  // What the logon dialog's user confirmed replaces the server, database,
  // user (empty: none, the server's login) and options of the connect.
  KvStatus setLogonValues(const std::string& server, const std::string& database, const std::string& user,
                          const std::string& options);
  // Writes the server, database, user and options the connection logged on
  // with into the data source's section (Database, ServerName, LogonID,
  // Options); nothing without a data source.
  KvStatus saveLogonValues();

  // The connect target: "server::database" when both are given, else the
  // one given.
  static std::string connectTarget(const std::string& server, const std::string& database);
  // The text of a server value query: a capability of iidbcapabilities
  // (DBMS_TYPE, DB_NAME_CASE, COMMON/SQL_LEVEL) or a column of
  // iidbconstants.
  static std::string serverValueQuery(const std::string& name);

 private:
  // Reads a number attribute within [low, high] (1224 otherwise).
  KvStatus readNumber(KvValueParser* parser, const char* shortKey, const char* longKey, int32_t low, int32_t high,
                      int32_t* out);
  // Runs a server value query through a cursor of its own: *value is the
  // text, trailing blanks cut. Holds the run-time lock it is given.
  KvStatus serverValue(Ing4RuntimeLock& lock, const std::string& name, std::string* value);
  KvStatus readSqlLevel(std::string* level);
  // Ends the session on the server and gives its id back.
  KvStatus endSession();
  // SRVR, DB and OPTS of the completed connection string.
  KvStatus addConnectKeys(KvValueParser* parser);
  // name upper- or lower-cased as the identifier case says.
  std::string foldName(const std::string& name) const;
  void forgetServerFacts();

  std::string serverName_;
  std::string options_;
  std::string userName_;
  std::string dbaName_;
  std::string sqlLevel_;
  bool ownersRead_ = false;
  uint32_t ingresFlags_ = 0;
  int16_t identifierCase_ = caseMixed;
  int16_t sessionId_ = 0;
  uint16_t repeatedCacheSize_ = 0;
  uint16_t describeCacheSize_ = 0;
  bool valueReplacement_ = false;
  int16_t repeatedSelects_ = 0;
  int32_t definitions_ = 0;
  std::unique_ptr<Ing4QueryCache> queryCache_;
  std::unique_ptr<Ing4DescribeCache> describeCache_;
};
