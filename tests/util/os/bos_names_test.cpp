// Names between the system and the disk: the system spells names in ANSI,
// the disk in the code set of the LC_CTYPE locale. Under UTF-8 an ANSI name
// reaches the UTF-8 file, the names read back from the disk come back in
// ANSI, and names without an ANSI spelling are passed over; under the C
// locale the bytes pass unchanged.
#include "tests/util/bos_test_support.h"
#include "util/memory/ram.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <set>

namespace {

// "é" and "€" in ANSI and in UTF-8; "₽" has no ANSI spelling.
const std::string ansiE = "\xE9";
const std::string utf8E = "\xC3\xA9";
const std::string utf8Ruble = "\xE2\x82\xBD";

class BosNamesTest : public BosTest {
 protected:
  void SetUp() override {
    BosTest::SetUp();
    saved_ = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override {
    std::setlocale(LC_CTYPE, saved_.c_str());
    BosTest::TearDown();
  }

  void makeFile(const std::string& diskName) {
    int fd = ::open(path(diskName).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << diskName;
    ::close(fd);
  }
  bool onDisk(const std::string& diskName) {
    struct stat st;
    return ::lstat(path(diskName).c_str(), &st) == 0;
  }
  void enterDirectory(const std::string& directory) { ASSERT_EQ(chdir(directory.c_str()), 0); }
  std::set<std::string> findAll(const std::string& pattern) {
    std::set<std::string> names;
    void* handle = nullptr;
    PathBuffer buffer(pattern);
    for (int calls = 0; calls < 100; ++calls) {
      EXPECT_EQ(bosFindFiles(&handle, buffer), kvSuccess);
      if (!handle) break;
      names.insert(buffer.str());
    }
    return names;
  }

  std::string saved_;
};

TEST_F(BosNamesTest, AnsiNamesReachAndMakeUtf8Names) {
  makeFile("Donn" + utf8E + "es.dbf");
  // Exact, and without regard to ASCII case around the converted letter.
  for (const std::string& given : {"Donn" + ansiE + "es.dbf", "DONN" + ansiE + "ES.DBF"}) {
    PathBuffer name(path(given));
    int file = 0;
    ASSERT_EQ(bosFileOpen(name, 0, &file), kvSuccess) << given;
    EXPECT_EQ(bosFileClose(file), kvSuccess);
    EXPECT_TRUE(bosexist(name)) << given;
    // The name a caller gets back for the file is ANSI, as spelled on disk.
    PathBuffer disk;
    bosDiskName(name, disk);
    EXPECT_EQ(disk.str(), path("Donn" + ansiE + "es.dbf"));
  }

  PathBuffer created(path("Caf" + ansiE + ".txt"));
  int file = 0;
  ASSERT_EQ(bosFileOpen(created, bosOpenCreate, &file), kvSuccess);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_TRUE(onDisk("Caf" + utf8E + ".txt"));

  ASSERT_EQ(bosMakeDirectory(kvU(path("R" + ansiE + "pertoire/sous").c_str()), 0755), kvSuccess);
  EXPECT_TRUE(onDisk("R" + utf8E + "pertoire/sous"));

  ASSERT_EQ(bosrname(created, kvU(path("Th" + ansiE + ".txt").c_str())), kvSuccess);
  EXPECT_TRUE(onDisk("Th" + utf8E + ".txt"));
  EXPECT_EQ(bosFileDelete(kvU(path("TH" + ansiE + ".TXT").c_str())), kvSuccess);
  EXPECT_FALSE(onDisk("Th" + utf8E + ".txt"));
  EXPECT_TRUE(errors().empty());
}

TEST_F(BosNamesTest, EnumerationsGiveAnsiAndPassOverNamesWithoutIt) {
  makeFile("Donn" + utf8E + "es.dbf");
  makeFile(utf8Ruble + ".dbf");    // no ANSI spelling
  makeFile("\xFF\xFE.dbf");        // no UTF-8 at all
  makeFile("plain.dbf");
  EXPECT_EQ(findAll(path("*.dbf")), (std::set<std::string>{"Donn" + ansiE + "es.dbf", "plain.dbf"}));
  // A pattern in ANSI matches the converted names.
  EXPECT_EQ(findAll(path("*" + ansiE + "*")), (std::set<std::string>{"Donn" + ansiE + "es.dbf"}));

  ASSERT_EQ(mkdir(path("Caf" + utf8E).c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path(utf8Ruble).c_str(), 0755), 0);
  enterDirectory(dir_);
  std::set<std::string> directories;
  void* handle = nullptr;
  PathBuffer buffer;
  for (int calls = 0; calls < 100; ++calls) {
    ASSERT_EQ(bosGetDirectoryNames(&handle, buffer), kvSuccess);
    if (!handle) break;
    directories.insert(buffer.str());
  }
  EXPECT_EQ(directories, std::set<std::string>{"Caf" + ansiE});
}

TEST_F(BosNamesTest, CurrentDirectoryAndEnvironmentComeBackInAnsi) {
  ASSERT_EQ(mkdir(path("Caf" + utf8E).c_str(), 0755), 0);
  enterDirectory(path("Caf" + utf8E));
  PathBuffer cwd;
  ASSERT_EQ(bosgtcwd(cwd, 0), kvSuccess);
  EXPECT_EQ(cwd.str(), path("Caf" + ansiE));
  PathBuffer full("x.dbf");
  ASSERT_EQ(bosfpath(full), kvSuccess);
  EXPECT_EQ(full.str(), path("Caf" + ansiE + "/x.dbf"));

  unsigned char* value = nullptr;
  setenv("KV_BOS_NAMES_TEST", ("/data/Caf" + utf8E).c_str(), 1);
  ASSERT_EQ(bosGetEnv(kvU("KV_BOS_NAMES_TEST"), &value), kvSuccess);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(kvC(value)), "/data/Caf" + ansiE);
  ramFree(value);
  // A value with no ANSI spelling would name some other file: unset.
  setenv("KV_BOS_NAMES_TEST", ("/data/" + utf8Ruble).c_str(), 1);
  ASSERT_EQ(bosGetEnv(kvU("KV_BOS_NAMES_TEST"), &value), kvSuccess);
  EXPECT_EQ(value, nullptr);
  unsetenv("KV_BOS_NAMES_TEST");
}

TEST_F(BosNamesTest, MessagesNameRivalsInAnsi) {
  makeFile("Donn" + utf8E + "es.DBF");
  makeFile("donn" + utf8E + "es.dbf");
  int file = 0;
  PathBuffer name(path("DONN" + ansiE + "ES.DBF"));
  EXPECT_EQ(bosFileOpen(name, 0, &file), kvFailure);
  ASSERT_EQ(errors().size(), 1u);
  const std::string text = lastErrorText();
  EXPECT_NE(text.find("'Donn" + ansiE + "es.DBF'"), std::string::npos) << text;
  EXPECT_EQ(text.find(utf8E), std::string::npos) << text;
}

TEST_F(BosNamesTest, UnderTheCLocaleTheBytesPassUnchanged) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  PathBuffer created(path("Caf" + ansiE + ".txt"));
  int file = 0;
  ASSERT_EQ(bosFileOpen(created, bosOpenCreate, &file), kvSuccess);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_TRUE(onDisk("Caf" + ansiE + ".txt"));
  EXPECT_FALSE(onDisk("Caf" + utf8E + ".txt"));
  makeFile(utf8Ruble + ".txt");
  EXPECT_EQ(findAll(path("*.txt")), (std::set<std::string>{"Caf" + ansiE + ".txt", utf8Ruble + ".txt"}));
}

}  // namespace
