// INI files: reader, editor, writers' lock and the Windows private-profile
// calls; see ini_file.h.
#include "util/profiles/ini_file.h"

#include "util/charsets/charset.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/resource.h"
#include "util/containers/str_functions.h"
#include "util/util_message_ids.h"

#include <cstring>

namespace {

// The kind parseLine gives a line by its first non-space byte. A blank line is all white space. A
// comment starts with ';', or with '#' in ODBC style. A header starts with '['. An entry has an
// '=' outside DBCS pairs. A bare key is any other text.
enum LineKind : int { lineBlank, lineComment, lineHeader, lineEntry, lineBareKey };

// A writer that finds the file locked tries again after a pause; after about
// ten seconds it gives up with 1512.
constexpr uint16_t lockPauseMs = 10;
// 1000 attempts with a 10 ms pause each come to about ten seconds. begin also counts its retries
// after finding the file replaced against this same bound.
constexpr uint32_t lockAttempts = 1000;
// The byte every writer locks. Readers lock nothing.
constexpr uint32_t lockOffset = 0;
// begin and kvIniSweepWork lock this same range, so a sweep and a writer never hold the file at
// once.
constexpr uint32_t lockLength = 1;

// Returns the index of the first non-space byte in [from, end), or end if every byte is space. For
// example, "  a" from 0 gives 2.
uint32_t skipSpace(const unsigned char* text, uint32_t from, uint32_t end) {
  while (from < end && kvCharIsSpace(text[from])) ++from;
  return from;
}

// Moves end back over trailing white space, but never below from. For example, "ab  " with from 0
// and end 4 gives 2.
uint32_t trimEnd(const unsigned char* text, uint32_t from, uint32_t end) {
  while (end > from && kvCharIsSpace(text[end - 1])) --end;
  return end;
}

// The first c at or after from, stepping over DBCS pairs (a trail byte may
// equal "]" or "="); end when there is none.
uint32_t findChar(const unsigned char* text, uint32_t from, uint32_t end, unsigned char c) {
  while (from < end) {
    if (text[from] == c) return from;
    from += kvCharBytes(text + from, text + end);
  }
  // When c is absent the result is end. Callers test "< end" or "< length" to mean found.
  return end;
}

// A zero-terminated name as the file compares it: trimmed of white space.
void trimmedName(const unsigned char* name, const unsigned char** start, uint32_t* length) {
  // Gives back a pointer into name, not a copy. For example, "  Ab " gives a start at 'A' and a
  // length of 2. An all-space name gives length 0.
  uint32_t total = kvTextLength(name);
  uint32_t first = skipSpace(name, 0, total);
  *start = name + first;
  *length = trimEnd(name, first, total) - first;
}

// Tests the zero-terminated text with findChar, so a DBCS trail byte equal to c does not count.
int containsChar(const unsigned char* text, unsigned char c) {
  uint32_t length = kvTextLength(text);
  return findChar(text, 0, length, c) < length;
}

// Each byte is upper-cased and then xor-ed and multiplied in. Names that differ only in letter
// case therefore hash alike, which the case-insensitive compare in isListed relies on.
uint32_t nameHash(const unsigned char* name, uint32_t length) {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ kvToUpper(name[i])) * 16777619u;
  return hash;
}

// A growable byte buffer from the sub-allocator.
class ByteBuilder {
 public:
  // Frees the buffer unless release has already handed it over; release leaves bytes_ null.
  ~ByteBuilder() { ramFree(bytes_); }
  // Appends bytes. A failure sticks: later adds do nothing, and the owner
  // checks hasFailed once after the last add.
  void add(const void* bytes, uint32_t length) {
    if (failed_) return;
    uint64_t needed = uint64_t(length_) + length;
    // The sum is taken in 64 bits, so length_ + length cannot wrap before the file-size limit is
    // checked.
    if (needed > kvIniMaxFileBytes) {
      failed_ = 1;
      addResourceError(kvMsgFileInputOutput);
      return;
    }
    if (needed > capacity_) {
      // Capacity starts at 64 and doubles until it covers the need. For example, needing 100 bytes
      // from empty gives 64, then 128.
      uint32_t grown = capacity_ ? capacity_ : 64;
      while (grown < needed) grown *= 2;
      // A failed resize marks the builder failed without adding a message here. The bytes already
      // added stay as they were.
      if (ramResize(&bytes_, grown) != kvSuccess) {
        failed_ = 1;
        return;
      }
      capacity_ = grown;
    }
    // A zero-length add never reaches memcpy, so an empty piece costs nothing.
    if (length) std::memcpy(bytes_ + length_, bytes, length);
    length_ += length;
  }
  void add(const char* text) { add(text, uint32_t(std::strlen(text))); }
  int hasFailed() const { return failed_; }
  const unsigned char* getBytes() const { return bytes_; }
  uint32_t getLength() const { return length_; }
  // Ownership passes to the caller, who frees the buffer with ramFree. The bytes are not
  // zero-terminated, and getLength must be read first, because this call zeroes the length.
  unsigned char* release() {
    unsigned char* bytes = bytes_;
    bytes_ = nullptr;
    length_ = capacity_ = 0;
    return bytes;
  }

 private:
  unsigned char* bytes_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  int failed_ = 0;
};

// What goes before a section appended at the end: the end of an unfinished
// last line, then one blank line unless the text already ends with one.
void addSectionSeparator(ByteBuilder* out, const unsigned char* text, uint32_t length,
                         const char* end) {
  // Empty text gets no separator, so a new file starts with its header.
  if (length == 0) return;
  // A last line without its line end gets two ends: one closes that line and one makes the blank
  // line.
  if (text[length - 1] != '\n') {
    out->add(end);
    out->add(end);
    return;
  }
  // Walks back to the start of the line that the final '\n' ends. For example, "a=1\n" has the
  // non-blank last line "a=1", so one end is added, giving "a=1\n\n[". If that line is already
  // blank, nothing is added.
  uint32_t lastLineStart = length - 1;
  while (lastLineStart > 0 && text[lastLineStart - 1] != '\n') --lastLineStart;
  if (skipSpace(text, lastLineStart, length) < length) out->add(end);
}

// Copies path and its terminator into a bosPathBytes buffer. A path of bosPathBytes - 1 bytes just
// fits; a longer one fails with name-too-long.
KvStatus copyPath(unsigned char* out, const unsigned char* path) {
  uint32_t length = kvTextLength(path);
  if (length >= bosPathBytes) {
    addResourceError(kvMsgFileNameTooLong) << path;
    return kvFailure;
  }
  std::memcpy(out, path, length + 1);
  return kvSuccess;
}

// Creates path as an empty file unless a file of that name exists (in any
// case), without ever truncating one. An empty file needs no work file:
// it is made under its own name, so that a writer killed here leaves
// nothing but the file it was to make.
KvStatus createEmptyFile(const unsigned char* path) {
  unsigned char name[bosPathBytes];
  if (copyPath(name, path) != kvSuccess) return kvFailure;
  int file = 0;
  if (bosFileOpen(name, bosOpenCreateKeep, &file) != kvSuccess) return kvFailure;
  // The result is the close's status, so a failed close is reported even though the file now
  // exists.
  return bosFileClose(file);
}

// The work file's full path beside path (not following links), into out
// (bosPathBytes).
KvStatus workPathOf(const unsigned char* path, unsigned char* out) {
  // The directory part is path up to and including its last '/', and the work name follows it. For
  // example, "/a/b.ini" gives "/a/" plus the work name. A path without '/' gives the bare work
  // name.
  unsigned char name[bosNameBytes];
  if (kvIniWorkName(path, name) != kvSuccess) return kvFailure;
  const unsigned char* slash = kvU(std::strrchr(kvC(path), '/'));
  const uint32_t directory = slash ? uint32_t(slash - path + 1) : 0;
  const uint32_t length = kvTextLength(name);
  // ">=" keeps one byte for the terminator.
  if (directory + length >= bosPathBytes) {
    addResourceError(kvMsgFileNameTooLong) << path;
    return kvFailure;
  }
  std::memcpy(out, path, directory);
  std::memcpy(out + directory, name, length + 1);
  return kvSuccess;
}

// Deletes a work file a dead writer left at path, held exclusively while
// its name goes, so that none another process holds open is taken.
KvStatus deleteLeftover(const unsigned char* path) {
  unsigned char name[bosPathBytes];
  if (copyPath(name, path) != kvSuccess) return kvFailure;
  int held = 0;
  // The exclusive open fails while another process has the file open, and nothing is deleted then.
  if (bosFileOpen(name, bosOpenReadWrite | bosOpenExclusive, &held) != kvSuccess) return kvFailure;
  KvStatus status = bosFileDeleteHeld(held, name);
  // A failed close makes the whole call fail, even after the name was removed.
  if (bosFileClose(held) != kvSuccess) status = kvFailure;
  return status;
}

// Reads all of an open file into a new block (zero-terminated for the
// reader's convenience); tooLarge is set for a file over the limit.
// justOpened: the size the open found is the size to read.
KvStatus readWholeFile(int file, unsigned char** bytes, uint32_t* length, int* tooLarge, bool justOpened) {
  *tooLarge = 0;
  int64_t size = 0;
  if ((justOpened ? bosFileOpenedSize(file, &size) : bosFileSize(file, &size)) != kvSuccess) return kvFailure;
  // A file over the limit is flagged through tooLarge, so load can tell it apart from a memory
  // shortage.
  if (size > int64_t(kvIniMaxFileBytes)) {
    *tooLarge = 1;
    addResourceError(kvMsgFileInputOutput);
    return kvFailure;
  }
  // One byte more than the size, for the terminator.
  auto* block = static_cast<unsigned char*>(ramAlloc(uint32_t(size) + 1));
  if (!block) return kvFailure;
  uint32_t got = 0;
  if (bosFileRead(file, 0, block, uint32_t(size), &got) != kvSuccess) {
    ramFree(block);
    return kvFailure;
  }
  // The read may return fewer bytes than the size. The terminator goes after the bytes actually
  // read, and length is that count.
  block[got] = 0;
  *bytes = block;
  *length = got;
  return kvSuccess;
}

}  // namespace

// ---------------------------------------------------------------- helpers

uint32_t kvIniCopyText(unsigned char* buffer, uint32_t size, const unsigned char* text, uint32_t length) {
  // Returns the bytes copied, not counting the terminator, and always terminates when size > 0.
  // For example, size 4 and length 10 copy 3 bytes. If bytes 2 and 3 form a DBCS pair, only 2
  // bytes are copied.
  if (!buffer || size == 0) return 0;
  uint32_t limit = size - 1;
  uint32_t copied = length < limit ? length : limit;
  if (kvIsDbcsCodePage() && copied < length) {
    // Never end on the lead byte of a pair whose trail byte was cut off.
    uint32_t whole = 0;
    while (whole < copied) {
      uint32_t step = kvCharBytes(text + whole, text + length);
      if (whole + step > copied) break;
      whole += step;
    }
    copied = whole;
  }
  if (copied) std::memcpy(buffer, text, copied);
  buffer[copied] = 0;
  return copied;
}

// A null section, key or value is let through; callers give nulls the meaning of a delete. A key
// that is empty after trimming, contains '=', or starts with ';', '[' or (ODBC) '#' is refused.
// parseLine would read such a key back as another kind of line. A ']' in a section name would end
// its header early.
KvStatus kvIniCheckWrite(KvIniStyle style, const unsigned char* section, const unsigned char* key,
                         const unsigned char* value) {
  auto refuse = [] {
    addResourceError(kvMsgInvalidParameter);
    return kvFailure;
  };
  auto hasLineBreak = [](const unsigned char* text) {
    return text && (std::strchr(kvC(text), '\n') || std::strchr(kvC(text), '\r'));
  };
  if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return refuse();
  if (section && containsChar(section, ']')) return refuse();
  if (key) {
    const unsigned char* name;
    uint32_t length;
    trimmedName(key, &name, &length);
    if (length == 0 || containsChar(key, '=') || name[0] == ';' || name[0] == '[' ||
        (style == kvIniOdbc && name[0] == '#'))
      return refuse();
  }
  return kvSuccess;
}

KvStatus kvIniConfigDirectory(unsigned char* path, int create) {
  unsigned char* base = nullptr;
  const char* tail = "/kestrane";
  // base comes back null when the variable is unset, as the checks below expect, and is freed with
  // ramFree.
  if (bosGetEnv(kvU("XDG_CONFIG_HOME"), &base) != kvSuccess) return kvFailure;
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  if (base && base[0] != '/') {
    ramFree(base);
    base = nullptr;
  }
  if (!base) {
    if (bosGetEnv(kvU("HOME"), &base) != kvSuccess) return kvFailure;
    tail = "/.config/kestrane";
  }
  if (!base) {
    addResourceError(kvMsgPathNotFound) << kvU("~/.config/kestrane");
    return kvFailure;
  }
  uint32_t baseLength = kvTextLength(base);
  while (baseLength > 1 && base[baseLength - 1] == '/') --baseLength;
  uint32_t tailLength = uint32_t(std::strlen(tail));
  if (uint64_t(baseLength) + tailLength >= bosPathBytes) {
    addResourceError(kvMsgFileNameTooLong) << base;
    ramFree(base);
    return kvFailure;
  }
  std::memcpy(path, base, baseLength);
  std::memcpy(path + baseLength, tail, tailLength + 1);
  ramFree(base);
  // With create set, the directory is made with mode 0700. Otherwise the path is only built.
  return create ? bosMakeDirectory(path, 0700) : kvSuccess;
}

KvStatus kvIniPrivatePath(const unsigned char* iniName, unsigned char* path, int create) {
  // As Windows: no name is WIN.INI.
  if (!iniName || !*iniName) iniName = kvU("win.ini");
  uint32_t length = kvTextLength(iniName);
  // A name ending in a separator names no file and is refused.
  if (iniName[length - 1] == '/' || iniName[length - 1] == '\\') {
    addResourceError(kvMsgCannotOpenFile) << iniName;
    return kvFailure;
  }
  // A name with a separator is used as a path, with backslashes turned to slashes ("sub\a.ini"
  // becomes "sub/a.ini"). A bare name goes into the config directory.
  if (std::strpbrk(kvC(iniName), "/\\")) {
    if (copyPath(path, iniName) != kvSuccess) return kvFailure;
    for (unsigned char* p = path; *p; ++p)
      if (*p == '\\') *p = '/';
    return kvSuccess;
  }
  unsigned char directory[bosPathBytes];
  if (kvIniConfigDirectory(directory, create) != kvSuccess) return kvFailure;
  return bosJoinPath(path, directory, iniName);
}

// ---------------------------------------------------------------- KvIniList

KvIniList::KvIniList(int valued) : valued_(valued) {}

KvIniList::~KvIniList() {
  ramFree(bytes_);
  ramFree(slots_);
  ramFree(hashes_);
}

// Probes linearly from hash & mask until it reaches an empty slot. The stored hash is compared
// first, so most string compares are skipped. A slot holds its item's offset plus one, and in a
// valued list only the part before '=' is compared.
int KvIniList::isListed(const unsigned char* name, uint32_t nameLength, uint32_t hash) const {
  if (slotCount_ == 0) return 0;
  uint32_t mask = slotCount_ - 1;
  for (uint32_t i = hash & mask; slots_[i]; i = (i + 1) & mask) {
    if (hashes_[i] != hash) continue;
    const unsigned char* item = bytes_ + slots_[i] - 1;
    uint32_t itemLength = kvTextLength(item);
    if (valued_) itemLength = findChar(item, 0, itemLength, '=');
    if (strEqualCi(item, itemLength, name, nameLength)) return 1;
  }
  return 0;
}

// Slot counts are powers of two (16, 32, and so on), so "& mask" replaces a modulo. The table
// grows before it would pass half full, so every probe reaches an empty slot. Zero marks an empty
// slot, which is why offsets are stored plus one: the first item sits at offset 0.
KvStatus KvIniList::remember(uint32_t offset, uint32_t hash) {
  if (uint64_t(count_ + 1) * 2 > slotCount_) {
    uint32_t grown = slotCount_ ? slotCount_ * 2 : 16;
    auto* slots = static_cast<uint32_t*>(ramAllocZ(grown * sizeof(uint32_t)));
    // hashes_ is not zeroed; a hash is read only where its slot is non-zero.
    auto* hashes = static_cast<uint32_t*>(ramAlloc(grown * sizeof(uint32_t)));
    if (!slots || !hashes) {
      ramFree(slots);
      ramFree(hashes);
      return kvFailure;
    }
    // Growing re-places every occupied slot by its stored hash in the larger table.
    for (uint32_t i = 0; i < slotCount_; ++i) {
      if (!slots_[i]) continue;
      uint32_t j = hashes_[i] & (grown - 1);
      while (slots[j]) j = (j + 1) & (grown - 1);
      slots[j] = slots_[i];
      hashes[j] = hashes_[i];
    }
    ramFree(slots_);
    ramFree(hashes_);
    slots_ = slots;
    hashes_ = hashes;
    slotCount_ = grown;
  }
  uint32_t j = hash & (slotCount_ - 1);
  while (slots_[j]) j = (j + 1) & (slotCount_ - 1);
  slots_[j] = offset + 1;
  hashes_[j] = hash;
  return kvSuccess;
}

KvStatus KvIniList::add(const unsigned char* name, uint32_t nameLength, const unsigned char* value,
                        uint32_t valueLength) {
  // An empty name, or a name or value with an embedded zero, is skipped with success, because a
  // zero-terminated item could not hold it.
  if (nameLength == 0 || std::memchr(name, 0, nameLength)) return kvSuccess;
  if (valued_ && std::memchr(value, 0, valueLength)) return kvSuccess;
  uint32_t hash = nameHash(name, nameLength);
  // Repeats are dropped case-insensitively, so the first spelling met stays.
  if (isListed(name, nameLength, hash)) return kvSuccess;
  // An item is the name, then '=' and the value when valued, then a zero. For example, "a" with
  // value "1" takes 4 bytes, "a=1\0". needed adds one byte for the list's final zero.
  uint64_t itemBytes = uint64_t(nameLength) + (valued_ ? 1 + uint64_t(valueLength) : 0) + 1;
  uint64_t needed = length_ + itemBytes + 1;
  if (needed > 2ull * kvIniMaxFileBytes) {
    addResourceError(kvMsgFileInputOutput);
    return kvFailure;
  }
  if (needed > capacity_) {
    uint32_t grown = capacity_ ? capacity_ : 256;
    while (grown < needed) grown *= 2;
    if (ramResize(&bytes_, grown) != kvSuccess) return kvFailure;
    capacity_ = grown;
  }
  uint32_t offset = length_;
  // The slot is recorded before length_ and count_ move, so a failure here leaves the list's
  // contents as they were.
  if (remember(offset, hash) != kvSuccess) return kvFailure;
  unsigned char* out = bytes_ + offset;
  std::memcpy(out, name, nameLength);
  out += nameLength;
  if (valued_) {
    *out++ = '=';
    if (valueLength) std::memcpy(out, value, valueLength);
    out += valueLength;
  }
  *out = 0;
  length_ += uint32_t(itemBytes);
  ++count_;
  return kvSuccess;
}

// If everything fits, copies the items and the final zero and returns length_ + 1. Otherwise
// copies only whole items, leaving room for the final zero, zero-fills the rest and returns size.
// For example, "ab\0cd\0" into 5 bytes gives "ab\0\0\0" and returns 5.
uint32_t KvIniList::copyWholeItems(unsigned char* buffer, uint32_t size) const {
  if (!buffer || size == 0) return 0;
  if (uint64_t(length_) + 1 <= size) {
    if (length_) std::memcpy(buffer, bytes_, length_);
    buffer[length_] = 0;
    return length_ + 1;
  }
  uint32_t used = 0;
  while (used < length_) {
    uint32_t itemBytes = kvTextLength(bytes_ + used) + 1;
    if (uint64_t(used) + itemBytes + 1 > size) break;
    used += itemBytes;
  }
  if (used) std::memcpy(buffer, bytes_, used);
  std::memset(buffer + used, 0, size - used);
  return size;
}

// Unlike copyWholeItems, this may cut an item, and it returns the count without the final zero. A
// list that fits returns length_; an empty one gets two zeros when room allows. Otherwise size - 2
// bytes are copied and followed by two zeros. For example, "ab\0cd\0" into 5 bytes gives
// "ab\0\0\0" and returns 3.
uint32_t KvIniList::copyCutItems(unsigned char* buffer, uint32_t size) const {
  if (!buffer || size == 0) return 0;
  if (uint64_t(length_) + 1 <= size) {
    if (length_) std::memcpy(buffer, bytes_, length_);
    buffer[length_] = 0;
    if (length_ == 0 && size > 1) buffer[1] = 0;
    return length_;
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, bytes_, size - 2);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

// ---------------------------------------------------------------- KvIniText

// Zeroed when made: a line that a search fills only when it finds one is
// never read unset, and the compiler need not prove it.
struct KvIniText::Line {
  uint32_t start = 0;       // first byte of the line
  uint32_t contentEnd = 0;  // behind its content, before CR LF or LF
  uint32_t next = 0;        // first byte of the next line (the text's length at the end)
  int kind = 0;
  uint32_t nameStart = 0;   // header name or key, trimmed
  uint32_t nameLength = 0;
  uint32_t valueStart = 0;  // entry value, trimmed; the content end when empty
  uint32_t valueLength = 0;
};

KvIniText::KvIniText(KvIniStyle style) : style_(style) {}

KvIniText::~KvIniText() { ramFree(bytes_); }

// A missing file, one that cannot be opened and one over the limit all read as empty text, with
// exists 0 and success. Their errors are dropped through the mark. Only a memory shortage during
// the read makes the load fail.
KvStatus KvIniText::load(const unsigned char* path, int* exists) {
  *exists = 0;
  ramFree(bytes_);
  bytes_ = nullptr;
  length_ = 0;
  modified_ = 0;
  if (!path || !bosexist(path)) return kvSuccess;
  KvErrorMark mark;
  unsigned char name[bosPathBytes];
  int file = 0;
  if (copyPath(name, path) != kvSuccess || bosFileOpen(name, 0, &file) != kvSuccess) {
    mark.dropNew();
    return kvSuccess;
  }
  int tooLarge = 0;
  KvStatus status = readWholeFile(file, &bytes_, &length_, &tooLarge, true);
  // Taken before the close, whose own error could become the newest one.
  int memoryShort = status != kvSuccess && !tooLarge && mark.newestNumber() == kvMsgOutOfMemory;
  // The file was only read: a failing close changes nothing that was read,
  // and its error goes with the reading errors.
  kvIgnoreStatus(bosFileClose(file));
  mark.dropNew();
  if (status != kvSuccess) return memoryShort ? kvFailure : kvSuccess;
  *exists = 1;
  return kvSuccess;
}

// Unlike load, any read failure is returned. The text is emptied first, so a failure leaves it
// empty.
KvStatus KvIniText::readFile(int file, bool justOpened) {
  ramFree(bytes_);
  bytes_ = nullptr;
  length_ = 0;
  modified_ = 0;
  int tooLarge = 0;
  return readWholeFile(file, &bytes_, &length_, &tooLarge, justOpened);
}

// Writes the whole text to a work file beside path, which bosReplaceCommit then puts in place of
// path. A failed write abandons the work file through bosReplaceAbort.
KvStatus KvIniText::save(const unsigned char* path) const {
  unsigned char workName[bosNameBytes];
  if (kvIniWorkName(path, workName) != kvSuccess) return kvFailure;
  unsigned char tempName[bosPathBytes];
  int file = 0;
  if (bosReplaceOpenNamed(path, workName, tempName, &file) != kvSuccess) {
    // One there already: a dead writer's (the caller holds the lock).
    if (!tempName[0]) return kvFailure;
    KvErrorKeeper::clearLastError();
    unsigned char leftover[bosPathBytes];
    // Copied out because the retry below fills tempName again.
    std::memcpy(leftover, tempName, kvTextLength(tempName) + 1);
    if (deleteLeftover(leftover) != kvSuccess ||
        bosReplaceOpenNamed(path, workName, tempName, &file) != kvSuccess)
      return kvFailure;
  }
  if (bosFileWrite(file, 0, bytes_, length_) != kvSuccess) {
    bosReplaceAbort(file, tempName);
    return kvFailure;
  }
  return bosReplaceCommit(file, tempName, path);
}

// Returns 0 at or past the end, which ends every scan loop. For example, "  k = v \r\n" at 0 gives
// contentEnd 8, next 10, name at 2 with length 1, and value at 6 with length 1. A header's name
// runs to the first ']', or to the line end when there is none; text after ']' is ignored.
int KvIniText::parseLine(uint32_t offset, Line* line) const {
  if (offset >= length_) return 0;
  const unsigned char* text = bytes_;
  auto* lineFeed = static_cast<const unsigned char*>(std::memchr(text + offset, '\n', length_ - offset));
  uint32_t end = lineFeed ? uint32_t(lineFeed - text) : length_;
  line->start = offset;
  line->next = lineFeed ? end + 1 : length_;
  if (end > offset && text[end - 1] == '\r') --end;
  line->contentEnd = end;
  line->nameStart = line->nameLength = line->valueLength = 0;
  line->valueStart = end;

  uint32_t first = skipSpace(text, offset, end);
  if (first == end) {
    line->kind = lineBlank;
    return 1;
  }
  if (text[first] == ';' || (text[first] == '#' && style_ == kvIniOdbc)) {
    line->kind = lineComment;
    return 1;
  }
  if (text[first] == '[') {
    uint32_t close = findChar(text, first + 1, end, ']');
    uint32_t nameStart = skipSpace(text, first + 1, close);
    line->kind = lineHeader;
    line->nameStart = nameStart;
    line->nameLength = trimEnd(text, nameStart, close) - nameStart;
    return 1;
  }
  uint32_t equals = findChar(text, first, end, '=');
  line->nameStart = first;
  line->nameLength = trimEnd(text, first, equals) - first;
  if (equals == end) {
    line->kind = lineBareKey;
    return 1;
  }
  line->kind = lineEntry;
  uint32_t valueStart = skipSpace(text, equals + 1, end);
  line->valueStart = valueStart;
  line->valueLength = trimEnd(text, valueStart, end) - valueStart;
  return 1;
}

// Name matching is case-insensitive on trimmed names. The body runs to the next header of any
// name, or to the text's end. Only the first match from from is returned; a repeated header is
// found by searching again past it. Lines before the first header belong to no section.
int KvIniText::findSection(const unsigned char* name, uint32_t nameLength, uint32_t from, Line* header,
                           uint32_t* bodyEnd) const {
  Line line;
  int found = 0;
  for (uint32_t offset = from; parseLine(offset, &line); offset = line.next) {
    if (line.kind != lineHeader) continue;
    if (found) {
      *bodyEnd = line.start;
      return 1;
    }
    if (strEqualCi(bytes_ + line.nameStart, line.nameLength, name, nameLength)) {
      *header = line;
      found = 1;
    }
  }
  if (found) *bodyEnd = length_;
  return found;
}

// Returns the first key match in [bodyStart, bodyEnd), and bare keys match too; callers check
// kind.
int KvIniText::findEntry(uint32_t bodyStart, uint32_t bodyEnd, const unsigned char* key, uint32_t keyLength,
                         Line* entry) const {
  for (uint32_t offset = bodyStart; offset < bodyEnd && parseLine(offset, entry); offset = entry->next) {
    if ((entry->kind == lineEntry || entry->kind == lineBareKey) &&
        strEqualCi(bytes_ + entry->nameStart, entry->nameLength, key, keyLength))
      return 1;
  }
  return 0;
}

void KvIniText::valueOf(const Line& entry, const unsigned char** value, uint32_t* valueLength) const {
  const unsigned char* start = bytes_ + entry.valueStart;
  uint32_t length = entry.valueLength;
  // In Windows style, one pair of matching quotes is stripped. For example, "a b" in double quotes
  // gives a b, while 'x" and a lone quote stay whole.
  if (style_ == kvIniWindows && length >= 2 && (start[0] == '"' || start[0] == '\'') &&
      start[length - 1] == start[0]) {
    ++start;
    length -= 2;
  }
  *value = start;
  *valueLength = length;
}

// The text's first line feed decides the style: CR LF if a CR precedes it, LF otherwise. Text with
// no line feed gets LF. Added lines thus match the file.
const char* KvIniText::lineEnd() const {
  const void* lineFeed = bytes_ ? std::memchr(bytes_, '\n', length_) : nullptr;
  if (!lineFeed) return "\n";
  const unsigned char* at = static_cast<const unsigned char*>(lineFeed);
  return at > bytes_ && at[-1] == '\r' ? "\r\n" : "\n";
}

int KvIniText::hasSection(const unsigned char* section) const {
  const unsigned char* name;
  uint32_t nameLength;
  trimmedName(section, &name, &nameLength);
  Line header;
  uint32_t bodyEnd;
  return findSection(name, nameLength, 0, &header, &bodyEnd);
}

KvStatus KvIniText::listSections(KvIniList* list) const {
  Line line;
  for (uint32_t offset = 0; parseLine(offset, &line); offset = line.next) {
    if (line.kind == lineHeader && list->add(bytes_ + line.nameStart, line.nameLength, nullptr, 0) != kvSuccess)
      return kvFailure;
  }
  return kvSuccess;
}

// Only the first section of the name is read. A valued list takes only lines with '=' whose value,
// after quote stripping, is at most maxValueBytes. A name list takes both entries and bare keys.
KvStatus KvIniText::listEntries(const unsigned char* section, uint32_t maxValueBytes, KvIniList* list,
                                int* found) const {
  const unsigned char* name;
  uint32_t nameLength;
  trimmedName(section, &name, &nameLength);
  Line header;
  uint32_t bodyEnd;
  *found = findSection(name, nameLength, 0, &header, &bodyEnd);
  if (!*found) return kvSuccess;
  Line line;
  for (uint32_t offset = header.next; offset < bodyEnd && parseLine(offset, &line); offset = line.next) {
    KvStatus status = kvSuccess;
    if (list->isValued()) {
      if (line.kind != lineEntry) continue;
      const unsigned char* value;
      uint32_t valueLength;
      valueOf(line, &value, &valueLength);
      if (valueLength > maxValueBytes) continue;
      status = list->add(bytes_ + line.nameStart, line.nameLength, value, valueLength);
    } else if (line.kind == lineEntry || line.kind == lineBareKey) {
      status = list->add(bytes_ + line.nameStart, line.nameLength, nullptr, 0);
    }
    if (status != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

// A bare key counts as absent, so the caller falls back to its default. Only the first match in
// the first section of the name is used.
int KvIniText::findValue(const unsigned char* section, const unsigned char* key, const unsigned char** value,
                         uint32_t* valueLength) const {
  const unsigned char* name;
  uint32_t nameLength;
  const unsigned char* keyName;
  uint32_t keyLength;
  trimmedName(section, &name, &nameLength);
  trimmedName(key, &keyName, &keyLength);
  Line header, entry;
  uint32_t bodyEnd;
  if (!findSection(name, nameLength, 0, &header, &bodyEnd) ||
      !findEntry(header.next, bodyEnd, keyName, keyLength, &entry) || entry.kind != lineEntry)
    return 0;
  valueOf(entry, value, valueLength);
  return 1;
}

// Replaces [from, to) with insert. The buffer grows only when the text gets longer, with one byte
// for the terminator. For example, length 10, from 2, to 5 and a 1-byte insert give length 8, with
// bytes 5 to 9 moved to 3. modified_ is set on every call.
KvStatus KvIniText::splice(uint32_t from, uint32_t to, const unsigned char* insert, uint32_t insertLength) {
  uint64_t newLength = uint64_t(length_) - (to - from) + insertLength;
  if (newLength > kvIniMaxFileBytes) {
    addResourceError(kvMsgFileInputOutput);
    return kvFailure;
  }
  if (newLength > length_ && ramResize(&bytes_, uint32_t(newLength) + 1) != kvSuccess) return kvFailure;
  if (length_ > to) std::memmove(bytes_ + from + insertLength, bytes_ + to, length_ - to);
  if (insertLength) std::memcpy(bytes_ + from, insert, insertLength);
  length_ = uint32_t(newLength);
  // bytes_ may still be null for empty text spliced with nothing.
  if (bytes_) bytes_[length_] = 0;
  modified_ = 1;
  return kvSuccess;
}

// leadingEnd puts the line end before the entry rather than after it. It is used when the
// insertion point follows a last line that has no line end, so "[s]" becomes "[s]\nk=v" rather
// than "[s]k=v\n". The caller frees out with ramFree.
KvStatus KvIniText::buildEntry(unsigned char** out, uint32_t* outLength, const unsigned char* key,
                               uint32_t keyLength, const unsigned char* value, uint32_t valueLength,
                               int leadingEnd) const {
  ByteBuilder line;
  const char* end = lineEnd();
  if (leadingEnd) line.add(end);
  line.add(key, keyLength);
  line.add(style_ == kvIniOdbc ? " = " : "=");
  line.add(value, valueLength);
  if (!leadingEnd) line.add(end);
  if (line.hasFailed()) return kvFailure;
  *outLength = line.getLength();
  *out = line.release();
  return kvSuccess;
}

KvStatus KvIniText::setEntry(const unsigned char* section, const unsigned char* key,
                             const unsigned char* value) {
  const unsigned char* name;
  uint32_t nameLength;
  const unsigned char* keyName;
  uint32_t keyLength;
  trimmedName(section, &name, &nameLength);
  trimmedName(key, &keyName, &keyLength);
  uint32_t valueLength = kvTextLength(value);
  Line header, entry;
  uint32_t bodyEnd;

  // With no such section, the header and entry are appended at the end after the separator.
  if (!findSection(name, nameLength, 0, &header, &bodyEnd)) {
    ByteBuilder out;
    const char* end = lineEnd();
    addSectionSeparator(&out, bytes_, length_, end);
    out.add("[");
    out.add(name, nameLength);
    out.add("]");
    out.add(end);
    out.add(keyName, keyLength);
    out.add(style_ == kvIniOdbc ? " = " : "=");
    out.add(value, valueLength);
    out.add(end);
    if (out.hasFailed()) return kvFailure;
    return splice(length_, length_, out.getBytes(), out.getLength());
  }

  if (findEntry(header.next, bodyEnd, keyName, keyLength, &entry)) {
    if (entry.kind == lineEntry) {
      // The key, "=" and the blanks after it stay as the file has them.
      uint32_t oldLength = entry.contentEnd - entry.valueStart;
      // oldLength includes trailing blanks. So "k=v  " set to "v" is rewritten to "k=v", while an
      // exact match changes nothing and leaves modified_ unset.
      if (oldLength == valueLength && std::memcmp(bytes_ + entry.valueStart, value, valueLength) == 0)
        return kvSuccess;
      // The new value goes in raw, replacing any old quotes along with the old value.
      return splice(entry.valueStart, entry.contentEnd, value, valueLength);
    }
    ByteBuilder out;
    out.add(style_ == kvIniOdbc ? " = " : "=");
    out.add(value, valueLength);
    if (out.hasFailed()) return kvFailure;
    // A bare key gets the separator and value after its trimmed name, replacing any blanks behind
    // it.
    uint32_t keyEnd = entry.nameStart + entry.nameLength;
    return splice(keyEnd, entry.contentEnd, out.getBytes(), out.getLength());
  }

  // A new key goes behind the section's last key, so that comments and
  // blank lines before the next header stay with that header.
  uint32_t insertAt = header.next;
  // next equals contentEnd only on a last line without a line end. For example, in "[s]\nk=1" the
  // line "k=1" is open, so the new entry is written as "\nk2=v".
  int lineIsOpen = header.next == header.contentEnd;
  Line line;
  for (uint32_t offset = header.next; offset < bodyEnd && parseLine(offset, &line); offset = line.next) {
    if (line.kind == lineEntry || line.kind == lineBareKey) {
      insertAt = line.next;
      lineIsOpen = line.next == line.contentEnd;
    }
  }
  unsigned char* insert = nullptr;
  uint32_t insertLength = 0;
  if (buildEntry(&insert, &insertLength, keyName, keyLength, value, valueLength, lineIsOpen) != kvSuccess)
    return kvFailure;
  KvStatus status = splice(insertAt, insertAt, insert, insertLength);
  ramFree(insert);
  return status;
}

// Removes every line with the key from the first section of the name, bare keys included, each
// line with its line end. A missing section succeeds and changes nothing.
KvStatus KvIniText::deleteEntry(const unsigned char* section, const unsigned char* key) {
  const unsigned char* name;
  uint32_t nameLength;
  const unsigned char* keyName;
  uint32_t keyLength;
  trimmedName(section, &name, &nameLength);
  trimmedName(key, &keyName, &keyLength);
  Line header, entry;
  uint32_t bodyEnd;
  if (!findSection(name, nameLength, 0, &header, &bodyEnd)) return kvSuccess;
  uint32_t from = header.next;
  while (findEntry(from, bodyEnd, keyName, keyLength, &entry)) {
    uint32_t removed = entry.next - entry.start;
    if (splice(entry.start, entry.next, nullptr, 0) != kvSuccess) return kvFailure;
    // The text behind the removed line moved back, so bodyEnd shrinks by the same amount and the
    // search resumes where the line was.
    bodyEnd -= removed;
    from = entry.start;
  }
  return kvSuccess;
}

// Removes every section of the name, from its header through its body, including that body's
// comments. The search resumes at the old header's offset, where the following text now lies.
KvStatus KvIniText::deleteSection(const unsigned char* section) {
  const unsigned char* name;
  uint32_t nameLength;
  trimmedName(section, &name, &nameLength);
  Line header;
  uint32_t bodyEnd;
  uint32_t from = 0;
  while (findSection(name, nameLength, from, &header, &bodyEnd)) {
    if (splice(header.start, bodyEnd, nullptr, 0) != kvSuccess) return kvFailure;
    from = header.start;
  }
  return kvSuccess;
}

// Copies only the entry and bare-key lines of the other text's first section of the name. Each is
// copied from its key to its content end, so comments, blank lines and indentation are dropped,
// and this text's line ends are used. Nothing is done if the other text lacks the section.
KvStatus KvIniText::appendSectionOf(const KvIniText& other, const unsigned char* section) {
  const unsigned char* name;
  uint32_t nameLength;
  trimmedName(section, &name, &nameLength);
  Line header;
  uint32_t bodyEnd;
  if (!other.findSection(name, nameLength, 0, &header, &bodyEnd)) return kvSuccess;
  ByteBuilder out;
  const char* end = lineEnd();
  addSectionSeparator(&out, bytes_, length_, end);
  out.add("[");
  out.add(other.bytes_ + header.nameStart, header.nameLength);
  out.add("]");
  out.add(end);
  Line line;
  for (uint32_t offset = header.next; offset < bodyEnd && other.parseLine(offset, &line); offset = line.next) {
    if (line.kind != lineEntry && line.kind != lineBareKey) continue;
    out.add(other.bytes_ + line.nameStart, line.contentEnd - line.nameStart);
    out.add(end);
  }
  if (out.hasFailed()) return kvFailure;
  return splice(length_, length_, out.getBytes(), out.getLength());
}

// If the other text lacks the section, it is deleted here; if this text lacks it, it is appended.
// Otherwise this text keeps its header line, and its first section's body is replaced by the
// other's body as it stands, comments and line ends included.
KvStatus KvIniText::replaceSectionOf(const KvIniText& other, const unsigned char* section) {
  const unsigned char* name;
  uint32_t nameLength;
  trimmedName(section, &name, &nameLength);
  Line otherHeader, header;
  uint32_t otherBodyEnd, bodyEnd;
  if (!other.findSection(name, nameLength, 0, &otherHeader, &otherBodyEnd)) return deleteSection(section);
  if (!findSection(name, nameLength, 0, &header, &bodyEnd)) return appendSectionOf(other, section);
  ByteBuilder body;
  const char* end = lineEnd();
  // A header on the text's last line, without its line end, gets one
  // before lines follow it.
  const bool headerEnded = header.next > header.start && bytes_[header.next - 1] == '\n';
  const uint32_t bodyLength = otherBodyEnd - otherHeader.next;
  if (bodyLength && !headerEnded) body.add(end);
  body.add(other.bytes_ + otherHeader.next, bodyLength);
  // A section followed by another ends with a whole line.
  if (bodyLength && other.bytes_[otherBodyEnd - 1] != '\n' && bodyEnd < length_) body.add(end);
  if (body.hasFailed()) return kvFailure;
  return splice(header.next, bodyEnd, body.getBytes(), body.getLength());
}

// ---------------------------------------------------------------- work files

KvStatus kvIniWorkName(const unsigned char* path, unsigned char* out) {
  // The work name is the file's name after its last '/', plus ".kvnew". sizeof counts the suffix's
  // terminator, so a name of bosNameBytes - 7 bytes just fits.
  static const char suffix[] = ".kvnew";
  const unsigned char* slash = kvU(std::strrchr(kvC(path), '/'));
  const unsigned char* name = slash ? slash + 1 : path;
  const uint32_t length = kvTextLength(name);
  if (length + sizeof(suffix) > bosNameBytes) {
    addResourceError(kvMsgFileNameTooLong) << path;
    return kvFailure;
  }
  std::memcpy(out, name, length);
  std::memcpy(out + length, suffix, sizeof(suffix));
  return kvSuccess;
}

// Acts only when both the work file and the file exist. It takes the writers' lock, checks that
// the handle still names the file at path, and removes the work file. Every error raised is
// dropped through the mark, so callers see none.
void kvIniSweepWork(const unsigned char* path) {
  KvErrorMark mark;
  unsigned char work[bosPathBytes];
  if (workPathOf(path, work) != kvSuccess || !bosexist(work) || !bosexist(path)) {
    mark.dropNew();
    return;
  }
  // The writers' lock, for a moment: no writer is between its work file
  // and its rename while it is held here.
  unsigned char name[bosPathBytes];
  int file = 0;
  if (copyPath(name, path) == kvSuccess && bosFileOpen(name, bosOpenReadWrite, &file) == kvSuccess) {
    if (bosRegionLock(file, 0, lockOffset, lockLength) == kvSuccess) {
      if (bosIsSameFile(file, path)) kvIgnoreStatus(deleteLeftover(work));
      kvIgnoreStatus(bosRegionLock(file, 1, lockOffset, lockLength));
    }
    kvIgnoreStatus(bosFileClose(file));
  }
  mark.dropNew();
}

// ---------------------------------------------------------------- KvIniUpdate

KvIniUpdate::KvIniUpdate(KvIniStyle style) : text_(style) { path_[0] = 0; }

KvIniUpdate::~KvIniUpdate() { end(); }

// Calls end first, so any earlier lock is dropped. A missing file gives success with exists 0
// unless create is set, in which case an empty one is made. A busy lock is retried after a pause;
// any other lock failure fails. After a success, file_ keeps the locked handle until end, and the
// text is read through it.
KvStatus KvIniUpdate::begin(const unsigned char* path, int create, int* exists) {
  *exists = 0;
  end();
  if (copyPath(path_, path) != kvSuccess) return kvFailure;
  for (uint32_t attempt = 0; attempt < lockAttempts; ++attempt) {
    if (!bosexist(path_)) {
      if (!create) return kvSuccess;
      if (createEmptyFile(path_) != kvSuccess) return kvFailure;
    }
    unsigned char name[bosPathBytes];
    std::strcpy(kvC(name), kvC(path_));
    int file = 0;
    if (bosFileOpen(name, bosOpenReadWrite, &file) != kvSuccess) return kvFailure;
    KvErrorMark mark;
    if (bosRegionLock(file, 0, lockOffset, lockLength) != kvSuccess) {
      // Only a region-locked error means another writer. dropNew discards the errors of the failed
      // tries, so only the final failure's error stays.
      int busy = mark.newestNumber() == kvMsgRegionLocked;
      kvIgnoreStatus(bosFileClose(file));  // clean-up; the lock failure decides
      if (!busy || attempt + 1 == lockAttempts) return kvFailure;
      mark.dropNew();
      bossleep(lockPauseMs);
      continue;
    }
    // A writer that waited for the lock may hold a file that the writer
    // before it has replaced meanwhile; its change must go into the new one.
    if (!bosIsSameFile(file, path_)) {
      if (bosFileClose(file) != kvSuccess) return kvFailure;
      continue;
    }
    file_ = file;
    *exists = 1;
    // A work file beside the file was left by a writer that died between
    // making it and renaming it: no writer holds it now.
    unsigned char work[bosPathBytes];
    if (workPathOf(path_, work) == kvSuccess && bosexist(work)) {
      KvErrorMark leftover;
      kvIgnoreStatus(deleteLeftover(work));
      leftover.dropNew();
    }
    return text_.readFile(file);
  }
  // Reached only when every attempt found the file replaced, since a busy lock on the last attempt
  // returns above.
  addResourceError(kvMsgRegionLocked);
  return kvFailure;
}

// Without a lock or a change there is nothing to save. The lock is still held during the save, so
// other writers wait through the rename.
KvStatus KvIniUpdate::commit() {
  if (!file_ || !text_.isModified()) return kvSuccess;
  return text_.save(path_);
}

void KvIniUpdate::end() {
  if (!file_) return;
  // Drops the lock. The file was only read (a change is saved to a new file
  // that replaces it), so a failing close loses nothing.
  kvIgnoreStatus(bosFileClose(file_));
  file_ = 0;
}

// ---------------------------------------------------------------- private-profile calls

uint32_t kvGetPrivateProfileString(const unsigned char* section, const unsigned char* key,
                                   const unsigned char* defaultValue, unsigned char* buffer,
                                   uint32_t size, const unsigned char* fileName) {
  // A null section lists all section names, and a null key lists the section's key names. Each is
  // a zero-terminated item, the list ends in an extra zero, the copy is cut to size, and the count
  // excludes the final zero. Otherwise the value is copied when found.
  if (!buffer || size == 0) return 0;
  KvIniText text(kvIniWindows);
  {
    KvErrorMark mark;
    unsigned char path[bosPathBytes];
    int exists = 0;
    // A file that cannot be read answers as an empty one, as the defaults.
    if (kvIniPrivatePath(fileName, path, 0) == kvSuccess) kvIgnoreStatus(text.load(path, &exists));
    mark.dropNew();
  }
  if (!section || !key) {
    KvIniList list(0);
    int found = 0;
    KvStatus listed = !section ? text.listSections(&list) : text.listEntries(section, 0xFFFFFFFFu, &list, &found);
    // A list cut short for want of memory would pass for the whole one.
    if (listed != kvSuccess) return KvIniList(0).copyCutItems(buffer, size);
    return list.copyCutItems(buffer, size);
  }
  const unsigned char* value;
  uint32_t valueLength;
  if (text.findValue(section, key, &value, &valueLength)) return kvIniCopyText(buffer, size, value, valueLength);
  if (!defaultValue) defaultValue = kvU("");
  uint32_t defaultLength = kvTextLength(defaultValue);
  while (defaultLength > 0 && defaultValue[defaultLength - 1] == ' ') --defaultLength;
  return kvIniCopyText(buffer, size, defaultValue, defaultLength);
}

// A null key deletes the section, a null value deletes the key, and otherwise the value is set.
// Only setting may create the config directory and the file.
KvStatus kvWritePrivateProfileString(const unsigned char* section, const unsigned char* key,
                                     const unsigned char* value, const unsigned char* fileName) {
  if (!section) {
    addResourceError(kvMsgInvalidParameter);
    return kvFailure;
  }
  if (kvIniCheckWrite(kvIniWindows, section, key, value) != kvSuccess) return kvFailure;
  int setting = key && value;
  unsigned char path[bosPathBytes];
  if (kvIniPrivatePath(fileName, path, setting) != kvSuccess) return kvFailure;
  KvIniUpdate update(kvIniWindows);
  int exists = 0;
  if (update.begin(path, setting, &exists) != kvSuccess) return kvFailure;
  // Deleting from a file that does not exist succeeds with nothing to do.
  if (!exists) return kvSuccess;
  KvIniText& text = update.text();
  KvStatus status = !key ? text.deleteSection(section)
                    : !value ? text.deleteEntry(section, key)
                             : text.setEntry(section, key, value);
  if (status != kvSuccess) return kvFailure;
  // update's destructor calls end, so the lock is released after the save.
  return update.commit();
}
