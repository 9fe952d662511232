// CREATE TABLE and DROP TABLE of the Excel 2-4 driver (xls24_ddl.h).
#include "drivers/excel/biff24/xls24_ddl.h"

#include "base/catalog/base_type_info.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/biff/xls_columns.h"
#include "drivers/excel/biff24/biff3_writer.h"
#include "drivers/excel/excel24/xls_connection.h"
#include "drivers/excel/excel24_message_ids.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_ddl_internal.h"
#include "util/os/bos.h"

namespace {

// The driver's type of a type-list row, with the width a column of it has.
bool typeOfRow(const BaseTypeRow& row, uint16_t declaredWidth, XlsDeclaredColumn* column) {
  for (XlsType type : {xlsLogical, xlsNumber, xlsDate, xlsTime, xlsTimestamp, xlsChar}) {
    if (xlsSqlType(type) != row.dataType) continue;
    column->type = type;
    column->width = type == xlsChar ? declaredWidth : xlsTypeWidth(type);
    return true;
  }
  return false;
}

// Removes a temporary file that never got its name; its own failure only
// adds to the error the caller reports.
void removeQuietly(const unsigned char* path) {
  if (bosFileDelete(path) != kvSuccess) KvErrorKeeper::clearLastError();
}

}  // namespace

// ---------------------------------------------------------------- created tables

std::string Xl4CreatedTables::keyOf(const unsigned char* path) {
  unsigned char name[bosPathBytes];
  bosDiskName(path, name);
  return kvC(name);
}

void Xl4CreatedTables::add(const std::string& key, std::vector<XlsDeclaredColumn> columns) {
  tables_[key] = std::move(columns);
}

void Xl4CreatedTables::remove(const std::string& key) { tables_.erase(key); }

const std::vector<XlsDeclaredColumn>* Xl4CreatedTables::find(const std::string& key) const {
  auto it = tables_.find(key);
  return it == tables_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- CREATE TABLE

XlsCreateDesc::~XlsCreateDesc() = default;

KvStatus XlsCreateDesc::canCreateColumnName(const unsigned char* name) {
  if (std::strlen(kvC(name)) > xlsMaxColumnNameChars) {
    addFlatSyntaxError(msgDdlColumnNameTooLong) << name;
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus XlsCreateDesc::execute() {
  // Another statement of the connection may have opened the file, or
  // another program made it, since the statement was prepared.
  if (canCreateTableName(getTableName()) != kvSuccess) return kvFailure;
  unsigned char path[bosPathBytes];
  uint16_t open = 0;
  bool exists = false;
  if (flatDdlTableState(statement_, getTableName(), path, &open, &exists) != kvSuccess) return kvFailure;

  const uint16_t count = getColumnCount();
  if (count == 0 || count > biff3MaxColumns) {
    addFlatSyntaxError(msgColumnLimit) << uint32_t(biff3MaxColumns);
    return kvFailure;
  }
  std::vector<std::string> names;
  std::vector<XlsDeclaredColumn> columns;
  for (uint16_t i = 0; i < count; ++i) {
    const FlatColumnDef* column = getColumn(i);
    const BaseTypeRow* row = getColumnType(i);
    XlsDeclaredColumn declared{xlsChar, 0};
    if (!row || !typeOfRow(*row, column->width, &declared) || declared.width == 0) {
      addOdbcError(stateGeneral);
      return kvFailure;
    }
    names.push_back(kvC(column->name));
    columns.push_back(declared);
  }
  if (writeWorksheet(path, names) != kvSuccess) return kvFailure;
  static_cast<XlsConnection*>(statement_->getFlatConnection())
      ->createdTables()
      .add(Xl4CreatedTables::keyOf(path), std::move(columns));
  cleanUp();
  return kvSuccess;
}

KvStatus XlsCreateDesc::writeWorksheet(const unsigned char* path, const std::vector<std::string>& names) {
  std::vector<unsigned char> bytes;
  biff3NewWorksheet(names, &bytes);
  unsigned char tempName[bosPathBytes];
  int file = 0;
  if (bosReplaceOpen(path, tempName, &file) != kvSuccess) return kvFailure;
  KvStatus status = bosFileWrite(file, 0, bytes.data(), uint32_t(bytes.size()));
  if (status == kvSuccess) status = bosupdir(file);
  const KvStatus closed = bosFileClose(file);
  if (status == kvSuccess) status = closed;
  // The name is taken only while no file has it: one that appeared since
  // the statement's check is never replaced.
  if (status == kvSuccess) status = bosrname(tempName, path);
  if (status != kvSuccess) removeQuietly(tempName);
  return status;
}

// ---------------------------------------------------------------- DROP TABLE

XlsDropTableDesc::~XlsDropTableDesc() = default;

KvStatus XlsDropTableDesc::execute() {
  // Another statement of the connection may have opened it since.
  if (canDropTableName(getTableName()) != kvSuccess) return kvFailure;
  unsigned char path[bosPathBytes];
  uint16_t open = 0;
  bool exists = false;
  if (flatDdlTableState(statement_, getTableName(), path, &open, &exists) != kvSuccess) return kvFailure;

  // Only an Excel 2, 3 or 4 worksheet is the driver's to delete.
  unsigned char name[bosPathBytes];
  std::memcpy(name, path, std::strlen(kvC(path)) + 1);
  int file = 0;
  if (bosFileOpen(name, 0, &file) != kvSuccess) return kvFailure;
  unsigned char head[biff24BofBytes] = {};
  uint32_t got = 0;
  KvStatus status = bosFileRead(file, 0, head, sizeof head, &got);
  const KvStatus closed = bosFileClose(file);
  if (status != kvSuccess || closed != kvSuccess) return kvFailure;
  if (!biff24IsWorksheetBof(head, got)) {
    addOdbcError(stateSyntax, msgXl4NotWorksheet) << path;
    return kvFailure;
  }
  const std::string key = Xl4CreatedTables::keyOf(path);
  if (bosFileDelete(path) != kvSuccess) return kvFailure;
  static_cast<XlsConnection*>(statement_->getFlatConnection())->createdTables().remove(key);
  cleanUp();
  return kvSuccess;
}
