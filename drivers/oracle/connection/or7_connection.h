// Or7Connection: the Oracle7 driver's connection. It holds the logon and
// host data areas of the call interface, the connection attributes, the
// dictionary view prefix of the catalog functions, and the lock that
// serialises the library's cursor opens and error-text calls of all the
// connection's statements.
//
// Connection attributes (long name, short name, default; the data source's
// keys are the long names):
//   ServerName       SRVR  none     appended to the logon as "@" + value
//   ArraySize        AS    60000    bytes of one array fetch (0-65535)
//   LockTimeOut      LTO   -1       0: SELECT ... FOR UPDATE does not wait
//   CatalogComments  CC    0        not "0": catalog results carry remarks
// Profile only: OCON in the data source's section; absent, empty, beginning
// with "&" or not a number means 1; any non-zero value switches auto-commit
// on right after logon. A value that is not a number fails the connect; a
// number may be followed by a blank and a label ("-1 - Wait", as the setup
// dialog's combo box writes it).
//
// A lost session: once the library reports that the session is gone
// (or7IsSessionLost), every later call of the connection and its statements
// fails with 08S01 without reaching the library, and SQLDisconnect still
// releases everything.
#pragma once

#include "base/connection/base_connection.h"
#include "drivers/oracle/client/or7_client.h"
#include "util/locks/semaphore.h"

#include <string>

class Or7Connection : public BaseConnection {
 public:
  // Capability flags: the driver takes parameter values itself (long values
  // in pieces), knows output parameters, and keeps FOR UPDATE in the text
  // (the server locks the rows).
  static constexpr uint32_t capabilities =
      flagDriverTakesParams | flagLongDataInPieces | flagOutputParams | flagForUpdateOf;
  static_assert((capabilities & ~uint32_t(capabilityFlags)) == 0, "a constructor sets capability flags only");

  explicit Or7Connection(BaseEnv* env);
  ~Or7Connection() override;

  // A data source's value as connectInit reads its key (the setup's check,
  // base_setup.h): false for an ArraySize or LockTimeOut that is no number
  // of its range, which every connect refuses.
  static bool setupValueAccepted(const char* key, const unsigned char* value);

  void getDllName(unsigned char* buffer, uint32_t size) override;
  KvStatus connectInit(KvValueParser* parser) override;
  KvStatus connectLogon() override;
  KvStatus setToAllocatedState() override;
  KvStatus connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) override;
  short getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) override;
  KvStatus expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                              EscapeFunctionType functionType) override;
  KvStatus endTransaction(uint16_t type) override;
  KvStatus getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) override;
  KvStatus setConnectOption(uint16_t option, SQLULEN value) override;
  KvStatus connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) override;
  int isBinaryCTypeHandled(int16_t sqlType) override;

  // ---- for the statements
  Or7Lda* getLda() { return &lda_; }
  bool isLoggedOn() const { return loggedOn_; }
  // Posts the server's error for the code standing in area (its text asked
  // of the library under the connection's lock) and returns kvFailure; a
  // code that says the session is gone marks the connection lost.
  KvStatus raiseServerError(const Or7DataArea* area);
  // Fails with 08S01 once the session is lost (and while not logged on).
  KvStatus checkSession();
  bool isLost() const { return lost_; }
  // The lock around the library's cursor opens and error texts, made on
  // first use: hold it with a KvLazyLockGuard on this.
  KvSemaphore** callLock() { return &callLock_; }
  uint16_t getArraySize() const { return arraySize_; }
  int16_t getLockTimeOut() const { return lockTimeOut_; }
  bool hasCatalogComments() const { return catalogComments_; }
  // The dictionary view prefix ("dba" or "all") found for the local
  // database, empty while not yet decided.
  const std::string& getViewPrefix() const { return viewPrefix_; }
  void setViewPrefix(const std::string& prefix) { viewPrefix_ = prefix; }
  const unsigned char* getServerName() const { return serverName_; }

  // The logon string: the user in upper case, "/" and the password when one
  // is given, "@" and the server when one is given.
  static std::string logonString(const unsigned char* user, const unsigned char* password,
                                 const unsigned char* server);

 private:
  // Reads a numeric attribute (see the header comment); posts 1225 on a
  // value that is not a number within [low, high].
  KvStatus readNumber(KvValueParser* parser, const char* shortKey, const char* longKey, const char* defaultValue,
                      int32_t low, int32_t high, int32_t* out);
  // OCON of the data source's section: whether auto-commit goes on at logon.
  bool autoCommitAtLogon() const;
  // The profile's Servers value (empty when none).
  std::string profileServers() const;
  void setServerName(unsigned char* name);
  // The logon dialog (or7_logon.cpp): *loggedOn 1 when it logged on, 0
  // when it ended without (cancelled, or it could not be shown: *shown 0).
  KvStatus runLogonDialog(SQLHWND hwnd, int* shown, int* loggedOn);

  Or7Lda lda_;
  Or7Hda hda_;
  bool loggedOn_ = false;
  bool lost_ = false;
  unsigned char* serverName_ = nullptr;
  bool serverFromProfile_ = false;
  uint16_t arraySize_ = 60000;
  int16_t lockTimeOut_ = -1;
  bool catalogComments_ = false;
  std::string viewPrefix_;
  KvSemaphore* callLock_ = nullptr;
};
