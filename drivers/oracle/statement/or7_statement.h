// Or7Statement: a statement of the Oracle7 driver. It prepares and runs SQL
// through one cursor of the call interface, binds the parameters by name
// (":V001" ...), describes the result columns (Or7Field), fetches rows in
// arrays sized from the connection's ArraySize, reads LONG and LONG RAW
// columns in pieces, decodes NUMBER and DATE for the framework's
// conversions, and returns output parameters of PL/SQL calls. Its catalog
// operations (or7_catalog.cpp) run dictionary queries through the same
// cursor and serve their rows through an adapter.
//
// Result columns (odescr's type, SQL type, precision, fetch buffer a row):
//   1 VARCHAR2   SQL_VARCHAR        size (0 taken as 128)      size
//   2 NUMBER     SQL_DECIMAL p,s    (p + (s & 1) + 1) / 2 + 2  (precision or scale given, scale not -127)
//   2 NUMBER     SQL_DOUBLE         15                          size (no precision and scale, or scale -127)
//   8 LONG       SQL_LONGVARCHAR    2147483647                  none: read with oflng
//   11 ROWID     SQL_VARCHAR        18                          18, fetched as VARCHAR2
//   12 DATE      SQL_TIMESTAMP      19                          7
//   23 RAW       SQL_VARBINARY      size                        size
//   24 LONG RAW  SQL_LONGVARBINARY  2147483647                  none
//   96 CHAR      SQL_CHAR           size                        size
// Any other type is refused with S1C00. A row's size is the sum of the
// columns' (fetch buffer + 2), 2 more for VARCHAR2, NUMBER, ROWID and CHAR;
// a LONG or LONG RAW column raises the running sum to 100002. Rows a fetch =
// ArraySize / row size, kept within 1 and 0x7FFF.
#pragma once

#include "base/results/base_field.h"
#include "base/statement/base_statement.h"
#include "drivers/oracle/client/or7_client.h"
#include "drivers/oracle/statement/or7_sql_text.h"

#include <string>
#include <vector>

class Or7Connection;

class Or7Field : public BaseField {
 public:
  // Frees the fetch arrays.
  void freeArrays();
  bool isLong() const { return oracleType == or7TypeLong || oracleType == or7TypeLongRaw; }

  int16_t oracleType = 0;   // odescr's type
  int16_t fetchType = 0;    // the type the column is fetched as
  uint32_t bufferBytes = 0; // fetch buffer a row (0: none, a LONG column)
  // The arrays of one fetch, one entry a row (data: bufferBytes a row).
  std::vector<unsigned char> data;
  std::vector<int16_t> indicators;
  std::vector<uint16_t> lengths;
};

class Or7Param : public BaseParam {
 public:
  int16_t externalType = 0;
  uint32_t bufferBytes = 0;           // of the bound buffer
  std::vector<unsigned char> buffer;  // the value as the library reads it
  int16_t indicator = 0;
  uint16_t valueLength = 0;  // the bytes of the value the library reads or wrote
  uint16_t code = 0;
  // What obndra was last given, so that a moved buffer is bound again.
  const void* boundAt = nullptr;
  uint32_t boundBytes = 0;
  int16_t boundType = 0;
  // Long values: the bytes collected so far (after the 4-byte length).
  uint32_t longBytes = 0;
  bool longCut = false;
};

// What the rows of the open result are: the statement's own columns, or a
// dictionary query read through a catalog adapter.
enum Or7ResultKind : int {
  or7ResultPlain = 0,
  or7ResultTables,
  or7ResultOwners,
  or7ResultQualifiers,
  or7ResultColumns,
  or7ResultStatistics,
  or7ResultPrimaryKeys,
  or7ResultProcedures,
  or7ResultSpecial,
};

class Or7Statement : public BaseStatement {
 public:
  explicit Or7Statement(BaseConnection* connection);
  ~Or7Statement() override;

  KvStatus prepareCompile(BaseSqlString* sql) override;
  KvStatus executePreparedStmt() override;
  KvStatus calcNumResultCols() override;
  KvStatus fetchRow(uint16_t* endOfData) override;
  KvStatus getData(uint16_t column, int16_t cType, BaseOutString* out) override;
  KvStatus rowCount(int32_t* count) override;
  BaseField* allocFld() override;
  BaseParam* allocParam() override;
  KvStatus bindParam(uint16_t parameter, void* value, int32_t length, int mode) override;
  void unbindParams() override;
  KvStatus setToPreparedState() override;
  KvStatus setToAllocatedState(uint16_t drop) override;
  KvStatus getStmtOption(uint16_t option, void* value) override;

  // The catalog operations (or7_catalog.cpp).
  KvStatus executeTables(BaseInString* tableTypes) override;
  KvStatus executeColumns() override;
  KvStatus executeStatistics(uint16_t internalCall) override;
  KvStatus executeSpecial(uint16_t* notHandled) override;
  KvStatus executePrimary() override;
  KvStatus executeProcedures() override;

  // Statement option: the ROWID of the last row processed, as text.
  enum : uint16_t { optionRowId = 1048 };

 private:
  Or7Connection* or7() const;
  // ---- cursor
  KvStatus openCursor();
  void closeCursor();
  // The server's error for the cursor's code (the connection's table).
  KvStatus cursorError();
  // ---- columns and fetch
  // The columns of the open result: the statement's own (fields_), or a
  // dictionary query's.
  uint16_t columnCount() const { return catalog_ ? uint16_t(catalogColumns_.size()) : fieldCount_; }
  Or7Field* columnAt(uint16_t index) const {
    return catalog_ ? catalogColumns_[index] : static_cast<Or7Field*>(fields_[index]);
  }
  // odescr of every select-list item into the result's columns.
  KvStatus describe();
  // The fetch arrays of every column, and odefin.
  KvStatus defineColumns();
  // A new column record for a dictionary query.
  Or7Field* newCatalogColumn();
  void freeColumnArrays();
  void deleteCatalogColumns();
  // The first array of the execution; or, for a catalog query over a
  // link that does not resolve, an empty result.
  KvStatus executeAndFetch();
  KvStatus deliverValue(Or7Field* field, uint16_t column, int16_t cType, BaseOutString* out);
  KvStatus deliverLong(Or7Field* field, uint16_t column, int16_t cType, BaseOutString* out);
  // ---- parameters
  KvStatus bindBuffer(uint16_t number, Or7Param* param);
  KvStatus bindLongLiterals();
  KvStatus encodeParam(uint16_t parameter, Or7Param* param, void* value, int32_t length);
  KvStatus collectLongPiece(uint16_t parameter, Or7Param* param, void* value, int32_t length, int mode);
  KvStatus returnOutputParams();
  // ---- catalog (or7_catalog.cpp)
  KvStatus runCatalogQuery(const std::string& text, Or7ResultKind kind, const std::string& link);
  KvStatus viewPrefix(const std::string& link, std::string* prefix);
  KvStatus catalogData(uint16_t column, int16_t cType, BaseOutString* out);
  // Text of query column (1-based) of the current row; false for NULL.
  bool queryText(uint16_t column, std::string* out);
  bool queryNumber(uint16_t column, int32_t* out);

  Or7Cda cda_;
  bool cursorOpen_ = false;
  Or7PreparedText text_;           // the prepared text and its long literals
  std::vector<Or7LongLiteral> boundLongs_;  // the long literals' bound buffers
  bool longsBound_ = false;
  bool described_ = false;
  bool describeAfterBinding_ = false;
  bool noMoreRows_ = false;
  std::vector<Or7Field*> catalogColumns_;  // a dictionary query's columns (owned)
  uint32_t rowsPerFetch_ = 1;
  uint32_t rowsInArray_ = 0;
  uint32_t currentRow_ = 0;        // the current row's index into the arrays
  uint32_t nextRow_ = 0;           // the index the next fetchRow delivers
  bool onRow_ = false;             // currentRow_ is a row of the result
  // Catalog queries.
  Or7ResultKind catalog_ = or7ResultPlain;
  std::string catalogLink_;
  bool emptyResult_ = false;       // a link that did not resolve
  bool qualifierRowPending_ = false;  // the local database's empty qualifier comes first
  bool specialRowPending_ = false;
  bool onLocalQualifier_ = false;     // on that empty qualifier's row
};
