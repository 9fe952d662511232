// Ing4Statement: a statement of the Ingres driver. It prepares and
// describes statements through the run time's dynamic SQL, runs them as
// cursors, as plain executes, as select loops or as REPEATED queries,
// fetches one row at a time and converts the Ingres values. Its catalog
// operations (catalog/ing4_catalog.cpp) run catalog queries through the
// same steps and serve their rows through an adapter.
//
// Result columns (the described type, negative when nullable, which gives
// a 2-byte indicator):
//   type         ODBC type, precision, scale       fetched as
//   3 DATE       TIMESTAMP 19 0                    CHAR, 25 characters
//   5 MONEY      DECIMAL 15 2                      FLOAT, 8 bytes
//   20 CHAR      CHAR, length                      as described
//   21 VARCHAR   VARCHAR, length (0 gives 1)       as described
//   30 INTEGER   TINYINT, SMALLINT or INTEGER      as described (1, 2, 4 bytes)
//               by length 1, 2, other
//   31 FLOAT     REAL (length 4) or DOUBLE         as described
//   any other    37000, 6003
// A column named "col" and its own 1-based number, or nothing, has no name.
//
// How a statement runs:
//   SET ...               only with auto-commit on (else 1204): a commit,
//                         then the text written and sent
//   repeated              as a REPEATED query under its cursor block: run,
//                         and defined first when the server does not know it
//   result columns        a select loop (EnableSelectLoop, no parameters, no
//                         FOR UPDATE) or a cursor
//   no result columns     executed; with auto-commit on, committed
// While a select loop is open, its session runs nothing else: another
// statement of the connection that would call the run time is refused
// (1227) rather than run in the middle of the loop.
// With auto-commit on, a result's transaction is committed once its rows
// are read to the end or its cursor is closed, unless another statement of
// the connection still has a result open.
#pragma once

#include "base/results/base_field.h"
#include "base/statement/base_statement.h"
#include "drivers/ingres/client/ing4_client.h"
#include "drivers/ingres/statement/ing4_caches.h"

#include <memory>
#include <string>
#include <vector>

class Ing4Connection;
class Ing4RuntimeLock;

class Ing4Field : public BaseField {
 public:
  int16_t ingresType = 0;   // the described type, absolute
  bool hasIndicator = false;
  int16_t fetchType = 0;    // the type the value is fetched as (absolute)
  int16_t fetchLength = 0;  // the length it is fetched with (a VARCHAR's characters)
  std::vector<unsigned char> data;
  int16_t indicator = 0;
};

class Ing4Param : public BaseParam {};

// What the rows of the open result are: the statement's own columns, or a
// catalog query's read through an adapter.
enum Ing4ResultKind : int {
  ing4ResultPlain = 0,
  ing4ResultTables,
  ing4ResultOwners,  // SQLTables' list of owners
  ing4ResultColumns,
  ing4ResultStatistics,
  ing4ResultSpecial,
};

class Ing4Statement : public BaseStatement {
 public:
  explicit Ing4Statement(BaseConnection* connection);
  ~Ing4Statement() override;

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

  // The catalog operations (catalog/ing4_catalog.cpp).
  KvStatus executeTables(BaseInString* tableTypes) override;
  KvStatus executeColumns() override;
  KvStatus executeStatistics(uint16_t internalCall) override;
  KvStatus executeSpecial(uint16_t* notHandled) override;

  // Ends the open cursor, select loop or repeated query (a commit or
  // rollback of the connection does so for every statement first).
  KvStatus closeCursor();
  // Whether a cursor, select loop or repeated query is open.
  bool hasOpenResult() const { return open_ != Open::none; }
  // Whether a select loop (or a repeated SELECT) is open: it holds the
  // session until its rows are read or it is flushed.
  bool hasOpenLoop() const { return open_ == Open::loop; }

  // The column description of a described entry: Ing4Field's values for an
  // Ingres type, length and name (see the table above). False for a type
  // that has none.
  static bool describeColumn(const Ing4SqlVar& entry, uint16_t number, Ing4Field* field);

 private:
  enum class Open { none, cursor, loop };
  // One value of the input descriptor: a parameter or a replaced literal.
  struct Input {
    int16_t type = 0;    // nullable type (negative)
    int16_t length = 0;  // sqllen: a VARCHAR's characters, else bytes
    std::vector<unsigned char> data;
    int16_t indicator = 0;
  };

  Ing4Connection* ing4() const;
  // The columns of the open result: the statement's own (fields_), or a
  // catalog query's.
  uint16_t columnCount() const {
    return catalog_ != ing4ResultPlain ? uint16_t(queryColumns_.size()) : fieldCount_;
  }
  Ing4Field* columnAt(uint16_t index) const;

  // ---- preparing
  // The cursor block of a new id (a repeated query's second id its own
  // definition number).
  KvStatus takeBlock();
  // Gives the cursor id back, or leaves it to the query cache that keeps it.
  void releaseBlock();
  // IIsqPrepare and IIsqDescribe of text into description_.
  KvStatus prepareAndDescribe(Ing4RuntimeLock& lock);
  // The result columns of description_: fields_, or a catalog query's.
  KvStatus makeColumns();
  // The input descriptor over inputs_ (null when there are none).
  Ing4Sqlda* inputArea();
  // The output descriptor over the columns' buffers.
  Ing4Sqlda* outputArea();
  KvStatus literalInputs(const std::vector<struct Ing4Literal>& literals);

  // ---- running
  // Refuses (1227) while another statement of the connection has a select
  // loop open: the session runs nothing else until the loop ends.
  KvStatus checkSessionFree();
  KvStatus runRepeated(Ing4RuntimeLock& lock);
  KvStatus runPlain(Ing4RuntimeLock& lock);
  // Ends what is open under the lock held; with autoCommit the result's
  // transaction is committed as the header says.
  KvStatus closeLocked(Ing4RuntimeLock& lock, bool autoCommit);
  // The commit at the end of a result, in auto-commit mode, when no other
  // statement of the connection has a result open.
  KvStatus commitAfterResult(Ing4RuntimeLock& lock);

  // ---- values
  KvStatus deliverValue(Ing4Field* field, uint16_t column, int16_t cType, BaseOutString* out);
  // Text of a catalog query's column (1-based) on the current row, false
  // for NULL; trailing blanks cut.
  bool queryText(uint16_t column, std::string* out);
  bool queryNumber(uint16_t column, int32_t* out);
  KvStatus catalogData(uint16_t column, int16_t cType, BaseOutString* out);
  // Prepares and opens a catalog query whose rows kind maps.
  KvStatus runCatalogQuery(const std::string& text, Ing4ResultKind kind);

  // Statement state, as prepared.
  std::string text_;          // what is sent
  std::string cacheKey_;      // the query cache's key of a repeated statement
  std::string describeKey_;   // the describe cache's key ("" when not looked up)
  int kind_ = 0;              // KvSqlVerb
  bool isSet_ = false;
  bool forUpdate_ = false;
  bool repeated_ = false;
  bool fromQueryCache_ = false;
  bool inQueryCache_ = false;  // a query-cache entry is this statement's (taken or added)
  bool fromDescribeCache_ = false;
  bool aggregate_ = false;
  Ing4CursorBlock block_;
  Ing4Description description_;
  std::vector<Input> inputs_;
  std::vector<uint64_t> inputBytes_;   // the input descriptor's storage
  std::vector<uint64_t> outputBytes_;  // the output descriptor's storage
  // Execution state.
  Open open_ = Open::none;
  int32_t rowCount_ = -1;
  bool onRow_ = false;
  // Catalog queries.
  Ing4ResultKind catalog_ = ing4ResultPlain;
  std::vector<std::unique_ptr<Ing4Field>> queryColumns_;
  bool emptyResult_ = false;
  bool specialRowPending_ = false;
};
