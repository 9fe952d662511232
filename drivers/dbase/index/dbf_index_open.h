// Opening a table's indexes. When a statement opens a table, its reader's
// initializeIndexes finds the index files that belong to the table and
// opens each once for the table's connection:
//
// - the production index: the .MDX (else .CDX) of the table's name when
//   the header's production-index byte is set; without it an .MDX of the
//   name that is a plain writable file (not for PACK's "$" copy). A missing
//   one is warning 1239 and the table opens without it;
// - the index files the statement names after the table (a path opens
//   the file, a name makes that index the reader's current one);
// - the files RERUZ.INI lists as MAINTAIN entries (read by the table's
//   first reader), and the UNIQUE entries, which give an index the unique
//   constraint (file and tag compared without regard to case).
//
// An index file that exists but cannot be opened makes the table refuse
// writes (reads go on), so that nothing changes the table behind an index
// that other programs keep with it.
//
// openIndexFile chooses the file's format from its extension and the
// table's dialect (M: .MDX, C: .CDX, any other on a dBASE II table: dBASE
// II .NDX, ?T: .NTX, I: FoxPro .IDX, standard or compact by its header,
// else dBASE III .NDX), builds one index description a tag, compiles the
// KEY and FOR expressions against the table and checks them against the
// header, and links the descriptions into the table's chain, most key
// fields first.
#pragma once

#include "drivers/dbase/index/dbf_index_desc.h"

#include <memory>
#include <vector>

class DbfFileDesc;
class FlatStatement;
struct FoxCdxTag;

// Opens the index file at path (a full path) with all its tags for the
// reader's table, or adds the reader to the file's users when the table
// has it open already. handle: an open handle the caller made (CREATE
// INDEX), taken over, or 0. maintained: every index of the file is kept
// current by every writer of the table (RERUZ.INI entries). statement
// compiles the expressions; it may be null for a file already open.
// Failures: the open's own message; 1221, 1222, 1260 or 1238 naming the
// file for a header or an expression that does not fit, and no trace of
// the file is left. A key that disagrees with the header only drops that
// index, with warning 1219.
KvStatus openIndexFile(DbfFileDesc* reader, FlatStatement* statement, const unsigned char* path, int handle,
                       bool maintained);

// Makes the description of one index of file, of the kind the file's
// header reader set, and reads its header: tag t of an .MDX (whose file
// header is read), the tag tags[t] of a .CDX (as its directory names it),
// else the file's one index. letter is the key type for the formats whose
// header does not say it (.NTX, .IDX, compact .IDX, .CDX tags: C, N or D).
// The KEY and FOR texts are not compiled here. out owns the description
// also when the header is refused (1221, 1222, 1260 or 1238).
KvStatus dbfReadIndexHeader(DbfIndexFile* file, DbfSharedDesc* table, uint16_t t, unsigned char letter,
                            const std::vector<FoxCdxTag>& tags, std::unique_ptr<DbfIndexDesc>* out);

// Whether the reader keeps the index current on its writes: the index is
// not disabled nor read-only, and its file is always maintained or used by
// the reader (for a reader without a user bit, the connection's commit
// writer, used by any reader).
bool dbfIndexMaintainedBy(const DbfIndexDesc* index, const DbfFileDesc* reader);

// Whether the reader uses the index's file (named it, or the table keeps it).
bool dbfIndexUsedBy(const DbfIndexDesc* index, const DbfFileDesc* reader);
