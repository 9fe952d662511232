// PACK; see dbf_pack.h.
#include "drivers/dbase/statement/dbf_pack.h"

#include "base/connection/base_connection.h"
#include "base/handles/base_message_ids.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/memo/dbf_memo_file.h"
#include "drivers/dbase/statement/dbf_index_common.h"
#include "drivers/dbase/statement/dbf_index_ddl.h"
#include "drivers/dbase/table/dbf_header.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_ddl_internal.h"
#include "flat/sql/flat_sql_token.h"
#include "util/byte_order.h"
#include "util/charsets/charset.h"
#include "util/error_list.h"
#include "util/memory/ram.h"

#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {

enum : uint32_t {
  memoHeaderBytes = 512,     // block 0 of every memo kind; the value blocks follow it
  valueHeaderBytes = 8,
  dbase4Mark = 0x0008FFFF,   // FF FF 08 00 read as a little-endian word
  signatureOffset = 18,      // dBASE IV signature 0x02 0x01
  dbase4SizeOffset = 20,     // dBASE IV block size, LE
  foxSizeOffset = 6,         // FoxPro block size, BE
  defaultBlockSize = 512,
  copyChunk = 64 * 1024,     // bytes a read or write moves at most
  recordsPerRead = 256,
};
const unsigned char endOfText = 0x1A;

KvStatus corruptMemo() {
  addOdbcError(stateGeneral, msgDbfMemoCorrupt);
  return kvFailure;
}

struct FileGuard {
  int file = 0;
  ~FileGuard() { close(); }
  void close() {
    if (file) kvIgnoreStatus(bosFileClose(file));
    file = 0;
  }
};

// A new file under its temporary name: deleted unless kept.
struct NewFile {
  std::string name;
  int file = 0;
  bool keep = false;
  ~NewFile() { discard(); }
  // Creates the file (a leftover of the name is truncated: the table's
  // exclusive open keeps every other PACK of it away).
  KvStatus create(const std::string& path) {
    unsigned char buffer[bosPathBytes];
    std::strcpy(kvC(buffer), path.c_str());
    if (bosFileOpen(buffer, bosOpenCreate, &file) != kvSuccess) return kvFailure;
    name = path;
    return kvSuccess;
  }
  void close() {
    if (file) kvIgnoreStatus(bosFileClose(file));
    file = 0;
  }
  void discard() {
    close();
    if (!keep && !name.empty()) {
      if (bosFileDelete(kvU(name.c_str())) != kvSuccess) KvErrorKeeper::clearLastError();
      name.clear();
    }
  }
};

// Output written in large pieces at a running offset.
class Writer {
 public:
  explicit Writer(int file, uint64_t at) : file_(file), at_(at) {}
  KvStatus put(const void* bytes, uint32_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (length) {
      if (buffer_.size() >= copyChunk && flush() != kvSuccess) return kvFailure;
      const uint32_t room = uint32_t(copyChunk - buffer_.size());
      const uint32_t take = length < room ? length : room;
      buffer_.insert(buffer_.end(), p, p + take);
      p += take;
      length -= take;
    }
    return kvSuccess;
  }
  KvStatus zeros(uint32_t count) {
    static const unsigned char none[512] = {0};
    while (count) {
      const uint32_t take = count < sizeof(none) ? count : uint32_t(sizeof(none));
      if (put(none, take) != kvSuccess) return kvFailure;
      count -= take;
    }
    return kvSuccess;
  }
  KvStatus flush() {
    if (buffer_.empty()) return kvSuccess;
    if (bosFileWrite(file_, int64_t(at_), buffer_.data(), uint32_t(buffer_.size())) != kvSuccess) return kvFailure;
    at_ += buffer_.size();
    buffer_.clear();
    return kvSuccess;
  }
  uint64_t position() const { return at_ + buffer_.size(); }

 private:
  int file_;
  uint64_t at_;
  std::vector<unsigned char> buffer_;
};

// The old memo file being read and the new one being written.
class MemoCopy {
 public:
  KvStatus open(const std::string& tablePath, bool fox) {
    unsigned char name[bosPathBytes];
    std::strcpy(kvC(name), tablePath.c_str());
    std::memcpy(name + tablePath.size() - 3, fox ? "FPT" : "DBT", 3);
    if (bosFileOpen(name, 0, &old_.file) != kvSuccess) {
      const uint16_t number = KvErrorKeeper::getLastErrorNumber();
      if (number == 30040 || number == 1509 || number == 1510) {
        KvErrorKeeper::clearLastError();
        addTableFileNotFound(name);
      }
      return kvFailure;
    }
    bosDiskName(name, name);
    path_ = kvC(name);
    if (bosFileSize(old_.file, &size_) != kvSuccess) return kvFailure;
    header_.assign(memoHeaderBytes, 0);
    uint32_t got = 0;
    if (bosFileRead(old_.file, 0, header_.data(), memoHeaderBytes, &got) != kvSuccess) return kvFailure;
    fox_ = fox;
    if (fox) {
      if (got < valueHeaderBytes) return corruptMemo();
      blockSize_ = kvGetU16BE(&header_[foxSizeOffset]);
    } else if (got >= 24 && header_[signatureOffset] == 0x02 && header_[signatureOffset + 1] == 0x01) {
      dbase4_ = true;
      blockSize_ = kvGetU16LE(&header_[dbase4SizeOffset]);
    } else {
      blockSize_ = defaultBlockSize;
    }
    if (blockSize_ < valueHeaderBytes) return corruptMemo();
    // The first value block lies behind the 512-byte header.
    firstBlock_ = (memoHeaderBytes + blockSize_ - 1) / blockSize_;
    nextFree_ = firstBlock_;
    return kvSuccess;
  }
  const std::string& path() const { return path_; }

  KvStatus create(NewFile* file) {
    file_ = file;
    writer_ = Writer(file->file, 0);
    // Block 0 as it was; the next free block is written at the end.
    std::vector<unsigned char> head(uint64_t(firstBlock_) * blockSize_, 0);
    uint32_t got = 0;
    if (bosFileRead(old_.file, 0, head.data(), uint32_t(head.size()), &got) != kvSuccess) return kvFailure;
    return writer_.put(head.data(), uint32_t(head.size()));
  }

  // Copies the value at block for a field of type; newBlock receives its
  // place in the new file.
  KvStatus copy(uint32_t block, unsigned char type, uint32_t* newBlock) {
    const uint64_t start = uint64_t(block) * blockSize_;
    if (block == 0 || start >= uint64_t(size_)) return corruptMemo();
    unsigned char head[valueHeaderBytes] = {0};
    uint32_t got = 0;
    if (bosFileRead(old_.file, int64_t(start), head, sizeof(head), &got) != kvSuccess) return kvFailure;
    const uint32_t first = kvGetU32LE(head);
    const bool dbase4Header = got == valueHeaderBytes && first == dbase4Mark;
    uint64_t stored = 0;  // bytes of a value with a length, its header included
    bool text = false;
    if (fox_) {
      if (got < valueHeaderBytes) return corruptMemo();
      stored = valueHeaderBytes + uint64_t(kvGetU32BE(head + 4));
    } else if (type == 'P' && !dbase4Header) {
      if (got < valueHeaderBytes) return corruptMemo();
      stored = valueHeaderBytes + (kvGetU32LE(head + 4) == 0 ? first : 0);
    } else if (dbase4Header) {
      const uint32_t length = kvGetU32LE(head + 4);
      if (length < valueHeaderBytes) return corruptMemo();
      stored = length;
    } else {
      text = true;
    }
    if (!text && start + stored > uint64_t(size_)) return corruptMemo();
    if (!dbfMemoBlockFits(nextFree_, dbfMemoBlockDigits)) return corruptMemo();
    *newBlock = nextFree_;
    uint64_t written = 0;
    if (text) {
      if (copyText(start, &written) != kvSuccess) return kvFailure;
    } else {
      if (copyBytes(start, stored) != kvSuccess) return kvFailure;
      written = stored;
    }
    // Whole blocks: the next value starts on a block of its own.
    const uint64_t blocks = (written + blockSize_ - 1) / blockSize_;
    if (writer_.zeros(uint32_t(blocks * blockSize_ - written)) != kvSuccess) return kvFailure;
    if (nextFree_ + blocks > 0xFFFFFFFFu) return corruptMemo();
    nextFree_ = uint32_t(nextFree_ + blocks);
    return kvSuccess;
  }

  // The new file's next free block into its header, and the bytes synced.
  KvStatus finish() {
    if (writer_.flush() != kvSuccess) return kvFailure;
    unsigned char number[4];
    if (fox_) kvPutU32BE(number, nextFree_);
    else kvPutU32LE(number, nextFree_);
    if (bosFileWrite(file_->file, 0, number, sizeof(number)) != kvSuccess) return kvFailure;
    return bosupdir(file_->file);
  }

 private:
  KvStatus copyBytes(uint64_t at, uint64_t count) {
    std::vector<unsigned char> chunk(copyChunk);
    while (count) {
      const uint32_t take = count < copyChunk ? uint32_t(count) : uint32_t(copyChunk);
      uint32_t got = 0;
      if (bosFileRead(old_.file, int64_t(at), chunk.data(), take, &got) != kvSuccess) return kvFailure;
      if (got != take) return corruptMemo();  // the file was cut meanwhile
      if (writer_.put(chunk.data(), got) != kvSuccess) return kvFailure;
      at += got;
      count -= got;
    }
    return kvSuccess;
  }
  // Text up to its first 0x1A, or to the end of the file when it has none;
  // written with the two end marks this driver writes.
  KvStatus copyText(uint64_t at, uint64_t* written) {
    std::vector<unsigned char> chunk(copyChunk);
    uint64_t length = 0;
    for (;;) {
      uint32_t got = 0;
      if (bosFileRead(old_.file, int64_t(at), chunk.data(), copyChunk, &got) != kvSuccess) return kvFailure;
      const void* end = got ? std::memchr(chunk.data(), endOfText, got) : nullptr;
      const uint32_t take = end ? uint32_t(static_cast<const unsigned char*>(end) - chunk.data()) : got;
      if (writer_.put(chunk.data(), take) != kvSuccess) return kvFailure;
      length += take;
      at += take;
      if (end || got < copyChunk) break;
    }
    const unsigned char marks[2] = {endOfText, endOfText};
    if (writer_.put(marks, sizeof(marks)) != kvSuccess) return kvFailure;
    *written = length + sizeof(marks);
    return kvSuccess;
  }

  FileGuard old_;
  std::string path_;
  int64_t size_ = 0;
  std::vector<unsigned char> header_;
  bool fox_ = false;
  bool dbase4_ = false;
  uint32_t blockSize_ = defaultBlockSize;
  uint32_t firstBlock_ = 1;
  uint32_t nextFree_ = 1;
  NewFile* file_ = nullptr;
  Writer writer_{0, 0};
};

bool isMemoType(unsigned char type) { return type == 'B' || type == 'G' || type == 'M' || type == 'P'; }

// The index files a table keeps, as the table's open finds them: its
// production file (T.MDX, or T.CDX when the header's flag is set and no
// .MDX exists; without the flag a plain writable T.MDX) and the files
// RERUZ.INI lists as maintained, those that exist; each once, named as the
// disk spells it.
KvStatus tableIndexFiles(DbfConnection* connection, const std::string& tablePath, const DbfHeaderInfo& info,
                         std::vector<std::string>* files) {
  auto add = [files](const unsigned char* path) {
    unsigned char disk[bosPathBytes];
    bosDiskName(path, disk);
    for (const std::string& file : *files)
      if (file == kvC(disk)) return;
    files->push_back(kvC(disk));
  };
  const std::string stem = tablePath.substr(0, tablePath.size() - 3);
  const std::string mdx = stem + "MDX", cdx = stem + "CDX";
  if (info.productionIndex) {
    if (bosexist(kvU(mdx.c_str()))) add(kvU(mdx.c_str()));
    else if (bosexist(kvU(cdx.c_str()))) add(kvU(cdx.c_str()));
  } else if (bosfattr(kvU(mdx.c_str())) == bosAttrFile) {
    add(kvU(mdx.c_str()));
  }
  const size_t slash = tablePath.rfind('/');
  const std::string directory = tablePath.substr(0, slash + 1);
  DbfIni ini(connection);
  if (ini.open(kvU(directory.c_str())) != kvSuccess) return kvFailure;
  const std::string section = tablePath.substr(slash + 1);
  const unsigned char* ndx = kvU(connection->getExtension(dbfExtNdx));
  unsigned char value[dbfIniValueBytes];
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    if (ini.getMaintained(kvU(section.c_str()), i, value, sizeof(value)) != kvSuccess || !value[0]) {
      KvErrorKeeper::clearLastError();
      break;
    }
    unsigned char path[bosPathBytes];
    if (bospath(path, kvU(directory.c_str()), value, ndx) != kvSuccess) {
      KvErrorKeeper::clearLastError();
      continue;
    }
    if (bosexist(path)) add(path);
  }
  return kvSuccess;
}

// The swap name of an index file, one that no other file of this PACK
// takes (EMP.NDX and EMP.NTX both give EMP.N$X: the second takes EMP.N$1).
std::string indexSwapName(const std::string& indexPath, std::vector<std::string>* taken) {
  auto free = [taken](const std::string& name) {
    for (const std::string& other : *taken)
      if (strcasecmp(other.c_str(), name.c_str()) == 0) return false;
    return true;
  };
  std::string name = dbfSwapName(indexPath);
  for (char last = '1'; !free(name) && last <= '9'; ++last) name = dbfSwapName(indexPath, last);
  taken->push_back(name);
  return name;
}

// Copies of index files written under their swap names: deleted unless
// kept (the journal has them then).
struct IndexCopies {
  std::vector<std::string> names;
  bool keep = false;
  ~IndexCopies() {
    if (keep) return;
    for (const std::string& name : names)
      if (bosexist(kvU(name.c_str())) && bosFileDelete(kvU(name.c_str())) != kvSuccess)
        KvErrorKeeper::clearLastError();
  }
};

}  // namespace

DbfPackDesc::~DbfPackDesc() = default;

KvStatus DbfPackDesc::rebuildIndexes(const std::string& tablePath, const std::string& packedPath,
                                     const std::vector<std::string>& indexFiles,
                                     std::vector<std::string>* copyNames) {
  // The packed file opened as a table of its own, exclusively, with the
  // character set of the table's RERUZ.INI section.
  DbfTablePaths paths;
  if (paths.split(kvU(tablePath.c_str())) != kvSuccess) return kvFailure;
  DbfIndexTable packed(statement_);
  if (packed.open(kvU(packedPath.c_str()), paths, true) != kvSuccess) return kvFailure;
  for (size_t i = 0; i < indexFiles.size(); ++i) {
    unsigned char made[bosPathBytes];
    if (dbfRebuildIndexFile(statement_, packed.reader(), kvU(indexFiles[i].c_str()), made,
                            kvU((*copyNames)[i].c_str())) != kvSuccess)
      return kvFailure;
    (*copyNames)[i] = kvC(made);  // as the disk spells it
    dbfSwapStep(dbfSwapStepIndexBuilt);
  }
  return kvSuccess;
}

DbfConnection* DbfPackDesc::connection() const {
  return static_cast<DbfConnection*>(statement_->getFlatConnection());
}

KvStatus DbfPackDesc::parse(const unsigned char* text, uint32_t* position) {
  // Nothing of a PACK can be rolled back.
  if (connection()->getFlags() & BaseConnection::flagTransaction) {
    addFlatError(stateGeneral, msgCannotPackInTransaction);
    return kvFailure;
  }
  // PACK rewrites the table: a read-only connection refuses it as it
  // refuses every other change.
  if (connection()->getEngineFlags() & flatReadOnly) {
    addFlatError(stateGeneral, msgTableReadOnly);
    return kvFailure;
  }
  const unsigned char* at = flatSkipWhite(text + *position);
  at += 4;  // PACK, as the statement's classification found it
  unsigned char* name = nullptr;
  if (flatReadName(&at, &name) != kvSuccess) return kvFailure;
  if (!name) {
    addFlatSyntaxError(msgCreateNoTable);
    return kvFailure;
  }
  uint16_t open = 0;
  bool exists = false;
  KvStatus status = connection()->flatStripEngrave(name);
  if (status == kvSuccess && !name[0]) {
    addFlatSyntaxError(msgCreateNoTable);
    status = kvFailure;
  }
  if (status == kvSuccess) status = connection()->refuseAmbiguousTable(name);
  if (status == kvSuccess) status = flatDdlTableState(statement_, name, path_, &open, &exists);
  ramFree(name);
  if (status != kvSuccess) return kvFailure;
  if (open) {
    addFlatError(stateGeneral, msgCannotPackInUse);
    return kvFailure;
  }
  *position = uint32_t(at - text);
  return kvSuccess;
}

KvStatus DbfPackDesc::execute() {
  setAffectedRows(0);
  // Another statement of the connection may have opened it since.
  if (connection()->isFileOpen(path_)) {
    addFlatError(stateGeneral, msgCannotPackInUse);
    return kvFailure;
  }
  // A replacement a killed process decided is finished first.
  if (dbfFinishTableSwap(path_) != kvSuccess) return kvFailure;

  // The table to this statement alone until the new files are in place.
  FileGuard table;
  unsigned char name[bosPathBytes];
  std::strcpy(kvC(name), kvC(path_));
  if (bosFileOpen(name, bosOpenReadWrite | bosOpenExclusive, &table.file) != kvSuccess) {
    if (bosexist(path_) && KvErrorKeeper::getLastErrorNumber() == 1508) {
      KvErrorKeeper::clearLastError();
      addFlatError(stateGeneral, msgCannotPackInUse);
    } else if (!bosexist(path_) && bosCountFiles(path_, nullptr) == 0) {
      KvErrorKeeper::clearLastError();
      addTableFileNotFound(path_);
    }
    return kvFailure;
  }
  bosDiskName(name, name);
  const std::string tablePath = kvC(name);

  // The header, checked as the table reader checks it.
  int64_t fileSize = 0;
  if (bosFileSize(table.file, &fileSize) != kvSuccess) return kvFailure;
  unsigned char prefix[dbfPrefixBytes] = {0};
  uint32_t got = 0;
  if (bosFileRead(table.file, 0, prefix, sizeof(prefix), &got) != kvSuccess) return kvFailure;
  std::vector<unsigned char> header(dbfHeaderBytesNeeded(prefix, got));
  if (bosFileRead(table.file, 0, header.data(), uint32_t(header.size()), &got) != kvSuccess) return kvFailure;
  DbfHeaderInfo info;
  const char* reason = nullptr;
  const DbfHeaderFault fault = dbfParseHeader(header.data(), got, uint64_t(fileSize), &info, &reason);
  if (fault != dbfHeaderValid) {
    if (fault == dbfHeaderEncrypted) addFlatError(stateGeneral, msgEncryptedTable);
    else addFlatError(stateGeneral, msgInvalidFileFormat) << name;
    return kvFailure;
  }
  header.resize(info.headerLength);

  // Every index of the table is rebuilt from the packed file.
  std::vector<std::string> indexFiles;
  if (tableIndexFiles(connection(), tablePath, info, &indexFiles) != kvSuccess) return kvFailure;

  // The new files: the data file, the memo file and a copy of each index
  // file, each under a name of its own. They go into the table's journal
  // before the first of them is made, so that a process killed at any
  // point before the replacement is decided leaves nothing the next open
  // of the table (or the next PACK) does not delete (table/dbf_table_swap.h).
  // The journal goes after them when the PACK fails; the journal of the
  // renames replaces it when it is done. A work file of an earlier PACK
  // that did not finish is a leftover, replaced here.
  MemoCopy memo;
  if (info.hasMemoFields && memo.open(tablePath, info.foxMemo) != kvSuccess) return kvFailure;
  const std::string tableCopy = dbfSwapName(tablePath);
  const std::string memoCopy = info.hasMemoFields ? dbfSwapName(memo.path()) : std::string();
  std::vector<std::string> taken = {tableCopy, dbfSwapName(tablePath, 'J'), dbfSwapName(tablePath, 'K')};
  if (info.hasMemoFields) taken.push_back(memoCopy);
  // Declared before the files, so that on failure it goes after them.
  DbfSwapIntent intent(kvU(tablePath.c_str()));
  IndexCopies copies;
  for (const std::string& index : indexFiles) copies.names.push_back(indexSwapName(index, &taken));
  std::vector<std::string> workFiles = {tableCopy};
  if (info.hasMemoFields) workFiles.push_back(memoCopy);
  workFiles.insert(workFiles.end(), copies.names.begin(), copies.names.end());
  if (intent.write(workFiles) != kvSuccess) return kvFailure;

  NewFile newMemo;
  if (info.hasMemoFields && (newMemo.create(memoCopy) != kvSuccess || memo.create(&newMemo) != kvSuccess))
    return kvFailure;
  NewFile newTable;
  if (newTable.create(tableCopy) != kvSuccess) return kvFailure;

  // The header as it was, with the count and date set at the end.
  Writer records(newTable.file, 0);
  if (records.put(header.data(), uint32_t(header.size())) != kvSuccess) return kvFailure;
  std::vector<const DbfFieldInfo*> memoFields;
  for (const DbfFieldInfo& field : info.fields)
    if (isMemoType(field.type)) memoFields.push_back(&field);

  // The records the file holds whole, at most the header's count.
  const uint64_t held = (uint64_t(fileSize) - info.headerLength) / info.recordLength;
  const uint32_t count = held < info.recordCount ? uint32_t(held) : info.recordCount;
  std::vector<unsigned char> chunk(size_t(info.recordLength) * recordsPerRead);
  uint32_t kept = 0;
  for (uint32_t first = 1; first <= count;) {
    const uint32_t want = count - first + 1 < recordsPerRead ? count - first + 1 : uint32_t(recordsPerRead);
    const uint64_t at = info.headerLength + uint64_t(info.recordLength) * (first - 1);
    if (bosFileRead(table.file, int64_t(at), chunk.data(), want * info.recordLength, &got) != kvSuccess)
      return kvFailure;
    const uint32_t whole = got / info.recordLength;
    for (uint32_t i = 0; i < whole; ++i) {
      unsigned char* record = chunk.data() + size_t(i) * info.recordLength;
      if (record[0] == dbfDeletedMark) continue;
      for (const DbfFieldInfo* field : memoFields) {
        bool tooLarge = false;
        const uint32_t block = dbfParseMemoBlock(record + field->offset, field->length, &tooLarge);
        if (tooLarge) return corruptMemo();
        if (block == 0) continue;
        uint32_t newBlock = 0;
        if (memo.copy(block, field->type, &newBlock) != kvSuccess) return kvFailure;
        if (!dbfMemoBlockFits(newBlock, field->length)) return corruptMemo();
        dbfFormatMemoBlock(newBlock, record + field->offset, field->length);
      }
      if (records.put(record, info.recordLength) != kvSuccess) return kvFailure;
      ++kept;
    }
    if (whole < want) break;  // the file ends earlier than it did at the start
    first += want;
  }
  const unsigned char endMark = dbfEndOfFile;
  if (records.put(&endMark, 1) != kvSuccess || records.flush() != kvSuccess) return kvFailure;

  // Count and date of last update.
  unsigned char patch[4];
  if (info.dbase2) kvPutU16LE(patch, uint16_t(kept));
  else kvPutU32LE(patch, kept);
  if (bosFileWrite(newTable.file, dbfCountOffset(info.dbase2), patch, dbfCountBytes(info.dbase2)) != kvSuccess)
    return kvFailure;
  os_time today;
  bosLocalDate(&today);
  dbfDateBytes(info.dbase2, today.year, today.month, today.day, patch);
  if (bosFileWrite(newTable.file, dbfDateOffset(info.dbase2), patch, 3) != kvSuccess) return kvFailure;
  if (bosupdir(newTable.file) != kvSuccess) return kvFailure;
  if (info.hasMemoFields && memo.finish() != kvSuccess) return kvFailure;
  newMemo.close();
  newTable.close();

  // Each index file into a copy built from the packed records: their new
  // record numbers, and nothing of a deleted record.
  if (!indexFiles.empty() && rebuildIndexes(tablePath, newTable.name, indexFiles, &copies.names) != kvSuccess)
    return kvFailure;

  // The memo file, then the data file, then the index files: a table is
  // never paired with a memo file of the other generation, and this
  // driver's next open finishes the renames before it reads anything.
  std::vector<DbfSwapFile> files;
  if (info.hasMemoFields) files.push_back({newMemo.name, memo.path()});
  files.push_back({newTable.name, tablePath});
  for (size_t i = 0; i < indexFiles.size(); ++i) files.push_back({copies.names[i], indexFiles[i]});
  bool committed = false;
  const KvStatus status = dbfCommitTableSwap(kvU(tablePath.c_str()), files, &committed);
  if (committed) {
    // The journal of the renames has them now, in the place of the journal
    // of work files.
    newMemo.keep = newTable.keep = copies.keep = true;
    intent.committed();
  }
  if (status != kvSuccess) return kvFailure;
  // Every index is new: a change some writer left half-kept in the old ones
  // no longer counts.
  DbfIndexMark mark;
  mark.setTable(kvU(tablePath.c_str()));
  if (mark.clear() != kvSuccess) return kvFailure;
  setAffectedRows(kept);
  return kvSuccess;
}
