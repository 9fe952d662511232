// Catalog functions of the Sybase driver: the catalog procedures run as the
// statement's own language command, in the database the qualifier names,
// and their columns are read with Client-Library. What the calls send and
// how their columns answer the ODBC results is the Transact-SQL drivers'
// (TsqlStatement, drivers/tsql/catalog/tsql_catalog.cpp).
//
// A catalog function that made another database current leaves the
// connection marked switched: its next statement goes back first.
#include "drivers/sybase/statement/syb_statement.h"

#include "base/handles/base_messages.h"
#include "base/statement/base_sql_string.h"
#include "drivers/sybase/connection/syb_charset.h"
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/sybase/statement/syb_rules.h"
#include "drivers/tsql/tsql_identifiers.h"
#include "util/error_mark.h"

#include <cstdio>
#include <cstring>
#include <string>

// The style the shared Transact-SQL catalog code reads: the Sybase dialect, and whether this
// connection goes through a gateway.
TsqlCatalogStyle SybStatement::catalogStyle() const {
  TsqlCatalogStyle style;
  style.dialect = tsqlSybase;
  style.gateway = syb()->isGateway();
  return style;
}

// On a first call, with no asynchronous send pending, it settles the database and compiles the
// text. A call that finds a send pending goes straight to execution, so a polled catalog function
// neither switches databases nor compiles twice.
KvStatus SybStatement::runCatalog(const unsigned char* qualifier, const unsigned char* text, uint32_t length) {
  SybConnection* connection = syb();
  if (!asyncSent_) {
    sourceFields_.clear();
    sourceNames_.clear();
    // The session's own "use" must be known first, so that getCurrentDatabase names the database
    // the connection is really in.
    if (connection->followSession() != kvSuccess) return kvFailure;
    const unsigned char* own = connection->getCurrentDatabase();
    // It switches when a qualifier is given and differs from the connection's own database, or
    // when an earlier catalog function left the connection elsewhere. For example, with own "pubs"
    // and not switched, qualifier "pubs" runs no "use", but "master" does and marks the connection
    // switched. The comparison is case-sensitive.
    if (qualifier && qualifier[0] &&
        (connection->isSwitched() || !own || std::strcmp(kvC(qualifier), kvC(own)) != 0)) {
      // The mark lets the messages of a failed "use" be dropped, so that a missing database reads
      // as no rows.
      const KvErrorMark mark;
      if (connection->useDatabase(qualifier, false) != kvSuccess) {
        // No such database: an empty answer, not an error.
        mark.dropNew();
        // A connection that died on the "use" is still a failure, not an empty answer.
        if (connection->reportIfDead()) return kvFailure;
        emptyCatalog_ = true;
        return kvSuccess;
      }
      connection->setSwitched(true);
    } else if (connection->isSwitched()) {
      // No qualifier, or the own one: a connection a previous catalog function switched goes back
      // to its own database first.
      if (own && connection->useDatabase(own, false) != kvSuccess) return kvFailure;
      connection->setSwitched(false);
    }
    catalog_ = true;
    std::string command(reinterpret_cast<const char*>(text), length);
    while (!command.empty() && (command.back() == ',' || command.back() == ' ')) command.pop_back();
    BaseSqlString sql(kvU(command.c_str()), int32_t(command.size()));
    if (prepareCompile(&sql) != kvSuccess) return kvFailure;
  }
  if (executePreparedStmt() != kvSuccess) return kvFailure;
  if (flags_ & flagAsync) return kvSuccess;
  // A catalog procedure that opened no result set answers as an empty catalog rather than as a
  // statement without results.
  if (!resultOpen_) emptyCatalog_ = true;
  return kvSuccess;
}

// Reads the 1-based source column into text. It is false for a column out of range, a read that
// failed (its error is cleared, so the caller goes on), or NULL.
bool SybStatement::sourceText(int source, std::string* text) {
  text->clear();
  if (source < 1 || source > int(sourceFields_.size())) return false;
  if (readColumn(uint16_t(source)) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    return false;
  }
  SybField* field = sourceFields_[size_t(source) - 1].get();
  if (field->isNull) return false;
  const std::string& value = field->value;
  // Integers are copied from the field's bytes in the host's order. The one-byte types are
  // unsigned and the wider ones signed; a value shorter than its type gives false.
  auto integer = [&](size_t bytes) -> bool {
    if (value.size() < bytes) return false;
    int64_t number = 0;
    if (bytes == 1) number = static_cast<unsigned char>(value[0]);
    if (bytes == 2) {
      int16_t v;
      std::memcpy(&v, value.data(), 2);
      number = v;
    }
    if (bytes == 4) {
      int32_t v;
      std::memcpy(&v, value.data(), 4);
      number = v;
    }
    if (bytes == 8) std::memcpy(&number, value.data(), 8);
    *text = std::to_string(number);
    return true;
  };
  switch (field->ctType) {
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE: return integer(1);
    case CS_SMALLINT_TYPE: return integer(2);
    case CS_INT_TYPE: return integer(4);
    case CS_BIGINT_TYPE: return integer(8);
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: {
      bool isNull = false;
      // The first two bytes describe the value to sybNumericToText. The rest is the value itself,
      // capped at one more than sybNumericBytes of the first byte.
      if (value.size() <= 2) return false;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value.data());
      uint32_t size = uint32_t(value.size() - 2);
      const uint32_t wanted = 1 + sybNumericBytes(bytes[0]);
      if (size > wanted) size = wanted;
      return sybNumericToText(bytes + 2, size, bytes[0], bytes[1], text, &isNull) && !isNull;
    }
    case CS_FLOAT_TYPE:
    case CS_REAL_TYPE: {
      double number = 0;
      // A real is read as a 4-byte float and a float as an 8-byte double; a shorter value prints
      // as 0. With %.15g, 0.1 prints as "0.1".
      if (field->ctType == CS_REAL_TYPE && value.size() >= 4) {
        float v;
        std::memcpy(&v, value.data(), 4);
        number = v;
      } else if (value.size() >= 8) {
        std::memcpy(&number, value.data(), 8);
      }
      char buffer[64];
      std::snprintf(buffer, sizeof(buffer), "%.15g", number);
      *text = buffer;
      return true;
    }
    default: break;
  }
  // Any other type is text: converted from a UTF-8 client set with "?" for what does not convert,
  // then trailing blanks cut, so a fixed-width "abc   " gives "abc".
  text->assign(syb()->isClientUtf8() ? sybUtf8ToAnsiLossy(value) : value);
  while (!text->empty() && text->back() == ' ') text->pop_back();
  return true;
}

// Compares the source column's name with name, ignoring case; a source out of range is never
// named.
bool SybStatement::sourceNamed(int source, const char* name) {
  return source >= 1 && source <= int(sourceNames_.size()) &&
         tsqlSameIgnoringCase(sourceNames_[size_t(source) - 1].c_str(), name);
}
