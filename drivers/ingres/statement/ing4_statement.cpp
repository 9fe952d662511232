// Ing4Statement: prepare and describe, the caches, execute, fetch and the
// values of a row; see ing4_statement.h. Parameters are in ing4_params.cpp,
// the catalog operations in catalog/ing4_catalog.cpp.
#include "drivers/ingres/statement/ing4_statement.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_sql_string.h"
#include "drivers/ingres/connection/ing4_connection.h"
#include "drivers/ingres/ingres_messages.h"
#include "drivers/ingres/statement/ing4_replace.h"
#include "drivers/ingres/statement/ing4_values.h"

#include <cstdio>
#include <cstring>

namespace {

// A negative descriptor type marks a nullable column; this gives the type without that mark.
int16_t absolute(int16_t type) { return type < 0 ? int16_t(-type) : type; }

// A descriptor area of entries entries in storage (8-byte aligned words).
Ing4Sqlda* makeArea(std::vector<uint64_t>* storage, int16_t entries) {
  const size_t bytes = ing4SqldaBytes(entries);
  storage->assign((bytes + 7) / 8, 0);
  Ing4Sqlda* area = reinterpret_cast<Ing4Sqlda*>(storage->data());
  std::memcpy(area->sqldaid, "SQLDA   ", 8);
  area->sqldabc = int32_t(bytes);
  area->sqln = entries > 0 ? entries : 1;
  return area;
}

// Statements that change tables, after which cached descriptions may be
// stale.
bool changesTables(int verb, const std::string& text) {
  return verb == sqlVerbCreate || verb == sqlVerbDrop || verb == sqlVerbAlter || ing4FirstWordIs(text, "MODIFY");
}

}  // namespace

Ing4Statement::Ing4Statement(BaseConnection* connection) : BaseStatement(connection) {}

// Passes drop 1, so an error from closing an open result is not reported from the destructor.
Ing4Statement::~Ing4Statement() { kvIgnoreStatus(setToAllocatedState(1)); }

Ing4Connection* Ing4Statement::ing4() const { return static_cast<Ing4Connection*>(connection_); }

BaseField* Ing4Statement::allocFld() { return new Ing4Field(); }

BaseParam* Ing4Statement::allocParam() { return new Ing4Param(); }

Ing4Field* Ing4Statement::columnAt(uint16_t index) const {
  // index is 0-based. Catalog results keep their columns in queryColumns_; plain results use the
  // base statement's fields_.
  return catalog_ != ing4ResultPlain ? queryColumns_[index].get() : static_cast<Ing4Field*>(fields_[index]);
}

// ---------------------------------------------------------------- cursor block

KvStatus Ing4Statement::takeBlock() {
  int16_t id = 0;
  if (ing4()->takeCursorId(&id) != kvSuccess) return kvFailure;
  block_ = ing4MakeCursorBlock(id);
  if (repeated_) block_.id2 = ing4()->nextDefinitionNumber();
  return kvSuccess;
}

// Does nothing without a block (id 0). A block the query cache holds goes back to the cache when
// release succeeds; otherwise its id returns to the cursor pool. Either way the block and both
// cache flags are reset.
void Ing4Statement::releaseBlock() {
  if (block_.id == 0) return;
  Ing4QueryCache* cache = ing4()->queryCache();
  const bool kept = inQueryCache_ && cache && cache->release(this);
  if (!kept) ing4CursorPool().give(block_.id);
  block_ = Ing4CursorBlock();
  inQueryCache_ = false;
  fromQueryCache_ = false;
}

// ---------------------------------------------------------------- describe

bool Ing4Statement::describeColumn(const Ing4SqlVar& entry, uint16_t number, Ing4Field* field) {
  const int16_t type = absolute(entry.sqltype);
  const int16_t length = entry.sqllen < 0 ? 0 : entry.sqllen;
  field->ingresType = type;
  field->hasIndicator = entry.sqltype < 0;
  field->nullable = field->hasIndicator ? SQL_NULLABLE : SQL_NO_NULLS;
  field->searchable = SQL_ALL_EXCEPT_LIKE;
  field->updatable = SQL_ATTR_READWRITE_UNKNOWN;
  field->fetchType = type;
  field->fetchLength = length;
  field->scale = 0;
  switch (type) {
    // A DATE is fetched as fixed CHAR text of ing4DateTextChars and parsed in deliverValue;
    // precision 19 is the length of "yyyy-mm-dd hh:mm:ss".
    case ing4TypeDate:
      field->sqlType = SQL_TIMESTAMP;
      field->precision = 19;
      field->typeName = kvU("DATE");
      field->fetchType = ing4TypeChar;
      field->fetchLength = ing4DateTextChars;
      field->flags &= ~uint32_t(BaseField::flagPrivate1002);
      break;
    // MONEY is fetched as an 8-byte double and reported as DECIMAL(15,2).
    case ing4TypeMoney:
      field->sqlType = SQL_DECIMAL;
      field->precision = 15;
      field->scale = 2;
      field->typeName = kvU("MONEY");
      field->fetchType = ing4TypeFloat;
      field->fetchLength = 8;
      field->attributes |= BaseField::attrMoney;
      break;
    case ing4TypeChar:
      field->sqlType = SQL_CHAR;
      field->precision = uint32_t(length);
      field->typeName = kvU("CHAR");
      field->searchable = SQL_SEARCHABLE;
      field->attributes |= BaseField::attrCaseSensitive;
      break;
    case ing4TypeVarchar:
      field->sqlType = SQL_VARCHAR;
      // An empty VARCHAR is still reported with precision 1.
      field->precision = length ? uint32_t(length) : 1;
      field->typeName = kvU("VARCHAR");
      field->searchable = SQL_SEARCHABLE;
      field->attributes |= BaseField::attrCaseSensitive;
      break;
    case ing4TypeInteger:
      // Length 1 gives TINYINT (precision 3) and 2 gives SMALLINT (5). Any other length gives
      // INTEGER (10), fetched in 4 bytes, so a length of 8 is fetched as 4.
      field->sqlType = length == 1 ? SQL_TINYINT : length == 2 ? SQL_SMALLINT : SQL_INTEGER;
      field->precision = length == 1 ? 3 : length == 2 ? 5 : 10;
      field->typeName = kvU(length == 1 ? "INTEGER1" : length == 2 ? "SMALLINT" : "INTEGER");
      if (length != 1 && length != 2) field->fetchLength = 4;
      break;
    case ing4TypeFloat:
      // Length 4 gives REAL; any other length gives DOUBLE, fetched in 8 bytes.
      field->sqlType = length == 4 ? SQL_REAL : SQL_DOUBLE;
      field->precision = length == 4 ? 7 : 15;
      field->typeName = kvU(length == 4 ? "FLOAT4" : "FLOAT");
      if (length != 4) field->fetchLength = 8;
      field->flags &= ~uint32_t(BaseField::flagPrivate1002);
      break;
    default:
      return false;
  }
  // The buffer a value is fetched into: a CHAR's characters and a
  // terminator, a VARCHAR's length prefix and characters.
  size_t bytes = size_t(field->fetchLength) + 1;
  // CHAR(10) gets an 11-byte buffer and VARCHAR(10) a 12-byte one.
  if (field->fetchType == ing4TypeVarchar) bytes = size_t(field->fetchLength) + 2;
  field->data.assign(bytes, 0);
  // A name the server made up for an expression ("col" and the column's
  // number) is no name.
  const int16_t nameLength = entry.sqlname.sqlnamel < 0 ? 0
                             : entry.sqlname.sqlnamel > 34 ? int16_t(34)
                                                            : entry.sqlname.sqlnamel;
  std::string name(entry.sqlname.sqlnamec, size_t(nameLength));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Column 3 named "col3" gets an empty name; "col2" there is kept.
  if (name == "col" + std::to_string(number)) name.clear();
  return field->setText(&field->name, kvU(name.c_str())) == kvSuccess;
}

// Makes two trips. The prepare uses a one-entry area only to learn the column count; the describe
// then uses an area of that size. Entries are copied with their pointers cleared, because the
// storage they pointed into is local to this call.
KvStatus Ing4Statement::prepareAndDescribe(Ing4RuntimeLock& lock) {
  std::vector<uint64_t> storage;
  Ing4Sqlda* area = makeArea(&storage, 1);
  Ing4Sqlca* sqlca = lock.init();
  lock.call(IIsqPrepare, 0, block_.statementName, area, 0, text_.c_str());
  if (sqlca->sqlcode < 0) return ing4()->raiseServerError(lock);
  const int16_t count = area->sqld < 0 ? 0 : area->sqld;
  description_.clear();
  // Without columns the description stays empty and no describe is sent.
  if (count == 0) return kvSuccess;
  area = makeArea(&storage, count);
  lock.init();
  lock.call(IIsqDescribe, 0, block_.statementName, area, 0);
  if (sqlca->sqlcode < 0) return ing4()->raiseServerError(lock);
  // Takes the smaller of the prepared count and what the describe returned.
  const int16_t described = area->sqld < count ? area->sqld : count;
  for (int16_t i = 0; i < described; ++i) {
    Ing4SqlVar entry = area->sqlvar[i];
    entry.sqldata = nullptr;
    entry.sqlind = nullptr;
    description_.push_back(entry);
  }
  return kvSuccess;
}

// For a catalog result it fills queryColumns_. Otherwise it rebuilds the base fields, raising
// fieldCount_ with each field so that a failure part way leaves a count that matches what exists.
// It sets flagColumnsKnown only when every column was described.
KvStatus Ing4Statement::makeColumns() {
  const uint16_t count = uint16_t(description_.size());
  if (catalog_ != ing4ResultPlain) {
    queryColumns_.clear();
    for (uint16_t i = 0; i < count; ++i) {
      std::unique_ptr<Ing4Field> field(new Ing4Field());
      if (!describeColumn(description_[i], uint16_t(i + 1), field.get())) {
        addOdbcError(stateSyntax, msgParamMarkerPlace);
        return kvFailure;
      }
      queryColumns_.push_back(std::move(field));
    }
    return kvSuccess;
  }
  deleteFields();
  if (count == 0) {
    flags_ |= flagColumnsKnown;
    return kvSuccess;
  }
  if (allocArrays(count, arrayFields) != kvSuccess) return kvFailure;
  for (uint16_t i = 0; i < count; ++i) {
    Ing4Field* field = static_cast<Ing4Field*>(allocFld());
    if (!field) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    fields_[i] = field;
    fieldCount_ = uint16_t(i + 1);
    if (!describeColumn(description_[i], uint16_t(i + 1), field)) {
      addOdbcError(stateSyntax, msgParamMarkerPlace);
      return kvFailure;
    }
  }
  flags_ |= flagColumnsKnown;
  return kvSuccess;
}

// ---------------------------------------------------------------- prepare

KvStatus Ing4Statement::prepareCompile(BaseSqlString* sql) {
  kvIgnoreStatus(setToAllocatedState(0));
  text_.assign(reinterpret_cast<const char*>(sql->getText()), sql->getLength());
  // Translation comes before blanking and replacement, so the literals taken out are already in
  // the data source's character set.
  if (connection_->hasTranslationDll() && !text_.empty() &&
      connection_->toDataSource(SQL_CHAR, &text_[0], uint32_t(text_.size())) != kvSuccess)
    return kvFailure;
  ing4BlankWhiteSpace(&text_);
  isSet_ = ing4FirstWordIs(text_, "SET");
  forUpdate_ = (flags_ & flagForUpdate) != 0 || sql->getForUpdatePos() != 0;
  kind_ = sql->getVerb();
  const bool currentOf = sql->getCurrentOfPos() != 0;
  Ing4Connection* connection = ing4();

  // Repeated statements and value replacement.
  repeated_ = !isSet_ && !forUpdate_ && !currentOf &&
              (connection->getRepeatedCacheSize() != 0 || ing4StartsWithRepeated(text_));
  if (repeated_) {
    kind_ = ing4StatementKind(text_);
    // A kind with no replacement keyword is run plainly.
    if (!ing4ReplaceKeyword(kind_, connection->getRepeatedSelects())) repeated_ = false;
  }
  // Values are replaced only when the application wrote no markers; otherwise the "?" are its own
  // parameters.
  if (repeated_ && connection->valueReplacementOn() && sql->getMarkerCount() == 0) {
    Ing4Replacement replacement;
    if (!ing4ReplaceValues(text_, kind_, connection->getRepeatedSelects(), &replacement)) {
      addNativeResourceError(stateSyntax, msgIng4BadSyntaxAt) << replacement.errorPosition;
      return kvFailure;
    }
    repeated_ = replacement.repeated;
    aggregate_ = replacement.aggregate;
    if (repeated_) {
      text_ = replacement.text;
      if (literalInputs(replacement.literals) != kvSuccess) return kvFailure;
    }
  }
  // Statements that are not repeated go back to the verb the SQL parser found.
  if (!repeated_) kind_ = sql->getVerb();
  if (repeated_) {
    // The key is taken before a leading REPEATED is removed, so "REPEATED SELECT ..." and "SELECT
    // ..." are different keys.
    cacheKey_ = text_;
    Ing4QueryCache* cache = connection->queryCache();
    Ing4QueryCache::Hit hit;
    // A hit brings the kind, the columns and the block, and the server prepare below is skipped.
    if (cache && cache->acquire(cacheKey_, this, &hit)) {
      fromQueryCache_ = true;
      inQueryCache_ = true;
      kind_ = hit.kind;
      description_ = hit.columns;
      block_ = hit.block;
    }
    text_ = ing4WithoutRepeated(text_);
  }
  Ing4DescribeCache* describeCache = connection->describeCache();
  const Ing4Description* cached = nullptr;
  // Only plain SELECTs use the describe cache, keyed by what stripParams leaves of the text.
  if (!repeated_ && describeCache && kind_ == sqlVerbSelect) {
    BaseSqlString whole(kvU(text_.c_str()), int32_t(text_.size()));
    KvString stripped;
    if (whole.stripParams(&stripped) != kvSuccess) return kvFailure;
    describeKey_.assign(reinterpret_cast<const char*>(stripped.getStr()), stripped.getLength());
    cached = describeCache->find(describeKey_);
    fromDescribeCache_ = cached != nullptr;
  }

  // Describe.
  if (!isSet_ && !fromQueryCache_) {
    if (checkSessionFree() != kvSuccess) return kvFailure;
    std::unique_ptr<Ing4RuntimeLock> lock = connection->runtimeLock();
    if (connection->checkSession(*lock) != kvSuccess) return kvFailure;
    if (takeBlock() != kvSuccess) return kvFailure;
    KvStatus status = kvSuccess;
    // With a cached description the statement is still prepared under its name, but without a
    // descriptor; its columns come from the cache.
    if (cached) {
      Ing4Sqlca* sqlca = lock->init();
      lock->call(IIsqPrepare, 0, block_.statementName, nullptr, 0, text_.c_str());
      status = sqlca->sqlcode < 0 ? connection->raiseServerError(*lock) : kvSuccess;
      description_ = *cached;
    } else if (!repeated_ || kind_ == sqlVerbSelect) {
      status = prepareAndDescribe(*lock);
    }
    if (status != kvSuccess) {
      // A failed prepare gives the block back.
      releaseBlock();
      return kvFailure;
    }
  }
  return makeColumns();
}

// ---------------------------------------------------------------- execute

KvStatus Ing4Statement::checkSessionFree() {
  bool busy = false;
  ing4()->getStatements().forEach<BaseStatement>([this, &busy](BaseStatement* statement) {
    if (statement != this && static_cast<Ing4Statement*>(statement)->hasOpenLoop()) busy = true;
    return !busy;
  });
  if (!busy) return kvSuccess;
  addNativeResourceError(stateGeneral, msgIng4LoopOpen);
  return kvFailure;
}

KvStatus Ing4Statement::executePreparedStmt() {
  Ing4Connection* connection = ing4();
  if (checkSessionFree() != kvSuccess) return kvFailure;
  std::unique_ptr<Ing4RuntimeLock> lock = connection->runtimeLock();
  if (connection->checkSession(*lock) != kvSuccess) return kvFailure;
  rowCount_ = -1;
  onRow_ = false;
  // SET first commits, then sends its text and waits for the server's answer with IIsyncup.
  if (isSet_) {
    // The server takes SET only between transactions.
    if (!connection->getAutocommit()) {
      addNativeResourceError(stateGeneral, msgIng4SetInTransaction);
      return kvFailure;
    }
    Ing4Sqlca* sqlca = lock->init();
    lock->call(IIxact, ing4XactCommit);
    if (sqlca->sqlcode < 0) return connection->raiseServerError(*lock);
    lock->init();
    lock->call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, text_.c_str());
    lock->call(IIsyncup, nullptr, 0);
    if (sqlca->sqlcode < 0) return connection->raiseServerError(*lock);
    return kvSuccess;
  }
  const KvStatus status = repeated_ ? runRepeated(*lock) : runPlain(*lock);
  if (status != kvSuccess) return kvFailure;
  // The row count is sqlerrd[2] of the call just made.
  rowCount_ = lock->sqlca()->sqlerrd[2];
  // Under autocommit, a statement without a result commits at once; a result commits when it is
  // closed, through commitAfterResult.
  if (columnCount() == 0 && connection->getAutocommit()) {
    Ing4Sqlca* sqlca = lock->init();
    lock->call(IIxact, ing4XactCommit);
    if (sqlca->sqlcode < 0) return connection->raiseServerError(*lock);
  }
  // The caches learn from what ran.
  if (repeated_ && !fromQueryCache_ && !inQueryCache_ && connection->queryCache() &&
      !connection->queryCache()->contains(cacheKey_)) {
    connection->queryCache()->add(cacheKey_, kind_, description_, block_, this);
    inQueryCache_ = true;
  }
  Ing4DescribeCache* describeCache = connection->describeCache();
  if (describeCache) {
    // CREATE, DROP, ALTER or MODIFY empties the describe cache. Otherwise a plain SELECT whose
    // description is not cached yet adds it.
    if (changesTables(kind_, text_)) {
      describeCache->clear();
    } else if (!describeKey_.empty() && !fromDescribeCache_ && !describeCache->find(describeKey_)) {
      describeCache->add(describeKey_, description_);
    }
  }
  return kvSuccess;
}

// Closes an earlier result first. A statement with columns runs as a loop when loops are on, there
// are no inputs and it is not for update; otherwise it runs as a cursor. A statement without
// columns is executed.
KvStatus Ing4Statement::runPlain(Ing4RuntimeLock& lock) {
  if (closeLocked(lock, false) != kvSuccess) return kvFailure;
  Ing4Sqlda* in = inputArea();
  Ing4Sqlca* sqlca = lock.init();
  if (columnCount() > 0) {
    if (ing4()->selectLoopsOn() && !in && !forUpdate_) {
      // A loop sends the statement's text itself, not the prepared name.
      lock.call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, text_.c_str());
      lock.call(IIretinit, block_.cursorName, 0);
      if (sqlca->sqlcode < 0) return ing4()->raiseServerError(lock);
      open_ = Open::loop;
      return kvSuccess;
    }
    lock.call(IIcsOpen, block_.cursorName, block_.id1, block_.id2);
    // The cursor is opened over the prepared statement's name, with " for readonly " added unless
    // it is for update.
    lock.call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, block_.statementName);
    if (!forUpdate_) lock.call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, " for readonly ");
    if (in) lock.call(IIsqDaIn, 0, in);
    lock.call(IIcsQuery, block_.cursorName, block_.id1, block_.id2);
    if (sqlca->sqlcode < 0) return ing4()->raiseServerError(lock);
    open_ = Open::cursor;
    return kvSuccess;
  }
  lock.call(IIsqExStmt, block_.statementName, in ? 1 : 0);
  if (in) lock.call(IIsqDaIn, 0, in);
  lock.call(IIsyncup, nullptr, 0);
  if (sqlca->sqlcode < 0) return ing4()->raiseServerError(lock);
  return kvSuccess;
}

// Needs one text piece more than there are inputs: "DELETE FROM t WHERE a=? AND b=?" with 2 inputs
// gives 3 pieces.
KvStatus Ing4Statement::runRepeated(Ing4RuntimeLock& lock) {
  if (closeLocked(lock, false) != kvSuccess) return kvFailure;
  const bool select = kind_ == sqlVerbSelect;
  const std::vector<std::string> pieces = ing4SplitAtMarkers(text_);
  if (pieces.size() != inputs_.size() + 1) {
    addOdbcError(stateWrongParamCount);
    return kvFailure;
  }
  // A VARCHAR is sent with length 0 and every other type with its entry's length.
  auto putValue = [&lock](Input& input) {
    const int16_t type = absolute(input.type);
    lock.call(IIputdomio, &input.indicator, 1, type, type == ing4TypeVarchar ? 0 : input.length, input.data.data());
  };
  Ing4Sqlca* sqlca = lock.init();
  lock.call(IIsexec);
  // Run; when the server does not know the query, define it and run again.
  // Once defined, the server knows it: a third turn would mean it cannot be
  // run at all.
  bool ran = false;
  // In each turn the query is run with its values; when IInexec still reports it unknown, it is
  // defined from the pieces with " $i=" markers and their values, and the next turn runs it again.
  for (int turn = 0; turn < 2 && !ran; ++turn) {
    if (!lock.call(IInexec)) {
      ran = true;
      break;
    }
    lock.call(IIexExec, ing4ExecRun, block_.cursorName, block_.id1, block_.id2);
    for (Input& input : inputs_) putValue(input);
    if (select) {
      lock.call(IIretinit, block_.cursorName, 0);
    } else {
      lock.call(IIsyncup, nullptr, 0);
    }
    if (!lock.call(IInexec)) {
      ran = true;
      break;
    }
    if (select) lock.call(IIsqMods, 1);
    lock.call(IIexDefine, ing4DefineBegin, block_.cursorName, block_.id1, block_.id2);
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (!pieces[i].empty()) lock.call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, pieces[i].c_str());
      if (i < inputs_.size()) {
        char marker[16];
        // Input 0 after the piece "WHERE a=" is sent as "WHERE a=" followed by " $0=" and its
        // value.
        std::snprintf(marker, sizeof(marker), " $%d=", int(i));
        lock.call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, marker);
        putValue(inputs_[i]);
      }
    }
    lock.call(IIexDefine, ing4DefineEnd, block_.cursorName, block_.id1, block_.id2);
    // An error reported by the definition ends the run with the server's error.
    if (lock.call(IIerrtest)) return ing4()->raiseServerError(lock);
    lock.init();
    lock.call(IIsexec);
  }
  if (sqlca->sqlcode < 0) return ing4()->raiseServerError(lock);
  if (!ran) {
    addNativeResourceError(stateGeneral, msgIng4RepeatedNotRun);
    return kvFailure;
  }
  // A repeated SELECT leaves a loop open for fetchRow; other statements leave nothing open.
  if (select) open_ = Open::loop;
  return kvSuccess;
}

KvStatus Ing4Statement::rowCount(int32_t* count) {
  *count = rowCount_;
  return kvSuccess;
}

// ---------------------------------------------------------------- close

KvStatus Ing4Statement::commitAfterResult(Ing4RuntimeLock& lock) {
  Ing4Connection* connection = ing4();
  if (!connection->getAutocommit()) return kvSuccess;
  bool othersOpen = false;
  connection->getStatements().forEach<BaseStatement>([this, &othersOpen](BaseStatement* statement) {
    if (statement != this && static_cast<Ing4Statement*>(statement)->hasOpenResult()) othersOpen = true;
    return !othersOpen;
  });
  if (othersOpen) return kvSuccess;
  Ing4Sqlca* sqlca = lock.init();
  lock.call(IIxact, ing4XactCommit);
  return sqlca->sqlcode < 0 ? connection->raiseServerError(lock) : kvSuccess;
}

// Marks the result closed before calling the server, so a failed close still leaves it closed.
// When the lock is not current, only the statement's own state is reset.
KvStatus Ing4Statement::closeLocked(Ing4RuntimeLock& lock, bool autoCommit) {
  if (open_ == Open::none) return kvSuccess;
  const Open was = open_;
  open_ = Open::none;
  onRow_ = false;
  if (!lock.isCurrent()) return kvSuccess;
  Ing4Sqlca* sqlca = lock.init();
  if (was == Open::loop) {
    lock.call(IIflush, nullptr, 0);
  } else {
    lock.call(IIcsClose, block_.cursorName, block_.id1, block_.id2);
  }
  // A cursor the server has closed already is no error.
  if (sqlca->sqlcode < 0 && sqlca->sqlcode != -30120) return ing4()->raiseServerError(lock);
  // autoCommit true lets the close end the transaction under autocommit.
  return autoCommit ? commitAfterResult(lock) : kvSuccess;
}

// Closes without committing.
KvStatus Ing4Statement::closeCursor() {
  if (open_ == Open::none) return kvSuccess;
  std::unique_ptr<Ing4RuntimeLock> lock = ing4()->runtimeLock();
  return closeLocked(*lock, false);
}

// Closes with a commit under autocommit.
KvStatus Ing4Statement::setToPreparedState() {
  onRow_ = false;
  if (open_ == Open::none) return kvSuccess;
  std::unique_ptr<Ing4RuntimeLock> lock = ing4()->runtimeLock();
  return closeLocked(*lock, true);
}

// Closes with a commit, gives the block back and resets every piece of prepared and result state,
// leaving the statement as if it were just allocated.
KvStatus Ing4Statement::setToAllocatedState(uint16_t drop) {
  KvStatus status = kvSuccess;
  if (open_ != Open::none) {
    std::unique_ptr<Ing4RuntimeLock> lock = ing4()->runtimeLock();
    status = closeLocked(*lock, true);
  }
  releaseBlock();
  text_.clear();
  cacheKey_.clear();
  describeKey_.clear();
  kind_ = 0;
  isSet_ = forUpdate_ = repeated_ = fromDescribeCache_ = aggregate_ = false;
  description_.clear();
  inputs_.clear();
  inputBytes_.clear();
  outputBytes_.clear();
  rowCount_ = -1;
  onRow_ = false;
  catalog_ = ing4ResultPlain;
  queryColumns_.clear();
  emptyResult_ = false;
  specialRowPending_ = false;
  // A failed close leaves nothing to hold: the statement's result is gone
  // from the driver's side either way; only a drop passes the error on
  // quietly.
  return drop ? kvSuccess : status;
}

// ---------------------------------------------------------------- fetch

Ing4Sqlda* Ing4Statement::outputArea() {
  const uint16_t count = columnCount();
  Ing4Sqlda* area = makeArea(&outputBytes_, int16_t(count));
  area->sqld = int16_t(count);
  for (uint16_t i = 0; i < count; ++i) {
    Ing4Field* field = columnAt(i);
    Ing4SqlVar& entry = area->sqlvar[i];
    entry.sqltype = field->hasIndicator ? int16_t(-field->fetchType) : field->fetchType;
    entry.sqllen = field->fetchLength;
    entry.sqldata = field->data.data();
    entry.sqlind = field->hasIndicator ? &field->indicator : nullptr;
  }
  return area;
}

// *endOfData starts at 1, so a statement that is closed or has an empty result reports the end
// without an error.
KvStatus Ing4Statement::fetchRow(uint16_t* endOfData) {
  *endOfData = 1;
  if (specialRowPending_) {
    // SQLSpecialColumns' one row needs no query.
    specialRowPending_ = false;
    onRow_ = true;
    *endOfData = 0;
    return kvSuccess;
  }
  onRow_ = false;
  if (emptyResult_ || open_ == Open::none) return kvSuccess;
  std::unique_ptr<Ing4RuntimeLock> lock = ing4()->runtimeLock();
  if (ing4()->checkSession(*lock) != kvSuccess) return kvFailure;
  const uint16_t count = columnCount();
  // Buffers and indicators are zeroed before every fetch, so a shorter value leaves zeros behind
  // it rather than the last row's bytes.
  for (uint16_t i = 0; i < count; ++i) {
    Ing4Field* field = columnAt(i);
    std::fill(field->data.begin(), field->data.end(), 0);
    field->indicator = 0;
  }
  Ing4Sqlca* sqlca = lock->init();
  if (open_ == Open::loop) {
    if (!lock->call(IInextget)) {
      // The loop has ended by itself.
      open_ = Open::none;
      if (sqlca->sqlcode < 0) return ing4()->raiseServerError(*lock);
      // At the loop's natural end the transaction may be committed.
      return commitAfterResult(*lock);
    }
    for (uint16_t i = 0; i < count; ++i) {
      Ing4Field* field = columnAt(i);
      // A VARCHAR's fetch length is two bytes larger, to hold its prefix.
      const int32_t length = field->fetchType == ing4TypeVarchar ? field->fetchLength + 2 : field->fetchLength;
      lock->call(IIgetdomio, field->hasIndicator ? &field->indicator : nullptr, 1, field->fetchType, length,
                 field->data.data());
    }
    if (lock->call(IIerrtest)) {
      const KvStatus status = ing4()->raiseServerError(*lock);
      // An error while reading a row closes the loop and returns the server's error.
      kvIgnoreStatus(closeLocked(*lock, false));
      return status;
    }
  } else {
    if (lock->call(IIcsRetrieve, block_.cursorName, block_.id1, block_.id2)) {
      lock->call(IIcsDaGet, 0, outputArea());
      lock->call(IIcsERetrieve);
    } else if (sqlca->sqlcode >= 0 && sqlca->sqlcode != ing4SqlcodeNoRows) {
      // A fetch without a row either ended the rows (100) or failed;
      // anything else is no answer to take for either.
      addOdbcError(stateGeneral, msgIng4FetchWithoutRow) << uint32_t(sqlca->sqlcode);
      kvIgnoreStatus(closeLocked(*lock, false));
      return kvFailure;
    }
    // No more rows (100) closes the cursor with a commit and leaves *endOfData at 1.
    if (sqlca->sqlcode == ing4SqlcodeNoRows) return closeLocked(*lock, true);
    if (sqlca->sqlcode < 0) {
      const KvStatus status = ing4()->raiseServerError(*lock);
      kvIgnoreStatus(closeLocked(*lock, false));
      return status;
    }
  }
  onRow_ = true;
  *endOfData = 0;
  return kvSuccess;
}

// ---------------------------------------------------------------- values

KvStatus Ing4Statement::getData(uint16_t column, int16_t cType, BaseOutString* out) {
  // column is 1-based, and a value is given only while the statement is on a row.
  if (catalog_ != ing4ResultPlain) return catalogData(column, cType, out);
  if (column == 0 || column > fieldCount_ || !onRow_) {
    addOdbcError(stateInvalidCursorPos);
    return kvFailure;
  }
  return deliverValue(columnAt(uint16_t(column - 1)), column, cType, out);
}

KvStatus Ing4Statement::deliverValue(Ing4Field* field, uint16_t column, int16_t cType, BaseOutString* out) {
  // Indicator -1 is a null.
  if (field->hasIndicator && field->indicator == -1) {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  }
  const unsigned char* bytes = field->data.data();
  switch (field->ingresType) {
    case ing4TypeDate: {
      const uint32_t length = uint32_t(field->fetchLength);
      bool blank = true;
      // A date that is all blanks or zeros is given as a null.
      for (uint32_t i = 0; i < length && blank; ++i) blank = bytes[i] == ' ' || bytes[i] == 0;
      // An empty date holds no point in time.
      if (blank) {
        out->setLength(SQL_NULL_DATA);
        return kvSuccess;
      }
      SQL_TIMESTAMP_STRUCT stamp;
      if (!ing4ParseDate(bytes, length, &stamp)) {
        addNativeResourceError(stateGeneral, msgIng4BadServerValue) << kvU("DATE");
        return kvFailure;
      }
      return convertInternalToC(column, cType, out, &stamp, int32_t(sizeof(stamp)), itTimestamp);
    }
    case ing4TypeMoney:
      return convertInternalToC(column, cType, out, bytes, 8, itDouble);
    case ing4TypeInteger: {
      // The integer's width follows its fetch length: 1, 2 or 4 bytes.
      const InternalType type = field->fetchLength == 1 ? itSTinyInt : field->fetchLength == 2 ? itSShort : itSLong;
      return convertInternalToC(column, cType, out, bytes, field->fetchLength, type);
    }
    case ing4TypeFloat:
      return convertInternalToC(column, cType, out, bytes, field->fetchLength,
                                field->fetchLength == 4 ? itFloat : itDouble);
    default:
      break;
  }
  uint32_t length = uint32_t(field->fetchLength);
  if (field->ingresType == ing4TypeVarchar) {
    uint16_t prefix = 0;
    std::memcpy(&prefix, bytes, sizeof(prefix));
    // A prefix larger than the fetch length is capped at the fetch length.
    if (prefix < length) length = prefix;
    bytes += 2;
  }
  // Translation works on a copy, so the fetched buffer keeps the server's bytes.
  if (connection_->hasTranslationDll() && length) {
    std::string text(reinterpret_cast<const char*>(bytes), length);
    if (connection_->toDriver(field->sqlType, &text[0], length) != kvSuccess) return kvFailure;
    return convertInternalToC(column, cType, out, text.data(), int32_t(length), itChar);
  }
  return convertInternalToC(column, cType, out, bytes, int32_t(length), itChar);
}
