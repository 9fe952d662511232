// Helpers shared by the files of the operating-system layer (bos_*.cpp);
// nothing here leaves libkvutil.
#pragma once

#include "util/os/bos.h"

// The lowest file number the layer hands out: 0, 1 and 2 stay the standard
// streams, and 0 means "no file".
enum : int { bosFirstFileNumber = 3 };

// Outcome of finding a name without regard to case.
enum BosLookup : int {
  bosLookupFound = 0,      // path names an existing entry
  bosLookupMissing = 1,    // path holds the existing leading components as on
                           // disk and the rest as given: the name to create
  bosLookupAmbiguous = 2,  // a component matches rivalA and rivalB
  bosLookupTooLong = 3,    // beyond PATH_MAX or a component beyond NAME_MAX
};

struct BosResolvedName {
  char path[bosPathBytes];
  char rivalA[bosNameBytes];
  char rivalB[bosNameBytes];
};

// Names cross between the system and the disk here. The system spells names
// in ANSI (Windows-1252), as it spells all its text; the disk spells them in
// the code set of the process's LC_CTYPE locale, the one the application and
// the other programs of the user use (UTF-8 almost always). Under an ANSI
// locale (C/POSIX) both are the same bytes. Every name the layer hands the
// kernel goes through bosNameToDisk, and every name it reads from the kernel
// (directory entries, the current directory, the environment, the passwd
// entry) through bosNameFromDisk before a caller sees it.
//
// bosNameToDisk: the ANSI name at name as the disk spells it, terminated,
// into out (room bytes). 0 when it does not fit or holds a character the
// code set lacks.
int bosNameToDisk(const unsigned char* name, char* out, size_t room);
// bosNameFromDisk: a name as the disk spells it, as ANSI, terminated, into
// out (room bytes; an ANSI name is never longer). 0 when it holds a
// character ANSI lacks or bytes that are no text of the code set (such a
// name cannot be written in the system's text), or does not fit.
int bosNameFromDisk(const char* disk, unsigned char* out, size_t room);
// bosNameFromDisk, or the disk's bytes unchanged when it fails: for the
// names in messages, which must say something even then.
void bosNameForMessage(const char* disk, unsigned char* out, size_t room);

// Finds name ("\" read as "/"), an ANSI name, on disk. An exact name is
// taken as it is; a component that does not exist exactly is looked for among
// its directory's entries without regard to ASCII case. resolved holds disk
// spellings: path for the kernel, rivalA and rivalB for bosAddLookupError.
BosLookup bosResolveName(const unsigned char* name, BosResolvedName* resolved);

// Adds message id with the caller's name as its parameter and, when reason
// is given, that text appended; returns kvFailure.
KvStatus bosAddFileError(uint16_t id, const unsigned char* name, const char* reason);
// Adds message id for a name whose lookup gave outcome (ambiguous: names the
// rivals; too long: 1524 instead of id); returns kvFailure.
KvStatus bosAddLookupError(uint16_t id, const unsigned char* name, BosLookup outcome,
                           const BosResolvedName& resolved);

// Tells the lookups that this layer changed a directory (made, removed or
// renamed an entry): what a hold kept is asked again. A function that
// changes a directory holds a BosDirectoryChange, which tells them when it
// returns, after the change and after any lookup the function made itself.
void bosDirectoriesChanged();
struct BosDirectoryChange {
  ~BosDirectoryChange() { bosDirectoriesChanged(); }
};

// Forgets the region locks recorded for a file number (closed, or handed out
// afresh).
void bosForgetRegionLocks(int file);

// How the layer opened a file number: unknown for a number it did not open
// (or that is closed).
enum FileAccess : uint8_t { fileAccessUnknown = 0, fileAccessReadOnly = 1, fileAccessWritable = 2 };
FileAccess bosFileAccess(int file);

// The temporary directory as an absolute path, into a buffer of bosPathBytes.
KvStatus bosTemporaryDirectory(char* directory);

// Nonzero when two ASCII texts are equal without regard to case.
int bosSameNameIgnoringCase(const char* a, const char* b);

struct stat;
// The real-time clock in nanoseconds since 1970.
int64_t bosRealTimeNs();
// The stamp of what st shows, taken at takenNs (the clock just before the
// look that gave st); alwaysCurrent false (the caller tells).
void bosStampFrom(const struct stat& st, int64_t takenNs, BosFileStamp* stamp);
// Whether the file system that holds a file shows every change in a look
// at once, however old the look it is compared with (BosFileStamp's
// alwaysCurrent): by the file system's kind (statfs). The open file's
// answer is asked of the system once an open (one fstatfs); the path's
// each time (one statfs). False when the system cannot tell.
bool bosAlwaysCurrentFile(int file);
bool bosAlwaysCurrentPath(const char* path);
struct statfs;
// Whether a file system of that kind (statfs's f_type) is one of them.
bool bosAlwaysCurrentKind(const struct statfs& system);
