// SSStatement: the SQL Server driver's statement. Each statement that runs
// SQL holds its own DBPROCESS, borrowed from its SSConnection or opened for
// it, so that several statements of one connection can have results
// pending at once. SQL goes as text, each parameter written over its
// marker as the literal the framework makes of it (binary values as 0x and
// hexadecimal here), the text of any length up to tsqlMaxSentBytes; long
// values supplied at execution come in pieces. Values are read with
// dbdata/dbdatlen after dbnextrow and handed to the framework's
// conversions:
//
//   DB-Library type   SQL type (name)                 value
//   IMAGE             LONGVARBINARY (image)           bytes
//   TEXT              LONGVARCHAR (text)              characters
//   BINARY            BINARY/VARBINARY (binary, varbinary, timestamp)
//                                                     bytes; fixed ones padded
//                                                     with zero bytes to the width
//   CHAR              CHAR/VARCHAR (char, varchar)    characters; fixed ones
//                                                     padded with blanks
//   INT1 / BIT / INT2 / INT4   TINYINT / BIT / SMALLINT / INTEGER
//   DATETIME4         TIMESTAMP (smalldatetime)       16-bit days since 1900,
//                                                     16-bit minutes
//   DATETIME          TIMESTAMP (datetime)            32-bit days, 32-bit
//                                                     1/300 s ticks
//   REAL / FLT8       REAL / FLOAT
//   MONEY4 / MONEY    DECIMAL(10,4) / DECIMAL(19,4)   a 32- or 64-bit integer
//                                                     of 1/10000 (MONEY: high
//                                                     word first)
//   NUMERIC / DECIMAL NUMERIC / DECIMAL (precision,   DB-Library's conversion
//                     scale of dbcoltypeinfo)         to characters, every
//                                                     digit
//   INT8              BIGINT
//
// Nullable types (INTN, FLTN, MONEYN, DATETIMN) are resolved by width;
// whether a column takes NULL is the server's description of it
// (dbcolinfo). A type outside this table (the wide and newer types) is
// described as VARCHAR and read as DB-Library converts it to characters.
// On a gateway connection the SQL type, nullability, precision and scale
// come from the gateway's column record instead.
// Statements of catalog functions run the catalog procedures on a
// DBPROCESS outside the connection's transaction (ss_catalog.cpp); what
// they send and answer is the Transact-SQL drivers' (TsqlStatement).
#pragma once

#include "drivers/sqlserver/client/ss_dblib.h"
#include "drivers/tsql/statement/tsql_pieces.h"
#include "drivers/tsql/statement/tsql_statement.h"

#include <string>
#include <vector>

class SSConnection;
struct SSProcess;

// A result column with its DB-Library type and, for fixed-width CHAR and
// BINARY, the width its values are padded to.
class SSField : public BaseField {
 public:
  int dbType = 0;
  uint32_t width = 0;
  bool padded = false;
  // NUMERIC, DECIMAL and a type outside the driver's table (the wide
  // types): its values are DB-Library's conversion to characters.
  bool converted = false;
};

class SSStatement : public TsqlStatement {
 public:
  explicit SSStatement(BaseConnection* connection);
  ~SSStatement() override;

  // The text (parameters written in by the framework) goes to the server
  // on execution; a statement described before its execution runs then.
  // An asynchronous execution polls the DBPROCESS's socket; a cancel of it
  // answers S1008 on the next call.
  KvStatus prepareCompile(BaseSqlString* sql) override;
  KvStatus bindParam(uint16_t parameter, void* value, int32_t length, int mode) override;
  KvStatus calcNumResultCols() override;
  KvStatus executePreparedStmt() override;
  KvStatus cancelAsyncOp() override;
  // Rows with dbnextrow, values with dbdata (columnData).
  BaseField* allocFld() override;
  KvStatus fetchRow(uint16_t* endOfData) override;
  KvStatus moreResults(uint16_t* noMore) override;
  // Closing lets the DBPROCESS's results go, and the DBPROCESS back to the
  // connection.
  KvStatus setToPreparedState() override;
  KvStatus setToAllocatedState(uint16_t drop) override;

  // The record of the DBPROCESS the statement holds (null: none).
  SSProcess* getProcess() const { return process_; }
  // The connection closed the held DBPROCESS (its transaction could not
  // be ended, or the connection goes): the next execution takes another.
  void forgetProcess() { process_ = nullptr; }
  SSConnection* ssConnection() const;

 protected:
  KvStatus columnData(uint16_t column, int16_t cType, BaseOutString* out) override;
  // The catalog procedures (ss_catalog.cpp).
  TsqlCatalogStyle catalogStyle() const override;
  KvStatus runCatalog(const unsigned char* qualifier, const unsigned char* text, uint32_t length) override;
  bool sourceText(int source, std::string* text) override;
  bool sourceNamed(int source, const char* name) override;

 private:
  // Takes or opens a DBPROCESS (refused with 1203 while another statement
  // has an open result in manual-commit mode), sets its text size, sends
  // CharConv, and begins a transaction in manual-commit mode unless the
  // statement is a catalog one.
  KvStatus acquire(bool catalog);
  // Sends text and reads the first result's description; resumes a send
  // that answered still executing.
  KvStatus send(const unsigned char* text, uint32_t length, bool describeOnly);
  KvStatus readResult();
  // Makes the session's "set rowcount" rowCount where the driver does not
  // know it to be so already (the application's own statement may have set
  // it).
  KvStatus putRowCount(int64_t rowCount);
  // Makes the statement's time-out (its query time-out, else the
  // connection's) the DBPROCESS's own, where it is not already.
  KvStatus putQueryTimeout();
  // Where the batch changed the session's database (dbchange), the
  // connection's current database becomes that one: SQL_CURRENT_QUALIFIER
  // answers it, and later statements are made current in it. One the
  // driver could not name in a "use" leaves it unknown; one DB-Library may
  // know only in part is unknown until releaseOwnResults asks the server.
  KvStatus followDatabaseChange();
  KvStatus describeColumns(int count);
  // A gateway column from its DB-Library record (ss_dblib.h).
  KvStatus describeGatewayColumn(SSField* field, int column);
  // Releases what the DBPROCESS still has to give (a USE among it moves
  // the connection); with Cancel mode 2 and no transaction open, closes it;
  // for a statement cancelled from another thread, sends an attention.
  KvStatus releaseOwnResults();
  // After a failure: a DBPROCESS whose severity reached 8, or that died,
  // is dropped, so that the next execution opens a new one.
  void dropIfBroken();
  // The statement's prepared text with each marker replaced by its
  // parameter's literal (literals_), into out; refused with 22001 past
  // tsqlMaxSentBytes.
  KvStatus assembleText(std::string* out);

  // The DBPROCESS the statement holds; its record is the connection's.
  DBPROCESS* dbprocess() const;
  SSProcess* process_ = nullptr;
  unsigned char* database_ = nullptr;
  bool describedByExecution_ = false;
  bool cancelRequested_ = false;
  bool asyncPending_ = false;
  // The execution under way: each marker's SQL literal, and the pieces of
  // a long value the application supplies at execution. The text they make
  // is not held to a KvString's 64 KB.
  std::vector<std::string> literals_;
  TsqlPieces pieces_;
};
