// Guessing a definition from a file's bytes: the date and number tests one
// value at a time, column names from the first line, the scan of a whole
// file, a given definition laid over the guess, and the definition a
// statement gives (its layouts and every message).
#include "drivers/text/guess/txt_guess.h"
#include "drivers/text/statement/txt_sql_def.h"
#include "drivers/text/text_message_ids.h"

#include "base/handles/base_error_list.h"
#include "flat/flat_message_ids.h"
#include "util/error_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class MemorySource : public TxtByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) override {
    *got = 0;
    if (offset >= bytes_.size()) return kvSuccess;
    *got = uint32_t(std::min<uint64_t>(length, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, *got);
    return kvSuccess;
  }

 private:
  std::string bytes_;
};

class TxtGuessTest : public ::testing::Test {
 protected:
  void SetUp() override { KvErrorKeeper::setErrorList(&list_); }
  void TearDown() override { KvErrorKeeper::giveUpErrorList(); }
  uint16_t lastError() { return KvErrorKeeper::getLastErrorNumber(); }

  TxtTableDef guess(const std::string& bytes, bool names = true, uint32_t scanRows = 25, bool dayFirst = false,
                    const TxtTableDef* given = nullptr, KvStatus* status = nullptr) {
    MemorySource source(bytes);
    TxtGuessOptions options;
    options.firstLineNames = names;
    options.scanRows = scanRows;
    options.dayFirst = dayFirst;
    TxtTableDef def;
    list_.clearErrors();
    const KvStatus s = txtGuessTable(&source, options, given, &def);
    if (status) *status = s;
    else EXPECT_EQ(s, kvSuccess);
    return def;
  }
  static std::string mask(const TxtColumnDef& c) {
    unsigned char text[64];
    if (c.type != 'D' || txtMaskToText(c.mask, text, sizeof(text)) != kvSuccess) return "";
    return reinterpret_cast<char*>(text);
  }
  // A column as "type precision,scale mask" (e.g. "N 3,1", "D m/d/yyyy").
  static std::string shape(const TxtColumnDef& c) {
    std::string s(1, c.type);
    s += " " + std::to_string(c.precision);
    if (c.type == 'N') s += "," + std::to_string(c.scale);
    if (c.type == 'D') s = "D " + mask(c);
    return s;
  }
  // Parses "(...)" as a statement's definition on a comma connection.
  KvStatus define(const std::string& text, TxtTableDef* def) {
    *def = TxtTableDef();
    list_.clearErrors();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    return txtParseTableDefinition(&p, def);
  }

  KvErrorList list_{nullptr, 1};
};

TEST_F(TxtGuessTest, DateTest) {
  struct Case {
    const char* value;
    uint8_t orders;
    bool four;
  } cases[] = {
      {"7/4/1961", txtOrderMdy | txtOrderDmy, true},
      {"7/13/1961", txtOrderMdy, true},
      {"13/12/95", txtOrderDmy, false},
      {"12/13/95", txtOrderMdy, false},
      {"12/11/95", txtOrderMdy | txtOrderDmy, false},
      {"1995/12/11", txtOrderYmd, true},
      {"95/12/11", txtOrderYmd, false},
      {"1995-12-11", txtOrderYmd, true},
      {"11.12.1995", txtOrderMdy | txtOrderDmy, true},
      {"32/12/95", 0, false},     // no month/day order fits, and 95 is no day
      {"12:30:45", 0, false},     // a time: ":" is no date separator
      {"1.2.3", 0, false},        // a version: too short, one-digit year
      {"10.0.12", 0, false},      // a zero group
      {"0/0/00", 0, false},
      {"1/2-1995", 0, false},     // separators differ
      {"2/30/1995", 0, false},    // no such day
      {"2/29/1996", txtOrderMdy, true},
      {"0012/01/01", 0, false},   // a four-digit first group below 32 is no year
      {"12/11/995", 0, false},    // a three-digit year
      {"1/2/19955", 0, false},
      {"12/11/95x", 0, false},
  };
  // A zero byte between the groups is no separator (the fuzzer found it
  // taken as one, which made a mask of the day alone).
  EXPECT_EQ(txtDateShape(std::string("12\0" "11\0" "95", 8)).orders, 0);
  for (const Case& c : cases) {
    const TxtDateShape s = txtDateShape(c.value);
    EXPECT_EQ(s.orders, c.orders) << c.value;
    if (c.orders) {
      EXPECT_EQ(s.fourDigitYear, c.four) << c.value;
    }
  }
}

TEST_F(TxtGuessTest, NumberTest) {
  struct Case {
    const char* value;
    bool number;
    uint32_t integer, scale;
  } cases[] = {
      {"42", true, 2, 0},       {"-7", true, 1, 0},          {"+3.25", true, 1, 2},
      {"22.25", true, 2, 2},    {"0", true, 1, 0},           {"0.5", true, 1, 1},
      {".5", true, 0, 1},       {"-", false, 0, 0},          {"+", false, 0, 0},
      {".", false, 0, 0},       {"1.2.3", false, 0, 0},      {"12a", false, 0, 0},
      {"01234", false, 0, 0},   {"007", false, 0, 0},        {"-00.5", false, 0, 0},
      {"123456789012345", true, 15, 0},
      {"1234567890123456", false, 0, 0},                     // 16 digits: a double cannot hold them
      {"12345678901234567890123", false, 0, 0},
      {"1 000", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t integer = 99, scale = 99;
    EXPECT_EQ(txtNumberShape(c.value, &integer, &scale), c.number) << c.value;
    if (c.number) {
      EXPECT_EQ(integer, c.integer) << c.value;
      EXPECT_EQ(scale, c.scale) << c.value;
    }
  }
}

TEST_F(TxtGuessTest, ColumnsFromFirstLine) {
  TxtTableDef def = guess("NAME,AGE,BORN\r\nSmith,42,7/4/1961\r\nJones,7,12/11/1995\r\n");
  ASSERT_EQ(def.columns.size(), 3u);
  EXPECT_EQ(def.columns[0].name, "NAME");
  EXPECT_EQ(shape(def.columns[0]), "V 5");
  EXPECT_EQ(shape(def.columns[1]), "N 2,0");
  EXPECT_EQ(shape(def.columns[2]), "D m/d/yyyy");
  EXPECT_EQ(def.columns[2].length, uint32_t(txtDateColumnBytes));

  // Without names the header row is data: all text, FIELD_n.
  def = guess("NAME,AGE,BORN\r\nSmith,42,7/4/1961\r\n", false);
  ASSERT_EQ(def.columns.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(def.columns[i].name, "FIELD_" + std::to_string(i + 1));
    EXPECT_EQ(def.columns[i].type, 'V');
  }

  // Names: blanks cut, empty ones numbered, duplicates suffixed within 32
  // bytes, a byte-order mark not part of the first, control characters
  // (a zero byte too) blanks.
  const std::string long33(33, 'L');
  def = guess("\xEF\xBB\xBF" "id, Name ,,name,NAME,\"" + long33 + "\",\"" + long33 + "\"\r\n1,a,b,c,d,e,f\r\n");
  ASSERT_EQ(def.columns.size(), 7u);
  EXPECT_EQ(def.columns[0].name, "id");
  EXPECT_EQ(shape(def.columns[0]), "N 1,0");
  EXPECT_EQ(def.columns[1].name, "Name");
  EXPECT_EQ(def.columns[2].name, "FIELD_3");
  EXPECT_EQ(def.columns[3].name, "name2");
  EXPECT_EQ(def.columns[4].name, "NAME3");
  EXPECT_EQ(def.columns[5].name, std::string(32, 'L'));
  EXPECT_EQ(def.columns[6].name, std::string(31, 'L') + "2");
  def = guess(std::string("a\0b,a\0c,\"\tx\x7f\"\r\n", 16));
  ASSERT_EQ(def.columns.size(), 3u);
  EXPECT_EQ(def.columns[0].name, "a b");
  EXPECT_EQ(def.columns[1].name, "a c");
  EXPECT_EQ(def.columns[2].name, "x");

  // As many equal names as a table holds: each gets the next suffix.
  std::string same = "a";
  for (uint32_t i = 1; i < txtMaxColumns; ++i) same += ",a";
  def = guess(same + "\r\n");
  ASSERT_EQ(def.columns.size(), size_t(txtMaxColumns));
  EXPECT_EQ(def.columns[1].name, "a2");
  EXPECT_EQ(def.columns[txtMaxColumns - 1].name, "a" + std::to_string(txtMaxColumns));
}

TEST_F(TxtGuessTest, ColumnTypesOverRows) {
  struct Case {
    const char* values;  // one value per row, the column's only one
    const char* shape;
    bool dayFirst;
  } cases[] = {
      {"1.5|22.25", "N 4,2", false},
      {"-7|12", "N 2,0", false},
      {"none|-", "V 4", false},             // "-" alone is no number
      {"12|01234", "V 5", false},           // a leading zero makes the column text
      {"12345678901234567", "V 17", false},  // more digits than a double keeps
      {"12:30:45|08:00:00", "V 8", false},  // times are text
      {"12/11/95", "D m/d/yy", false},      // ambiguous: month first by default
      {"12/11/95", "D d/m/yy", true},       // iDate 1
      {"12/11/95|13/12/95", "D d/m/yy", false},  // the second value settles the order
      {"13/12/95|12/13/95", "V 8", false},  // no one order fits both
      {"1/2/95|1/2/1995", "D m/d/yyyy", false},  // four year digits once seen stay
      {"1/2/1995|1/2/95", "D m/d/yyyy", false},
      {"1995-12-11|2001-1-2", "D yyyy-m-d", false},
      {"7/4/1961|hello", "V 8", false},
      {"|", "V 3", false},                  // no value: text as wide as the name
      {"7/4/1961|42", "V 8", false},
  };
  for (const Case& c : cases) {
    std::string file = "COL\r\n";
    std::string values = c.values;
    for (size_t at; (at = values.find('|')) != std::string::npos;) values[at] = '\n';
    file += values + "\n";
    TxtTableDef def = guess(file, true, 25, c.dayFirst);
    ASSERT_EQ(def.columns.size(), 1u) << c.values;
    EXPECT_EQ(shape(def.columns[0]), c.shape) << c.values;
  }
}

TEST_F(TxtGuessTest, ScanRowsAndEndMark) {
  std::string file = "N\r\n";
  for (int i = 0; i < 30; ++i) file += "1\r\n";
  file += "text\r\n";
  EXPECT_EQ(guess(file).columns[0].type, 'N');          // 25 rows: the text is not seen
  EXPECT_EQ(guess(file, true, 0).columns[0].type, 'V');  // 0: every row
  EXPECT_EQ(guess("N\r\n1\r\n\x1A" "text\r\n", true, 0).columns[0].type, 'N');
  // An empty file is one empty text column.
  TxtTableDef def = guess("");
  ASSERT_EQ(def.columns.size(), 1u);
  EXPECT_EQ(def.columns[0].name, "FIELD_1");
}

TEST_F(TxtGuessTest, TooManyColumnsRefused) {
  std::string line(txtMaxColumns, ',');  // txtMaxColumns + 1 values
  KvStatus status = kvSuccess;
  guess(line + "\r\n", true, 25, false, nullptr, &status);
  EXPECT_EQ(status, kvFailure);
  EXPECT_EQ(lastError(), msgTxtTooManyColumns);
  line.pop_back();
  EXPECT_EQ(guess(line + "\r\n").columns.size(), size_t(txtMaxColumns));
}

TEST_F(TxtGuessTest, FixedWidthFirstLine) {
  TxtTableDef given;
  given.tableType = txtTableFixed;
  given.firstLineNames = false;
  TxtTableDef def = guess("Widget       12\r\nGadget        7\r\n", false, 25, false, &given);
  ASSERT_EQ(def.columns.size(), 1u);
  EXPECT_EQ(def.columns[0].length, 15u);
  EXPECT_EQ(def.columns[0].type, 'V');
}

TEST_F(TxtGuessTest, GivenDefinitionLaidOver) {
  TxtTableDef given;
  ASSERT_EQ(define("(HeaderLine = 1, Delimiter = ';', CHAR(10), NUMBER(8,2), DATE('mm/dd/yyyy'), CHAR(4))", &given),
            kvSuccess);
  TxtTableDef def = guess("A;B;C\r\nx;1.5;07/04/1995\r\n", false, 25, false, &given);
  EXPECT_EQ(def.tableType, uint32_t(txtTableCharacter));
  EXPECT_EQ(def.delimiter, ';');
  EXPECT_TRUE(def.firstLineNames);
  ASSERT_EQ(def.columns.size(), 4u);
  EXPECT_EQ(def.columns[0].name, "A");
  EXPECT_EQ(shape(def.columns[0]), "V 10");
  EXPECT_EQ(shape(def.columns[1]), "N 8,2");
  EXPECT_EQ(shape(def.columns[2]), "D mm/dd/yyyy");
  EXPECT_EQ(def.columns[3].name, "FIELD_4");  // beyond the file's columns
}

TEST_F(TxtGuessTest, StatementDefinitionLayouts) {
  TxtTableDef def;
  ASSERT_EQ(define("(Delimiter = ',')", &def), kvSuccess);
  EXPECT_EQ(def.tableType, uint32_t(txtTableComma));
  ASSERT_EQ(define("(Delimiter = '|')", &def), kvSuccess);
  EXPECT_EQ(def.tableType, uint32_t(txtTableCharacter));
  EXPECT_EQ(def.delimiter, '|');
  ASSERT_EQ(define("(delimiter = tab, headerline = 0, charset = ibmpc)", &def), kvSuccess);
  EXPECT_EQ(def.tableType, uint32_t(txtTableTab));
  EXPECT_FALSE(def.firstLineNames);

  ASSERT_EQ(define("(Parse = \"[ab][cdef]  [g]\")", &def), kvSuccess);
  EXPECT_EQ(def.tableType, uint32_t(txtTableFixed));
  ASSERT_EQ(def.columns.size(), 3u);
  const uint32_t offsets[] = {0, 2, 8}, lengths[] = {2, 4, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(def.columns[i].offset, offsets[i]);
    EXPECT_EQ(def.columns[i].length, lengths[i]);
  }
  ASSERT_EQ(define("(Parse = \"[aa][bbbb]\", NUMBER(2), DATE('mmdd'), CHAR(3))", &def), kvSuccess);
  ASSERT_EQ(def.columns.size(), 2u);
  EXPECT_EQ(def.columns[0].type, 'N');
  EXPECT_EQ(def.columns[0].length, 2u);
  EXPECT_EQ(def.columns[1].type, 'D');
  EXPECT_EQ(def.columns[1].offset, 2u);
  EXPECT_EQ(def.columns[1].length, 4u);

  // Offsets of typed columns add up in 32 bits.
  ASSERT_EQ(define("(CHAR(9999), CHAR(9999), CHAR(9999), CHAR(9999), CHAR(9999), CHAR(9999), CHAR(9999), CHAR(1))",
                   &def),
            kvSuccess);
  EXPECT_EQ(def.columns[7].offset, 7u * 9999u);
}

TEST_F(TxtGuessTest, StatementDefinitionMessages) {
  struct Case {
    const char* text;
    uint16_t message;
  } cases[] = {
      {"(Delimiter = '||')", msgTxtDefDelimiter},
      {"(Delimiter = '\"')", msgTxtDefDelimiter},
      {"(Delimiter)", msgTxtDefNoEquals},
      {"(CHAR(5),)", msgTxtDefCommaOrParen},
      {"()", msgTxtDefCommaOrParen},
      {"(NUMBER(8,2)", msgTxtDefCommaOrParen},
      {"(NUMBER(8;2))", msgTxtDefCommaOrParen},
      {"(NUMBER(2,3))", msgTxtDefScaleWidth},
      {"(NUMBER(255))", msgTxtDefNumberWidth},
      {"(NUM(0))", msgTxtDefNumberWidth},
      {"(CHAR(0))", msgTxtDefCharWidth},
      {"(CHAR(10000))", msgTxtDefCharWidth},
      {"(CHAR(5)", msgTxtDefCommaOrParen},
      {"(DATE('q'))", msgTxtDefDateMask},
      {"(DATE(mdy))", msgTxtDefDateMask},
      {"(DATE('m/d/yy' x)", msgTxtDefCommaOrParen},
      {"(DATE('m/d/yy'", msgTxtDefCommaOrParen},
      {"(FOO)", msgTxtDefUnknownOption},
      {"(CHAR 5)", msgTxtDefNoParen},
      {"(HeaderLine 1)", msgTxtDefNoEquals},
      {"(HeaderLine = yes)", msgTxtDefHeaderLine},
      {"(CharSet = EBCDIC)", msgTxtDefCharSet},
      {"(Parse = [a])", msgTxtDefParseQuotes},
      {"(Parse = \"[a[b]]\")", msgTxtDefParseNestedStart},
      {"(Parse = \"a]\")", msgTxtDefParseNestedEnd},
      {"(Parse = \"[ab\")", msgTxtDefParseNoEnd},
      {"(Parse = \"[ab", msgTxtDefParseNoEnd},
  };
  for (const Case& c : cases) {
    TxtTableDef def;
    EXPECT_EQ(define(c.text, &def), kvFailure) << c.text;
    EXPECT_EQ(lastError(), c.message) << c.text;
  }
  // More columns than a table holds.
  std::string many = "(";
  for (uint32_t i = 0; i <= txtMaxColumns; ++i) many += i ? ",CHAR(1)" : "CHAR(1)";
  TxtTableDef def;
  EXPECT_EQ(define(many + ")", &def), kvFailure);
  EXPECT_EQ(lastError(), msgColumnLimit);
}

}  // namespace
