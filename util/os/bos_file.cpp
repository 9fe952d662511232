// Files of the operating-system layer: opening (with the whole-file flocks
// that stand in for Windows share modes), reading and writing, seeking in 32
// and 64 bits, sizes, closing, deleting, renaming, temporary files, atomic
// replacement, and the map from system error numbers to the library's
// messages.
//
// Reads and writes at an explicit offset are positioned calls (pread,
// pwrite): one system call a page for the temporary store and the block
// cache, and no race with another thread's seek on the same file number.
// The position such a call owes (behind its bytes) is kept in a table and
// given to the system only when a call that uses the position comes.
//
// File numbers handed out are always 3 or more: an open that the system
// answers with 0, 1 or 2 (the process closed a standard stream) is moved to
// a higher number first, so 0 stays "no file" and no data file ever takes the
// place of stdout.
//
// Kept descriptors: a statement of a file driver opens its tables and
// closes them again, and an open and a close cost the system more than a
// look at the name. So a file that bosFileOpen opened shared (neither
// created, exclusive nor temporary) and that bosFileClose closes while it
// holds no region lock is kept open: its flock is let go at once, as the
// close would (another program may then open the file for itself), its
// position is forgotten, and the descriptor waits, at most keptFileCount of
// them in the process, the oldest closed first. An open of the same path
// with the same access takes it back when the path still leads to that file
// (one stat: same device and inode; a file renamed over it or made anew
// under its name is another) and its flock can be taken again; else the kept
// descriptor is closed and the path opened afresh. What the caller sees is
// what a fresh open gives: the file the name leads to now, its size now, the
// position at 0, no region locks. bosFileDropKept closes them all.
#include "util/os/bos_internal.h"

#include "util/resource.h"
#include "util/util_message_ids.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace {

constexpr uint32_t writePieceBytes = 65534;
constexpr int uniqueNameAttempts = 100;
// Symbolic links followed to the file a replacement writes: the kernel's
// own limit for one name.
constexpr int maxLinkHops = 40;

const char* const inUseReason = " The file is in use by another connection or program.";

struct ErrnoMessage {
  int errorNumber;
  uint16_t messageId;
};

const ErrnoMessage errnoMessages[] = {
    {ENOENT, kvMsgFileNotFound},      {EBADF, kvMsgInvalidHandle},
    {ENOMEM, kvMsgNoMemoryForCommand}, {EACCES, kvMsgAccessDenied},
    {EPERM, kvMsgAccessDenied},        {EMFILE, kvMsgTooManyOpenFiles},
    {ENFILE, kvMsgTooManyOpenFiles},   {ENAMETOOLONG, kvMsgFileNameTooLong},
};

int isFileNumber(int file) { return file >= bosFirstFileNumber; }

// ---------------------------------------------------------------- owed positions

// One slot per file number: the position a positioned read or write left
// owed, and how the layer opened the file. The slots come in chunks made on
// first use and never freed (plain process memory, as the region-lock table,
// because files may stay open past the last task user), so a slot is found
// without a lock. The chunks cover the file numbers below Linux's default
// ceiling of descriptors (fs.nr_open); a larger number is given its position
// at once and its access is asked of the system.
struct FileSlot {
  // 0 when the system's position is the file's position, else the owed
  // position plus 1.
  std::atomic<int64_t> owed;
  // A FileAccess: an open file's access mode never changes, so a region
  // lock need not ask the system for it each time.
  std::atomic<uint8_t> access;
  // The size the open found, plus 1; 0 when not known.
  std::atomic<int64_t> openedSize;
  // The rest of the open's look at the file (bosFileOpenedStamp); takenNs
  // 0 when there is none.
  std::atomic<uint64_t> openedDevice;
  std::atomic<uint64_t> openedInode;
  std::atomic<int64_t> openedModifiedNs;
  std::atomic<int64_t> openedChangedNs;
  std::atomic<int64_t> openedTakenNs;
  // Whether the file's file system is one whose looks are always current
  // (BosFileStamp): fileSystemUnknown until a stamp asks.
  std::atomic<uint8_t> fileSystem;
};
enum : uint8_t { fileSystemUnknown = 0, fileSystemAlwaysCurrent = 1, fileSystemOther = 2 };
constexpr int positionChunkSlots = 1024;
constexpr int positionChunks = 1024;
std::atomic<FileSlot*> positionChunkTable[positionChunks];

FileSlot* fileSlot(int file, int make) {
  if (file < 0 || file >= positionChunkSlots * positionChunks) return nullptr;
  std::atomic<FileSlot*>& entry = positionChunkTable[file / positionChunkSlots];
  FileSlot* chunk = entry.load(std::memory_order_acquire);
  if (!chunk && make) {
    auto* made = new (std::nothrow) FileSlot[positionChunkSlots]();
    if (!made) return nullptr;
    if (entry.compare_exchange_strong(chunk, made, std::memory_order_acq_rel)) {
      chunk = made;
    } else {
      delete[] made;  // another thread made it first; chunk holds that one
    }
  }
  return chunk ? chunk + file % positionChunkSlots : nullptr;
}

// Records that the file's position is owed at position.
void owePosition(int file, int64_t position) {
  if (FileSlot* slot = fileSlot(file, 1)) {
    slot->owed.store(position + 1, std::memory_order_relaxed);
  } else {
    lseek(file, off_t(position), SEEK_SET);
  }
}

// Gives the system the position owed, if any, before a call that uses it.
// Returns 0, or the error number of the seek.
int settlePosition(int file) {
  FileSlot* slot = fileSlot(file, 0);
  int64_t owed = slot ? slot->owed.exchange(0, std::memory_order_relaxed) : 0;
  if (owed && lseek(file, off_t(owed - 1), SEEK_SET) < 0) return errno;
  return 0;
}

void forgetPosition(int file) {
  if (FileSlot* slot = fileSlot(file, 0)) slot->owed.store(0, std::memory_order_relaxed);
}

void rememberOpen(int file, FileAccess access, int64_t size) {
  if (FileSlot* slot = fileSlot(file, 1)) {
    slot->access.store(uint8_t(access), std::memory_order_relaxed);
    slot->openedSize.store(size + 1, std::memory_order_relaxed);
  }
}

// Records the look at the file its open made: st, taken at takenNs.
void rememberOpenedStamp(int file, const struct stat& st, int64_t takenNs) {
  if (FileSlot* slot = fileSlot(file, 1)) {
    BosFileStamp stamp;
    bosStampFrom(st, takenNs, &stamp);
    slot->openedDevice.store(stamp.device, std::memory_order_relaxed);
    slot->openedInode.store(stamp.inode, std::memory_order_relaxed);
    slot->openedModifiedNs.store(stamp.modifiedNs, std::memory_order_relaxed);
    slot->openedChangedNs.store(stamp.changedNs, std::memory_order_relaxed);
    slot->openedTakenNs.store(stamp.takenNs, std::memory_order_relaxed);
  }
}

// What the layer keeps about a file number that is closed or handed out
// afresh.
// What open temporary files are for, as bosFileSetPurpose gave it: kept by
// descriptor until the file is closed (the number may then name another).
struct FilePurposes {
  std::mutex mutex;
  std::map<int, std::string> purposes;
};
FilePurposes& filePurposes() {
  static FilePurposes* purposes = new FilePurposes;  // outlives every static that closes files
  return *purposes;
}

void forgetPurpose(int file) {
  FilePurposes& all = filePurposes();
  std::lock_guard<std::mutex> guard(all.mutex);
  all.purposes.erase(file);
}

void forgetFile(int file) {
  forgetPurpose(file);
  bosForgetRegionLocks(file);
  forgetPosition(file);
  if (FileSlot* slot = fileSlot(file, 0)) {
    slot->access.store(uint8_t(fileAccessUnknown), std::memory_order_relaxed);
    slot->openedSize.store(0, std::memory_order_relaxed);
    slot->openedTakenNs.store(0, std::memory_order_relaxed);
    slot->fileSystem.store(fileSystemUnknown, std::memory_order_relaxed);
  }
}

// Whether a positioned call that failed with this error would have failed
// at its seek, so that it owes no position.
int failedBeforeMoving(int failure) { return failure == ESPIPE || failure == EINVAL; }

// An offset (-1: the current position) whose end behind length bytes stays
// within the 64-bit positions.
int isValidOffset(int64_t offset, uint32_t length) {
  return offset >= -1 && offset <= INT64_MAX - int64_t(length);
}

// Moves a fresh descriptor above the standard streams; -1 and errno set when
// that fails (the low descriptor is closed either way).
int raiseDescriptor(int fd) {
  if (fd >= bosFirstFileNumber) return fd;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, bosFirstFileNumber);
  int saved = errno;
  close(fd);
  errno = saved;
  return high;
}

// Completes an open: refuses what is not a plain file or device (a FIFO or
// socket would block a read forever), takes a device out of non-blocking
// mode, raises the number and takes the whole-file flock. writable: fd was
// opened for writing. Returns the file number, or -1 with errno set and fd
// closed.
int finishOpen(int fd, int writable, int exclusive, int truncate, struct stat* opened = nullptr) {
  struct stat st;
  int failure = 0;
  // The clock before the look, as bosFileStampOf takes it.
  const int64_t takenNs = bosRealTimeNs();
  if (fstat(fd, &st) != 0) {
    failure = errno;
  } else if (S_ISDIR(st.st_mode)) {
    failure = EISDIR;
  } else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    failure = ENXIO;
  } else if (!S_ISREG(st.st_mode)) {
    // Non-blocking mode means nothing to a regular file's reads and writes
    // (they wait for the disk either way), so only a device leaves it.
    int statusFlags = fcntl(fd, F_GETFL);
    if (statusFlags < 0 || fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) failure = errno;
  }
  if (failure) {
    close(fd);
    errno = failure;
    return -1;
  }
  fd = raiseDescriptor(fd);
  if (fd < 0) return -1;
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
    failure = errno;
    close(fd);
    errno = failure;
    return -1;
  }
  forgetFile(fd);
  rememberOpen(fd, writable ? fileAccessWritable : fileAccessReadOnly, truncate ? 0 : int64_t(st.st_size));
  if (!truncate && S_ISREG(st.st_mode)) rememberOpenedStamp(fd, st, takenNs);
  if (opened) *opened = st;
  return fd;
}

int openPath(const char* path, uint32_t flags, struct stat* opened = nullptr) {
  int access = (flags & (bosOpenCreate | bosOpenCreateKeep)) ? O_RDWR | O_CREAT
               : (flags & bosOpenReadWrite)                   ? O_RDWR
                                                              : O_RDONLY;
  int fd = open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (flags & (bosOpenCreate | bosOpenCreateKeep)) bosDirectoriesChanged();
  if (fd < 0) return -1;
  int exclusive = (flags & bosOpenExclusive) && !(flags & bosOpenCreate);
  return finishOpen(fd, access != O_RDONLY, exclusive, flags & bosOpenCreate, opened);
}

// ---------------------------------------------------------------- kept descriptors

constexpr size_t keptFileCount = 8;

// A file opened shared, open (in use) or kept (closed by its user).
struct KeepableFile {
  int fd;
  bool writable;
  dev_t device;
  ino_t inode;
  uint64_t generation;  // the process's (see KeptFiles)
  std::string path;     // the path as the open found it on disk
  uint8_t fileSystem = fileSystemUnknown;  // its slot's, kept with it
};

// Never destroyed, as the region-lock table: files may be closed by static
// destructors of other libraries after this one's statics are gone.
//
// A child process made by fork() has copies of the parent's descriptors
// that share their open file descriptions, and with them their region
// locks: a child that took one of them would not be excluded by the
// parent's locks, nor the parent by its own. So fork() makes a new
// generation in the child, and a descriptor of another generation is
// never handed out or kept there: the child closes its copies of the kept
// ones at once, and those its callers still hold close as any file.
struct KeptFiles {
  std::mutex mutex;
  uint64_t generation = 0;
  std::vector<KeepableFile> open;  // in use: may be kept when closed
  std::vector<KeepableFile> kept;  // closed by their users, oldest first
};
KeptFiles* keptFilesMade = nullptr;
void lockKeptFilesForFork() { keptFilesMade->mutex.lock(); }
void unlockKeptFilesInParent() { keptFilesMade->mutex.unlock(); }
void unlockKeptFilesInChild() {
  ++keptFilesMade->generation;
  // The child's copies of the kept descriptors serve nobody there.
  for (const KeepableFile& file : keptFilesMade->kept) close(file.fd);
  keptFilesMade->kept.clear();
  keptFilesMade->mutex.unlock();
}
KeptFiles& keptFiles() {
  static KeptFiles* files = [] {
    keptFilesMade = new KeptFiles;
    pthread_atfork(lockKeptFilesForFork, unlockKeptFilesInParent, unlockKeptFilesInChild);
    return keptFilesMade;
  }();
  return *files;
}

// Whether an open with these flags hands out a file that may be kept.
bool isKeepableOpen(uint32_t flags) {
  return !(flags &
           (bosOpenCreate | bosOpenCreateKeep | bosOpenExclusive | bosOpenTemporary | bosOpenTemporaryOtherDisk));
}

// Records a file just opened shared, so that its close may keep it.
void noteKeepable(int fd, uint32_t flags, const struct stat& st, const char* path) {
  if (!S_ISREG(st.st_mode)) return;
  KeptFiles& files = keptFiles();
  std::lock_guard<std::mutex> guard(files.mutex);
  try {
    files.open.push_back(
        KeepableFile{fd, (flags & bosOpenReadWrite) != 0, st.st_dev, st.st_ino, files.generation, path});
  } catch (const std::bad_alloc&) {
    // Without the memory the file is closed as any other.
  }
}

// Takes back a kept descriptor of path with the access of flags when the
// path still leads to its file and its flock can be taken: the file number,
// ready as a fresh open leaves it; 0 when there is none (a kept descriptor
// of the path that no longer serves is closed).
int takeKept(const char* path, uint32_t flags) {
  KeptFiles& files = keptFiles();
  KeepableFile found;
  {
    std::lock_guard<std::mutex> guard(files.mutex);
    const bool writable = (flags & bosOpenReadWrite) != 0;
    auto at = files.kept.begin();
    while (at != files.kept.end() && !(at->writable == writable && at->path == path)) ++at;
    if (at == files.kept.end()) return 0;
    found = std::move(*at);
    files.kept.erase(at);
  }
  struct stat st;
  const int64_t takenNs = bosRealTimeNs();
  if (stat(path, &st) != 0 || st.st_dev != found.device || st.st_ino != found.inode ||
      flock(found.fd, LOCK_SH | LOCK_NB) != 0) {
    close(found.fd);
    return 0;
  }
  forgetFile(found.fd);
  rememberOpen(found.fd, found.writable ? fileAccessWritable : fileAccessReadOnly, int64_t(st.st_size));
  rememberOpenedStamp(found.fd, st, takenNs);
  // The same open file, on the same file system.
  if (FileSlot* slot = fileSlot(found.fd, 0)) slot->fileSystem.store(found.fileSystem, std::memory_order_relaxed);
  // A fresh open reads from the start.
  owePosition(found.fd, 0);
  const int fd = found.fd;
  std::lock_guard<std::mutex> guard(files.mutex);
  try {
    files.open.push_back(std::move(found));
  } catch (const std::bad_alloc&) {
    // Closed as any other when its user closes it.
  }
  return fd;
}

// Keeps a file its user closes (see above): true when it was kept, false
// when it must be closed.
bool keepOnClose(int fd) {
  KeptFiles& files = keptFiles();
  std::unique_lock<std::mutex> guard(files.mutex);
  auto at = files.open.begin();
  while (at != files.open.end() && at->fd != fd) ++at;
  if (at == files.open.end()) return false;
  KeepableFile closing = std::move(*at);
  files.open.erase(at);
  if (FileSlot* slot = fileSlot(fd, 0)) closing.fileSystem = slot->fileSystem.load(std::memory_order_relaxed);
  if (closing.generation != files.generation || bosHoldsRegionLocks(fd) || flock(fd, LOCK_UN) != 0) return false;
  int oldest = 0;
  try {
    if (files.kept.size() >= keptFileCount) {
      oldest = files.kept.front().fd;
      files.kept.erase(files.kept.begin());
    }
    files.kept.push_back(std::move(closing));
  } catch (const std::bad_alloc&) {
    return false;
  }
  guard.unlock();
  if (oldest) close(oldest);
  return true;
}

// Writes "<directory>/kv" + six random characters into path.
void uniqueName(const char* directory, int attempt, char* path) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof(random), GRND_NONBLOCK) != ssize_t(sizeof(random))) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = uint64_t(now.tv_nsec) * 2654435761u ^ uint64_t(getpid()) << 20 ^ uint64_t(attempt);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix >> 8 | mix << 56;
    }
  }
  char suffix[7];
  for (int i = 0; i < 6; ++i) suffix[i] = letters[random[i] % (sizeof(letters) - 1)];
  suffix[6] = 0;
  std::snprintf(path, bosPathBytes, "%s/kv%s", directory, suffix);
}

// Creates a new file "kv" + six random characters in directory (without a
// trailing "/"), with O_EXCL so that no other process can slip in between
// naming and creating. path receives the name. Returns the raw descriptor or
// -1 with errno set.
int createUnique(const char* directory, mode_t mode, char* path) {
  const BosDirectoryChange change;
  if (std::strlen(directory) + 10 >= bosPathBytes) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int attempt = 0; attempt < uniqueNameAttempts; ++attempt) {
    uniqueName(directory, attempt, path);
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Creates a new file in directory that has no name there: O_TMPFILE where
// the kernel and the file system have it, else createUnique's file unlinked
// at once. path receives a name of the same form for messages. Returns the
// raw descriptor or -1 with errno set.
int createNameless(const char* directory, mode_t mode, char* path) {
  if (std::strlen(directory) + 10 >= bosPathBytes) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, mode);
  if (fd >= 0) {
    uniqueName(directory, 0, path);
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  fd = createUnique(directory, mode, path);
  if (fd >= 0) unlink(path);
  return fd;
}

KvStatus openFailure(const unsigned char* name, int creating, int failure) {
  switch (failure) {
    case EWOULDBLOCK: return bosAddFileError(kvMsgAccessDenied, name, inUseReason);
    case EMFILE:
    case ENFILE: return bosAddFileError(kvMsgTooManyOpenFiles, name, nullptr);
    case ENAMETOOLONG: return bosAddFileError(kvMsgFileNameTooLong, name, nullptr);
    case EEXIST: return bosAddFileError(kvMsgCannotCreateFile, name, " A file of that name exists.");
    default: return bosAddFileError(creating ? kvMsgCannotCreateFile : kvMsgCannotOpenFile, name, nullptr);
  }
}

KvStatus openTemporary(unsigned char* name, uint32_t flags, int* file) {
  char directory[bosPathBytes];
  if (bosTemporaryDirectory(directory) != kvSuccess) return kvFailure;
  char path[bosPathBytes];
  unsigned char named[bosPathBytes];
  int fd = createNameless(directory, 0600, path);
  if (fd < 0) {
    int failure = errno;
    size_t length = std::strlen(directory);
    std::memcpy(path, directory, length + 1);
    if (length + sizeof("/kvXXXXXX") <= sizeof(path)) std::strcpy(path + length, "/kvXXXXXX");
    bosNameForMessage(path, named, sizeof(named));
    return openFailure(named, 1, failure);
  }
  // The file has no name: it lives while its descriptor is open, so that no
  // scratch file outlives the process, however it ends. The name given back
  // is only for messages.
  bosNameForMessage(path, named, sizeof(named));
  fd = finishOpen(fd, 1, flags & bosOpenExclusive, 0);
  if (fd < 0) return openFailure(named, 1, errno);
  std::strcpy(kvC(name), kvC(named));
  *file = fd;
  return kvSuccess;
}

// Tries name in each directory of PATH (":"-separated; an empty entry is the
// current directory). Returns the file number or -1 with errno of the last
// attempt.
int openAlongSearchPath(const unsigned char* name, uint32_t flags) {
  const char* searchPath = std::getenv("PATH");
  errno = ENOENT;
  if (!searchPath) return -1;
  for (const char* entry = searchPath;;) {
    const char* end = std::strchr(entry, ':');
    size_t length = end ? size_t(end - entry) : std::strlen(entry);
    // The entries are the disk's spelling; candidate is ANSI, as name is.
    char diskDirectory[bosPathBytes];
    unsigned char directory[bosPathBytes];
    int usable = length < sizeof(diskDirectory);
    if (usable) {
      std::memcpy(diskDirectory, length ? entry : ".", length ? length : 1);
      diskDirectory[length ? length : 1] = 0;
      usable = bosNameFromDisk(diskDirectory, directory, sizeof(directory));
    }
    char candidate[bosPathBytes];
    size_t directoryBytes = usable ? std::strlen(kvC(directory)) : 0;
    size_t nameBytes = std::strlen(kvC(name));
    if (usable && directoryBytes + nameBytes + 2 < bosPathBytes) {
      std::memcpy(candidate, directory, directoryBytes);
      candidate[directoryBytes] = '/';
      std::memcpy(candidate + directoryBytes + 1, name, nameBytes + 1);
      BosResolvedName resolved;
      if (bosResolveName(kvU(candidate), &resolved) == bosLookupFound) {
        int fd = openPath(resolved.path, flags);
        if (fd >= 0) return fd;
      }
    }
    if (!end) break;
    entry = end + 1;
  }
  errno = ENOENT;
  return -1;
}

// Whether another open of the file holds its flock. A file that cannot be
// opened for the probe counts as not in use (the operation then reports its
// own error).
int isInUse(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  int inUse = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0 &&
              errno == EWOULDBLOCK;
  close(fd);
  return inUse;
}

int isSameFile(const char* a, const char* b) {
  struct stat first, second;
  return lstat(a, &first) == 0 && lstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The directory part of path (absolute or relative), "." when none.
void directoryOf(const char* path, char* directory) {
  const char* lastSlash = std::strrchr(path, '/');
  if (!lastSlash) {
    std::strcpy(directory, ".");
  } else if (lastSlash == path) {
    std::strcpy(directory, "/");
  } else {
    std::memcpy(directory, path, size_t(lastSlash - path));
    directory[lastSlash - path] = 0;
  }
}

// The name of the file that path finally leads to: while the name is a
// symbolic link, the link's text, read against the link's directory when it
// is relative. The result is a name that is not a link: an existing file, or
// none yet (the target of a dangling link, where a new file goes). Returns
// 0, or ELOOP after maxLinkHops links, ENAMETOOLONG, or the error of
// readlink.
int finalTarget(const char* path, char* target) {
  char current[bosPathBytes];
  if (std::strlen(path) >= sizeof(current)) return ENAMETOOLONG;
  std::strcpy(current, path);
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == maxLinkHops) return ELOOP;
    char link[bosPathBytes];
    ssize_t linkBytes = readlink(current, link, sizeof(link));
    if (linkBytes < 0) return errno;
    if (size_t(linkBytes) >= sizeof(link)) return ENAMETOOLONG;
    link[linkBytes] = 0;
    if (link[0] == '/') {
      std::strcpy(current, link);
      continue;
    }
    // The link's directory is the part of current up to its last "/".
    char* lastSlash = std::strrchr(current, '/');
    size_t keep = lastSlash ? size_t(lastSlash - current) + 1 : 0;
    if (keep + size_t(linkBytes) >= sizeof(current)) return ENAMETOOLONG;
    std::memcpy(current + keep, link, size_t(linkBytes) + 1);
  }
  std::strcpy(target, current);
  return 0;
}

// The reason appended to a replacement's message when the final target
// could not be found.
const char* linkFailureReason(int failure) {
  return failure == ELOOP ? " The name leads through too many symbolic links." : nullptr;
}

// 30042 "Cannot rename '%s1' to '%s2'." and the reason, when given.
KvStatus addRenameError(const unsigned char* from, const unsigned char* to, const char* reason) {
  KvError& error = addResourceError(kvMsgCannotRename) << (from ? from : kvU("")) << (to ? to : kvU(""));
  if (reason && !error.isStatic()) error.appendText(kvU(reason));
  return kvFailure;
}

void syncDirectoryOf(const char* path) {
  char directory[bosPathBytes];
  directoryOf(path, directory);
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void bosFileSetPurpose(int file, const char* purpose) {
  if (file <= 0) return;
  try {
    FilePurposes& all = filePurposes();
    std::lock_guard<std::mutex> guard(all.mutex);
    if (purpose && *purpose) all.purposes[file] = purpose;
    else all.purposes.erase(file);
  } catch (const std::bad_alloc&) {
    // The message then names the file as /proc does.
  }
}

FileAccess bosFileAccess(int file) {
  FileSlot* slot = fileSlot(file, 0);
  return slot ? FileAccess(slot->access.load(std::memory_order_relaxed)) : fileAccessUnknown;
}

// ---------------------------------------------------------------- messages

KvStatus bosAddFileError(uint16_t id, const unsigned char* name, const char* reason) {
  KvError& error = addResourceError(id) << (name ? name : kvU(""));
  if (reason && !error.isStatic()) error.appendText(kvU(reason));
  return kvFailure;
}

KvStatus bosAddLookupError(uint16_t id, const unsigned char* name, BosLookup outcome,
                           const BosResolvedName& resolved) {
  if (outcome == bosLookupTooLong) return bosAddFileError(kvMsgFileNameTooLong, name, nullptr);
  if (outcome != bosLookupAmbiguous) return bosAddFileError(id, name, nullptr);
  unsigned char rivalA[bosNameBytes];
  unsigned char rivalB[bosNameBytes];
  bosNameForMessage(resolved.rivalA, rivalA, sizeof(rivalA));
  bosNameForMessage(resolved.rivalB, rivalB, sizeof(rivalB));
  char reason[2 * bosNameBytes + 64];
  std::snprintf(reason, sizeof(reason), " The name matches both '%s' and '%s', which differ only in case.",
                kvC(rivalA), kvC(rivalB));
  return bosAddFileError(id, name, reason);
}

KvStatus bosReportErrno(int errorNumber, const unsigned char* name) {
  for (const ErrnoMessage& entry : errnoMessages) {
    if (entry.errorNumber == errorNumber) return bosAddFileError(entry.messageId, name, nullptr);
  }
  return bosAddFileError(kvMsgFileInputOutput, name, nullptr);
}

namespace {

// A write refused by the file-size limit of the process (RLIMIT_FSIZE,
// with SIGXFSZ ignored) fails as a write to a full disk does, and says
// which file and which limit: the file as /proc names its descriptor.
// A file that has no name (a temporary file) is said by what it is for,
// where its maker said so, and the folder it lies in.
KvStatus sizeLimitError(int file) {
  char link[40];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", file);
  char disk[bosPathBytes];
  const ssize_t length = readlink(link, disk, sizeof(disk) - 1);
  disk[length > 0 ? length : 0] = 0;
  std::string purpose;
  {
    FilePurposes& all = filePurposes();
    std::lock_guard<std::mutex> guard(all.mutex);
    auto found = all.purposes.find(file);
    if (found != all.purposes.end()) purpose = found->second;
  }
  char reason[2 * bosPathBytes + 160];
  if (!purpose.empty()) {
    char directory[bosPathBytes];
    directoryOf(disk, directory);
    unsigned char folder[bosPathBytes];
    bosNameForMessage(directory, folder, sizeof(folder));
    std::snprintf(reason, sizeof(reason),
                  " Writing %s (a temporary file in '%s') would pass the file-size limit of the process (ulimit -f).",
                  purpose.c_str(), kvC(folder));
  } else {
    unsigned char named[bosPathBytes];
    bosNameForMessage(disk, named, sizeof(named));
    std::snprintf(reason, sizeof(reason),
                  " Writing '%s' would pass the file-size limit of the process (ulimit -f).", kvC(named));
  }
  return bosAddFileError(kvMsgDiskFull, nullptr, reason);
}

}  // namespace

KvStatus bosTemporaryDirectory(char* directory) {
  const char* fromEnvironment = std::getenv("TMPDIR");
  const char* chosen = fromEnvironment && *fromEnvironment ? fromEnvironment : "/tmp";
  // bosfpath works on ANSI names; a TMPDIR that has no ANSI spelling is
  // taken as it is when absolute, which is all bosfpath would change.
  unsigned char path[bosPathBytes];
  if (std::strlen(chosen) >= bosPathBytes) return bosAddFileError(kvMsgFileNameTooLong, kvU(chosen), nullptr);
  if (bosNameFromDisk(chosen, path, sizeof(path))) {
    if (bosfpath(path) != kvSuccess) return kvFailure;
    size_t length = std::strlen(kvC(path));
    if (length > 1 && path[length - 1] == '/') path[length - 1] = 0;
    if (!bosNameToDisk(path, directory, bosPathBytes))
      return bosAddFileError(kvMsgFileNameTooLong, path, nullptr);
    return kvSuccess;
  }
  if (chosen[0] != '/') return bosAddFileError(kvMsgCannotOpenFile, kvU("TMPDIR"), nullptr);
  std::strcpy(directory, chosen);
  size_t length = std::strlen(directory);
  if (length > 1 && directory[length - 1] == '/') directory[length - 1] = 0;
  return kvSuccess;
}

namespace {

// The name the thread's last open found and how the disk spells it: a
// caller that opens a file and then asks for its disk name (to name it in
// messages, as the tables and index files do) gets the spelling the open
// found without a second lookup. Used once, by the very next bosDiskName of
// the same name. The two names live on the heap, made at a thread's first
// open: a large thread-local would not fit the static TLS space a library
// loaded by dlopen gets when thread-locals are initial-exec (the sanitizer
// build makes them so).
struct LastOpened {
  bool valid = false;
  char given[bosPathBytes];
  char disk[bosPathBytes];
};
thread_local std::unique_ptr<LastOpened> lastOpenedSlot;

// The thread's record, made when first needed; null when memory is short
// (the open then just does not remember).
LastOpened* lastOpened() {
  if (!lastOpenedSlot) lastOpenedSlot.reset(new (std::nothrow) LastOpened);
  return lastOpenedSlot.get();
}

}  // namespace

// ---------------------------------------------------------------- files

KvStatus bosFileOpen(unsigned char* name, uint32_t flags, int* file) {
  if (lastOpenedSlot) lastOpenedSlot->valid = false;
  if (flags & (bosOpenTemporary | bosOpenTemporaryOtherDisk)) return openTemporary(name, flags, file);
  int creating = (flags & (bosOpenCreate | bosOpenCreateKeep)) != 0;
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(name, &resolved);
  if (outcome != bosLookupFound && outcome != bosLookupMissing)
    return bosAddLookupError(creating ? kvMsgCannotCreateFile : kvMsgCannotOpenFile, name, outcome, resolved);

  const bool keepable = outcome == bosLookupFound && isKeepableOpen(flags);
  int fd = keepable ? takeKept(resolved.path, flags) : 0;
  if (fd == 0) {
    struct stat opened;
    fd = openPath(resolved.path, flags, &opened);
    if (fd >= 0 && keepable) noteKeepable(fd, flags, opened, resolved.path);
  }
  if (fd < 0 && errno == ENOENT && (flags & bosOpenSearchPath) && !creating &&
      !std::strchr(resolved.path, '/')) {
    fd = openAlongSearchPath(name, flags);
  }
  // A file that exists is named as it is spelled on disk (k.dbf, not the
  // K.DBF an application wrote), so that the user can find it.
  if (fd < 0) {
    int failure = errno;
    unsigned char found[bosPathBytes];
    if (outcome == bosLookupFound) bosNameForMessage(resolved.path, found, sizeof(found));
    return openFailure(outcome == bosLookupFound ? found : name, creating, failure);
  }
  *file = fd;
  const size_t givenBytes = std::strlen(kvC(name));
  LastOpened* last = outcome == bosLookupFound ? lastOpened() : nullptr;
  if (last && givenBytes < sizeof(last->given)) {
    std::memcpy(last->given, name, givenBytes + 1);
    std::strcpy(last->disk, resolved.path);
    last->valid = true;
  }
  return kvSuccess;
}

void bosDiskName(const unsigned char* name, unsigned char* out) {
  BosResolvedName resolved;
  unsigned char found[bosPathBytes];
  LastOpened* last = lastOpenedSlot.get();
  const bool justOpened = last && last->valid && std::strcmp(last->given, kvC(name)) == 0;
  if (last) last->valid = false;
  if (justOpened) std::strcpy(resolved.path, last->disk);
  const char* chosen = (justOpened || bosResolveName(name, &resolved) == bosLookupFound) &&
                               bosNameFromDisk(resolved.path, found, sizeof(found))
                           ? kvC(found)
                           : kvC(name);
  size_t length = std::strlen(chosen);
  if (length >= bosPathBytes) length = bosPathBytes - 1;
  std::memmove(out, chosen, length);
  out[length] = 0;
}

KvStatus bosFileRead(int file, int64_t offset, void* buffer, uint32_t length, uint32_t* read) {
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  if (!isValidOffset(offset, length)) return bosReportErrno(EINVAL, nullptr);
  int positioned = offset != -1;
  if (!positioned) {
    if (int failure = settlePosition(file)) return bosReportErrno(failure, nullptr);
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t total = 0;
  int failure = 0;
  while (total < length) {
    ssize_t got = positioned ? pread(file, bytes + total, length - total, off_t(offset + total))
                             : ::read(file, bytes + total, length - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (got == 0) break;
    total += uint32_t(got);
  }
  if (positioned && !(failure && total == 0 && failedBeforeMoving(failure)))
    owePosition(file, offset + total);
  if (failure) return bosReportErrno(failure, nullptr);
  if (read) *read = total;
  return kvSuccess;
}

KvStatus bosFileReadPieces(int file, int64_t offset, unsigned char* const* pieces, uint32_t count,
                           uint32_t pieceBytes, uint32_t* read) {
  enum : uint32_t { mostPieces = 64 };
  if (read) *read = 0;
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  const uint64_t length = uint64_t(count) * pieceBytes;
  if (offset < 0 || count > mostPieces || length > 0xFFFFFFFFu || !isValidOffset(offset, uint32_t(length)))
    return bosReportErrno(EINVAL, nullptr);
  uint32_t total = 0;
  int failure = 0;
  while (total < length) {
    // The pieces not yet filled, the first from where a short read left it.
    struct iovec vector[mostPieces];
    const uint32_t first = total / pieceBytes;
    int used = 0;
    for (uint32_t i = first; i < count; ++i, ++used) {
      const uint32_t skip = i == first ? total % pieceBytes : 0;
      vector[used].iov_base = pieces[i] + skip;
      vector[used].iov_len = pieceBytes - skip;
    }
    ssize_t got = preadv(file, vector, used, off_t(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (got == 0) break;
    total += uint32_t(got);
  }
  if (!(failure && total == 0 && failedBeforeMoving(failure))) owePosition(file, offset + total);
  if (failure) return bosReportErrno(failure, nullptr);
  if (read) *read = total;
  return kvSuccess;
}

KvStatus bosFileWrite(int file, int64_t offset, const void* buffer, uint32_t length) {
  if (length == 0) return kvSuccess;
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  if (!isValidOffset(offset, length)) return bosReportErrno(EINVAL, nullptr);
  int positioned = offset != -1;
  if (!positioned) {
    if (int failure = settlePosition(file)) return bosReportErrno(failure, nullptr);
  }
  auto* bytes = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  int failure = 0;
  bool nothingWritten = false;
  while (done < length) {
    uint32_t piece = length - done < writePieceBytes ? length - done : writePieceBytes;
    ssize_t written = positioned ? pwrite(file, bytes + done, piece, off_t(offset + done))
                                 : ::write(file, bytes + done, piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    // A piece written in part (the disk or the file-size limit reached
    // inside it) goes on with the rest, whose write then says why it fails.
    if (written == 0) {
      nothingWritten = true;
      break;
    }
    done += uint32_t(written);
  }
  if (positioned && !(failure && done == 0 && failedBeforeMoving(failure))) owePosition(file, offset + done);
  if (failure == EFBIG) return sizeLimitError(file);
  if (nothingWritten || failure == ENOSPC || failure == EDQUOT) return bosAddFileError(kvMsgDiskFull, nullptr, nullptr);
  if (failure) return bosReportErrno(failure, nullptr);
  return kvSuccess;
}

namespace {

// Where a move from origin by offset would put the position, found without
// moving anything, so that a refused move leaves the file as it was.
// Returns 0 with target set, or the error number.
int seekTarget(int file, int64_t offset, uint16_t origin, int64_t* target) {
  if (!isFileNumber(file)) return EBADF;
  int64_t base = 0;
  switch (origin) {
    case 0:
      break;
    case 1: {
      // The position the layer owes counts, as it would after settling.
      FileSlot* slot = fileSlot(file, 0);
      int64_t owed = slot ? slot->owed.load(std::memory_order_relaxed) : 0;
      base = owed ? owed - 1 : int64_t(lseek(file, 0, SEEK_CUR));
      if (base < 0) return errno;
      break;
    }
    case 2: {
      struct stat status;
      if (fstat(file, &status) != 0) return errno;
      base = int64_t(status.st_size);
      break;
    }
    default:
      return EINVAL;
  }
  if (__builtin_add_overflow(base, offset, target) || *target < 0) return EINVAL;
  return 0;
}

// Moves to a target seekTarget found; the owed position, if any, is
// overridden only when the move succeeds. Returns 0 or the error number.
int moveTo(int file, int64_t target) {
  if (lseek(file, off_t(target), SEEK_SET) < 0) return errno;
  forgetPosition(file);
  return 0;
}

}  // namespace

uint32_t bosFileSeek(int file, int64_t offset, uint16_t origin) {
  int64_t target = 0;
  int failure = seekTarget(file, offset, origin, &target);
  // 0xFFFFFFFF itself is the failure value, so it is out of range too.
  if (!failure && target >= int64_t(0xFFFFFFFFu)) failure = EOVERFLOW;
  if (!failure) failure = moveTo(file, target);
  if (failure) {
    kvIgnoreStatus(bosReportErrno(failure, nullptr));  // the position answers the failure
    return 0xFFFFFFFFu;
  }
  return uint32_t(target);
}

KvStatus bosFileSeek64(int file, int64_t offset, uint16_t origin, int64_t* position) {
  int64_t target = 0;
  int failure = seekTarget(file, offset, origin, &target);
  if (!failure) failure = moveTo(file, target);
  if (failure) return bosReportErrno(failure, nullptr);
  *position = target;
  return kvSuccess;
}

KvStatus bosFileSize(int file, int64_t* size) {
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  struct stat status;
  if (fstat(file, &status) != 0) return bosReportErrno(errno, nullptr);
  *size = int64_t(status.st_size);
  return kvSuccess;
}

bool bosAlwaysCurrentFile(int file) {
  FileSlot* slot = isFileNumber(file) ? fileSlot(file, 1) : nullptr;
  uint8_t kind = slot ? slot->fileSystem.load(std::memory_order_relaxed) : uint8_t(fileSystemUnknown);
  if (kind == fileSystemUnknown) {
    struct statfs system;
    kind = fstatfs(file, &system) == 0 && bosAlwaysCurrentKind(system) ? fileSystemAlwaysCurrent : fileSystemOther;
    if (slot) slot->fileSystem.store(kind, std::memory_order_relaxed);
  }
  return kind == fileSystemAlwaysCurrent;
}

int bosFileOpenedStamp(int file, BosFileStamp* stamp) {
  FileSlot* slot = isFileNumber(file) ? fileSlot(file, 0) : nullptr;
  if (!slot) return 0;
  const int64_t takenNs = slot->openedTakenNs.load(std::memory_order_relaxed);
  const int64_t size = slot->openedSize.load(std::memory_order_relaxed);
  if (takenNs == 0 || size == 0) return 0;
  stamp->device = slot->openedDevice.load(std::memory_order_relaxed);
  stamp->inode = slot->openedInode.load(std::memory_order_relaxed);
  stamp->sizeBytes = size - 1;
  stamp->modifiedNs = slot->openedModifiedNs.load(std::memory_order_relaxed);
  stamp->changedNs = slot->openedChangedNs.load(std::memory_order_relaxed);
  stamp->takenNs = takenNs;
  stamp->alwaysCurrent = bosAlwaysCurrentFile(file);
  return 1;
}

KvStatus bosFileOpenedSize(int file, int64_t* size) {
  FileSlot* slot = isFileNumber(file) ? fileSlot(file, 0) : nullptr;
  const int64_t opened = slot ? slot->openedSize.load(std::memory_order_relaxed) : 0;
  if (!opened) return bosFileSize(file, size);
  *size = opened - 1;
  return kvSuccess;
}

KvStatus bosFileReserve(int file, int64_t end) {
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  struct stat status;
  if (fstat(file, &status) != 0) return bosReportErrno(errno, nullptr);
  const int64_t size = int64_t(status.st_size);
  if (end <= size) return kvSuccess;
  // A reservation that keeps the size is not held to the file-size limit by
  // the system, but every write beyond the limit would fail: the limit is
  // checked here, before anything is written.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && uint64_t(end) > limit.rlim_cur)
    return sizeLimitError(file);
  int failure = 0;
  while (fallocate(file, FALLOC_FL_KEEP_SIZE, off_t(size), off_t(end - size)) != 0) {
    if (errno == EINTR) continue;
    failure = errno;
    break;
  }
  if (failure == 0 || failure == EOPNOTSUPP || failure == ENOSYS) return kvSuccess;
  // Blocks set aside before the disk ran out go back.
  while (ftruncate(file, off_t(size)) != 0 && errno == EINTR) {
  }
  if (failure == EFBIG) return sizeLimitError(file);
  if (failure == ENOSPC || failure == EDQUOT) return bosAddFileError(kvMsgDiskFull, nullptr, nullptr);
  return bosReportErrno(failure, nullptr);
}

KvStatus bosFileTruncate(int file, int64_t size) {
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  if (size < 0) return bosReportErrno(EINVAL, nullptr);
  while (ftruncate(file, off_t(size)) != 0) {
    if (errno == EINTR) continue;
    return bosReportErrno(errno, nullptr);
  }
  return kvSuccess;
}

KvStatus bosFileClose(int file) {
  if (file == 0) return kvSuccess;
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  const bool kept = keepOnClose(file);
  forgetFile(file);
  if (kept) return kvSuccess;
  // After EINTR the descriptor is gone all the same on Linux.
  if (close(file) != 0 && errno != EINTR) return bosReportErrno(errno, nullptr);
  return kvSuccess;
}

void bosFileDropKept() {
  KeptFiles& files = keptFiles();
  std::vector<KeepableFile> kept;
  {
    std::lock_guard<std::mutex> guard(files.mutex);
    kept.swap(files.kept);
  }
  for (const KeepableFile& file : kept) close(file.fd);
}

KvStatus bosFileDelete(const unsigned char* name) {
  const BosDirectoryChange change;
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(name, &resolved);
  if (outcome == bosLookupMissing) return kvSuccess;
  if (outcome != bosLookupFound) return bosAddLookupError(kvMsgCannotDeleteFile, name, outcome, resolved);
  if (isInUse(resolved.path)) return bosAddFileError(kvMsgCannotDeleteFile, name, inUseReason);
  if (unlink(resolved.path) != 0 && errno != ENOENT) return bosAddFileError(kvMsgCannotDeleteFile, name, nullptr);
  return kvSuccess;
}

KvStatus bosFileDeleteHeld(int file, const unsigned char* name) {
  const BosDirectoryChange change;
  if (!isFileNumber(file)) return bosAddFileError(kvMsgCannotDeleteFile, name, " The file is not open.");
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(name, &resolved);
  if (outcome != bosLookupFound && outcome != bosLookupMissing)
    return bosAddLookupError(kvMsgCannotDeleteFile, name, outcome, resolved);
  // A probe of the name: it must reach the held file, and find that file
  // under an exclusive flock, which can only be the caller's (every open of
  // this layer holds a flock, so no other open could hold the exclusive one
  // beside it). Asking flock on file itself to become exclusive would drop
  // its shared lock when the change is refused.
  int probe = outcome == bosLookupFound ? open(resolved.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
  struct stat held, named;
  const bool same = probe >= 0 && fstat(file, &held) == 0 && fstat(probe, &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  const bool exclusive = same && flock(probe, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (probe >= 0) close(probe);
  if (!same)
    return bosAddFileError(kvMsgCannotDeleteFile, name, " The name no longer leads to the file held open.");
  if (!exclusive) return bosAddFileError(kvMsgCannotDeleteFile, name, " The file is not held exclusively.");
  // Linux cannot unlink by descriptor: a rename over the name in the instant
  // between the probe and the unlink would go unseen. The system's writers
  // that replace an existing file hold its flock first, which the exclusive
  // hold keeps out, so only a program outside the system could do that.
  if (unlink(resolved.path) != 0) return bosAddFileError(kvMsgCannotDeleteFile, name, nullptr);
  return kvSuccess;
}

KvStatus bosrname(const unsigned char* oldName, const unsigned char* newName) {
  const BosDirectoryChange change;
  auto failure = [&](const char* reason) { return addRenameError(oldName, newName, reason); };
  BosResolvedName from, to;
  BosLookup fromOutcome = bosResolveName(oldName, &from);
  if (fromOutcome == bosLookupTooLong) return bosAddFileError(kvMsgFileNameTooLong, oldName, nullptr);
  if (fromOutcome == bosLookupAmbiguous) return failure(" The old name matches more than one file.");
  if (fromOutcome == bosLookupMissing) return failure(nullptr);
  BosLookup toOutcome = bosResolveName(newName, &to);
  if (toOutcome == bosLookupTooLong) return bosAddFileError(kvMsgFileNameTooLong, newName, nullptr);
  if (toOutcome == bosLookupAmbiguous) return failure(" The new name matches more than one file.");

  // The new name as written, behind its directories as found on disk. When
  // it finds the old file itself only the case of the name changes.
  char target[bosPathBytes];
  std::strcpy(target, to.path);
  if (toOutcome == bosLookupFound) {
    if (!isSameFile(to.path, from.path)) return failure(" A file of the new name exists already.");
    const char* givenLast = std::strrchr(kvC(newName), '/');
    const char* givenBackslash = std::strrchr(kvC(newName), '\\');
    if (givenBackslash > givenLast) givenLast = givenBackslash;
    givenLast = givenLast ? givenLast + 1 : kvC(newName);
    char* foundLast = std::strrchr(target, '/');
    foundLast = foundLast ? foundLast + 1 : target;
    if (std::strlen(givenLast) != std::strlen(foundLast)) return failure(nullptr);
    std::strcpy(foundLast, givenLast);
    if (std::strcmp(target, from.path) == 0) return kvSuccess;
  }
  if (isInUse(from.path)) return failure(inUseReason);
  if (renameat2(AT_FDCWD, from.path, AT_FDCWD, target, RENAME_NOREPLACE) != 0) {
    // A file system without RENAME_NOREPLACE: the name was checked above.
    if ((errno != EINVAL && errno != ENOSYS) || rename(from.path, target) != 0) return failure(nullptr);
  }
  return kvSuccess;
}

int bosIsSameFile(int file, const unsigned char* name) {
  if (!isFileNumber(file)) return 0;
  BosResolvedName resolved;
  if (bosResolveName(name, &resolved) != bosLookupFound) return 0;
  struct stat opened, named;
  return fstat(file, &opened) == 0 && stat(resolved.path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

KvStatus bosupdir(int file) {
  if (file == 0) return kvSuccess;
  if (!isFileNumber(file)) return bosReportErrno(EBADF, nullptr);
  // A device (EINVAL) or a read-only file system has nothing to write.
  if (fsync(file) != 0 && errno != EINVAL && errno != EROFS) return bosReportErrno(errno, nullptr);
  return kvSuccess;
}

void bosflush() {}

int bosftest(const unsigned char*) { return 1; }

// ---------------------------------------------------------------- atomic replacement

KvStatus bosReplaceOpen(const unsigned char* target, unsigned char* tempName, int* file) {
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(target, &resolved);
  if (outcome != bosLookupFound && outcome != bosLookupMissing)
    return bosAddLookupError(kvMsgCannotCreateFile, target, outcome, resolved);
  // A symbolic link stays: the new file goes beside the file it leads to.
  char finalName[bosPathBytes];
  if (int failure = finalTarget(resolved.path, finalName)) {
    if (failure == ENAMETOOLONG) return bosAddFileError(kvMsgFileNameTooLong, target, nullptr);
    return bosAddFileError(kvMsgCannotCreateFile, target, linkFailureReason(failure));
  }
  struct stat st;
  int targetExists = stat(finalName, &st) == 0;
  char directory[bosPathBytes];
  directoryOf(finalName, directory);
  char path[bosPathBytes];
  int fd = createUnique(directory, targetExists ? (st.st_mode & 07777) : 0666, path);
  if (fd < 0) return openFailure(target, 1, errno);
  // The umask must not narrow the target's permissions.
  if ((targetExists && fchmod(fd, st.st_mode & 07777) != 0) || (fd = finishOpen(fd, 1, 1, 0)) < 0) {
    int failure = errno;
    if (fd >= 0) close(fd);
    unlink(path);
    return openFailure(target, 1, failure);
  }
  std::strcpy(kvC(tempName), path);
  *file = fd;
  return kvSuccess;
}

KvStatus bosReplaceOpenNamed(const unsigned char* target, const unsigned char* name, unsigned char* tempName,
                             int* file) {
  tempName[0] = 0;
  if (!name[0] || std::strchr(kvC(name), '/') || std::strcmp(kvC(name), ".") == 0 || std::strcmp(kvC(name), "..") == 0)
    return bosAddFileError(kvMsgCannotCreateFile, name, nullptr);
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(target, &resolved);
  if (outcome != bosLookupFound && outcome != bosLookupMissing)
    return bosAddLookupError(kvMsgCannotCreateFile, target, outcome, resolved);
  char finalName[bosPathBytes];
  if (int failure = finalTarget(resolved.path, finalName)) {
    if (failure == ENAMETOOLONG) return bosAddFileError(kvMsgFileNameTooLong, target, nullptr);
    return bosAddFileError(kvMsgCannotCreateFile, target, linkFailureReason(failure));
  }
  struct stat st;
  int targetExists = stat(finalName, &st) == 0;
  char directory[bosPathBytes];
  directoryOf(finalName, directory);
  char path[bosPathBytes];
  const size_t directoryBytes = std::strlen(directory), nameBytes = std::strlen(kvC(name));
  if (directoryBytes + 1 + nameBytes >= bosPathBytes) return bosAddFileError(kvMsgFileNameTooLong, target, nullptr);
  std::memcpy(path, directory, directoryBytes);
  path[directoryBytes] = '/';
  std::memcpy(path + directoryBytes + 1, name, nameBytes + 1);
  // Another spelling of the name counts as the name.
  BosResolvedName existing;
  unsigned char asked[bosPathBytes];
  std::strcpy(kvC(asked), path);
  if (bosResolveName(asked, &existing) == bosLookupFound) {
    std::strcpy(kvC(tempName), existing.path);
    return openFailure(asked, 1, EEXIST);
  }
  const BosDirectoryChange change;
  const mode_t mode = targetExists ? (st.st_mode & 07777) : 0666;
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    const int failure = errno;
    if (failure == EEXIST) std::strcpy(kvC(tempName), path);
    return openFailure(asked, 1, failure);
  }
  if ((targetExists && fchmod(fd, st.st_mode & 07777) != 0) || (fd = finishOpen(fd, 1, 1, 0)) < 0) {
    int failure = errno;
    if (fd >= 0) close(fd);
    unlink(path);
    return openFailure(asked, 1, failure);
  }
  std::strcpy(kvC(tempName), path);
  *file = fd;
  return kvSuccess;
}

KvStatus bosReplaceCommit(int file, const unsigned char* tempName, const unsigned char* target) {
  const BosDirectoryChange change;
  auto failure = [&](const char* reason) {
    if (file >= bosFirstFileNumber) {
      forgetFile(file);
      close(file);
    }
    unlink(kvC(tempName));
    return addRenameError(tempName, target, reason);
  };
  if (!isFileNumber(file) || fsync(file) != 0) return failure(nullptr);
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(target, &resolved);
  if (outcome == bosLookupAmbiguous) return failure(" The name matches more than one file.");
  if (outcome == bosLookupTooLong) return failure(nullptr);
  char finalName[bosPathBytes];
  if (int lookupFailure = finalTarget(resolved.path, finalName))
    return failure(linkFailureReason(lookupFailure));
  forgetFile(file);
  int closed = close(file) == 0 || errno == EINTR;
  file = -1;
  if (!closed || rename(kvC(tempName), finalName) != 0) return failure(nullptr);
  syncDirectoryOf(finalName);
  return kvSuccess;
}

KvStatus bosRenameOver(const unsigned char* tempName, const unsigned char* target) {
  const BosDirectoryChange change;
  BosResolvedName resolved;
  BosLookup outcome = bosResolveName(target, &resolved);
  if (outcome == bosLookupAmbiguous) return addRenameError(tempName, target, " The name matches more than one file.");
  if (outcome == bosLookupTooLong) return addRenameError(tempName, target, nullptr);
  char finalName[bosPathBytes];
  if (int lookupFailure = finalTarget(resolved.path, finalName))
    return addRenameError(tempName, target, linkFailureReason(lookupFailure));
  if (rename(kvC(tempName), finalName) != 0) return addRenameError(tempName, target, nullptr);
  syncDirectoryOf(finalName);
  return kvSuccess;
}

void bosReplaceAbort(int file, const unsigned char* tempName) {
  const BosDirectoryChange change;
  if (isFileNumber(file)) {
    forgetFile(file);
    close(file);
  }
  if (tempName && *tempName) unlink(kvC(tempName));
}
