// Test seam for stops at chosen points of the driver's writes.
#pragma once

// In the driver library that the tests load (stops/libkvdbase.so in the build,
// built only with the tests), when the environment variable KV_DBASE_STOP_AT
// (read once a process) equals name, the process is killed at once
// (SIGKILL), as a kill -9 would stop it there; when KV_DBASE_HOLD_AT
// equals name, the first thread of the process to get there is held: it
// writes name and a line end to the FIFO KV_DBASE_HOLD_PIPES.reached and
// waits for a byte on the FIFO KV_DBASE_HOLD_PIPES.release (so that a test
// can look at what the process holds there, such as its locks, and then
// let it go on). In the installed driver,
// libkvdbase.so, this does nothing: the seam is compiled only into the
// test library (dbf_stop_point.cpp with KV_DBASE_STOP_POINTS defined), so
// no environment can make a user's application stop. Names:
// "record-write" (after a record whose keys must follow was written,
// before its first key), "index-write" (after the first page of a key
// change was written, or the first run of pages a commit held),
// "index-built" (CREATE INDEX, its new file complete under its work name,
// nothing renamed), "swap-first-rename" (a journaled replacement of a
// table's files, CREATE INDEX's or PACK's, after its first rename).
void dbfStopPoint(const char* name);
