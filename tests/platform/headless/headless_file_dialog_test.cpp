// The open-file dialog's stand-in: a script chooses a file by a name in the
// initial directory or by a whole path, names that the request's checks
// refuse keep the dialog open (and so give no file), Cancel and a missing
// script give none, and the caller's title, directory and filter are shown.
#include "platform/headless/headless_dialog_script.h"
#include "platform/headless/headless_file_dialog.h"

#include "tests/util/test_support.h"
#include "util/os/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> boxes;
int recordBox(KvWindow*, const unsigned char* text, const unsigned char*, uint32_t) {
  boxes.push_back(text ? kvC(text) : "");
  return kvIdOk;
}

class FileDialogTest : public ErrorCapturingTest {
 protected:
  void SetUp() override {
    ErrorCapturingTest::SetUp();
    boxes.clear();
    previousHook_ = kvSetMessageBoxHook(recordBox);
    ASSERT_TRUE(dir_.make("kvfiledlg"));
    writeFile(dir_.path("orders.txt"), "a,b\n");
    std::filesystem::create_directory(dir_.path("sub"));
    writeFile(dir_.path("sub/more.csv"), "x\n");
  }
  void TearDown() override {
    EXPECT_EQ(kvSetDialogScript(nullptr), kvSuccess);
    kvSetMessageBoxHook(previousHook_);
    ErrorCapturingTest::TearDown();
  }
  // Shows the dialog under script; the chosen path, or "" for none.
  std::string choose(const std::string& script, uint32_t flags = kvOfnPathMustExist | kvOfnFileMustExist,
                     uint32_t bytes = 256) {
    EXPECT_EQ(kvSetDialogScript(script.empty() ? nullptr : kvU(script.c_str())), kvSuccess) << script;
    std::vector<unsigned char> file(bytes, 0);
    KvOpenFileName request = {nullptr, "Define File", "Text Files\0*.txt;*.csv\0All Files\0*.*\0",
                              kvU(dir_.name().c_str()), file.data(), bytes, flags};
    return kvGetOpenFileName(&request) ? kvC(file.data()) : "";
  }

  ScratchDirectory dir_;
  KvMessageBoxHook previousHook_ = nullptr;
};

TEST_F(FileDialogTest, ScriptChoosesOrCancels) {
  struct Case {
    const char* typed;
    uint32_t flags;
    const char* chosen;  // under the directory; null: none
    bool told;           // the user was told why not
  } cases[] = {
      {"orders.txt", kvOfnFileMustExist, "/orders.txt", false},
      {"ORDERS.TXT", kvOfnFileMustExist, "/ORDERS.TXT", false},  // found without regard to case
      {"sub\\more.csv", kvOfnFileMustExist, "/sub/more.csv", false},
      {"missing.txt", kvOfnFileMustExist, nullptr, true},
      {"missing.txt", 0, "/missing.txt", false},
      {"nodir/x.txt", kvOfnPathMustExist, nullptr, true},
      {"sub", kvOfnFileMustExist, nullptr, true},  // a directory is no file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.clear();
    const std::string chosen = choose(std::string("dialog Open\ntext 1152 ") + c.typed + "\nok\n", c.flags);
    EXPECT_EQ(chosen, c.chosen ? dir_.name() + c.chosen : "");
    EXPECT_EQ(!boxes.empty(), c.told) << (boxes.empty() ? "" : boxes[0]);
  }
  // A whole path needs no initial directory.
  EXPECT_EQ(choose("dialog 1536\ntext 1152 " + dir_.path("sub/more.csv") + "\nok\n"), dir_.path("sub/more.csv"));
  EXPECT_EQ(choose("dialog Open\ntext 1152 orders.txt\ncancel\n"), "");
  EXPECT_EQ(choose(""), "") << "no script: the dialog cannot be shown";
  EXPECT_EQ(choose("dialog Open\nok\n"), "") << "OK without a name keeps the dialog open";
  EXPECT_EQ(choose("dialog Open\ntext 1152 orders.txt\nok\n", kvOfnFileMustExist, 8), "")
      << "a path longer than the caller's buffer is not cut";
}

TEST_F(FileDialogTest, ShowsTheRequest) {
  EXPECT_EQ(choose("dialog Open\n"
                   "expect 1088 " + dir_.name() + "\n"
                   "expect 1136 Text Files\n"
                   "select 1136 All Files\n"
                   "text 1152 orders.txt\nok\n"),
            dir_.path("orders.txt"));
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
}

}  // namespace
