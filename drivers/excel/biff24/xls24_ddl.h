// CREATE TABLE and DROP TABLE of the Excel 2-4 driver, and the list of the
// worksheets a connection created, which INSERT may append to.
//
// CREATE TABLE name (column type, ...) writes a new BIFF3 worksheet (see
// biff3_writer.h) whose "Database" area is the row of column labels. The
// engine reads the statement with the driver's types (LOGICAL, NUMBER,
// DATE, TIME, TIMESTAMP, CHAR(n) with n 1-255, and the aliases CHARACTER,
// VARCHAR, FLOAT) and refuses an existing or open file. A column name is at
// most 32 bytes (3823), and a worksheet at most 256 columns. The file is
// written under a temporary name beside its target and given its name
// only when complete (never over a file that appeared meanwhile), so a
// CREATE that fails leaves no file behind.
//
// The worksheet's types are kept with the connection (Xl4CreatedTables):
// the file cannot say that an empty column is a NUMBER, so a table this
// connection created is opened with the types its CREATE gave, whenever it
// is opened again (the engine drops a table from its cache when its last
// reader goes). Only such a table takes INSERT; any other worksheet is read
// only (S1C00).
//
// DROP TABLE deletes the worksheet file: refused while a statement of the
// connection has it open (4035) or while any other handle has it open, and
// refused (37000, 1226) when the file does not begin with the BOF record of
// an Excel 2, 3 or 4 worksheet, so that an Excel 5 or later workbook, or any
// other file with the extension, is never deleted.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "drivers/excel/excel24/xls_table.h"
#include "flat/sql/flat_ddl.h"

// The worksheets one connection created and their columns' types, keyed by
// the file's name as it is spelled on disk.
class Xl4CreatedTables {
 public:
  // The key of a file: its path as spelled on disk (taken while it exists).
  static std::string keyOf(const unsigned char* path);
  void add(const std::string& key, std::vector<XlsDeclaredColumn> columns);
  void remove(const std::string& key);
  // The columns of a worksheet the connection created, else null.
  const std::vector<XlsDeclaredColumn>* find(const std::string& key) const;
  void clear() { tables_.clear(); }

 private:
  std::map<std::string, std::vector<XlsDeclaredColumn>> tables_;
};

class XlsCreateDesc : public FlatCreateDesc {
 public:
  explicit XlsCreateDesc(FlatStatement* statement) : FlatCreateDesc(statement) {}
  ~XlsCreateDesc() override;

  KvStatus execute() override;
  // 3823 for a name longer than 32 bytes.
  KvStatus canCreateColumnName(const unsigned char* name) override;

 private:
  KvStatus writeWorksheet(const unsigned char* path, const std::vector<std::string>& names);
};

class XlsDropTableDesc : public FlatDropTableDesc {
 public:
  explicit XlsDropTableDesc(FlatStatement* statement) : FlatDropTableDesc(statement) {}
  ~XlsDropTableDesc() override;

  KvStatus execute() override;
};
