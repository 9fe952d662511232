// The driver's statement of the Oracle 7 call interface (its client header
// and value sizes) held against the stand-in library's own statement of it
// (tests/standins/oracle/or7_library.h, written apart from the driver): every
// Oracle code, data type, flag and format size the driver relies on, and the
// data areas' layouts field by field. A constant mistyped on the driver's
// side fails here even where no end-to-end test reaches it.
#include "drivers/oracle/client/or7_client.h"
#include "drivers/oracle/statement/or7_values.h"
#include "tests/standins/oracle/or7_library.h"
#include "tests/util/pin_support.h"

#include <gtest/gtest.h>

namespace {

TEST(Or7ClientTest, EveryConstantIsTheLibrarys) {
  const KvPinnedConstant constants[] = {
      {"or7CodeNoData", or7CodeNoData, or7lib::codeNoData},
      {"or7CodeTruncated", or7CodeTruncated, or7lib::codeTruncated},
      {"or7CodeNoMoreColumns", or7CodeNoMoreColumns, or7lib::codeNoMoreColumns},
      {"or7CodeNotQuery", or7CodeNotQuery, or7lib::codeNotQuery},
      {"or7CodeLinkNotOpen", or7CodeLinkNotOpen, or7lib::codeLinkNotOpen},
      {"or7CodeLinkFailed", or7CodeLinkFailed, or7lib::codeLinkFailed},
      {"or7CodeNotLoggedOn", or7CodeNotLoggedOn, or7lib::codeNotLoggedOn},
      {"or7CodeLinkLost", or7CodeLinkLost, or7lib::codeLinkLost},
      {"or7CodeNotConnected", or7CodeNotConnected, or7lib::codeNotConnected},
      {"or7WarningAny", or7WarningAny, or7lib::warningAny},
      {"or7WarningCompileErrors", or7WarningCompileErrors, or7lib::warningCompileErrors},
      {"or7TypeVarchar2", or7TypeVarchar2, or7lib::typeVarchar2},
      {"or7TypeNumber", or7TypeNumber, or7lib::typeNumber},
      {"or7TypeVarnum", or7TypeVarnum, or7lib::typeVarnum},
      {"or7TypeLong", or7TypeLong, or7lib::typeLong},
      {"or7TypeVarchar", or7TypeVarchar, or7lib::typeVarchar},
      {"or7TypeRowid", or7TypeRowid, or7lib::typeRowid},
      {"or7TypeDate", or7TypeDate, or7lib::typeDate},
      {"or7TypeVarraw", or7TypeVarraw, or7lib::typeVarraw},
      {"or7TypeRaw", or7TypeRaw, or7lib::typeRaw},
      {"or7TypeLongRaw", or7TypeLongRaw, or7lib::typeLongRaw},
      {"or7TypeLongVarchar", or7TypeLongVarchar, or7lib::typeLongVarchar},
      {"or7TypeLongVarraw", or7TypeLongVarraw, or7lib::typeLongVarraw},
      {"or7TypeChar", or7TypeChar, or7lib::typeChar},
      {"or7TypeCharz", or7TypeCharz, or7lib::typeCharz},
      {"or7NumberMaxBytes", or7NumberMaxBytes, or7lib::numberMaxBytes},
      {"or7VarnumMaxBytes", or7VarnumMaxBytes, or7lib::varnumMaxBytes},
      {"or7DateBytes", or7DateBytes, or7lib::dateBytes},
  };
  kvExpectPinned(constants);
}

TEST(Or7ClientTest, TheDataAreasAreLaidOutAsTheLibrarys) {
  EXPECT_EQ(sizeof(Or7RowId), sizeof(or7lib::RowId));
  KV_EXPECT_SAME_FIELD(Or7RowId, or7lib::RowId, blockNumber);
  KV_EXPECT_SAME_FIELD(Or7RowId, or7lib::RowId, rowNumber);
  KV_EXPECT_SAME_FIELD(Or7RowId, or7lib::RowId, fileNumber);
  EXPECT_EQ(sizeof(Or7DataArea), sizeof(or7lib::DataArea));
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, returnCode);
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, functionCode);
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, rowsProcessed);
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, parseErrorOffset);
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, warningFlags);
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, rowId);
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, osError);
  KV_EXPECT_SAME_FIELD(Or7DataArea, or7lib::DataArea, library);
  EXPECT_EQ(sizeof(Or7Hda), sizeof(or7lib::HostDataArea));
  KV_EXPECT_SAME_FIELD(Or7Hda, or7lib::HostDataArea, library);
}

}  // namespace
