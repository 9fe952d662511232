// The driver's statement of the Informix client library (its client header)
// held against the stand-in library's own statement of it
// (tests/standins/informix/inf_library.h, written apart from the driver):
// every SQLCODE, SQLCA entry, type code, qualifier field, flag and size the
// driver relies on, and the SQLCA's, the values' and the descriptors'
// layouts field by field. A constant mistyped on the driver's side fails
// here even where no end-to-end test reaches it.
#include "drivers/informix/client/inf_client.h"
#include "tests/standins/informix/inf_library.h"
#include "tests/util/pin_support.h"

#include <gtest/gtest.h>

namespace {

// Each entry pairs a label with the driver's value and the inflib value meant to be the same. The
// label is the text shown for that pair.
TEST(InfClientTest, EveryConstantIsTheLibrarys) {
  // The qualifier entries compare results computed on both sides from the same inputs. So the
  // packing of length, first field and last field must agree, not only the field codes themselves.
  const KvPinnedConstant constants[] = {
      {"infErrdEstimate", infErrdEstimate, inflib::errdEstimate},
      {"infErrdSerial", infErrdSerial, inflib::errdSerial},
      {"infErrdRows", infErrdRows, inflib::errdRows},
      {"infErrdCost", infErrdCost, inflib::errdCost},
      {"infErrdPosition", infErrdPosition, inflib::errdPosition},
      {"infErrdRowId", infErrdRowId, inflib::errdRowId},
      {"infWarnAny", infWarnAny, inflib::warnAny},
      {"infWarnLogging", infWarnLogging, inflib::warnLogging},
      {"infWarnAnsi", infWarnAnsi, inflib::warnAnsi},
      {"infWarnOnLine", infWarnOnLine, inflib::warnOnLine},
      {"infSqlNotFound", infSqlNotFound, inflib::sqlNotFound},
      {"infNoConnection", infNoConnection, inflib::errorNoConnection},
      {"infTypeChar", infTypeChar, inflib::typeChar},
      {"infTypeSmallint", infTypeSmallint, inflib::typeSmallint},
      {"infTypeInteger", infTypeInteger, inflib::typeInteger},
      {"infTypeFloat", infTypeFloat, inflib::typeFloat},
      {"infTypeSmallfloat", infTypeSmallfloat, inflib::typeSmallfloat},
      {"infTypeDecimal", infTypeDecimal, inflib::typeDecimal},
      {"infTypeSerial", infTypeSerial, inflib::typeSerial},
      {"infTypeDate", infTypeDate, inflib::typeDate},
      {"infTypeMoney", infTypeMoney, inflib::typeMoney},
      {"infTypeDatetime", infTypeDatetime, inflib::typeDatetime},
      {"infTypeByte", infTypeByte, inflib::typeByte},
      {"infTypeText", infTypeText, inflib::typeText},
      {"infTypeVarchar", infTypeVarchar, inflib::typeVarchar},
      {"infTypeInterval", infTypeInterval, inflib::typeInterval},
      {"infTypeMask", infTypeMask, inflib::typeMask},
      {"infTypeNotNull", infTypeNotNull, inflib::typeNotNull},
      {"infHostChar", infHostChar, inflib::hostChar},
      {"infHostVarchar", infHostVarchar, inflib::hostVarchar},
      {"infDecimalPositive", infDecimalPositive, inflib::decimalPositive},
      {"infDecimalNegative", infDecimalNegative, inflib::decimalNegative},
      {"infDecimalNull", infDecimalNull, inflib::decimalNull},
      {"infDecimalMaxDigits", infDecimalMaxDigits, inflib::decimalMaxDigits},
      {"infFloatingScale", infFloatingScale, inflib::floatingScale},
      {"infFieldYear", infFieldYear, inflib::fieldYear},
      {"infFieldMonth", infFieldMonth, inflib::fieldMonth},
      {"infFieldDay", infFieldDay, inflib::fieldDay},
      {"infFieldHour", infFieldHour, inflib::fieldHour},
      {"infFieldMinute", infFieldMinute, inflib::fieldMinute},
      {"infFieldSecond", infFieldSecond, inflib::fieldSecond},
      {"infFieldFraction1", infFieldFraction1, inflib::fieldFraction1},
      {"infFieldFraction", infFieldFraction, inflib::fieldFraction},
      {"infFieldFraction5", infFieldFraction5, inflib::fieldFraction5},
      {"infQualifier(19, YEAR, FRACTION(5))", infQualifier(19, infFieldYear, infFieldFraction5),
       inflib::qualifier(19, inflib::fieldYear, inflib::fieldFraction5)},
      {"infQualifierFirst", infQualifierFirst(0x1234), inflib::qualifierFirst(0x1234)},
      {"infQualifierLast", infQualifierLast(0x1234), inflib::qualifierLast(0x1234)},
      {"infDtimeTextBytes", infDtimeTextBytes, inflib::dtimeTextBytes},
      {"infIntervalTextBytes", infIntervalTextBytes, inflib::intervalTextBytes},
      {"infLocatorMemory", infLocatorMemory, inflib::locatorMemory},
      {"infConnectFieldBytes", infConnectFieldBytes, inflib::connectFieldBytes},
      {"infConnectFieldChars", infConnectFieldChars, inflib::connectFieldChars},
      {"infConnectNoValue", infConnectNoValue, inflib::connectNoValue},
      {"infLocateCursor", infLocateCursor, inflib::locateCursor},
      {"infLocateStatement", infLocateStatement, inflib::locateStatement},
      {"infLocateFree", infLocateFree, inflib::locateFree},
      {"infCursorWithHold", infCursorWithHold, inflib::cursorWithHold},
      {"infFetchNext", infFetchNext, inflib::fetchNext},
  };
  // The whole table goes to one call, so pinning another constant means adding one entry.
  kvExpectPinned(constants);
}

TEST(InfClientTest, TheStructuresAreLaidOutAsTheLibrarys) {
  // Each size is compared next to the field positions. A field present on one side only, or
  // different padding, changes the size even where every listed field still agrees.
  EXPECT_EQ(sizeof(InfSqlca), sizeof(inflib::Sqlca));
  KV_EXPECT_SAME_FIELD(InfSqlca, inflib::Sqlca, sqlcode);
  KV_EXPECT_SAME_FIELD(InfSqlca, inflib::Sqlca, sqlerrm);
  KV_EXPECT_SAME_FIELD(InfSqlca, inflib::Sqlca, sqlerrp);
  KV_EXPECT_SAME_FIELD(InfSqlca, inflib::Sqlca, sqlerrd);
  KV_EXPECT_SAME_FIELD(InfSqlca, inflib::Sqlca, sqlwarn);
  // The decimal value's exponent, sign, digit count and digit array are each named.
  EXPECT_EQ(sizeof(InfDecimal), sizeof(inflib::Decimal));
  KV_EXPECT_SAME_FIELD(InfDecimal, inflib::Decimal, exponent);
  KV_EXPECT_SAME_FIELD(InfDecimal, inflib::Decimal, sign);
  KV_EXPECT_SAME_FIELD(InfDecimal, inflib::Decimal, digitCount);
  KV_EXPECT_SAME_FIELD(InfDecimal, inflib::Decimal, digits);
  // The date type is compared by size alone; no fields are named for it.
  EXPECT_EQ(sizeof(InfDate), sizeof(inflib::Date));
  // The datetime value checks the qualifier and the value it qualifies.
  EXPECT_EQ(sizeof(InfDtime), sizeof(inflib::Dtime));
  KV_EXPECT_SAME_FIELD(InfDtime, inflib::Dtime, qualifier);
  KV_EXPECT_SAME_FIELD(InfDtime, inflib::Dtime, value);
  // Every locator field named here is held against inflib's field of the same name.
  EXPECT_EQ(sizeof(InfLocator), sizeof(inflib::Locator));
  KV_EXPECT_SAME_FIELD(InfLocator, inflib::Locator, kind);
  KV_EXPECT_SAME_FIELD(InfLocator, inflib::Locator, indicator);
  KV_EXPECT_SAME_FIELD(InfLocator, inflib::Locator, type);
  KV_EXPECT_SAME_FIELD(InfLocator, inflib::Locator, size);
  KV_EXPECT_SAME_FIELD(InfLocator, inflib::Locator, status);
  KV_EXPECT_SAME_FIELD(InfLocator, inflib::Locator, bufferSize);
  KV_EXPECT_SAME_FIELD(InfLocator, inflib::Locator, buffer);
  // The column descriptor's type, length, data, indicator and name.
  EXPECT_EQ(sizeof(InfSqlvar), sizeof(inflib::Sqlvar));
  KV_EXPECT_SAME_FIELD(InfSqlvar, inflib::Sqlvar, sqltype);
  KV_EXPECT_SAME_FIELD(InfSqlvar, inflib::Sqlvar, sqllen);
  KV_EXPECT_SAME_FIELD(InfSqlvar, inflib::Sqlvar, sqldata);
  KV_EXPECT_SAME_FIELD(InfSqlvar, inflib::Sqlvar, sqlind);
  KV_EXPECT_SAME_FIELD(InfSqlvar, inflib::Sqlvar, sqlname);
  // The descriptor checks its count and its sqlvar field, besides its size.
  EXPECT_EQ(sizeof(InfSqlda), sizeof(inflib::Sqlda));
  KV_EXPECT_SAME_FIELD(InfSqlda, inflib::Sqlda, sqld);
  KV_EXPECT_SAME_FIELD(InfSqlda, inflib::Sqlda, sqlvar);
  // The connect block holds host, user and password with their lengths, then service and protocol.
  EXPECT_EQ(sizeof(InfConnectBlock), sizeof(inflib::ConnectBlock));
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, host);
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, hostLength);
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, user);
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, userLength);
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, password);
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, passwordLength);
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, service);
  KV_EXPECT_SAME_FIELD(InfConnectBlock, inflib::ConnectBlock, protocol);
  // The fetch specification holds a direction and a row.
  EXPECT_EQ(sizeof(InfFetchSpec), sizeof(inflib::FetchSpec));
  KV_EXPECT_SAME_FIELD(InfFetchSpec, inflib::FetchSpec, direction);
  KV_EXPECT_SAME_FIELD(InfFetchSpec, inflib::FetchSpec, row);
}

}  // namespace
