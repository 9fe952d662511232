// RERUZ.INI: reads of a table's section and its locked, atomic updates; see
// dbf_ini.h.
#include "drivers/dbase/index/dbf_ini.h"

#include "drivers/dbase/connection/dbf_connection.h"
#include "util/error_mark.h"
#include "util/profiles/ini_file.h"
#include "util/resource.h"
#include "util/util_message_ids.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char iniFileName[] = "RERUZ.INI";
const char charsetKey[] = "CHARSET";
const char maintainCount[] = "NUMMAINTAINED";
const char maintainPrefix[] = "MAINTAIN";
const char uniqueCount[] = "NUMUNIQUE";
const char uniquePrefix[] = "UNIQUE";

enum : uint32_t { keyBytes = 32, maxCount = 0xFFFF };

void numberedKey(unsigned char (&key)[keyBytes], const char* prefix, uint32_t number) {
  // The prefixes are short words: prefix and ten digits fit.
  size_t length = std::strlen(prefix);
  std::memcpy(key, prefix, length);
  char digits[10];
  size_t count = 0;
  do {
    digits[count++] = char('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) key[length++] = static_cast<unsigned char>(digits[--count]);
  key[length] = 0;
}

// The file's text, read whole; a missing file is an empty text. A file that
// is there but cannot be read fails with the OS layer's message. stamp,
// when given, receives the file's stamp taken before its bytes were read
// (takenNs 0 when there is none: no file, or no stamp to be had).
KvStatus loadText(const unsigned char* path, KvIniText* text, BosFileStamp* stamp = nullptr) {
  unsigned char name[bosPathBytes];
  std::memcpy(name, path, std::strlen(kvC(path)) + 1);
  int file = 0;
  // Opened at once: only an open that fails asks whether there is a file
  // at all (what is no file, a directory of that name too, reads as empty).
  if (bosFileOpen(name, 0, &file) != kvSuccess) {
    if (bosexist(path)) return kvFailure;
    KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  // The size the open found is the one to read: a stamp that holds later
  // shows that nothing changed in the seconds before it, the open's moment
  // included.
  if (stamp && bosFileStampOf(file, stamp) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    *stamp = BosFileStamp();
  }
  KvStatus status = text->readFile(file, true);
  kvIgnoreStatus(bosFileClose(file));  // only read: its close loses nothing
  return status;
}

// ---------------------------------------------------------------- kept texts

// The texts of the RERUZ.INI files this process read last, kept for the
// next table opens: every statement opens its tables afresh, and each open
// reads its directory's file for the table's character set and indexes. A
// text answers again while its file shows the stamp it showed when it was
// read (bosFileStampHolds: only a file that had not changed for seconds
// before, and on a file system that is not local for at most a second): so
// a change by any program, written in place
// or renamed over the file, is read by the next open after it. A write
// through DbfIni drops the text of its file as well. At most keptTextCount
// files of at most keptTextBytes each.
enum : uint32_t { keptTextCount = 8, keptTextBytes = 65536 };

struct KeptText {
  std::string path;  // as DbfIni::getPath names it; empty: a free slot
  BosFileStamp stamp;
  std::shared_ptr<const KvIniText> text;
  uint64_t lastUse = 0;
};

struct KeptTexts {
  std::mutex mutex;
  KeptText slots[keptTextCount];
  uint64_t uses = 0;
};

KeptTexts& keptTexts() {
  static KeptTexts kept;
  return kept;
}

// The kept text of path while its stamp holds, else null.
std::shared_ptr<const KvIniText> keptTextOf(const unsigned char* path) {
  KeptTexts& kept = keptTexts();
  std::shared_ptr<const KvIniText> text;
  BosFileStamp stamp;
  {
    std::lock_guard<std::mutex> guard(kept.mutex);
    for (KeptText& slot : kept.slots) {
      if (slot.text && slot.path == kvC(path)) {
        slot.lastUse = ++kept.uses;
        text = slot.text;
        stamp = slot.stamp;
        break;
      }
    }
  }
  // The stat outside the lock: other threads' opens need not wait for it.
  if (text && !bosFileStampHolds(path, stamp)) text.reset();
  return text;
}

// Keeps text as path's, read after stamp was taken, in path's slot or the
// one used longest ago. A text that could not be kept is simply not kept.
void keepText(const unsigned char* path, const BosFileStamp& stamp, const std::shared_ptr<const KvIniText>& text) {
  if (stamp.takenNs == 0 || text->getLength() > keptTextBytes || int64_t(text->getLength()) != stamp.sizeBytes)
    return;
  KeptTexts& kept = keptTexts();
  std::lock_guard<std::mutex> guard(kept.mutex);
  KeptText* target = &kept.slots[0];
  for (KeptText& slot : kept.slots) {
    if (slot.path == kvC(path)) {
      target = &slot;
      break;
    }
    if (slot.lastUse < target->lastUse) target = &slot;
  }
  try {
    target->path = kvC(path);
  } catch (const std::bad_alloc&) {
    *target = KeptText();
    return;
  }
  target->stamp = stamp;
  target->text = text;
  target->lastUse = ++kept.uses;
}

// Drops the kept text of path.
void forgetText(const unsigned char* path) {
  KeptTexts& kept = keptTexts();
  std::lock_guard<std::mutex> guard(kept.mutex);
  for (KeptText& slot : kept.slots) {
    if (slot.path == kvC(path)) slot = KeptText();
  }
}

// A write of path's file: the kept text goes when the write ends, whatever
// it did, after the writer's lock is let go (so declared before the
// update), and also before it starts.
class TextForgotten {
 public:
  explicit TextForgotten(const unsigned char* path) : path_(path) { forgetText(path_); }
  ~TextForgotten() { forgetText(path_); }
  TextForgotten(const TextForgotten&) = delete;
  TextForgotten& operator=(const TextForgotten&) = delete;

 private:
  const unsigned char* path_;
};

// A value as std::string: empty when the section or key is absent.
std::string valueOf(const KvIniText& text, const unsigned char* section, const unsigned char* key) {
  const unsigned char* value = nullptr;
  uint32_t length = 0;
  if (!text.findValue(section, key, &value, &length) || !value) return std::string();
  return std::string(kvC(value), length);
}

// The values this thread last read from one held text, by section and key
// as asked: a table open asks the same few (its character set, its indexes)
// of the same kept text statement after statement, and each lookup walks
// the text's lines. A held text never changes (a write replaces it), and
// the weak reference keeps the text's control block, so a new text is never
// mistaken for the one remembered.
struct ValueMemo {
  struct Entry {
    std::string section, key, value;
  };
  std::weak_ptr<const KvIniText> text;
  std::vector<Entry> entries;
};
enum : size_t { memoEntries = 16 };
thread_local ValueMemo valueMemo;

std::string memoizedValueOf(const std::shared_ptr<const KvIniText>& text, const unsigned char* section,
                            const unsigned char* key) {
  if (!section || !key) return valueOf(*text, section, key);
  ValueMemo& memo = valueMemo;
  if (memo.text.owner_before(text) || text.owner_before(memo.text) || memo.text.expired()) {
    memo.entries.clear();
    memo.text = text;
  }
  for (const ValueMemo::Entry& entry : memo.entries)
    if (entry.section == kvC(section) && entry.key == kvC(key)) return entry.value;
  std::string value = valueOf(*text, section, key);
  if (memo.entries.size() < memoEntries) {
    try {
      memo.entries.push_back({kvC(section), kvC(key), value});
    } catch (const std::bad_alloc&) {
      // Not remembered: asked of the text again next time.
    }
  }
  return value;
}

// A count: missing or empty reads as 0; anything but a decimal of 16 bits is
// a damaged file, refused rather than guessed at (a wrong count would have
// an append overwrite an entry).
KvStatus countOf(const KvIniText& text, const unsigned char* section, const char* key, uint32_t* count) {
  const std::string value = valueOf(text, section, kvU(key));
  *count = 0;
  for (char c : value) {
    if (c < '0' || c > '9') {
      kvAddUtilityError(kvMsgInvalidCharacter) << kvU(value.c_str());
      return kvFailure;
    }
    *count = *count * 10 + uint32_t(c - '0');
    if (*count > maxCount) {
      kvAddUtilityError(kvMsgNumberTooLarge) << kvU(value.c_str());
      return kvFailure;
    }
  }
  return kvSuccess;
}

// Sets an entry and checks that it reads back as written: the file's rules
// trim blanks and take matching quotes away, and a value longer than a path
// would not be read whole by the readers.
KvStatus setChecked(KvIniText* text, const unsigned char* section, const unsigned char* key,
                    const std::string& value) {
  if (value.size() >= dbfIniValueBytes) {
    kvAddUtilityError(kvMsgFileNameTooLong) << kvU(value.c_str());
    return kvFailure;
  }
  if (kvIniCheckWrite(kvIniWindows, section, key, kvU(value.c_str())) != kvSuccess) return kvFailure;
  if (text->setEntry(section, key, kvU(value.c_str())) != kvSuccess) return kvFailure;
  if (valueOf(*text, section, key) != value) {
    kvAddUtilityError(kvMsgInvalidParameter);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus setCount(KvIniText* text, const unsigned char* section, const char* key, uint32_t count) {
  char number[16];
  std::snprintf(number, sizeof(number), "%u", count);
  return setChecked(text, section, kvU(key), number);
}

// Copies a value into a caller's buffer (size bytes) whole, or fails; a
// null buffer only asks whether it would fit. Size 0 takes nothing.
KvStatus copyWhole(const std::string& value, unsigned char* buffer, uint32_t size) {
  if (size == 0) return kvSuccess;
  if (value.size() >= size) {
    if (buffer) buffer[0] = 0;
    kvAddUtilityError(kvMsgFileNameTooLong) << kvU(value.c_str());
    return kvFailure;
  }
  if (!buffer) return kvSuccess;
  std::memcpy(buffer, value.data(), value.size());
  buffer[value.size()] = 0;
  return kvSuccess;
}

bool sameName(const std::string& a, const unsigned char* b) { return strcasecmp(a.c_str(), kvC(b)) == 0; }

}  // namespace

// Only the first byte of the 4 KB path is set until open: each table open
// makes two of these.
DbfIni::DbfIni(DbfConnection* connection) : connection_(connection) { path_[0] = 0; }

DbfIni::~DbfIni() { kvIgnoreStatus(close()); }

KvStatus DbfIni::open(const unsigned char* directory) {
  unsigned char path[bosPathBytes];
  if (bospath(path, directory, kvU(iniFileName), nullptr) != kvSuccess) return kvFailure;
  if (KvIni::open(path) != kvSuccess) return kvFailure;
  std::memcpy(path_, path, std::strlen(kvC(path)) + 1);
  // What a writer killed while it replaced the file left goes with the
  // next look at the file, not only with its next writer.
  kvIniSweepWork(path_);
  return kvSuccess;
}

KvStatus DbfIni::openFile(const unsigned char* path) {
  if (KvIni::open(path) != kvSuccess) return kvFailure;
  std::memcpy(path_, path, std::strlen(kvC(path)) + 1);
  return kvSuccess;
}

KvStatus DbfIni::valueText(const unsigned char* section, const unsigned char* key, std::string* value) {
  value->clear();
  if (validState() != kvSuccess) return kvFailure;
  if (held_) {
    *value = memoizedValueOf(held_, section, key);
    return kvSuccess;
  }
  KvIniText text(kvIniWindows);
  if (loadText(path_, &text) != kvSuccess) return kvFailure;
  *value = valueOf(text, section, key);
  return kvSuccess;
}

KvStatus DbfIni::readValue(const unsigned char* section, const unsigned char* key, unsigned char* buffer,
                           uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  std::string value;
  if (valueText(section, key, &value) != kvSuccess) return kvFailure;
  return copyWhole(value, buffer, size);
}

KvStatus DbfIni::holdText() {
  held_.reset();
  if (validState() != kvSuccess) return kvFailure;
  if (std::shared_ptr<const KvIniText> kept = keptTextOf(path_)) {
    held_ = std::move(kept);
    return kvSuccess;
  }
  std::shared_ptr<KvIniText> text(new (std::nothrow) KvIniText(kvIniWindows));
  if (!text) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  BosFileStamp stamp;
  if (loadText(path_, text.get(), &stamp) != kvSuccess) return kvFailure;
  keepText(path_, stamp, text);
  held_ = std::move(text);
  return kvSuccess;
}

KvStatus DbfIni::getCharset(const unsigned char* section, uint16_t* oem) {
  *oem = connection_ && (connection_->getEngineFlags() & flatOem) ? 1 : 0;
  unsigned char value[16];
  KvErrorMark mark;
  if (readValue(section, kvU(charsetKey), value, sizeof(value)) != kvSuccess) {
    // A value too long for any character set name is no name: the default.
    if (mark.newestNumber() != kvMsgFileNameTooLong) return kvFailure;
    mark.dropNew();
    return kvSuccess;
  }
  if (strcasecmp(kvC(value), "IBMPC") == 0) *oem = 1;
  else if (strcasecmp(kvC(value), "ANSI") == 0) *oem = 0;
  return kvSuccess;
}

KvStatus DbfIni::setCharset(const unsigned char* section, uint16_t oem) {
  held_.reset();
  if (validState() != kvSuccess) return kvFailure;
  const TextForgotten forgotten(path_);
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(path_, 1, &exists) != kvSuccess) return kvFailure;
  if (setChecked(&update.text(), section, kvU(charsetKey), oem == 1 ? "IBMPC" : "ANSI") != kvSuccess)
    return kvFailure;
  return update.commit();
}

KvStatus DbfIni::append(const unsigned char* section, const char* countKey, const char* prefix,
                        const unsigned char* value) {
  held_.reset();
  if (validState() != kvSuccess) return kvFailure;
  const TextForgotten forgotten(path_);
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(path_, 1, &exists) != kvSuccess) return kvFailure;
  KvIniText& text = update.text();
  uint32_t count = 0;
  if (countOf(text, section, countKey, &count) != kvSuccess) return kvFailure;
  if (count == maxCount) {
    kvAddUtilityError(kvMsgNumberTooLarge) << uint32_t(count + 1);
    return kvFailure;
  }
  unsigned char key[keyBytes];
  numberedKey(key, prefix, count);
  if (setChecked(&text, section, key, kvC(value)) != kvSuccess) return kvFailure;
  if (setCount(&text, section, countKey, count + 1) != kvSuccess) return kvFailure;
  return update.commit();
}

KvStatus DbfIni::addMaintained(const unsigned char* section, const unsigned char* file) {
  return append(section, maintainCount, maintainPrefix, file);
}

KvStatus DbfIni::getMaintained(const unsigned char* section, uint16_t index, unsigned char* buffer,
                               uint32_t size) {
  unsigned char key[keyBytes];
  numberedKey(key, maintainPrefix, index);
  return readValue(section, key, buffer, size);
}

KvStatus DbfIni::removeMaintained(const unsigned char* section, const unsigned char* file) {
  return removeMatching(section, maintainCount, maintainPrefix, false, file, nullptr);
}

KvStatus DbfIni::addUnique(const unsigned char* section, const unsigned char* file, const unsigned char* tag) {
  std::string value = kvC(file);
  if (tag && tag[0]) value += std::string(",") + kvC(tag);
  return append(section, uniqueCount, uniquePrefix, kvU(value.c_str()));
}

KvStatus DbfIni::getUnique(const unsigned char* section, uint16_t index, unsigned char* file, uint32_t fileSize,
                           unsigned char* tag, uint32_t tagSize) {
  if (file && fileSize) file[0] = 0;
  if (tag && tagSize) tag[0] = 0;
  unsigned char key[keyBytes];
  numberedKey(key, uniquePrefix, index);
  std::string whole;
  if (valueText(section, key, &whole) != kvSuccess) return kvFailure;
  // Read whole as every value is, or refused.
  if (copyWhole(whole, nullptr, dbfIniValueBytes) != kvSuccess) return kvFailure;
  const size_t comma = whole.find(',');
  if (copyWhole(whole.substr(0, comma), file, fileSize) != kvSuccess) return kvFailure;
  return copyWhole(comma == std::string::npos ? std::string() : whole.substr(comma + 1), tag, tagSize);
}

KvStatus DbfIni::removeUnique(const unsigned char* section, const unsigned char* file, const unsigned char* tag) {
  return removeMatching(section, uniqueCount, uniquePrefix, true, file, tag && tag[0] ? tag : nullptr);
}

KvStatus DbfIni::removeMatching(const unsigned char* section, const char* countKey, const char* prefix,
                                bool splitsTag, const unsigned char* file, const unsigned char* tag) {
  held_.reset();
  if (validState() != kvSuccess) return kvFailure;
  const TextForgotten forgotten(path_);
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(path_, 0, &exists) != kvSuccess) return kvFailure;
  if (!exists) return kvSuccess;
  KvIniText& text = update.text();
  uint32_t count = 0;
  if (countOf(text, section, countKey, &count) != kvSuccess) return kvFailure;
  // The entries kept, in their order; a missing one within the count is
  // dropped too, so that no gap hides the entries behind it from readers.
  std::vector<std::string> kept;
  bool removed = false;
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char key[keyBytes];
    numberedKey(key, prefix, i);
    const std::string value = valueOf(text, section, key);
    // A UNIQUE entry is file[,tag]; a MAINTAIN entry is a file alone.
    const size_t comma = splitsTag ? value.find(',') : std::string::npos;
    const std::string filePart = value.substr(0, comma);
    const bool matches = sameName(filePart, file) &&
                         (!tag || (comma != std::string::npos && sameName(value.substr(comma + 1), tag)));
    if (matches) removed = true;
    else if (!value.empty()) kept.push_back(value);
  }
  if (!removed) return kvSuccess;
  // Every key is rewritten in the text held under the lock, count included,
  // and the file is replaced once: readers see all of it or none.
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char key[keyBytes];
    numberedKey(key, prefix, i);
    if (i < kept.size()) {
      if (setChecked(&text, section, key, kept[i]) != kvSuccess) return kvFailure;
    } else if (text.deleteEntry(section, key) != kvSuccess) {
      return kvFailure;
    }
  }
  if (setCount(&text, section, countKey, uint32_t(kept.size())) != kvSuccess) return kvFailure;
  return update.commit();
}

KvStatus DbfIni::removeTable(const unsigned char* section) {
  held_.reset();
  if (validState() != kvSuccess) return kvFailure;
  const TextForgotten forgotten(path_);
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(path_, 0, &exists) != kvSuccess) return kvFailure;
  if (!exists || !update.text().hasSection(section)) return kvSuccess;
  if (update.text().deleteSection(section) != kvSuccess) return kvFailure;
  return update.commit();
}

KvStatus DbfIni::takeSection(const unsigned char* section, const unsigned char* copyPath) {
  held_.reset();
  if (validState() != kvSuccess) return kvFailure;
  KvIniText copy(kvIniWindows);
  if (loadText(copyPath, &copy) != kvSuccess) return kvFailure;
  const TextForgotten forgotten(path_);
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(path_, 1, &exists) != kvSuccess) return kvFailure;
  if (update.text().replaceSectionOf(copy, section) != kvSuccess) return kvFailure;
  return update.commit();
}

// ---------------------------------------------------------------- a table's place

bool dbfIniIsFileName(const char* name) { return strcasecmp(name, iniFileName) == 0; }

bool dbfIniPlaceOf(const unsigned char* tablePath, unsigned char* directory, unsigned char* section) {
  const size_t length = std::strlen(kvC(tablePath));
  if (length >= bosPathBytes) return false;
  const char* slash = std::strrchr(kvC(tablePath), '/');
  const char* file = slash ? slash + 1 : kvC(tablePath);
  const size_t fileLength = std::strlen(file);
  if (fileLength >= dbfIniSectionBytes) return false;
  std::memcpy(section, file, fileLength + 1);
  if (slash) {
    const size_t directoryLength = size_t(slash - kvC(tablePath)) + 1;
    std::memcpy(directory, tablePath, directoryLength);
    directory[directoryLength] = 0;
  } else {
    std::strcpy(kvC(directory), ".");
  }
  return true;
}

KvStatus dbfIniTableCharset(DbfConnection* connection, const unsigned char* tablePath, bool* oem,
                            DbfIniSnapshot* snapshot) {
  *oem = connection && (connection->getEngineFlags() & flatOem);
  if (snapshot) snapshot->clear();
  unsigned char directory[bosPathBytes], section[dbfIniSectionBytes];
  if (!dbfIniPlaceOf(tablePath, directory, section)) return kvSuccess;
  DbfIni ini(connection);
  uint16_t flag = 0;
  if (ini.open(directory) != kvSuccess) return kvFailure;
  // A file that cannot be read fails here as getCharset's own read would.
  if (snapshot && ini.holdText() != kvSuccess) return kvFailure;
  if (ini.getCharset(section, &flag) != kvSuccess) return kvFailure;
  *oem = flag != 0;
  if (snapshot) {
    snapshot->path = kvC(ini.getPath());
    snapshot->text = ini.releaseText();
  }
  return kvSuccess;
}
