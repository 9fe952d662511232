// The Define Table and Parse Table dialogs played by scripts, as a user
// would: a fixed-width table cut by brackets and written into KVTXT.INI, an
// existing definition shown and replaced, columns added, modified and
// removed with what the dialog refuses, Cancel and failed writes leaving
// KVTXT.INI as it was; the bracket rules of a parse line; and table open
// asking for a definition and taking the answer.
#include "base/handles/base_env.h"
#include "base/handles/base_messages.h"
#include "drivers/text/connection/txt_connection.h"
#include "drivers/text/dialogs/txt_dialog_ids.h"
#include "drivers/text/dialogs/txt_dialogs.h"
#include "drivers/text/text_message_ids.h"
#include "drivers/text/text_messages.h"

#include "platform/headless/headless_dialog_script.h"
#include "tests/util/test_support.h"
#include "util/memory/ram.h"
#include "util/os/message_box.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// The driver's templates are registered under this address, as the driver
// library registers them under its module.
const char testModule = 0;

// Shows the template registered under &testModule, so SetUp must register the templates before any
// dialog runs. kvDialogBoxParam's -1 becomes 1 and any other result becomes 0, so the driver
// learns only whether the dialog could be shown. The button pressed is checked through
// TxtDefineInfo::result.
int runDialog(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param) {
  return kvDialogBoxParam(&testModule, templateId, parent, proc, param) == -1 ? 1 : 0;
}

// Message boxes: "caption: text" of each; questions take the answers in
// turn, then OK.
std::vector<std::string> boxes;
// Answers waiting for the questions, taken front first by answerBox; SetUp empties the queue, and
// so do the tests that run several cases.
std::vector<int> answers;
// Records every box as "caption: text", with a null caption or text recorded as empty. A box with
// only an OK button gets kvIdOk and uses up no answer. Any other box takes the front of answers,
// or kvIdOk once the queue is empty. For example, the queue {kvIdOk, kvIdCancel} answers the first
// question with OK and the second with Cancel.
int answerBox(KvWindow*, const unsigned char* text, const unsigned char* caption, uint32_t style) {
  boxes.push_back(std::string(caption ? kvC(caption) : "") + ": " + (text ? kvC(text) : ""));
  // OK-only boxes are answered without using up the queue, so a test that sets answers for
  // questions is unaffected by any error boxes shown between them.
  if ((style & kvMbButtonsMask) == kvMbOk || answers.empty()) return kvIdOk;
  const int answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}

// Each test gets the message-box hook, the driver's templates registered, runDialog as the
// driver's modal runner and a new scratch directory. TearDown undoes these roughly in reverse
// order and also clears any dialog script left over.
class TxtDialogsTest : public ErrorCapturingTest {
 protected:
  void SetUp() override {
    ErrorCapturingTest::SetUp();
    boxes.clear();
    answers.clear();
    // The hook that was in place is kept so that TearDown can put it back.
    previousHook_ = kvSetMessageBoxHook(answerBox);
    uint16_t count = 0;
    const KvDialogTemplate* templates = txtDialogTemplates(&count);
    // An ASSERT in SetUp stops the test, so no test runs without the templates its dialogs need.
    ASSERT_EQ(kvRegisterDialogTemplates(&testModule, templates, count), kvSuccess);
    // From here on, the driver's dialogs are shown through runDialog and never through a real
    // window.
    txtSetModalRunner(runDialog);
    ASSERT_TRUE(dir_.make("kvtxtdlg"));
  }
  void TearDown() override {
    txtSetModalRunner(nullptr);
    // Clearing the script has to succeed even when a test left blocks unplayed.
    EXPECT_EQ(kvSetDialogScript(nullptr), kvSuccess);
    kvUnregisterDialogTemplates(&testModule);
    kvSetMessageBoxHook(previousHook_);
    ErrorCapturingTest::TearDown();
  }
  // Runs the Define Table dialog for file under script; the request after.
  TxtDefineInfo define(const std::string& file, const std::string& script) {
    // The script must be set before txtDefineTable, because each "dialog" block is played by the
    // dialog whose title it names.
    EXPECT_EQ(kvSetDialogScript(kvU(script.c_str())), kvSuccess) << script;
    TxtDefineInfo info;
    info.directory = dir_.name();
    info.file = file;
    EXPECT_EQ(txtDefineTable(nullptr, &info), 0) << "the dialog ran";
    // Zero blocks left means every dialog named in the script, including a nested Parse Table, was
    // actually shown.
    EXPECT_EQ(kvDialogScriptBlocksLeft(), 0u) << "every dialog of the script was shown";
    return info;
  }
  // Reads KVTXT.INI whole; tests use it both for searches and as the failure message.
  std::string ini() const { return readFile(dir_.path("KVTXT.INI")); }
  // Reads a section back through the driver's own reader. Failures are EXPECTs, so the caller goes
  // on with a default definition.
  TxtTableDef read(const std::string& section) {
    TxtIni file;
    TxtTableDef def;
    EXPECT_EQ(file.open(kvU(dir_.name().c_str())), kvSuccess);
    EXPECT_EQ(file.readTable(section, &def), kvSuccess) << ini();
    return def;
  }

  ScratchDirectory dir_;
  KvMessageBoxHook previousHook_ = nullptr;
};

// A flat copy of the column fields the tests compare. scale is stored as uint32_t by columnsOf.
struct Column {
  std::string name;
  char type;
  uint32_t precision, scale, length, offset;
};
// Keeps the column order of def.columns, which is the order the tests expect.
std::vector<Column> columnsOf(const TxtTableDef& def) {
  std::vector<Column> out;
  for (const TxtColumnDef& c : def.columns)
    out.push_back({c.name, c.type, c.precision, uint32_t(c.scale), c.length, c.offset});
  return out;
}
// gtest needs this operator== to compare vectors of Column and the operator<< below to print them
// on a failure.
bool operator==(const Column& a, const Column& b) {
  return a.name == b.name && a.type == b.type && a.precision == b.precision && a.scale == b.scale &&
         a.length == b.length && a.offset == b.offset;
}
std::ostream& operator<<(std::ostream& out, const Column& c) {
  return out << c.name << " " << c.type << " " << c.precision << "," << c.scale << " @" << c.offset << "+"
             << c.length;
}

// The offset counts only bytes between brackets and bytes outside them, never the brackets
// themselves. In "[ab][cdef]  [g]", AB takes 0+2, CDEF takes 2+4, the two blanks outside move G to
// 8. In "xx[  ][ Zip ]", xx puts FIELD_1 at 2 and the blank-named bracket is numbered; " Zip "
// keeps length 5 while its name is trimmed and upper-cased. A 36-byte name is cut to 32 while the
// length stays 36. A line with no brackets gives no columns and still succeeds.
TEST(TxtParseLine, BracketsCutColumns) {
  struct Case {
    const char* line;
    bool names;
    std::vector<Column> columns;
  } cases[] = {
      {"[ab][cd ]", true, {{"AB", 'V', 2, 0, 2, 0}, {"CD", 'V', 3, 0, 3, 2}}},
      {"[ab][cd ]", false, {{"FIELD_1", 'V', 2, 0, 2, 0}, {"FIELD_2", 'V', 3, 0, 3, 2}}},
      {"[ab][cdef]  [g]", true, {{"AB", 'V', 2, 0, 2, 0}, {"CDEF", 'V', 4, 0, 4, 2}, {"G", 'V', 1, 0, 1, 8}}},
      {"xx[  ][ Zip ]", true, {{"FIELD_1", 'V', 2, 0, 2, 2}, {"ZIP", 'V', 5, 0, 5, 4}}},
      {"[\xe9t\xe9]", true, {{"\xc9T\xc9", 'V', 3, 0, 3, 0}}},
      {"[abcdefghijklmnopqrstuvwxyz0123456789]", true,
       {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 'V', 36, 0, 36, 0}}},
      {"no brackets", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<TxtColumnDef> parsed;
    uint16_t problem = 0;
    // With names false, every column is called FIELD_n whatever the brackets hold.
    ASSERT_EQ(txtParseLine(c.line, c.names, &parsed, &problem), kvSuccess);
    TxtTableDef def;
    def.columns = parsed;
    EXPECT_EQ(columnsOf(def), c.columns);
  }
  struct Bad {
    const char* line;
    uint16_t problem;
  } bad[] = {{"[a[b]]", strTxtParseNested}, {"a]", strTxtParseStray}, {"[ab][c", strTxtParseOpen}};
  for (const Bad& b : bad) {
    std::vector<TxtColumnDef> parsed;
    uint16_t problem = 0;
    EXPECT_EQ(txtParseLine(b.line, true, &parsed, &problem), kvFailure) << b.line;
    EXPECT_EQ(problem, b.problem) << b.line;
  }
}

// The Parse dialog starts with the file's first line wrapped in one bracket pair. Cutting it into
// [NAME  ][CITY    ][AGE] gives lengths 6, 8 and 3 at offsets 0, 6 and 14. AGE is then made
// Numeric with precision 3. The Modify question is the only box, and an empty answer queue answers
// it OK.
TEST_F(TxtDialogsTest, FixedWidthTableParsedAndWritten) {
  writeFile(dir_.path("people.txt"), "NAME  CITY    AGE\r\nAnn   Paris   31\r\n");
  const TxtDefineInfo info = define("people.txt",
                                    "dialog Define Table\n"
                                    "expect 315 people.txt\n"
                                    "expect 304 Comma\n"
                                    "expect-enabled 322 0\n"
                                    "select 304 Fixed\n"
                                    "expect 307 Pars&e\n"
                                    "expect-enabled 322 1\n"
                                    "check 310\n"
                                    "click 307\n"
                                    "select 317 AGE\n"
                                    "expect 322 3\n"
                                    "expect 323 14\n"
                                    "select 319 Numeric\n"
                                    "text 320 3\n"
                                    "click 313\n"
                                    "text 316 People\n"
                                    "ok\n"
                                    // The Parse button's dialog plays its own block.
                                    "dialog Parse Table\n"
                                    "expect 331 [NAME  CITY    AGE]\n"
                                    "text 331 [NAME  ][CITY    ][AGE]\n"
                                    "ok\n");
  EXPECT_EQ(info.result, kvIdOkButton);
  EXPECT_EQ(info.table, "People");
  EXPECT_EQ(info.parseLine, "[NAME  ][CITY    ][AGE]");
  // Exactly one box is allowed: the Modify Column question, with no error box along the way.
  EXPECT_TRUE(boxes.size() == 1 && boxes[0] == "Modify Column: Do you want to change the column information?")
      << ::testing::PrintToString(boxes);
  const TxtTableDef def = read("People");
  EXPECT_EQ(def.file, "people.txt");
  EXPECT_EQ(def.tableType, uint32_t(txtTableFixed));
  EXPECT_TRUE(def.firstLineNames);
  EXPECT_FALSE(def.oem);
  // AGE's offset 14 is 6 + 8, the sum of the lengths of the columns before it.
  EXPECT_EQ(columnsOf(def), (std::vector<Column>{{"NAME", 'V', 6, 0, 6, 0},
                                                 {"CITY", 'V', 8, 0, 8, 6},
                                                 {"AGE", 'N', 3, 0, 3, 14}}));
  EXPECT_NE(ini().find("[Defined Tables]"), std::string::npos);
  EXPECT_NE(ini().find("people.txt=People"), std::string::npos);
}

// An answer of 0 stands for a question that could not be shown. A Yes with no script still gives
// txtAskNotShown, because runDialog then reports that the dialog could not be shown.
TEST_F(TxtDialogsTest, TableOpensQuestionLeadsToTheDialog) {
  struct Case {
    int answer;  // to the question; 0: it could not be shown
    const char* script;
    TxtAskOutcome outcome;
  } cases[] = {
      {0, "", txtAskNotShown},
      {kvIdNo, "", txtAskRefused},
      {kvIdYes, "", txtAskNotShown},  // no script: the dialog cannot be shown
      {kvIdYes, "dialog Define Table\ncancel\n", txtAskRefused},
      {kvIdYes, "dialog Define Table\ntext 318 A\nclick 312\nok\n", txtAskDefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    boxes.clear();
    // One answer per case, for the single question asked.
    answers = {c.answer};
    // An empty script string sets no script at all, so no dialog can be shown.
    EXPECT_EQ(kvSetDialogScript(*c.script ? kvU(c.script) : nullptr), kvSuccess);
    TxtDefineInfo info;
    info.directory = dir_.name();
    info.file = "new.txt";
    EXPECT_EQ(txtAskForDefinition(nullptr, &info), c.outcome);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0],
              "Define Table: There is no structure information for file new.txt.  Would you like to enter some now?");
    // Only a defined table gets a name: the file name without its extension.
    if (c.outcome == txtAskDefined) {
      EXPECT_EQ(info.table, "new");
    }
  }
  // Only the last case writes to KVTXT.INI, so the definition read back is the one that case made.
  EXPECT_EQ(columnsOf(read("new")), (std::vector<Column>{{"A", 'V', 1, 0, 1, 0}}));
}

// Each OK with a bad line shows one box and leaves the Parse dialog open for the next try, until
// its cancel. Control then returns to Define Table, where the column list is still empty before
// that dialog is cancelled too. "[ab][]" fails because the empty second bracket gives FIELD_2
// width 0, and "[a,b]" fails on the upper-cased name A,B.
TEST_F(TxtDialogsTest, ParseRefusesLinesThatGiveNoUsableColumns) {
  writeFile(dir_.path("t.txt"), "ab\xe9\r\n");
  const TxtDefineInfo info = define("t.txt",
                                    "dialog Define Table\n"
                                    "select 304 Fixed\ncheck 310\nclick 307\nexpect 317\ncancel\n"
                                    "dialog Parse Table\n"
                                    "expect 331 [ab\xe9]\n"
                                    "text 331 [a,b]\nok\n"
                                    "text 331 [ab][]\nok\n"
                                    "text 331 [ab]]\nok\n"
                                    "text 331 [a[b]\nok\n"
                                    "text 331 [ab\nok\n"
                                    "cancel\n");
  EXPECT_EQ(info.result, kvIdCancelButton);
  EXPECT_TRUE(info.def.columns.empty());
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "Parse Line: Column identifier A,B is not a valid name.",
                       "Parse Line: The width of FIELD_2 must be a whole number from 1 to 32767.",
                       "Parse Line: A field end character ']' was encountered while outside of a field definition.",
                       "Parse Line: A field start character '[' was encountered while inside of a field definition.",
                       "Parse Line: No closing field end character ']' was found.",
                   }));
}

// The first Guess click, made with Character chosen and no delimiter typed, is refused with the
// box whose text ends after the colon. The second click, with ';' and first-line names, fills the
// list from the file.
TEST_F(TxtDialogsTest, GuessFillsTheColumnsFromTheFile) {
  writeFile(dir_.path("people.csv"), "NAME;AGE;BORN\r\nSmith;42;7/4/1961\r\nJones;7;12/25/1990\r\n");
  const TxtDefineInfo info = define("people.csv",
                                    "dialog Define Table\n"
                                    "expect 307 &Guess\n"
                                    "select 304 Character\n"
                                    "click 307\n"  // no delimiter yet: refused
                                    "text 305 ;\n"
                                    "check 310\n"
                                    "click 307\n"
                                    "expect 318 NAME\n"
                                    "select 317 BORN\n"
                                    "expect 319 Date\n"
                                    "expect 329 m/d/yyyy\n"
                                    "ok\n");
  EXPECT_EQ(info.result, kvIdOkButton);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Define Table: Invalid delimiter character: "}));
  const TxtTableDef def = read("people");
  EXPECT_EQ(def.tableType, uint32_t(txtTableCharacter));
  EXPECT_TRUE(def.firstLineNames);
  ASSERT_EQ(def.columns.size(), 3u);
  EXPECT_EQ(def.columns[0].name, "NAME");
  EXPECT_EQ(def.columns[0].type, 'V');
  EXPECT_EQ(def.columns[1].type, 'N');
  EXPECT_EQ(def.columns[2].type, 'D');

  // A file that cannot be read is told about, and the list stays.
  boxes.clear();
  // Guessing from a file that is not there shows one box naming it, and the column list stays
  // empty.
  const TxtDefineInfo missing = define("missing.csv", "dialog Define Table\nclick 307\nexpect 317\ncancel\n");
  EXPECT_EQ(missing.result, kvIdCancelButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("missing.csv"), std::string::npos) << boxes[0];
}

// The dialog must show the stored SALES definition: delimiter, first-line names, the IBMPC box
// checked, and per-column type and mask. Clearing the table name and unchecking the charset box
// then replaces the section and its [Defined Tables] entry as a whole.
TEST_F(TxtDialogsTest, ExistingDefinitionIsShownAndReplacedWhole) {
  writeFile(dir_.path("KVTXT.INI"),
            "[Defined Tables]\r\nsales.csv=SALES\r\nother.csv=OTHER\r\n\r\n"
            "[SALES]\r\nFILE=sales.csv\r\nFLN=1\r\nDC=;\r\nTT=Character\r\nCharset=IBMPC\r\n"
            "FIELD1=ID,NUMERIC,5,0,5,0,\r\nFIELD2=DAY,DATE,10,0,10,5,mm/dd/yyyy\r\nFIELD3=NOTE,VARCHAR,20,0,20,15,\r\n\r\n"
            "[OTHER]\r\nFILE=other.csv\r\nFIELD1=X,VARCHAR,1,0,1,0,\r\n");
  writeFile(dir_.path("sales.csv"), "");
  const TxtDefineInfo info = define("sales.csv",
                                    "dialog Define Table\n"
                                    "expect 316 SALES\n"
                                    "expect 304 Character\n"
                                    "expect 305 ;\n"
                                    "expect-check 310 1\n"
                                    "expect-check 302 1\n"
                                    "expect-enabled 305 1\n"
                                    "select 317 DAY\n"
                                    "expect 318 DAY\n"
                                    "expect 319 Date\n"
                                    "expect 329 mm/dd/yyyy\n"
                                    "expect-enabled 320 0\n"
                                    "select 317 ID\n"
                                    "expect 319 Numeric\n"
                                    "expect-enabled 321 1\n"
                                    "text 316\n"
                                    "uncheck 302\n"
                                    "ok\n");
  EXPECT_EQ(info.result, kvIdOkButton);
  EXPECT_EQ(info.table, "sales") << "an empty table name is the file's name without its extension";
  // The old section and its entry both disappear, since the table is now called "sales".
  EXPECT_EQ(ini().find("[SALES]"), std::string::npos) << ini();
  EXPECT_EQ(ini().find("SALES"), std::string::npos) << "the old [Defined Tables] entry went with it";
  const TxtTableDef def = read("sales");
  EXPECT_EQ(def.tableType, uint32_t(txtTableCharacter));
  EXPECT_EQ(def.delimiter, ';');
  EXPECT_FALSE(def.oem);
  // DAY comes back with length 50 though the file said 10. Date columns written by the dialog have
  // that length, as D does in the Add test.
  EXPECT_EQ(columnsOf(def), (std::vector<Column>{{"ID", 'N', 5, 0, 5, 0},
                                                 {"DAY", 'D', 10, 0, 50, 5},
                                                 {"NOTE", 'V', 20, 0, 20, 15}}));
  // Rewriting one table leaves the OTHER section readable.
  EXPECT_EQ(read("OTHER").file, "other.csv") << "another table's definition stays";
}

// The names "ID" and "id" are both accepted, so duplicates are matched by exact case. Precision 16
// and scale 9 are refused, and scale 2 with precision 8 is accepted. A date column needs a valid
// mask. A blank name and precision give FIELD_5 of width 1. Offsets advance by precision, not
// length: D sits at 2+8 = 10 with length 50, and FIELD_5 at 10+10 = 20.
TEST_F(TxtDialogsTest, AddRefusesWhatADefinitionCannotHold) {
  const TxtDefineInfo info = define("t.txt",
                                    "dialog Define Table\n"
                                    "text 318 ID\nclick 312\n"
                                    "text 318 id\nclick 312\n"
                                    "text 318 ID\nclick 312\n"
                                    "text 318 a,b\nclick 312\n"
                                    "text 318 [x]\nclick 312\n"
                                    "select 319 Numeric\ntext 318 N\ntext 320 16\nclick 312\n"
                                    "text 320 8\ntext 321 9\nclick 312\n"
                                    "text 321 2\nclick 312\n"
                                    "select 319 Date\n"
                                    "expect-enabled 320 0\n"
                                    "text 318 D\nclick 312\n"
                                    "text 329 qq\nclick 312\n"
                                    "select 329 yyyy/mm/dd\nclick 312\n"
                                    "select 319 Varchar\n"
                                    "expect 329\n"
                                    "text 318\ntext 320\nclick 312\n"
                                    "expect 318 FIELD_5\n"
                                    "ok\n");
  EXPECT_EQ(info.result, kvIdOkButton);
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "Add Column: A column by that name already exists.",
                       "Add Column: Column identifier a,b is not a valid name.",
                       "Add Column: Column identifier [x] is not a valid name.",
                       "Add Column: Precision must be a whole number from 0 to 15.",
                       "Add Column: Scale must be a whole number from 0 to 8.",
                       "Date Mask: You must supply a date mask.",
                       "Date Mask: The date mask is not valid.",
                   }));
  EXPECT_EQ(columnsOf(read("t")), (std::vector<Column>{{"ID", 'V', 1, 0, 1, 0},
                                                       {"id", 'V', 1, 0, 1, 1},
                                                       {"N", 'N', 8, 2, 8, 2},
                                                       {"D", 'D', 10, 0, 50, 10},
                                                       {"FIELD_5", 'V', 1, 0, 1, 20}}));
}

// Each case builds the same three columns; fixed tables get their length and offset typed in.
// Removing A in a Comma table closes up the gap, so B moves to 0 and C to 10. In a Fixed table the
// offsets stay where they were typed.
TEST_F(TxtDialogsTest, RemoveShiftsOffsetsOfDelimitedTablesOnly) {
  // Columns of lengths 5, 10, 3 at offsets 0, 5, 15; A is removed, then the
  // removal of C is cancelled at its question.
  const std::vector<Column> made = {{"A", 'V', 5, 0, 5, 0}, {"B", 'V', 10, 0, 10, 5}, {"C", 'V', 3, 0, 3, 15}};
  struct Case {
    const char* type;
    std::vector<Column> left;
  } cases[] = {
      {"Comma", {{"B", 'V', 10, 0, 10, 0}, {"C", 'V', 3, 0, 3, 10}}},
      {"Fixed", {{"B", 'V', 10, 0, 10, 5}, {"C", 'V', 3, 0, 3, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case starts without KVTXT.INI, so the definition read back is only that case's.
    std::filesystem::remove(dir_.path("KVTXT.INI"));
    const bool fixed = std::string(c.type) == "Fixed";
    std::string script = std::string("dialog Define Table\nselect 304 ") + c.type + "\n";
    for (const Column& column : made) {
      script += "text 318 " + column.name + "\ntext 320 " + std::to_string(column.precision) + "\n";
      if (fixed)
        script += "text 322 " + std::to_string(column.length) + "\ntext 323 " + std::to_string(column.offset) + "\n";
      script += "click 312\n";
    }
    // After a removal the next column is shown, and its offset shows whether the others moved. The
    // second removal is cancelled, so C is still shown.
    script += "select 317 A\nclick 314\nexpect 318 B\nexpect 323 " + std::to_string(c.left[0].offset) +
              "\nselect 317 C\nclick 314\nexpect 318 C\nok\n";
    boxes.clear();
    // OK to the first Remove question and Cancel to the second.
    answers = {kvIdOk, kvIdCancel};
    const TxtDefineInfo info = define("t.txt", script);
    EXPECT_EQ(info.result, kvIdOkButton);
    EXPECT_EQ(boxes, std::vector<std::string>(2, "Remove Column: Do you want to remove the column information?"));
    EXPECT_EQ(columnsOf(read("t")), c.left);
  }
}

// A cancelled dialog must leave the file byte for byte as it was, even after a column was added.
TEST_F(TxtDialogsTest, CancelAndFailedWritesLeaveKvtxtIniAsItWas) {
  const std::string before = "[Defined Tables]\r\nt.txt=T\r\n\r\n[T]\r\nFILE=t.txt\r\nFIELD1=A,VARCHAR,4,0,4,0,\r\n";
  writeFile(dir_.path("KVTXT.INI"), before);
  TxtDefineInfo info = define("t.txt", "dialog Define Table\ntext 318 B\nclick 312\ncancel\n");
  EXPECT_EQ(info.result, kvIdCancelButton);
  EXPECT_EQ(ini(), before);

  // A table name KVTXT.INI cannot hold as a section: the write fails, the
  // user is told, the dialog stays open (the script then cancels it).
  info = define("t.txt", "dialog Define Table\ntext 318 B\nclick 312\ntext 316 a]b\nok\nexpect 316 a]b\ncancel\n");
  EXPECT_EQ(info.result, kvIdCancelButton);
  EXPECT_EQ(ini(), before);
  ASSERT_EQ(boxes.size(), 1u);
  // rfind at position 0 tests whether the box text starts with this prefix; the text after it is
  // not checked.
  EXPECT_EQ(boxes[0].rfind("Define Table: The definition was not written: ", 0), 0u) << boxes[0];

  // A directory in the way of KVTXT.INI: nothing can be written.
  boxes.clear();
  std::filesystem::remove(dir_.path("KVTXT.INI"));
  // A directory named KVTXT.INI makes any write fail, and the test expects one box from the failed
  // OK.
  std::filesystem::create_directory(dir_.path("KVTXT.INI"));
  info = define("t.txt", "dialog Define Table\ntext 318 B\nclick 312\nok\ncancel\n");
  EXPECT_EQ(info.result, kvIdCancelButton);
  EXPECT_EQ(boxes.size(), 1u);

  // Nothing to write: no columns, no delimiter or one that cannot be one, a table
  // named after a file whose name is longer than a table name may be.
  std::filesystem::remove(dir_.path("KVTXT.INI"));
  boxes.clear();
  // One dialog meets three refusals in turn: OK with no columns, OK with Character chosen but no
  // delimiter typed, and OK with '"' as the delimiter. None of them closes the dialog.
  info = define("t.txt",
                "dialog Define Table\nok\n"
                "select 304 Character\ntext 318 A\nclick 312\nok\n"
                "text 305 \"\nok\ncancel\n");
  EXPECT_EQ(info.result, kvIdCancelButton);
  // The file name without its extension is 33 bytes long, one more than a table name may have.
  info = define("abcdefghijklmnopqrstuvwxyz0123456.txt", "dialog Define Table\ntext 318 A\nclick 312\nok\ncancel\n");
  EXPECT_EQ(info.result, kvIdCancelButton);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Define Table: The table has no columns.",
                                             "Define Table: Invalid delimiter character: ",
                                             "Define Table: Invalid delimiter character: \"",
                                             "Define Table: Table name is longer than 32 characters."}));
  // None of the refused OKs wrote anything, so KVTXT.INI was never created.
  EXPECT_FALSE(std::filesystem::exists(dir_.path("KVTXT.INI")));
}

template <class T, class Arg>
T* build(Arg arg) {
  // Builds T in zeroed memory from ramAllocZ with placement new, and gives nullptr when no memory
  // could be had.
  void* memory = ramAllocZ(sizeof(T));
  return memory ? new (memory) T(arg) : nullptr;
}

// SELECT * FROM a file KVTXT.INI does not define, on a new connection with
// UndefinedTable Prompt: with a window for SQL_QUIET_MODE the user is asked
// first, and the answers to the question and to the Define Table dialog
// decide whether the statement fails with 1247, reads with the definition
// the dialog wrote or guesses. Quiet mode guesses without asking.
TEST_F(TxtDialogsTest, TableOpenAsksForADefinitionAndTakesTheAnswer) {
  // Two comma-separated values per line; a guess calls them FIELD_1 and FIELD_2.
  writeFile(dir_.path("new.txt"), "ab,cd\r\nef,gh\r\n");
  struct Case {
    bool quiet;  // SQL_QUIET_MODE holds no window
    int answer;  // to the question; 0: it could not be shown
    const char* script;
    SQLRETURN rc;
    const char* state;  // of the first message, which is 1247 ("": none)
    std::vector<std::string> columns;
  } cases[] = {
      {false, kvIdNo, "", SQL_ERROR, "37000", {}},
      {false, kvIdYes, "dialog Define Table\ncancel\n", SQL_ERROR, "37000", {}},
      {false, kvIdYes, "", SQL_SUCCESS, "", {"FIELD_1", "FIELD_2"}},  // no script: the dialog cannot be shown
      {false, 0, "", SQL_SUCCESS, "", {"FIELD_1", "FIELD_2"}},
      {true, kvIdYes, "dialog Define Table\ntext 318 A\nclick 312\nok\n", SQL_SUCCESS, "", {"FIELD_1", "FIELD_2"}},
      // Last: it defines the table in KVTXT.INI.
      {false, kvIdYes, "dialog Define Table\ntext 318 A\nclick 312\nok\n", SQL_SUCCESS, "", {"A"}},
  };
  // One environment serves every case; the connections are made anew each time.
  BaseEnv* env = build<BaseEnv>(OdbcDriverNumber(2));
  ASSERT_NE(env, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quiet) + " " + std::to_string(c.answer) + " " + c.script);
    boxes.clear();
    answers = {c.answer};
    EXPECT_EQ(kvSetDialogScript(*c.script ? kvU(c.script) : nullptr), kvSuccess);
    // A new connection each time, so that no open table is shared.
    auto* connection = build<TxtConnection>(env);
    ASSERT_NE(connection, nullptr);
    // UT=Prompt makes opening an undefined table ask the user when there is a window.
    std::string text = "DRIVER=text;DB=" + dir_.name() + ";UT=Prompt";
    ASSERT_EQ(connection->SQLDriverConnect(nullptr, kvU(const_cast<char*>(text.c_str())), SQLSMALLINT(SQL_NTS),
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    // A window of the application's; it is only passed on, never used.
    if (!c.quiet) {
      EXPECT_EQ(connection->SQLSetConnectOption(SQL_QUIET_MODE, 0x1234), SQL_SUCCESS);
    }
    // The statement is built on the connection seen as a FlatConnection.
    auto* statement = build<TxtStatement>(static_cast<FlatConnection*>(connection));
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("SELECT * FROM new.txt")), SQL_NTS), c.rc);
    // The statement's first message decides the case: 1247 with its SQL state, or nothing.
    KvError* first = statement->getErrorList().getErrorAtPos(0);
    if (*c.state) {
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->getNumber(), msgTxtNoDefinition);
      // The state is taken from the error itself when it has one, otherwise from the base state
      // table by the error's index.
      EXPECT_STREQ(first->getSqlState() && first->getSqlState()[0] ? first->getSqlState()
                                                                     : kvC(baseSqlStateText(first->getStateIndex())),
                   c.state);
    } else {
      EXPECT_EQ(first, nullptr) << first->getNumber();
    }
    std::vector<std::string> columns;
    SQLSMALLINT count = 0;
    // Columns are counted only after a successful execute; count stays 0 otherwise, so the loop
    // below does not run.
    if (c.rc == SQL_SUCCESS) {
      EXPECT_EQ(statement->SQLNumResultCols(&count), SQL_SUCCESS);
    }
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      SQLCHAR name[40] = {0};
      SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN precision = 0;
      EXPECT_EQ(statement->SQLDescribeCol(i, name, sizeof(name), &length, &type, &precision, &scale, &nullable),
                SQL_SUCCESS);
      columns.push_back(kvC(name));
    }
    EXPECT_EQ(columns, c.columns);
    // In quiet mode no box is shown, and the script's one block is left unplayed.
    if (c.quiet) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(kvDialogScriptBlocksLeft(), 1u);
    } else {
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes[0],
                "Define Table: There is no structure information for file new.txt.  Would you like to enter some "
                "now?");
      EXPECT_EQ(kvDialogScriptBlocksLeft(), 0u);
    }
    (void)statement->setToAllocatedState(1);
    delete statement;
    EXPECT_EQ(connection->disconnect(), kvSuccess);
    delete connection;
  }
  delete env;
  // Points the error keeper back at the fixture's list_ after the driver objects have been
  // deleted.
  KvErrorKeeper::setErrorList(list_);
}

}  // namespace
