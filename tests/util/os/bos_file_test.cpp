// Files of the operating-system layer: reading and writing in pieces, the
// file position around positioned reads and writes, the error map, opens
// (names found without regard to case, Linux limits, no DOS rules, file
// number 0 never handed out, share modes), temporary files, delete, rename,
// comparing an open file with a name, file stamps, and atomic replacement
// (also through symbolic links).
#include "tests/util/bos_test_support.h"

#include "util/memory/ram.h"

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

class BosFileTest : public BosTest {
 protected:
  // Opens name with flags; the file number, or -1 after a failure.
  int openFile(const std::string& name, uint32_t flags) {
    std::string buffer = name;
    int file = -1;
    return bosFileOpen(kvU(&buffer[0]), flags, &file) == kvSuccess ? file : -1;
  }
  std::string readAll(int file) {
    std::string data(200000, '\0');
    uint32_t got = 0;
    EXPECT_EQ(bosFileRead(file, 0, &data[0], uint32_t(data.size()), &got), kvSuccess);
    data.resize(got);
    return data;
  }
};

TEST_F(BosFileTest, ReadWriteAndSeekKeepTheFilePosition) {
  int file = openFile(path("data.bin"), bosOpenCreate);
  ASSERT_GE(file, 3);
  EXPECT_EQ(bosFileWrite(file, 0, "hello", 5), kvSuccess);
  EXPECT_EQ(bosFileWrite(file, -1, " world", 6), kvSuccess);
  EXPECT_EQ(bosFileWrite(file, 3, nullptr, 0), kvSuccess);
  EXPECT_EQ(bosFileSeek(file, 0, 2), 11u);
  EXPECT_EQ(bosFileSeek(file, -5, 1), 6u);

  char buffer[32] = {0};
  uint32_t got = 99;
  EXPECT_EQ(bosFileRead(file, -1, buffer, 32, &got), kvSuccess);
  EXPECT_EQ(std::string(buffer, got), "world");
  EXPECT_EQ(bosFileRead(file, -1, buffer, 32, &got), kvSuccess);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(bosFileRead(file, 2, buffer, 3, &got), kvSuccess);
  EXPECT_EQ(std::string(buffer, got), "llo");
  EXPECT_EQ(bosFileSeek(file, 0, 1), 5u);
  EXPECT_EQ(bosFileClose(file), kvSuccess);

  file = openFile(path("data.bin"), 0);
  ASSERT_GE(file, 3);
  EXPECT_EQ(readAll(file), "hello world");
  EXPECT_EQ(bosFileWrite(file, 0, "x", 1), kvFailure);  // read-only
  EXPECT_EQ(bosFileSeek(file, 0, 7), 0xFFFFFFFFu);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(errors(), (std::vector<uint16_t>{1507, 30041}));
}

// A read or write at an offset leaves the position, as the next call at -1
// or bosFileSeek sees it, behind its bytes; a seek from the start or the end
// overrides what it owed, a failed seek does not.
TEST_F(BosFileTest, PositionedCallsLeaveThePositionBehindTheirBytes) {
  struct Case {
    const char* what;
    std::function<void(int)> positioned;
    std::function<std::string(int)> then;
    std::string expected;
  };
  auto read = [](int file, int64_t offset, uint32_t length) {
    std::string data(length, '\0');
    uint32_t got = 0;
    EXPECT_EQ(bosFileRead(file, offset, &data[0], length, &got), kvSuccess);
    data.resize(got);
    return data;
  };
  auto position = [](int file) { return std::to_string(bosFileSeek(file, 0, 1)); };
  const Case cases[] = {
      {"read", [&](int f) { read(f, 2, 3); }, position, "5"},
      {"write", [](int f) { EXPECT_EQ(bosFileWrite(f, 7, "ab", 2), kvSuccess); }, position, "9"},
      {"read cut at the end", [&](int f) { EXPECT_EQ(read(f, 8, 10), "89"); }, position, "10"},
      {"read beyond the end", [&](int f) { EXPECT_EQ(read(f, 20, 4), ""); }, position, "20"},
      {"read, then read on", [&](int f) { read(f, 2, 3); }, [&](int f) { return read(f, -1, 2); }, "56"},
      {"write, then write on", [](int f) { EXPECT_EQ(bosFileWrite(f, 4, "xy", 2), kvSuccess); },
       [&](int f) {
         EXPECT_EQ(bosFileWrite(f, -1, "z", 1), kvSuccess);
         return read(f, 0, 20);
       },
       "0123xyz789"},
      {"seek from the end", [&](int f) { read(f, 3, 1); },
       [&](int f) {
         std::string moved = std::to_string(bosFileSeek(f, -1, 2));
         return moved + " " + read(f, -1, 5);
       },
       "9 9"},
      {"seek from the start", [&](int f) { read(f, 3, 1); },
       [&](int f) {
         std::string moved = std::to_string(bosFileSeek(f, 1, 0));
         return moved + " " + read(f, -1, 2);
       },
       "1 12"},
      {"failed seek", [&](int f) { read(f, 3, 1); },
       [&](int f) {
         std::string moved = std::to_string(bosFileSeek(f, -1, 0));
         return moved + " " + position(f);
       },
       "4294967295 4"},
  };
  for (const Case& c : cases) {
    writeFile(path("digits"), "0123456789");
    int file = openFile(path("digits"), bosOpenReadWrite);
    ASSERT_GE(file, 3);
    c.positioned(file);
    EXPECT_EQ(c.then(file), c.expected) << c.what;
    EXPECT_EQ(bosFileClose(file), kvSuccess);
  }
  EXPECT_EQ(errors(), std::vector<uint16_t>{30041});  // the failed seek
}

// A positioned read or write is one system call: the system's own position
// stays where it was until a call that uses it. Threads reading one file
// number at their own offsets each get their own bytes, which a seek
// followed by a read could not promise.
TEST_F(BosFileTest, PositionedCallsNeitherSeekNorRaceEachOther) {
  const uint32_t pageBytes = 8192;
  const int pages = 64;
  int file = openFile(path("pages"), bosOpenCreate);
  ASSERT_GE(file, 3);
  for (int page = 0; page < pages; ++page) {
    std::string bytes(pageBytes, char('A' + page % 26));
    ASSERT_EQ(bosFileWrite(file, int64_t(page) * pageBytes, bytes.data(), pageBytes), kvSuccess);
  }
  EXPECT_EQ(lseek(file, 0, SEEK_CUR), 0);
  std::string page(pageBytes, '\0');
  uint32_t got = 0;
  ASSERT_EQ(bosFileRead(file, 5 * pageBytes, &page[0], pageBytes, &got), kvSuccess);
  EXPECT_EQ(lseek(file, 0, SEEK_CUR), 0);
  EXPECT_EQ(bosFileSeek(file, 0, 1), 6 * pageBytes);
  EXPECT_EQ(lseek(file, 0, SEEK_CUR), 6 * pageBytes);

  const int threads = 4;
  int wrong[threads] = {0};
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([&, t] {
      std::string bytes(pageBytes, '\0');
      for (int round = 0; round < 200; ++round) {
        int pageNo = (round * threads + t) % pages;
        uint32_t n = 0;
        if (bosFileRead(file, int64_t(pageNo) * pageBytes, &bytes[0], pageBytes, &n) != kvSuccess ||
            n != pageBytes || bytes != std::string(pageBytes, char('A' + pageNo % 26)))
          ++wrong[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_TRUE(errors().empty());
}

// A position owed by a file that is closed is not owed by the next file the
// system gives the same number.
TEST_F(BosFileTest, ANewFileOfTheSameNumberOwesNoPosition) {
  writeFile(path("first"), "0123456789");
  writeFile(path("second"), "abcdefghij");
  writeFile(path("target"), "");
  struct Case {
    const char* closer;
    std::function<int()> open;
    std::function<void(int, unsigned char*)> close;
  };
  PathBuffer temp;
  const Case cases[] = {
      {"bosFileClose", [&] { return openFile(path("first"), 0); },
       [](int f, unsigned char*) { EXPECT_EQ(bosFileClose(f), kvSuccess); }},
      {"bosReplaceAbort",
       [&] {
         int f = -1;
         EXPECT_EQ(bosReplaceOpen(kvU(path("target").c_str()), temp, &f), kvSuccess);
         return f;
       },
       [](int f, unsigned char* name) { bosReplaceAbort(f, name); }},
      {"bosReplaceCommit",
       [&] {
         int f = -1;
         EXPECT_EQ(bosReplaceOpen(kvU(path("target").c_str()), temp, &f), kvSuccess);
         return f;
       },
       [&](int f, unsigned char* name) {
         EXPECT_EQ(bosReplaceCommit(f, name, kvU(path("target").c_str())), kvSuccess);
       }},
  };
  for (const Case& c : cases) {
    // Kept descriptors keep their numbers: none is kept here, so that the
    // number a close frees is the one the next open gets.
    bosFileDropKept();
    int file = c.open();
    ASSERT_GE(file, 3) << c.closer;
    char byte;
    uint32_t got = 0;
    EXPECT_EQ(bosFileRead(file, 7, &byte, 1, &got), kvSuccess);
    c.close(file, temp);
    bosFileDropKept();
    int next = openFile(path("second"), 0);
    ASSERT_EQ(next, file) << c.closer;
    char bytes[3] = {0};
    EXPECT_EQ(bosFileRead(next, -1, bytes, 3, &got), kvSuccess);
    EXPECT_EQ(std::string(bytes, got), "abc") << c.closer;
    EXPECT_EQ(bosFileClose(next), kvSuccess);
  }
  EXPECT_TRUE(errors().empty());
}

// Each write piece is one message of a packet socket, so the reader sees the
// pieces exactly as they were written.
TEST_F(BosFileTest, WritesGoOutInPiecesOfAtMost65534Bytes) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> pieces;
  };
  const Case cases[] = {
      {1, {1}},
      {65534, {65534}},
      {65535, {65534, 1}},
      {70000, {65534, 4466}},
      {131068, {65534, 65534}},
      {200000, {65534, 65534, 65534, 3398}},
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<uint32_t> seen;
    std::thread reader([&] {
      std::vector<char> message(1 << 17);
      uint32_t total = 0;
      while (total < c.length) {
        ssize_t got = recv(pair[1], message.data(), message.size(), 0);
        if (got <= 0) break;
        seen.push_back(uint32_t(got));
        total += uint32_t(got);
      }
    });
    std::string data(c.length, 'x');
    EXPECT_EQ(bosFileWrite(pair[0], -1, data.data(), c.length), kvSuccess) << c.length;
    reader.join();
    EXPECT_EQ(seen, c.pieces) << c.length;
    close(pair[0]);
    close(pair[1]);
  }
  EXPECT_TRUE(errors().empty());
}

// The file-size limit cuts the second piece after 100 of its bytes: the
// write goes on with the rest, which the limit refuses; the message says
// so and names the file.
TEST_F(BosFileTest, AShortPieceFailsTheWrite) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 65534 + 100;
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  int file = openFile(path("big.bin"), bosOpenCreate);
  ASSERT_GE(file, 3);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string data(70000, 'y');
  KvStatus status = bosFileWrite(file, 0, data.data(), 70000);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(status, kvFailure);
  EXPECT_EQ(bosFileSeek(file, 0, 2), 65634u);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(errors(), (std::vector<uint16_t>{1506}));
  EXPECT_EQ(lastErrorText(), "Insufficient disk space. Writing '" + path("big.bin") +
                                 "' would pass the file-size limit of the process (ulimit -f).");
}

TEST_F(BosFileTest, AFullDeviceIsInsufficientDiskSpace) {
  for (int64_t offset : {int64_t(-1), int64_t(0), int64_t(8192)}) {
    clearErrors();
    int file = openFile("/dev/full", bosOpenReadWrite);
    ASSERT_GE(file, 3);
    EXPECT_EQ(bosFileWrite(file, offset, "abc", 3), kvFailure);
    EXPECT_EQ(bosFileClose(file), kvSuccess);
    EXPECT_EQ(errors(), (std::vector<uint16_t>{1506})) << offset;
    EXPECT_EQ(lastErrorText(), "Insufficient disk space.");
  }
}

TEST_F(BosFileTest, AReservationBeyondTheFileSizeLimitFailsAndChangesNothing) {
  int file = openFile(path("t.dbf"), bosOpenCreate | bosOpenReadWrite);
  ASSERT_GE(file, 3);
  ASSERT_EQ(bosFileWrite(file, 0, "0123456789", 10), kvSuccess);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  struct Case {
    int64_t end;
    KvStatus status;
  };
  // Within the size, up to the limit, one byte past it.
  const Case cases[] = {{5, kvSuccess}, {10, kvSuccess}, {4096, kvSuccess}, {4097, kvFailure}};
  std::vector<KvStatus> got;
  std::vector<std::vector<uint16_t>> messages;
  for (const Case& c : cases) {
    clearErrors();
    got.push_back(bosFileReserve(file, c.end));
    messages.push_back(errors());
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].status) << cases[i].end;
    EXPECT_EQ(messages[i], cases[i].status == kvSuccess ? std::vector<uint16_t>{} : std::vector<uint16_t>{1506})
        << cases[i].end;
  }
  // A reservation never changes the size or the bytes.
  EXPECT_EQ(readAll(file), "0123456789");
  EXPECT_EQ(bosFileReserve(file, 1 << 20), kvSuccess);
  EXPECT_EQ(readAll(file), "0123456789");
  EXPECT_EQ(bosFileClose(file), kvSuccess);
}

TEST_F(BosFileTest, TruncateCutsBackOrGrowsWithZeros) {
  int file = openFile(path("t.dbf"), bosOpenCreate | bosOpenReadWrite);
  ASSERT_GE(file, 3);
  ASSERT_EQ(bosFileWrite(file, 0, "0123456789", 10), kvSuccess);
  EXPECT_EQ(bosFileReserve(file, 100000), kvSuccess);
  EXPECT_EQ(bosFileTruncate(file, 4), kvSuccess);
  EXPECT_EQ(readAll(file), "0123");
  EXPECT_EQ(bosFileTruncate(file, 6), kvSuccess);
  EXPECT_EQ(readAll(file), std::string("0123\0\0", 6));
  clearErrors();
  EXPECT_EQ(bosFileTruncate(file, -1), kvFailure);
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
}

TEST_F(BosFileTest, OffsetsBeforeTheStartOrPastThe64BitPositionsAreRefused) {
  int file = openFile(path("t.dbf"), bosOpenCreate);
  ASSERT_GE(file, 3);
  char byte = 'x';
  uint32_t got = 0;
  for (int64_t offset : {int64_t(-2), INT64_MIN, INT64_MAX}) {
    EXPECT_EQ(bosFileRead(file, offset, &byte, 1, &got), kvFailure) << offset;
    EXPECT_EQ(bosFileWrite(file, offset, &byte, 1), kvFailure) << offset;
  }
  EXPECT_EQ(bosFileSeek(file, 0, 2), 0u);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(errors(), std::vector<uint16_t>(6, 30041));
}

// A file of 5 GiB (sparse: one byte at its end). The 32-bit seek refuses a
// position past its range before moving anything, so a failed call leaves
// the position where it was; the 64-bit calls reach every byte.
TEST_F(BosFileTest, FilesOver4GiBSeekIn64BitsAndA32BitSeekThatCannotAnswerMovesNothing) {
  const int64_t fiveGiB = int64_t(5) << 30;
  int file = openFile(path("big.txt"), bosOpenCreate);
  ASSERT_GE(file, 3);
  ASSERT_EQ(bosFileWrite(file, fiveGiB - 1, "z", 1), kvSuccess);
  int64_t size = 0;
  ASSERT_EQ(bosFileSize(file, &size), kvSuccess);
  EXPECT_EQ(size, fiveGiB);

  struct Case {
    const char* what;
    int64_t start;     // position set (64-bit, from the start) before the call
    int64_t offset;
    uint16_t origin;
    uint32_t result;   // of the 32-bit seek
    int64_t position;  // where the position is afterwards
  } cases[] = {
      {"from the end, 0", 100, 0, 2, 0xFFFFFFFFu, 100},
      {"from the end, back into range", 100, -fiveGiB + 4096, 2, 4096, 4096},
      {"from the current position past 4 GiB", 100, int64_t(4) << 30, 1, 0xFFFFFFFFu, 100},
      {"from the start, exactly 0xFFFFFFFF", 7, 0xFFFFFFFFll, 0, 0xFFFFFFFFu, 7},
      {"from the start, last 32-bit position", 7, 0xFFFFFFFEll, 0, 0xFFFFFFFEu, 0xFFFFFFFEll},
      {"from the current position, back below 4 GiB", fiveGiB, -fiveGiB + 9, 1, 9, 9},
      {"before the start", fiveGiB - 2, -fiveGiB, 1, 0xFFFFFFFFu, fiveGiB - 2},
  };
  for (const Case& c : cases) {
    int64_t at = -1;
    ASSERT_EQ(bosFileSeek64(file, c.start, 0, &at), kvSuccess) << c.what;
    ASSERT_EQ(at, c.start) << c.what;
    EXPECT_EQ(bosFileSeek(file, c.offset, c.origin), c.result) << c.what;
    ASSERT_EQ(bosFileSeek64(file, 0, 1, &at), kvSuccess) << c.what;
    EXPECT_EQ(at, c.position) << c.what;
  }
  EXPECT_EQ(errors(), std::vector<uint16_t>(4, 30041));

  // A position owed by a read at an explicit offset survives a failed seek.
  char byte = 0;
  uint32_t got = 0;
  ASSERT_EQ(bosFileRead(file, fiveGiB - 1, &byte, 1, &got), kvSuccess);
  EXPECT_EQ(std::string(&byte, got), "z");
  EXPECT_EQ(bosFileSeek(file, 0, 1), 0xFFFFFFFFu);
  int64_t at = -1;
  ASSERT_EQ(bosFileSeek64(file, 0, 1, &at), kvSuccess);
  EXPECT_EQ(at, fiveGiB);

  // The 64-bit seek: from the end, then a read at the current position.
  ASSERT_EQ(bosFileSeek64(file, -1, 2, &at), kvSuccess);
  EXPECT_EQ(at, fiveGiB - 1);
  ASSERT_EQ(bosFileRead(file, -1, &byte, 1, &got), kvSuccess);
  EXPECT_EQ(std::string(&byte, got), "z");
  // Its failures change nothing either: before the start, past the 64-bit
  // positions, an unknown origin.
  at = 12345;
  EXPECT_EQ(bosFileSeek64(file, -fiveGiB - 1, 2, &at), kvFailure);
  EXPECT_EQ(bosFileSeek64(file, INT64_MAX, 1, &at), kvFailure);
  EXPECT_EQ(bosFileSeek64(file, 0, 3, &at), kvFailure);
  EXPECT_EQ(at, 12345);
  ASSERT_EQ(bosFileSeek64(file, 0, 1, &at), kvSuccess);
  EXPECT_EQ(at, fiveGiB);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(bosFileSize(file, &size), kvFailure);
  EXPECT_EQ(bosFileSize(0, &size), kvFailure);
  EXPECT_EQ(size, fiveGiB);
  std::vector<uint16_t> expected(8, 30041);
  expected.insert(expected.end(), {1507, 1507});
  EXPECT_EQ(errors(), expected);
}

TEST_F(BosFileTest, SystemErrorNumbersMapToMessages) {
  struct Case {
    int errorNumber;
    uint16_t message;
  };
  const Case cases[] = {
      {ENOENT, 1509}, {EBADF, 1507},  {ENOMEM, 1503},       {EACCES, 1508}, {EPERM, 1508},
      {EMFILE, 30045}, {ENFILE, 30045}, {ENAMETOOLONG, 1524}, {EIO, 30041},   {EXDEV, 30041},
  };
  for (const Case& c : cases) {
    clearErrors();
    EXPECT_EQ(bosReportErrno(c.errorNumber, kvU("t.dbf")), kvFailure);
    EXPECT_EQ(errors(), std::vector<uint16_t>{c.message}) << c.errorNumber;
  }
  clearErrors();
  EXPECT_EQ(bosReportErrno(ENOENT, kvU("t.dbf")), kvFailure);
  EXPECT_EQ(lastErrorText(), "File not found 't.dbf'.");
}

TEST_F(BosFileTest, FailedOpensNameTheFileAsTheCallerWroteIt) {
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    uint32_t flags;
    uint16_t message;
  };
  const Case cases[] = {
      {path("missing.dbf"), 0, 30040},
      {path("missing.dbf"), bosOpenReadWrite | bosOpenExclusive, 30040},
      {path("no\\such\\dir.dbf"), bosOpenCreate, 1501},
      {path("folder"), 0, 30040},
      {path("pipe"), 0, 30040},  // a FIFO would block every read
      {"", 0, 30040},
  };
  for (const Case& c : cases) {
    clearErrors();
    EXPECT_EQ(openFile(c.name, c.flags), -1) << c.name;
    EXPECT_EQ(errors(), std::vector<uint16_t>{c.message}) << c.name;
  }
  clearErrors();
  openFile(path("no\\such\\dir.dbf"), bosOpenCreate);
  EXPECT_EQ(lastErrorText(), "Cannot create file '" + path("no\\such\\dir.dbf") + "'.");
}

TEST_F(BosFileTest, DosRulesDoNotApply) {
  const std::string names[] = {
      "CON", "aux.txt", "lpt1.dbf", "PRN", "com1", "ABCDEFGHI.DBF", "A.DBFX", "my table.dbf",
      "LONGDIRNAME.dbf", std::string(255, 'n'),
  };
  for (const std::string& name : names) {
    clearErrors();
    int file = openFile(path(name), bosOpenCreate);
    EXPECT_GE(file, 3) << name;
    EXPECT_EQ(bosFileWrite(file, 0, "z", 1), kvSuccess);
    EXPECT_EQ(bosFileClose(file), kvSuccess);
    EXPECT_EQ(readFile(path(name)), "z") << name;
    EXPECT_TRUE(errors().empty()) << name;
  }
}

TEST_F(BosFileTest, NamesBeyondLinuxLimitsAreTooLong) {
  const std::string names[] = {
      path(std::string(256, 'n')),
      path(std::string(256, 'd') + "/x.dbf"),
      dir_ + std::string(2100, '/') + "x" + std::string(2100, '/') + "y",
  };
  for (const std::string& name : names) {
    for (uint32_t flags : {0u, uint32_t(bosOpenCreate)}) {
      clearErrors();
      EXPECT_EQ(openFile(name, flags), -1);
      EXPECT_EQ(errors(), std::vector<uint16_t>{1524});
    }
  }
}

TEST_F(BosFileTest, BackslashesSeparateComponents) {
  ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
  int file = openFile(dir_ + "\\sub\\made.txt", bosOpenCreate);
  ASSERT_GE(file, 3);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(listing(path("sub")), std::vector<std::string>{"made.txt"});
}

TEST_F(BosFileTest, ExistingFilesAreFoundWithoutRegardToCase) {
  ASSERT_EQ(mkdir(path("Data").c_str(), 0700), 0);
  writeFile(path("Data/Emp.DBF"), "rows");

  struct Case {
    std::string name;
    uint32_t flags;
  };
  const Case opens[] = {
      {path("Data/Emp.DBF"), 0},
      {path("DATA/EMP.DBF"), 0},
      {path("data\\emp.dbf"), bosOpenReadWrite},
      {path("dAtA/eMp.DbF"), bosOpenReadWrite | bosOpenExclusive},
  };
  for (const Case& c : opens) {
    int file = openFile(c.name, c.flags);
    ASSERT_GE(file, 3) << c.name;
    EXPECT_EQ(readAll(file), "rows");
    EXPECT_EQ(bosFileClose(file), kvSuccess);
  }

  // A create of another case variant truncates the existing file instead of
  // making a twin; a new file takes the caller's name exactly.
  int file = openFile(path("DATA/emp.dbf"), bosOpenCreate);
  ASSERT_GE(file, 3);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  file = openFile(path("data/New.Dbf"), bosOpenCreate);
  ASSERT_GE(file, 3);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(listing(path("Data")), (std::vector<std::string>{"Emp.DBF", "New.Dbf"}));
  EXPECT_EQ(readFile(path("Data/Emp.DBF")), "");
  EXPECT_TRUE(errors().empty());
}

TEST_F(BosFileTest, DiskNamesAreSpelledAsOnDisk) {
  ASSERT_EQ(mkdir(path("Data").c_str(), 0700), 0);
  writeFile(path("Data/k.dbf"), "rows");
  writeFile(path("Data/twin.dbf"), "");
  writeFile(path("Data/TWIN.dbf"), "");
  const std::pair<std::string, std::string> cases[] = {
      {path("DATA/K.DBF"), path("Data/k.dbf")},
      {path("data\\k.Dbf"), path("Data/k.dbf")},
      {path("Data/k.dbf"), path("Data/k.dbf")},
      {path("Data/K.DBF"), path("Data/k.dbf")},              // the directory as written, the file not
      {path("DATA/missing.DBF"), path("DATA/missing.DBF")},  // as written: nothing answers
      {path("Data/missing.DBF"), path("Data/missing.DBF")},
      {path("Data/Twin.DBF"), path("Data/Twin.DBF")},        // ambiguous: as written
      {path("DATA/Twin.DBF"), path("DATA/Twin.DBF")},
      {path("Data//K.DBF"), path("Data/k.dbf")},             // doubled slashes are tidied
  };
  for (const auto& c : cases) {
    unsigned char out[bosPathBytes];
    bosDiskName(kvU(c.first.c_str()), out);
    EXPECT_EQ(std::string(kvC(out)), c.second) << c.first;
  }
  EXPECT_TRUE(errors().empty());
  // An open that finds the file but fails names it as it is on disk.
  int holder = openFile(path("Data/k.dbf"), bosOpenExclusive);
  ASSERT_GE(holder, 3);
  EXPECT_EQ(openFile(path("DATA/K.DBF"), 0), -1);
  EXPECT_NE(lastErrorText().find("'" + path("Data/k.dbf") + "'"), std::string::npos) << lastErrorText();
  EXPECT_EQ(bosFileClose(holder), kvSuccess);
}

// The disk name asked right after an open is the one the open found; any
// other name is looked up afresh.
TEST_F(BosFileTest, TheDiskNameAfterAnOpenIsTheFileOpened) {
  ASSERT_EQ(mkdir(path("Data").c_str(), 0700), 0);
  writeFile(path("Data/k.dbf"), "k");
  auto diskName = [](const std::string& name) {
    unsigned char out[bosPathBytes];
    bosDiskName(kvU(name.c_str()), out);
    return std::string(kvC(out));
  };
  int file = openFile(path("Data/K.DBF"), 0);
  ASSERT_GE(file, 3);
  EXPECT_EQ(diskName(path("Data/K.DBF")), path("Data/k.dbf"));
  // Renamed after the open: a name asked again, or another, is looked for.
  ASSERT_EQ(rename(path("Data/k.dbf").c_str(), path("Data/m.dbf").c_str()), 0);
  EXPECT_EQ(diskName(path("Data/K.DBF")), path("Data/K.DBF"));
  EXPECT_EQ(diskName(path("Data/M.DBF")), path("Data/m.dbf"));
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  // An open that fails leaves nothing for the next disk name.
  file = openFile(path("Data/M.DBF"), 0);
  ASSERT_GE(file, 3);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(openFile(path("Data/none.dbf"), 0), -1);
  clearErrors();
  EXPECT_EQ(diskName(path("Data/M.DBF")), path("Data/m.dbf"));
}

TEST_F(BosFileTest, NamesDifferingOnlyInCaseAreAmbiguous) {
  writeFile(path("emp.dbf"), "lower");
  writeFile(path("EMP.DBF"), "upper");

  // An exact name is never ambiguous.
  int file = openFile(path("EMP.DBF"), 0);
  ASSERT_GE(file, 3);
  EXPECT_EQ(readAll(file), "upper");
  EXPECT_EQ(bosFileClose(file), kvSuccess);

  for (uint32_t flags : {0u, uint32_t(bosOpenCreate)}) {
    clearErrors();
    EXPECT_EQ(openFile(path("Emp.dbf"), flags), -1);
    ASSERT_EQ(errors(), std::vector<uint16_t>{uint16_t(flags ? 1501 : 30040)});
    std::string text = lastErrorText();
    EXPECT_NE(text.find("'" + path("Emp.dbf") + "'."), std::string::npos) << text;
    EXPECT_NE(text.find("'emp.dbf'"), std::string::npos) << text;
    EXPECT_NE(text.find("'EMP.DBF'"), std::string::npos) << text;
    EXPECT_NE(text.find("differ only in case"), std::string::npos) << text;
  }
  EXPECT_EQ(readFile(path("emp.dbf")), "lower");
  EXPECT_EQ(readFile(path("EMP.DBF")), "upper");
}

// A directory whose entries were read once is not read again for the next
// lookup while it is unchanged: a change right after a lookup, by this
// process or another, must still be seen by the very next one, and so must
// a change made more than a second after the entries were read (on a local
// file system they are kept that long). The directory is left to settle
// first, as a table directory is.
TEST_F(BosFileTest, LookupsSeeChangesMadeRightAfterTheLastOne) {
  ASSERT_EQ(mkdir(path("Data").c_str(), 0700), 0);
  writeFile(path("Data/k.dbf"), "k");
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));
  auto diskName = [](const std::string& name) {
    unsigned char out[bosPathBytes];
    bosDiskName(kvU(name.c_str()), out);
    return std::string(kvC(out));
  };
  struct Step {
    std::function<void()> change;
    std::string asked, found;
    bool later;  // the change comes more than a second after the last lookup
  };
  const Step steps[] = {
      {[] {}, path("Data/K.DBF"), path("Data/k.dbf"), false},
      {[&] { writeFile(path("Data/K.dbf"), "twin"); }, path("Data/k.DBF"), path("Data/k.DBF"), false},  // ambiguous
      {[&] { ASSERT_EQ(unlink(path("Data/K.dbf").c_str()), 0); }, path("Data/k.DBF"), path("Data/k.dbf"), false},
      {[&] { ASSERT_EQ(rename(path("Data/k.dbf").c_str(), path("Data/m.dbf").c_str()), 0); }, path("Data/K.DBF"),
       path("Data/K.DBF"), false},
      {[] {}, path("Data/M.DBF"), path("Data/m.dbf"), false},
      {[] { std::this_thread::sleep_for(std::chrono::milliseconds(2700)); }, path("Data/M.DBF"), path("Data/m.dbf"),
       false},
      {[&] { writeFile(path("Data/n.dbf"), "n"); }, path("Data/N.DBF"), path("Data/n.dbf"), true},
      {[] { std::this_thread::sleep_for(std::chrono::milliseconds(2700)); }, path("Data/N.DBF"), path("Data/n.dbf"),
       false},
      {[&] { ASSERT_EQ(rename(path("Data/n.dbf").c_str(), path("Data/o.dbf").c_str()), 0); }, path("Data/N.DBF"),
       path("Data/N.DBF"), true},
  };
  for (const Step& step : steps) {
    if (step.later) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    step.change();
    EXPECT_EQ(diskName(step.asked), step.found) << step.asked;
  }
  int file = openFile(path("Data/M.Dbf"), 0);
  ASSERT_GE(file, 3);
  EXPECT_EQ(readAll(file), "k");
  EXPECT_EQ(bosFileClose(file), kvSuccess);
}

// Once a settled directory's entries are kept, lookups and counts of
// files in it answer from them exactly as from the directory itself: the
// exact name wins, a name in another case finds the one file or is
// ambiguous, links are followed where the kind of file matters, and only
// regular files count.
TEST_F(BosFileTest, ASettledDirectoryAnswersAsItsEntriesDo) {
  ASSERT_EQ(mkdir(path("Set").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path("Set/sub").c_str(), 0700), 0);
  for (const char* name : {"k.dbf", "exact.dbf", "EXACT.DBF", "t"}) writeFile(path("Set/") + name, name);
  ASSERT_EQ(symlink("k.dbf", path("Set/link.dbf").c_str()), 0);
  ASSERT_EQ(symlink("nothing", path("Set/dead.dbf").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));
  auto diskName = [](const std::string& name) {
    unsigned char out[bosPathBytes];
    bosDiskName(kvU(name.c_str()), out);
    return std::string(kvC(out));
  };
  // A name in another case makes the thread keep the entries.
  EXPECT_EQ(diskName(path("Set/T")), path("Set/t"));
  const struct {
    const char* asked;
    const char* found;  // the disk name, or the name as asked
    int exists;         // bosexist
  } lookups[] = {
      {"K.DBF", "k.dbf", 1},          {"k.dbf", "k.dbf", 1},         {"exact.dbf", "exact.dbf", 1},
      {"Exact.dbf", "Exact.dbf", 0},  {"none.dbf", "none.dbf", 0},   {"LINK.DBF", "link.dbf", 1},
      {"DEAD.DBF", "dead.dbf", 0},    {"SUB", "sub", 0},             {"T", "t", 1},
      {"K.DB", "K.DB", 0},            {"K.DBFX", "K.DBFX", 0},       {"EXACT.DB", "EXACT.DB", 0},
  };
  for (const auto& c : lookups) {
    const std::string asked = path("Set/") + c.asked;
    EXPECT_EQ(diskName(asked), path("Set/") + c.found) << c.asked;
    EXPECT_EQ(bosexist(kvU(asked.c_str())) != 0, c.exists != 0) << c.asked;
  }
  const struct {
    std::string name;
    std::vector<std::string> files;  // sorted
  } counts[] = {
      {path("Set/K.DBF"), {"k.dbf"}},
      {path("Set/Exact.Dbf"), {"EXACT.DBF", "exact.dbf"}},
      {path("Set/SUB"), {}},
      {path("Set/link.DBF"), {"link.dbf"}},
      {path("Set/dead.dbf"), {}},
      {path("Set/none"), {}},
      {path("Set/T"), {"t"}},
      {path("SET/k.dbf"), {"k.dbf"}},  // a directory in another case
      {path("Set/*.DBF"), {"?", "?"}},  // a pattern: the first two of four
  };
  for (const auto& c : counts) {
    unsigned char names[2][bosNameBytes] = {};
    const int count = bosCountFiles(kvU(c.name.c_str()), names);
    ASSERT_EQ(count, int(c.files.size())) << c.name;
    std::vector<std::string> found;
    for (int i = 0; i < count; ++i) found.push_back(kvC(names[i]));
    std::sort(found.begin(), found.end());
    if (c.files.size() != 2 || c.files[0] != "?") {
      EXPECT_EQ(found, c.files) << c.name;
    }
    EXPECT_EQ(bosCountFiles(kvU(c.name.c_str()), nullptr), count) << c.name;
  }
  EXPECT_TRUE(errors().empty());
}

// Within a hold, the entries one lookup found current answer the next
// lookups without a stat; any change the layer itself makes is seen by the
// very next lookup in the hold, and a change by another process by the
// first lookup after it.
TEST_F(BosFileTest, HeldLookupsSeeTheLayersOwnChanges) {
  for (const char* directory : {"A", "B", "C", "D", "F"}) {
    ASSERT_EQ(mkdir(path(directory).c_str(), 0700), 0);
    writeFile(path(directory) + "/k.dbf", "k");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));
  auto diskName = [](const std::string& name) {
    unsigned char out[bosPathBytes];
    bosDiskName(kvU(name.c_str()), out);
    return std::string(kvC(out));
  };
  auto make = [&](const std::string& name) {
    PathBuffer buffer(name);
    int file = -1;
    ASSERT_EQ(bosFileOpen(buffer, bosOpenCreate, &file), kvSuccess);
    EXPECT_EQ(bosFileClose(file), kvSuccess);
  };
  const struct {
    const char* directory;
    std::function<void()> change;  // made within the hold
    bool ownChange;                // by the layer, else as another process would
    const char* asked;
    const char* found;  // the disk name, or the name as asked
  } cases[] = {
      {"A", [&] { EXPECT_EQ(bosrname(kvU(path("A/k.dbf").c_str()), kvU(path("A/m.dbf").c_str())), kvSuccess); },
       true, "M.DBF", "m.dbf"},
      {"B", [&] { make(path("B/n.dbf")); }, true, "N.DBF", "n.dbf"},
      {"C", [&] { EXPECT_EQ(bosFileDelete(kvU(path("C/k.dbf").c_str())), kvSuccess); }, true, "K.DBF", "K.DBF"},
      {"D", [&] { EXPECT_EQ(bosMakeDirectory(kvU(path("D/sub").c_str()), 0700), kvSuccess); }, true, "SUB", "sub"},
      {"F", [&] { writeFile(path("F/Z.dbf"), "z"); }, false, "z.DBF", "Z.dbf"},
  };
  for (const auto& c : cases) {
    const std::string directory = path(c.directory) + "/";
    // A name in another case makes the thread keep the entries.
    EXPECT_EQ(diskName(directory + "K.DBF"), directory + "k.dbf") << c.directory;
    {
      BosLookupHold hold;
      EXPECT_EQ(diskName(directory + "K.DBF"), directory + "k.dbf") << c.directory;
      c.change();
      if (c.ownChange) {
        EXPECT_EQ(diskName(directory + c.asked), directory + c.found) << c.directory;
      }
    }
    EXPECT_EQ(diskName(directory + c.asked), directory + c.found) << c.directory << " after the hold";
  }
  EXPECT_TRUE(errors().empty());
}

// Whether the file at path lies on a file system of a kind every Linux
// machine that runs these tests has locally (ext2-4, XFS, Btrfs, tmpfs,
// overlayfs): the layer's stamps there are alwaysCurrent.
bool isCommonLocalFileSystem(const std::string& path) {
  struct statfs system;
  if (statfs(path.c_str(), &system) != 0) return false;
  const uint32_t kind = uint32_t(system.f_type);
  return kind == EXT4_SUPER_MAGIC || kind == XFS_SUPER_MAGIC || kind == BTRFS_SUPER_MAGIC || kind == TMPFS_MAGIC ||
         kind == OVERLAYFS_SUPER_MAGIC;
}

// A file's stamp holds while its name leads to the same file, unchanged,
// and only for a file whose last change had settled when the stamp was
// taken: any change after it is seen by the next look, whether written in
// place (of the same size, its modification time even put back), renamed
// over the file, or made to the meaning of its name. The files are left to
// settle first, as a table directory's are.
TEST_F(BosFileTest, AFileStampHoldsUntilTheFileChanges) {
  for (const char* name : {"same", "Cased", "inplace", "backdated", "mode", "renamed", "removed", "twin"})
    writeFile(path(name), "12345");
  writeFile(path("other"), "54321");
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));
  writeFile(path("fresh"), "12345");
  auto stampOf = [&](const std::string& name) {
    BosFileStamp stamp;
    int file = openFile(name, 0);
    EXPECT_GE(file, 3) << name;
    EXPECT_EQ(bosFileStampOf(file, &stamp), kvSuccess) << name;
    EXPECT_EQ(bosFileClose(file), kvSuccess);
    return stamp;
  };
  auto holds = [](const std::string& name, const BosFileStamp& stamp) {
    return bosFileStampHolds(kvU(name.c_str()), stamp) != 0;
  };
  // Another program's write over the first bytes, the file kept.
  auto writeInPlace = [](const std::string& name, const char* bytes) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(pwrite(fd, bytes, std::strlen(bytes), 0), ssize_t(std::strlen(bytes)));
    close(fd);
  };
  const BosFileStamp early = stampOf(path("same"));
  const struct {
    const char* name;
    const char* asked;
    bool holdsBefore;
    std::function<void()> change;
    bool holdsAfter;
  } cases[] = {
      {"same", "same", true, [] {}, true},
      {"Cased", "CASED", true, [] {}, true},  // found without regard to case
      {"fresh", "fresh", false, [] {}, false},  // changed just now: not settled
      {"inplace", "inplace", true, [&] { writeInPlace(path("inplace"), "abcde"); }, false},
      {"backdated", "backdated", true,
       [&] {
         struct stat before;
         ASSERT_EQ(stat(path("backdated").c_str(), &before), 0);
         writeInPlace(path("backdated"), "abcde");
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, path("backdated").c_str(), times, 0), 0);
       },
       false},
      {"mode", "mode", true, [&] { ASSERT_EQ(chmod(path("mode").c_str(), 0600), 0); }, false},
      {"renamed", "renamed", true, [&] { ASSERT_EQ(rename(path("other").c_str(), path("renamed").c_str()), 0); },
       false},
      {"removed", "removed", true, [&] { ASSERT_EQ(unlink(path("removed").c_str()), 0); }, false},
      {"twin", "Twin", true, [&] { writeFile(path("TWIN"), "twin!"); }, false},  // ambiguous now
  };
  for (const auto& c : cases) {
    const BosFileStamp stamp = stampOf(path(c.name));
    EXPECT_EQ(holds(path(c.asked), stamp), c.holdsBefore) << c.name;
    c.change();
    EXPECT_EQ(holds(path(c.asked), stamp), c.holdsAfter) << c.name;
  }
  EXPECT_FALSE(holds(path("same"), BosFileStamp()));
  // On a local file system a stamp holds however old it is; one of a file
  // system that may answer from attributes it keeps (not alwaysCurrent)
  // lasts a second, and a new one holds again.
  EXPECT_EQ(early.alwaysCurrent, isCommonLocalFileSystem(path("same")));
  BosFileStamp elsewhere = early;
  elsewhere.alwaysCurrent = false;
  EXPECT_TRUE(holds(path("same"), elsewhere));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(holds(path("same"), early), early.alwaysCurrent);
  EXPECT_FALSE(holds(path("same"), elsewhere));
  EXPECT_TRUE(holds(path("same"), stampOf(path("same"))));
  EXPECT_TRUE(errors().empty());
  BosFileStamp none;
  EXPECT_EQ(bosFileStampOf(0, &none), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1507});
}

// The look an open made at its file (a fresh open's fstat, or the stat that
// found a kept descriptor still of the path's file) is the file's stamp,
// without a system call of its own; an open that empties the file and a
// number the layer did not open have none. A stamp kept earlier holds
// against such a look by bosFileStampHolds's rules.
TEST_F(BosFileTest, AnOpensLookIsTheFilesStamp) {
  writeFile(path("settled"), "12345");
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));
  writeFile(path("fresh"), "12345");
  auto openedStamp = [&](const std::string& name, uint32_t flags, BosFileStamp* opened, BosFileStamp* now) {
    const int file = openFile(name, flags);
    ASSERT_GE(file, 3) << name;
    EXPECT_EQ(bosFileOpenedStamp(file, opened), 1) << name;
    EXPECT_EQ(bosFileStampOf(file, now), kvSuccess) << name;
    EXPECT_EQ(bosFileClose(file), kvSuccess);
  };
  auto same = [](const BosFileStamp& a, const BosFileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.sizeBytes == b.sizeBytes &&
           a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
  };
  // A fresh open, then one that takes the descriptor the first kept.
  BosFileStamp first, firstNow, again, againNow;
  openedStamp(path("settled"), 0, &first, &firstNow);
  EXPECT_TRUE(same(first, firstNow));
  EXPECT_GT(first.takenNs, 0);
  EXPECT_LE(first.takenNs, firstNow.takenNs);
  openedStamp(path("settled"), 0, &again, &againNow);
  EXPECT_TRUE(same(again, againNow));
  EXPECT_GE(again.takenNs, first.takenNs);
  EXPECT_EQ(bosFileStampStillHolds(first, again), 1);
  EXPECT_EQ(bosFileStampStillHolds(again, first), 0);  // a look before the stamp

  BosFileStamp fresh, freshNow;
  openedStamp(path("fresh"), 0, &fresh, &freshNow);
  EXPECT_EQ(bosFileStampStillHolds(fresh, freshNow), 0);  // not settled
  // What else makes a look differ: each field; and a second's age, or a
  // day's, on a file system that may answer from attributes it keeps (a
  // look there proves only within a second of the one before), but not on
  // a local one, where a look shows the file as it is.
  EXPECT_EQ(first.alwaysCurrent, isCommonLocalFileSystem(path("settled")));
  EXPECT_EQ(again.alwaysCurrent, first.alwaysCurrent);  // a kept descriptor's look
  const struct {
    const char* what;
    std::function<void(BosFileStamp*)> change;
    bool holdsWhereAlwaysCurrent;
  } cases[] = {
      {"size", [](BosFileStamp* s) { ++s->sizeBytes; }, false},
      {"modified", [](BosFileStamp* s) { ++s->modifiedNs; }, false},
      {"changed", [](BosFileStamp* s) { ++s->changedNs; }, false},
      {"inode", [](BosFileStamp* s) { ++s->inode; }, false},
      {"device", [](BosFileStamp* s) { ++s->device; }, false},
      {"a second later", [](BosFileStamp* s) { s->takenNs += 1000000000; }, true},
      {"a day later", [](BosFileStamp* s) { s->takenNs += 86400 * int64_t(1000000000); }, true},
  };
  for (const auto& c : cases) {
    for (bool alwaysCurrent : {false, true}) {
      BosFileStamp kept = first;
      kept.alwaysCurrent = alwaysCurrent;
      BosFileStamp seen = again;
      c.change(&seen);
      EXPECT_EQ(bosFileStampStillHolds(kept, seen), alwaysCurrent && c.holdsWhereAlwaysCurrent ? 1 : 0)
          << c.what << " " << alwaysCurrent;
    }
  }
  EXPECT_EQ(bosFileStampStillHolds(BosFileStamp(), again), 0);

  // An open that empties the file, and numbers the layer did not open.
  std::string name = path("settled");
  int file = -1;
  ASSERT_EQ(bosFileOpen(kvU(&name[0]), bosOpenCreate, &file), kvSuccess);
  BosFileStamp none;
  EXPECT_EQ(bosFileOpenedStamp(file, &none), 0);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  const int plain = ::open(path("fresh").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(bosFileOpenedStamp(plain, &none), 0);
  close(plain);
  EXPECT_EQ(bosFileOpenedStamp(0, &none), 0);
  EXPECT_TRUE(errors().empty());
}

// The size an open found answers for a file the layer opened; a number it
// did not open, or closed and another open took, is asked of the system.
TEST_F(BosFileTest, TheSizeAnOpenFoundIsThatFilesOnly) {
  writeFile(path("five.dat"), "12345");
  writeFile(path("three.dat"), "abc");
  const struct {
    const char* how;
    std::function<int()> open;
    int64_t size;
  } cases[] = {
      {"read-only", [&] { return openFile(path("five.dat"), 0); }, 5},
      {"read-write", [&] { return openFile(path("three.dat"), bosOpenReadWrite); }, 3},
      {"created over", [&] { return openFile(path("gone.dat"), bosOpenCreate); }, 0},
      {"behind the layer", [&] { return ::open(path("five.dat").c_str(), O_RDONLY | O_CLOEXEC); }, 5},
  };
  for (const auto& c : cases) {
    // A number the layer had for another file, closed first, so that the
    // next open takes it again.
    int previous = openFile(path("three.dat"), 0);
    ASSERT_EQ(bosFileClose(previous), kvSuccess);
    int file = c.open();
    ASSERT_GE(file, 3) << c.how;
    int64_t size = -1;
    EXPECT_EQ(bosFileOpenedSize(file, &size), kvSuccess) << c.how;
    EXPECT_EQ(size, c.size) << c.how;
    EXPECT_EQ(bosFileClose(file), kvSuccess) << c.how;
  }
  int64_t size = -1;
  EXPECT_EQ(bosFileOpenedSize(0, &size), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1507});
}

TEST_F(BosFileTest, FileNumberZeroIsNeverHandedOut) {
  writeFile(path("t.dbf"), "abc");
  int savedInput = fcntl(0, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(savedInput, 0);
  close(0);
  PathBuffer temporary;
  int opened = openFile(path("t.dbf"), bosOpenReadWrite);
  int created = openFile(path("u.dbf"), bosOpenCreate);
  int temp = -1;
  KvStatus tempStatus = bosFileOpen(temporary, bosOpenTemporary | bosOpenReadWrite, &temp);
  int zeroStillFree = fcntl(0, F_GETFD) == -1;
  dup2(savedInput, 0);
  close(savedInput);

  EXPECT_GE(opened, 3);
  EXPECT_GE(created, 3);
  EXPECT_EQ(tempStatus, kvSuccess);
  EXPECT_GE(temp, 3);
  EXPECT_TRUE(zeroStillFree);
  EXPECT_EQ(readAll(opened), "abc");
  EXPECT_EQ(bosFileClose(opened), kvSuccess);
  EXPECT_EQ(bosFileClose(created), kvSuccess);
  EXPECT_EQ(bosFileClose(temp), kvSuccess);
  EXPECT_EQ(bosFileDelete(temporary), kvSuccess);

  // 0 is no file: closing it does nothing, reading or writing it fails.
  EXPECT_TRUE(errors().empty());
  char byte;
  uint32_t got;
  EXPECT_EQ(bosFileClose(0), kvSuccess);
  EXPECT_EQ(bosupdir(0), kvSuccess);
  EXPECT_EQ(bosFileRead(0, -1, &byte, 1, &got), kvFailure);
  EXPECT_EQ(bosFileWrite(1, -1, "x", 1), kvFailure);
  EXPECT_EQ(bosFileSeek(2, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(bosFileClose(-4), kvFailure);
  EXPECT_EQ(errors(), (std::vector<uint16_t>{1507, 1507, 1507, 1507}));
}

TEST_F(BosFileTest, ExclusiveAndSharedOpensExcludeEachOther) {
  writeFile(path("t.dbf"), "keep");
  const uint32_t exclusive = bosOpenReadWrite | bosOpenExclusive;

  int shared = openFile(path("t.dbf"), 0);
  ASSERT_GE(shared, 3);
  int second = openFile(path("T.DBF"), bosOpenReadWrite);
  EXPECT_GE(second, 3);
  EXPECT_EQ(openFile(path("t.dbf"), exclusive), -1);
  EXPECT_EQ(bosFileClose(shared), kvSuccess);
  EXPECT_EQ(openFile(path("t.dbf"), exclusive), -1);
  EXPECT_EQ(bosFileClose(second), kvSuccess);
  EXPECT_EQ(errors(), (std::vector<uint16_t>{1508, 1508}));
  EXPECT_NE(lastErrorText().find("in use"), std::string::npos);

  clearErrors();
  int sole = openFile(path("t.dbf"), exclusive);
  ASSERT_GE(sole, 3);
  EXPECT_EQ(openFile(path("t.dbf"), 0), -1);
  EXPECT_EQ(openFile(path("t.dbf"), exclusive), -1);
  EXPECT_EQ(openFile(path("t.dbf"), bosOpenCreate), -1);  // must not truncate
  EXPECT_EQ(errors(), (std::vector<uint16_t>{1508, 1508, 1508}));
  EXPECT_EQ(bosFileClose(sole), kvSuccess);
  EXPECT_EQ(readFile(path("t.dbf")), "keep");
}

TEST_F(BosFileTest, AnOpenInAnotherProcessExcludesAnExclusiveOpen) {
  if (!PythonHolder::available()) GTEST_SKIP() << "no /usr/bin/python3";
  writeFile(path("t.dbf"), "keep");
  PythonHolder other;
  ASSERT_TRUE(other.start(path("t.dbf"), "fcntl.flock(f, fcntl.LOCK_SH)"));
  EXPECT_EQ(openFile(path("t.dbf"), bosOpenReadWrite | bosOpenExclusive), -1);
  int shared = openFile(path("t.dbf"), bosOpenReadWrite);
  EXPECT_GE(shared, 3);
  EXPECT_EQ(bosFileClose(shared), kvSuccess);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1508});
  other.stop();
  int sole = openFile(path("t.dbf"), bosOpenReadWrite | bosOpenExclusive);
  EXPECT_GE(sole, 3);
  EXPECT_EQ(bosFileClose(sole), kvSuccess);
}

TEST_F(BosFileTest, TemporaryFilesAreMadeUniqueInTmpdir) {
  const char* savedTmpdir = std::getenv("TMPDIR");
  std::string saved = savedTmpdir ? savedTmpdir : "";
  setenv("TMPDIR", (dir_ + "/").c_str(), 1);

  std::vector<std::string> names;
  for (uint32_t flags : {bosOpenTemporary | bosOpenReadWrite, bosOpenTemporaryOtherDisk | bosOpenReadWrite,
                         uint32_t(bosOpenTemporary)}) {
    PathBuffer name("unchanged");
    int file = -1;
    ASSERT_EQ(bosFileOpen(name, flags, &file), kvSuccess);
    EXPECT_GE(file, 3);
    EXPECT_EQ(name.str().substr(0, dir_.size() + 3), dir_ + "/kv");
    EXPECT_EQ(name.str().size(), dir_.size() + 9);
    struct stat st;
    ASSERT_EQ(fstat(file, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u) << "unlinked at creation, so that a killed process leaves none";
    EXPECT_NE(access(name.str().c_str(), F_OK), 0);
    EXPECT_EQ(bosFileWrite(file, 0, "t", 1), kvSuccess);
    EXPECT_EQ(bosFileClose(file), kvSuccess);
    names.push_back(name.str());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());

  setenv("TMPDIR", "", 1);
  PathBuffer inTmp;
  int file = -1;
  ASSERT_EQ(bosFileOpen(inTmp, bosOpenTemporary | bosOpenReadWrite, &file), kvSuccess);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(inTmp.str().substr(0, 7), "/tmp/kv");

  setenv("TMPDIR", path("absent").c_str(), 1);
  PathBuffer untouched("unchanged");
  EXPECT_EQ(bosFileOpen(untouched, bosOpenTemporary | bosOpenReadWrite, &file), kvFailure);
  EXPECT_EQ(untouched.str(), "unchanged");
  EXPECT_EQ(errors(), std::vector<uint16_t>{1501});

  if (savedTmpdir) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(BosFileTest, SearchPathFindsAFileInAPathDirectory) {
  ASSERT_EQ(mkdir(path("bin").c_str(), 0700), 0);
  writeFile(path("bin/Tool.Ini"), "found");
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", ("/nonexistent:" + path("bin")).c_str(), 1);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  int file = openFile("TOOL.INI", bosOpenSearchPath);
  int without = openFile("TOOL.INI", 0);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_GE(file, 3);
  EXPECT_EQ(readAll(file), "found");
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(without, -1);
  EXPECT_EQ(errors(), std::vector<uint16_t>{30040});
}

TEST_F(BosFileTest, DeleteRemovesTheFileFoundWithoutRegardToCase) {
  writeFile(path("Gone.dbf"), "");
  EXPECT_EQ(bosFileDelete(kvU(path("GONE.DBF").c_str())), kvSuccess);
  EXPECT_FALSE(fileExists(path("Gone.dbf")));
  EXPECT_EQ(bosFileDelete(kvU(path("never-there.dbf").c_str())), kvSuccess);
  EXPECT_EQ(bosFileDelete(kvU(path("no/such/dir.dbf").c_str())), kvSuccess);
  EXPECT_TRUE(errors().empty());

  writeFile(path("twin.dbf"), "");
  writeFile(path("TWIN.dbf"), "");
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  EXPECT_EQ(bosFileDelete(kvU(path("Twin.dbf").c_str())), kvFailure);
  EXPECT_EQ(bosFileDelete(kvU(path("folder").c_str())), kvFailure);
  EXPECT_EQ(errors(), (std::vector<uint16_t>{1502, 1502}));
  EXPECT_EQ(lastErrorText(), "Cannot delete file: '" + path("folder") + "'.");
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"TWIN.dbf", "folder", "twin.dbf"}));
}

TEST_F(BosFileTest, AFileThatIsOpenIsNotDeletedOrRenamed) {
  writeFile(path("busy.dbf"), "data");
  int file = openFile(path("busy.dbf"), bosOpenReadWrite);
  ASSERT_GE(file, 3);
  EXPECT_EQ(bosFileDelete(kvU(path("busy.dbf").c_str())), kvFailure);
  EXPECT_EQ(bosrname(kvU(path("busy.dbf").c_str()), kvU(path("other.dbf").c_str())), kvFailure);
  EXPECT_EQ(errors(), (std::vector<uint16_t>{1502, 30042}));
  EXPECT_EQ(readFile(path("busy.dbf")), "data");
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(bosFileDelete(kvU(path("busy.dbf").c_str())), kvSuccess);
  EXPECT_FALSE(fileExists(path("busy.dbf")));
}

// A file held exclusively loses its name without being let go, so no other
// open can begin in between; what happened to the name meanwhile decides
// whether it still names the held file.
TEST_F(BosFileTest, DeleteHeldRemovesTheNameOnlyWhileItLeadsToTheFileHeldExclusively) {
  struct Case {
    const char* what;
    uint32_t flags;                  // how the file is held
    std::function<void()> meanwhile;
    KvStatus status;
    std::vector<std::string> left;  // the directory afterwards
    const char* content;            // of held.ndx afterwards, when left
  };
  const Case cases[] = {
      {"held exclusively", bosOpenReadWrite | bosOpenExclusive, [] {}, kvSuccess, {}, nullptr},
      {"held exclusively, through a link", bosOpenReadWrite | bosOpenExclusive,
       [&] { ASSERT_EQ(link(path("held.ndx").c_str(), path("alias.ndx").c_str()), 0); }, kvSuccess,
       {"alias.ndx"}, nullptr},
      {"another file renamed over the name", bosOpenReadWrite | bosOpenExclusive,
       [&] {
         writeFile(path("new.ndx"), "other");
         ASSERT_EQ(rename(path("new.ndx").c_str(), path("held.ndx").c_str()), 0);
       },
       kvFailure, {"held.ndx"}, "other"},
      {"the name removed", bosOpenReadWrite | bosOpenExclusive,
       [&] { ASSERT_EQ(unlink(path("held.ndx").c_str()), 0); }, kvFailure, {}, nullptr},
      {"held shared", bosOpenReadWrite, [] {}, kvFailure, {"held.ndx"}, "index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path("held.ndx"), "index");
    int file = openFile(path("held.ndx"), c.flags);
    ASSERT_GE(file, 3);
    c.meanwhile();
    EXPECT_EQ(bosFileDeleteHeld(file, kvU(path("HELD.NDX").c_str())), c.status);
    EXPECT_EQ(errors(), c.status == kvSuccess ? std::vector<uint16_t>{} : std::vector<uint16_t>{1502});
    EXPECT_EQ(readAll(file), "index");  // the held file itself is untouched
    EXPECT_EQ(bosFileClose(file), kvSuccess);
    EXPECT_EQ(listing(dir_), c.left);
    if (c.content) {
      EXPECT_EQ(readFile(path("held.ndx")), c.content);
    }
    for (const std::string& name : listing(dir_)) unlink(path(name).c_str());
    clearErrors();
  }
  EXPECT_EQ(bosFileDeleteHeld(0, kvU(path("held.ndx").c_str())), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1502});
}

TEST_F(BosFileTest, RenameNeverReplacesAnotherFile) {
  writeFile(path("a.dbf"), "a");
  writeFile(path("b.dbf"), "b");
  struct Case {
    std::string from, to;
    KvStatus status;
  };
  const Case cases[] = {
      {"A.DBF", "B.dbf", kvFailure},    // b.dbf exists, in another case
      {"missing.dbf", "c.dbf", kvFailure},
      {"A.DBF", "c.dbf", kvSuccess},    // the old name found without regard to case
      {"c.dbf", "C.DBF", kvSuccess},    // only the case changes
      {"C.DBF", "C.DBF", kvSuccess},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bosrname(kvU(path(c.from).c_str()), kvU(path(c.to).c_str())), c.status) << c.from << c.to;
  }
  EXPECT_EQ(errors(), (std::vector<uint16_t>{30042, 30042}));
  EXPECT_EQ(lastErrorText(), "Cannot rename '" + path("missing.dbf") + "' to '" + path("c.dbf") + "'.");
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"C.DBF", "b.dbf"}));
  EXPECT_EQ(readFile(path("C.DBF")), "a");
  EXPECT_EQ(readFile(path("b.dbf")), "b");
}

TEST_F(BosFileTest, ReplacementSwapsTheWholeFileAtOnce) {
  writeFile(path("settings.ini"), "old");
  ASSERT_EQ(chmod(path("settings.ini").c_str(), 0640), 0);
  int reader = openFile(path("settings.ini"), 0);
  ASSERT_GE(reader, 3);

  PathBuffer temp;
  int file = -1;
  ASSERT_EQ(bosReplaceOpen(kvU(path("SETTINGS.INI").c_str()), temp, &file), kvSuccess);
  EXPECT_EQ(temp.str().substr(0, dir_.size() + 3), dir_ + "/kv");
  EXPECT_EQ(bosFileWrite(file, 0, "new", 3), kvSuccess);
  EXPECT_EQ(readFile(path("settings.ini")), "old");
  ASSERT_EQ(bosReplaceCommit(file, temp, kvU(path("SETTINGS.INI").c_str())), kvSuccess);

  EXPECT_EQ(readFile(path("settings.ini")), "new");
  EXPECT_EQ(readAll(reader), "old");  // a reader keeps the file it opened
  EXPECT_EQ(bosFileClose(reader), kvSuccess);
  struct stat st;
  ASSERT_EQ(stat(path("settings.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"settings.ini"});

  // An abandoned replacement leaves the old file and no new one.
  ASSERT_EQ(bosReplaceOpen(kvU(path("settings.ini").c_str()), temp, &file), kvSuccess);
  EXPECT_EQ(bosFileWrite(file, 0, "lost", 4), kvSuccess);
  bosReplaceAbort(file, temp);
  EXPECT_EQ(readFile(path("settings.ini")), "new");
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"settings.ini"});

  // A target that does not exist yet is made with the caller's name.
  ASSERT_EQ(bosReplaceOpen(kvU(path("Fresh.ini").c_str()), temp, &file), kvSuccess);
  ASSERT_EQ(bosReplaceCommit(file, temp, kvU(path("Fresh.ini").c_str())), kvSuccess);
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"Fresh.ini", "settings.ini"}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(BosFileTest, ANamedReplacementIsMadeOnlyWhereNoFileHasItsName) {
  writeFile(path("byname.ntx"), "old");
  ASSERT_EQ(chmod(path("byname.ntx").c_str(), 0640), 0);
  PathBuffer temp;
  int file = -1;
  ASSERT_EQ(bosReplaceOpenNamed(kvU(path("BYNAME.NTX").c_str()), kvU("byname.$ntx"), temp, &file), kvSuccess);
  EXPECT_EQ(temp.str(), path("byname.$ntx"));
  EXPECT_EQ(bosFileWrite(file, 0, "new", 3), kvSuccess);
  // Held exclusively while it is written.
  EXPECT_EQ(openFile(path("byname.$ntx"), 0), -1);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1508});
  clearErrors();

  // A file of the name, in any spelling, is never opened: the name of the
  // one there comes back for the caller to judge.
  for (const char* name : {"byname.$ntx", "BYNAME.$NTX"}) {
    SCOPED_TRACE(name);
    PathBuffer other;
    int second = -1;
    EXPECT_EQ(bosReplaceOpenNamed(kvU(path("byname.ntx").c_str()), kvU(name), other, &second), kvFailure);
    EXPECT_EQ(other.str(), path("byname.$ntx"));
    EXPECT_EQ(errors(), std::vector<uint16_t>{1501});
    EXPECT_NE(lastErrorText().find("exists"), std::string::npos);
    clearErrors();
  }
  ASSERT_EQ(bosReplaceCommit(file, temp, kvU(path("byname.ntx").c_str())), kvSuccess);
  EXPECT_EQ(readFile(path("byname.ntx")), "new");
  struct stat st;
  ASSERT_EQ(stat(path("byname.ntx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"byname.ntx"});

  // A name with a separator, or none, is no name of a file beside the
  // target.
  for (const char* name : {"", "../x.$ntx", "..", "sub/x"}) {
    SCOPED_TRACE(name);
    PathBuffer other;
    int second = -1;
    EXPECT_EQ(bosReplaceOpenNamed(kvU(path("byname.ntx").c_str()), kvU(name), other, &second), kvFailure);
    EXPECT_EQ(other.str(), "");
    EXPECT_EQ(errors(), std::vector<uint16_t>{1501});
    clearErrors();
  }
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"byname.ntx"});
}

TEST_F(BosFileTest, AFailedReplacementLeavesTheTarget) {
  ASSERT_EQ(mkdir(path("target").c_str(), 0700), 0);
  writeFile(path("target/inside"), "");
  PathBuffer temp;
  int file = -1;
  ASSERT_EQ(bosReplaceOpen(kvU(path("target").c_str()), temp, &file), kvSuccess);
  EXPECT_EQ(bosReplaceCommit(file, temp, kvU(path("target").c_str())), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{30042});
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"target"});
  EXPECT_EQ(listing(path("target")), std::vector<std::string>{"inside"});
}

// A replacement through a symbolic link writes the file the link finally
// points to and leaves every link as it was; the new file is made in that
// file's directory (so rename() never crosses file systems), with its
// permission bits.
TEST_F(BosFileTest, ReplacementThroughSymbolicLinksKeepsTheLinks) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, text ("@": from the case's root)
    std::string target;   // as given to the replacement
    std::string written;  // the file that must receive the new contents
    bool existed;
  };
  const Case cases[] = {
      {"absolute link", {{"home/.odbc.ini", "@repo/odbc.ini"}}, "home/.odbc.ini", "repo/odbc.ini", true},
      {"relative link", {{"home/.odbc.ini", "../repo/odbc.ini"}}, "home/.odbc.ini", "repo/odbc.ini", true},
      {"chain of links",
       {{"home/.odbc.ini", "../repo/current.ini"}, {"repo/current.ini", "odbc.ini"}},
       "home/.odbc.ini",
       "repo/odbc.ini",
       true},
      {"link found without regard to case",
       {{"home/Settings.ini", "../repo/odbc.ini"}},
       "HOME/SETTINGS.INI",
       "repo/odbc.ini",
       true},
      {"dangling link", {{"home/.odbc.ini", "../repo/new.ini"}}, "home/.odbc.ini", "repo/new.ini", false},
  };
  int caseNo = 0;
  for (const Case& c : cases) {
    std::string root = path("case" + std::to_string(++caseNo)) + "/";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "home").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "repo").c_str(), 0700), 0);
    if (c.existed) {
      writeFile(root + c.written, "old");
      ASSERT_EQ(chmod((root + c.written).c_str(), 0640), 0);
    }
    auto linkText = [&](const std::string& text) { return text[0] == '@' ? root + text.substr(1) : text; };
    for (const auto& link : c.links)
      ASSERT_EQ(symlink(linkText(link.second).c_str(), (root + link.first).c_str()), 0) << c.what;

    PathBuffer temp;
    int file = -1;
    ASSERT_EQ(bosReplaceOpen(kvU((root + c.target).c_str()), temp, &file), kvSuccess) << c.what;
    // Made in the directory of the file written, however the links named it.
    std::string tempDirectory = temp.str().substr(0, temp.str().rfind('/'));
    char* made = realpath(tempDirectory.c_str(), nullptr);
    char* wanted = realpath((root + "repo").c_str(), nullptr);
    ASSERT_TRUE(made && wanted);
    EXPECT_STREQ(made, wanted) << c.what;
    std::free(made);
    std::free(wanted);
    ASSERT_EQ(bosFileWrite(file, 0, "new", 3), kvSuccess);
    ASSERT_EQ(bosReplaceCommit(file, temp, kvU((root + c.target).c_str())), kvSuccess) << c.what;

    EXPECT_EQ(readFile(root + c.written), "new") << c.what;
    struct stat st;
    ASSERT_EQ(lstat((root + c.written).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    if (c.existed) {
      EXPECT_EQ(st.st_mode & 0777, 0640u) << c.what;
    }
    for (const auto& link : c.links) {
      char text[bosPathBytes];
      ssize_t length = readlink((root + link.first).c_str(), text, sizeof(text));
      ASSERT_GT(length, 0) << c.what << ": " << link.first << " is no longer a link";
      EXPECT_EQ(std::string(text, size_t(length)), linkText(link.second)) << c.what;
    }
    size_t expectedInRepo = c.links.size() == 2 ? 2 : 1;
    EXPECT_EQ(listing(root + "repo").size(), expectedInRepo) << c.what << ": a new file was left behind";
    EXPECT_EQ(listing(root + "home").size(), size_t(1)) << c.what;
    EXPECT_TRUE(errors().empty()) << c.what;
  }
}

TEST_F(BosFileTest, ALoopOfLinksFailsTheReplacementAndChangesNothing) {
  ASSERT_EQ(symlink("b.ini", path("a.ini").c_str()), 0);
  ASSERT_EQ(symlink("a.ini", path("b.ini").c_str()), 0);
  PathBuffer temp;
  int file = -1;
  EXPECT_EQ(bosReplaceOpen(kvU(path("a.ini").c_str()), temp, &file), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1501});
  EXPECT_NE(lastErrorText().find("too many symbolic links"), std::string::npos) << lastErrorText();

  // The loop appears between the open and the commit.
  clearErrors();
  writeFile(path("c.ini"), "old");
  ASSERT_EQ(bosReplaceOpen(kvU(path("c.ini").c_str()), temp, &file), kvSuccess);
  ASSERT_EQ(unlink(path("c.ini").c_str()), 0);
  ASSERT_EQ(symlink("a.ini", path("c.ini").c_str()), 0);
  EXPECT_EQ(bosReplaceCommit(file, temp, kvU(path("c.ini").c_str())), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{30042});
  EXPECT_NE(lastErrorText().find("too many symbolic links"), std::string::npos) << lastErrorText();
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"a.ini", "b.ini", "c.ini"}));
}

// A name leads to an open file while it reaches the same inode, whatever
// case or links it takes to get there.
TEST_F(BosFileTest, SameFileComparesANameWithAnOpenFile) {
  writeFile(path("Settings.ini"), "x");
  writeFile(path("other.ini"), "y");
  ASSERT_EQ(symlink("Settings.ini", path("link.ini").c_str()), 0);
  ASSERT_EQ(link(path("Settings.ini").c_str(), path("hard.ini").c_str()), 0);
  writeFile(path("twin.ini"), "");
  writeFile(path("TWIN.ini"), "");
  int file = openFile(path("Settings.ini"), bosOpenReadWrite);
  ASSERT_GE(file, 3);
  struct Case {
    std::string name;
    int same;
  };
  const Case cases[] = {
      {path("Settings.ini"), 1},
      {path("SETTINGS.INI"), 1},  // found without regard to case
      {dir_ + "\\settings.ini", 1},
      {path("link.ini"), 1},
      {path("hard.ini"), 1},
      {path("other.ini"), 0},
      {path("missing.ini"), 0},
      {path("Twin.ini"), 0},  // ambiguous
      {dir_, 0},
      {path(std::string(300, 'n')), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(bosIsSameFile(file, kvU(c.name.c_str())), c.same) << c.name;

  // Replaced under the name: the open file is no longer the one named.
  PathBuffer temp;
  int replacement = -1;
  ASSERT_EQ(bosReplaceOpen(kvU(path("settings.ini").c_str()), temp, &replacement), kvSuccess);
  ASSERT_EQ(bosReplaceCommit(replacement, temp, kvU(path("settings.ini").c_str())), kvSuccess);
  EXPECT_EQ(bosIsSameFile(file, kvU(path("Settings.ini").c_str())), 0);
  EXPECT_EQ(bosIsSameFile(file, kvU(path("hard.ini").c_str())), 1);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_EQ(bosIsSameFile(file, kvU(path("Settings.ini").c_str())), 0);  // closed
  EXPECT_EQ(bosIsSameFile(0, kvU(path("Settings.ini").c_str())), 0);
  EXPECT_TRUE(errors().empty());
}

}  // namespace

namespace {

// Kept descriptors: a file opened shared and closed is opened again from
// its kept descriptor only while that gives what a fresh open would.
class BosKeptFileTest : public BosFileTest {
 protected:
  void TearDown() override {
    bosFileDropKept();
    BosFileTest::TearDown();
  }
  static bool isOpenNumber(int file) { return fcntl(file, F_GETFD) != -1; }
};

TEST_F(BosKeptFileTest, AReopenSeesTheFileTheNameLeadsToNow) {
  struct Case {
    const char* change;
    std::function<void(const std::string&)> make;
    bool kept;  // the kept descriptor serves the reopen (else a fresh open, of any number)
    std::string contents;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, true, "0123456789"},
      {"written in place, grown",
       [&](const std::string& name) {
         int other = openFile(name, bosOpenReadWrite);
         EXPECT_EQ(bosFileWrite(other, 8, "xyz!", 4), kvSuccess);
         EXPECT_EQ(bosFileClose(other), kvSuccess);
       },
       true, "01234567xyz!"},
      {"renamed over", [&](const std::string& name) {
         writeFile(name + ".new", "renamed");
         ASSERT_EQ(std::rename((name + ".new").c_str(), name.c_str()), 0);
       },
       false, "renamed"},
      {"deleted and made anew", [&](const std::string& name) {
         ASSERT_EQ(std::remove(name.c_str()), 0);
         writeFile(name, "anew");
       },
       false, "anew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string name = path("kept.dat");
    writeFile(name, "0123456789");
    int file = openFile(name, bosOpenReadWrite);
    ASSERT_GE(file, 3);
    char byte;
    uint32_t got = 0;
    EXPECT_EQ(bosFileRead(file, -1, &byte, 1, &got), kvSuccess);  // the position moves on
    EXPECT_EQ(bosFileClose(file), kvSuccess);
    c.make(name);
    int again = openFile(name, bosOpenReadWrite);
    ASSERT_GE(again, 3);
    if (c.kept) {
      EXPECT_EQ(again, file);
    }
    int64_t size = 0;
    EXPECT_EQ(bosFileOpenedSize(again, &size), kvSuccess);
    EXPECT_EQ(size, int64_t(c.contents.size()));
    char bytes[32] = {0};
    EXPECT_EQ(bosFileRead(again, -1, bytes, sizeof bytes, &got), kvSuccess);
    EXPECT_EQ(std::string(bytes, got), c.contents);
    EXPECT_EQ(bosFileClose(again), kvSuccess);
    bosFileDropKept();
    EXPECT_FALSE(isOpenNumber(again));
  }
  EXPECT_TRUE(errors().empty());
}

// A kept descriptor holds no lock: another open may have the file to itself,
// and while it does a shared open fails as without the kept one. Region
// locks go with the close, and a file closed while it held one is not kept.
TEST_F(BosKeptFileTest, AKeptDescriptorHoldsNoLock) {
  const std::string name = path("locks.dat");
  writeFile(name, "0123456789");
  int file = openFile(name, bosOpenReadWrite);
  ASSERT_GE(file, 3);
  EXPECT_EQ(bosFileClose(file), kvSuccess);
  EXPECT_TRUE(isOpenNumber(file));
  int alone = openFile(name, bosOpenReadWrite | bosOpenExclusive);
  ASSERT_GE(alone, 3);
  EXPECT_EQ(openFile(name, bosOpenReadWrite), -1);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1508});
  clearErrors();
  EXPECT_EQ(bosFileClose(alone), kvSuccess);

  int locking = openFile(name, bosOpenReadWrite);
  ASSERT_GE(locking, 3);
  EXPECT_EQ(bosRegionLock(locking, 0, 4, 2), kvSuccess);
  EXPECT_EQ(bosFileClose(locking), kvSuccess);
  EXPECT_FALSE(isOpenNumber(locking) && locking != file);
  int other = openFile(name, bosOpenReadWrite);
  int third = openFile(name, bosOpenReadWrite);
  ASSERT_GE(other, 3);
  ASSERT_GE(third, 3);
  EXPECT_EQ(bosRegionLock(other, 0, 4, 2), kvSuccess);
  EXPECT_EQ(bosRegionLock(third, 0, 4, 2), kvFailure);  // excluded by other's lock, not a stale one
  clearErrors();
  EXPECT_EQ(bosRegionLock(other, 1, 4, 2), kvSuccess);
  EXPECT_EQ(bosFileClose(other), kvSuccess);
  EXPECT_EQ(bosFileClose(third), kvSuccess);
  EXPECT_TRUE(errors().empty());
}

// Read-only and read-write opens keep their own descriptors, at most eight
// are kept, and a child made by fork() never takes one of its parent's,
// whose region locks it would share.
TEST_F(BosKeptFileTest, KeptDescriptorsServeTheirOwnAccessAndProcess) {
  const std::string name = path("access.dat");
  writeFile(name, "abc");
  int reading = openFile(name, 0);
  EXPECT_EQ(bosFileClose(reading), kvSuccess);
  int writing = openFile(name, bosOpenReadWrite);
  EXPECT_NE(writing, reading);
  EXPECT_EQ(bosFileWrite(writing, 0, "x", 1), kvSuccess);
  EXPECT_EQ(bosFileClose(writing), kvSuccess);
  EXPECT_EQ(openFile(name, 0), reading);
  EXPECT_EQ(bosFileClose(reading), kvSuccess);

  std::vector<int> numbers;
  for (int i = 0; i < 12; ++i) {
    writeFile(path("many" + std::to_string(i)), "m");
    numbers.push_back(openFile(path("many" + std::to_string(i)), 0));
  }
  for (int number : numbers) EXPECT_EQ(bosFileClose(number), kvSuccess);
  const size_t open = size_t(std::count_if(numbers.begin(), numbers.end(), isOpenNumber));
  EXPECT_EQ(open, 8u);

  int parents = openFile(name, bosOpenReadWrite);
  ASSERT_GE(parents, 3);
  EXPECT_EQ(bosFileClose(parents), kvSuccess);
  ASSERT_TRUE(isOpenNumber(parents));
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child opens and locks the file, and holds the lock until the
    // parent has tried its own.
    int mine = openFile(name, bosOpenReadWrite);
    const char locked = mine >= 3 && bosRegionLock(mine, 0, 0, 1) == kvSuccess ? 'y' : 'n';
    char done = 0;
    if (write(toParent[1], &locked, 1) != 1 || read(toChild[0], &done, 1) != 1) _exit(2);
    _exit(0);
  }
  char locked = 0;
  ASSERT_EQ(read(toParent[0], &locked, 1), 1);
  EXPECT_EQ(locked, 'y');
  // The parent's kept descriptor is its own open: the child's lock
  // excludes it.
  EXPECT_EQ(openFile(name, bosOpenReadWrite), parents);
  EXPECT_EQ(bosRegionLock(parents, 0, 0, 1), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1512});
  clearErrors();
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int end : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(end);
  EXPECT_EQ(bosRegionLock(parents, 0, 0, 1), kvSuccess);
  EXPECT_EQ(bosRegionLock(parents, 1, 0, 1), kvSuccess);
  EXPECT_EQ(bosFileClose(parents), kvSuccess);
  EXPECT_TRUE(errors().empty());
}

}  // namespace
