// InfStatement: a statement of the Informix driver. It prepares SQL under a
// statement name and a cursor name from the process-wide pool (two ids a
// statement), rewrites the text the server would refuse (FOR UPDATE OF,
// ALTER TABLE ... ADD without parentheses, back-quoted names) and sends
// string literals the server refuses as parameters instead, describes the
// result columns (InfField), opens or executes with an input descriptor of
// its parameters, fetches one row at a time into its own buffers, and
// delivers the client's values (DECIMAL, DATE, DATETIME, INTERVAL, BYTE and
// TEXT through locators) in the framework's forms. Its catalog operations
// (inf_catalog.cpp) run system-catalog queries through the same steps.
//
// Result columns by the client's type (SQL type, precision and scale,
// buffer a row):
//   0 CHAR        SQL_CHAR        length              length + 1, fetched zero-terminated
//   1 SMALLINT    SQL_SMALLINT                        2
//   2 INTEGER     SQL_INTEGER                         4
//   3 FLOAT       SQL_DOUBLE                          8
//   4 SMALLFLOAT  SQL_REAL                            4
//   5 DECIMAL     SQL_DECIMAL     high, low byte of length;  a decimal
//                 floating (scale 255): SQL_DOUBLE from precision 9, else SQL_REAL
//   6 SERIAL      SQL_INTEGER, not nullable, auto-increment  4
//   7 DATE        SQL_DATE                            4
//   8 MONEY       as DECIMAL, money                   a decimal
//   10 DATETIME   SQL_TIMESTAMP   25, 5               a datetime
//   11 BYTE       SQL_LONGVARBINARY 2147483647        a locator
//   12 TEXT       SQL_LONGVARCHAR 2147483647          a locator
//   13 VARCHAR    SQL_VARCHAR     length              length + 1, fetched zero-terminated
//   14 INTERVAL   SQL_VARCHAR     24                  an interval
// Any other type: S1000 (1207).
#pragma once

#include "base/results/base_field.h"
#include "base/statement/base_sql_string.h"
#include "base/statement/base_statement.h"
#include "drivers/informix/client/inf_client.h"
#include "drivers/informix/client/inf_glue.h"

#include <string>
#include <vector>

class InfConnection;

class InfField : public BaseField {};
class InfParam : public BaseParam {};

// What the rows of the open result are: the statement's own, or one of the
// catalog queries, whose rows the catalog operations map onto the family's
// columns.
enum InfResultKind : int {
  infResultPlain = 0,
  infResultOwners,
  infResultTables,
  infResultColumns,
  infResultProcedures,
  infResultStatistics,
  infResultSpecial,
};

class InfStatement : public BaseStatement {
 public:
  explicit InfStatement(BaseConnection* connection);
  ~InfStatement() override;

  KvStatus prepareCompile(BaseSqlString* sql) override;
  KvStatus executePreparedStmt() override;
  KvStatus fetchRow(uint16_t* endOfData) override;
  KvStatus getData(uint16_t column, int16_t cType, BaseOutString* out) override;
  KvStatus rowCount(int32_t* count) override;
  BaseField* allocFld() override;
  BaseParam* allocParam() override;
  KvStatus bindParam(uint16_t parameter, void* value, int32_t length, int mode) override;
  void unbindParams() override;
  KvStatus setToPreparedState() override;
  KvStatus setToAllocatedState(uint16_t drop) override;
  const unsigned char* getDriverCursorName() override;
  KvStatus getStmtOption(uint16_t option, void* value) override;

  // The catalog operations (inf_catalog.cpp).
  KvStatus executeTables(BaseInString* tableTypes) override;
  KvStatus executeColumns() override;
  KvStatus executeStatistics(uint16_t internalCall) override;
  KvStatus executeSpecial(uint16_t* notHandled) override;
  KvStatus executeProcedures() override;

  // Closes the cursor when it is open (the connection closes every
  // statement's before an ANSI database's commit); then, in an ANSI
  // database in auto-commit mode, the connection's only statement commits.
  KvStatus closeCursor();

  // Statement options: the ROWID and the SERIAL value of the last row the
  // statement inserted or changed.
  enum : uint16_t { optionLastRowId = 1048, optionLastSerial = 1049 };

  // The name of the statement and of its cursor ("" before a prepare).
  const std::string& getStatementName() const { return statementName_; }
  const std::string& getCursorNameText() const { return cursorName_; }

 private:
  // One column of the client's result (the statement's own, or a catalog
  // query's): its client type and length as described, and the buffer and
  // indicator the fetch writes.
  struct Column {
    std::string name;
    int16_t type = 0;     // the client's SQLTYPE, NOT NULL bit cleared
    int32_t length = 0;   // sqllen as described
    bool notNull = false;
    std::vector<unsigned char> buffer;
    int16_t indicator = 0;
  };
  // A string literal moved out of the text into a parameter.
  struct Literal {
    std::string value;
    uint16_t entry = 0;  // its entry in the input descriptor
    int16_t kind = 0;    // literalCharacter, or literalBlob: BYTE when hexadecimal, else TEXT
  };
  enum : int16_t { literalBlob = 0, literalCharacter = 100 };
  // One entry of the input descriptor: its value's bytes, indicator and
  // locator.
  struct InputValue {
    std::vector<unsigned char> bytes;
    int16_t indicator = -1;
    InfLocator locator{};
    // Long data collected in pieces.
    std::vector<unsigned char> longData;
    bool longCut = false;
  };
  // The rows of SQLStatistics' first query: a column's name and number.
  struct IndexColumn {
    std::string name;
    int32_t number = 0;
  };

  InfConnection* inf() const;
  // ---- names and client objects
  KvStatus takeNames();
  // Frees the client's statement and cursor, gives the names back and
  // drops the output descriptor and buffers.
  KvStatus freeClientObjects();
  void freeFetchedLocators();
  void freeOutput();
  // ---- prepare
  // One prepare and describe of text through client (on the connection's
  // context). *literalCode and *position are set (and nothing posted) when
  // the server refused a string literal; any other failure is posted.
  KvStatus prepareOnce(InfClient& client, const std::string& text, int32_t* literalCode, int32_t* position);
  // Prepares text, turning refused literals into parameters while the
  // server refuses one; on return text is what the server prepared.
  KvStatus prepareConvertingLiterals(std::string* text, KvSqlVerb verb);
  // The output descriptor's entries as columns with fetch buffers.
  KvStatus setUpColumns();
  KvStatus makeFields();
  KvStatus setUpInput();
  // ---- execute and fetch
  KvStatus bindLiterals();
  KvStatus openOrExecute();
  // Commits through client when an ANSI database runs in auto-commit and
  // this is the connection's only statement.
  KvStatus commitIfAnsiAutocommit(InfClient& client);
  KvStatus fetchClientRow(bool* endOfData);
  KvStatus deliverValue(const Column& column, uint16_t number, int16_t cType, BaseOutString* out);
  // Text of a result column (trailing blanks of CHAR cut); false for NULL.
  bool columnText(uint16_t index, std::string* text) const;
  bool columnNumber(uint16_t index, int32_t* number) const;
  // ---- parameters
  KvStatus encodeParam(uint16_t parameter, BaseParam* param, InputValue* input, InfSqlvar* entry, void* value,
                       int32_t length);
  KvStatus collectLongPiece(uint16_t parameter, BaseParam* param, InputValue* input, InfSqlvar* entry,
                            void* value, int32_t length, int mode);
  // ---- catalog (inf_catalog.cpp)
  KvStatus runCatalogQuery(const std::string& text, InfResultKind kind);
  KvStatus catalogFetch(uint16_t* endOfData);
  KvStatus catalogData(uint16_t column, int16_t cType, BaseOutString* out);
  std::string catalogUser() const;

  // Client names and objects.
  uint16_t statementId_ = 0;
  uint16_t cursorId_ = 0;
  std::string statementName_;
  std::string cursorName_;
  InfCursor* statement_ = nullptr;
  InfCursor* cursor_ = nullptr;
  bool cursorDeclared_ = false;
  bool cursorOpen_ = false;
  // The description (the library's; released with free()) and the columns.
  InfSqlda* output_ = nullptr;
  std::vector<Column> columns_;
  uint16_t resultColumns_ = 0;
  bool select_ = false;
  // The input descriptor: one entry a marker of the prepared text, the
  // application's parameters and the converted literals in text order.
  InfSqlda input_{0, nullptr};
  std::vector<InfSqlvar> inputVars_;
  std::vector<InputValue> inputValues_;
  std::vector<uint16_t> markerEntries_;  // the entry of each application parameter
  std::vector<Literal> literals_;
  // After an execution.
  int32_t rowsAffected_ = -1;
  int32_t lastRowId_ = 0;
  int32_t lastSerial_ = 0;
  // Catalog results.
  InfResultKind catalog_ = infResultPlain;
  bool emptyResult_ = false;
  bool specialRowPending_ = false;
  bool onSpecialRow_ = false;
  int32_t part_ = 8;  // SQLStatistics: the index part the current row stands for
  std::vector<IndexColumn> indexColumns_;
};
