// The call log: one line per call a vendor stand-in received, so that a test
// can check which calls a driver made and in what order.
//
// A line is tab-separated: the function name, then "key=value" fields in the
// order the stand-in gave them. Tabs, newlines, carriage returns and
// backslashes inside a name or value are written as \t, \n, \r and \\, so a
// line is always one line:
//   oparse<TAB>cursor=1<TAB>sql=SELECT ENAME FROM EMP WHERE EMPNO = :V001
//   oexfet<TAB>cursor=1<TAB>rows=20
// A reader splits a line on tabs and each field at its first "=".
//
// Lines go to a file and to an in-memory list:
//   - the file is the one named by the environment variable KV_STANDIN_LOG,
//     else by the script's "callLog", else by setFile(); it is opened for
//     appending, and each line is one write(), so several threads and
//     processes may log to one file without mixing lines;
//   - the in-memory list (lines(), functions()) is kept unless
//     keepInMemory(false): GoogleTest reads it; the core turns it off when it
//     configures itself from KV_STANDIN_SCRIPT (no one in that process reads
//     it, and a long run would only grow it).
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kvstandin {

struct CallRecord {
  std::string function;
  std::vector<std::pair<std::string, std::string>> args;

  // The value of the first field of that key; "" when there is none.
  std::string arg(const std::string& key) const;
  // The line as written to the file (without its newline).
  std::string line() const;
  // Reads a line back (the newline may be there or not); false when the line
  // has an empty function name or a field without "=".
  static bool parse(const std::string& line, CallRecord* record);
};

class CallLog {
 public:
  // The call log of this copy of the core.
  static CallLog& instance();

  void write(const std::string& function,
             std::initializer_list<std::pair<std::string, std::string>> args = {});
  void write(const CallRecord& record);

  // Sends later lines to this file too (appending; "" closes it). False with
  // the reason in *error when it does not open; then no file is written.
  bool setFile(const std::string& path, std::string* error);
  std::string filePath() const;

  void keepInMemory(bool keep);
  std::vector<CallRecord> records() const;
  std::vector<std::string> lines() const;
  std::vector<std::string> functions() const;
  void clear();   // the in-memory list only

 private:
  CallLog() = default;
  ~CallLog();
  mutable std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  bool keepInMemory_ = true;
  std::vector<CallRecord> records_;
};

}  // namespace kvstandin
