// Opening an Excel 5 workbook and reading its records (xls_book_desc.h).
#include "drivers/excel/biff/xls_book_desc.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/excel5_message_ids.h"
#include "util/byte_order.h"
#include "util/os/bos.h"

namespace {

// The data bytes one Record holds, 1546 - 4 = 1542; a longer record's data is cut to this many
// bytes when copied.
constexpr uint32_t kRecordDataBytes = XlsCellBuffer::recordBytes - 4;

// Whether fetchRecord copies a type's data: the records the globals scan, a
// sheet scan and a row read look into.
bool keepsData(uint16_t type) {
  // For any type not listed here and not a cell record, fetchRecord copies no data (copied is 0).
  // The header is still read, and the caller still steps over the record by its full length.
  switch (type) {
    case biffBof:
    case biffName:
    case biffFormat:
    case biff1904:
    case biffFilePass:
    case biffXf:
    case biffBoundSheet:
    case biffMulRk:
      return true;
    default:
      return biffIsCellRecord(type);
  }
}

// A path as it is spelled on disk.
std::string diskName(const std::string& path) {
  unsigned char name[bosPathBytes];
  bosDiskName(kvU(path.c_str()), name);
  return kvC(name);
}

}  // namespace

// The path is appended only when a book is given; the result is always kvFailure, so callers can
// return it directly.
KvStatus xlsNotExcel(const XlsBookDesc* book) {
  addOdbcError(stateGeneral, msgXlsNotExcel);
  if (book) KvErrorKeeper::appendTextToLastError(kvU(diskName(book->path()).c_str()));
  return kvFailure;
}

KvStatus xlsOleFailure(int32_t result, const std::string& path) {
  const std::string name = diskName(path);
  switch (result) {
    case STG_E_INVALIDHEADER:
      addOdbcError(stateGeneral, msgXlsNotCompoundFile) << kvU(name.c_str());
      break;
    case STG_E_DOCFILECORRUPT:
    case STG_E_READFAULT:
      addOdbcError(stateGeneral, msgXlsDamagedWorkbook) << kvU(name.c_str());
      break;
    default:
      // Only the low 16 bits of the result are shown as the code.
      addOdbcError(stateGeneral, msgXlsOpenWorkbook) << uint32_t(uint32_t(result) & 0xFFFF) << kvU(name.c_str());
      break;
  }
  return kvFailure;
}

// ---------------------------------------------------------------- XlsCellBuffer

KvStatus XlsCellBuffer::fill(uint32_t offset) {
  OleStream& stream = book_->stream();
  // Cleared first, so a failed seek or read leaves no window that fetchRecord would reuse.
  loaded_ = false;
  int32_t result = stream.seek(offset, kvOleSeekSet, nullptr);
  uint32_t got = 0;
  // The read happens only after a successful seek. Near the stream's end, got can be less than
  // windowBytes, and fetchRecord checks every position against got.
  if (result == kvOleOk) result = stream.read(window_, windowBytes, &got);
  // Corrupt and read-fault results name the file through xlsOleFailure; any other failure gives
  // the read message with the result's low 16 bits.
  if (result == STG_E_DOCFILECORRUPT || result == STG_E_READFAULT) return xlsOleFailure(result, book_->path());
  if (result != kvOleOk) {
    addOdbcError(stateGeneral, msgXlsReadStream) << uint32_t(uint32_t(result) & 0xFFFF);
    return kvFailure;
  }
  loaded_ = true;
  windowStart_ = offset;
  windowBytesRead_ = got;
  return kvSuccess;
}

KvStatus XlsCellBuffer::fetchRecord(uint32_t offset, Record* record) {
  // The header and the whole record must lie in the stream: a record cut by
  // the end is no record, and the end without EOF is a damaged stream.
  if (uint64_t(offset) + 4 > book_->streamSize()) return xlsNotExcel(book_);
  // The window is reused only when the header lies in it, and then the whole record too. With
  // windowStart_ 1000, 2084 bytes read and offset 3000, the header ends at 2004; a length of 100
  // reaches 2104, beyond the window, so the window is refilled from 3000. The && keeps offset -
  // windowStart_ from being computed when offset is below windowStart_.
  bool inWindow = loaded_ && offset >= windowStart_ && uint64_t(offset - windowStart_) + 4 <= windowBytesRead_;
  if (inWindow) {
    uint16_t length = kvGetU16LE(window_ + (offset - windowStart_) + 2);
    inWindow = uint64_t(offset - windowStart_) + 4 + length <= windowBytesRead_;
  }
  // A refill starts the window at offset, so afterwards the record starts at window_[0].
  if (!inWindow && fill(offset) != kvSuccess) return kvFailure;
  const unsigned char* at = window_ + (offset - windowStart_);
  // A short read can still leave the header outside the window.
  if (uint64_t(offset - windowStart_) + 4 > windowBytesRead_) return xlsNotExcel(book_);
  record->type = kvGetU16LE(at);
  record->length = kvGetU16LE(at + 2);
  if (uint64_t(offset) + 4 + record->length > book_->streamSize()) return xlsNotExcel(book_);
  // Because windowBytes (2084) exceeds 4 + 1542, a window filled at offset can hold the header and
  // all copied data unless the read came up short.
  record->copied = keepsData(record->type) ? uint16_t(std::min<uint32_t>(record->length, kRecordDataBytes)) : 0;
  if (uint64_t(offset - windowStart_) + 4 + record->copied > windowBytesRead_) return xlsNotExcel(book_);
  std::memcpy(record->data, at + 4, record->copied);
  return kvSuccess;
}

// ---------------------------------------------------------------- XlsBookDesc

KvStatus XlsBookDesc::openWorkbook(const unsigned char* path) {
  unsigned char fullPath[bosPathBytes];
  uint32_t length = kvTextLength(path);
  // The text and its terminating NUL must fit; the memcpy below copies length + 1 bytes.
  if (length >= sizeof fullPath) {
    addOdbcError(stateGeneral, msgXlsNoWorkbook) << path;
    return kvFailure;
  }
  std::memcpy(fullPath, path, length + 1);
  if (bosfpath(fullPath) != kvSuccess) return kvFailure;
  try {
    // Kept before the storage is opened, so every later message can name the full path.
    path_ = kvC(fullPath);
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  std::unique_ptr<OleStorage> storage;
  int32_t result = OleStorage::open(fullPath, STGM_READ | STGM_SHARE_DENY_WRITE, &storage);
  if (result != kvOleOk) {
    // Not-found errors name the path as the caller gave it, not the full path.
    if (result == STG_E_FILENOTFOUND || result == STG_E_PATHNOTFOUND) {
      addOdbcError(stateGeneral, msgXlsNoWorkbook) << path;
      return kvFailure;
    }
    return xlsOleFailure(result, path_);
  }
  // The storage is kept only after it has opened.
  storage_ = std::move(storage);
  return openStream();
}

KvStatus XlsBookDesc::openStorage(std::unique_ptr<OleStorage> storage, const unsigned char* path) {
  try {
    path_ = kvC(path);
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  storage_ = std::move(storage);
  return openStream();
}

KvStatus XlsBookDesc::openStream() {
  int32_t result = storage_->openStream("Book", STGM_READ | STGM_SHARE_EXCLUSIVE, &stream_);
  if (result == STG_E_DOCFILECORRUPT || result == STG_E_READFAULT) return xlsOleFailure(result, path_);
  if (result != kvOleOk) {
    addOdbcError(stateGeneral, msgXlsOpenStream) << "Book" << uint32_t(uint32_t(result) & 0xFFFF);
    // Excel 97 and later name the stream Workbook (and write BIFF8 in it).
    std::unique_ptr<OleStream> later;
    // "Workbook" is probed only to add a hint to the message. The open fails either way, and the
    // probed stream is released when later goes out of scope.
    if (storage_->openStream("Workbook", STGM_READ | STGM_SHARE_EXCLUSIVE, &later) == kvOleOk)
      xlsAppendText(msgXlsLaterFormat) << kvU(path_.c_str());
    return kvFailure;
  }
  return scanGlobals();
}

KvStatus XlsBookDesc::scanGlobals() {
  // The reader lives on the heap: its window and record are 3.6 KB.
  std::unique_ptr<XlsCellBuffer> reader(new (std::nothrow) XlsCellBuffer(this));
  std::unique_ptr<XlsCellBuffer::Record> record(new (std::nothrow) XlsCellBuffer::Record);
  if (!reader || !record) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  try {
    uint32_t offset = 0;
    // depth is 1 inside the globals; only records at depth 1 are read.
    uint32_t depth = 0;  // nested BOF..EOF substreams are skipped whole
    // Each record moves the offset on by at least 4 bytes, and fetchRecord
    // fails past the stream's end: the loop ends.
    for (bool first = true;; first = false) {
      if (reader->fetchRecord(offset, record.get()) != kvSuccess) return kvFailure;
      const unsigned char* data = record->data;
      uint32_t bytes = record->copied;
      if (first && record->type != biffBof) return xlsNotExcel(this);
      if (record->type == biffBof) {
        // Every BOF, nested ones included, must carry the BIFF5 version, or the stream is refused.
        if (bytes < 2 || kvGetU16LE(data) != biff5Version) return xlsNotExcel(this);
        ++depth;
      } else if (record->type == biffEof) {
        // The EOF that closes the first BOF ends the scan.
        if (--depth == 0) return kvSuccess;
      } else if (depth == 1) {
        switch (record->type) {
          case biffName:
            if (addName(*record) != kvSuccess) return kvFailure;
            break;
          case biff1904:
            // Only the value 1 sets the flag; nothing clears it.
            if (bytes >= 2 && kvGetU16LE(data) == 1) date1904_ = true;
            break;
          case biffFilePass:
            addOdbcError(stateGeneral, msgXlsPassword);
            KvErrorKeeper::appendTextToLastError(kvU(diskName(path_).c_str()));
            return kvFailure;
          case biffBoundSheet:
            if (bytes < 4) return xlsNotExcel(this);
            // A sheet's number is its position in this list, which sheetOffset indexes.
            sheetOffsets_.push_back(kvGetU32LE(data));
            break;
          case biffXf:
            if (bytes < 4) return xlsNotExcel(this);
            xfFormats_.push_back(kvGetU16LE(data + 2));
            break;
          case biffFormat: {
            // The text, whose length is given by data[2], must lie within the copied bytes.
            if (bytes < 3 || 3u + data[2] > bytes) return xlsNotExcel(this);
            uint16_t index = kvGetU16LE(data);
            // Gaps are filled with xlsNumber: index 164 on an empty list gives 165 entries, 0 to
            // 163 of them NUMBER.
            if (index >= formatClasses_.size()) formatClasses_.resize(size_t(index) + 1, xlsNumber);
            formatClasses_[index] = biffFormatTextClass(data + 3, data[2]);
            break;
          }
          default:
            break;
        }
      }
      // The step uses the header's length, not the copied bytes, so records whose data was skipped
      // are stepped over whole.
      offset += 4 + record->length;
    }
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
}

KvStatus XlsBookDesc::addName(const XlsCellBuffer::Record& record) {
  const unsigned char* data = record.data;
  uint32_t bytes = record.copied;
  if (bytes < 14) return xlsNotExcel(this);
  uint16_t flags = kvGetU16LE(data);
  uint32_t nameChars = data[3];
  uint32_t formulaBytes = kvGetU16LE(data + 4);
  // The name text and the formula must lie within the copied bytes; a NAME cut at 1542 bytes fails
  // here.
  if (14 + nameChars + formulaBytes > bytes) return xlsNotExcel(this);
  const unsigned char* text = data + 14;
  const unsigned char* formula = text + nameChars;
  bool builtin = (flags & 0x0020) != 0;
  // Only names with flags exactly 0, or built-in names whose code byte is 4, are kept; the rest
  // are skipped without error.
  if (!(flags == 0 || (builtin && nameChars >= 1 && text[0] == 4))) return kvSuccess;
  if (kvGetU16LE(data + 6) != 0) return kvSuccess;  // local to one sheet
  // The formula needs at least 21 bytes: the 0x3B token and its 20 bytes of area.
  if (formulaBytes < 21 || formula[0] != 0x3B) return kvSuccess;
  const unsigned char* area = formula + 1;
  uint16_t firstSheet = kvGetU16LE(area + 10), lastSheet = kvGetU16LE(area + 12);
  uint16_t firstRow = kvGetU16LE(area + 14), lastRow = kvGetU16LE(area + 16);
  if (firstSheet != lastSheet) return kvSuccess;
  // Rows with bit 14 or 15 set are relative and are skipped.
  if (firstRow >= 0x4000 || lastRow >= 0x4000) return kvSuccess;
  XlsNameDesc name;
  name.sheet = firstSheet;
  name.firstRow = firstRow;
  name.lastRow = lastRow;
  name.firstColumn = area[18];
  name.lastColumn = area[19];
  // An area whose first row or column lies after its last is no area.
  if (name.firstRow > name.lastRow || name.firstColumn > name.lastColumn) return xlsNotExcel(this);
  name.name = builtin ? std::string("Database") : std::string(reinterpret_cast<const char*>(text), nameChars);
  names_.push_back(std::move(name));
  return kvSuccess;
}

// This is a linear search, so among duplicate names the first one wins.
const XlsNameDesc* XlsBookDesc::findName(const std::string& text) const {
  for (const XlsNameDesc& name : names_)
    if (name.name == text) return &name;
  return nullptr;
}

KvStatus XlsBookDesc::sheetOffset(const XlsNameDesc& name, uint32_t* offset) const {
  // A sheet number beyond the BOUNDSHEET count makes the workbook not Excel.
  if (name.sheet >= sheetOffsets_.size()) return xlsNotExcel(this);
  *offset = sheetOffsets_[name.sheet];
  return kvSuccess;
}

XlsType XlsBookDesc::formatClass(uint16_t xf) const {
  // An XF that is not in the list is taken as a number.
  if (xf >= xfFormats_.size()) return xlsNumber;
  uint16_t format = xfFormats_[xf];
  // Formats below 50 are resolved as built-ins, so a FORMAT record with an index below 50 has no
  // effect here.
  if (format < 50) return biffBuiltinFormatClass(format);
  // A format index beyond the FORMAT records seen is taken as a number.
  return format < formatClasses_.size() ? formatClasses_[format] : xlsNumber;
}
