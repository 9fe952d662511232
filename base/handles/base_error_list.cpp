// Error lists of the handles and the functions that post ODBC errors; see
// base_error_list.h.
#include "base/handles/base_error_list.h"

#include "base/connection/base_connection.h"
#include "base/handles/base_app_text.h"
#include "base/handles/base_messages.h"
#include "util/os/message_box.h"
#include "util/resource.h"

#include <cstring>

namespace {

const char vendorPrefix[] = "[KESTRANE][ODBC ";

// Ids in the driver's range or the engine's range are texts of the connection's driver. Every
// other id is loaded from the framework's resources.
bool isDriverMessage(uint16_t id) {
  return (id >= baseDriverMessageFirst && id <= baseDriverMessageLast) ||
         (id >= baseEngineMessageFirst && id <= baseEngineMessageLast);
}

// The connection that owns the current list. When there is none, a driver message keeps the empty
// text set before it is looked up.
BaseConnection* currentOwner() { return static_cast<BaseConnection*>(KvErrorKeeper::getOwnerOfList()); }

// The text of a message id as an ODBC error: the driver's for its ranges,
// the state's default message for 0, the framework's otherwise.
void messageText(uint16_t stateIndex, uint16_t msgId, unsigned char* text, uint32_t size) {
  // Emptied first, so that a driver message with no owner still yields a terminated empty text.
  text[0] = 0;
  if (isDriverMessage(msgId)) {
    if (BaseConnection* owner = currentOwner()) owner->getDriverResourceStr(msgId, text, size);
  } else {
    loadResourceString(text, msgId ? msgId : baseStateMessageId(stateIndex), size);
  }
}

// Writes pieces of text into a buffer of room + 1 bytes, cut to the room
// and always terminated.
class MessageWriter {
 public:
  // The buffer must hold room + 1 bytes, and it is terminated at once so that a message made of no
  // pieces reads as empty.
  MessageWriter(unsigned char* buffer, uint32_t room) : buffer_(buffer), room_(room) { buffer_[0] = 0; }
  void add(const unsigned char* text) {
    uint32_t length = uint32_t(std::strlen(kvC(text)));
    // used_ never passes room_, so the subtraction cannot wrap. With room 4095, 4090 used and a
    // 10-byte piece, 5 bytes are copied and cut_ is set.
    if (length > room_ - used_) {
      length = room_ - used_;
      cut_ = 1;
    }
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
    buffer_[used_] = 0;
  }
  uint32_t getLength() const { return used_; }
  int wasCut() const { return cut_; }

 private:
  unsigned char* buffer_;
  uint32_t room_;
  uint32_t used_ = 0;
  int cut_ = 0;
};

// The text is looked up into a 512-byte stack buffer. msgId 0 takes the state's default message,
// and the error carries native 0.
KvError& addOdbc(uint16_t stateIndex, uint16_t msgId, ErrorType type) {
  unsigned char text[512];
  messageText(stateIndex, msgId, text, sizeof(text));
  return KvErrorKeeper::addError(new KvError(msgId, text, type, stateIndex, 0));
}

// The message id also serves as the native number. flagNoDbmsName keeps SQLError from adding a
// DBMS bracket to a driver's own text, and a static error returned by addError is left as it is.
KvError& addNativeResource(uint16_t stateIndex, uint16_t msgId, ErrorType type) {
  unsigned char text[512];
  text[0] = 0;
  if (BaseConnection* owner = currentOwner()) owner->getDriverResourceStr(msgId, text, sizeof(text));
  KvError& error = KvErrorKeeper::addError(new KvError(msgId, text, type, stateIndex, msgId));
  if (!error.isStatic()) error.setFlags(error.getFlags() | KvError::flagNoDbmsName);
  return error;
}

}  // namespace

namespace {

// The five characters of a state and a terminator, in the form of the
// call's state buffer (UTF-16LE for a wide call).
void putSqlState(SQLCHAR* out, const void* state) {
  // Six bytes: five characters and the terminator. For a wide buffer, each byte becomes a UTF-16LE
  // code unit with a zero high byte, which makes 12 bytes.
  if (baseOutputForm(out, nullptr) == textAppCodeSet) {
    std::memcpy(out, state, 6);
    return;
  }
  for (int i = 0; i < 6; ++i) {
    out[2 * i] = static_cast<const SQLCHAR*>(state)[i];
    out[2 * i + 1] = 0;
  }
}

}  // namespace

BaseErrorList::BaseErrorList(BaseConnection* owner) : KvErrorList(owner, 1) {}
BaseErrorList::~BaseErrorList() = default;

SQLRETURN BaseErrorList::SQLError(SQLCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg,
                                  SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
  // A message is written only when the buffer has room for at least its terminator.
  bool wantMessage = szErrorMsg && cbErrorMsgMax >= 1;
  if (getCount() == 0 && !isOutOfMemory()) {
    if (szSqlState) putSqlState(szSqlState, baseSqlStateText(stateSuccess));
    if (pfNativeError) *pfNativeError = 0;
    if (pcbErrorMsg) *pcbErrorMsg = 0;
    if (wantMessage) {
      szErrorMsg[0] = 0;
      // A wide buffer's terminator takes two zero bytes.
      if (baseOutputForm(szErrorMsg, nullptr) != textAppCodeSet && cbErrorMsgMax >= 1) szErrorMsg[1] = 0;
    }
    return SQL_NO_DATA_FOUND;
  }
  // The error leaves the list here, so successive calls hand the errors out in order until
  // SQL_NO_DATA_FOUND.
  KvError* error = removeFirstError();
  bool isMemory = (error->getFlags() & KvError::flagMemory) != 0;

  if (szSqlState) {
    const char* own = error->getSqlState();
    // A state set on the error itself (resetLastErrorSqlState) wins over its index. Index 0 falls
    // back to the memory state for a memory error and to the general state otherwise.
    if (own[0]) {
      putSqlState(szSqlState, own);
    } else {
      uint16_t index = error->getStateIndex();
      if (index == 0) index = isMemory ? stateMemory : stateGeneral;
      putSqlState(szSqlState, baseSqlStateText(index));
    }
  }
  int32_t native = error->getNative();
  // An error with neither a native number nor a state index reports its own number as the native
  // error.
  if (native == 0 && error->getStateIndex() == 0) native = error->getNumber();
  if (pfNativeError) *pfNativeError = native;

  SQLRETURN result = SQL_SUCCESS;
  if (!wantMessage) {
    if (pcbErrorMsg) *pcbErrorMsg = 0;
  } else {
    // The message is composed on the stack, so that handing out an error
    // never needs memory, then goes out in the application's code set.
    unsigned char composed[4096];
    // One byte of the 4096 is held back for the terminator, so the composed message is at most
    // 4095 bytes.
    MessageWriter message(composed, uint32_t(sizeof(composed) - 1));
    const unsigned char* text = error->getErrorText();
    // An error without text composes nothing, and its message goes out empty.
    if (text[0]) {
      message.add(kvU(vendorPrefix));
      BaseConnection* owner = getConnection();
      unsigned char driverName[256];
      driverName[0] = 0;
      if (owner) {
        owner->getDriverResourceStr(strDriverName, driverName, sizeof(driverName));
        message.add(driverName);
        message.add(kvU(" driver"));
      }
      message.add(kvU("]"));
      if (error->getNative() != 0 && !(error->getFlags() & KvError::flagNoDbmsName)) {
        // The DBMS bracket comes only with a native error that lacks flagNoDbmsName. It names the
        // connection's DBMS, or else the driver name, which is empty without an owner.
        const unsigned char* dbms = owner && owner->getDbmsName() ? owner->getDbmsName() : driverName;
        message.add(kvU("["));
        message.add(dbms);
        message.add(kvU("]"));
      }
      message.add(text);
    }
    // The room excludes the terminator: cbErrorMsgMax 10 gives 9. For a wide buffer, the same
    // number counts code units.
    const uint32_t room = uint32_t(cbErrorMsgMax - 1);
    bool cut = false;
    const uint32_t written = baseOutputForm(szErrorMsg, pcbErrorMsg) != textAppCodeSet
                                 ? baseMessageToWide(composed, message.getLength(), szErrorMsg, room, &cut)
                                 : baseMessageToApp(composed, message.getLength(), szErrorMsg, room, &cut);
    // A cut in either composing or converting turns the result into success-with-info, and
    // *pcbErrorMsg gets only what was written.
    if (message.wasCut() || cut) result = SQL_SUCCESS_WITH_INFO;
    if (pcbErrorMsg) *pcbErrorMsg = SQLSMALLINT(written);
  }
  // Static errors are not freed. Any other error is deleted now that it is off the list.
  if (!error->isStatic()) delete error;
  return result;
}

void BaseErrorList::displayErrorWin(void* parentWindow) {
  // One text of at most 1024 bytes: the first message with room for 1022
  // characters, each later one after a line feed in what is left.
  unsigned char text[1024];
  SQLSMALLINT length = 0;
  // The first message gets 1023 bytes: room for 1022 and a terminator.
  SQLRETURN rc = SQLError(nullptr, nullptr, text, 1023, &length);
  uint32_t used = (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ? uint32_t(length) : 0;
  text[used] = 0;
  // Each later message starts one byte past the last one's end. Only after it succeeds does that
  // byte turn from terminator into a line feed. With 1000 bytes used, the next message gets 23
  // bytes: 22 plus its terminator.
  while (used > 0 && used + 2 < sizeof(text)) {
    rc = SQLError(nullptr, nullptr, text + used + 1, SQLSMALLINT(sizeof(text) - used - 1), &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    text[used] = '\n';
    used += 1 + uint32_t(length);
  }
  unsigned char caption[64];
  loadResourceString(caption, strWarningCaption, sizeof(caption));
  kvMessageBox(static_cast<KvWindow*>(parentWindow), text, caption,
               kvMbOk | kvMbIconExclamation | kvMbTaskModal);
  // Messages that did not fit leave the list unseen.
  clearErrors();  // whatever did not fit was handed out too
}

KvError& addOdbcError(uint16_t stateIndex, uint16_t msgId) { return addOdbc(stateIndex, msgId, etError); }
KvError& addOdbcError(uint16_t stateIndex) { return addOdbc(stateIndex, 0, etError); }
KvError& addOdbcWarning(uint16_t stateIndex, uint16_t msgId) { return addOdbc(stateIndex, msgId, etWarning); }
KvError& addOdbcWarning(uint16_t stateIndex) { return addOdbc(stateIndex, 0, etWarning); }

KvError& addNativeError(uint16_t stateIndex, int32_t native, const unsigned char* text) {
  return KvErrorKeeper::addError(new KvError(0, text, etError, stateIndex, native));
}

KvError& addNativeWarning(uint16_t stateIndex, int32_t native, const unsigned char* text) {
  return KvErrorKeeper::addError(new KvError(0, text, etWarning, stateIndex, native));
}

KvError& addNativeResourceError(uint16_t stateIndex, uint16_t msgId) {
  return addNativeResource(stateIndex, msgId, etError);
}
KvError& addNativeResourceError(uint16_t msgId) { return addNativeResource(stateGeneral, msgId, etError); }
KvError& addNativeResourceWarning(uint16_t stateIndex, uint16_t msgId) {
  return addNativeResource(stateIndex, msgId, etWarning);
}
KvError& addNativeResourceWarning(uint16_t msgId) { return addNativeResource(stateWarning, msgId, etWarning); }

void resetLastErrorSqlState(uint16_t stateIndex) {
  KvError* last = KvErrorKeeper::getLastError();
  // Static errors keep their state.
  if (last && !last->isStatic()) last->setSqlState(kvC(baseSqlStateText(stateIndex)));
}

KvError& appendResourceTextAtPos(uint16_t id, uint32_t pos) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  KvError* error = list ? list->getErrorAtPos(pos) : nullptr;
  // When there is no list, no error at pos, or only a static error, the shared sink error takes
  // the streamed values and nothing is changed.
  if (!error || error->isStatic()) return KvError::sinkError();
  unsigned char text[512];
  loadResourceString(text, id, sizeof(text));
  error->appendText(text);
  error->restartParams();
  return *error;
}

KvError& appendBaseTextToLastError(uint16_t id) { return appendResourceTextToLastError(id); }

KvError& addKeyValueError(const char* key, const unsigned char* value) {
  addOdbcError(stateArgumentValue);
  // S1009 is posted first, then the key-value text is appended to it with key and value streamed
  // in. A null value goes in as empty text.
  return appendBaseTextToLastError(msgKeyValue) << kvU(key) << (value ? value : kvU(""));
}

KvError& addTableFileNotFound(const unsigned char* path) {
  // The path is streamed into the appended no-such-file text of the table-not-found error.
  addOdbcError(stateTableNotFound);
  return appendBaseTextToLastError(msgNoSuchFile) << path;
}
