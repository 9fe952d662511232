// SybStatement (syb_statement.h): preparing, building and sending the
// command, reading the results up to the rows, further results, and the
// return to the prepared and allocated states.
#include "drivers/sybase/statement/syb_statement.h"

#include "base/handles/base_messages.h"
#include "base/statement/base_sql_string.h"
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/sybase/statement/syb_rules.h"
#include "drivers/sybase/sybase_message_ids.h"
#include "drivers/tsql/statement/tsql_verbs.h"
#include "util/memory/ram.h"

#include <cstdio>
#include <cstring>

namespace {

// 0 when there is no error list.
uint32_t errorCount() {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  return list ? list->getCount() : 0;
}

// The native number of the first error posted at or after position from
// (0: none).
int32_t firstNativeSince(uint32_t from) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  for (uint32_t i = from; list && i < list->getCount(); ++i)
    if (KvError* error = list->getErrorAtPos(i); error && !error->isWarning()) return error->getNative();
  return 0;
}

void dropSince(uint32_t from) {
  // Errors are taken off the end until only the first from remain, so what one attempt posted
  // goes.
  KvErrorList* list = KvErrorKeeper::getErrorList();
  while (list && list->getCount() > from) KvErrorKeeper::clearLastError();
}

// Swallows a return code that is not acted on.
void ignore(CS_RETCODE) {}

}  // namespace

SybStatement::SybStatement(BaseConnection* connection) : TsqlStatement(connection) {}

SybStatement::~SybStatement() { dropCommand(); }

SybConnection* SybStatement::syb() const { return static_cast<SybConnection*>(getConnection()); }

BaseField* SybStatement::allocFld() { return new SybField(); }

BaseParam* SybStatement::allocParam() { return new SybParam(); }

// A failure of the statement's command: S1008 first when it failed because
// another thread cancelled it (an attention ended it; the command is made
// fresh), else the connection lost, the errors standing, or the general
// error.
KvStatus SybStatement::failure() {
  if (isCancelRequested()) {
    // A cursor the cancel stopped is closed on the server too, not left
    // open there behind a dropped command.
    closeCursor();
    // Dropping the command here means ensureCommand allocates a new one for the next execution.
    cancelAll();
    const KvError& posted = addOdbcError(stateCancelled);
    KvErrorList* list = KvErrorKeeper::getErrorList();
    // S1008 is moved to the front only when other errors stand and it was the one just added.
    if (list && list->getCount() > 1 && list->getLastError() == &posted) list->moveLastNodeToPos(0);
    return kvFailure;
  }
  // The general error is added only when the connection is alive and nothing stands, so errors
  // already posted are not followed by a vaguer one.
  if (!syb()->reportIfDead() && !KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
  return kvFailure;
}

KvStatus SybStatement::ensureCommand() {
  // One command is kept and reused across prepares and executions until dropped.
  if (command_) return kvSuccess;
  CS_CONNECTION* client = syb()->getClient();
  if (!client) {
    addOdbcError(stateNotConnected);
    return kvFailure;
  }
  if (ct_cmd_alloc(client, &command_) != CS_SUCCEED || !command_) {
    // command_ is reset to null so a later call tries the allocation again.
    command_ = nullptr;
    return failure();
  }
  return kvSuccess;
}

void SybStatement::dropCommand() {
  if (!command_) return;
  // Pending results are cancelled before the drop; both return codes are ignored, and command_ is
  // null afterwards, so a second call does nothing.
  ignore(ct_cancel(nullptr, command_, CS_CANCEL_ALL));
  ignore(ct_cmd_drop(command_));
  command_ = nullptr;
}

void SybStatement::cancelAll() {
  // What the library says about the cancel is not the application's news.
  {
    const KvPrivateErrorList quiet;
    dropCommand();
  }
  // cursorThrough is not cleared, so the next execution declares the cursor again; stmtFlags_ is
  // left as it is.
  cursorFlags_ &= ~uint32_t(cursorDeclared | cursorIsOpen | cursorAtEnd);
  resultOpen_ = false;
  cursorBound_ = false;
  pending_ = 0;
}

bool SybStatement::cancelled() {
  // The stmtCancel flag that cancelAsyncOp sets is consumed here, so a cancel is answered once and
  // the following call starts afresh.
  if (!(stmtFlags_ & stmtCancel)) return false;
  stmtFlags_ &= ~uint32_t(stmtCancel);
  asyncSent_ = false;
  flags_ &= ~uint32_t(flagAsync);
  cancelAll();
  addOdbcError(stateCancelled);
  return true;
}

// ---------------------------------------------------------------- prepare

KvStatus SybStatement::prepareCompile(BaseSqlString* sql) {
  SybConnection* connection = syb();
  if (connection->reportIfDead()) return kvFailure;
  if (ensureCommand() != kvSuccess) return kvFailure;
  // Each prepare takes a new name from the connection, used for both the dynamic statement and the
  // cursor.
  name_ = connection->nextStatementName();
  stmtFlags_ = 0;
  cursorFlags_ = 0;
  describedAtPrepare_ = false;
  dynamicPrepared_ = false;
  resultOpen_ = false;
  pending_ = 0;
  // The verb is read before rewriteTableDdl may change the text.
  const KvSqlVerb verb = sql->getVerb();
  if (rewriteTableDdl(sql) != kvSuccess) return kvFailure;
  text_.assign(reinterpret_cast<const char*>(sql->getText()), sql->getLength());
  // A cursor is declared over one SELECT: a batch that begins with one
  // runs as a language command, so that every result and count it makes
  // comes back (a cursor would give its first result alone).
  if (connection->getOptimizeCursor() == 0 && verb == sqlVerbSelect && !catalog_ && sybIsOneStatement(text_))
    cursorFlags_ |= cursorThrough;
  const bool exec = sybIsExec(text_);
  if (exec) {
    SybExecForm form;
    // An EXEC that cannot be examined keeps its text as written.
    if (sybExamineExec(text_, &form)) {
      if (form.returnStatus) stmtFlags_ |= stmtReturnStatus;
      if (form.rpc) stmtFlags_ |= stmtRpc;
      text_ = form.text;
      // A return status asked for outside an RPC gets a warning, its "? =" having been cut from
      // the text.
      if (form.returnStatus && !form.rpc) addOdbcWarning(stateWarning, msgSybNoReturnStatus);
    }
  }
  // An RPC's text is the procedure name, which holds no markers.
  markers_ = (stmtFlags_ & stmtRpc) ? std::vector<uint32_t>() : sybMarkerOffsets(text_);
  if (connection->hasTranslationDll() && !text_.empty() &&
      connection->toDataSource(SQL_CHAR, &text_[0], uint32_t(text_.size())) != kvSuccess)
    return kvFailure;
  flags_ |= flagKeepText;
  // Direct execution stops here; only a prepared statement chooses between a language command and
  // a dynamic prepare.
  if (kind_ != stmtKindPrepared) return kvSuccess;
  const uint16_t optimize = connection->getOptimizePrepare();
  // With optimize 1, a plain SELECT with two parameters goes on to prepareDynamic, while with none
  // it runs as language.
  if (optimize == 2 || (optimize == 1 && paramCount_ == 0) || (stmtFlags_ & stmtRpc) || exec) {
    stmtFlags_ |= stmtLanguage;
    return kvSuccess;
  }
  return prepareDynamic();
}

KvStatus SybStatement::prepareDynamic() {
  // Errors posted from here on belong to the prepare, so fallBack can drop exactly them.
  const uint32_t before = errorCount();
  auto fallBack = [&]() {
    // The server cannot prepare this statement: it runs as a language
    // command, and what the server said about the prepare goes.
    dropSince(before);
    cancelAll();
    stmtFlags_ |= stmtLanguage;
    dynamicPrepared_ = false;
    // cancelAll dropped the command, so the fallback allocates a fresh one for the language
    // execution.
    return ensureCommand();
  };
  std::string text = syb()->toClient(text_);
  if (ct_dynamic(command_, CS_PREPARE, const_cast<char*>(name_.c_str()), CS_NULLTERM, &text[0], CS_INT(text.size())) !=
          CS_SUCCEED ||
      ct_send(command_) != CS_SUCCEED) {
    cancelAll();
    return failure();
  }
  CS_INT type = 0;
  CS_RETCODE code;
  bool failedCommand = false;
  // All results of the prepare are read; a CS_CMD_FAIL among them is only noted.
  while ((code = ct_results(command_, &type)) == CS_SUCCEED) {
    if (type == CS_CMD_FAIL) failedCommand = true;
  }
  if (code == CS_FAIL) {
    syb()->drainResults(command_);
    // A refusal with one of the known numbers falls back; any other CS_FAIL is a real failure.
    if (sybPrepareRefusedByFailedResults(SybConnection::lastNative(), firstNativeSince(before))) return fallBack();
    cancelAll();
    return failure();
  }
  // FreeTDS reports a refused prepare through the server message alone,
  // with CS_CMD_SUCCEED.
  if (failedCommand || firstNativeSince(before)) {
    if (sybPrepareRefusedByFailedCommand(SybConnection::lastNative()) ||
        sybPrepareRefusedByFailedResults(SybConnection::lastNative(), firstNativeSince(before)))
      return fallBack();
    cancelAll();
    return failure();
  }
  // From here the server holds the statement under name_, and deallocDynamic must free it.
  dynamicPrepared_ = true;
  // The result columns, as the prepare described them.
  if (ct_dynamic(command_, CS_DESCRIBE_OUTPUT, const_cast<char*>(name_.c_str()), CS_NULLTERM, nullptr, CS_UNUSED) !=
          CS_SUCCEED ||
      ct_send(command_) != CS_SUCCEED) {
    cancelAll();
    return failure();
  }
  while ((code = ct_results(command_, &type)) == CS_SUCCEED) {
    // A failing describe cancels everything and returns without failure(), leaving whatever it
    // posted.
    if (type == CS_DESCRIBE_RESULT && describeColumns() != kvSuccess) {
      cancelAll();
      return kvFailure;
    }
  }
  // An error that stands after the describe fails the prepare even when ct_results ended normally.
  if (code == CS_FAIL || KvErrorKeeper::errorStands()) {
    cancelAll();
    return failure();
  }
  // Later lets readResults keep these columns when no rows come back and still read the row count.
  describedAtPrepare_ = fieldCount_ > 0;
  if (fieldCount_ > 0) {
    flags_ |= flagColumnsKnown;
  } else {
    // A SELECT the prepare could not describe is described by running it.
    deleteFields();
  }
  return kvSuccess;
}

void SybStatement::deallocDynamic() {
  // The flag is cleared before the dealloc is sent, so a failed dealloc is not tried again; its
  // messages stay private.
  if (!dynamicPrepared_ || !command_) return;
  dynamicPrepared_ = false;
  const KvPrivateErrorList quiet;
  if (ct_dynamic(command_, CS_DEALLOC, const_cast<char*>(name_.c_str()), CS_NULLTERM, nullptr, CS_UNUSED) ==
          CS_SUCCEED &&
      ct_send(command_) == CS_SUCCEED)
    syb()->drainResults(command_);
  else
    cancelAll();
}

// ---------------------------------------------------------------- execute

std::string SybStatement::languageText() const {
  std::string text;
  uint32_t copied = 0;
  // With a return status parameter 1 is the status, so in "exec ? = p @x = ?" the one marker left
  // is parameter 2, written "@0002" unless it is a literal.
  const uint16_t first = (stmtFlags_ & stmtReturnStatus) ? 2 : 1;
  for (size_t k = 0; k < markers_.size(); ++k) {
    const uint32_t at = markers_[k];
    // A marker behind the copy point or past the end of text_ is skipped rather than read out of
    // range.
    if (at < copied || at >= text_.size()) continue;
    text.append(text_, copied, at - copied);
    copied = at + 1;
    const uint16_t number = uint16_t(first + k);
    // A marker beyond paramCount_ has no parameter and gets a name too.
    const SybParam* param = number <= paramCount_ ? static_cast<const SybParam*>(params_[number - 1]) : nullptr;
    if (param && param->inText) {
      text += param->literal;
    } else {
      char name[16];
      // A "@" and four digits: the same names passParams gives named parameters.
      std::snprintf(name, sizeof(name), "@%04u", unsigned(number));
      text += name;
    }
  }
  text.append(text_, copied, std::string::npos);
  return syb()->toClient(text);
}

KvStatus SybStatement::passParams(bool formatsOnly) {
  const uint16_t first = (stmtFlags_ & stmtReturnStatus) ? 2 : 1;
  // Parameters are named except for an RPC and a dynamic execution, which bind by position.
  const bool named = !(stmtFlags_ & stmtRpc) && !(kind_ == stmtKindPrepared && !(stmtFlags_ & stmtLanguage) &&
                                                   !paramsInText_ && dynamicPrepared_);
  for (uint16_t number = first; number <= paramCount_; ++number) {
    SybParam* param = static_cast<SybParam*>(params_[number - 1]);
    // A parameter written into the text as a literal is not sent again.
    if (!param || param->inText) continue;
    CS_DATAFMT format = param->format;
    if (named) {
      std::snprintf(format.name, sizeof(format.name), "@%04u", unsigned(number));
      format.namelen = CS_INT(std::strlen(format.name));
    } else {
      format.name[0] = 0;
      format.namelen = 0;
    }
    const bool null = param->valueLength < 0;
    // formatsOnly sends the formats with no data and indicator 0; otherwise a NULL gets a null
    // pointer, CS_UNUSED length and indicator -1.
    CS_VOID* data = formatsOnly || null || param->buffer.empty() ? nullptr : param->buffer.data();
    const CS_INT length = formatsOnly || null ? CS_UNUSED : param->valueLength;
    if (ct_param(command_, &format, data, length, CS_SMALLINT(null && !formatsOnly ? -1 : 0)) != CS_SUCCEED)
      return kvFailure;
  }
  return kvSuccess;
}

KvStatus SybStatement::buildCommand() {
  if (ensureCommand() != kvSuccess) return kvFailure;
  SybConnection* connection = syb();
  CS_RETCODE built = CS_SUCCEED;
  bool withParams = true;
  // Declare, row count and open go into one command; the text comes from languageText, and no
  // ct_param follows.
  if (cursorFlags_ & cursorThrough) {
    const std::string text = languageText();
    const CS_INT option = (flags_ & flagForUpdate) ? CS_FOR_UPDATE : CS_READ_ONLY;
    built = ct_cursor(command_, CS_CURSOR_DECLARE, const_cast<char*>(name_.c_str()), CS_NULLTERM,
                      const_cast<char*>(text.c_str()), CS_INT(text.size()), option);
    if (built == CS_SUCCEED)
      built = ct_cursor(command_, CS_CURSOR_ROWS, nullptr, CS_UNUSED, nullptr, CS_UNUSED, connection->getArraySize());
    if (built == CS_SUCCEED)
      built = ct_cursor(command_, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr, CS_UNUSED, CS_UNUSED);
    cursorFlags_ |= cursorDeclared;
    withParams = false;
  } else if (stmtFlags_ & stmtRpc) {
    const std::string procedure = connection->toClient(text_);
    built = ct_command(command_, CS_RPC_CMD, const_cast<char*>(procedure.c_str()), CS_NULLTERM, CS_NO_RECOMPILE);
  } else if (kind_ == stmtKindPrepared && dynamicPrepared_ && !(stmtFlags_ & stmtLanguage) && !paramsInText_) {
    // Executes the statement prepareDynamic made, by its name.
    built = ct_dynamic(command_, CS_EXECUTE, const_cast<char*>(name_.c_str()), CS_NULLTERM, nullptr, CS_UNUSED);
  } else {
    const std::string text = languageText();
    built = ct_command(command_, CS_LANG_CMD, const_cast<char*>(text.c_str()), CS_INT(text.size()), CS_UNUSED);
  }
  // Any failed step cancels and drops the command, so the next build starts from a fresh one.
  if (built != CS_SUCCEED || (withParams && passParams(false) != kvSuccess)) {
    cancelAll();
    return failure();
  }
  return kvSuccess;
}

KvStatus SybStatement::sendCommand() {
  SybConnection* connection = syb();
  // Asynchronous only when the client library can poll and the statement's async option bit is
  // set.
  const bool async = sybClientPolls && (options_[optWordBits] & optBitAsync);
  CS_RETCODE sent;
  if (async) {
    CS_INT mode = CS_ASYNC_IO;
    // Network I/O is asynchronous just for this send and set back to synchronous at once, so the
    // context's other calls stay synchronous.
    ignore(ct_config(connection->getContext(), CS_SET, CS_NETIO, &mode, CS_UNUSED, nullptr));
    sent = ct_send(command_);
    mode = CS_SYNC_IO;
    ignore(ct_config(connection->getContext(), CS_SET, CS_NETIO, &mode, CS_UNUSED, nullptr));
  } else {
    sent = ct_send(command_);
  }
  if (sent != CS_SUCCEED) {
    cancelAll();
    return failure();
  }
  if (async) {
    asyncSent_ = true;
    flags_ |= flagAsync;
  }
  return kvSuccess;
}

KvStatus SybStatement::executePreparedStmt() {
  SybConnection* connection = syb();
  // stmtExecuted means calcNumResultCols already ran the statement to describe it; this call only
  // clears the flag.
  if (stmtFlags_ & stmtExecuted) {
    stmtFlags_ &= ~uint32_t(stmtExecuted);
    return kvSuccess;
  }
  if (asyncSent_) {
    // A cancel that came while the send was outstanding ends the call with S1008.
    if (cancelled()) return kvFailure;
    CS_CONNECTION* done = nullptr;
    CS_COMMAND* which = nullptr;
    CS_INT id = 0, status = 0;
    // A zero timeout: the poll only looks.
    const CS_RETCODE polled = ct_poll(connection->getContext(), connection->getClient(), 0, &done, &which, &id, &status);
    // Still running: flagAsync stays set and kvSuccess returns with no results read, to be polled
    // again on the next call.
    if (polled == CS_TIMED_OUT) {
      flags_ |= flagAsync;
      if (connection->getYieldMode() != 1) connection->yield();
      return kvSuccess;
    }
    asyncSent_ = false;
    flags_ &= ~uint32_t(flagAsync);
    if (polled != CS_SUCCEED || status != CS_SUCCEED) {
      cancelAll();
      return failure();
    }
  } else {
    // A stale cancel request from before this execution is dropped.
    stmtFlags_ &= ~uint32_t(stmtCancel);
    if (connection->reportIfDead()) return kvFailure;
    // A catalog function left another database current: this statement
    // runs in the connection's own.
    if (!catalog_ && connection->isSwitched()) {
      if (connection->useDatabase(connection->getCurrentDatabase(), false) != kvSuccess) return kvFailure;
      connection->setSwitched(false);
    }
    // The rerun count is per execution, and is kept across the async polls of a rerun.
    reruns_ = 0;
    if (buildCommand() != kvSuccess || sendCommand() != kvSuccess) return kvFailure;
    if (asyncSent_) return kvSuccess;
  }
  // Each round reads the results; a rerun drops the failed attempt's errors and sends again, so
  // there are at most sybMaxReruns + 1 sends, four in all.
  for (;;) {
    bool rerun = false;
    const uint32_t before = errorCount();
    if (readResults(&rerun) == kvSuccess) return kvSuccess;
    if (!rerun) return kvFailure;
    // The server asks for the statement again; the asking has a bound, so
    // that a server that always asks cannot keep the call forever.
    if (reruns_ >= sybMaxReruns) {
      addOdbcError(stateGeneral, msgSybRerunsSpent) << reruns_;
      return kvFailure;
    }
    ++reruns_;
    dropSince(before);
    if (buildCommand() != kvSuccess || sendCommand() != kvSuccess) return kvFailure;
    // An async rerun returns now; its results are read when the poll finds it done.
    if (asyncSent_) return kvSuccess;
  }
}

KvStatus SybStatement::readResults(bool* rerun) {
  *rerun = false;
  SybConnection* connection = syb();
  rowCount_ = 0;
  pending_ = 0;
  resultOpen_ = false;
  lastColumn_ = 0;
  const bool cursor = (cursorFlags_ & cursorThrough) != 0;
  // The prepare's columns stand, so a done result may still give a row count.
  const bool describedBefore = describedAtPrepare_ && (flags_ & flagColumnsKnown) && fieldCount_ > 0;
  // The guard bounds a server that never ends its results.
  for (uint32_t guard = 0; guard < 1000000; ++guard) {
    if (cancelled()) return kvFailure;
    if (connection->getYieldMode() != 1) connection->yield();
    CS_INT type = 0;
    const CS_RETCODE code = ct_results(command_, &type);
    if (code == CS_END_RESULTS) {
      if (cursor) cursorFlags_ |= cursorIsOpen;
      // No rows came: a non-catalog statement whose columns are not yet known is given none.
      if (!catalog_ && !describedBefore && !(flags_ & flagColumnsKnown)) {
        deleteFields();
        flags_ |= flagColumnsKnown;
      }
      if (KvErrorKeeper::errorStands()) return failure();
      return kvSuccess;
    }
    if (code != CS_SUCCEED) {
      cancelAll();
      return failure();
    }
    switch (type) {
      case CS_CMD_SUCCEED:
      case CS_CMD_DONE:
        // A done result marks the cursor declared, or open once it is declared.
        if (cursor) {
          cursorFlags_ |= (cursorFlags_ & cursorDeclared) ? cursorIsOpen : cursorDeclared;
        } else if (!(fieldCount_ > 0 && !describedBefore)) {
          CS_INT count = -1;
          if (ct_res_info(command_, CS_ROW_COUNT, &count, CS_UNUSED, nullptr) == CS_SUCCEED && count >= 0)
            rowCount_ = count;
        }
        break;
      case CS_STATUS_RESULT:
        if (readReturnStatus() != kvSuccess) {
          cancelAll();
          return kvFailure;
        }
        break;
      case CS_PARAM_RESULT:
        if (readOutputParams() != kvSuccess) {
          cancelAll();
          return kvFailure;
        }
        break;
      case CS_CMD_FAIL: {
        // The last native error is taken before draining, for the rerun test.
        const int32_t last = SybConnection::lastNative();
        syb()->drainResults(command_);
        if (cursor) cancelAll();
        cursorFlags_ &= ~uint32_t(cursorDeclared | cursorIsOpen);
        // Only *rerun is set; executePreparedStmt decides whether to send again.
        if (sybIsRerunError(last)) *rerun = true;
        return failure();
      }
      case CS_ROW_RESULT:
      case CS_CURSOR_RESULT:
        // The rows' own description: a prepare's may have guessed a type
        // for an expression that the rows do not have.
        if (describeColumns() != kvSuccess) {
          cancelAll();
          return kvFailure;
        }
        // Stops at the first row result, left open for fetching with the cursor counters reset.
        if (cursor) cursorFlags_ |= cursorIsOpen;
        resultOpen_ = true;
        cursorBound_ = false;
        cursorRows_ = 0;
        cursorRow_ = 0;
        return kvSuccess;
      case CS_COMPUTE_RESULT:
        // Compute results are cancelled, not returned.
        ignore(ct_cancel(nullptr, command_, CS_CANCEL_CURRENT));
        break;
      default: break;
    }
  }
  // Guard spent: treated as a failure.
  cancelAll();
  return failure();
}

KvStatus SybStatement::calcNumResultCols() {
  // Columns known already, from a prepare or an earlier call: nothing runs.
  if (flags_ & flagColumnsKnown) return kvSuccess;
  if (paramCount_ > 0) {
    const BaseSqlString* sql = keptSql_ ? keptSql_ : sqlString_;
    if (!sql) return kvSuccess;
    // A copy of the kept text, so its verb can be read without touching the original.
    BaseSqlString copy(sql->getText(), int32_t(sql->getLength()));
    if (copy.getVerb() != sqlVerbSelect) {
      deleteFields();
      flags_ |= flagColumnsKnown;
      return kvSuccess;
    }
    // The SELECT without its conditions, once, for its columns alone.
    KvString stripped;
    if (copy.stripParams(&stripped) != kvSuccess || ensureCommand() != kvSuccess) return kvFailure;
    const std::string text(reinterpret_cast<const char*>(stripped.getStr()), stripped.getLength());
    if (ct_command(command_, CS_LANG_CMD, const_cast<char*>(text.c_str()), CS_INT(text.size()), CS_UNUSED) !=
            CS_SUCCEED ||
        ct_send(command_) != CS_SUCCEED) {
      cancelAll();
      return failure();
    }
    CS_INT type = 0;
    CS_RETCODE code;
    while ((code = ct_results(command_, &type)) == CS_SUCCEED) {
      // The first row result is described and the rest cancelled; its rows are never fetched.
      if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT) {
        const KvStatus described = describeColumns();
        cancelAll();
        return described;
      }
      if (type == CS_CMD_FAIL) {
        syb()->drainResults(command_);
        return failure();
      }
    }
    // No row result at all: the SELECT is taken to have no columns.
    cancelAll();
    if (code == CS_FAIL || KvErrorKeeper::errorStands()) return failure();
    deleteFields();
    flags_ |= flagColumnsKnown;
    return kvSuccess;
  }
  // A statement whose verb never brings rows has none, and is not run just
  // to be described: an UPDATE prepared and described but never executed
  // changes nothing.
  if (const BaseSqlString* sql = keptSql_ ? keptSql_ : sqlString_) {
    BaseSqlString copy(sql->getText(), int32_t(sql->getLength()));
    if (tsqlVerbBringsNoRows(copy.getVerb())) {
      deleteFields();
      flags_ |= flagColumnsKnown;
      return kvSuccess;
    }
  }
  // Described by running it: the execution that follows sends nothing.
  if (executePreparedStmt() != kvSuccess) return kvFailure;
  // Left unset while an async send is outstanding, so the next execute polls instead of returning
  // at once.
  if (!(flags_ & flagAsync)) stmtFlags_ |= stmtExecuted;
  return kvSuccess;
}

KvStatus SybStatement::moreResults(uint16_t* noMore) {
  *noMore = 1;
  // A cursor statement gives one result only, and without a command there is none.
  if (!command_ || (cursorFlags_ & cursorThrough)) return kvSuccess;
  SybConnection* connection = syb();
  // Unread rows of an open result are cancelled, unless a result type is already waiting in
  // pending_.
  if (pending_ == 0 && resultOpen_ && fieldCount_ > 0) {
    // The rows not read go.
    ignore(ct_cancel(nullptr, command_, CS_CANCEL_CURRENT));
    resultOpen_ = false;
  }
  const uint32_t before = errorCount();
  for (uint32_t guard = 0; guard < 100000; ++guard) {
    // pending_ holds a result type read ahead by an earlier call: 0 means none, CS_END_RESULTS
    // that the results are over.
    CS_INT type = pending_;
    pending_ = 0;
    if (type == CS_END_RESULTS) return kvSuccess;
    if (type == 0) {
      if (connection->getYieldMode() != 1) connection->yield();
      const CS_RETCODE code = ct_results(command_, &type);
      if (code == CS_END_RESULTS) return kvSuccess;
      if (code != CS_SUCCEED) {
        // Errors 155 and 182 posted during this call are dropped; if nothing else stands the call
        // ends normally with no more results.
        SybConnection::dropNativeError(155, before);
        SybConnection::dropNativeError(182, before);
        if (connection->reportIfDead() || KvErrorKeeper::errorStands()) return kvFailure;
        return kvSuccess;
      }
    }
    switch (type) {
      case CS_CMD_SUCCEED: {
        // A statement without rows: its count comes with the CS_CMD_DONE
        // that follows.
        *noMore = 0;
        deleteFields();
        flags_ |= flagColumnsKnown;
        rowCount_ = 0;
        CS_INT next = 0;
        // The next result is read ahead for the row count; a type other than CS_CMD_DONE is kept
        // for the next call.
        const CS_RETCODE code = ct_results(command_, &next);
        if (code == CS_SUCCEED && next == CS_CMD_DONE) {
          CS_INT count = -1;
          if (ct_res_info(command_, CS_ROW_COUNT, &count, CS_UNUSED, nullptr) == CS_SUCCEED && count >= 0)
            rowCount_ = count;
        } else if (code == CS_SUCCEED) {
          pending_ = next;
        } else if (code == CS_END_RESULTS) {
          pending_ = CS_END_RESULTS;
        }
        return kvSuccess;
      }
      case CS_ROW_RESULT:
      case CS_CURSOR_RESULT:
        *noMore = 0;
        rowCount_ = 0;
        // The new result's columns replace the old ones.
        flags_ &= ~uint32_t(flagColumnsKnown);
        if (describeColumns() != kvSuccess) return kvFailure;
        resultOpen_ = true;
        lastColumn_ = 0;
        return kvSuccess;
      case CS_STATUS_RESULT:
        if (readReturnStatus() != kvSuccess) return kvFailure;
        break;
      case CS_PARAM_RESULT:
        if (readOutputParams() != kvSuccess) return kvFailure;
        break;
      case CS_CMD_FAIL:
        syb()->drainResults(command_);
        return failure();
      case CS_COMPUTE_RESULT:
        ignore(ct_cancel(nullptr, command_, CS_CANCEL_CURRENT));
        break;
      default: break;
    }
  }
  // A spent guard ends with *noMore still 1.
  return kvSuccess;
}

// ---------------------------------------------------------------- states

void SybStatement::closeCursor() {
  // Nothing to close when no cursor was declared or the command is gone.
  if (!(cursorFlags_ & (cursorDeclared | cursorIsOpen)) || !command_) return;
  {
    const KvPrivateErrorList quiet;
    // The cursor's rows not read go first, then the cursor itself.
    syb()->drainResults(command_);
    auto sendClose = [this]() {
      return ct_cursor(command_, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr, CS_UNUSED, CS_DEALLOC) == CS_SUCCEED
                 ? ct_send(command_)
                 : CS_FAIL;
    };
    // The close is sent only if the drain posted nothing; otherwise it counts as failed.
    CS_RETCODE sent = quiet.isEmpty() ? sendClose() : CS_FAIL;
    // FreeTDS answers the first send after a cancel (the drain's, or an
    // attention's) with CS_CANCELED and sends nothing; the next goes out.
    if (sent == CS_CANCELED) sent = sendClose();
    if (sent == CS_SUCCEED) {
      syb()->drainResults(command_);
    } else {
      // A close that could not be sent drops the whole command.
      dropCommand();
    }
    // An error left standing after the close drops the command too, so the next execution gets a
    // fresh one.
    if (quiet.errorStands()) dropCommand();
  }
  cursorFlags_ &= ~uint32_t(cursorDeclared | cursorIsOpen | cursorAtEnd);
  cursorBound_ = false;
}

KvStatus SybStatement::setToPreparedState() {
  // A cursor is closed, or else unread or pending results are cancelled; the name, text and
  // dynamic prepare stay for the next execution.
  if (cursorFlags_ & (cursorDeclared | cursorIsOpen))
    closeCursor();
  else if (resultOpen_ || pending_)
    cancelAll();
  resultOpen_ = false;
  pending_ = 0;
  stmtFlags_ &= ~uint32_t(stmtExecuted | stmtCancel);
  asyncSent_ = false;
  // catalogKind_ survives only for catalog statements; otherwise it is reset to -1.
  catalogKind_ = catalog_ ? catalogKind_ : -1;
  return kvSuccess;
}

KvStatus SybStatement::setToAllocatedState(uint16_t) {
  if (command_) {
    // The cursor and results go before deallocDynamic, which sends on the same command.
    if (cursorFlags_ & (cursorDeclared | cursorIsOpen)) closeCursor();
    // An RPC command is cancelled even with no result open.
    if (resultOpen_ || pending_ || asyncSent_ || (stmtFlags_ & stmtRpc)) cancelAll();
    deallocDynamic();
    // A dead connection keeps nothing worth a command.
    if (syb()->isDead()) dropCommand();
  }
  name_.clear();
  text_.clear();
  markers_.clear();
  rowCount_ = 0;
  pending_ = 0;
  cursorFlags_ = 0;
  stmtFlags_ = 0;
  lastColumn_ = 0;
  resultOpen_ = false;
  dynamicPrepared_ = false;
  describedAtPrepare_ = false;
  paramsInText_ = false;
  asyncSent_ = false;
  reruns_ = 0;
  cursorRows_ = 0;
  cursorRow_ = 0;
  cursorBound_ = false;
  catalog_ = false;
  resetCatalog();
  sourceNames_.clear();
  return kvSuccess;
}

KvStatus SybStatement::cancelAsyncOp() {
  cancelAll();
  // The execution stays pending until the application calls again: that
  // call answers S1008 (cancelled), and does not start the statement anew.
  stmtFlags_ |= stmtCancel;
  return kvSuccess;
}

KvStatus SybStatement::setStmtOption(uint16_t option, SQLULEN value) {
  if (option == SQL_ASYNC_ENABLE && value == SQL_ASYNC_ENABLE_ON && !sybClientPolls) {
    // The client library cannot poll: statements run synchronously, and
    // the option says so.
    addOdbcWarning(stateOptionChanged, msgSybNoAsync) << kvU(sybClientName);
    return BaseStatement::setStmtOption(option, SQL_ASYNC_ENABLE_OFF);
  }
  return BaseStatement::setStmtOption(option, value);
}
