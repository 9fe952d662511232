// The driver's statement of the Ingres run time (its client header) held
// against the stand-in run time's own statement of it
// (tests/standins/ingres/ing4_library.h, written apart from the driver):
// every SQLCODE, type code and call number the driver relies on, and the
// SQLCA's and the descriptor areas' layouts field by field. A constant
// mistyped on the driver's side fails here even where no end-to-end test
// reaches it.
#include "drivers/ingres/client/ing4_client.h"
#include "tests/standins/ingres/ing4_library.h"
#include "tests/util/pin_support.h"

#include <gtest/gtest.h>

namespace {

TEST(Ing4ClientTest, EveryConstantIsTheRunTimes) {
  const KvPinnedConstant constants[] = {
      {"ing4TypeDate", ing4TypeDate, ing4lib::typeDate},
      {"ing4TypeMoney", ing4TypeMoney, ing4lib::typeMoney},
      {"ing4TypeChar", ing4TypeChar, ing4lib::typeChar},
      {"ing4TypeVarchar", ing4TypeVarchar, ing4lib::typeVarchar},
      {"ing4TypeInteger", ing4TypeInteger, ing4lib::typeInteger},
      {"ing4TypeFloat", ing4TypeFloat, ing4lib::typeFloat},
      {"ing4TypeString", ing4TypeString, ing4lib::typeString},
      {"ing4SqlcodeNoRows", ing4SqlcodeNoRows, ing4lib::sqlcodeNoRows},
      {"ing4SessionAttribute", ing4SessionAttribute, ing4lib::sessionAttribute},
      {"ing4XactRollback", ing4XactRollback, ing4lib::xactRollback},
      {"ing4XactCommit", ing4XactCommit, ing4lib::xactCommit},
      {"ing4DefineBegin", ing4DefineBegin, ing4lib::defineBegin},
      {"ing4DefineEnd", ing4DefineEnd, ing4lib::defineEnd},
      {"ing4ExecRun", ing4ExecRun, ing4lib::execRun},
      {"ing4SqldaBytes(1)", long(ing4SqldaBytes(1)), long(ing4lib::sqldaBytes(1))},
      {"ing4SqldaBytes(35)", long(ing4SqldaBytes(35)), long(ing4lib::sqldaBytes(35))},
  };
  kvExpectPinned(constants);
}

TEST(Ing4ClientTest, TheSqlcaAndDescriptorAreasAreLaidOutAsTheRunTimes) {
  EXPECT_EQ(sizeof(Ing4Sqlca), sizeof(ing4lib::Sqlca));
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlcaid);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlcabc);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlcode);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlerrm);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlerrm.sqlerrml);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlerrm.sqlerrmc);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlerrp);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlerrd);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlwarn);
  KV_EXPECT_SAME_FIELD(Ing4Sqlca, ing4lib::Sqlca, sqlext);
  EXPECT_EQ(sizeof(Ing4SqlVar), sizeof(ing4lib::SqlVar));
  KV_EXPECT_SAME_FIELD(Ing4SqlVar, ing4lib::SqlVar, sqltype);
  KV_EXPECT_SAME_FIELD(Ing4SqlVar, ing4lib::SqlVar, sqllen);
  KV_EXPECT_SAME_FIELD(Ing4SqlVar, ing4lib::SqlVar, sqldata);
  KV_EXPECT_SAME_FIELD(Ing4SqlVar, ing4lib::SqlVar, sqlind);
  KV_EXPECT_SAME_FIELD(Ing4SqlVar, ing4lib::SqlVar, sqlname.sqlnamel);
  KV_EXPECT_SAME_FIELD(Ing4SqlVar, ing4lib::SqlVar, sqlname.sqlnamec);
  EXPECT_EQ(sizeof(Ing4Sqlda), sizeof(ing4lib::Sqlda));
  KV_EXPECT_SAME_FIELD(Ing4Sqlda, ing4lib::Sqlda, sqldaid);
  KV_EXPECT_SAME_FIELD(Ing4Sqlda, ing4lib::Sqlda, sqldabc);
  KV_EXPECT_SAME_FIELD(Ing4Sqlda, ing4lib::Sqlda, sqln);
  KV_EXPECT_SAME_FIELD(Ing4Sqlda, ing4lib::Sqlda, sqld);
  KV_EXPECT_SAME_FIELD(Ing4Sqlda, ing4lib::Sqlda, sqlvar);
}

}  // namespace
