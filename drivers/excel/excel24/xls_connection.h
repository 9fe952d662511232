// XlsConnection: the Excel 2-4 driver's connection handle (HDBC), on the
// file SQL engine's FlatConnection. The engine's database directory is the
// database and each Excel 2, 3 or 4 worksheet file in it (extension ".XLS")
// a table. FieldGuessing and ScanRows say how the columns' types are
// found. XlsStatement is its statement, XlsSqlDesc the query that reads a
// table name with its declared column list.
//
// Keys (short name first, then long), after the engine's:
//   FG  FieldGuessing  "0" switches guessing off (default "1")
//   SR  ScanRows       rows examined for guessing, 0 all (default 25)
//   MFI MacFileInfo    kept; SQLGetInfo 1027 answers its "XLS3" part
#pragma once

#include <string>
#include <vector>

#include "drivers/excel/biff24/xls24_ddl.h"
#include "drivers/excel/excel24/xls_table.h"
#include "flat/connection/flat_connection.h"
#include "flat/exec/flat_statement.h"
#include "flat/sql/flat_descriptor.h"

class XlsConnection : public FlatConnection {
 public:
  explicit XlsConnection(BaseEnv* env);
  ~XlsConnection() override;

  void getDllName(unsigned char* buffer, uint32_t size) override;
  // The engine's keys, then FieldGuessing, ScanRows (a number, else S1009)
  // and MacFileInfo.
  KvStatus connectInit(KvValueParser* parser) override;
  KvStatus connectLogon() override;
  // 25 ("Y" only when the access mode is read-only) and 1027.
  KvStatus getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) override;
  KvStatus prepareToCommit(FlatSharedDesc* shared, FlatFileDesc** writer) override;
  short getResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) override;
  KvStatus drvrSetToAllocatedState() override;
  void getExt(unsigned char* buffer) override;
  KvStatus checkExt(const unsigned char* ext) override;
  // CHARACTER and VARCHAR for CHAR, FLOAT for NUMBER.
  KvStatus createAliases(FlatDataTypeParser* parser) override;

  bool fieldGuessing() const { return fieldGuessing_; }
  uint32_t scanRows() const { return scanRows_; }
  // The worksheets this connection created (biff24/xls24_ddl.h).
  Xl4CreatedTables& createdTables() { return created_; }

 private:
  Xl4CreatedTables created_;
  bool fieldGuessing_ = true;
  uint32_t scanRows_ = 25;
  std::string macFileInfo_;
};

class XlsStatement : public FlatStatement {
 public:
  explicit XlsStatement(FlatConnection* connection) : FlatStatement(connection) {}
  KvStatus allocFileDesc(FlatFileDesc** out) override;
  FlatSqlDesc* allocSqlDesc() override;
  FlatDescriptor* allocCreateDesc() override;
  FlatDescriptor* allocDropTableDesc() override;
};

// Reads a FROM name with a declared column list after it ("T (CHAR(20),
// NUMBER)").
class XlsSqlDesc : public FlatSqlDesc {
 public:
  explicit XlsSqlDesc(FlatStatement* statement) : FlatSqlDesc(statement) {}
  KvStatus parseTableName(const unsigned char** position, FlatFileDesc* table, unsigned char** name) override;
};

// Reads a declared list at *position ("(" type, ... ")") into columns. Type
// words are matched exactly as written: CHAR or CHARACTER with "(" width
// ")", NUM, NUMBER, FLOAT, INT, INTEGER or MONEY (NUMBER), DATE (TIMESTAMP)
// and LOGICAL. Failures: 1202, 1220, 1221, 1223 and the engine's 3922.
KvStatus xl4ParseDeclaredList(const unsigned char** position, std::vector<XlsDeclaredColumn>* columns);
