// The dBASE driver's own dialogs played from scripts: the Define Table
// dialog over a directory of index files (which controls each kind of
// index file offers, the section of RERUZ.INI that OK writes and Cancel
// leaves alone), the tables chosen with the open-file dialog, and the setup
// dialog's rule for the database directory. The setup dialog itself runs
// through unixODBC's installer in the end-to-end tests.
#include "drivers/dbase/setup/dbf_setup.h"

#include "platform/headless/headless_dialog_script.h"
#include "tests/util/test_support.h"
#include "util/error_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char module[] = "dbase-dialogs";  // any address names a module

class DbfDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.make("kvdbfsetup"));
    uint16_t count = 0;
    const KvDialogTemplate* templates = dbfDialogTemplates(&count);
    ASSERT_EQ(kvRegisterDialogTemplates(module, templates, count), kvSuccess);
    dbfSetDialogModule(module);
    KvErrorKeeper::setErrorList(&errors_);
    for (const char* name : {"EMP.DBF", "OTHER.dbf", "EMP.NDX", "NAME.NTX", "notes.txt"}) writeFile(path(name), "x");
    const std::string index = std::string(KV_TEST_DATA) + "/index/";
    writeFile(path("EMP.MDX"), readFile(index + "hand.mdx"));
    writeFile(path("EMP.CDX"), readFile(index + "hand.cdx"));
  }
  void TearDown() override {
    kvIgnoreStatus(kvSetDialogScript(nullptr));
    kvUnregisterDialogTemplates(module);
    KvErrorKeeper::giveUpErrorList();
  }
  std::string path(const std::string& name) const { return dir_.path(name); }
  std::string ini() const { return readFile(path("RERUZ.INI")); }
  // The entries of a section of RERUZ.INI, sorted (the order of keys in
  // the file is the INI writer's); empty when the file has no such section.
  std::vector<std::string> section(const std::string& name) const {
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    for (char c : ini() + "\n") {
      if (c == '\r') continue;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty() && line[0] == '[') inside = line == "[" + name + "]";
      else if (inside && !line.empty()) lines.push_back(line);
      line.clear();
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Plays script over dbfDefineTables; the result of the call.
  int play(const std::string& script, const char* table) {
    EXPECT_EQ(kvSetDialogScript(kvU(script.c_str())), kvSuccess);
    const int result = dbfDefineTables(nullptr, kvU(dir_.name().c_str()), table ? kvU(table) : nullptr);
    EXPECT_EQ(kvDialogScriptBlocksLeft(), 0u) << script;
    return result;
  }

  ScratchDirectory dir_;
  KvErrorList errors_{nullptr, 1};
};

TEST_F(DbfDialogTest, EachKindOfIndexFileOffersItsControlsAndOkWritesTheSection) {
  ASSERT_EQ(play("dialog Define Table\n"
                 "expect 202 EMP.DBF\n"
                 "expect-check 311 0\n"
                 "expect-enabled 204 0\n"
                 "expect-enabled 207 0\n"
                 "select 203 EMP.NDX\n"
                 "expect-enabled 204 1\n"
                 "expect-enabled 207 0\n"
                 "check 204\n"
                 "check 205\n"
                 "select 203 NAME.NTX\n"
                 "expect-check 204 0\n"
                 "expect-check 205 0\n"
                 "check 204\n"
                 // A multi-tag file: its tags, no file Unique.
                 "select 203 EMP.MDX\n"
                 "expect-enabled 207 1\n"
                 "select 207 AMOUNT\n"
                 "expect-check 206 0\n"
                 "check 206\n"
                 "select 203 EMP.CDX\n"
                 "select 207 CITY\n"
                 "check 206\n"
                 // Back to the first file: what was set is shown again.
                 "select 203 EMP.NDX\n"
                 "expect-check 204 1\n"
                 "expect-check 205 1\n"
                 "select 203 EMP.MDX\n"
                 "select 207 AMOUNT\n"
                 "expect-check 206 1\n"
                 "select 207 NAME\n"
                 "expect-check 206 0\n"
                 "check 311\n"
                 "ok\n",
                 "EMP.DBF"),
            0);
  // The file's Unique entry comes before its Maintain entry, files in the
  // order they were first set.
  EXPECT_EQ(section("EMP.DBF"),
            (std::vector<std::string>{"CHARSET=IBMPC", "MAINTAIN0=EMP.NDX", "MAINTAIN1=NAME.NTX", "NUMMAINTAINED=2",
                                      "NUMUNIQUE=3", "UNIQUE0=EMP.NDX", "UNIQUE1=EMP.MDX,AMOUNT",
                                      "UNIQUE2=EMP.CDX,CITY"}))
      << ini();
}

TEST_F(DbfDialogTest, HiddenAndDisabledControlsCannotBeWorked) {
  struct Case {
    const char* steps;
  } cases[] = {
      {"check 204\n"},                          // Maintain before a file is chosen
      {"select 203 EMP.MDX\ncheck 205\n"},      // file Unique of a multi-tag file
      {"select 203 EMP.NDX\nselect 207 NAME\n"},  // the tag box of a single-index file
      {"select 203 EMP.MDX\ncheck 206\n"},      // tag Unique with no tag chosen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    EXPECT_EQ(kvSetDialogScript(kvU((std::string("dialog 7\n") + c.steps + "ok\n").c_str())), kvSuccess);
    EXPECT_EQ(dbfDefineTables(nullptr, kvU(dir_.name().c_str()), kvU("EMP.DBF")), 1);
    EXPECT_EQ(ini(), "<missing>") << "nothing is written";
  }
}

TEST_F(DbfDialogTest, TheSectionOnDiskIsShownAndOkRewritesItWithoutFilesThatAreGone) {
  writeFile(path("RERUZ.INI"),
            "[emp.dbf]\r\nCHARSET=IBMPC\r\nNUMMAINTAINED=2\r\nMAINTAIN0=GONE.NDX\r\nMAINTAIN1=emp.ndx\r\n"
            "NUMUNIQUE=2\r\nUNIQUE0=EMP.MDX,NAME\r\nUNIQUE1=GONE.NDX\r\n\r\n[OTHER.DBF]\r\nCHARSET=ANSI\r\n");
  const std::string before = ini();
  const std::string shown =
      "dialog Define Table\n"
      "expect-check 311 1\n"
      "select 203 EMP.NDX\n"
      "expect-check 204 1\n"
      "expect-check 205 0\n"
      "select 203 EMP.MDX\n"
      "select 207 NAME\n"
      "expect-check 206 1\n";
  ASSERT_EQ(play(shown + "uncheck 311\ncancel\n", "EMP.DBF"), 0);
  EXPECT_EQ(ini(), before) << "Cancel writes nothing";

  ASSERT_EQ(play(shown + "ok\n", "EMP.DBF"), 0);
  EXPECT_EQ(section("EMP.DBF"), (std::vector<std::string>{"CHARSET=IBMPC", "MAINTAIN0=emp.ndx", "NUMMAINTAINED=1",
                                                           "NUMUNIQUE=1", "UNIQUE0=EMP.MDX,NAME"}))
      << ini();
  EXPECT_EQ(section("emp.dbf"), std::vector<std::string>()) << "the old section is gone";
  EXPECT_EQ(section("OTHER.DBF"), std::vector<std::string>{"CHARSET=ANSI"}) << "other tables keep their sections";
}

TEST_F(DbfDialogTest, TheFileDialogChoosesTablesUntilItIsCancelled) {
  ASSERT_EQ(play("dialog Open\n"
                 "expect 1088 " + dir_.name() + "\n"
                 "text 1152 EMP.DBF\n"
                 "ok\n"
                 "dialog Define Table\n"
                 "expect 202 EMP.DBF\n"
                 "check 311\n"
                 "ok\n"
                 // A file that does not exist keeps the dialog open.
                 "dialog Open\n"
                 "text 1152 nosuch.dbf\n"
                 "ok\n"
                 "text 1152 " + path("other.DBF") + "\n"
                 "ok\n"
                 "dialog Define Table\n"
                 "expect 202 OTHER.dbf\n"
                 "check 311\n"
                 "cancel\n"
                 "dialog Open\n"
                 "cancel\n",
                 nullptr),
            0);
  EXPECT_EQ(section("EMP.DBF"), std::vector<std::string>{"CHARSET=IBMPC"});
  EXPECT_EQ(section("OTHER.dbf"), std::vector<std::string>()) << "Cancel writes nothing";
}

TEST_F(DbfDialogTest, WithoutAScriptTheDialogCannotBeShown) {
  ASSERT_EQ(kvSetDialogScript(nullptr), kvSuccess);
  // The file dialog's failure reads as a cancel; the Define Table
  // dialog's is reported.
  EXPECT_EQ(dbfDefineTables(nullptr, kvU(dir_.name().c_str()), nullptr), 0);
  EXPECT_EQ(dbfDefineTables(nullptr, kvU(dir_.name().c_str()), kvU("EMP.DBF")), 1);
  EXPECT_EQ(ini(), "<missing>");
}

TEST(DbfSetupDirectoryTest, TrailingSlashesGoExceptTheRoot) {
  struct Case {
    const char* entered;
    const char* saved;
  } cases[] = {
      {"/data/", "/data"},   {"/data//", "/data"}, {"/data\\\\", "/data"}, {"/data", "/data"},
      {"/", "/"},            {"//", "/"},          {"\\", "\\"},           {"data/sub/", "data/sub"},
      {"", ""},
  };
  for (const Case& c : cases) {
    unsigned char text[64];
    std::strcpy(kvC(text), c.entered);
    dbfTrimDirectory(text);
    EXPECT_STREQ(kvC(text), c.saved) << c.entered;
  }
}

}  // namespace
