// The table header's production flags kept in step with its production
// index file (the .MDX or .CDX of the table's own name beside it):
//
//   byte 28 of the header          1 while the table has a production file
//   byte 31 of a field descriptor  1 when the field on its own is the KEY
//                                  of a tag of the production .MDX
//
// CREATE INDEX and DROP INDEX change the production file and then these
// flags as one replacement of the table's files (dbf_table_swap.h), so that
// a process killed in between leaves the next open of the table to set
// them, never a tag without its field's flag or a flag without its file.
//
// The .MDX is read as dBASE IV writes it: the tag count at byte 28 of its
// header, directory entry t (from 1) at 512 + 32 t with the tag header's
// block (u32), the KEY text at byte 24 of the tag header (220 bytes, NUL
// ended). Names and KEY texts are compared in the table's own code page,
// blanks around a KEY text and case left out.
#pragma once

#include "util/kv_types.h"

#include <string>

enum class DbfFlagsFollow : uint8_t {
  none,   // nothing to do
  set,    // a tag was added: byte 28 set, the flag of each field a tag keys set
  reset,  // a tag or the file went: byte 28 and every field's flag as the files are now
};

// Writes the flags of the table open as handle (read-write; its path
// tablePath, as the disk spells it), following its production file as it
// stands; a dBASE II table has none. Reads of the .MDX that fail leave the
// field flags as they are (the header flag is still written).
KvStatus dbfFollowProductionFile(int handle, const std::string& tablePath, DbfFlagsFollow follow);
