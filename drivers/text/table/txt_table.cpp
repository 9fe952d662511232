// The text driver's tables; see txt_table.h.
#include "drivers/text/table/txt_table.h"

#include "base/convert/base_date.h"
#include "base/handles/base_error_list.h"
#include "drivers/text/connection/txt_connection.h"
#include "drivers/text/text_message_ids.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_rid.h"
#include "flat/connection/flat_values.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/byte_order.h"
#include "util/charsets/charset_oem.h"
#include "util/error_mark.h"
#include "util/os/bos.h"
#include "util/util_message_ids.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

enum : uint32_t {
  // Waits for the append lock another handle holds, as the dBASE driver's
  // locks wait: 20, 80, then 320 ms at a time, about ten seconds in all.
  appendLockAttempts = 34,
  // How far back from the end an append looks for the file's line end.
  txtLineEndLook = 4096,
};

uint16_t lockWaitMs(uint32_t attempt) { return attempt <= 1 ? 20 : attempt == 2 ? 80 : 320; }

bool isTextType(uint32_t type) { return type == flatItChar || type == flatItBinary; }

// A number written as text: blanks, a sign, digits with one point, an
// exponent; nothing else. Locale-free. The common form, at most 15 digits
// and 22 of them after the point, is the digits as an integer divided by a
// power of ten: both are exact doubles, so the quotient is the correctly
// rounded value from_chars would give.
bool parseNumber(std::string_view text, double* out) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  if (begin == end) return false;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  if (*first == '+') ++first;
  static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = first;
  const bool negative = p < last && *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;
  uint32_t count = 0, decimals = 0;
  bool point = false, plain = p < last;
  for (; p < last && plain; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits = digits * 10 + uint32_t(*p - '0');
      ++count;
      if (point) ++decimals;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      plain = false;
    }
  }
  if (plain && count > 0 && count <= 15 && decimals <= 22) {
    const double value = double(digits) / powers[decimals];
    *out = negative ? -value : value;
    return true;
  }
  auto result = std::from_chars(first, last, *out);
  return result.ec == std::errc() && result.ptr == last && std::isfinite(*out);
}

// Year, month and day of a value stored into a DATE column.
bool valueToDate(const unsigned char* bytes, uint32_t length, uint32_t type, int16_t* year, uint16_t* month,
                 uint16_t* day) {
  if (type == flatItDate || type == flatItTimestamp) {
    if (length < 6) return false;
    std::memcpy(year, bytes, 2);
    std::memcpy(month, bytes + 2, 2);
    std::memcpy(day, bytes + 4, 2);
    return BaseValidateDate(*year, *month, *day) == kvSuccess;
  }
  if (type == flatItChar) {
    DATE_STRUCT date{};
    if (BaseStrToDate(bytes, length, &date) != kvSuccess) return false;
    *year = date.year;
    *month = date.month;
    *day = date.day;
    return BaseValidateDate(*year, *month, *day) == kvSuccess;
  }
  double number = 0;
  if (!flatInternalToDouble(bytes, length, type, &number)) return false;
  if (number < baseFirstDayNumber || number > baseLastDayNumber + 1.0) return false;
  BaseJulianToDate(int32_t(number), year, month, day);
  return BaseValidateDate(*year, *month, *day) == kvSuccess;
}

}  // namespace

void txtSplitTablePath(const std::string& path, std::string* directory, std::string* name) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    directory->clear();
    *name = path;
    return;
  }
  *directory = path.substr(0, slash);
  *name = path.substr(slash + 1);
}

bool txtSameDefinition(const TxtTableDef& a, const TxtTableDef& b) {
  if (a.tableType != b.tableType || a.firstLineNames != b.firstLineNames || a.columns.size() != b.columns.size())
    return false;
  if (a.tableType == txtTableCharacter && a.delimiter != b.delimiter) return false;
  for (size_t i = 0; i < a.columns.size(); ++i) {
    const TxtColumnDef& x = a.columns[i];
    const TxtColumnDef& y = b.columns[i];
    if (x.name != y.name || x.type != y.type || x.precision != y.precision || x.scale != y.scale ||
        x.length != y.length || x.offset != y.offset || std::memcmp(x.mask, y.mask, sizeof(x.mask)) != 0)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------- TxtSharedField

TxtSharedField::~TxtSharedField() = default;
int16_t TxtSharedField::getFlatFieldType() {
  return def_.type == 'V' ? SQL_VARCHAR : def_.type == 'N' ? SQL_DOUBLE : SQL_DATE;
}
uint16_t TxtSharedField::getAttributes() { return def_.type == 'V' ? 8 : 0; }
int16_t TxtSharedField::isSearchable() { return def_.type == 'V' ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE; }
int16_t TxtSharedField::isUpdatable() { return 0; }

// ---------------------------------------------------------------- TxtSharedDesc

TxtSharedDesc::TxtSharedDesc(FlatConnection* connection, FlatFileDesc* reader) : FlatSharedDesc(connection, reader) {
  setKeyLength(txtRowKeyBytes);
  addFlags(flagProvisionalKeys);
}

TxtSharedDesc::~TxtSharedDesc() {
  if (file_) kvIgnoreStatus(bosFileClose(file_));  // nothing is buffered: every write went out checked
}

KvStatus TxtSharedDesc::open(const std::string& directory, const std::string& tableName, const TxtTableDef& def) {
  directory_ = directory;
  tableName_ = tableName;
  def_ = def;
  unsigned char path[bosPathBytes];
  if (bosJoinPath(path, kvU(directory.c_str()), kvU(def.file.c_str())) != kvSuccess) return kvFailure;
  if (bosFileOpen(path, bosOpenReadWrite, &file_) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    if (bosFileOpen(path, 0, &file_) != kvSuccess) {
      file_ = 0;
      const uint16_t number = KvErrorKeeper::getLastErrorNumber();
      if (number == kvMsgCannotOpenFile || number == kvMsgFileNotFound || number == kvMsgPathNotFound)
        resetLastErrorSqlState(stateTableNotFound);
      return kvFailure;
    }
    readOnly_ = true;
  }
  if (setIdentifiers(path) != kvSuccess || setQualifier(kvU(directory.c_str())) != kvSuccess) return kvFailure;
  for (const TxtColumnDef& column : def.columns) {
    auto* field = new TxtSharedField(column);
    if (!field) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    static const char* const typeNames[] = {"VARCHAR", "NUMERIC", "DATE"};
    const int which = column.type == 'V' ? 0 : column.type == 'N' ? 1 : 2;
    field->setSqlType(column.type == 'V' ? SQL_VARCHAR : column.type == 'N' ? SQL_NUMERIC : SQL_DATE);
    field->setPrecision(column.type == 'D' ? 10 : column.precision);
    field->setScale(column.type == 'N' ? column.scale : 0);
    if (field->setName(kvU(column.name.c_str())) != kvSuccess || field->setTypeName(kvU(typeNames[which])) != kvSuccess ||
        addColumn(field) != kvSuccess) {
      delete field;
      return kvFailure;
    }
    spans_.push_back(TxtColumnSpan{column.offset, column.length});
  }
  usable_ = true;
  return kvSuccess;
}

void TxtSharedDesc::setUndefined(const TxtTableDef* given) {
  undefined_ = true;
  given_.reset(given ? new TxtTableDef(*given) : nullptr);
}

bool TxtSharedDesc::takesDefinition(const TxtTableDef* given) const {
  // A table opened with a statement's definition reads the file as that
  // statement said, which need not be how the file reads by itself: a
  // statement giving none must not inherit it.
  if (!given || !given_) return !given && !given_;
  return txtSameDefinition(*given_, *given);
}

// ---------------------------------------------------------------- TxtFileSource

KvStatus TxtFileSource::read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) {
  return bosFileRead(file_, int64_t(offset), buffer, length, got);
}

KvStatus txtGuessFile(const std::string& directory, const std::string& file, const TxtGuessOptions& options,
                      const TxtTableDef* given, TxtTableDef* out) {
  unsigned char path[bosPathBytes];
  if (bosJoinPath(path, kvU(directory.c_str()), kvU(file.c_str())) != kvSuccess) return kvFailure;
  int number = 0;
  if (bosFileOpen(path, 0, &number) != kvSuccess) return kvFailure;
  TxtFileSource source;
  source.setFile(number);
  const KvStatus status = txtGuessTable(&source, options, given, out);
  kvIgnoreStatus(bosFileClose(number));  // opened for reading only
  return status;
}

// ---------------------------------------------------------------- TxtFileDesc

TxtFileDesc::TxtFileDesc() : reader_(&source_) {}
TxtFileDesc::~TxtFileDesc() = default;

KvStatus TxtFileDesc::attach() {
  TxtSharedDesc* shared = table();
  source_.setFile(shared->getFile());
  reader_.configure(shared->getDef().tableType, shared->getDef().delimiter, shared->getSpans());
  insert_.assign(shared->getSpans().size(), TxtOutValue());
  // The magnitude each numeric column's precision and scale leave room for.
  limits_.clear();
  for (const TxtColumnDef& c : shared->getDef().columns) limits_.push_back(std::pow(10.0, int(c.precision) - c.scale));
  started_ = false;
  return makeRid();
}

KvStatus TxtFileDesc::attachForCommit(TxtSharedDesc* shared) {
  shared_ = shared;
  return attach();
}

KvStatus TxtFileDesc::openDataFile(FlatConnection* connection, const unsigned char* name) {
  auto* txt = static_cast<TxtConnection*>(connection);
  std::string directory, tableName;
  txtSplitTablePath(kvC(name), &directory, &tableName);
  TxtIni ini;
  std::string section;
  if (ini.open(kvU(directory.c_str())) != kvSuccess || ini.findTable(kvU(tableName.c_str()), &section) != kvSuccess)
    return kvFailure;
  const bool undefined = section.empty();
  if (undefined) {
    // No definition: the file must exist (S0002 naming it). The table is
    // known by its whole file name, so that data.txt and data.csv stay
    // two tables.
    unsigned char path[bosPathBytes];
    if (bosJoinPath(path, kvU(directory.c_str()), kvU(tableName.c_str())) != kvSuccess) return kvFailure;
    if (!bosexist(path)) {
      addOdbcError(stateTableNotFound, msgTxtTableNotExist) << kvU(tableName.c_str());
      return kvFailure;
    }
    section = tableName;
  }
  for (FlatSharedDesc* s = connection->getSharedTables(); s; s = s->getNext()) {
    auto* open = static_cast<TxtSharedDesc*>(s);
    if (!open->isUsable() || open->isUndefined() != undefined ||
        strcasecmp(open->getDirectory().c_str(), directory.c_str()) != 0 ||
        strcasecmp(open->getTableName().c_str(), section.c_str()) != 0)
      continue;
    if (undefined && !open->takesDefinition(given_.get())) continue;
    if (open->getUserMask() == FlatSharedDesc::allUsers) {
      addFlatError(stateGeneral, msgSharedOpenLimit) << kvU(section.c_str());
      return kvFailure;
    }
    shared_ = open;
    return attach();
  }
  TxtTableDef def;
  if (undefined) {
    if (txt->defineUndefined(directory, tableName, given_.get(), &def) != kvSuccess) return kvFailure;
    def.file = tableName;
  } else {
    if (ini.readTable(section, &def) != kvSuccess) return kvFailure;
    if (def.columns.empty()) {
      addOdbcError(stateGeneral, msgTxtNoDefinition);
      return kvFailure;
    }
  }
  auto* shared = new TxtSharedDesc(connection, this);
  if (!shared) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (undefined) shared->setUndefined(given_.get());
  if (shared->open(directory, section, def) != kvSuccess) return kvFailure;
  if (attach() != kvSuccess) return kvFailure;
  if (def.firstLineNames) {
    uint64_t start = 0;
    if (reader_.skipFirstLine(&start) != kvSuccess) return kvFailure;
    shared->setDataStart(start);
  } else {
    // A byte-order mark is no part of the first row.
    uint32_t bom = 0;
    if (txtByteOrderMark(&source_, &bom) != kvSuccess) return kvFailure;
    shared->setDataStart(bom);
  }
  return kvSuccess;
}

KvStatus TxtFileDesc::getMaxRecords(uint32_t* out) {
  // Rows are lines: their count is not known without reading them all.
  if (out) *out = 0xFFFFFFFFu;
  return kvSuccess;
}

void TxtFileDesc::setRowKey(uint64_t offset) {
  unsigned char key[txtRowKeyBytes];
  for (uint32_t i = 0; i < txtRowKeyBytes; ++i) key[i] = uint8_t(offset >> (56 - 8 * i));
  rid_->set(key);
}

bool TxtFileDesc::rowOfKey(FlatRid* rid, uint64_t* offset) const {
  if (!rid || rid->getState() == ridNoRecord) return false;
  const auto* key = static_cast<const unsigned char*>(rid->get());
  if (!key || key[0] == 0xFF) return false;
  uint64_t value = 0;
  for (uint32_t i = 0; i < txtRowKeyBytes; ++i) value = value << 8 | key[i];
  *offset = value;
  return true;
}

KvStatus TxtFileDesc::resetToFirstRecord() {
  started_ = false;
  // Other programs may have appended since: the scan reads the file anew.
  reader_.invalidate();
  return kvSuccess;
}

KvStatus TxtFileDesc::followFile(uint64_t offset) {
  const uint64_t serial = static_cast<TxtConnection*>(table()->getConnection())->getReadSerial();
  if (serial == readSerial_) return kvSuccess;
  // A row the window does not hold is read from the file as it is now.
  if (reader_.holds(offset)) {
    int64_t size = 0;
    if (bosFileSize(table()->getFile(), &size) != kvSuccess) return kvFailure;
    reader_.fileSizeIs(uint64_t(size));
  }
  readSerial_ = serial;
  return kvSuccess;
}

KvStatus TxtFileDesc::readNextRec(uint16_t* found) {
  *found = 0;
  if (!started_) {
    position_ = table()->getDataStart();
    reader_.invalidate();
    started_ = true;
  }
  if (followFile(position_) != kvSuccess) return kvFailure;
  insertRow_ = false;
  const FlatScanFilter* filter = getScanFilter();
  for (uint32_t passedOver = 0;; ++passedOver) {
    int got = 0;
    if (reader_.readRow(position_, &got) != kvSuccess) return kvFailure;
    if (!got) return kvSuccess;
    position_ = reader_.nextOffset();
    // A row that certainly fails the engine's filter is not delivered, up
    // to a run of them, after which one goes up for the engine's abort
    // poll (it fails there too).
    if (filter && passedOver < flatScanFilterRun && scanFilterFails(*filter)) {
      ++filter->passedOver;
      continue;
    }
    break;
  }
  setRowKey(reader_.rowOffset());
  *found = 1;
  return kvSuccess;
}

KvStatus TxtFileDesc::countRecords(uint64_t* count, bool* counted) {
  *count = 0;
  *counted = false;
  // Other programs may have changed the file since it was last read.
  reader_.invalidate();
  started_ = false;
  insertRow_ = false;
  for (uint64_t at = table()->getDataStart();;) {
    int got = 0;
    if (reader_.readRow(at, &got) != kvSuccess) return kvFailure;
    if (!got) break;
    at = reader_.nextOffset();
    ++*count;
    if ((*count & 0xFFF) == 0 && flatAbortRequested(uint32_t(*count >> 12))) return kvFailure;
  }
  *counted = true;
  return kvSuccess;
}

bool TxtFileDesc::scanFilterFails(const FlatScanFilter& filter) {
  const TxtTableDef& def = table()->getDef();
  FlatScanValue values[flatPreparedTerms];
  // Text of an OEM table in the ANSI code page, as getFieldData gives it.
  unsigned char converted[flatEvalReadLimit];
  uint32_t convertedBytes = 0;
  for (uint8_t t = 0; t < filter.termCount && t < flatPreparedTerms; ++t) {
    const uint16_t column = filter.terms[t].column;
    if (column >= def.columns.size()) return false;
    FlatScanValue& value = values[t];
    value = FlatScanValue{flatScanValueUntold, 0, nullptr, 0};
    const std::string_view text = reader_.value(column);
    // A value the file held more of is getFieldData's to report.
    if (reader_.isCut(column)) return false;
    if (text.empty()) {
      value.kind = flatEvalNull;
      continue;
    }
    switch (def.columns[column].type) {
      case 'N': {
        double number = 0;
        // Text that is no number, or one out of the column's range, fails
        // the statement there.
        if (!parseNumber(text, &number) || std::fabs(number) >= limits_[column]) return false;
        value = FlatScanValue{flatEvalNumber, number, nullptr, 0};
        break;
      }
      case 'D': {
        int16_t year = 0;
        uint16_t month = 0, day = 0;
        KvErrorMark mark;
        if (txtParseDate(kvU(text.data()), uint32_t(text.size()), def.columns[column].mask, &year, &month, &day) !=
            kvSuccess) {
          mark.dropNew();
          return false;
        }
        value = FlatScanValue{flatEvalDate, double(BaseDateToJulian(year, month, day)), nullptr, 0};
        break;
      }
      default: {
        const unsigned char* bytes = kvU(text.data());
        if (def.oem) {
          if (text.size() > sizeof converted - convertedBytes) return false;
          kvOemToAnsi(converted + convertedBytes, bytes, uint32_t(text.size()));
          bytes = converted + convertedBytes;
          convertedBytes += uint32_t(text.size());
        }
        value = FlatScanValue{flatEvalText, 0, bytes, uint32_t(text.size())};
        break;
      }
    }
  }
  return flatScanFilterFails(filter, values);
}

KvStatus TxtFileDesc::readRecord(GetRecRetType* out) {
  uint64_t offset = 0;
  if (!rowOfKey(rid_, &offset)) {
    *out = getRecPastEnd;
    return kvSuccess;
  }
  insertRow_ = false;
  if (const AheadRow* row = takeAhead(offset)) {
    if (row->state == aheadGone) {
      *out = getRecGone;
      return kvSuccess;
    }
    reader_.useRow(aheadBytes_.data() + row->at, row->size, row->state == aheadPlain, row->offset, row->next);
    *out = getRecFound;
    return kvSuccess;
  }
  int got = 0;
  if (followFile(offset) != kvSuccess || reader_.rereadRow(offset, &got) != kvSuccess) return kvFailure;
  *out = !got ? getRecPastEnd : reader_.rowOffset() == offset ? getRecFound : getRecGone;
  return kvSuccess;
}

namespace {

// A carried value: its length (2 bytes, little-endian), whether it was cut
// (1 byte), then the column's length of bytes.
enum : uint32_t { carriedHead = 3 };

}  // namespace

uint32_t TxtFileDesc::carriedBytes(const uint16_t* columns, uint16_t count) {
  const std::vector<TxtColumnSpan>& spans = table()->getSpans();
  uint32_t bytes = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (columns[i] >= spans.size() || spans[columns[i]].length > 0xFFFF) return 0;
    bytes += carriedHead + spans[columns[i]].length;
  }
  return bytes;
}

KvStatus TxtFileDesc::beginCarry() { return bosFileStampOf(table()->getFile(), &carryStamp_); }

KvStatus TxtFileDesc::carryHolds(bool* holds) {
  BosFileStamp seen;
  if (bosFileStampOf(table()->getFile(), &seen) != kvSuccess) return kvFailure;
  *holds = bosFileStampStillHolds(carryStamp_, seen) != 0;
  if (*holds) carryStamp_ = seen;
  return kvSuccess;
}

KvStatus TxtFileDesc::packCarried(const uint16_t* columns, uint16_t count, uint8_t* out) {
  const std::vector<TxtColumnSpan>& spans = table()->getSpans();
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t column = columns[i];
    const uint32_t room = spans[column].length;
    const std::string_view text = insertRow_ ? std::string_view(insert_[column].text) : reader_.value(column);
    const bool cut = !insertRow_ && reader_.isCut(column);
    const uint32_t size = uint32_t(text.size() < room ? text.size() : room);
    kvPutU16LE(out, uint16_t(size));
    out[2] = cut || size < text.size() ? 1 : 0;
    std::memcpy(out + carriedHead, text.data(), size);
    std::memset(out + carriedHead + size, 0, room - size);
    out += carriedHead + room;
  }
  return kvSuccess;
}

KvStatus TxtFileDesc::unpackCarried(const uint16_t* columns, uint16_t count, const uint8_t* in, bool* held) {
  *held = true;
  const std::vector<TxtColumnSpan>& spans = table()->getSpans();
  uint64_t offset = 0;
  if (!rowOfKey(rid_, &offset)) offset = 0;
  insertRow_ = false;
  carried_.assign(in, in + carriedBytes(columns, count));
  carriedData_.resize(count);
  carriedSizes_.resize(count);
  carriedCut_.resize(count);
  const char* at = carried_.data();
  for (uint16_t i = 0; i < count; ++i) {
    carriedSizes_[i] = kvGetU16LE(reinterpret_cast<const uint8_t*>(at));
    carriedCut_[i] = at[2] != 0 ? 1 : 0;
    carriedData_[i] = at + carriedHead;
    at += carriedHead + spans[columns[i]].length;
  }
  reader_.useValues(columns, count, carriedData_.data(), carriedSizes_.data(), carriedCut_.data(), offset);
  return kvSuccess;
}

namespace {

// The row bytes a read ahead keeps at once, about.
constexpr uint64_t kAheadBytes = 4u << 20;
// How far past the next row the held row asked for may be: the engine
// skips a row of a sorted result only when its change log says the row is
// gone.
constexpr size_t kAheadSkip = 64;

}  // namespace

void TxtFileDesc::dropAhead() {
  ahead_.clear();
  aheadBytes_.clear();
  aheadNext_ = 0;
}

const TxtFileDesc::AheadRow* TxtFileDesc::takeAhead(uint64_t offset) {
  const size_t end = std::min(ahead_.size(), aheadNext_ + kAheadSkip);
  for (size_t i = aheadNext_; i < end; ++i) {
    if (ahead_[i].offset != offset) continue;
    aheadNext_ = i + 1;
    return ahead_[i].state == aheadNotHeld ? nullptr : &ahead_[i];
  }
  return nullptr;
}

KvStatus TxtFileDesc::readAhead(const uint8_t* images, uint32_t count, uint32_t* taken) {
  *taken = count;
  dropAhead();
  if (count == 0) return kvSuccess;
  try {
    // As many rows as about kAheadBytes of rows of the longest length seen.
    const uint64_t rowBytes = std::max<uint64_t>(reader_.longestRow(), 16);
    const uint32_t held = uint32_t(std::min<uint64_t>(count, std::max<uint64_t>(kAheadBytes / rowBytes, 1)));
    ahead_.resize(held);
    std::vector<uint32_t> order;
    order.reserve(held);
    // An image is the identifier's state byte, then the row's key.
    const uint16_t imageBytes = table()->getRidImageLength();
    for (uint32_t k = 0; k < held; ++k) {
      const uint8_t* image = images + size_t(k) * imageBytes;
      // A row of the transaction's own (not yet in the file) is left to
      // readRecord.
      ahead_[k].offset = ~uint64_t(0);
      if (imageBytes != txtRowKeyBytes + 1 || image[0] != ridRecord || image[1] == 0xFF) continue;
      uint64_t offset = 0;
      for (uint32_t i = 1; i <= txtRowKeyBytes; ++i) offset = offset << 8 | image[i];
      ahead_[k].offset = offset;
      order.push_back(k);
    }
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return ahead_[a].offset < ahead_[b].offset; });
    // The rows are read in file order, each read reaching the rows that
    // follow within a window, so that gaps between them are not read.
    reader_.invalidate();
    const uint64_t window = TxtRowReader::defaultWindowBytes;
    size_t reach = 0;
    for (size_t j = 0; j < order.size(); ++j) {
      AheadRow& row = ahead_[order[j]];
      if (j > 0 && ahead_[order[j - 1]].offset == row.offset) {
        row = ahead_[order[j - 1]];
        continue;
      }
      const uint64_t longest = std::max<uint64_t>(reader_.longestRow(), TxtRowReader::firstRereadBytes);
      if (reach < j) reach = j;
      while (reach + 1 < order.size() && ahead_[order[reach + 1]].offset - row.offset + longest <= window) ++reach;
      const uint64_t span = ahead_[order[reach]].offset - row.offset + longest;
      int got = 0;
      if (reader_.readRowWith(row.offset, uint32_t(std::min(span, window)), &got) != kvSuccess) return kvFailure;
      const unsigned char* bytes = nullptr;
      uint32_t size = 0;
      bool plain = false;
      if (!got || reader_.rowOffset() != row.offset) {
        row.state = aheadGone;
      } else if (reader_.rowBytes(&bytes, &size, &plain) && aheadBytes_.size() + size <= 2 * kAheadBytes) {
        // Rows beyond the room (longer than the rows seen before) and rows
        // longer than the window are read by their readRecord.
        row.at = uint32_t(aheadBytes_.size());
        row.size = size;
        row.next = reader_.nextOffset();
        row.state = plain ? aheadPlain : aheadRules;
        aheadBytes_.insert(aheadBytes_.end(), bytes, bytes + size);
      }
    }
    *taken = held;
  } catch (const std::bad_alloc&) {
    // Without the memory each row is read by its readRecord, as ever.
    dropAhead();
    *taken = count;
  }
  return kvSuccess;
}

namespace {

// A value as a message shows it: its first 40 bytes.
std::string shownValue(std::string_view text) {
  std::string shown(text.substr(0, 40));
  if (text.size() > 40) shown += "...";
  return shown;
}

}  // namespace

std::string TxtFileDesc::lineOf(uint64_t offset) {
  // The line ends before the row, counted afresh: only a message asks.
  KvErrorMark mark;
  uint64_t line = 1;
  std::vector<unsigned char> piece(TxtRowReader::defaultWindowBytes);
  for (uint64_t at = 0; at < offset;) {
    uint32_t got = 0;
    const uint32_t want = uint32_t(std::min<uint64_t>(piece.size(), offset - at));
    if (source_.read(at, piece.data(), want, &got) != kvSuccess || got == 0) {
      mark.dropNew();
      return "(unknown)";
    }
    line += uint64_t(std::count(piece.begin(), piece.begin() + got, '\n'));
    at += got;
  }
  return std::to_string(line);
}

KvStatus TxtFileDesc::getFieldData(uint16_t column, void* buffer, int32_t* length, uint16_t bufferSize,
                                   uint8_t* kind) {
  if (column >= reader_.columnCount()) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  // The row being inserted (or a pending insert of the transaction) is
  // the insert buffer, in the file's form.
  const std::string_view text = insertRow_ ? std::string_view(insert_[column].text) : reader_.value(column);
  const bool cut = !insertRow_ && reader_.isCut(column);
  const TxtColumnDef& def = table()->getDef().columns[column];
  if (text.empty()) {
    *kind = flatValueNull;
    *length = 0;
    return kvSuccess;
  }
  switch (def.type) {
    case 'D': {
      int16_t year = 0;
      uint16_t month = 0, day = 0;
      if (txtParseDate(kvU(text.data()), uint32_t(text.size()), def.mask, &year, &month, &day) != kvSuccess) {
        KvErrorKeeper::clearLastError();
        addOdbcError(stateSyntax, msgTxtBadDate) << kvU(std::string(text).c_str());
        return kvFailure;
      }
      const double number = double(BaseDateToJulian(year, month, day));
      if (bufferSize < sizeof(number)) break;
      std::memcpy(buffer, &number, sizeof(number));
      *length = sizeof(number);
      *kind = flatValueDate;
      return kvSuccess;
    }
    case 'N': {
      double number = 0;
      if (!parseNumber(text, &number)) {
        const std::string shown = shownValue(text), line = lineOf(reader_.rowOffset());
        addOdbcError(stateAssignment, msgTxtNotNumber) << shown.c_str() << line.c_str() << def.name.c_str();
        return kvFailure;
      }
      // A number the file holds more digits of than the column keeps is
      // out of its range too, never the number its first digits make.
      if (cut || std::fabs(number) >= limits_[column]) {
        const std::string shown = shownValue(text) + (cut ? "..." : ""), line = lineOf(reader_.rowOffset());
        addOdbcError(stateNumericRange, msgTxtNumberRange) << shown.c_str() << line.c_str() << def.name.c_str()
                                                           << uint32_t(def.precision) << uint32_t(def.scale);
        return kvFailure;
      }
      if (bufferSize < sizeof(number)) break;
      std::memcpy(buffer, &number, sizeof(number));
      *length = sizeof(number);
      *kind = flatValueDouble;
      return kvSuccess;
    }
    default: {
      if (text.size() + 1 > bufferSize) break;
      auto* out = static_cast<unsigned char*>(buffer);
      if (table()->getDef().oem) kvOemToAnsi(out, kvU(text.data()), uint32_t(text.size()));
      else std::memcpy(out, text.data(), text.size());
      out[text.size()] = 0;
      *length = int32_t(text.size() + 1);
      *kind = flatValueText;
      // The file held more than the column keeps: a width the guess made
      // is refused, naming the line; one the definition gives cuts.
      if (cut && def.guessed) {
        const std::string line = lineOf(reader_.rowOffset());
        addOdbcError(stateRightTruncation, msgTxtGuessTooNarrow) << line.c_str() << def.name.c_str()
                                                                 << uint32_t(def.precision);
        return kvFailure;
      }
      if (cut) addOdbcWarning(stateTruncated);
      return kvSuccess;
    }
  }
  addOdbcError(stateRightTruncation);
  return kvFailure;
}

KvStatus TxtFileDesc::getRecordID(void* out) {
  rid_->fullGet(out);
  return kvSuccess;
}

KvStatus TxtFileDesc::setRecordID() { return kvSuccess; }

KvStatus TxtFileDesc::setRecordPosition() {
  GetRecRetType state = getRecFound;
  if (readRecord(&state) != kvSuccess) return kvFailure;
  if (state != getRecFound) {
    addFlatError(stateGeneral, msgRecordLockGone);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus TxtFileDesc::formatValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType,
                                  std::string* out, bool* rounded) {
  out->clear();
  if (rounded) *rounded = false;
  if (column >= table()->getDef().columns.size()) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  if (!value) return kvSuccess;
  const TxtColumnDef& def = table()->getDef().columns[column];
  const auto* bytes = static_cast<const unsigned char*>(value);
  switch (def.type) {
    case 'D': {
      int16_t year = 0;
      uint16_t month = 0, day = 0;
      if (!valueToDate(bytes, length, internalType, &year, &month, &day)) {
        addOdbcError(stateDatetimeOverflow);
        return kvFailure;
      }
      std::vector<unsigned char> text(def.length + 1);
      if (txtWriteDate(def.mask, year, month, day, text.data(), uint32_t(text.size())) != kvSuccess) return kvFailure;
      *out = kvC(text.data());
      return kvSuccess;
    }
    case 'N': {
      double number = 0;
      bool ok = false;
      if (isTextType(internalType)) {
        std::string text(reinterpret_cast<const char*>(bytes), length);
        if (text.find_first_not_of(' ') == std::string::npos) return kvSuccess;
        ok = parseNumber(text, &number);
      } else if (internalType != flatItDate && internalType != flatItTime && internalType != flatItTimestamp) {
        ok = flatInternalToDouble(bytes, length, internalType, &number) != 0 && std::isfinite(number);
      }
      if (!ok) {
        addOdbcError(stateAssignment);
        return kvFailure;
      }
      // Written with the column's scale (rounded to it); a value whose
      // integer digits the precision cannot hold is refused.
      char text[64];
      std::snprintf(text, sizeof(text), "%.*f", int(def.scale), number);
      std::string digits = text;
      size_t integer = digits.find('.') == std::string::npos ? digits.size() : digits.find('.');
      if (digits[0] == '-') --integer;
      if (std::fabs(number) >= std::pow(10.0, int(def.precision) - def.scale) ||
          integer + size_t(def.scale) > def.precision + 1 || digits.size() > def.length) {
        addOdbcError(stateNumericRange);
        return kvFailure;
      }
      // Decimals beyond the scale were rounded away when the digits
      // written read back as another number.
      double written = 0;
      if (rounded) *rounded = !parseNumber(digits, &written) || written != number;
      *out = digits;
      return kvSuccess;
    }
    default: {
      std::string text;
      if (isTextType(internalType)) {
        text.assign(reinterpret_cast<const char*>(bytes), length);
      } else {
        double number = 0;
        if (internalType == flatItDate || internalType == flatItTime || internalType == flatItTimestamp ||
            !flatInternalToDouble(bytes, length, internalType, &number)) {
          addOdbcError(stateAssignment);
          return kvFailure;
        }
        char digits[64];
        std::snprintf(digits, sizeof(digits), "%.15g", number);
        text = digits;
      }
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
      // A value longer than its column would come back cut: refused, and
      // nothing is written.
      const uint32_t room = def.precision && def.precision < def.length ? def.precision : def.length;
      if (text.size() > room) {
        addOdbcError(stateRightTruncation);
        return kvFailure;
      }
      if (text.find('\0') != std::string::npos) {
        addOdbcError(stateAssignment);
        return kvFailure;
      }
      if (table()->getDef().oem && !text.empty()) kvAnsiToOem(kvU(&text[0]), kvU(&text[0]), uint32_t(text.size()));
      *out = text;
      return kvSuccess;
    }
  }
}

KvStatus TxtFileDesc::checkValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType) {
  // The engine checks each value once, when the statement gives it: the
  // warning of a rounded number is posted here, not again when it is
  // written.
  std::string ignored;
  bool rounded = false;
  if (formatValue(column, value, length, internalType, &ignored, &rounded) != kvSuccess) return kvFailure;
  if (rounded) addOdbcWarning(stateFractionalTruncation);
  return kvSuccess;
}

KvStatus TxtFileDesc::updateColumn(uint16_t column, const void* value, uint32_t length, uint32_t internalType) {
  std::string text;
  if (formatValue(column, value, length, internalType, &text) != kvSuccess) return kvFailure;
  insert_[column].type = table()->getDef().columns[column].type;
  insert_[column].text = text;
  return kvSuccess;
}

KvStatus TxtFileDesc::initializeForInsert() {
  insertRow_ = true;
  const TxtTableDef& def = table()->getDef();
  for (size_t i = 0; i < insert_.size(); ++i) {
    insert_[i].type = def.columns[i].type;
    insert_[i].text.clear();
  }
  return kvSuccess;
}

KvStatus TxtFileDesc::appendRow(const std::string& row, uint64_t* rowOffset) {
  const int file = table()->getFile();
  int64_t size = 0;
  if (bosFileSize(file, &size) != kvSuccess) return kvFailure;
  // A ^Z at the end is where the data ends: the row replaces it. A last
  // line without its line end gets one first, or the row would join it.
  uint64_t at = uint64_t(size);
  unsigned char tail[64];
  while (at > 0) {
    const uint32_t want = uint32_t(at < sizeof(tail) ? at : sizeof(tail));
    uint32_t got = 0;
    if (bosFileRead(file, int64_t(at - want), tail, want, &got) != kvSuccess) return kvFailure;
    uint32_t i = got;
    while (i > 0 && tail[i - 1] == txtEndOfFileMark) --i;
    at -= got - i;
    if (i > 0 || got == 0) break;
  }
  // The row takes the line end of the file's last line end: LF alone in a
  // file written that way, else CR LF.
  std::string lineEnd = "\r\n";
  bool endsInLineEnd = false;
  if (at > 0) {
    unsigned char before[txtLineEndLook];
    const uint32_t want = uint32_t(at < sizeof(before) ? at : sizeof(before));
    uint32_t got = 0;
    if (bosFileRead(file, int64_t(at - want), before, want, &got) != kvSuccess) return kvFailure;
    endsInLineEnd = got > 0 && before[got - 1] == '\n';
    for (uint32_t i = got; i > 0; --i) {
      if (before[i - 1] != '\n') continue;
      if (i == 1 ? want == at : before[i - 2] != '\r') lineEnd = "\n";
      break;
    }
  }
  std::string bytes;
  if (at > 0 && !endsInLineEnd) bytes = lineEnd;
  const size_t rowStart = bytes.size();
  bytes += row;
  if (lineEnd.size() == 1 && bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
    bytes.erase(bytes.size() - 2, 1);
  if (bosFileWrite(file, int64_t(at), bytes.data(), uint32_t(bytes.size())) != kvSuccess) return kvFailure;
  // The ^Z written over may have been followed by more of them.
  if (at + bytes.size() < uint64_t(size)) {
    std::string blanks(size_t(uint64_t(size) - at - bytes.size()), '\n');
    if (bosFileWrite(file, int64_t(at + bytes.size()), blanks.data(), uint32_t(blanks.size())) != kvSuccess)
      return kvFailure;
  }
  *rowOffset = at + rowStart;
  return kvSuccess;
}

KvStatus TxtFileDesc::writeRecord(uint16_t mode) {
  if (mode != flatWriteAppend) {
    addOdbcError(stateNotCapable);
    return kvFailure;
  }
  if (table()->isReadOnly()) {
    addFlatError(stateGeneral, msgTableReadOnly);
    return kvFailure;
  }
  std::string row;
  txtFormatRow(table()->getDef().tableType, table()->getDef().delimiter, table()->getSpans(), insert_, &row);
  const int file = table()->getFile();
  bool locked = false;
  for (uint32_t attempt = 1;; ++attempt) {
    if (bosRegionLock(file, 0, txtAppendLockOffset, 1) == kvSuccess) {
      locked = true;
      break;
    }
    const uint16_t number = KvErrorKeeper::getLastErrorNumber();
    KvErrorKeeper::clearLastError();
    // Where the system keeps no locks the row is written without one.
    if (number == kvMsgNoShare) break;
    if (attempt >= appendLockAttempts || bosRegionHeldInProcess(file, txtAppendLockOffset, 1)) {
      addFlatError(stateGeneral, msgRecordLocked);
      return kvFailure;
    }
    bossleep(lockWaitMs(attempt));
  }
  uint64_t offset = 0;
  dropAhead();
  KvStatus status = appendRow(row, &offset);
  if (locked && bosRegionLock(file, 1, txtAppendLockOffset, 1) != kvSuccess) KvErrorKeeper::clearLastError();
  reader_.invalidate();
  if (status != kvSuccess) return kvFailure;
  setRowKey(offset);
  return kvSuccess;
}
