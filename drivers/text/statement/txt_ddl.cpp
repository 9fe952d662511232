// CREATE TABLE and DROP TABLE of the text driver; see txt_ddl.h.
#include "drivers/text/statement/txt_ddl.h"

#include "base/catalog/base_type_info.h"
#include "base/handles/base_error_list.h"
#include "drivers/text/connection/txt_connection.h"
#include "drivers/text/schema/txt_ini.h"
#include "drivers/text/table/txt_table.h"
#include "drivers/text/text_message_ids.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/os/bos.h"

#include <cstring>
#include <strings.h>

namespace {

// Column type indexes as execute maps them: 0 becomes 'N', 1 becomes 'D', and any other index
// becomes 'V'.
enum : uint16_t { typeNumeric = 0, typeDate = 1, typeVarchar = 2 };

// The directory and the name of a statement's table name.
KvStatus splitName(FlatStatement* statement, const unsigned char* name, std::string* directory, std::string* table) {
  unsigned char path[bosPathBytes];
  // The connection resolves the name with a null first argument. txtSplitTablePath then cuts the
  // result at its last '/' or '\', and a path with neither gives an empty directory.
  if (statement->getFlatConnection()->resolveTableName(nullptr, name, path) != kvSuccess) return kvFailure;
  txtSplitTablePath(kvC(path), directory, table);
  return kvSuccess;
}

std::string extensionOf(const std::string& file) {
  // Takes the text after the last dot: "a.b.txt" gives "txt", while "name" and "name." both give
  // an empty string.
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

KvStatus joinPath(const std::string& directory, const std::string& file, unsigned char* path) {
  return bosJoinPath(path, kvU(directory.c_str()), kvU(file.c_str()));
}

}  // namespace

bool txtDriverExtension(TxtConnection* connection, const std::string& file) {
  const std::string ext = extensionOf(file);
  // TXT is accepted in any case before the connection's list is searched, so an empty extension
  // matches only an empty entry of that list.
  if (strcasecmp(ext.c_str(), "TXT") == 0) return true;
  for (const std::string& e : connection->getExtensions())
    if (strcasecmp(e.c_str(), ext.c_str()) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- CREATE TABLE

TxtCreateDesc::~TxtCreateDesc() = default;

TxtConnection* TxtCreateDesc::connection() const {
  return static_cast<TxtConnection*>(statement_->getFlatConnection());
}

KvStatus TxtCreateDesc::canCreateTableName(const unsigned char* name) {
  // Only this method sets directory_ and table_, and execute builds its paths and INI lookups from
  // them.
  if (splitName(statement_, name, &directory_, &table_) != kvSuccess) return kvFailure;
  if (table_.size() > txtMaxNameBytes) {
    addOdbcError(stateSyntax, msgTxtTableNameLong);
    return kvFailure;
  }
  // A name without a dot leaves file_ empty, so execute chooses the file. A dotted name must carry
  // the driver's extension and then names the file itself.
  file_.clear();
  if (table_.find('.') != std::string::npos) {
    if (!txtDriverExtension(connection(), table_)) {
      addFlatSyntaxError(msgBadExtension) << kvU(extensionOf(table_).c_str());
      return kvFailure;
    }
    file_ = table_;
  }
  // The file of the name must be neither open nor there.
  if (FlatCreateDesc::canCreateTableName(name) != kvSuccess) return kvFailure;
  TxtIni ini;
  std::string section;
  // A failing open or lookup returns failure without posting an error here. A non-empty section
  // means the schema already defines this name.
  if (ini.open(kvU(directory_.c_str())) != kvSuccess || ini.findTable(kvU(table_.c_str()), &section) != kvSuccess)
    return kvFailure;
  if (!section.empty()) {
    addOdbcError(stateTableExists, msgTxtTableExists);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus TxtCreateDesc::canCreateColumnName(const unsigned char* name) {
  // The limit counts bytes, so each byte of a double-byte name counts.
  const size_t length = std::strlen(kvC(name));
  if (length > txtMaxNameBytes) {
    addOdbcError(stateSyntax, msgTxtColumnNameLong) << name;
    return kvFailure;
  }
  if (txtCheckColumnName(kvC(name)) != kvSuccess) return kvFailure;
  // Only the columns added so far are compared, case ignored: "Id" given after "ID" is refused.
  for (uint16_t i = 0; i < getColumnCount(); ++i)
    if (strcasecmp(kvC(getColumn(i)->name), kvC(name)) == 0) {
      addOdbcError(stateColumnExists, msgTxtColumnTwice) << name;
      return kvFailure;
    }
  return kvSuccess;
}

// Creates the file read-write and writes nothing into it unless the connection's first-line flag
// asks for a header of the column names.
KvStatus TxtCreateDesc::writeFile(unsigned char* path, const std::vector<uint32_t>& lengths) {
  TxtConnection* txt = connection();
  int file = 0;
  if (bosFileOpen(path, bosOpenCreate | bosOpenReadWrite, &file) != kvSuccess)
    return kvFailure;
  KvStatus status = kvSuccess;
  if (txt->getFirstLineNames()) {
    std::string line;
    const unsigned char delimiter = txtDelimiterOf(txt->getTableType(), txt->getDelimiter());
    for (uint16_t i = 0; i < getColumnCount(); ++i) {
      std::string name = kvC(getColumn(i)->name);
      if (txt->getTableType() == txtTableFixed) {
        // In a Fixed file each name is padded with spaces to its column's length, or cut by resize
        // when longer: "PRICE" in a 10-byte column becomes "PRICE" followed by five spaces.
        name.resize(lengths[i], ' ');
        line += name;
      } else {
        if (i) line.push_back(char(delimiter));
        // In a delimited file each name is quoted, with the delimiter only between names: "A","B"
        // for a comma table.
        line += "\"" + name + "\"";
      }
    }
    line += "\r\n";
    // The header goes out in one write at offset 0 and ends in CR LF.
    status = bosFileWrite(file, 0, line.data(), uint32_t(line.size()));
  }
  // A failing close fails the call even when the write succeeded.
  if (bosFileClose(file) != kvSuccess) status = kvFailure;
  return status;
}

KvStatus TxtCreateDesc::execute() {
  TxtConnection* txt = connection();
  TxtTableDef def;
  def.firstLineNames = txt->getFirstLineNames();
  def.tableType = txt->getTableType();
  def.delimiter = txtDelimiterOf(def.tableType, txt->getDelimiter());
  def.oem = false;
  std::vector<uint32_t> lengths;
  uint64_t offset = 0;
  for (uint16_t i = 0; i < getColumnCount(); ++i) {
    const FlatColumnDef* c = getColumn(i);
    TxtColumnDef column;
    column.name = kvC(c->name);
    // NUMERIC(8,2) gives type N, precision 8, scale 2 and length 10 (width + 2); DATE gives
    // precision and length 10; VARCHAR(20) gives 20 for both.
    column.type = c->typeIndex == typeNumeric ? 'N' : c->typeIndex == typeDate ? 'D' : 'V';
    column.precision = c->typeIndex == typeDate ? 10 : c->width;
    column.scale = c->typeIndex == typeNumeric ? int16_t(c->scale) : 0;
    column.length = c->typeIndex == typeNumeric ? c->width + 2u : c->typeIndex == typeDate ? 10u : c->width;
    // Only a zero VARCHAR width can reach zero here, and it becomes length and precision 1.
    if (column.length == 0) column.length = column.precision = 1;
    column.offset = uint32_t(offset);
    if (column.type == 'D' && txtCompileMask(kvU("yyyy-mm-dd"), column.mask) != kvSuccess) return kvFailure;
    // Offsets run on from column to column: lengths 10, 10 and 20 lie at 0, 10 and 20. The limit
    // is tested after adding, so the error names the column that pushed the line past
    // txtMaxLineBytes.
    offset += column.length;
    if (offset > txtMaxLineBytes) {
      addFlatSyntaxError(msgWidthTooLarge) << c->name << uint32_t(txtMaxLineBytes);
      return kvFailure;
    }
    // lengths runs parallel to def.columns and gives writeFile each column's header padding.
    lengths.push_back(column.length);
    def.columns.push_back(column);
  }
  TxtIni ini;
  if (ini.open(kvU(directory_.c_str())) != kvSuccess) return kvFailure;
  // Another statement may have defined it since the parse.
  std::string section;
  if (ini.findTable(kvU(table_.c_str()), &section) != kvSuccess) return kvFailure;
  if (!section.empty()) {
    addOdbcError(stateTableExists, msgTxtTableExists);
    return kvFailure;
  }
  std::string file = file_;
  // With no file from the name, txtCreateFileName picks one from the directory and table name.
  if (file.empty() && txtCreateFileName(directory_, table_, &file) != kvSuccess) return kvFailure;
  unsigned char path[bosPathBytes];
  if (joinPath(directory_, file, path) != kvSuccess) return kvFailure;
  // A file this connection holds open is not overwritten.
  if (statement_->getFlatConnection()->isFileOpen(path)) {
    addFlatError(stateTableExists, msgSaveOpenFile) << path;
    return kvFailure;
  }
  if (writeFile(path, lengths) != kvSuccess) {
    // The half-made file is deleted, and the delete's own status is ignored.
    kvIgnoreStatus(bosFileDelete(path));
    return kvFailure;
  }
  // The file name goes into the definition only after the file exists.
  def.file = file;
  if (ini.writeTable(table_, def) != kvSuccess) {
    // A file without its definition would be no table of this name.
    kvIgnoreStatus(bosFileDelete(path));
    return kvFailure;
  }
  // cleanUp runs only on success; every failure path returns before it.
  cleanUp();
  return kvSuccess;
}

// ---------------------------------------------------------------- DROP TABLE

TxtDropTableDesc::~TxtDropTableDesc() = default;

KvStatus TxtDropTableDesc::canDropTableName(const unsigned char* name) {
  std::string table;
  // The bare table name stays local; only directory_, section_ and file_ carry over to execute.
  if (splitName(statement_, name, &directory_, &table) != kvSuccess) return kvFailure;
  TxtIni ini;
  if (ini.open(kvU(directory_.c_str())) != kvSuccess || ini.findTable(kvU(table.c_str()), &section_) != kvSuccess)
    return kvFailure;
  unsigned char path[bosPathBytes];
  // With no definition, the name must be an existing file of the directory with the driver's
  // extension, and that file is what gets deleted.
  if (section_.empty()) {
    if (joinPath(directory_, table, path) != kvSuccess) return kvFailure;
    if (!bosexist(path)) {
      addOdbcError(stateTableNotFound, msgTxtTableNotExist) << kvU(table.c_str());
      return kvFailure;
    }
    if (!txtDriverExtension(static_cast<TxtConnection*>(statement_->getFlatConnection()), table)) {
      addFlatSyntaxError(msgBadExtension) << kvU(extensionOf(table).c_str());
      return kvFailure;
    }
    file_ = table;
  } else {
    if (ini.readFileName(section_, &file_) != kvSuccess) return kvFailure;
    // A definition whose FILE is no plain file of the directory, or is the
    // schema file itself, deletes nothing but the definition.
    if (!txtPlainFileName(file_) || strcasecmp(file_.c_str(), "KVTXT.INI") == 0) file_.clear();
    // path is joined only when there is a file to delete; the open-file test below reads path only
    // in that case.
    if (!file_.empty() && joinPath(directory_, file_, path) != kvSuccess) return kvFailure;
  }
  if (!file_.empty() && statement_->getFlatConnection()->isFileOpen(path)) {
    addFlatSyntaxError(msgDeleteOpenFile) << path;
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus TxtDropTableDesc::execute() {
  // Another statement of the connection may have opened it since.
  if (canDropTableName(getTableName()) != kvSuccess) return kvFailure;
  if (!file_.empty()) {
    unsigned char path[bosPathBytes];
    // The file is deleted before the definition, so a failed delete leaves the definition in
    // place.
    if (joinPath(directory_, file_, path) != kvSuccess || bosFileDelete(path) != kvSuccess) return kvFailure;
  }
  if (!section_.empty()) {
    TxtIni ini;
    // The section is removed through a freshly opened schema.
    if (ini.open(kvU(directory_.c_str())) != kvSuccess || ini.deleteTable(section_) != kvSuccess) return kvFailure;
  }
  cleanUp();
  return kvSuccess;
}
