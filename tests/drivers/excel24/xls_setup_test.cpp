// The directory of an Excel 2-4 data source is stored without trailing
// separators: the text of the setup dialog's control, and the Database
// item of ConfigDSN's attribute list when no dialog runs.
#include "drivers/excel/xls_setup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XlsSetup, TrimDirectory) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {{"/data/sheets/", "/data/sheets"}, {"/data/sheets//", "/data/sheets"}, {"C:\\DATA\\\\", "C:\\DATA"},
               {"/data/sheets", "/data/sheets"},  {"/", "/"},                         {"///", "/"},
               {"\\", "\\"},                      {"", ""},                           {"sheets/", "sheets"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    text.push_back('\0');
    xlsTrimDirectory(reinterpret_cast<unsigned char*>(&text[0]));
    EXPECT_STREQ(text.c_str(), c.stored) << c.text;
  }
}

TEST(XlsSetup, TrimDatabaseAttribute) {
  // Lists with their items' ends written as "|"; "" in the result: unchanged.
  struct Case {
    const char* list;
    const char* result;
  } cases[] = {
      {"DSN=X|Database=/data/sheets/|ScanRows=5||", "DSN=X|Database=/data/sheets|ScanRows=5||"},
      {"database = /data/sheets// |DSN=X||", "database =/data/sheets|DSN=X||"},
      {"DSN=X|Database=/data/sheets||", ""},
      {"DSN=X|Database=/||", ""},
      {"DSN=X|Database=// ||", "DSN=X|Database=/||"},
      {"DSN=X|Description=notes/||", ""},
      {"DSN=X|DatabaseX=/a/||", ""},
      {"||", ""},
  };
  for (const Case& c : cases) {
    std::string list = c.list;
    for (char& ch : list)
      if (ch == '|') ch = '\0';
    std::string result = xlsTrimDatabaseAttribute(list.c_str());
    for (char& ch : result)
      if (ch == '\0') ch = '|';
    EXPECT_EQ(result, c.result) << c.list;
  }
  // A list without its end within 2048 bytes is left to the framework.
  std::string endless(3000, 'a');
  endless.insert(0, "Database=/x/");
  EXPECT_EQ(xlsTrimDatabaseAttribute(endless.c_str()), "");
  EXPECT_EQ(xlsTrimDatabaseAttribute(nullptr), "");
}

}  // namespace
