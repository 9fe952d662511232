// Data-source setup through unixODBC's installer library on private
// odbc.ini files: values from the attributes, the data source's section or
// the defaults; user and system data sources; removal; bad input refused
// with an installer error and the files left byte for byte; the setup
// dialog filled and read back by control kind; renaming.
#include "base/setup/base_setup.h"

#include "platform/headless/headless_dialog.h"
#include "tests/util/test_support.h"
#include "util/os/win_util.h"
#include "util/os/zizdata.h"

#include <gtest/gtest.h>
#include <odbcinst.h>

#include <strings.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each row gives a key, the id of its dialog control (0 when it has none), the control kind, the
// row's own text, the default and, for an edit, a length limit. Both Mode rows share one key: each
// radio button stores its own text, and "Fast" is the default. The check box stores "1" when
// checked and, as a later test shows, its second string "0" when unchecked. The list row's text
// holds comma-separated items, and the dialog test expects blank or empty items to be dropped,
// leaving two.
const SetupInfo rows[] = {
    {"Description", 402, setupEdit, nullptr, nullptr, 80},
    {"Database", 300, setupEdit, nullptr, "/data", 127},
    {"Mode", 301, setupRadio, "Fast", "Fast", 0},
    {"Mode", 302, setupRadio, "Safe", "Fast", 0},
    {"IntlSort", 303, setupCheckBox, "1", "0", 0},
    {"Locking", 304, setupCombo, nullptr, "RECORD", 0},
    {"LockWait", 305, setupComboList, " 0 - NoWait,, -1 - Wait,", "-1 - Wait", 0},
    {"Version", 0, setupNoControl, nullptr, "7", 0},
};
// Counts the rows from the array itself, so it is 8 here and stays right when rows are added or
// removed.
const uint16_t rowCount = sizeof(rows) / sizeof(rows[0]);

// An attribute list: the items, each ended by a zero byte, and one more.
std::string attrs(std::initializer_list<const char*> items) {
  std::string list;
  // Passing the result through c_str() supplies the closing zero, so {"DSN=a", "X=1"} reaches the
  // driver as "DSN=a\0X=1\0\0". An empty list becomes a lone zero, which the dialog tests use for
  // "no attributes".
  for (const char* item : items) list.append(item).push_back('\0');
  return list;
}

// The first installer error after a request: code and text.
struct InstallerError {
  // Stays 0 with empty text when the installer has no error to report, so a successful request
  // reads as code 0.
  DWORD code = 0;
  std::string text;
};

InstallerError firstInstallerError() {
  InstallerError error;
  char text[512] = {0};
  WORD length = 0;
  // Only record 1 is read. If the call fails because no error is queued, the zeroed default is
  // returned unchanged.
  if (SQL_SUCCEEDED(SQLInstallerError(1, &error.code, text, sizeof(text), &length))) error.text = text;
  return error;
}

// The entries of a section of an INI text, "key=value" in file order; the
// section is found without regard to case, and "<none>" stands for a
// missing section.
std::vector<std::string> sectionOf(const std::string& text, const std::string& name) {
  std::vector<std::string> entries;
  bool inside = false, found = false;
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline runs to the end of the text, and start then passes the size
    // and ends the loop.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line[0] == '[') {
      // The whole line is compared, so a header with trailing blanks or a carriage return would
      // not match. A second header of the same name would add its entries too, because found stays
      // set once it is true.
      inside = strcasecmp(line.c_str(), ("[" + name + "]").c_str()) == 0;
      found = found || inside;
    } else if (inside && !line.empty()) {
      entries.push_back(line);
    }
  }
  if (!found) entries.push_back("<none>");
  return entries;
}

// The names of the sections of an INI text, as written.
std::vector<std::string> sectionNames(const std::string& text) {
  std::vector<std::string> names;
  size_t at = 0;
  // Each search resumes at the previous ']', so names are returned in file order, e.g. {"Old",
  // "Other"} for the starting user.ini.
  while ((at = text.find('[', at)) != std::string::npos) {
    size_t end = text.find(']', at);
    names.push_back(text.substr(at + 1, end - at - 1));
    at = end;
  }
  return names;
}

// A check box neither given nor stored writes no key (IntlSort); a list
// writes the value before its item's text (-1, not "-1 - Wait").
const std::vector<std::string> defaultsOfSales = {
    "Driver=KvTest", "Description=", "Database=/data", "Mode=Fast", "Locking=RECORD", "LockWait=-1", "Version=7"};

// unixODBC's installer reads ODBCSYSINI and ODBCINI once and keeps the paths
// for the life of the process, so the tests of one process share one
// directory and each writes its files afresh.
ScratchDirectory& sharedDirectory() {
  // Created on the first call only: the name is empty until make() has run, and every later call
  // returns the same directory.
  static ScratchDirectory directory;
  if (directory.name().empty()) {
    EXPECT_TRUE(directory.make("kvsetup"));
  }
  return directory;
}

// Each test points the installer at the shared directory and rewrites its three files, so no test
// sees another test's changes.
class SetupTest : public ErrorCapturingTest {
 protected:
  // The test holds the task data as an application with an environment
  // would, so that the end of setup's own use keeps the thread's lists.
  void SetUp() override {
    // Task data is started before the base fixture and ended after it, the reverse of the order
    // used in TearDown.
    mdsZizTaskInit();
    ErrorCapturingTest::SetUp();
    // The system odbc.ini and odbcinst.ini are looked up in the ODBCSYSINI directory, while
    // ODBCINI names the user's own file.
    environment_.set("ODBCSYSINI", scratch_.name());
    environment_.set("ODBCINI", scratch_.path("user.ini"));
    environment_.set("HOME", scratch_.name());
    // Registers the driver name KvTest that every request passes in; the BadInput cases use other
    // names to see them refused.
    writeFile(scratch_.path("odbcinst.ini"), "[KvTest]\nDriver=/nonexistent/libkvtest.so\n");
    writeFile(scratch_.path("odbc.ini"), "[System]\nDriver=KvTest\nDatabase=/sys\n");
    // Gives [Old] three entries and [Other] one; later tests count these to show that unrelated
    // sections survive a write.
    writeFile(scratch_.path("user.ini"), "[Old]\nDriver=KvTest\nDatabase=/old\nMode=Safe\n\n[Other]\nDriver=KvTest\n");
  }
  void TearDown() override {
    // A test that switches to system data sources would otherwise leave the next test writing to
    // odbc.ini.
    SQLSetConfigMode(ODBC_BOTH_DSN);
    // Setup starts and ends its own use of the task data, so the count must be back to the
    // fixture's single start.
    EXPECT_EQ(mdsGetTaskInitCount(), 1) << "the task data started for setup is ended";
    ErrorCapturingTest::TearDown();
    mdsZizTaskTerm();
  }

  // One request without a dialog; attributes hold their zero bytes.
  BOOL request(uint16_t kind, const std::string& attributes, uint16_t* showDialog = nullptr, SQLHWND parent = nullptr,
               const char* driver = "KvTest") {
    SQLValidDSN("x");  // clears the installer's errors
    // c_str() ends the attribute list with its closing zero, and a null parent means the request
    // has no window.
    DSNInfoStruct info(parent, kind, kvU(driver), kvU(attributes.c_str()), rows, rowCount);
    // Preset to 9 so the tests can tell whether config wrote 0 (no dialog) or 1 (dialog).
    uint16_t show = 9;
    BOOL result = info.config(&show);
    if (showDialog) *showDialog = show;
    return result;
  }
  std::string user() const { return readFile(scratch_.path("user.ini")); }
  std::string system() const { return readFile(scratch_.path("odbc.ini")); }

  // Both this member and sharedDirectory() refer to one directory for every fixture in the
  // process.
  ScratchDirectory& scratch_ = sharedDirectory();
  EnvironmentGuard environment_;
};

TEST_F(SetupTest, AddingWithoutAWindowWritesEveryRowFromTheAttributesOrTheDefaults) {
  const std::string before = system();
  uint16_t show = 9;
  // The blanks around " Description = Q4 data " are trimmed and "mode" is matched to the row key
  // "Mode". Unknown is dropped, and Version=8 replaces the default even though that row has no
  // control.
  ASSERT_EQ(request(DSNInfoStruct::requestAdd,
                    attrs({"DSN=Sales", " Description = Q4 data ", "IntlSort=1", "mode=Safe", "Unknown=x", "Version=8"}),
                    &show),
            TRUE)
      << firstInstallerError().text;
  // Without a parent window the driver asks for no dialog and writes at once.
  EXPECT_EQ(show, 0);
  const std::vector<std::string> expected = {"Driver=KvTest", "Description=Q4 data", "Database=/data", "Mode=Safe",
                                             "IntlSort=1",    "Locking=RECORD",       "LockWait=-1",
                                             "Version=8"};
  EXPECT_EQ(sectionOf(user(), "Sales"), expected) << "unknown attributes are not written";
  EXPECT_EQ(system(), before) << "a user data source goes to the user's file";
  // [Old] keeps its three entries, so writing one section leaves the others untouched.
  EXPECT_EQ(sectionOf(user(), "Old").size(), 3u) << "other data sources stay";
}

TEST_F(SetupTest, ValuesAreTakenAsTheyStand) {
  // An apostrophe, a semicolon and double quotes are written exactly as given, with no quoting or
  // escaping.
  ASSERT_EQ(request(DSNInfoStruct::requestAdd, attrs({"DSN=Sales", "Description=it's a;b \"q\""})), TRUE);
  EXPECT_EQ(sectionOf(user(), "Sales")[1], "Description=it's a;b \"q\"");
}

TEST_F(SetupTest, ConfiguringWithOnlyTheNameTakesTheSectionOrTheDefaults) {
  // Database and Mode come from the stored [Old] section. Every other row takes its default, apart
  // from IntlSort, which was neither given nor stored.
  ASSERT_EQ(request(DSNInfoStruct::requestConfigure, attrs({"DSN=Old"})), TRUE);
  const std::vector<std::string> expected = {"Driver=KvTest", "Description=", "Database=/old", "Mode=Safe",
                                             "Locking=RECORD", "LockWait=-1",  "Version=7"};
  EXPECT_EQ(sectionOf(user(), "Old"), expected);
  EXPECT_EQ(sectionOf(user(), "Other"), std::vector<std::string>{"Driver=KvTest"});
}

TEST_F(SetupTest, ASystemDataSourceGoesToTheSystemFile) {
  const std::string before = user();
  // Requests now go to the ODBCSYSINI odbc.ini until TearDown restores both modes.
  ASSERT_EQ(SQLSetConfigMode(ODBC_SYSTEM_DSN), TRUE);
  ASSERT_EQ(request(DSNInfoStruct::requestAdd, attrs({"DSN=Sales"})), TRUE);
  EXPECT_EQ(sectionOf(system(), "Sales"), defaultsOfSales);
  // The two existing entries of [System] are kept beside the new section.
  EXPECT_EQ(sectionOf(system(), "System").size(), 2u);
  EXPECT_EQ(user(), before);
  ASSERT_EQ(request(DSNInfoStruct::requestRemove, attrs({"DSN=Sales"})), TRUE);
  EXPECT_EQ(sectionOf(system(), "Sales"), std::vector<std::string>{"<none>"});
  EXPECT_EQ(user(), before);
}

TEST_F(SetupTest, RemovingNeverShowsADialog) {
  uint16_t show = 9;
  KvWindow* frame = kvCreateWindow(kvWindowFrame, nullptr, 0, nullptr, nullptr);
  // "old" removes [Old], so removal finds the section without regard to case. It writes at once
  // even though a window is given.
  EXPECT_EQ(request(DSNInfoStruct::requestRemove, attrs({"DSN=old"}), &show, frame), TRUE);
  EXPECT_EQ(show, 0);
  EXPECT_EQ(sectionNames(user()), std::vector<std::string>{"Other"});
  EXPECT_EQ(request(DSNInfoStruct::requestRemove, attrs({"DSN=Missing"})), TRUE)
      << "the installer counts a missing data source as removed";
  kvDestroyWindow(frame);
}

TEST_F(SetupTest, WithAWindowTheDriverShowsItsDialogAndNothingIsWrittenYet) {
  const std::string before = user();
  KvWindow* frame = kvCreateWindow(kvWindowFrame, nullptr, 0, nullptr, nullptr);
  for (uint16_t kind : {DSNInfoStruct::requestAdd, DSNInfoStruct::requestConfigure}) {
    uint16_t show = 9;
    // With a window, add and configure only ask for the dialog (show 1). Nothing is written until
    // the dialog's values are written back.
    EXPECT_EQ(request(kind, attrs({"DSN=Sales"}), &show, frame), TRUE);
    EXPECT_EQ(show, 1);
    EXPECT_EQ(request(kind, attrs({}), &show, frame), TRUE) << "the user can name it in the dialog";
    EXPECT_EQ(show, 1);
  }
  EXPECT_EQ(user(), before);
  kvDestroyWindow(frame);
}

TEST_F(SetupTest, BadInputFailsWithAnInstallerErrorAndChangesNoFile) {
  struct Case {
    uint16_t request;
    std::string attributes;
    DWORD code;
    const char* driver;
  };
  // 33 bytes, one more than the 32 the name edit is limited to in the dialog test.
  const std::string longName(33, 'n');
  // Holds no zero of its own, so only the terminator from c_str() follows the 3000-byte item and
  // the list has no closing zero. The driver must refuse it as a bad keyword value.
  std::string unended(3000, 'a');
  unended.replace(0, 4, "DSN=");
  // A name holding '[', ']', '=', a line break, a missing name, a blank name or a name that is too
  // long gives INVALID_DSN. A value with a line break, a key without '=', an empty key, a second
  // DSN or a parenthesised item in an add gives INVALID_KEYWORD_VALUE. A bad driver name gives
  // INVALID_NAME, and request kinds 0, 4 and 7 give INVALID_REQUEST_TYPE.
  const Case cases[] = {
      {DSNInfoStruct::requestAdd, attrs({"DSN=a[b"}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=a]b"}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=a=b"}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=a\nb"}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=a\rb"}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({("DSN=" + longName).c_str()}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"Database=/x"}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN= "}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestConfigure, attrs({"DSN=Old", "Database=/a\nDriver=evil"}),
       ODBC_ERROR_INVALID_KEYWORD_VALUE, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=x", "Database"}), ODBC_ERROR_INVALID_KEYWORD_VALUE, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=x", " =v"}), ODBC_ERROR_INVALID_KEYWORD_VALUE, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=x", "dsn=y"}), ODBC_ERROR_INVALID_KEYWORD_VALUE, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=x", "(Q4)"}), ODBC_ERROR_INVALID_KEYWORD_VALUE, "KvTest"},
      {DSNInfoStruct::requestAdd, unended, ODBC_ERROR_INVALID_KEYWORD_VALUE, "KvTest"},
      {DSNInfoStruct::requestAdd, attrs({"DSN=x"}), ODBC_ERROR_INVALID_NAME, ""},
      {DSNInfoStruct::requestAdd, attrs({"DSN=x"}), ODBC_ERROR_INVALID_NAME, "KvTest\n[x]"},
      {DSNInfoStruct::requestRemove, attrs({"DSN=a[b"}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {DSNInfoStruct::requestRemove, attrs({}), ODBC_ERROR_INVALID_DSN, "KvTest"},
      {0, attrs({"DSN=x"}), ODBC_ERROR_INVALID_REQUEST_TYPE, "KvTest"},
      {4, attrs({"DSN=x"}), ODBC_ERROR_INVALID_REQUEST_TYPE, "KvTest"},
      {7, attrs({"DSN=Old"}), ODBC_ERROR_INVALID_REQUEST_TYPE, "KvTest"},
  };
  // Each case is checked against these copies, so any partial write by an earlier case would also
  // fail the later ones.
  const std::string userBefore = user(), systemBefore = system();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes.substr(0, 40) + " / " + c.driver);
    EXPECT_EQ(request(c.request, c.attributes, nullptr, nullptr, c.driver), FALSE);
    const InstallerError error = firstInstallerError();
    EXPECT_EQ(error.code, c.code) << error.text;
    EXPECT_FALSE(error.text.empty());
    EXPECT_EQ(user(), userBefore);
    EXPECT_EQ(system(), systemBefore);
  }
}

TEST_F(SetupTest, AParenthesisedSecondItemOfAConfigureRequestIsLeftOut) {
  // The parenthesised item is skipped only in a configure request, where it is the second item.
  // The same item in an add is refused among the bad input above.
  ASSERT_EQ(request(DSNInfoStruct::requestConfigure, attrs({"DSN=Old", "(Old data)", "Database=/new"})), TRUE)
      << firstInstallerError().text;
  // Index 2 follows Driver and Description in row order.
  EXPECT_EQ(sectionOf(user(), "Old")[2], "Database=/new");
}

// A setup dialog with the framework's controls and one per row.
class SetupDialogTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    dialog_ = kvCreateWindow(kvWindowDialog, nullptr, 0, kvU("Setup"), nullptr);
    const struct {
      KvWindowKind kind;
      uint16_t id;
    } controls[] = {{kvWindowEdit, 401},        {kvWindowEdit, 402},        {kvWindowButton, 403},
                    {kvWindowEdit, 300},        {kvWindowRadioButton, 301}, {kvWindowRadioButton, 302},
                    {kvWindowCheckBox, 303},    {kvWindowComboBox, 304},    {kvWindowComboBox, 305}};
    // Ids 401, 402 and 403 are the framework's own controls, and the rest match the rows' ids.
    // Only 304 gets its items here, because 305 is filled by setup from its row's text.
    for (const auto& c : controls) ASSERT_NE(kvCreateWindow(c.kind, dialog_, c.id, nullptr, nullptr), nullptr);
    for (const char* item : {"NONE", "FILE", "RECORD"}) kvAddListItem(control(304), kvU(item));
  }
  void TearDown() override {
    kvDestroyWindow(dialog_);
    SetupTest::TearDown();
  }
  KvWindow* control(uint16_t id) { return kvGetDlgItem(dialog_, id); }
  std::string text(uint16_t id) {
    unsigned char buffer[256];
    // kvC() reads the buffer as text, so whatever the text-reading call leaves in those 256 bytes
    // becomes the returned string.
    kvGetDlgItemText(dialog_, id, buffer, sizeof(buffer));
    return kvC(buffer);
  }
  // The info of a request with a window, filled into the dialog.
  std::unique_ptr<DSNInfoStruct> open(uint16_t kind, const std::string& attributes) {
    SQLValidDSN("x");
    // Held on the heap and returned because the write and command tests reuse the same info after
    // the dialog has been filled.
    auto info = std::make_unique<DSNInfoStruct>(dialog_, kind, kvU("KvTest"), kvU(attributes.c_str()), rows, rowCount);
    uint16_t show = 0;
    EXPECT_EQ(info->config(&show), TRUE);
    EXPECT_EQ(show, 1);
    // BaseInitSetupDialog runs only after config has reported that a dialog is wanted (show 1).
    EXPECT_EQ(BaseInitSetupDialog(dialog_, info.get()), kvSuccess);
    return info;
  }

  KvWindow* dialog_ = nullptr;
};

TEST_F(SetupDialogTest, EveryKindShowsItsValue) {
  struct Case {
    std::string attributes;
    uint32_t fast, safe, intlSort;
    const char* locking;
    int32_t lockingIndex;
    const char* lockWait;
  } cases[] = {
      {attrs({"DSN=Old"}), kvUnchecked, kvChecked, kvUnchecked, "RECORD", 2, "-1 - Wait"},
      {attrs({"DSN=x", "Mode=fast", "IntlSort=1", "Locking=file", "LockWait=0"}), kvChecked, kvUnchecked, kvChecked,
       "FILE", 1, "0 - NoWait"},
      {attrs({"DSN=x", "Mode=", "IntlSort=yes", "Locking=LOCKED", "LockWait=-1 - wait"}), kvUnchecked, kvUnchecked,
       kvUnchecked, "", -1, "-1 - Wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    // Each open refills list 305, so clearing it first keeps the count at two after three opens,
    // and deselecting 304 keeps the last case's choice from carrying over.
    kvResetList(control(305));
    EXPECT_EQ(kvSetListSelection(control(304), -1), kvSuccess);
    auto info = open(DSNInfoStruct::requestConfigure, c.attributes);
    EXPECT_EQ(kvGetCheck(control(301)), c.fast);
    EXPECT_EQ(kvGetCheck(control(302)), c.safe);
    EXPECT_EQ(kvGetCheck(control(303)), c.intlSort);
    EXPECT_EQ(text(304), c.locking);
    EXPECT_EQ(kvGetListSelection(control(304)), c.lockingIndex);
    EXPECT_EQ(text(305), c.lockWait);
  }
  // The list of a kind-4 row: leading blanks dropped, empty items skipped.
  ASSERT_EQ(kvGetListCount(control(305)), 2);
  unsigned char item[64];
  kvGetListItemText(control(305), 0, item, sizeof(item));
  EXPECT_STREQ(kvC(item), "0 - NoWait");
  // Edits get their limits: 401 32, 402 255 (over the row's 80), rows' own.
  EXPECT_EQ(text(401), "x");
  EXPECT_EQ(kvGetTextLimit(control(401)), 32u);
  EXPECT_EQ(kvGetTextLimit(control(402)), 255u);
  EXPECT_EQ(kvGetTextLimit(control(300)), 127u);
  EXPECT_EQ(text(300), "/data");
}

TEST_F(SetupDialogTest, TheNameIsFixedOnlyWhenAddingANamedDataSource) {
  struct Case {
    uint16_t request;
    std::string attributes;
    int enabled;
  } cases[] = {
      {DSNInfoStruct::requestAdd, attrs({"DSN=New"}), 0},
      {DSNInfoStruct::requestAdd, attrs({}), 1},
      {DSNInfoStruct::requestConfigure, attrs({"DSN=Old"}), 1},
  };
  for (const Case& c : cases) {
    // Both controls are enabled again before each case, so a disabled result can only come from
    // BaseInitSetupDialog.
    kvEnableWindow(control(401), 1);
    kvEnableWindow(control(403), 1);
    auto info = open(c.request, c.attributes);
    EXPECT_EQ(kvIsWindowEnabled(control(401)) != 0, c.enabled != 0) << c.request;
    EXPECT_EQ(kvIsWindowEnabled(control(403)) != 0, c.enabled != 0) << c.request;
  }
}

TEST_F(SetupDialogTest, ADialogWithoutTheFrameworksControlsIsRefused) {
  DSNInfoStruct info(dialog_, DSNInfoStruct::requestAdd, kvU("KvTest"), kvU("DSN=x\0"), rows, rowCount);
  uint16_t show = 0;
  ASSERT_EQ(info.config(&show), TRUE);
  // config still succeeds, but filling the dialog fails once a row's control is gone, and again
  // once the framework's button is gone too.
  kvDestroyWindow(control(305));
  EXPECT_EQ(BaseInitSetupDialog(dialog_, &info), kvFailure);
  kvDestroyWindow(control(403));
  EXPECT_EQ(BaseInitSetupDialog(dialog_, &info), kvFailure);
}

TEST_F(SetupDialogTest, ConfirmingWritesWhatEveryKindReadsBack) {
  // An add with no name leaves the name edit usable, so the test can type "Sales" and create the
  // section.
  auto info = open(DSNInfoStruct::requestAdd, attrs({}));
  EXPECT_EQ(kvSetWindowText(control(401), kvU("Sales")), kvSuccess);
  EXPECT_EQ(kvSetWindowText(control(402), kvU("Q4")), kvSuccess);
  EXPECT_EQ(kvSetWindowText(control(300), kvU("/new")), kvSuccess);
  // Checks 302 and unchecks 301, so Mode is written as the Safe button's own text.
  EXPECT_EQ(kvCheckRadioButton(dialog_, 301, 302, 302), kvSuccess);
  EXPECT_EQ(kvSetCheck(control(303), kvUnchecked), kvSuccess);
  EXPECT_EQ(kvSetListSelection(control(304), 0), kvSuccess);
  // The first item "0 - NoWait" is written as its first word, "0".
  EXPECT_EQ(kvSetListSelection(control(305), 0), kvSuccess);
  ASSERT_EQ(BaseWriteValuesToIni(dialog_, info.get()), kvSuccess) << firstInstallerError().text;
  const std::vector<std::string> expected = {"Driver=KvTest", "Description=Q4", "Database=/new", "Mode=Safe",
                                             "IntlSort=0",    "Locking=NONE",   "LockWait=0",    "Version=7"};
  EXPECT_EQ(sectionOf(user(), "Sales"), expected)
      << "an unchecked check box writes its second string, a list combo its first word, a row without a "
         "control its value";

  // No radio button checked: the key is not written at all.
  EXPECT_EQ(kvSetCheck(control(302), kvUnchecked), kvSuccess);
  // The second write to the same section succeeds and simply omits Mode.
  ASSERT_EQ(BaseWriteValuesToIni(dialog_, info.get()), kvSuccess);
  for (const std::string& entry : sectionOf(user(), "Sales")) EXPECT_NE(entry.substr(0, 5), "Mode=");
}

TEST_F(SetupDialogTest, RenamingRemovesTheOldSectionButAChangeOfCaseRemovesNothing) {
  auto info = open(DSNInfoStruct::requestConfigure, attrs({"DSN=Old"}));
  EXPECT_EQ(kvSetWindowText(control(401), kvU("New")), kvSuccess);
  ASSERT_EQ(BaseWriteValuesToIni(dialog_, info.get()), kvSuccess) << firstInstallerError().text;
  // Old is removed and New is added at the end, after Other.
  EXPECT_EQ(sectionNames(user()), (std::vector<std::string>{"Other", "New"}));
  EXPECT_EQ(sectionOf(user(), "New")[2], "Database=/old") << "the values go with the data source";

  auto again = open(DSNInfoStruct::requestConfigure, attrs({"DSN=New"}));
  EXPECT_EQ(kvSetWindowText(control(401), kvU("NEW")), kvSuccess);
  // A name that differs only in case writes the section as NEW and removes nothing else.
  ASSERT_EQ(BaseWriteValuesToIni(dialog_, again.get()), kvSuccess);
  EXPECT_EQ(sectionNames(user()), (std::vector<std::string>{"Other", "NEW"}));
}

TEST_F(SetupDialogTest, ANameThatCannotBeWrittenKeepsTheDialogOpenAndChangesNothing) {
  auto info = open(DSNInfoStruct::requestConfigure, attrs({"DSN=Old"}));
  const std::string before = user();
  for (const char* name : {"", "a[b", "a=b", "a;b"}) {
    EXPECT_EQ(kvSetWindowText(control(401), kvU(name)), kvSuccess);
    SQLValidDSN("x");
    // Each refusal leaves both the file and the info usable, which the later rename to "Renamed"
    // relies on.
    EXPECT_EQ(BaseWriteValuesToIni(dialog_, info.get()), kvFailure) << name;
    EXPECT_EQ(firstInstallerError().code, DWORD(ODBC_ERROR_INVALID_DSN)) << name;
    EXPECT_EQ(user(), before) << name;
  }
  EXPECT_EQ(kvSetWindowText(control(401), kvU("Renamed")), kvSuccess);
  ASSERT_EQ(BaseWriteValuesToIni(dialog_, info.get()), kvSuccess) << "the user corrects the name";
  EXPECT_EQ(sectionNames(user()), (std::vector<std::string>{"Other", "Renamed"}));
}

// The commands a driver's setup procedure hands to the framework: OK follows
// the name, writes and ends the dialog (or keeps it open when the write
// fails), Cancel ends it, other controls are the driver's.
TEST_F(SetupDialogTest, TheCommandsEverySetupDialogAnswersAlike) {
  KvWindow* ok = kvCreateWindow(kvWindowButton, dialog_, kvIdOkButton, nullptr, nullptr);
  ASSERT_NE(ok, nullptr);
  auto info = open(DSNInfoStruct::requestConfigure, attrs({"DSN=Old"}));
  const auto command = [](uint16_t control, uint16_t notification) {
    // Packs the control id into the low 16 bits and the notification into the high 16, so
    // command(401, kvEnChange) puts kvEnChange above 401.
    return uintptr_t(control) | (uintptr_t(notification) << 16);
  };
  intptr_t result = 0;
  // Before a DSNInfoStruct is attached to the dialog, OK returns 0.
  EXPECT_EQ(BaseSetupDialogCommand(dialog_, command(kvIdOkButton, 0)), 0) << "no data source on the dialog";
  // From here on, commands reach the info through the dialog's pointer.
  ASSERT_EQ(kvSetWinPointer(dialog_, info.get()), kvSuccess);
  BaseSetupNameChanged(dialog_);
  EXPECT_NE(kvIsWindowEnabled(ok), 0);
  const struct {
    const char* name;
    int enabled;
  } names[] = {{"", 0}, {"S", 1}, {"", 0}, {"Sales", 1}};
  for (const auto& n : names) {
    EXPECT_EQ(kvSetWindowText(control(401), kvU(n.name)), kvSuccess);
    EXPECT_EQ(BaseSetupDialogCommand(dialog_, command(401, kvEnChange)), 1);
    EXPECT_EQ(kvIsWindowEnabled(ok) != 0, n.enabled != 0) << "'" << n.name << "'";
  }
  // Returns 0 so that the driver's own procedure handles its controls.
  EXPECT_EQ(BaseSetupDialogCommand(dialog_, command(300, kvEnChange)), 0) << "another control is the driver's";

  EXPECT_EQ(kvSetWindowText(control(401), kvU("a[b")), kvSuccess);
  SQLValidDSN("x");
  // OK is still handled (1), but the failed write leaves the dialog open with the installer's
  // error queued.
  EXPECT_EQ(BaseSetupDialogCommand(dialog_, command(kvIdOkButton, 0)), 1);
  EXPECT_EQ(kvIsDialogEnded(dialog_, &result), 0) << "a name that cannot be written keeps the dialog open";
  EXPECT_EQ(firstInstallerError().code, DWORD(ODBC_ERROR_INVALID_DSN));

  EXPECT_EQ(kvSetWindowText(control(401), kvU("Sales")), kvSuccess);
  EXPECT_EQ(BaseSetupDialogCommand(dialog_, command(kvIdOkButton, 0)), 1);
  EXPECT_NE(kvIsDialogEnded(dialog_, &result), 0);
  // The dialog ends with the OK id as its result, and Old has been renamed to Sales.
  EXPECT_EQ(result, intptr_t(kvIdOkButton));
  EXPECT_EQ(sectionNames(user()), (std::vector<std::string>{"Other", "Sales"}));
}

TEST_F(SetupDialogTest, CancelEndsTheDialogAndWritesNothing) {
  auto info = open(DSNInfoStruct::requestConfigure, attrs({"DSN=Old"}));
  ASSERT_EQ(kvSetWinPointer(dialog_, info.get()), kvSuccess);
  const std::string before = user();
  EXPECT_EQ(kvSetWindowText(control(401), kvU("Sales")), kvSuccess);
  // Only the control id is passed, so the notification is 0. Cancel writes nothing even though the
  // name edit now holds "Sales".
  EXPECT_EQ(BaseSetupDialogCommand(dialog_, uintptr_t(kvIdCancelButton)), 1);
  intptr_t result = 0;
  EXPECT_NE(kvIsDialogEnded(dialog_, &result), 0);
  EXPECT_EQ(result, intptr_t(kvIdCancelButton));
  EXPECT_EQ(user(), before);
}

}  // namespace

namespace {

// Reuses the base fixture's error capture to read the text of the refusal.
class SetupListValueTest : public ErrorCapturingTest {};

TEST_F(SetupListValueTest, AListValueIsItsFirstWordWithOrWithoutTheLabel) {
  // (value, number, or the word the refusal names)
  struct Case {
    const char* value;
    uint32_t number;
    const char* refused;
  } cases[] = {
      {"2", 2, nullptr},           {"2 - Default", 2, nullptr}, {"  3 - Yield", 3, nullptr},
      {"0\t- Dispatch", 0, nullptr}, {"7", 7, nullptr},         {"x - Default", 0, "x"},
      {"None", 0, "None"},
  };
  for (const Case& c : cases) {
    clearErrors();
    // Preset to 99, and read only in the success cases.
    uint32_t number = 99;
    const KvStatus status = BaseSetupListNumber(kvU(c.value), &number);
    if (!c.refused) {
      EXPECT_EQ(status, kvSuccess) << c.value;
      EXPECT_EQ(number, c.number) << c.value;
      continue;
    }
    EXPECT_EQ(status, kvFailure) << c.value;
    EXPECT_EQ(firstErrorText(), std::string("Number contains an invalid character: ") + c.refused) << c.value;
  }
  // The length runs to the first blank, so "1 - Preserve" gives 1, while "tcp-ip" has no blank and
  // counts all six bytes.
  EXPECT_EQ(BaseSetupListValueLength(kvU("1 - Preserve")), 1u);
  EXPECT_EQ(BaseSetupListValueLength(kvU("tcp-ip")), 6u);
}

}  // namespace
