// The dBASE statement and query descriptor; see dbf_statement.h.
#include "drivers/dbase/statement/dbf_statement.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/statement/dbf_create.h"
#include "drivers/dbase/statement/dbf_index_ddl.h"
#include "drivers/dbase/statement/dbf_pack.h"
#include "drivers/dbase/statement/dbf_verify.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_sql_token.h"
#include "util/os/bos.h"
#include "util/charsets/charset.h"
#include "util/memory/ram.h"

#include <cstring>

// ---------------------------------------------------------------- DbfSqlDesc

DbfSqlDesc::DbfSqlDesc(FlatStatement* statement) : FlatSqlDesc(statement) {
  // The query starts with the connection's compare mode; parseTableName may replace it with the
  // table's own Compatibility option.
  setAnsiCompare(connection()->isAnsiCompare());
}

// Keeps the compare mode and the engine's flagNullAware in step: nonzero sets the flag and zero
// clears it.
void DbfSqlDesc::setAnsiCompare(int ansi) {
  ansiCompare_ = ansi;
  if (ansi) addFlags(flagNullAware);
  else clearFlags(flagNullAware);
}

DbfSqlDesc::~DbfSqlDesc() = default;

DbfConnection* DbfSqlDesc::connection() const {
  return static_cast<DbfConnection*>(statement_->getFlatConnection());
}

// The steps run in order: read the name, strip it, parse the trailing options, refuse an ambiguous
// name, refuse an open table for PACK, then apply the options to table. The first failure frees
// the copy and leaves *name null; on success the copy is handed to the caller through *name.
KvStatus DbfSqlDesc::parseTableName(const unsigned char** position, FlatFileDesc* table, unsigned char** name) {
  *name = nullptr;
  unsigned char* copy = nullptr;
  if (flatReadName(position, &copy) != kvSuccess) return kvFailure;
  // flatReadName can succeed without reading a name; here that counts as a missing table name.
  if (!copy) {
    addFlatSyntaxError(msgMissingTableName);
    return kvFailure;
  }
  // The number of characters the option list takes; *position moves past them only once every
  // later step has succeeded.
  uint32_t behind = 0;
  KvStatus status = connection()->flatStripEngrave(copy);
  if (status == kvSuccess) status = dbfParseTableOptions(connection(), *position, &behind, &options_);
  if (status == kvSuccess) status = connection()->refuseAmbiguousTable(copy);
  if (status == kvSuccess) {
    options_.tableName = kvC(copy);
    // Only a value of 0 or more changes the compare mode; a negative one leaves the connection's
    // mode in place.
    if (options_.compatibility >= 0) setAnsiCompare(options_.compatibility);
  }
  if (status == kvSuccess && packQuery_) {
    unsigned char path[bosPathBytes];
    status = connection()->getTableFullPath(copy, path);
    if (status == kvSuccess && connection()->isFileOpen(path)) {
      addFlatError(stateGeneral, msgCannotPackInUse);
      status = kvFailure;
    }
  }
  // With a null table the options are still parsed and kept in options_, but no reader receives
  // them.
  if (status == kvSuccess && table) status = dbfApplyTableOptions(options_, static_cast<DbfFileDesc*>(table));
  if (status != kvSuccess) {
    ramFree(copy);
    return kvFailure;
  }
  *position += behind;
  *name = copy;
  return kvSuccess;
}

// ---------------------------------------------------------------- DbfStatement

DbfStatement::DbfStatement(FlatConnection* connection) : FlatStatement(connection) {}

DbfStatement::~DbfStatement() = default;

KvStatus DbfStatement::getStmtOption(uint16_t option, void* value) {
  // Every option but dbfOptionLastRecord goes to the base statement unchanged.
  if (option != dbfOptionLastRecord) return FlatStatement::getStmtOption(option, value);
  double record = 0;
  // With no head descriptor, no query, no first table or no shared descriptor, the answer is 0.
  FlatSqlDesc* query = getHeadDescriptor() ? getHeadDescriptor()->getSqlDesc() : nullptr;
  FlatFileDesc* reader = query ? query->getFirstTable() : nullptr;
  if (reader && reader->getShared())
    record = static_cast<DbfSharedDesc*>(reader->getShared())->getLastWrittenRecord();
  // Copies the 8-byte double with memcpy, so value needs no particular alignment; a null value
  // gets nothing but still succeeds.
  if (value) std::memcpy(value, &record, sizeof(record));
  return kvSuccess;
}

KvStatus DbfStatement::allocFileDesc(FlatFileDesc** out) {
  *out = new DbfFileDesc(static_cast<DbfConnection*>(getFlatConnection()));
  if (!*out) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  return kvSuccess;
}

FlatSqlDesc* DbfStatement::allocSqlDesc() {
  auto* query = new DbfSqlDesc(this);
  if (!query) KvErrorKeeper::addMemoryError();
  return query;
}

FlatDescriptor* DbfStatement::allocCreateDesc() {
  auto* create = new DbfCreateDesc(this);
  if (!create) KvErrorKeeper::addMemoryError();
  return create;
}

FlatDescriptor* DbfStatement::allocDropTableDesc() {
  auto* drop = new DbfDropTableDesc(this);
  if (!drop) KvErrorKeeper::addMemoryError();
  return drop;
}

FlatDescriptor* DbfStatement::allocCrIndexDesc() {
  auto* create = new DbfCrIndexDesc(this);
  if (!create) KvErrorKeeper::addMemoryError();
  return create;
}

FlatDescriptor* DbfStatement::allocDropIndexDesc() {
  auto* drop = new DbfDropIndexDesc(this);
  if (!drop) KvErrorKeeper::addMemoryError();
  return drop;
}

KvStatus DbfStatement::isOptionList(const unsigned char* position, uint16_t* isList) {
  *isList = uint16_t(dbfIsOptionList(position));
  return kvSuccess;
}

FlatDescriptor* DbfStatement::allocSpecialStmt(const unsigned char* text) {
  // The first word, and the second after VERIFY.
  auto word = [](const unsigned char** at, unsigned char* out, size_t size) {
    while (**at && kvCharIsSpace(**at)) ++*at;
    // n + 1 < size keeps a byte for the terminator, so at most 15 characters fit in 16 bytes; a
    // longer word is cut, and the next call reads on from the cut.
    size_t n = 0;
    while (**at && !kvCharIsSpace(**at) && n + 1 < size) out[n++] = kvToUpper(*(*at)++);
    out[n] = 0;
  };
  const unsigned char* at = text;
  unsigned char first[16], second[16];
  word(&at, first, sizeof(first));
  // Traced for "verify index t.i": first becomes "VERIFY" and second "INDEX". For "pack t", PACK
  // matches whatever the second word is.
  word(&at, second, sizeof(second));
  if (std::strcmp(kvC(first), "PACK") == 0) {
    auto* pack = new DbfPackDesc(this);
    if (!pack) KvErrorKeeper::addMemoryError();
    return pack;
  }
  if (std::strcmp(kvC(first), "VERIFY") == 0 && std::strcmp(kvC(second), "INDEX") == 0) {
    auto* verify = new DbfVerifyIndex(this);
    if (!verify) KvErrorKeeper::addMemoryError();
    return verify;
  }
  // Any other first word, and VERIFY followed by anything but INDEX, reaches this error and
  // returns null.
  addFlatSyntaxError(msgUnknownStatement);
  return nullptr;
}
