// KVTXT.INI: finding a table by its section or file name, reading a
// definition with its defaults and refusals, the messages of a column entry
// that lacks a part, and a definition written then read back.
#include "drivers/text/schema/txt_ini.h"
#include "drivers/text/text_message_ids.h"

#include "base/handles/base_error_list.h"
#include "util/error_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary directory and its own error list, so the number lastError
// reports comes only from calls made within that test.
class TxtIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // rather than a string literal; dir_ keeps the resulting name.
    char pattern[] = "/tmp/kvtxtiniXXXXXX";
    dir_ = mkdtemp(pattern);
    // This registers list_ so that messages raised by TxtIni land where lastError reads them;
    // TearDown gives the list up before the fixture and list_ are destroyed.
    KvErrorKeeper::setErrorList(&list_);
  }
  void TearDown() override {
    KvErrorKeeper::giveUpErrorList();
    std::filesystem::remove_all(dir_);
  }
  // The file is written in binary mode so that "\r\n" and single "\n" line ends reach it
  // unchanged. The temporary stream closes at the end of the statement, so the file is complete
  // before open runs.
  void writeIni(const std::string& text) { std::ofstream(dir_ + "/KVTXT.INI", std::ios::binary) << text; }
  TxtIni& open() {
    // EXPECT is used instead of ASSERT because a gtest ASSERT cannot appear in a function that
    // returns a reference.
    EXPECT_EQ(ini_.open(reinterpret_cast<const unsigned char*>(dir_.c_str())), kvSuccess);
    return ini_;
  }
  // An empty result means no table matched, as with "other.txt" or with no KVTXT.INI at all.
  std::string find(const char* name) {
    std::string section;
    EXPECT_EQ(open().findTable(reinterpret_cast<const unsigned char*>(name), &section), kvSuccess);
    return section;
  }
  uint16_t lastError() { return KvErrorKeeper::getLastErrorNumber(); }

  std::string dir_;
  KvErrorList list_{nullptr, 1};
  TxtIni ini_;
};

TEST_F(TxtIniTest, FindsTablesBySectionOrFileName) {
  writeIni("[Defined Tables]\r\nCUSTOMER.TXT=CUSTOMERS\r\n\r\n[CUSTOMERS]\r\nFILE=CUSTOMER.TXT\r\n\r\n"
           "[loose]\r\nFILE=loose.csv\r\n");
  EXPECT_EQ(find("CUSTOMERS"), "CUSTOMERS");
  // The file name is matched regardless of case, through the [Defined Tables] entry
  // CUSTOMER.TXT=CUSTOMERS.
  EXPECT_EQ(find("customer.txt"), "CUSTOMERS");
  EXPECT_EQ(find("loose"), "loose");  // a section [Defined Tables] does not list
  EXPECT_EQ(find("other.txt"), "");
  std::vector<std::string> tables, files;
  // Only [Defined Tables] entries are listed, so [loose] appears in neither list even though find
  // locates it by its section name.
  ASSERT_EQ(open().listTables(&tables, &files), kvSuccess);
  EXPECT_EQ(tables, (std::vector<std::string>{"CUSTOMERS"}));
  EXPECT_EQ(files, (std::vector<std::string>{"CUSTOMER.TXT"}));
  // No file at all: nothing is defined.
  std::filesystem::remove(dir_ + "/KVTXT.INI");
  EXPECT_EQ(find("CUSTOMERS"), "");
}

TEST_F(TxtIniTest, DefaultsOfATableSection) {
  // In [t], field B reads as precision 5, scale 2, length 7, offset 20. FIELD4 is never reached
  // because FIELD3 is absent.
  writeIni("[t]\nFILE=t.txt\nFIELD1=A,VARCHAR,20,0,20,0,\nFIELD2=B,NUMERIC,5,2,7,20,\nFIELD4=D,VARCHAR,1,0,1,0,\n"
           "[u]\nFILE=u.txt\nFLN=0\nTT=character\nCharset=ansi\nFIELD1=D,DATE,10,0,10,0,\n"
           "[v]\nFILE=v.txt\nTT=Character\nDC=;\nFIELD1=A,VARCHAR,1,0,1,0,\n");
  TxtTableDef def;
  // The same def is reused for [u] and [v], so these checks expect readTable to replace the
  // columns and settings rather than add to them. Otherwise columns[0] for [u] would still be A.
  ASSERT_EQ(open().readTable("t", &def), kvSuccess);
  EXPECT_EQ(def.file, "t.txt");
  EXPECT_TRUE(def.firstLineNames);  // absent FLN reads as true
  EXPECT_EQ(def.tableType, uint32_t(txtTableComma));
  EXPECT_TRUE(def.oem);  // absent Charset reads as IBMPC
  ASSERT_EQ(def.columns.size(), 2u);  // FIELD3 missing ends the list
  EXPECT_EQ(def.columns[0].name, "A");
  EXPECT_EQ(def.columns[0].precision, 20u);
  EXPECT_EQ(def.columns[0].length, 20u);
  EXPECT_EQ(def.columns[0].mask[0], 0);
  EXPECT_EQ(def.columns[1].type, 'N');
  EXPECT_EQ(def.columns[1].scale, 2);
  EXPECT_EQ(def.columns[1].offset, 20u);

  // In [u], FLN=0 turns the names line off, the lower-case TT=character still selects the
  // character type, and Charset=ansi clears oem.
  ASSERT_EQ(open().readTable("u", &def), kvSuccess);
  EXPECT_FALSE(def.firstLineNames);
  EXPECT_EQ(def.tableType, uint32_t(txtTableCharacter));
  EXPECT_EQ(def.delimiter, ',');  // no DC: a comma
  EXPECT_FALSE(def.oem);
  // A date without a mask takes yyyy-mm-dd, and 50 bytes in a delimited file.
  EXPECT_EQ(def.columns[0].type, 'D');
  EXPECT_EQ(def.columns[0].length, uint32_t(txtDateColumnBytes));
  EXPECT_EQ(def.columns[0].mask[0], txtTokYear4);
  ASSERT_EQ(open().readTable("v", &def), kvSuccess);
  EXPECT_EQ(def.delimiter, ';');
  // The code sets the section's Charset names, in any case; empty is 437.
  for (const auto& [charset, oem] : {std::pair<const char*, bool>{"ANSI", false}, {"IBMPC", true}, {"oem", true},
                                     {"", true}}) {
    // The file is rewritten on every pass, and open runs before each readTable, so each charset is
    // read on its own.
    writeIni(std::string("[w]\nFILE=w.txt\nCharset=") + charset + "\nFIELD1=A,VARCHAR,1,0,1,0,\n");
    ASSERT_EQ(open().readTable("w", &def), kvSuccess) << charset;
    EXPECT_EQ(def.oem, oem) << charset;
  }
}

TEST_F(TxtIniTest, RefusesEntriesThatWouldMisreadTheFile) {
  // Each case writes a single section [t] and expects readTable to fail with exactly this message.
  struct Case {
    const char* section;
    uint16_t message;
  } cases[] = {
      {"FILE=t.txt\nFIELD1=A\n", msgTxtIniNoName},
      {"FILE=t.txt\nFIELD1=A,VARCHAR\n", msgTxtIniNoPrecision},
      {"FILE=t.txt\nFIELD1=A,VARCHAR,5\n", msgTxtIniNoScale},
      {"FILE=t.txt\nFIELD1=A,VARCHAR,5,0\n", msgTxtIniNoLength},
      {"FILE=t.txt\nFIELD1=A,VARCHAR,5,0,5\n", msgTxtIniNoOffset},
      {"FILE=t.txt\nFIELD1=A,VARCHAR,5,0,5,0\n", msgTxtIniNoMask},
      {"FILE=t.txt\nFIELD1=A,varchar,5,0,5,0,\n", msgTxtIniBadType},
      {"FILE=t.txt\nFIELD1=A,DATE,10,0,10,0,q\n", msgTxtMaskInvalid},
      {"FILE=../t.txt\nFIELD1=A,VARCHAR,5,0,5,0,\n", msgTxtIniBadValue},
      {"FILE=/etc/passwd\nFIELD1=A,VARCHAR,5,0,5,0,\n", msgTxtIniBadValue},
      {"FIELD1=A,VARCHAR,5,0,5,0,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nTT=Character\nDC=\"\nFIELD1=A,VARCHAR,5,0,5,0,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nFIELD1=A,VARCHAR,65535,0,65535,0,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nFIELD1=A,VARCHAR,5,0,5,4294967295,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nFIELD1=A,VARCHAR,5,0,0,0,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nFIELD1=A,NUMERIC,40,0,40,0,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nFIELD1= ,VARCHAR,5,0,5,0,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nCharset=UTF-8\nFIELD1=A,VARCHAR,5,0,5,0,\n", msgTxtIniBadValue},
      {"FILE=t.txt\nCharset=WINDOWS\nFIELD1=A,VARCHAR,5,0,5,0,\n", msgTxtIniBadValue},
  };
  // The first six cases cut the entry one part shorter each time, and each one names the first
  // missing part. Even an empty mask needs its trailing comma. The type word is case-sensitive
  // ("varchar" is refused), unlike TT.
  for (const Case& c : cases) {
    writeIni(std::string("[t]\n") + c.section);
    // The list is cleared first so that lastError reflects only this case's readTable.
    list_.clearErrors();
    TxtTableDef def;
    EXPECT_EQ(open().readTable("t", &def), kvFailure) << c.section;
    EXPECT_EQ(lastError(), c.message) << c.section;
  }
}

TEST_F(TxtIniTest, AWrittenDefinitionReadsBack) {
  TxtTableDef def;
  def.file = "orders.txt";
  def.firstLineNames = true;
  def.tableType = txtTableCharacter;
  def.delimiter = '|';
  def.oem = true;
  TxtColumnDef id;
  id.name = "ID";
  id.type = 'N';
  id.precision = 5;
  id.length = 7;
  TxtColumnDef placed;
  placed.name = "PLAC\xC9";  // E acute: written in code page 437, read back in 1252
  placed.type = 'D';
  placed.precision = 10;
  placed.length = 10;
  placed.offset = 7;
  ASSERT_EQ(txtCompileMask(reinterpret_cast<const unsigned char*>("Mmm d, yyyy"), placed.mask), kvSuccess);
  def.columns = {id, placed};
  ASSERT_EQ(open().writeTable("ORDERS", def), kvSuccess);
  // A second write of the same table is refused.
  EXPECT_EQ(open().writeTable("ORDERS", def), kvFailure);
  EXPECT_EQ(lastError(), msgTxtTableExists);
  EXPECT_EQ(find("orders.txt"), "ORDERS");
  TxtTableDef back;
  ASSERT_EQ(open().readTable("ORDERS", &back), kvSuccess);
  EXPECT_EQ(back.file, "orders.txt");
  EXPECT_TRUE(back.firstLineNames);
  EXPECT_EQ(back.tableType, uint32_t(txtTableCharacter));
  EXPECT_EQ(back.delimiter, '|');
  EXPECT_TRUE(back.oem);
  ASSERT_EQ(back.columns.size(), 2u);
  EXPECT_EQ(back.columns[1].name, "PLAC\xC9");
  EXPECT_STREQ(reinterpret_cast<char*>(back.columns[1].mask), reinterpret_cast<char*>(placed.mask));
  std::ifstream in(dir_ + "/KVTXT.INI", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Because oem is true, É is stored as byte 0x90. The parts run name, type, precision, scale,
  // length, offset, mask, and since the mask comes last its comma stays inside it.
  EXPECT_NE(text.find("FIELD2=PLAC\x90,DATE,10,0,10,7,Mmm d, yyyy"), std::string::npos) << text;
}

TEST_F(TxtIniTest, ColumnNamesTheFileCannotHoldAreRefusedAndNothingIsWritten) {
  // The failing cases compare the file byte for byte with this text, so any partly written
  // replacement would show up.
  const std::string before = "[Defined Tables]\r\nold.txt=OLD\r\n\r\n[OLD]\r\nFILE=old.txt\r\n";
  struct Case {
    const char* name;
    bool usable;
  } cases[] = {{"PRICE", true},   {"UNIT PRICE", true}, {"A,B", false}, {"[A]", false},
               {"A]", false},     {"[A", false},         {"A[B", false},      {"TAB\tBED", false},
               {"LINE\nFEED", false}, {"\x7f", false},  {"PLAC\xC9", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni(before);
    list_.clearErrors();
    TxtTableDef def;
    def.file = "new.txt";
    TxtColumnDef column;
    column.name = c.name;
    column.precision = column.length = 5;
    def.columns = {column};
    // The name check on its own must agree with the outcome of replaceTable. Space and byte 0xC9
    // are allowed, while comma, brackets, tab, line feed and 0x7F are not.
    EXPECT_EQ(txtCheckColumnName(c.name), c.usable ? kvSuccess : kvFailure);
    // The replacement of OLD goes as a whole or not at all.
    EXPECT_EQ(open().replaceTable({"OLD"}, "NEW", def), c.usable ? kvSuccess : kvFailure);
    std::ifstream in(dir_ + "/KVTXT.INI", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (c.usable) {
      // After a successful replacement, old.txt no longer leads to any table and new.txt leads to
      // NEW.
      EXPECT_EQ(find("old.txt"), "");
      EXPECT_EQ(find("new.txt"), "NEW");
    } else {
      EXPECT_EQ(lastError(), 4020);
      EXPECT_EQ(text, before);
    }
  }
}

}  // namespace
