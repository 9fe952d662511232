// CREATE TABLE and DROP TABLE of the text driver.
//
// CREATE TABLE name (column type [(width [, scale])], ...) with the types
// NUMERIC, DATE and VARCHAR makes an empty file and its KVTXT.INI section:
//   - the table name (without its directory) is at most 32 bytes (1250) and
//     not yet defined (1251, S0001); a name without an extension gets the
//     file "<name>.TXT" (or "<name>0000.TXT", ... while that exists), a
//     name with the driver's extension (TXT or one of ExtraExtensions) is
//     the file itself, any other extension is refused (4017);
//   - column names are at most 32 bytes (1253), not given twice, case
//     ignored (1252, S0021), and free of ",", "[", "]" and control
//     characters (4020);
//   - the file holds a header line of the names when the connection's
//     FirstLineNames is set (quoted and delimited, or padded to the
//     columns' widths for Fixed), and the section the connection's table
//     type, delimiter and first-line flag, Charset ANSI and FIELD1... with
//     lengths width + 2 (NUMERIC), 10 (DATE) or width (VARCHAR) at offsets
//     one after the other, DATE columns with the mask yyyy-mm-dd; a line
//     longer than txtMaxLineBytes is refused (4025);
//   - when the definition cannot be written the new file is deleted again.
// DROP TABLE name deletes the table's file, then its definition. A name
// KVTXT.INI does not define must be an existing file (1240, S0002) with
// the driver's extension (4017): other files of the directory, KVTXT.INI
// among them, are never deleted. A table the connection has open is not
// dropped (4035).
#pragma once

#include "flat/sql/flat_ddl.h"

#include <string>
#include <vector>

class TxtConnection;

class TxtCreateDesc : public FlatCreateDesc {
 public:
  explicit TxtCreateDesc(FlatStatement* statement) : FlatCreateDesc(statement) {}
  ~TxtCreateDesc() override;
  KvStatus canCreateTableName(const unsigned char* name) override;
  KvStatus canCreateColumnName(const unsigned char* name) override;
  KvStatus execute() override;

 private:
  TxtConnection* connection() const;
  KvStatus writeFile(unsigned char* path, const std::vector<uint32_t>& lengths);

  std::string directory_;
  std::string table_;
  std::string file_;  // empty: chosen at execute
};

class TxtDropTableDesc : public FlatDropTableDesc {
 public:
  explicit TxtDropTableDesc(FlatStatement* statement) : FlatDropTableDesc(statement) {}
  ~TxtDropTableDesc() override;
  KvStatus canDropTableName(const unsigned char* name) override;
  KvStatus execute() override;

 private:
  std::string directory_;
  std::string section_;  // empty for a table KVTXT.INI does not define
  std::string file_;
};

// Whether a file name carries an extension the connection lists its files
// by (TXT, or one of ExtraExtensions; "NONE" stands for no extension).
bool txtDriverExtension(TxtConnection* connection, const std::string& file);
