// Replacing a table's files together (PACK): the new data file, memo file
// and index files are written beside the old ones under temporary names,
// and then renamed over them. Several renames cannot be one atomic step,
// so the replacement keeps a journal that makes it so for this driver:
//
//   1. every new file is complete and synced under its temporary name;
//   2. the journal is written under a temporary name (T.D$K) and renamed
//      to its own name (T.D$J beside T.DBF): from that moment the
//      replacement is decided, and whoever finds the journal finishes it;
//   3. the renames, in journal order: the memo file, the data file, then
//      the index files (so that outside programs, which do not read the
//      journal, see a table with a memo file of another generation only
//      for the instant between two renames);
//   4. the journal is deleted.
//
// A process killed before step 2 leaves the old files untouched, and only
// temporary files beside them, which the journal of work files names
// before they are made (dbfIntendTableSwap), so that the next open deletes
// them; a journal killed while it was written (still T.D$K) goes with
// the next open too. Killed
// after it, the journal stays: the next open of the table by this driver
// (DbfSharedDesc::open) finishes the renames before it reads anything, so
// it never sees the old table with the new memo file. Temporary files
// whose rename was done are gone; a rename found done is skipped, so
// finishing twice is harmless.
//
// Journal: lines of two names, the temporary file's and the target's,
// separated by a tab: bare file names in the table's directory, or, for an
// index file kept in another directory, two absolute paths of one
// directory. A line with no temporary name deletes its target (DROP
// INDEX of a file, or of a file's last tag). A line whose target is the
// directory's RERUZ.INI is no rename: that file is shared by every table
// of the directory, so the table's section alone is taken from the
// temporary copy, under the file's writer lock (DbfIni::takeSection), and
// the copy deleted; what other tables' writers changed in the file stays. A line "#flags", a tab and
// "set" or "reset" has the table's production flags follow its production
// file once the files are in place (dbf_production_flags.h). A journal of
// work files (dbfIntendTableSwap) has one name a line, each with a "$" in
// it. A journal that breaks these rules is not acted on.
//
// Mutual exclusion: every step runs with the table's data file held by an
// exclusive open (LOCK_EX on the file, LINUX.md), which no other open of
// the file, in any process, coexists with. So no two replacements of one
// table, and no reader of this driver, overlap; temporary names need no
// further uniqueness, and a leftover temporary file can be deleted safely.
#pragma once

#include "util/kv_types.h"
#include "util/os/bos.h"
#include "drivers/dbase/table/dbf_production_flags.h"

#include <string>
#include <vector>

// The name of a table's file beside the table with the second letter of
// its extension replaced by "$" (T.DBF gives T.D$F, T.FPT gives T.F$T), or
// with the last letter replaced by last as well (the journal: T.D$J), in
// the case of the letter it replaces. path must end in a three-letter
// extension.
std::string dbfSwapName(const std::string& path, char last = 0);

// The work name of a file that is made new under a temporary name and
// renamed over it (CREATE INDEX, DROP INDEX of a tag): a "$" before the
// extension (TN.$NTX for TN.NTX, T.$MDX for T.MDX), so that the work file
// of every file has a name of its own that a later writer knows again.
std::string dbfWorkName(const std::string& path);

// Finishes a replacement that a killed process decided (the journal exists)
// and deletes the journal; a table's production index file (T.MDX or
// T.CDX) it renamed sets the table's production flag when it is clear, as
// CREATE INDEX of a table's first tag does after its renames. A journal
// of work files (dbfIntendTableSwap)
// has its files deleted instead. Needs the table to itself: when another
// open holds the data file, nothing is done (that holder, a replacement
// under way or a reader that finished it, has it in hand). tablePath is the
// data file's full path as the disk spells it. Fails, with the file
// layer's message, only when a rename that is due cannot be done.
KvStatus dbfFinishTableSwap(const unsigned char* tablePath);

// A journal written before a replacement's new files are made (CREATE
// INDEX, while it builds; PACK, while it copies and rebuilds): the work
// files it makes (full paths), one a
// line without a tab, every one with a "$" in its name (only such a file
// is deleted). A process killed while it makes them leaves the journal,
// and the next open of the table deletes them (dbfFinishTableSwap), so
// that none stays behind for good. dbfCommitTableSwap replaces it with
// the journal of the renames; dbfDropTableSwap deletes it when the
// replacement is given up. Written with the table held exclusively, over
// no other journal (the open finished any).
KvStatus dbfIntendTableSwap(const unsigned char* tablePath, const std::vector<std::string>& workFiles);
// Deletes the journal of work files (after they were deleted); a failure is
// cleared from the error list (the next open deletes it).
void dbfDropTableSwap(const unsigned char* tablePath);

// One file of a replacement: the new file under its temporary name, and the
// name it takes (both full paths); no temporary name: the target is
// deleted.
struct DbfSwapFile {
  std::string temporary;
  std::string target;
};

// Steps 2-4 for files (in that order), all complete and synced; each
// temporary file lies in its target's directory (1229 otherwise, nothing
// done). Fails when the journal cannot be written (nothing is replaced then: the caller
// deletes the temporary files) or a rename fails (the journal stays, and
// the next open finishes the replacement). committed is set once the
// journal exists under its name. flagHandle, when not 0, is the table's
// data file open for writing, given by CREATE INDEX and DROP INDEX of a
// production file's tag: the table's production flags follow the file as
// follow says after the renames, before the journal is deleted, as the
// next open has them follow it when a process is killed in between.
KvStatus dbfCommitTableSwap(const unsigned char* tablePath, const std::vector<DbfSwapFile>& files, bool* committed,
                            int flagHandle = 0, DbfFlagsFollow follow = DbfFlagsFollow::none);

// Test seam: called with step numbers as a replacement proceeds (1 before
// the journal, 2 after it, 3 + i after rename i, then 100 after the
// journal is deleted; before that, dbfSwapStepIndexBuilt after each copy
// of an index file is complete, and in CREATE INDEX
// dbfSwapStepWorkFileMade once its work file exists, before any journal
// names it, then dbfSwapStepWorkFilesNamed once the journal of work files
// is written), so that tests can stop a process at every step.
enum : int { dbfSwapStepIndexBuilt = 50, dbfSwapStepWorkFileMade = 51, dbfSwapStepWorkFilesNamed = 52 };
void dbfSetSwapStepHook(void (*hook)(int step));
void dbfSwapStep(int step);
