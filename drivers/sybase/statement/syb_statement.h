// SybStatement: the Sybase driver's statement. It runs each statement
// through one Client-Library command structure on its connection, in one
// of three ways:
//   - a language command (ct_command CS_LANG_CMD), parameters passed by
//     ct_param as @0001, @0002 ... or written into the text;
//   - a dynamic statement prepared once on the server (ct_dynamic
//     CS_PREPARE, then CS_EXECUTE with the parameters), for SQLPrepare
//     unless OptimizePrepare says otherwise; a server that cannot prepare
//     (errors 2782, 124, 192, 111) makes it a language command, silently;
//   - a remote procedure call (CS_RPC_CMD) for "EXEC [? =] proc ?, ...",
//     the return status going to parameter 1 of the "? =" form.
// SELECTs run through a Client-Library cursor (ct_cursor, ArraySize rows a
// fetch) unless OptimizeCursor is set; a cursor statement's parameters are
// written into its text. A text of more than one statement is never a
// cursor (sybIsOneStatement): a batch that begins with a SELECT runs as a
// language command, every result coming back through SQLMoreResults. A server error 3803, 3804, 7726 or 7773 (the
// server asks for the statement again) runs the execution again, at most
// sybMaxReruns times.
//
// Rows are fetched one at a time. Without a cursor a row's values are read
// with ct_get_data, column after column, each whole into its SybField (so
// that any column read can be read again); a cursor's rows come in arrays
// bound to the fields, because FreeTDS gives a cursor's rows of more than
// one a fetch only to bindings. Values are handed to the framework's
// conversions:
//
//   Client-Library type   SQL type (name)                value
//   CHAR                  CHAR (char, user type 1) or    characters; CHAR
//                         VARCHAR (varchar)              padded to its width
//   VARCHAR               VARCHAR
//   BINARY                BINARY (binary, user type 3),  bytes; BINARY padded
//                         VARBINARY (varbinary,          with zero bytes
//                         timestamp)
//   VARBINARY             VARBINARY
//   TEXT / IMAGE          LONGVARCHAR / LONGVARBINARY    whole, handed out in
//                                                        pieces by SQLGetData
//   TINYINT / BIT         TINYINT / BIT                  1 byte
//   SMALLINT / INT        SMALLINT / INTEGER
//   REAL / FLOAT          REAL / FLOAT
//   DATETIME / DATETIME4  TIMESTAMP (23,3 / 16)          through cs_dt_crack
//                                                        (months from 0)
//   MONEY / MONEY4        DECIMAL (19,4 / 10,4)          two 32-bit words,
//                                                        high first / one
//   NUMERIC / DECIMAL     NUMERIC / DECIMAL (format      precision, scale,
//                         precision, scale)              sign, base-256 digits
// A value of length 0 is NULL.
#pragma once

#include "drivers/sybase/client/syb_ctlib.h"
#include "drivers/tsql/statement/tsql_pieces.h"
#include "drivers/tsql/statement/tsql_statement.h"

#include <memory>
#include <string>
#include <vector>

class SybConnection;

class SybField : public BaseField {
 public:
  CS_INT ctType = 0;       // the Client-Library type ct_describe gave
  CS_INT maxLength = 0;    // its maximum length
  CS_INT formatPrecision = 0;
  CS_INT formatScale = 0;
  bool padded = false;     // fixed CHAR or BINARY: padded to maxLength
  bool longValue = false;  // TEXT or IMAGE
  bool converted = false;  // a type outside the table, read as cs_convert gives it in characters
  // The current row's value: its bytes and whether it is NULL; read says
  // whether it has been read from the library for this row.
  std::string value;
  bool isNull = true;
  bool read = false;
  // A cursor's rows: one entry a row, bound with ct_bind.
  std::vector<unsigned char> rows;
  std::vector<CS_INT> lengths;
  std::vector<CS_SMALLINT> indicators;
  CS_INT rowWidth = 0;
  // The binary type the library described (ctType is BINARY for them all),
  // and whether the cursor's bindings hold the value as hexadecimal text.
  CS_INT describedType = 0;
  bool hexBound = false;
};

// The longest CHAR or BINARY value TDS 5.0 carries whole; a longer one goes
// as LONGCHAR or LONGBINARY.
constexpr size_t sybMaxShortValue = 255;
// The widest fixed-width CHAR (in characters) or BINARY column (in bytes):
// what the server's largest page (16 KB) holds. A value is padded to its
// column's width, so a wider description is refused, not trusted with
// that memory.
constexpr uint32_t sybMaxFixedWidth = 16384;

class SybParam : public BaseParam {
 public:
  CS_DATAFMT format{};
  std::vector<unsigned char> buffer;  // the value in format's type
  CS_INT valueLength = -1;            // -1: NULL
  bool inText = false;                // written into the text instead of ct_param
  std::string literal;                // the text written in
};

class SybStatement : public TsqlStatement {
 public:
  explicit SybStatement(BaseConnection* connection);
  ~SybStatement() override;

  // Preparing builds the command (a dynamic statement, a cursor, a remote
  // procedure call or a language command); parameters go by ct_param or
  // are written into the text.
  KvStatus prepareCompile(BaseSqlString* sql) override;
  BaseParam* allocParam() override;
  KvStatus bindParam(uint16_t parameter, void* value, int32_t length, int mode) override;
  void unbindParams() override;
  KvStatus calcNumResultCols() override;
  KvStatus executePreparedStmt() override;
  // Rows with ct_fetch, values with ct_get_data or cursor bindings
  // (columnData, syb_values.cpp).
  BaseField* allocFld() override;
  KvStatus fetchRow(uint16_t* endOfData) override;
  KvStatus moreResults(uint16_t* noMore) override;
  // Closing cancels what the command has left, closes the cursor and
  // deallocates the dynamic statement.
  KvStatus setToPreparedState() override;
  KvStatus setToAllocatedState(uint16_t drop) override;
  KvStatus cancelAsyncOp() override;
  KvStatus setStmtOption(uint16_t option, SQLULEN value) override;

  SybConnection* syb() const;
  // Whether the statement reads its rows through a cursor (the connection's
  // transaction commands need the others' results let go).
  bool runsThroughCursor() const { return (cursorFlags_ & cursorThrough) != 0; }
  const std::string& getStatementName() const { return name_; }
  // Drops the statement's command structure (cancelled first); the next
  // statement the statement runs allocates another. The connection calls
  // it before it releases its Client-Library connection.
  void releaseCommand() { dropCommand(); }

 protected:
  KvStatus columnData(uint16_t column, int16_t cType, BaseOutString* out) override;
  // The catalog procedures (syb_catalog.cpp).
  TsqlCatalogStyle catalogStyle() const override;
  KvStatus runCatalog(const unsigned char* qualifier, const unsigned char* text, uint32_t length) override;
  bool resumingCatalog() const override { return asyncSent_; }
  bool sourceText(int source, std::string* text) override;
  bool sourceNamed(int source, const char* name) override;

 private:
  // Cursor flags.
  enum : uint32_t { cursorThrough = 0x1, cursorDeclared = 0x2, cursorIsOpen = 0x4, cursorAtEnd = 0x8 };
  // Statement flags.
  enum : uint32_t {
    stmtLanguage = 0x1,      // run as a language command (no dynamic preparation)
    stmtExecuted = 0x2,      // already executed (by calcNumResultCols)
    stmtRpc = 0x4,           // run as a remote procedure call
    stmtReturnStatus = 0x8,  // the "? =" form: parameter 1 takes the return status
    stmtCancel = 0x10,       // a cancel was asked for
  };

  // ---- commands (syb_statement.cpp)
  KvStatus ensureCommand();
  // Cancels everything on the command and gives the statement a fresh
  // one: FreeTDS answers the first send after such a cancel with
  // CS_CANCELED and sends nothing.
  void cancelAll();
  void dropCommand();
  KvStatus sendCommand();
  // The text of a language command: every marker replaced by @nnnn (a
  // parameter passed by ct_param) or by its literal (one written in).
  std::string languageText() const;
  KvStatus passParams(bool formatsOnly);
  KvStatus buildCommand();
  KvStatus runOnce(bool* rerun);
  // Reads results until a result with rows, or the end; the return
  // status and output parameters on the way are read.
  KvStatus readResults(bool* rerun);
  KvStatus prepareDynamic();
  void deallocDynamic();
  void closeCursor();
  // Whether a cancel was asked for: S1008 posted, the command cancelled.
  bool cancelled();
  KvStatus failure();

  // ---- results (syb_values.cpp)
  KvStatus describeColumns();
  KvStatus readReturnStatus();
  KvStatus readOutputParams();
  // After the last row: the results that follow, up to one to leave
  // pending for moreResults.
  KvStatus lookAhead();
  KvStatus bindCursorColumns();
  // The current row's column (1-based) read into its field.
  KvStatus readColumn(uint16_t column);
  // A value of Client-Library type type into out (SQL_C_... cType) or,
  // for an output parameter (column 0, parameter given), its buffer.
  KvStatus convertValue(uint16_t column, uint16_t parameter, SybField* field, CS_INT type, const unsigned char* data,
                        uint32_t length, int16_t cType, BaseOutString* out);


  CS_COMMAND* command_ = nullptr;
  std::string name_;                 // statement name, dynamic id and cursor name
  std::string text_;                 // the text to run (a procedure name for an RPC)
  std::vector<uint32_t> markers_;    // offsets of the markers in text_
  CS_INT pending_ = 0;               // a result type left for moreResults (0: none)
  uint32_t cursorFlags_ = 0;
  uint32_t stmtFlags_ = 0;
  uint16_t lastColumn_ = 0;          // the last column read of the current row
  bool resultOpen_ = false;          // rows are there to fetch
  bool dynamicPrepared_ = false;     // a dynamic statement stands on the server
  bool describedAtPrepare_ = false;
  bool paramsInText_ = false;
  bool asyncSent_ = false;
  uint32_t reruns_ = 0;
  // A cursor's rows of the last fetch and the current one among them.
  CS_INT cursorRows_ = 0;
  CS_INT cursorRow_ = 0;
  bool cursorBound_ = false;
  // Catalog functions: the statement runs a catalog procedure, and the
  // names of the procedure's columns.
  bool catalog_ = false;
  std::vector<std::string> sourceNames_;
  // The catalog procedure's own columns, read under the ODBC result's.
  std::vector<std::unique_ptr<SybField>> sourceFields_;
  // The pieces of a long value the application supplies at execution.
  TsqlPieces pieces_;
};
