// DbfIni: the index-definition file "RERUZ.INI" of a directory of tables.
//
// Plain dBASE tables do not record which separate index files belong to
// them, so each directory that holds tables keeps one INI file (Windows
// private-profile rules: sections and keys matched without regard to case)
// with one section per table file, named by the table's file name with its
// extension ("EMP.DBF"):
//
//   key                 value
//   CHARSET             "IBMPC" (OEM code page) or "ANSI" (Windows code page)
//   NUMMAINTAINED       decimal count n of the MAINTAIN entries
//   MAINTAIN0..n-1      a single-index file (.NDX, .NTX, .IDX) kept current on
//                       every insert, update and delete
//   NUMUNIQUE           decimal count m of the UNIQUE entries
//   UNIQUE0..m-1        file, or file "," tag (a tag of an MDX or CDX file)
//
// An index file in the table's own directory is written as its bare name
// with extension (EMPNAME.NDX), any other as its full path. Readers of the
// numbered entries go 0, 1, 2, ... and stop at the first one that is missing
// or empty; the counts are for the writers.
//
// Values are read and written whole, up to a path's length (bosPathBytes - 1
// bytes); a value that would not read back as written (too long, or changed
// by the file's rules on quotes and blanks) is refused, never cut. Several
// processes share the file: each change of a section (an append, a removal
// with its renumbering, a section deleted) is one update that holds the
// file's writer lock and replaces the file atomically, so that no reader
// ever sees the entries renumbered without their count or the reverse.
#pragma once

#include "util/profiles/ini_file.h"
#include "util/profiles/profile.h"
#include "util/os/bos.h"

#include <memory>
#include <string>

class DbfConnection;

enum : uint32_t {
  // The longest value the file holds: a path.
  dbfIniValueBytes = bosPathBytes,
};

class DbfIni : public KvIni {
 public:
  // connection (may be null) gives the default character set of tables
  // whose section does not name one.
  explicit DbfIni(DbfConnection* connection);
  ~DbfIni() override;

  // Opens "RERUZ.INI" in directory (found there without regard to case);
  // the file need not exist yet.
  KvStatus open(const unsigned char* directory) override;
  // Opens the file at path itself, as RERUZ.INI's stand-in (a copy that a
  // journaled replacement renames over it).
  KvStatus openFile(const unsigned char* path);

  // CHARSET of the section: oem 1 for "IBMPC", 0 for "ANSI" (any case);
  // otherwise, or when absent, the connection's character set (1 when it
  // is OEM), 0 without a connection. Fails when the file cannot be read.
  KvStatus getCharset(const unsigned char* section, uint16_t* oem);
  KvStatus setCharset(const unsigned char* section, uint16_t oem);

  // Appends MAINTAINn = file and makes NUMMAINTAINED n + 1. No check for an
  // equal entry: callers that must not list a file twice remove it first.
  KvStatus addMaintained(const unsigned char* section, const unsigned char* file);
  // MAINTAINindex into buffer (size bytes); empty when absent. A value that
  // does not fit fails (1524), never cut.
  KvStatus getMaintained(const unsigned char* section, uint16_t index, unsigned char* buffer, uint32_t size);
  // Removes every MAINTAIN entry naming file (compared without regard to
  // case) and renumbers the others from 0 in their order, count included.
  // A section with no such entry is left as it is.
  KvStatus removeMaintained(const unsigned char* section, const unsigned char* file);

  // Appends UNIQUEm = file, or file "," tag when tag is given and not empty.
  KvStatus addUnique(const unsigned char* section, const unsigned char* file, const unsigned char* tag);
  // UNIQUEindex split at its first comma: the file before it, the tag after
  // it (empty without a comma). Both empty when absent.
  KvStatus getUnique(const unsigned char* section, uint16_t index, unsigned char* file, uint32_t fileSize,
                     unsigned char* tag, uint32_t tagSize);
  // Removes the UNIQUE entries of file (without regard to case) and, when a
  // tag is given, of that tag only; renumbers the rest as removeMaintained.
  KvStatus removeUnique(const unsigned char* section, const unsigned char* file, const unsigned char* tag);

  // Deletes the table's whole section. A missing file or section is not an
  // error (nothing is created).
  KvStatus removeTable(const unsigned char* section);

  // Makes the table's section what it is in the file at copyPath (a copy
  // of this file that a statement changed, KvIniText::replaceSectionOf),
  // in one update under the file's writer lock, creating the file when
  // missing: the other tables' sections stay as their writers left them,
  // whatever they changed since the copy was made. Taking the same copy
  // twice changes nothing more.
  KvStatus takeSection(const unsigned char* section, const unsigned char* copyPath);

  // Reads the file once: the reads that follow (getCharset, getMaintained,
  // getUnique) answer from that text, one version of the file, instead of
  // reading it again for each entry, until a change through this object.
  // A missing file holds as an empty text. The text is the one this process
  // kept from an earlier read of the file while the file still shows what
  // it showed then (see "Kept texts" in dbf_ini.cpp): one stat instead of
  // an open, a lock, a read and a close.
  KvStatus holdText();
  // The RERUZ.INI path open names, and the text holdText read (null when
  // none), handed over; adoptText gives this object a text read before of
  // the same file, to answer from as after holdText. Held texts are only
  // read: one text may be held by several objects.
  const unsigned char* getPath() const { return path_; }
  std::shared_ptr<const KvIniText> releaseText() { return std::move(held_); }
  void adoptText(std::shared_ptr<const KvIniText> text) { held_ = std::move(text); }

 private:
  // The whole value of key (empty when absent), from the held text or a
  // read of the file.
  KvStatus valueText(const unsigned char* section, const unsigned char* key, std::string* value);
  KvStatus readValue(const unsigned char* section, const unsigned char* key, unsigned char* buffer,
                     uint32_t size);
  KvStatus append(const unsigned char* section, const char* countKey, const char* prefix,
                  const unsigned char* value);
  // Removes the entries of prefix 0..count-1 that match file (and tag,
  // when given, for entries that split as file[,tag]) and renumbers the rest.
  KvStatus removeMatching(const unsigned char* section, const char* countKey, const char* prefix,
                          bool splitsTag, const unsigned char* file, const unsigned char* tag);

  DbfConnection* connection_;
  unsigned char path_[bosPathBytes];  // empty until open (set by the constructor)
  std::shared_ptr<const KvIniText> held_;  // the text holdText read, or none
};

// Where a table's entries stand: the directory of its path (with its
// final "/"; "." for a bare name) into directory (bosPathBytes) and its
// section, the file name with its extension, into section (sectionBytes).
// False when either does not fit.
enum : uint32_t { dbfIniSectionBytes = bosNameBytes * 2 };
bool dbfIniPlaceOf(const unsigned char* tablePath, unsigned char* directory, unsigned char* section);

// Whether a bare file name is the index-definition file's ("RERUZ.INI",
// without regard to case).
bool dbfIniIsFileName(const char* name);

// The character set of the table at tablePath as its section's CHARSET
// says, else the connection's: oem true for the OEM code page. A table
// whose place does not fit keeps the connection's. Fails when RERUZ.INI is
// there but cannot be read.
KvStatus dbfIniTableCharset(DbfConnection* connection, const unsigned char* tablePath, bool* oem,
                            struct DbfIniSnapshot* snapshot = nullptr);

// RERUZ.INI as one read found it, for the reads that follow within the same
// open of a table: the character set is read before the table is opened and
// the index entries after, and both read one version of the file, read once.
struct DbfIniSnapshot {
  std::string path;                       // the file read, as DbfIni::getPath names it
  std::shared_ptr<const KvIniText> text;  // null: none kept
  void clear() {
    path.clear();
    text.reset();
  }
};
