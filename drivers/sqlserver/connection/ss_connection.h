// SSConnection: the SQL Server driver's connection. It reads the
// connection attributes, initialises DB-Library once per process, builds
// the login record, opens DBPROCESSes and keeps idle ones for later
// statements, and maps DB-Library errors and server messages to SQLSTATEs
// (ss_handlers.cpp). What it does as the Sybase driver's connection does
// (the server information, SQLGetInfo's shared answers, the logon dialog's
// start, the browse levels) is TsqlConnection's.
//
// Attributes (long / short name, default):
//   ServerName SRVR           the server, as FreeTDS names it (freetds.conf
//                             entry, or host:port / host\instance)
//   Gateway GW "0"            "1": a gateway to another DBMS (positional
//                             catalog arguments, its own SQLGetInfo and
//                             type answers); refused with FreeTDS, which
//                             cannot give the gateway's column record
//   Database DB               made current on every new DBPROCESS; a plain
//                             identifier only
//   ApplicationName APP, WorkstationID WSID/WKID, Language LANG
//                             login record items
//   Cancel CAN "0"            how results are released: 0 read to the end,
//                             1 dbcancel, 2 close the DBPROCESS
//   TwoPhaseCommit TPC "0"    "1": the DBPROCESSes of a transaction commit
//                             through DB-Library's commit service; refused
//                             with FreeTDS, whose commit service is stubs (a
//                             commit that only looks two-phase would lose
//                             data)
//   CursorCacheSize CCS "1"   idle DBPROCESSes kept
//   Netapi NAPI "1", CharConv CC, DBInit DBI "1",
//   DisableTimestampConvert DTC "0"
//
// DBInit "1": the connection counts itself as a user of DB-Library (dbinit
// at the process's first); "0": the application initialised DB-Library
// (without that the logon is refused). dbexit waits until no connection of
// the driver is logged on, whatever its DBInit.
//
// Without two-phase commit, each DBPROCESS that a statement used in
// manual-commit mode runs its own server transaction; SQLTransact commits
// them one after the other, so a commit can commit one and fail on the
// next: those committed stay committed (the design without the service).
#pragma once

#include "drivers/sqlserver/client/ss_dblib.h"
#include "drivers/sqlserver/connection/ss_process.h"
#include "drivers/tsql/connection/tsql_connection.h"
#include "drivers/tsql/tsql_identifiers.h"

#include <memory>
#include <string>
#include <vector>

class SSStatement;

// Puts the SQLGetInfo answer table on connection (ss_info.cpp).
void ssInstallInfoTable(BaseConnection* connection, bool gateway);

class SSConnection : public TsqlConnection {
 public:
  // Option flag bits (options_).
  enum : uint32_t {
    optCancel1 = 0x1,
    optCancel2 = 0x2,
    optNetapi = 0x4,
    optDbInit = 0x8,
    optCountedUser = 0x10,
    optGateway = 0x40,
    optTwoPhaseCommit = 0x100,
    optNoTimestampConvert = 0x200,
  };

  explicit SSConnection(BaseEnv* env);
  ~SSConnection() override;

  // A data source's value as connectInit and connectLogon read its key
  // (the setup's check, base_setup.h): false for one every connect
  // refuses (a CursorCacheSize that is no number up to 65535, a Database
  // that is no plain name, Gateway or TwoPhaseCommit on where the client
  // library lacks them).
  static bool setupValueAccepted(const char* key, const unsigned char* value);

  void getDllName(unsigned char* buffer, uint32_t size) override;
  KvStatus connectInit(KvValueParser* parser) override;
  KvStatus connectLogon() override;
  KvStatus setToAllocatedState() override;
  short getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) override;
  KvStatus endTransaction(uint16_t type) override;
  KvStatus getConnectOption(uint16_t option, void* value) override;
  KvStatus setConnectOption(uint16_t option, SQLULEN value) override;
  KvStatus connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) override;
  bool browseLoginMade() const override;
  bool browseLoggedOn() override;
  KvStatus browseUseDatabase(bool* used) override;
  void browseCompletion(std::string* text) const override;

  // ---- DB-Library handlers: installed around every call sequence, the
  // outermost install keeping the handlers it replaces.
  void installHandlers();
  void releaseHandlers();

  // ---- DBPROCESSes: each open one has its record (ss_process.h), which
  // the connection owns from dbopen to dbclose.
  // An idle DBPROCESS: for a catalog statement one not on the transaction
  // list, taken from the cache; otherwise one on the transaction list that
  // no statement holds, else the cache's last. Null when none.
  SSProcess* takeIdle(bool catalog);
  // Opens a new DBPROCESS with the login record (errors standing after a
  // successful open are dropped), made current on the connection's
  // database. Null after posting why.
  SSProcess* openProcess();
  // statement holds process from now on.
  void hold(SSProcess* process, SSStatement* statement) { process->holder = statement; }
  // A DBPROCESS its holder no longer needs: left alone (held by nobody)
  // while on the transaction list, kept in the cache while it has room,
  // else closed.
  void giveBack(SSProcess* process);
  // Releases the DBPROCESS's pending results and closes it; what that
  // raises becomes warnings. Its holder forgets it.
  void closeProcess(SSProcess* process);
  // Closes the DBPROCESS at once, its results unread. Its holder forgets it.
  void dropProcess(SSProcess* process);
  // Reads and drops every pending row and result of process (cancel mode
  // 1: dbcancel); its errors are not reported.
  void releaseResults(SSProcess* process);
  // Makes database current on process; the name must be a plain
  // identifier (never pasted into SQL).
  KvStatus useDatabase(SSProcess* process, const unsigned char* database);
  // Runs text on a fresh DBPROCESS (during the logon: on the logon's).
  KvStatus queryRows(const char* text, std::vector<std::vector<std::string>>* rows) override;
  // Runs text on on (null: a fresh DBPROCESS, closed after), whose results
  // must all be read.
  KvStatus queryRowsOn(SSProcess* on, const char* text, std::vector<std::vector<std::string>>* rows);

  // ---- transactions (ss_transactions.cpp)
  KvStatus beginTransaction(SSProcess* process);
  static bool isInTransaction(const SSProcess* process) { return process->transactionOrder != 0; }
  bool hasTransactions() const;
  // Whether a DBPROCESS of the open transaction was lost (its server went
  // away, or the driver closed it): its part of the transaction is gone,
  // so nothing more may run in the transaction, nor be committed, until
  // SQLTransact ends it.
  bool transactionLost() const;

  // ---- what statements read
  uint32_t getOptions() const { return options_; }
  LOGINREC* getLogin() const { return login_; }
  KvStatus setCurrentDatabase(const unsigned char* name);
  KvStatus chooseDatabase(const unsigned char* name) override { return setCurrentDatabase(name); }
  // "select db_name()" on process, whose results are all read: the
  // session's database learnt whole (unknown when the server does not say).
  KvStatus askDatabase(SSProcess* process);
  KvStatus keepLearntDatabase(const unsigned char* name) override { return setCurrentDatabase(name); }
  const unsigned char* getCharConv() const { return charConv_; }
  KvStatus setWorkstation(const unsigned char* name);
  // Whether a statement other than except holds a DBPROCESS with a
  // described result that has columns and is not merely prepared.
  bool otherStatementActive(const SSStatement* except);

 protected:
  TsqlEscapeRules escapeRules() const override;
  KvStatus logonPrompt(KvWindow* parent, int* shown) override;
  KvStatus driverAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind, bool* answered) override;

 private:
  KvStatus readFlag(KvValueParser* parser, const char* shortKey, const char* longKey, const char* defaultValue,
                    uint32_t bit);
  KvStatus readText(KvValueParser* parser, const char* shortKey, const char* longKey, unsigned char** slot);
  // After the logon's open: the session's database as the server names it
  // (learnDatabase).
  KvStatus learnLogonDatabase(SSProcess* process);
  // Closes process and lets its record go; its holder forgets it.
  void forget(SSProcess* process);
  // The DBPROCESSes on the transaction list, in the order their
  // transactions were begun.
  std::vector<SSProcess*> transactionList() const;
  void rollbackList();
  // The commit or rollback itself (endTransaction's steps, handlers
  // installed): every DBPROCESS leaves the transaction list whatever fails.
  KvStatus finishTransaction(uint16_t type);
  // process leaves the transaction list: back to the connection when no
  // statement holds it, closed when broken (what is left of its
  // transaction must not carry over into the next).
  void leaveTransaction(SSProcess* process, bool broken);
  // Empties the transaction list, closing those in broken.
  void emptyTransactionList(const std::vector<SSProcess*>& broken);
  void closeCommitService();
  void freeAttributes();

  unsigned char* charConv_ = nullptr;
  LOGINREC* login_ = nullptr;
  uint16_t cacheSize_ = 1;
  // Every DBPROCESS the connection has open, but the commit service's.
  std::vector<std::unique_ptr<SSProcess>> processes_;
  // Those idle in the cache, the most recently given back last.
  std::vector<SSProcess*> idle_;
  // The transactions begun so far (the last one's place on the list).
  uint64_t transactionsBegun_ = 0;
  // A DBPROCESS on the transaction list left it without the transaction's
  // end (forget): proof that the open transaction lost a part. Written only
  // by this connection's own calls (forget while the DBPROCESS is on the
  // list; endTransaction and disconnect clear it); a dead DBPROCESS still
  // on the list is seen by transactionLost itself.
  bool transactionLost_ = false;
  // The logon's DBPROCESS while the logon reads the server information.
  SSProcess* logonProcess_ = nullptr;
  uint16_t handlerNesting_ = 0;
  EHANDLEFUNC savedErrHandler_ = nullptr;
  MHANDLEFUNC savedMsgHandler_ = nullptr;
  uint32_t options_ = 0;
  bool loggedOn_ = false;
  // Two-phase commit (ss_transactions.cpp): the commit service's DBPROCESS,
  // the distributed transaction's id (0: none) and name.
  DBPROCESS* commitService_ = nullptr;
  DBINT transactionId_ = 0;
  std::string transactionName_;
};
