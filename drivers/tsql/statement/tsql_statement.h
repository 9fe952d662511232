// TsqlStatement: what the statements of the two Transact-SQL drivers do
// alike: the ODBC catalog functions and SQLGetTypeInfo, answered by the
// server's catalog procedures (tsql_catalog_text.h) and reshaped into the
// ODBC results (tsql_catalog_shapes.h) when the framework reads them
// (tsql_catalog.cpp), and the rewriting of CREATE and ALTER TABLE before a
// statement is prepared (tsql_statement.cpp). Each driver derives its statement from it, runs the
// procedure's text through its client library (runCatalog) and reads the
// procedure's columns as text (sourceText, sourceNamed).
#pragma once

#include "base/statement/base_statement.h"
#include "drivers/tsql/catalog/tsql_catalog_text.h"

#include <string>

class TsqlStatement : public BaseStatement {
 public:
  explicit TsqlStatement(BaseConnection* connection) : BaseStatement(connection) {}

  KvStatus executeColumns() override;
  KvStatus executeSpecial(uint16_t* notHandled) override;
  KvStatus executeStatistics(uint16_t internalCall) override;
  KvStatus executeTables(BaseInString* tableTypes) override;
  KvStatus executeColPriv() override;
  KvStatus executeForeign() override;
  KvStatus executePrimary() override;
  KvStatus executeProcCols() override;
  KvStatus executeProcedures() override;
  KvStatus executeTablePriv() override;
  KvStatus getTypeInfo(int16_t sqlType) override;
  // A catalog call's column (catalogData), else the driver's value
  // (columnData).
  KvStatus getData(uint16_t column, int16_t cType, BaseOutString* out) override;
  KvStatus rowCount(int32_t* count) override;

 protected:
  // ---- the driver's parts
  // Column n of the current row of the driver's result as cType.
  virtual KvStatus columnData(uint16_t column, int16_t cType, BaseOutString* out) = 0;
  // How the driver writes the procedures' texts.
  virtual TsqlCatalogStyle catalogStyle() const = 0;
  // Runs the catalog procedure's text in the database qualifier names
  // (null or empty: the connection's own), its result open for fetchRow;
  // a qualifier that names no database gives an empty result
  // (emptyCatalog_), not an error.
  virtual KvStatus runCatalog(const unsigned char* qualifier, const unsigned char* text, uint32_t length) = 0;
  // Whether an asynchronous run of the catalog procedure goes on: its text
  // is not built again.
  virtual bool resumingCatalog() const { return false; }
  // Column source of the procedure's current row as text, trailing blanks
  // cut; false when it is NULL or beyond the procedure's columns.
  virtual bool sourceText(int source, std::string* text) = 0;
  // Whether column source of the procedure's result is named name (case not
  // compared).
  virtual bool sourceNamed(int source, const char* name) = 0;

  // The CREATE/ALTER TABLE rewriter (tsql_ddl.h) over sql, where the
  // connection asks for it (option 1043) and is no gateway's.
  KvStatus rewriteTableDdl(BaseSqlString* sql);
  // Column n of the ODBC result of the open catalog call, for getData.
  KvStatus catalogData(uint16_t column, int16_t cType, BaseOutString* out);
  // Lays out the framework's fields for the open catalog call's result
  // where the framework has not (type information): text and numbers as
  // its shape says.
  KvStatus ensureCatalogFields();
  // Forgets the open catalog call.
  void resetCatalog();

  int32_t rowCount_ = 0;           // the rows the last statement of the result changed
  int catalogKind_ = -1;           // the catalog family of the open result (-1: none)
  int sourceColumns_ = 0;          // columns the catalog procedure returned
  uint16_t specialColumnType_ = 0;  // SQLSpecialColumns' column type
  bool emptyCatalog_ = false;      // the result has no rows (nothing was sent)
  bool typeInfoResult_ = false;    // the open result is SQLGetTypeInfo's

 private:
  // Builds the text of a call over one table triple and runs it.
  KvStatus runTableCatalog(KvStatus (*builder)(const TsqlCatalogArgs&, const TsqlCatalogStyle&, KvString*));
  KvStatus runText(const unsigned char* qualifier, KvString* text);
};
