// The call log's file and in-memory list. Test code: it calls the system
// directly (open with O_APPEND, one write per line), which the OS layer of
// the libraries does not offer.
#include "tests/standins/core/standin_call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvstandin {

namespace {

void appendEscaped(const std::string& text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\\': *out += "\\\\"; break;
      default: *out += c;
    }
  }
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: out += e;
    }
  }
  return out;
}

}  // namespace

std::string CallRecord::arg(const std::string& key) const {
  for (const auto& field : args) {
    if (field.first == key) return field.second;
  }
  return "";
}

std::string CallRecord::line() const {
  std::string out;
  appendEscaped(function, &out);
  for (const auto& field : args) {
    out += '\t';
    appendEscaped(field.first, &out);
    out += '=';
    appendEscaped(field.second, &out);
  }
  return out;
}

bool CallRecord::parse(const std::string& line, CallRecord* record) {
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  CallRecord parsed;
  parsed.function = unescape(fields[0]);
  if (parsed.function.empty()) return false;
  for (size_t i = 1; i < fields.size(); ++i) {
    // Keys never hold an escaped "=", so the first "=" ends the key.
    size_t equals = fields[i].find('=');
    if (equals == std::string::npos) return false;
    parsed.args.emplace_back(unescape(fields[i].substr(0, equals)), unescape(fields[i].substr(equals + 1)));
  }
  *record = std::move(parsed);
  return true;
}

CallLog& CallLog::instance() {
  // Never destroyed: stand-ins may log from static destructors at unload.
  static CallLog* log = new CallLog();
  return *log;
}

CallLog::~CallLog() {
  if (fd_ >= 0) ::close(fd_);
}

void CallLog::write(const std::string& function,
                    std::initializer_list<std::pair<std::string, std::string>> args) {
  CallRecord record;
  record.function = function;
  record.args.assign(args.begin(), args.end());
  write(record);
}

void CallLog::write(const CallRecord& record) {
  std::string line = record.line() + "\n";
  std::lock_guard<std::mutex> hold(mutex_);
  if (fd_ >= 0) {
    // One write per line: with O_APPEND the kernel places it whole at the end
    // of the file, whatever other processes append meanwhile. A short write
    // (a full disk) loses the rest of the line; the log is a test aid.
    ssize_t written;
    do {
      written = ::write(fd_, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
  }
  if (keepInMemory_) records_.push_back(record);
}

bool CallLog::setFile(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  if (path.empty()) return true;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "the call log " + path + " does not open: " + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

std::string CallLog::filePath() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return path_;
}

void CallLog::keepInMemory(bool keep) {
  std::lock_guard<std::mutex> hold(mutex_);
  keepInMemory_ = keep;
  if (!keep) records_.clear();
}

std::vector<CallRecord> CallLog::records() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return records_;
}

std::vector<std::string> CallLog::lines() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> out;
  for (const CallRecord& record : records_) out.push_back(record.line());
  return out;
}

std::vector<std::string> CallLog::functions() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> out;
  for (const CallRecord& record : records_) out.push_back(record.function);
  return out;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  records_.clear();
}

}  // namespace kvstandin
