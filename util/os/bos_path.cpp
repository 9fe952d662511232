// Names and directories of the operating-system layer: finding names without
// regard to case, making paths absolute and splitting them, attributes and
// file stamps, making directories, the current directory and the
// enumerations of files and directories.
//
// Finding a name: in a directory whose entries the thread keeps (below), the
// kept entries answer after one stat of the directory shows them current
// (none within a hold), the exact name first. Otherwise the name as written
// is tried first, so an exact name costs one lstat; when it is missing and
// the directory part exists as written, only the last component is looked
// for; else the components are walked from the start. A component that
// does not exist exactly is compared, ignoring ASCII case only, with the
// entries of the directory reached so far. Bytes outside ASCII are
// compared exactly, because names on disk are UTF-8 and folding single bytes
// of a multi-byte character could make different names look alike. The walk
// stops at the first component that has no match (the rest is kept as
// written, which is the name a create makes) or that has two (ambiguous).
#include "util/os/bos_internal.h"

#include "util/charsets/charset_app.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/util_message_ids.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

static_assert(bosPathBytes == PATH_MAX, "path buffers hold PATH_MAX bytes");
static_assert(bosNameBytes == NAME_MAX + 1, "name buffers hold a component");

namespace {

inline char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Copies name into out (bosPathBytes) with "\" read as "/"; 0 when it does
// not fit.
int copySlashed(const unsigned char* name, char* out) {
  size_t length = std::strlen(kvC(name));
  if (length >= bosPathBytes) return 0;
  for (size_t i = 0; i <= length; ++i) out[i] = name[i] == '\\' ? '/' : char(name[i]);
  return 1;
}

// The ANSI name as the disk spells it into out (bosPathBytes), "\" read as
// "/"; 0 when it does not fit or cannot be spelled there. "\" and "/" are
// ASCII, which every code set here keeps as one byte of its own.
int diskSlashed(const unsigned char* name, char* out) {
  if (!bosNameToDisk(name, out, bosPathBytes)) return 0;
  for (char* p = out; *p; ++p)
    if (*p == '\\') *p = '/';
  return 1;
}

// The current directory as ANSI into out (bosPathBytes); 0 with errno set
// when it cannot be read or written in ANSI (EILSEQ).
int currentDirectory(char* out) {
  char disk[bosPathBytes];
  if (!getcwd(disk, sizeof(disk))) return 0;
  if (bosNameFromDisk(disk, kvU(out), bosPathBytes)) return 1;
  errno = EILSEQ;
  return 0;
}

int componentsWithinLimit(const char* path) {
  size_t run = 0;
  for (const char* p = path; *p; ++p) {
    run = *p == '/' ? 0 : run + 1;
    if (run > NAME_MAX) return 0;
  }
  return 1;
}

int entryExists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// The entries of a directory as this thread last read them, kept for the
// next lookups in the same directory: a statement looks up several names
// that differ in case from the disk's (the table, its index files, the
// index list) in one directory. A listing is used again only while a fresh
// stat of the directory shows the same directory with the same modification
// and change times, and only when both times were older than settledNs
// when it was read: every change of a directory's entries sets its times to
// the current time, at the file system's granularity (a clock tick; two
// seconds on FAT), which is below that margin, so no change made after the
// listing can leave them as they were. On a local file system that stat is
// the directory as it is, however long after the listing it comes; on any
// other (BosFileStamp: one that may answer from attributes it keeps for a
// while) a listing is dropped after keptLifetimeNs. Within a hold
// (bosHoldLookups) the first stat that shows the listing current stands
// for the lookups that follow, until the hold ends or this layer changes a
// directory. The same margins hold the file stamps of callers' kept
// contents (bosFileStampHolds).
enum : int64_t { settledNs = 2500000000, keptLifetimeNs = 1000000000 };
enum : size_t { listingNamesBytes = 16384 };

struct DirectoryListing {
  std::string directory;
  struct stat seen = {};
  int64_t readAtNs = 0;
  bool alwaysCurrent = false;  // on a local file system (bosAlwaysCurrentPath)
  // Each entry as its kind (entryKindOf) followed by its name and a zero
  // byte.
  std::string names;
};
thread_local std::unique_ptr<DirectoryListing> lastListing;

// Lookups held (bosHoldLookups): the depth of the thread's holds, and
// whether a lookup within them found lastListing current, which then
// stands for the rest of the hold. Cleared when the hold ends, when the
// listing is replaced, and when this layer changes a directory.
thread_local int holdDepth = 0;
thread_local bool heldCurrent = false;

int64_t nanoseconds(const struct timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

int64_t realTimeNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool sameDirectoryState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) &&
         nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

// The thread's listing of directory (as opened: "." for none), when a stat
// of it taken just now (seen, at now) shows it still current; else null.
const DirectoryListing* currentListing(const char* directory, const struct stat& seen, int64_t now) {
  if (lastListing && lastListing->directory == directory && sameDirectoryState(lastListing->seen, seen) &&
      (lastListing->alwaysCurrent || (now - lastListing->readAtNs < keptLifetimeNs && now >= lastListing->readAtNs)))
    return lastListing.get();
  return nullptr;
}

// The kind of a directory entry as a listing keeps it: what its type in
// the directory says of whether it is a regular file, 'f' yes, 'o' no, '?'
// to be asked (a symbolic link, or a file system that does not say).
char entryKindOf(unsigned char type) {
  if (type == DT_REG) return 'f';
  return type == DT_LNK || type == DT_UNKNOWN ? '?' : 'o';
}

// The entry of a listing at byte at: its name; next receives the offset of
// the entry behind it.
const char* listedName(const std::string& names, size_t at, size_t* next) {
  const char* name = names.c_str() + at + 1;
  *next = at + 1 + std::strlen(name) + 1;
  return name;
}

// The thread's listing of directory when it answers a lookup now: held
// current within a hold (an absolute directory only, which no change of
// the current directory can make another), else shown current by a fresh
// stat, taken into seen (seenTaken tells whether it was).
const DirectoryListing* listingForLookup(const char* directory, struct stat* seen, bool* seenTaken) {
  *seenTaken = false;
  if (!lastListing || lastListing->directory != directory) return nullptr;
  const bool holdable = holdDepth > 0 && directory[0] == '/';
  if (holdable && heldCurrent) return lastListing.get();
  *seenTaken = stat(directory, seen) == 0;
  const DirectoryListing* listing = *seenTaken ? currentListing(directory, *seen, realTimeNs()) : nullptr;
  if (listing && holdable) heldCurrent = true;
  return listing;
}

// Counts the names of a listing that match component ignoring case.
int matchListing(const std::string& names, const char* component, char* first, char* second) {
  int matches = 0;
  for (size_t at = 0, next = 0; at < names.size(); at = next) {
    const char* name = listedName(names, at, &next);
    if (!bosSameNameIgnoringCase(name, component)) continue;
    std::strcpy(matches == 0 ? first : second, name);
    if (++matches == 2) break;
  }
  return matches;
}

// Looks for component among the entries of directory (empty: "."). Returns
// the number of matches ignoring case (counting stops at two); the first two
// are copied to first and second. seen, when given, is a stat of the
// directory taken just before: the thread's listing of it is used when it
// is still current, and a new listing is kept.
int findIgnoringCase(const char* directory, const char* component, char* first, char* second,
                     const struct stat* seen = nullptr) {
  const char* opened = *directory ? directory : ".";
  const int64_t now = seen ? realTimeNs() : 0;
  if (seen) {
    if (const DirectoryListing* listing = currentListing(opened, *seen, now))
      return matchListing(listing->names, component, first, second);
  }
  DIR* dir = opendir(opened);
  if (!dir) return 0;
  // Kept only when the directory had settled before it was read, and when
  // its entries can be reached (search permission), so that an entry the
  // listing holds is one a stat of its name would find.
  bool keep = seen && now - nanoseconds(seen->st_mtim) > settledNs && now - nanoseconds(seen->st_ctim) > settledNs &&
              access(opened, X_OK) == 0;
  std::string names;
  int matches = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (keep) {
      const size_t length = std::strlen(entry->d_name);
      if (names.size() + length + 2 > listingNamesBytes) {
        keep = false;
        names.clear();
      } else {
        names.push_back(entryKindOf(entry->d_type));
        names.append(entry->d_name, length + 1);
      }
    }
    if (!bosSameNameIgnoringCase(entry->d_name, component)) continue;
    if (matches < 2) std::strcpy(matches == 0 ? first : second, entry->d_name);
    ++matches;
    if (matches == 2 && !keep) break;
  }
  closedir(dir);
  if (keep) {
    heldCurrent = false;
    if (!lastListing) lastListing.reset(new (std::nothrow) DirectoryListing);
    if (lastListing) {
      lastListing->directory = opened;
      lastListing->seen = *seen;
      lastListing->readAtNs = now;
      lastListing->alwaysCurrent = bosAlwaysCurrentPath(opened);
      lastListing->names.swap(names);
    }
  }
  return matches < 2 ? matches : 2;
}

// Matches name against a pattern of "*" (any run) and "?" (one byte),
// ignoring ASCII case. Backtracks only to the last "*", so the work is
// bounded by the product of the lengths.
int matchesPattern(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return 1;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern && (*pattern == '?' || foldAscii(*pattern) == foldAscii(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// Why a directory could not be made, for the message of bosMakeDirectory;
// "%s" is the directory.
struct DirectoryFailure {
  int errorNumber;
  const char* reason;
};

const DirectoryFailure directoryFailures[] = {
    {ENOTDIR, " '%s' exists and is not a directory."},
    {EACCES, " Permission to make the directory '%s' was denied."},
    {EPERM, " Permission to make the directory '%s' was denied."},
    {EROFS, " The directory '%s' would be on a read-only file system."},
    {ENOSPC, " There is no room on the disk for the directory '%s'."},
    {EDQUOT, " There is no room on the disk for the directory '%s'."},
};

KvStatus addDirectoryError(const unsigned char* path, const char* directory, int failure) {
  const char* format = " The directory '%s' could not be made.";
  for (const DirectoryFailure& entry : directoryFailures) {
    if (entry.errorNumber == failure) format = entry.reason;
  }
  unsigned char named[bosPathBytes];
  bosNameForMessage(directory, named, sizeof(named));
  char reason[bosPathBytes + 96];
  std::snprintf(reason, sizeof(reason), format, kvC(named));
  return bosAddFileError(kvMsgCannotCreateFile, path, reason);
}

// Makes directory with mode unless it exists. Returns 0, or the error
// number (ENOTDIR for something else of that name).
int makeOneDirectory(const char* directory, mode_t mode) {
  struct stat st;
  if (stat(directory, &st) != 0) {
    if (errno != ENOENT) return errno;
    // EEXIST: another process made it meanwhile, checked below.
    if (mkdir(directory, mode) == 0) return 0;
    if (errno != EEXIST) return errno;
    if (stat(directory, &st) != 0) return errno;
  }
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// State of an enumeration (bosFindFiles, bosGetDirectoryNames,
// bosGetFileSystems).
enum SearchKind : int { searchFiles, searchDirectories, searchFileSystems };

struct BosSearch {
  SearchKind kind;
  DIR* dir;  // null for the file systems
  char pattern[bosNameBytes];
  unsigned char name[bosNameBytes];  // the entry last found, in ANSI
};

KvStatus startSearch(void** handle, SearchKind kind) {
  auto* search = static_cast<BosSearch*>(ramAllocZ(sizeof(BosSearch)));
  if (!search) return kvFailure;
  search->kind = kind;
  *handle = search;
  return kvSuccess;
}

int isKind(DIR* dir, const struct dirent* entry, mode_t kind) {
  unsigned char type = entry->d_type;
  if (type == DT_REG) return kind == S_IFREG;
  if (type == DT_DIR) return kind == S_IFDIR;
  if (type != DT_LNK && type != DT_UNKNOWN) return 0;
  struct stat st;
  return fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The next entry of the search's directory of the given kind that matches
// its pattern (empty: all but "." and ".."), in ANSI, or null. An entry
// whose name has no ANSI spelling is passed over: no statement could name it.
const char* nextEntry(BosSearch* search, mode_t kind) {
  if (!search->dir) return nullptr;
  while (struct dirent* entry = readdir(search->dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!bosNameFromDisk(entry->d_name, search->name, sizeof(search->name))) continue;
    const char* name = kvC(search->name);
    if (search->pattern[0] && !matchesPattern(search->pattern, name)) continue;
    if (isKind(search->dir, entry, kind)) return name;
  }
  return nullptr;
}

}  // namespace

int bosNameToDisk(const unsigned char* name, char* out, size_t room) {
  size_t length = std::strlen(kvC(name));
  if (room == 0 || length >= 0xFFFFFFFFu) return 0;
  const KvAppCharset& disk = KvAppCharset::current();
  if (disk.isAnsi()) {
    if (length >= room) return 0;
    std::memcpy(out, name, length + 1);
    return 1;
  }
  uint32_t written = 0;
  uint32_t consumed = 0;
  uint64_t total = 0;
  KvAppTextCheck check;
  uint32_t space = room - 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(room - 1);
  if (!disk.toApp(name, uint32_t(length), kvU(out), space, &written, &consumed, &total, &check) ||
      consumed != length)
    return 0;
  out[written] = 0;
  return 1;
}

int bosNameFromDisk(const char* disk, unsigned char* out, size_t room) {
  size_t length = std::strlen(disk);
  if (room == 0 || length >= 0xFFFFFFFFu) return 0;
  const KvAppCharset& code = KvAppCharset::current();
  if (code.isAnsi()) {
    if (length >= room) return 0;
    std::memcpy(out, disk, length + 1);
    return 1;
  }
  // An ANSI text is never longer than the text it came from.
  unsigned char ansi[bosPathBytes];
  if (length >= sizeof(ansi)) return 0;
  uint32_t ansiLength = 0;
  KvAppTextCheck check;
  if (!code.fromApp(kvU(disk), uint32_t(length), ansi, &ansiLength, &check)) return 0;
  // A zero byte inside would cut the name short: the name is no ANSI name.
  if (ansiLength >= room || std::memchr(ansi, 0, ansiLength)) return 0;
  std::memcpy(out, ansi, ansiLength);
  out[ansiLength] = 0;
  return 1;
}

void bosNameForMessage(const char* disk, unsigned char* out, size_t room) {
  if (room == 0 || bosNameFromDisk(disk, out, room)) return;
  size_t length = std::strlen(disk);
  if (length >= room) length = room - 1;
  std::memcpy(out, disk, length);
  out[length] = 0;
}

int bosSameNameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (foldAscii(*a) != foldAscii(*b)) return 0;
  }
  return *a == *b;
}

BosLookup bosResolveName(const unsigned char* name, BosResolvedName* resolved) {
  char given[bosPathBytes];
  resolved->rivalA[0] = resolved->rivalB[0] = 0;
  resolved->path[0] = 0;
  if (!name || !diskSlashed(name, given) || !componentsWithinLimit(given)) return bosLookupTooLong;
  std::strcpy(resolved->path, given);
  if (!given[0]) return bosLookupMissing;

  // Most names that miss differ in the case of their last component only
  // (a table named in SQL, a file named in an index list): when the
  // directory part exists as written, every component before the last
  // would be kept as written by the walk below, so only the last is looked
  // for. A name ending in "/" or holding "//" takes the walk, which also
  // tidies its slashes.
  const char* lastSlash = std::strrchr(given, '/');
  const size_t givenBytes = std::strlen(given);
  const bool lastOnly = given[givenBytes - 1] != '/' && !std::strstr(given, "//");
  const size_t directoryBytes = lastOnly && lastSlash ? size_t(lastSlash - given) + 1 : 0;
  char directory[bosPathBytes];
  std::memcpy(directory, given, directoryBytes);
  directory[directoryBytes] = 0;
  const char* opened = directoryBytes ? directory : ".";
  struct stat seen;
  bool seenTaken = false;
  // A directory the thread has a current listing of answers from it: the
  // stat that shows the listing current is the lookup's only system call
  // (none within a hold). The exact name wins there as it does below.
  if (lastOnly) {
    const DirectoryListing* listing = listingForLookup(opened, &seen, &seenTaken);
    if (listing) {
      // One pass: the exact name wins wherever it stands; names that match
      // it ignoring ASCII case have its length.
      const char* component = given + directoryBytes;
      const size_t componentBytes = givenBytes - directoryBytes;
      const std::string& names = listing->names;
      int matches = 0;
      for (size_t at = 0, next = 0; at < names.size(); at = next) {
        const char* name = listedName(names, at, &next);
        if (next - at - 2 != componentBytes) continue;
        if (std::memcmp(name, component, componentBytes) == 0) return bosLookupFound;
        if (!bosSameNameIgnoringCase(name, component)) continue;
        if (matches < 2) std::strcpy(matches == 0 ? resolved->rivalA : resolved->rivalB, name);
        ++matches;
      }
      if (matches >= 2) return bosLookupAmbiguous;
      if (matches == 0) return bosLookupMissing;
      std::memcpy(resolved->path + directoryBytes, resolved->rivalA, givenBytes - directoryBytes + 1);
      resolved->rivalA[0] = 0;
      return bosLookupFound;
    }
  }
  if (entryExists(given)) return bosLookupFound;
  if (lastOnly) {
    if (seenTaken || stat(opened, &seen) == 0) {
      const char* component = given + directoryBytes;
      int matches = findIgnoringCase(directory, component, resolved->rivalA, resolved->rivalB, &seen);
      if (matches >= 2) return bosLookupAmbiguous;
      if (matches == 0) return bosLookupMissing;
      // A match ignoring ASCII case has the component's length.
      std::memcpy(resolved->path + directoryBytes, resolved->rivalA, givenBytes - directoryBytes + 1);
      resolved->rivalA[0] = 0;
      return entryExists(resolved->path) ? bosLookupFound : bosLookupMissing;
    }
  }

  char* path = resolved->path;
  size_t used = 0;
  const char* rest = given;
  if (*rest == '/') {
    path[used++] = '/';
    while (*rest == '/') ++rest;
  }
  path[used] = 0;
  while (*rest) {
    const char* end = std::strchr(rest, '/');
    if (!end) end = rest + std::strlen(rest);
    size_t componentBytes = size_t(end - rest);
    char component[bosNameBytes];
    std::memcpy(component, rest, componentBytes);
    component[componentBytes] = 0;

    // The directory searched is path[0, used); the component goes behind it.
    // given fits, and every name written here is no longer than the
    // component it replaces, so path never outgrows given.
    std::memcpy(path + used, component, componentBytes + 1);
    if (!entryExists(path)) {
      path[used] = 0;
      int matches = findIgnoringCase(path, component, resolved->rivalA, resolved->rivalB);
      if (matches >= 2) return bosLookupAmbiguous;
      if (matches == 0) {
        std::strcpy(path + used, rest);
        return bosLookupMissing;
      }
      std::memcpy(path + used, resolved->rivalA, componentBytes + 1);
      resolved->rivalA[0] = 0;
    }
    used += componentBytes;
    rest = end;
    if (*rest == '/') {
      path[used++] = '/';
      path[used] = 0;
      while (*rest == '/') ++rest;
    }
  }
  return entryExists(path) ? bosLookupFound : bosLookupMissing;
}

uint16_t bosfattr(const unsigned char* path) {
  BosResolvedName resolved;
  if (bosResolveName(path, &resolved) != bosLookupFound) return 0;
  struct stat st;
  if (stat(resolved.path, &st) != 0) return 0;
  uint16_t attributes = S_ISDIR(st.st_mode) ? bosAttrDirectory : bosAttrFile;
  if (access(resolved.path, W_OK) != 0) attributes |= bosAttrReadOnly;
  return attributes;
}

int bosexist(const unsigned char* path) { return bosfattr(path) & bosAttrFile; }

int bosExistsExactly(const unsigned char* path) {
  char disk[bosPathBytes];
  if (!bosNameToDisk(path, disk, sizeof(disk))) return 0;
  struct stat st;
  return stat(disk, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int64_t bosRealTimeNs() { return realTimeNs(); }

void bosStampFrom(const struct stat& st, int64_t takenNs, BosFileStamp* stamp) {
  stamp->device = uint64_t(st.st_dev);
  stamp->inode = uint64_t(st.st_ino);
  stamp->sizeBytes = int64_t(st.st_size);
  stamp->modifiedNs = nanoseconds(st.st_mtim);
  stamp->changedNs = nanoseconds(st.st_ctim);
  stamp->takenNs = takenNs;
  stamp->alwaysCurrent = false;
}

bool bosAlwaysCurrentKind(const struct statfs& system) {
  // Local file systems, the kernel's inode their files' only state. Not
  // among them: NFS, SMB, FUSE, 9p, virtiofs (attributes kept for a
  // while), FAT, exFAT and NTFS (no change time of their own).
  constexpr int64_t zfsMagic = 0x2FC12FC1, jfsMagic = 0x3153464A, bcachefsMagic = 0xCA451A4E;
  static const int64_t local[] = {EXT4_SUPER_MAGIC,   XFS_SUPER_MAGIC,       BTRFS_SUPER_MAGIC,
                                  TMPFS_MAGIC,        RAMFS_MAGIC,           OVERLAYFS_SUPER_MAGIC,
                                  F2FS_SUPER_MAGIC,   REISERFS_SUPER_MAGIC,  NILFS_SUPER_MAGIC,
                                  zfsMagic,           jfsMagic,              bcachefsMagic};
  // f_type is a signed word on some targets: compared as its 32 bits.
  const int64_t kind = int64_t(uint32_t(system.f_type));
  for (int64_t magic : local)
    if (kind == magic) return true;
  return false;
}

bool bosAlwaysCurrentPath(const char* path) {
  struct statfs system;
  return statfs(path, &system) == 0 && bosAlwaysCurrentKind(system);
}

KvStatus bosFileStampOf(int file, BosFileStamp* stamp) {
  if (file < bosFirstFileNumber) return bosReportErrno(EBADF, nullptr);
  // The clock first: a time older than settledNs before it is older than
  // that before the look as well.
  const int64_t takenNs = realTimeNs();
  struct stat st;
  if (fstat(file, &st) != 0) return bosReportErrno(errno, nullptr);
  bosStampFrom(st, takenNs, stamp);
  stamp->alwaysCurrent = bosAlwaysCurrentFile(file);
  return kvSuccess;
}

int bosFileStampStillHolds(const BosFileStamp& kept, const BosFileStamp& seen) {
  if (kept.takenNs == 0 || seen.takenNs < kept.takenNs) return 0;
  if (!kept.alwaysCurrent && seen.takenNs - kept.takenNs >= keptLifetimeNs) return 0;
  if (kept.takenNs - kept.modifiedNs <= settledNs || kept.takenNs - kept.changedNs <= settledNs) return 0;
  return seen.device == kept.device && seen.inode == kept.inode && seen.sizeBytes == kept.sizeBytes &&
         seen.modifiedNs == kept.modifiedNs && seen.changedNs == kept.changedNs;
}

int bosFileStampHolds(const unsigned char* name, const BosFileStamp& stamp) {
  const int64_t now = realTimeNs();
  if (stamp.takenNs == 0 || now < stamp.takenNs) return 0;
  if (!stamp.alwaysCurrent && now - stamp.takenNs >= keptLifetimeNs) return 0;
  if (stamp.takenNs - stamp.modifiedNs <= settledNs || stamp.takenNs - stamp.changedNs <= settledNs) return 0;
  BosResolvedName resolved;
  if (bosResolveName(name, &resolved) != bosLookupFound) return 0;
  struct stat st;
  if (stat(resolved.path, &st) != 0) return 0;
  BosFileStamp seen;
  bosStampFrom(st, now, &seen);
  return bosFileStampStillHolds(stamp, seen);
}

namespace {

// Whether path starts with "/" and holds no "//" and no component "." or
// "..": bosfpath leaves such a path as it is.
bool isPlainAbsolute(const char* path) {
  if (path[0] != '/') return false;
  for (const char* at = path; *at; ++at) {
    if (*at != '/') continue;
    const char* next = at + 1;
    if (*next == '/') return false;
    if (*next != '.') continue;
    ++next;
    if (*next == '.') ++next;
    if (*next == '/' || *next == 0) return false;
  }
  return true;
}

}  // namespace

KvStatus bosfpath(unsigned char* path) {
  char given[bosPathBytes];
  if (!copySlashed(path, given)) return bosAddFileError(kvMsgFileNameTooLong, path, nullptr);

  // An absolute path without empty, "." or ".." components is already its
  // full form (every table and index open asks this of its path).
  if (isPlainAbsolute(given)) {
    std::memcpy(path, given, std::strlen(given) + 1);
    return kvSuccess;
  }

  // Room for the current directory, a "/" and the given path.
  char joined[2 * bosPathBytes];
  if (given[0] == '/') {
    std::strcpy(joined, given);
  } else {
    if (!currentDirectory(joined)) return bosReportErrno(errno, path);
    std::strcat(joined, "/");
    std::strcat(joined, given);
  }

  // Components are copied behind "/" one by one; ".." cuts back to the "/"
  // before the last one.
  char result[2 * bosPathBytes];
  size_t used = 0;
  result[used++] = '/';
  const char* rest = joined;
  while (*rest) {
    while (*rest == '/') ++rest;
    const char* end = std::strchr(rest, '/');
    if (!end) end = rest + std::strlen(rest);
    size_t length = size_t(end - rest);
    if (length == 0 || (length == 1 && rest[0] == '.')) {
      // nothing
    } else if (length == 2 && rest[0] == '.' && rest[1] == '.') {
      if (used > 1) {
        --used;
        while (result[used - 1] != '/') --used;
      }
    } else {
      std::memcpy(result + used, rest, length);
      used += length;
      result[used++] = '/';
    }
    rest = end;
  }
  size_t givenLength = std::strlen(given);
  int trailingSlash = givenLength > 0 && given[givenLength - 1] == '/';
  if (used > 1 && !trailingSlash) --used;
  if (used >= bosPathBytes) return bosAddFileError(kvMsgFileNameTooLong, path, nullptr);
  std::memcpy(path, result, used);
  path[used] = 0;
  return kvSuccess;
}

KvStatus bosJoinPath(unsigned char* out, const unsigned char* directory, const unsigned char* name) {
  const size_t directoryLength = directory ? std::strlen(kvC(directory)) : 0;
  const size_t nameLength = name ? std::strlen(kvC(name)) : 0;
  if (directoryLength + 1 + nameLength < bosPathBytes) {
    if (directoryLength) std::memcpy(out, directory, directoryLength);
    out[directoryLength] = '/';
    if (nameLength) std::memcpy(out + directoryLength + 1, name, nameLength);
    out[directoryLength + 1 + nameLength] = 0;
    return kvSuccess;
  }
  if (directoryLength + nameLength + 2 > 0xFFFFFFFFu) return bosAddFileError(kvMsgFileNameTooLong, name, nullptr);
  auto* whole = static_cast<unsigned char*>(ramAlloc(uint32_t(directoryLength + nameLength + 2)));
  if (!whole) return kvFailure;
  std::memcpy(whole, directory, directoryLength);
  whole[directoryLength] = '/';
  std::memcpy(whole + directoryLength + 1, name, nameLength);
  whole[directoryLength + 1 + nameLength] = 0;
  KvStatus status = bosAddFileError(kvMsgFileNameTooLong, whole, nullptr);
  ramFree(whole);
  return status;
}

KvStatus bospath(unsigned char* out, const unsigned char* dir, const unsigned char* name,
                 const unsigned char* ext) {
  char copy[bosPathBytes];
  if (!name || !copySlashed(name, copy)) return bosAddFileError(kvMsgFileNameTooLong, name, nullptr);
  size_t length = std::strlen(copy);
  while (length > 0 && (copy[length - 1] == ' ' || (copy[length - 1] >= '\t' && copy[length - 1] <= '\r')))
    --length;
  copy[length] = 0;
  const char* lastSlash = std::strrchr(copy, '/');
  const char* last = lastSlash ? lastSlash + 1 : copy;
  if (length > 0 && copy[length - 1] == '.' && std::strcmp(last, ".") != 0 &&
      std::strcmp(last, "..") != 0) {
    copy[--length] = 0;
  }

  // Room for a directory, a "/", the name, a "." and an extension, each
  // shorter than a path; only the bytes written are touched.
  char built[3 * bosPathBytes];
  size_t used = 0;
  if (!lastSlash && dir && *dir) {
    if (!copySlashed(dir, built)) return bosAddFileError(kvMsgFileNameTooLong, name, nullptr);
    used = std::strlen(built);
    if (built[used - 1] != '/') built[used++] = '/';
  }
  std::memcpy(built + used, copy, length + 1);
  used += length;
  if (!std::strchr(last, '.') && ext && *ext) {
    const size_t extLength = std::strlen(kvC(ext));
    if (extLength >= bosPathBytes) return bosAddFileError(kvMsgFileNameTooLong, name, nullptr);
    built[used++] = '.';
    std::memcpy(built + used, ext, extLength + 1);
    used += extLength;
  }
  if (used >= bosPathBytes) return bosAddFileError(kvMsgFileNameTooLong, name, nullptr);
  unsigned char full[bosPathBytes];
  std::memcpy(full, built, used + 1);
  if (bosfpath(full) != kvSuccess) return kvFailure;
  std::strcpy(kvC(out), kvC(full));
  return kvSuccess;
}

void bosmpath(unsigned char* path) {
  char cwd[bosPathBytes + 1];
  if (!path || !currentDirectory(cwd)) return;
  size_t cwdLength = std::strlen(cwd);
  if (cwd[cwdLength - 1] != '/') {
    cwd[cwdLength++] = '/';
    cwd[cwdLength] = 0;
  }
  // Only a path inside the current directory loses its prefix: cutting a
  // partly shared prefix would leave a name of some other file.
  if (std::strncmp(kvC(path), cwd, cwdLength) != 0) return;
  std::memmove(path, path + cwdLength, std::strlen(kvC(path)) - cwdLength + 1);
}

KvStatus bosParseName(unsigned char* path, unsigned char* base, unsigned char* ext, int report) {
  char* text = kvC(path);
  char* lastSlash = nullptr;
  for (char* p = text; *p; ++p) {
    if (*p == '/' || *p == '\\') lastSlash = p;
  }
  const char* component = lastSlash ? lastSlash + 1 : text;
  size_t componentBytes = std::strlen(component);
  if (componentBytes > NAME_MAX && report) return bosAddFileError(kvMsgFileNameTooLong, path, nullptr);
  size_t dot = componentBytes;
  for (size_t i = componentBytes; i > 1; --i) {
    if (component[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  size_t baseBytes = dot < NAME_MAX ? dot : NAME_MAX;
  size_t extBytes = dot < componentBytes ? componentBytes - dot - 1 : 0;
  if (extBytes > NAME_MAX) extBytes = NAME_MAX;
  std::memmove(ext, component + dot + 1, extBytes);
  ext[extBytes] = 0;
  std::memmove(base, component, baseBytes);
  base[baseBytes] = 0;
  if (lastSlash) {
    lastSlash[1] = 0;
  } else {
    text[0] = 0;
  }
  return kvSuccess;
}

KvStatus bosMakeDirectory(const unsigned char* path, uint32_t mode) {
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(path, &resolved);
  if (outcome == bosLookupTooLong || outcome == bosLookupAmbiguous)
    return bosAddLookupError(kvMsgCannotCreateFile, path, outcome, resolved);
  // resolved.path holds the existing leading directories as on disk and the
  // rest as written. Each prefix that ends a component is made in turn;
  // empty components ("//", a trailing "/") are skipped.
  char* text = resolved.path;
  size_t length = std::strlen(text);
  if (length == 0) return bosAddFileError(kvMsgCannotCreateFile, path, " No directory was named.");
  size_t lastEnd = length;
  while (lastEnd > 1 && text[lastEnd - 1] == '/') --lastEnd;
  for (size_t end = 1; end <= lastEnd; ++end) {
    if ((end < lastEnd && text[end] != '/') || text[end - 1] == '/') continue;
    mode_t made = mode_t(mode & 07777);
    if (end < lastEnd) made |= S_IWUSR | S_IXUSR;
    char saved = text[end];
    text[end] = 0;
    const BosDirectoryChange change;
    int failure = makeOneDirectory(text, made);
    if (failure) return addDirectoryError(path, text, failure);
    text[end] = saved;
  }
  return kvSuccess;
}

KvStatus bosgtcwd(unsigned char* buffer, int trailingSlash) {
  char cwd[bosPathBytes];
  if (!currentDirectory(cwd)) return bosReportErrno(errno, kvU(""));
  size_t length = std::strlen(cwd);
  if (trailingSlash && cwd[length - 1] != '/') {
    if (length + 1 >= bosPathBytes) return bosAddFileError(kvMsgFileNameTooLong, kvU(cwd), nullptr);
    cwd[length++] = '/';
    cwd[length] = 0;
  }
  std::memcpy(buffer, cwd, length + 1);
  return kvSuccess;
}

KvStatus bosstcwd(const unsigned char* dir) {
  if (!dir || !*dir) return kvSuccess;
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(dir, &resolved);
  if (outcome != bosLookupFound && outcome != bosLookupMissing)
    return bosAddLookupError(kvMsgCannotSetDirectory, dir, outcome, resolved);
  if (chdir(resolved.path) != 0) return bosAddFileError(kvMsgCannotSetDirectory, dir, nullptr);
  return kvSuccess;
}

KvStatus bosFindFiles(void** handle, unsigned char* buffer) {
  if (!*handle) {
    char pattern[bosPathBytes];
    if (!copySlashed(buffer, pattern)) return kvSuccess;
    char* lastSlash = std::strrchr(pattern, '/');
    const char* last = lastSlash ? lastSlash + 1 : pattern;
    if (std::strlen(last) > NAME_MAX) return kvSuccess;
    if (startSearch(handle, searchFiles) != kvSuccess) return kvFailure;
    auto* search = static_cast<BosSearch*>(*handle);
    std::strcpy(search->pattern, *last ? last : "*");
    if (lastSlash) {
      lastSlash[1] = 0;
    } else {
      pattern[0] = 0;
    }
    BosResolvedName resolved;
    if (!pattern[0]) {
      search->dir = opendir(".");
    } else if (bosResolveName(kvU(pattern), &resolved) == bosLookupFound) {
      search->dir = opendir(resolved.path);
    }
  }
  auto* search = static_cast<BosSearch*>(*handle);
  if (const char* name = nextEntry(search, S_IFREG)) {
    std::strcpy(kvC(buffer), name);
  } else {
    bosFindClose(handle);
  }
  return kvSuccess;
}

int bosCountFiles(const unsigned char* name, unsigned char (*names)[bosNameBytes]) {
  char given[bosPathBytes];
  const char* last = nullptr;
  if (diskSlashed(name, given)) {
    const char* lastSlash = std::strrchr(given, '/');
    last = lastSlash ? lastSlash + 1 : given;
    if (!*last || std::strlen(last) > NAME_MAX || std::strpbrk(last, "*?")) last = nullptr;
  }
  // The directory as written, when the thread's listing is of it: the
  // listing answers while a stat shows it current.
  char directory[bosPathBytes];
  const size_t directoryBytes = last ? size_t(last - given) : 0;
  std::memcpy(directory, given, directoryBytes);
  directory[directoryBytes] = 0;
  const char* opened = directoryBytes ? directory : ".";
  struct stat seen;
  bool seenTaken = false;
  const DirectoryListing* listing = last ? listingForLookup(opened, &seen, &seenTaken) : nullptr;
  if (listing) {
    // The listing holds the disk's names: the pattern's disk spelling
    // matches them ignoring the case of ASCII letters only, as the ANSI
    // names match the pattern.
    int matches = 0;
    const std::string& entries = listing->names;
    for (size_t at = 0, next = 0; at < entries.size() && matches < 2; at = next) {
      const char* entry = listedName(entries, at, &next);
      const char kind = entries[at];
      unsigned char ansi[bosNameBytes];
      if (kind == 'o' || !bosSameNameIgnoringCase(entry, last) || !bosNameFromDisk(entry, ansi, sizeof(ansi)))
        continue;
      // A link, or an entry whose type the directory did not say, is
      // followed to what it is, as the enumeration does.
      if (kind == '?') {
        char full[bosPathBytes];
        struct stat st;
        const int fullBytes = std::snprintf(full, sizeof(full), "%s%s", directoryBytes ? directory : "./", entry);
        if (fullBytes < 0 || size_t(fullBytes) >= sizeof(full) || stat(full, &st) != 0 || !S_ISREG(st.st_mode))
          continue;
      }
      if (names) std::strcpy(kvC(names[matches]), kvC(ansi));
      ++matches;
    }
    return matches;
  }
  // The enumeration itself.
  unsigned char buffer[bosPathBytes];
  if (std::strlen(kvC(name)) >= sizeof(buffer)) return 0;
  std::strcpy(kvC(buffer), kvC(name));
  void* search = nullptr;
  int matches = 0;
  while (matches < 2) {
    KvErrorMark mark;
    if (bosFindFiles(&search, buffer) != kvSuccess) {
      mark.dropNew();
      break;
    }
    if (!search) break;
    if (names) std::strcpy(kvC(names[matches]), kvC(buffer));
    ++matches;
  }
  bosFindClose(&search);
  return matches;
}

void bosHoldLookups(int hold) {
  if (hold) {
    ++holdDepth;
  } else if (holdDepth > 0 && --holdDepth == 0) {
    heldCurrent = false;
  }
}

void bosDirectoriesChanged() { heldCurrent = false; }

KvStatus bosGetDirectoryNames(void** handle, unsigned char* buffer) {
  if (!*handle) {
    if (startSearch(handle, searchDirectories) != kvSuccess) return kvFailure;
    static_cast<BosSearch*>(*handle)->dir = opendir(".");
  }
  auto* search = static_cast<BosSearch*>(*handle);
  if (const char* name = nextEntry(search, S_IFDIR)) {
    std::strcpy(kvC(buffer), name);
  } else {
    buffer[0] = 0;
    bosFindClose(handle);
  }
  return kvSuccess;
}

KvStatus bosGetFileSystems(void** handle, unsigned char* buffer) {
  if (!*handle) {
    if (startSearch(handle, searchFileSystems) != kvSuccess) return kvFailure;
    std::strcpy(kvC(buffer), "/");
    return kvSuccess;
  }
  buffer[0] = 0;
  bosFindClose(handle);
  return kvSuccess;
}

void bosFindClose(void** handle) {
  if (!handle || !*handle) return;
  auto* search = static_cast<BosSearch*>(*handle);
  if (search->dir) closedir(search->dir);
  ramFree(search);
  *handle = nullptr;
}
