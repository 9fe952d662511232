// TsqlConnection: what the connections of the two Transact-SQL drivers do
// alike, whatever client library they reach the server through (DB-Library
// for SSConnection, Client-Library for SybConnection). Each driver derives
// its connection from it and keeps only what differs.
//
//   server information   "exec sp_server_info" read at logon into a table
//                        of attribute name and value, after the probe
//                        "exec Sp_SeRvEr_InFo": a server that does not find
//                        the probe spelt in mixed case compares names with
//                        case, and its IDENTIFIER_CASE "MIXED" is answered
//                        as "SENSITIVE"
//   SQLGetInfo           the answers asked of those attributes; a driver
//                        answers the types whose answer is its own first
//   logon dialog start   who is prompted when, and the output attributes
//                        of a connect made through the dialog
//   SQLBrowseConnect     the two levels' answers: the servers of the data
//                        source's "Servers" list with the driver's keys,
//                        then the databases "exec sp_databases" lists
//   SQL_CURRENT_QUALIFIER  the current database, read back
//
// The driver runs the commands (queryRows) through its client library.
#pragma once

#include "base/connection/base_connection.h"
#include "drivers/tsql/escapes/tsql_escapes.h"
#include "platform/headless/headless_window.h"

#include <string>
#include <utility>
#include <vector>

// A key the server level of SQLBrowseConnect asks for: "*" before an
// optional one, its label's string id, and what it may be ("?": anything).
struct TsqlBrowseKey {
  const char* key;
  uint16_t labelId;
  const char* choices;
};

class TsqlConnection : public BaseConnection {
 public:
  explicit TsqlConnection(BaseEnv* env) : BaseConnection(env) {}
  ~TsqlConnection() override;

  KvStatus connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) override;
  KvStatus expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                              EscapeFunctionType functionType) override;
  KvStatus getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) override;

  // ---- what the statements and dialogs read
  const unsigned char* getServer() const { return server_; }
  const unsigned char* getCurrentDatabase() const { return database_; }
  const unsigned char* getWorkstation() const { return workstation_; }
  // What the logon dialog took: server (empty: none), login id and password
  // (copies).
  KvStatus setLogonValues(const unsigned char* server, const unsigned char* user, const unsigned char* password);
  // The database the logon dialog took (empty: none).
  virtual KvStatus chooseDatabase(const unsigned char* name) = 0;
  // The session's database as the server named it (at logon, or in a
  // batch's database change) becomes the connection's: kept when it is a
  // name the driver can send back in a "use" (a plain identifier, which
  // bounds its length too); another is not kept, and the database is
  // unknown until the session changes it again.
  // With whole false the name may be the start of the session's (it is
  // shown, never kept).
  KvStatus learnDatabase(std::string name, bool whole = true);
  // Runs text, a command of the driver's own, and gives the text of every
  // column of the first result's rows (NULL as empty), at most 10,000 rows.
  // Failure when an error stands afterwards.
  virtual KvStatus queryRows(const char* text, std::vector<std::vector<std::string>>* rows) = 0;
  // Runs text and joins column's values of every row with ",".
  KvStatus oneColumnQuery(const char* text, int column, std::string* out);

 protected:
  // ---- the driver's parts
  // The escape translation's rules of the driver and connection.
  virtual TsqlEscapeRules escapeRules() const = 0;
  // Shows the logon dialog. *shown: 0 it could not be shown (no error
  // stands for that), 1 the user connected through it, 2 the user
  // cancelled.
  virtual KvStatus logonPrompt(KvWindow* parent, int* shown) = 0;
  // The output attributes of a connect made through the logon dialog: the
  // server (SRVR); a driver whose dialog asks for more adds them.
  virtual KvStatus addPromptedAttributes(KvValueParser* parser);
  // The SQLGetInfo answers that are the driver's own: *answered false
  // leaves type to the shared answers.
  virtual KvStatus driverAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind, bool* answered) = 0;

  // ---- server information
  // Reads sp_server_info after the case probe (see above). The driver's
  // queryRows runs both.
  KvStatus loadServerInfo();
  // The value of attribute first, else of second (may be null); missing:
  // error 1212 naming first.
  KvStatus serverAttribute(const char* first, const char* second, const unsigned char** value);
  void clearServerInfo() { serverInfo_.clear(); }

  // ---- answers of getAskedForInfo
  static KvStatus answerNumber(uint32_t number, BaseInfoValType type, void** value, BaseInfoValType* kind);
  static KvStatus answerText(const std::string& text, void** value, BaseInfoValType* kind);
  KvStatus answerAttribute(const char* first, const char* second, void** value, BaseInfoValType* kind);
  KvStatus answerAttributeNumber(const char* first, const char* second, BaseInfoValType type, void** value,
                               BaseInfoValType* kind);

  // ---- SQLBrowseConnect
  // The database level's answer "*DB:label={databases};" (warning 6042
  // when the level was answered already).
  KvStatus browseDatabases(KvParamString* missing, uint16_t labelId);
  // The server level's answer "SRVR:label={servers};" followed by the
  // driver's keys (warning 6042 when the level was answered already).
  KvStatus browseServers(KvParamString* missing, uint16_t labelId, const TsqlBrowseKey* keys, size_t keyCount);
  // What the two levels of SQLBrowseConnect ask for: the labels' string
  // ids and the keys the server level asks for after the server.
  struct BrowseLevels {
    uint16_t serverLabel;
    uint16_t databaseLabel;
    const TsqlBrowseKey* keys;
    size_t keyCount;
  };
  // The step after the driver took this step's values: unused keys are
  // reported and the server level is answered again; once a server and a
  // login id are known the driver logs on (unless it has), and a database
  // the step names that the driver can use completes the connect
  // (*more 0, missing the completed connection string); else the database
  // level is answered. A database name that is no plain identifier is
  // refused before anything reaches the server.
  KvStatus browseNextLevel(KvValueParser* parser, KvParamString* missing, unsigned* more,
                           const BrowseLevels& levels);
  // The driver's parts of browseNextLevel: whether a logon of an earlier
  // step made its login (or client connection), whether it is still logged
  // on, making database_ current (*used false: the server refused it, and
  // failure only when the connection is lost), and the completed
  // connection string's attributes.
  virtual bool browseLoginMade() const = 0;
  virtual bool browseLoggedOn() = 0;
  virtual KvStatus browseUseDatabase(bool* used) = 0;
  virtual void browseCompletion(std::string* text) const = 0;
  // The values this step of SQLBrowseConnect gives for the keys (short or
  // long name) replace the stored ones; an empty value clears one when
  // emptyClears, else leaves it.
  struct BrowseValue {
    const char* shortKey;
    const char* longKey;
    unsigned char** slot;
  };
  static KvStatus takeBrowseValues(KvValueParser* parser, const BrowseValue* values, size_t count, bool emptyClears);
  // "key=value;" onto the connection string of a complete browse, when
  // there is a value.
  static void appendBrowseValue(std::string* text, const char* key, const unsigned char* value);
  // The driver's string id as text.
  std::string label(uint16_t id);

  // SQL_CURRENT_QUALIFIER read back: the current database into value, the
  // framework's buffer of a text option (which cuts it to the
  // application's buffer and converts it to its code set).
  KvStatus putCurrentQualifier(void* value) const;
  // With the database unknown, posts why and fails (SQL_CURRENT_QUALIFIER,
  // SQL_DATABASE_NAME): another name would be a wrong answer.
  KvStatus refuseUnknownDatabase() const;
  // Makes name (null: unknown) the connection's current database, as
  // learnDatabase decided it.
  virtual KvStatus keepLearntDatabase(const unsigned char* name) = 0;
  // The name the server last gave for the session's database when it was
  // one the driver does not keep (empty otherwise). Current on the same
  // proof as database_: written by the logon and by the database changes
  // the statements read after each batch, the server's answers to this
  // connection's own sessions being its only source.
  std::string unkeptDatabase_;

  // Connection attributes both drivers read (owned, null when absent).
  unsigned char* server_ = nullptr;
  unsigned char* database_ = nullptr;
  unsigned char* application_ = nullptr;
  unsigned char* workstation_ = nullptr;
  unsigned char* language_ = nullptr;
  // Frees the five above.
  void freeSharedAttributes();
  // SQLBrowseConnect: 0 nothing answered, 1 the server level, 2 the
  // database level.
  uint16_t browseLevel_ = 0;

 private:
  // sp_server_info: attribute name to value, in the order the server gave them.
  std::vector<std::pair<std::string, std::string>> serverInfo_;
};
