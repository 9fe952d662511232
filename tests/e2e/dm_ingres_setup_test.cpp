// The Ingres driver's data-source setup through unixODBC's installer:
// ConfigDSN's keys written without a window (with their defaults), and
// through the scripted setup dialog, whose yield-procedure list is not the
// user's to choose.
#include "ingres_dm_fixture.h"

#include <odbcinst.h>

namespace {

TEST_F(IngresTest, ConfigDsnWritesItsKeysWithTheirDefaults) {
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "KvIngres",
                                  "DSN=IngMade\0ServerName=II\0Database=demo\0Options=-lock\0"));
  struct Key {
    const char* key;
    const char* value;
  };
  const Key keys[] = {{"ServerName", "II"}, {"Database", "demo"},        {"Options", "-lock"},
                      {"Servers", ""},      {"YieldProc", "2"}, {"Description", ""}};  // a list item's value, not its text
  for (const Key& k : keys) EXPECT_EQ(iniValue("IngMade", k.key), k.value) << k.key;
  SQLHSTMT stmt = connect("IngMade");
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 7369"), std::vector<std::string>{"SMITH"});
  const auto connects = calls("IIsqConnect");
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects.back().arg("options"), "-lock");
}

TEST_F(IngresTest, TheSetupDialogWritesWhatWasTyped) {
  dialogScript("dialog ODBC INGRES 6.4/04 Driver Setup\n"
               "text 401 IngDialog\n"
               "text 402 made in the dialog\n"
               "text 305 II\n"
               "text 301 demo\n"
               "text 306 II,OTHER\n"
               "expect-enabled 307 0\n"
               "expect 307 2 - Default\n"
               "ok\n");
  EXPECT_TRUE(SQLConfigDataSource(reinterpret_cast<HWND>(0x1), ODBC_ADD_DSN, "KvIngres", "\0"));
  EXPECT_EQ(iniValue("IngDialog", "Description"), "made in the dialog");
  EXPECT_EQ(iniValue("IngDialog", "ServerName"), "II");
  EXPECT_EQ(iniValue("IngDialog", "Database"), "demo");
  EXPECT_EQ(iniValue("IngDialog", "Servers"), "II,OTHER");
  EXPECT_EQ(iniValue("IngDialog", "YieldProc"), "2");
  connect("IngDialog");
}

}  // namespace
