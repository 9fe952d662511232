// The journaled replacement of a table's files; see dbf_table_swap.h.
#include "drivers/dbase/table/dbf_table_swap.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "drivers/dbase/table/dbf_production_flags.h"
#include "util/charsets/charset.h"
#include "util/error_list.h"

#include <cstring>
#include <strings.h>

namespace {

enum : uint32_t { journalMaxBytes = 64 * 1024 };
// The journal line that has the table's production flags follow its
// production file after the renames and deletes (dbf_production_flags.h).
const char flagsLine[] = "#flags";
const char followSet[] = "set";
const char followReset[] = "reset";

void (*stepHook)(int) = nullptr;

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct OpenFile {
  int file = 0;
  ~OpenFile() {
    if (file) kvIgnoreStatus(bosFileClose(file));
  }
};

// Whether an absolute path names a file plainly: no empty, "." or ".."
// step, no trailing "/".
bool plainAbsolute(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  for (size_t at = 1; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string step = path.substr(at, end - at);
    if (step.empty() || step == "." || step == "..") return false;
    at = end + 1;
  }
  return true;
}

// A journal line's two names: bare names in the table's directory, or
// absolute paths of one directory (an index file kept elsewhere), so that
// each rename stays within its directory.
bool validPair(const std::string& temporary, const std::string& target) {
  const bool bare = temporary.find('/') == std::string::npos;
  if (bare) return target.find('/') == std::string::npos;
  return plainAbsolute(temporary) && plainAbsolute(target) && directoryOf(temporary) == directoryOf(target);
}

// A journal line's work file: a bare name in the table's directory or a
// plain absolute path, with a "$" in its own name.
bool validWorkFile(const std::string& name) {
  if (name.find('/') != std::string::npos && !plainAbsolute(name)) return false;
  return baseOf(name).find('$') != std::string::npos;
}

// The journal's pairs, or (a journal of work files) its work files, whose
// pairs have an empty target; false for a journal that is not one (then
// nothing in it is trusted).
bool parseJournal(const std::string& text, std::vector<std::pair<std::string, std::string>>* pairs,
                  bool* workFiles) {
  *workFiles = text.find('\t') == std::string::npos;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (*workFiles) {
      if (!validWorkFile(line)) return false;
      pairs->emplace_back(line, std::string());
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 == line.size()) return false;
    std::string temporary = line.substr(0, tab), target = line.substr(tab + 1);
    if (temporary == flagsLine) {
      if (target != followSet && target != followReset) return false;
    } else if (temporary.empty()) {
      // A file deleted: a bare name beside the table or a plain path.
      if (target.find('/') != std::string::npos ? !plainAbsolute(target) : target.empty()) return false;
    } else if (!validPair(temporary, target)) {
      return false;
    }
    pairs->emplace_back(temporary, target);
  }
  return !pairs->empty();
}

// Writes text as the table's journal: whole and synced under a name of its
// own (T.D$K, which the next replacement overwrites when a killed process
// left it), then renamed over the journal, so that it appears (or replaces
// the one there) whole or not at all.
KvStatus writeJournal(const std::string& table, const std::string& text) {
  const std::string pending = dbfSwapName(table, 'K');
  const std::string journal = dbfSwapName(table, 'J');
  unsigned char name[bosPathBytes];
  std::strcpy(kvC(name), pending.c_str());
  OpenFile file;
  KvStatus status = bosFileOpen(name, bosOpenCreate, &file.file);
  if (status == kvSuccess) status = bosFileWrite(file.file, 0, text.data(), uint32_t(text.size()));
  if (status == kvSuccess) status = bosupdir(file.file);
  if (status == kvSuccess) {
    status = bosFileClose(file.file);
    file.file = 0;
  }
  if (status == kvSuccess) status = bosRenameOver(kvU(pending.c_str()), kvU(journal.c_str()));
  if (status != kvSuccess) {
    if (bosexist(kvU(pending.c_str())) && bosFileDelete(kvU(pending.c_str())) != kvSuccess)
      KvErrorKeeper::clearLastError();
    return kvFailure;
  }
  return kvSuccess;
}

// Deletes the work files of a journal that are still there. Each goes only
// when no other open holds it (a file layer rule): none does while the
// table is held, as the process that made them is gone.
KvStatus deleteWorkFiles(const std::string& directory, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& file : files) {
    const std::string path = file.first[0] == '/' ? file.first : directory + file.first;
    if (bosexist(kvU(path.c_str())) && bosFileDelete(kvU(path.c_str())) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

// RERUZ.INI's line: the file is shared by every table of the directory,
// and other tables' writers may have changed it since the copy was made
// (or, for a journal a killed process left, since that process died), so
// the copy is not renamed over it: the table's section is taken from the
// copy under the file's writer lock, as every writer of the file changes
// it, and the copy then goes. Killed in between, the next finish takes
// the same section again.
KvStatus takeIniSection(const std::string& table, const std::string& copy) {
  unsigned char directory[bosPathBytes], section[dbfIniSectionBytes];
  if (!dbfIniPlaceOf(kvU(table.c_str()), directory, section)) {
    addOdbcError(stateGeneral, msgDbfBadIndexName) << table.c_str();
    return kvFailure;
  }
  DbfIni ini(nullptr);
  if (ini.open(directory) != kvSuccess || ini.takeSection(section, kvU(copy.c_str())) != kvSuccess) return kvFailure;
  return bosFileDelete(kvU(copy.c_str()));
}

// The renames and deletes of the journal that are still due, in order.
KvStatus renameDue(const std::string& table, const std::vector<std::pair<std::string, std::string>>& pairs,
                   int firstStep) {
  const std::string directory = directoryOf(table);
  int step = firstStep;
  for (const auto& pair : pairs) {
    if (pair.first == flagsLine) continue;
    const bool bare = pair.second[0] != '/';
    const std::string target = bare ? directory + pair.second : pair.second;
    if (pair.first.empty()) {
      if (bosexist(kvU(target.c_str())) && bosFileDelete(kvU(target.c_str())) != kvSuccess) return kvFailure;
    } else {
      const std::string temporary = bare ? directory + pair.first : pair.first;
      if (!bosexist(kvU(temporary.c_str()))) {
        // Done before.
      } else if (bare && dbfIniIsFileName(pair.second.c_str())) {
        if (takeIniSection(table, temporary) != kvSuccess) return kvFailure;
      } else if (bosRenameOver(kvU(temporary.c_str()), kvU(target.c_str())) != kvSuccess) {
        return kvFailure;
      }
    }
    dbfSwapStep(step++);
  }
  return kvSuccess;
}

// What the journal says of the production flags. A journal without the
// line that renamed the table's production file (T.MDX or T.CDX beside
// it) sets them, as CREATE INDEX of a table's first tag did.
DbfFlagsFollow flagsOf(const std::string& table, const std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string stem = baseOf(table).substr(0, baseOf(table).size() - 3);
  bool production = false;
  for (const auto& pair : pairs) {
    if (pair.first == flagsLine) return pair.second == followSet ? DbfFlagsFollow::set : DbfFlagsFollow::reset;
    const std::string& target = pair.second;
    if (!pair.first.empty() && target.find('/') == std::string::npos &&
        (strcasecmp(target.c_str(), (stem + "MDX").c_str()) == 0 ||
         strcasecmp(target.c_str(), (stem + "CDX").c_str()) == 0))
      production = true;
  }
  return production ? DbfFlagsFollow::set : DbfFlagsFollow::none;
}

}  // namespace

std::string dbfWorkName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".$";
  return path.substr(0, dot + 1) + "$" + path.substr(dot + 1);
}

std::string dbfSwapName(const std::string& path, char last) {
  std::string name = path;
  const size_t n = name.size();
  if (n < 4 || name[n - 4] != '.') return name;
  name[n - 2] = '$';
  if (last) name[n - 1] = kvCharIsLower(uint8_t(name[n - 1])) ? char(kvToLower(uint8_t(last))) : last;
  return name;
}

void dbfSetSwapStepHook(void (*hook)(int step)) { stepHook = hook; }

void dbfSwapStep(int step) {
  if (stepHook) stepHook(step);
  if (step == 3) dbfStopPoint("swap-first-rename");
}

KvStatus dbfFinishTableSwap(const unsigned char* tablePath) {
  if (std::strlen(kvC(tablePath)) < 4 || std::strlen(kvC(tablePath)) >= bosPathBytes) return kvSuccess;
  const bool hasJournal = bosexist(kvU(dbfSwapName(kvC(tablePath), 'J').c_str())) != 0;
  const bool hasPending = bosexist(kvU(dbfSwapName(kvC(tablePath), 'K').c_str())) != 0;
  if (!hasJournal && !hasPending) return kvSuccess;
  // The journal names files as the disk spells them, in the table's
  // directory as the disk spells it.
  unsigned char disk[bosPathBytes];
  bosDiskName(tablePath, disk);
  const std::string table = kvC(disk);
  const std::string journal = dbfSwapName(table, 'J');

  // The table to itself, or someone else finishes (see the header).
  OpenFile held;
  unsigned char name[bosPathBytes];
  std::strcpy(kvC(name), table.c_str());
  if (bosFileOpen(name, bosOpenReadWrite | bosOpenExclusive, &held.file) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  // A journal still under its own name was never decided (a process died
  // while it wrote it): it goes, and nothing in it is acted on.
  if (hasPending) {
    const std::string pending = dbfSwapName(table, 'K');
    if (bosexist(kvU(pending.c_str())) && bosFileDelete(kvU(pending.c_str())) != kvSuccess)
      KvErrorKeeper::clearLastError();
  }
  if (!bosexist(kvU(journal.c_str()))) return kvSuccess;
  OpenFile file;
  std::strcpy(kvC(name), journal.c_str());
  if (bosFileOpen(name, 0, &file.file) != kvSuccess) return kvFailure;
  std::string text(journalMaxBytes, '\0');
  uint32_t got = 0;
  if (bosFileRead(file.file, 0, &text[0], journalMaxBytes, &got) != kvSuccess) return kvFailure;
  text.resize(got);
  kvIgnoreStatus(bosFileClose(file.file));  // the journal is deleted below
  file.file = 0;
  std::vector<std::pair<std::string, std::string>> pairs;
  bool workFiles = false;
  // A journal is written whole before it gets its name; one that does not
  // parse was not written by this driver, and is left alone.
  if (!parseJournal(text, &pairs, &workFiles)) return kvSuccess;
  if (workFiles) {
    // A replacement that never decided: its work files go. One that cannot
    // go keeps the journal for the next open, which tries again; the open
    // itself goes on.
    if (deleteWorkFiles(directoryOf(table), pairs) != kvSuccess || bosFileDelete(kvU(journal.c_str())) != kvSuccess)
      KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  if (renameDue(table, pairs, 3) != kvSuccess) return kvFailure;
  if (dbfFollowProductionFile(held.file, table, flagsOf(table, pairs)) != kvSuccess) return kvFailure;
  return bosFileDelete(kvU(journal.c_str()));
}

KvStatus dbfIntendTableSwap(const unsigned char* tablePath, const std::vector<std::string>& workFiles) {
  const std::string table = kvC(tablePath);
  const std::string directory = directoryOf(table);
  std::string text;
  for (const std::string& file : workFiles) {
    const std::string line = directoryOf(file) == directory ? baseOf(file) : file;
    if (!validWorkFile(line)) {
      addOdbcError(stateGeneral, msgDbfBadIndexName) << file.c_str();
      return kvFailure;
    }
    text += line + "\n";
  }
  if (text.empty()) return kvSuccess;
  return writeJournal(table, text);
}

void dbfDropTableSwap(const unsigned char* tablePath) {
  const std::string journal = dbfSwapName(kvC(tablePath), 'J');
  if (bosexist(kvU(journal.c_str())) && bosFileDelete(kvU(journal.c_str())) != kvSuccess)
    KvErrorKeeper::clearLastError();
}

KvStatus dbfCommitTableSwap(const unsigned char* tablePath, const std::vector<DbfSwapFile>& files, bool* committed,
                            int flagHandle, DbfFlagsFollow follow) {
  *committed = false;
  const std::string table = kvC(tablePath);
  const std::string journal = dbfSwapName(table, 'J');
  std::string text;
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::string directory = directoryOf(table);
  for (const DbfSwapFile& file : files) {
    // Files beside the table by their bare names, others by their paths.
    const bool deleted = file.temporary.empty();
    const bool beside = (deleted || directoryOf(file.temporary) == directory) && directoryOf(file.target) == directory;
    if (beside) pairs.emplace_back(deleted ? std::string() : baseOf(file.temporary), baseOf(file.target));
    else pairs.emplace_back(file.temporary, file.target);
    const bool valid = deleted ? (beside ? !pairs.back().second.empty() : plainAbsolute(file.target))
                               : validPair(pairs.back().first, pairs.back().second);
    if (!valid) {
      addOdbcError(stateGeneral, msgDbfBadIndexName) << file.target.c_str();
      return kvFailure;
    }
    text += pairs.back().first + "\t" + pairs.back().second + "\n";
  }
  if (follow != DbfFlagsFollow::none) {
    pairs.emplace_back(flagsLine, follow == DbfFlagsFollow::set ? followSet : followReset);
    text += pairs.back().first + "\t" + pairs.back().second + "\n";
  }
  dbfSwapStep(1);
  // The journal appears whole or not at all, over a journal of work files
  // the replacement may have written before.
  if (writeJournal(table, text) != kvSuccess) return kvFailure;
  *committed = true;
  dbfSwapStep(2);
  if (renameDue(table, pairs, 3) != kvSuccess) return kvFailure;
  if (flagHandle && dbfFollowProductionFile(flagHandle, table, flagsOf(table, pairs)) != kvSuccess) return kvFailure;
  if (bosFileDelete(kvU(journal.c_str())) != kvSuccess) return kvFailure;
  dbfSwapStep(100);
  return kvSuccess;
}
