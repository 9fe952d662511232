// The optimizer's use of the dBASE driver's indexes: which index may be
// read (indexEligible), the plan object and its record-number list
// (DbfOptDesc, dbf_opt_desc.h), the ends of a range as the optimizer loads
// them (loadKeyBuffer), and the walk of the range (evaluateOptDesc).
//
// The engine tests every record a plan delivers against the whole WHERE
// clause, so a range only has to hold every record that can qualify: where
// a key's order does not follow the values' order (UPPER and LOWER pieces,
// STR of a negative number, the text form of .NTX numbers and dates, a
// character set conversion that reorders characters), the range is cut
// back to the key fields before that piece, or read whole. Ends are read
// inclusive; only a text end the optimizer made exclusive (a raised
// prefix, or "<" on a text) stays so.
//
// Keys are made the way key upkeep makes them: each piece's text from the
// value (STR, DTOS, UPPER and LOWER through the engine's evaluator, as
// the KEY expression computes them), the pieces joined, and the index's
// own makeKey (character set, padding, .NTX inversion). A range end fixes
// only a prefix of the key; the rest of the key is filled with the byte
// that sorts first (or last) in the index's order, so that every key with
// that prefix lies inside the range.
#include "drivers/dbase/index/dbf_opt_desc.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/clipper/dbf_ntx.h"
#include "drivers/dbase/index/dbf_index_desc.h"
#include "drivers/dbase/index/dbf_index_open.h"
#include "drivers/dbase/locks/dbf_locks.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_rid.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_evaluator.h"
#include "util/byte_order.h"
#include "util/memory/ram.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- DbfOptDesc

DbfOptDesc::DbfOptDesc() = default;

DbfOptDesc::~DbfOptDesc() { delete spill_; }

void DbfOptDesc::reset() {
  count_ = 0;
  readBlockNumber_ = 0xFFFFFFFF;
  if (spill_) spill_->tmpTruncate();
  evaluated = false;
  recordRange = false;
  rangeFirst = 1;
  rangeLast = 0;
  pagesRead = 0;
  keysRead = 0;
}

std::vector<DbfOptDesc::EndValue>* DbfOptDesc::valuesOf(const FlatOptBnd* bound) {
  if (bound == &low) return &lowValues_;
  if (bound == &high) return &highValues_;
  return nullptr;
}

KvStatus DbfOptDesc::append(uint32_t record) {
  const uint32_t at = count_ % blockEntries;
  if (at == 0 && count_ > 0) {
    // The tail block is full: it goes to the store, whose offsets start at
    // 4 (offset 0 is never handed out).
    if (!spill_) {
      spill_ = new KvTmpFile(uint16_t(listCacheBytes));
      if (!spill_) {
        KvErrorKeeper::addMemoryError();
        return kvFailure;
      }
    }
    const uint32_t block = count_ / blockEntries - 1;
    if (count_ >= 0x3FFFFF00u) {
      addOdbcError(stateMemory);
      return kvFailure;
    }
    uint8_t bytes[blockEntries * 4];
    for (uint32_t i = 0; i < blockEntries; ++i) kvPutU32LE(bytes + 4 * i, tail_[i]);
    if (spill_->tmpWrite(4 + block * blockEntries * 4, bytes, sizeof(bytes)) != kvSuccess) return kvFailure;
  }
  tail_[at] = record;
  ++count_;
  return kvSuccess;
}

KvStatus DbfOptDesc::entryAt(uint32_t i, uint32_t* record) {
  const uint32_t block = i / blockEntries;
  const uint32_t lastBlock = count_ ? (count_ - 1) / blockEntries : 0;
  if (block == lastBlock) {
    *record = tail_[i % blockEntries];
    return kvSuccess;
  }
  if (block != readBlockNumber_) {
    uint8_t bytes[blockEntries * 4];
    if (!spill_ || spill_->tmpRead(4 + block * blockEntries * 4, bytes, sizeof(bytes)) != kvSuccess) return kvFailure;
    for (uint32_t k = 0; k < blockEntries; ++k) readBlock_[k] = kvGetU32LE(bytes + 4 * k);
    readBlockNumber_ = block;
  }
  *record = readBlock_[i % blockEntries];
  return kvSuccess;
}

// ---------------------------------------------------------------- the index's side

namespace {

bool isTextType(int16_t type) { return type == SQL_CHAR || type == SQL_VARCHAR; }

// The bytes that sort first and last in the index's order. .NTX compares
// its stored bytes upward in both directions (a descending index inverts
// the bytes); the other formats store keys as made and run a descending
// index from high to low.
void fillBytes(const DbfIndexDesc* index, uint8_t* first, uint8_t* last) {
  const bool reversed = index->isDescending() && index->getFile() && index->getFile()->getKind() != dbfIndexNtx;
  *first = reversed ? 0xFF : 0x00;
  *last = reversed ? 0x00 : 0xFF;
}

bool isNtx(const DbfIndexDesc* index) { return index->getFile() && index->getFile()->getKind() == dbfIndexNtx; }

}  // namespace

void DbfIndexDesc::markKeyOrder() {
  const bool intl = (flags & indexIntlSort) != 0;
  for (uint16_t k = 0; k < keyCount; ++k) {
    auto* key = static_cast<DbfKeyField*>(keys[k]);
    // The engine exchanges a range's ends on descending keys: the flag
    // follows the index.
    if (isDescending()) key->flags |= FlatKeyField::keyDescending;
    else key->flags &= ~uint32_t(FlatKeyField::keyDescending);
    bool transformed = key->pieceKind != dbfPiecePlain;
    if (isNtx(this) && keyType_ != 'C') transformed = true;  // numbers and dates stored as text
    if (keyType_ == 'C' && !isTextType(key->sqlType)) transformed = true;
    if (transformed) key->flags |= FlatKeyField::keyDriverBit1;
    if (intl && isTextType(key->sqlType)) key->flags |= FlatKeyField::keyDriverBit2;
    // An empty number is keyed as 0 and an empty date as the blank date
    // (above every date), where the sort puts NULLs first (last when
    // descending outside NULL-aware mode).
    if (keyType_ != 'C') key->flags |= FlatKeyField::keyBlanksAmongValues;
  }
}

KvStatus DbfIndexDesc::indexEligible(FlatFileDesc* cursor, uint16_t* eligible) {
  *eligible = 0;
  markKeyOrder();
  if (isUniqueProperty() || (indexFlags_ & indexReadOnly) || (flags & indexDisabled) || !file_) return kvSuccess;
  if (keyType_ != 'C' && keyType_ != 'D' && keyType_ != 'F' && keyType_ != 'N') return kvSuccess;
  if (keyType_ == 'C' && (flags & indexIntlSort)) return kvSuccess;
  if (cursor && !dbfIndexUsedBy(this, static_cast<DbfFileDesc*>(cursor))) return kvSuccess;
  // An index of the records that meet its FOR condition serves only the
  // statements that name it (the engine also checks that their WHERE
  // clause keeps to the condition).
  if (forProgram_ && (!filterCode || !(cursor && static_cast<DbfFileDesc*>(cursor)->namesIndex(this))))
    return kvSuccess;
  // The pieces of a character key fill it exactly.
  uint32_t width = 0;
  for (uint16_t k = 0; k < keyCount; ++k) width += keys[k]->keyLength;
  if (keyType_ == 'C' && width > keyLength_) return kvSuccess;
  *eligible = 1;
  return kvSuccess;
}

KvStatus DbfIndexDesc::allocKeyBuffer(FlatOptBnd* bound) {
  uint32_t width = 0;
  for (uint16_t k = 0; k < keyCount; ++k) width += keys[k]->keyLength;
  for (uint16_t i = 0; i < bound->exprs.getCount(); ++i) {
    auto* expr = static_cast<FlatOptExpr*>(bound->exprs.getAt(i));
    uint32_t offset = 0;
    for (uint16_t k = 0; k < expr->key && k < keyCount; ++k) offset += keys[k]->keyLength;
    expr->keyOffset = offset;
  }
  uint32_t bytes = width > keyLength_ ? width : keyLength_;
  // Room for an 8-byte value at the last offset, whatever the key's width.
  if (bytes < width + dbfDoubleKeyBytes) bytes = width + dbfDoubleKeyBytes;
  ramFree(bound->key);
  bound->key = static_cast<uint8_t*>(ramAllocZ(bytes + 1));
  bound->keyBytes = bytes;
  if (!bound->key) {
    addOdbcError(stateMemory);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus DbfIndexDesc::seekAtLeast(DbfIndexCursor* cursor, const uint8_t* key, uint32_t* record) {
  return searchKey(cursor, key, record, false);
}

// ---------------------------------------------------------------- the reader's side

FlatOptDesc* DbfFileDesc::allocOptDesc(FlatIndexDesc* index) {
  auto* plan = new DbfOptDesc;
  if (!plan) return nullptr;
  plan->cursor = this;
  plan->index = index;
  return plan;
}

KvStatus DbfFileDesc::loadKeyBuffer(FlatOptBnd* bound, uint16_t part, uint8_t* value) {
  auto* plan = dynamic_cast<DbfOptDesc*>(optDesc_);
  if (!plan || !plan->index || plan->index->isRowId()) return FlatFileDesc::loadKeyBuffer(bound, part, value);
  std::vector<DbfOptDesc::EndValue>* values = plan->valuesOf(bound);
  FlatIndexDesc* index = plan->index;
  if (!values || part >= index->keyCount) return kvSuccess;
  if (values->size() < index->keyCount) values->resize(index->keyCount);
  DbfOptDesc::EndValue& end = (*values)[part];
  end.loaded = true;
  if (isTextType(index->keys[part]->sqlType)) {
    const uint32_t length = uint32_t(strnlen(reinterpret_cast<const char*>(value), 4096));
    end.textLength = length;
    end.text.assign(reinterpret_cast<const char*>(value), length < dbfIndexMaxKeyBytes ? length : dbfIndexMaxKeyBytes);
  } else {
    std::memcpy(&end.number, value, sizeof(end.number));
  }
  return kvSuccess;
}

namespace {

// One end of the range in the index's order: the key to start at or to
// stop behind, exclusive when keys equal to it are outside.
struct RangeEnd {
  bool bounded = false;
  bool exclusive = false;
  uint8_t key[dbfIndexMaxKeyBytes + 8] = {};
};

// The value-ordered ends before they become keys: a text (character
// keys) or a number, and whether each end is there.
struct ValueEnds {
  bool haveLow = false, haveHigh = false;
  bool highExclusive = false;
  std::string lowText, highText;
  double lowNumber = 0, highNumber = 0;
};

// A piece's text for a value, as the KEY expression makes it: the
// evaluator runs STR, DTOS, UPPER or LOWER over the value, in index-key
// mode, for this table. ok false when no text can be made.
KvStatus pieceText(DbfFileDesc* reader, const DbfKeyField* key, const DbfOptDesc::EndValue& value, std::string* out,
                   bool* ok) {
  *ok = false;
  out->clear();
  uint8_t program[dbfIndexMaxKeyBytes + 64];
  uint32_t n = 0;
  switch (key->pieceKind) {
    case dbfPiecePlain:
      if (!isTextType(key->sqlType)) return kvSuccess;
      *out = value.text.substr(0, key->keyLength);
      *ok = true;
      return kvSuccess;
    case dbfPieceUpper:
    case dbfPieceLower: {
      if (!isTextType(key->sqlType)) return kvSuccess;
      std::string text = value.text.substr(0, key->keyLength);
      if (text.find('\0') != std::string::npos) return kvSuccess;
      program[n++] = opText;
      std::memcpy(program + n, text.data(), text.size());
      n += uint32_t(text.size());
      program[n++] = 0;
      program[n++] = key->pieceKind == dbfPieceUpper ? opUpper : opLower;
      break;
    }
    case dbfPieceStr: {
      if (isTextType(key->sqlType) || !std::isfinite(value.number)) return kvSuccess;
      const uint16_t width = key->strWidth ? key->strWidth : key->keyLength;
      const double arguments[3] = {value.number, double(width), double(key->strDecimals)};
      for (double a : arguments) {
        program[n++] = opNumber;
        std::memcpy(program + n, &a, sizeof(a));
        n += sizeof(a);
      }
      program[n++] = opStr;
      program[n++] = 3;
      break;
    }
    case dbfPieceDtos:
      if (isTextType(key->sqlType) || !(value.number < 1e99)) return kvSuccess;
      program[n++] = opDate;
      std::memcpy(program + n, &value.number, sizeof(value.number));
      n += sizeof(value.number);
      program[n++] = opDtos;
      break;
    default:
      return kvSuccess;
  }
  program[n++] = opEnd;
  uint8_t result[dbfIndexMaxKeyBytes + 8];
  int16_t length = 0;
  uint8_t kind = 0;
  if (evalExpr(nullptr, nullptr, reader, program, result, sizeof(result) - 1, flatEvalIndexKey, &length, &kind) !=
      kvSuccess)
    return kvFailure;
  if (length <= 0) return kvSuccess;
  out->assign(reinterpret_cast<const char*>(result), size_t(length));
  *ok = true;
  return kvSuccess;
}

bool hasByteBelow(const std::string& text, uint8_t limit) {
  for (unsigned char c : text)
    if (c < limit) return true;
  return false;
}

// Whether text keeps its order through the table's character set: on an
// OEM table only ASCII does (ANSI to OEM reorders the rest).
bool charsetKeepsOrder(const DbfFileDesc* reader, const std::string& text) {
  if (!reader->table()->isOem()) return true;
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The ends of a character key in value order. The key fields the
// optimizer bound to one value (every one before the last bounded, and
// the last one for = and LIKE) make a prefix common to both ends; a text
// shorter than its piece ends the prefix there. The last bounded field,
// when it is a range, adds its own ends where the piece's order follows
// the values'.
KvStatus textEnds(DbfFileDesc* reader, DbfOptDesc* plan, DbfIndexDesc* index,
                  const std::vector<DbfOptDesc::EndValue>& lows, const std::vector<DbfOptDesc::EndValue>& highs,
                  uint16_t lowLoaded, uint16_t highLoaded, const FlatOptBnd* valueHighBound, ValueEnds* ends) {
  const uint16_t bounded = plan->low.count > plan->high.count ? plan->low.count : plan->high.count;
  const uint16_t both = FlatOptDesc::optLowInclusive | FlatOptDesc::optHighInclusive;
  std::string prefix;
  uint16_t k = 0;
  for (; k < bounded && k < index->keyCount; ++k) {
    auto* key = static_cast<DbfKeyField*>(index->keys[k]);
    const bool last = k + 1 == bounded;
    bool single = !last;
    if (last && (plan->flags & FlatOptDesc::optLike)) single = true;
    if (last && (plan->flags & both) == both && k < plan->low.count && k < plan->high.count) {
      auto* a = static_cast<FlatOptExpr*>(plan->low.exprs.getAt(k));
      auto* b = static_cast<FlatOptExpr*>(plan->high.exprs.getAt(k));
      single = a->length == b->length && std::memcmp(a->code, b->code, a->length) == 0;
    }
    if (!single) break;
    // The value of a single-valued field: the low end's (the high end of a
    // text was raised to the end of its prefix range).
    if (k >= lowLoaded || k >= lows.size() || !lows[k].loaded) break;
    std::string piece;
    bool ok = false;
    if (pieceText(reader, key, lows[k], &piece, &ok) != kvSuccess) return kvFailure;
    if (!ok) break;
    if (piece.size() > key->keyLength) piece.resize(key->keyLength);
    prefix += piece;
    if (piece.size() < key->keyLength) {
      // A text shorter than its piece: keys go on with any text here.
      k = bounded;
      break;
    }
  }
  ends->lowText = ends->highText = prefix;
  ends->haveLow = ends->haveHigh = !prefix.empty();
  if (k >= bounded || k >= index->keyCount) return kvSuccess;

  // The last bounded field is a range.
  auto* key = static_cast<DbfKeyField*>(index->keys[k]);
  std::string lowPiece, highPiece;
  bool lowOk = false, highOk = false;
  const bool lowHere = k < lowLoaded && k < lows.size() && lows[k].loaded;
  const bool highHere = k < highLoaded && k < highs.size() && highs[k].loaded;
  bool exclusive = false;
  switch (key->pieceKind) {
    case dbfPiecePlain:
      if (lowHere && pieceText(reader, key, lows[k], &lowPiece, &lowOk) != kvSuccess) return kvFailure;
      if (highHere && pieceText(reader, key, highs[k], &highPiece, &highOk) != kvSuccess) return kvFailure;
      if (lowOk && !charsetKeepsOrder(reader, lowPiece)) lowOk = false;
      // A key's padding blanks sort above a byte below the blank: such a
      // text is no upper end.
      if (highOk && (!charsetKeepsOrder(reader, highPiece) || hasByteBelow(highPiece, ' '))) highOk = false;
      if (highOk) {
        exclusive = !(valueHighBound->flags & FlatOptBnd::boundInclusive) && highs[k].textLength <= key->keyLength;
      }
      break;
    case dbfPieceStr:
      // STR of a negative number puts its "-" among the digits' places,
      // and a number too wide shows asterisks: the text follows the values
      // only from 0 up to the widest number shown.
      if (lowHere && lows[k].number >= 0 && pieceText(reader, key, lows[k], &lowPiece, &lowOk) != kvSuccess)
        return kvFailure;
      if (lowOk && (lowPiece.empty() || lowPiece[0] != ' ')) lowOk = false;
      if (lowOk && highHere && highs[k].number >= 0 &&
          pieceText(reader, key, highs[k], &highPiece, &highOk) != kvSuccess)
        return kvFailure;
      if (highOk && (highPiece.empty() || highPiece[0] == '*')) highOk = false;
      break;
    case dbfPieceDtos:
      // A blank date's text is blank and sorts first, while its value may
      // lie above any date: only an upper end holds.
      if (highHere && pieceText(reader, key, highs[k], &highPiece, &highOk) != kvSuccess) return kvFailure;
      if (highOk && highPiece.find_first_not_of(' ') == std::string::npos) highOk = false;
      break;
    default:
      // UPPER and LOWER do not keep the order of the values.
      break;
  }
  if (lowOk) {
    ends->lowText = prefix + lowPiece.substr(0, key->keyLength);
    ends->haveLow = true;
  }
  if (highOk) {
    ends->highText = prefix + highPiece.substr(0, key->keyLength);
    ends->haveHigh = true;
    ends->highExclusive = exclusive;
  }
  return kvSuccess;
}

// The ends of a key of one number or date in value order.
void numberEnds(DbfIndexDesc* index, const std::vector<DbfOptDesc::EndValue>& lows,
                const std::vector<DbfOptDesc::EndValue>& highs, uint16_t lowLoaded, uint16_t highLoaded,
                ValueEnds* ends) {
  ends->haveLow = lowLoaded > 0 && !lows.empty() && lows[0].loaded && !std::isnan(lows[0].number);
  ends->haveHigh = highLoaded > 0 && !highs.empty() && highs[0].loaded && !std::isnan(highs[0].number);
  if (ends->haveLow) ends->lowNumber = lows[0].number;
  if (ends->haveHigh) ends->highNumber = highs[0].number;
  if (!isNtx(index)) return;
  auto* ntx = static_cast<DbfNtxDesc*>(index);
  if (index->getKeyType() == 'D') {
    // The empty date's key sorts as the lowest (or, descending, as the
    // highest) date while its value lies above every date.
    ends->haveLow = false;
    return;
  }
  // Negative numbers stored as text do not sort by value.
  const double high = ends->haveHigh ? ends->highNumber : HUGE_VAL;
  if (!ends->haveLow || !ntx->rangeFollowsValues(ends->lowNumber, high)) ends->haveLow = ends->haveHigh = false;
}

// The key of one end: a text made into a key and filled behind its
// length, or a number's key.
KvStatus endKey(DbfIndexDesc* index, bool text, const std::string& value, double number, uint8_t fill,
                uint8_t* key) {
  std::memset(key, 0, index->getKeyLength());
  if (!text) return index->makeKey(reinterpret_cast<const uint8_t*>(&number), sizeof(number), key);
  if (index->makeKey(reinterpret_cast<const uint8_t*>(value.data()), uint32_t(value.size()), key) != kvSuccess)
    return kvFailure;
  for (uint32_t i = uint32_t(value.size()); i < index->getKeyLength(); ++i) key[i] = fill;
  return kvSuccess;
}

}  // namespace

KvStatus DbfFileDesc::evaluateOptDesc(uint16_t* mode) {
  *mode = 0;
  auto* plan = dynamic_cast<DbfOptDesc*>(optDesc_);
  if (!plan) return kvSuccess;
  plan->reset();
  plan->evaluated = true;
  const bool noValue = ((plan->low.flags | plan->high.flags) & FlatOptBnd::boundNoValue) != 0;
  const bool ranged = !(plan->flags & FlatOptDesc::optOrderOnly);
  if (!plan->index || plan->index->isRowId()) {
    // Record numbers: the ends are 8-byte numbers.
    plan->recordRange = true;
    if (noValue) return kvSuccess;
    double first = 1, last = 4294967295.0;
    if (ranged && plan->low.key && plan->low.keysLoaded && !(plan->low.flags & FlatOptBnd::boundUnbounded)) {
      double v = 0;
      std::memcpy(&v, plan->low.key, sizeof(v));
      if (std::isnan(v)) return kvSuccess;
      v = (plan->low.flags & FlatOptBnd::boundInclusive) ? std::ceil(v) : std::floor(v) + 1;
      if (v > first) first = v;
    }
    if (ranged && plan->high.key && plan->high.keysLoaded && !(plan->high.flags & FlatOptBnd::boundUnbounded)) {
      double v = 0;
      std::memcpy(&v, plan->high.key, sizeof(v));
      if (std::isnan(v)) return kvSuccess;
      v = (plan->high.flags & FlatOptBnd::boundInclusive) ? std::floor(v) : std::ceil(v) - 1;
      if (v < last) last = v;
    }
    if (first > last) return kvSuccess;
    plan->rangeFirst = uint32_t(first);
    plan->rangeLast = uint32_t(last);
    return kvSuccess;
  }
  if (noValue) return kvSuccess;
  auto* index = static_cast<DbfIndexDesc*>(plan->index);
  index->markKeyOrder();
  const bool descending = index->isDescending();
  const bool text = index->getKeyType() == 'C';

  // The ends in value order (a descending key's range starts at the high
  // end). Rows this transaction changed are in the index under the keys
  // they had: with such rows pending, the whole index is read.
  RangeEnd start, stop;
  const FlatChangesDesc* changes = table()->getChanges();
  if (ranged && !(changes && changes->getEntryCount() > 0)) {
    const FlatOptBnd* valueLow = descending ? &plan->high : &plan->low;
    const FlatOptBnd* valueHigh = descending ? &plan->low : &plan->high;
    const std::vector<DbfOptDesc::EndValue>& lows = *plan->valuesOf(valueLow);
    const std::vector<DbfOptDesc::EndValue>& highs = *plan->valuesOf(valueHigh);
    // Each end holds the fields loaded before one made it unbounded.
    const uint16_t lowLoaded = valueLow->keysLoaded;
    const uint16_t highLoaded = valueHigh->keysLoaded;
    ValueEnds ends;
    if (text) {
      if (textEnds(this, plan, index, lows, highs, lowLoaded, highLoaded, valueHigh, &ends) != kvSuccess)
        return kvFailure;
    } else {
      numberEnds(index, lows, highs, lowLoaded, highLoaded, &ends);
    }
    uint8_t first = 0, last = 0;
    fillBytes(index, &first, &last);
    // Value low end: inclusive, filled with what sorts lowest in value
    // order. Value high end: filled with what sorts highest, or, when
    // exclusive, lowest. In index order a descending index begins at the
    // value high end.
    RangeEnd* lowEnd = descending ? &stop : &start;
    RangeEnd* highEnd = descending ? &start : &stop;
    const uint8_t valueMin = descending ? last : first;
    const uint8_t valueMax = descending ? first : last;
    if (ends.haveLow) {
      lowEnd->bounded = true;
      if (endKey(index, text, ends.lowText, ends.lowNumber, valueMin, lowEnd->key) != kvSuccess) return kvFailure;
    }
    if (ends.haveHigh) {
      highEnd->bounded = true;
      highEnd->exclusive = ends.highExclusive;
      if (endKey(index, text, ends.highText, ends.highNumber, ends.highExclusive ? valueMin : valueMax,
                 highEnd->key) != kvSuccess)
        return kvFailure;
    }
  }
  return walkRange(plan, index, start.bounded ? start.key : nullptr, start.exclusive,
                   stop.bounded ? stop.key : nullptr, stop.exclusive);
}

namespace {

// The records a walk met, to find one met twice: the first few in a
// small list (a lookup of a key costs nothing more), then one bit a
// record up to the table's count as the walk began.
class MetRecords {
 public:
  explicit MetRecords(uint32_t limit) : limit_(limit) {}
  KvStatus add(uint32_t record) {
    if (!bits_) {
      for (uint32_t i = 0; i < listed_; ++i) twice_ = twice_ || list_[i] == record;
      if (listed_ < listCapacity) {
        list_[listed_++] = record;
        return kvSuccess;
      }
      bits_.reset(static_cast<uint8_t*>(ramAllocZ(limit_ / 8 + 1)));
      if (!bits_) return kvFailure;
      for (uint32_t i = 0; i < listed_; ++i) mark(list_[i]);
    }
    mark(record);
    return kvSuccess;
  }
  bool twice() const { return twice_; }

 private:
  enum : uint32_t { listCapacity = 32 };
  void mark(uint32_t record) {
    if (record > limit_) return;  // beyond the count as it was: not kept
    uint8_t& byte = bits_.get()[record / 8];
    const uint8_t bit = uint8_t(1u << (record % 8));
    twice_ = twice_ || (byte & bit) != 0;
    byte = uint8_t(byte | bit);
  }

  uint32_t limit_;
  uint32_t list_[listCapacity];
  uint32_t listed_ = 0;
  KvRamPtr<uint8_t> bits_;
  bool twice_ = false;
};

}  // namespace

KvStatus DbfFileDesc::walkRange(DbfOptDesc* plan, DbfIndexDesc* index, const uint8_t* startKey, bool startExclusive,
                                const uint8_t* stopKey, bool stopExclusive) {
  DbfIndexCursor walk(index, this);
  // The read lock: other programs do not change the index during the
  // walk, and taking it shows whether they changed it before (the pages
  // kept are then read again). Under this reader's own write lock none is
  // needed.
  if (lockLevel_ != dbfLockNone && !(index->getIndexFlags() & DbfIndexDesc::indexWriteLocked)) {
    if (index->lockForRead(&walk) != kvSuccess) return kvFailure;
  }
  // An index a killed writer may have left half-kept is not read (one
  // stat while no change is under way; see table/dbf_index_mark.h).
  if (table()->indexMark().checkWhole() != kvSuccess) return kvFailure;
  const uint64_t pagesBefore = index->getPagesRead();
  uint32_t record = 0;
  KvStatus status = kvSuccess;
  if (startKey) {
    status = index->seekAtLeast(&walk, startKey, &record);
    while (status == kvSuccess && record && startExclusive) {
      int order = 0;
      if ((status = index->compareCurrentKey(&walk, startKey, &order)) != kvSuccess || order != 0) break;
      status = index->nextKey(&walk, &record);
    }
  } else {
    status = index->nextKey(&walk, &record);
  }
  uint32_t count = table()->getRecordCount();
  // An index names each record once at most; a whole walk of an index of
  // every record (no FOR condition, no unique property) meets each record
  // once, deleted ones included.
  const bool everyRecord = !index->getForProgram() && !index->isUniqueProperty();
  MetRecords met(count);
  bool reachedEnd = false;
  while (status == kvSuccess && record) {
    if (stopKey) {
      int order = 0;
      if ((status = index->compareCurrentKey(&walk, stopKey, &order)) != kvSuccess) break;
      if (order > 0 || (stopExclusive && order == 0)) break;
    }
    if (record > count) {
      // Another program may have appended the record since the count was
      // read; an index naming a record the table does not hold is stale.
      if ((status = getMaxRecords(&count)) != kvSuccess) break;
      if (record > count) {
        status = dbfIndexOutOfDate(table()->indexMark().tablePath());
        break;
      }
    }
    if ((status = met.add(record)) != kvSuccess || (status = plan->append(record)) != kvSuccess) break;
    status = index->nextKey(&walk, &record);
    reachedEnd = status == kvSuccess && !record;
  }
  // Whole: to the index's end, from its first key (a range whose low end
  // lies at or below every key is read whole too).
  bool wholeWalk = everyRecord && (reachedEnd || (status == kvSuccess && plan->getCount() == 0 && !stopKey));
  if (status == kvSuccess && wholeWalk && startKey) {
    DbfIndexCursor first(index, this);
    uint32_t firstRecord = 0;
    int order = 1;
    status = index->nextKey(&first, &firstRecord);
    if (status == kvSuccess && firstRecord) status = index->compareCurrentKey(&first, startKey, &order);
    wholeWalk = status == kvSuccess && (order > 0 || (order == 0 && !startExclusive));
  }
  // An index of every record (no FOR condition, no unique property) that
  // holds no key while the table has records is not the table's: its root
  // was lost (a page of zeros reads as an empty root).
  bool emptyTree = false;
  if (status == kvSuccess && plan->getCount() == 0 && count > 0 && everyRecord)
    status = index->isEmptyTree(&walk, &emptyTree);
  // An empty tree, a walk that met a record twice (a record number changed
  // into another's), or a whole walk that did not meet one key a record (a
  // page whose key count was lowered), read an index that is not the
  // table's. Not while a change of the table is under way, in this process
  // or another, between a record and its keys: the first commit into an
  // empty index counts its record before its key makes the tree.
  bool wrong = status == kvSuccess && (emptyTree || met.twice());
  if (status == kvSuccess && !wrong && wholeWalk && plan->getCount() != count) {
    status = getMaxRecords(&count);
    wrong = status == kvSuccess && plan->getCount() != count;
  }
  if (wrong && !table()->indexMark().anyChangeOpen()) status = index->getFile()->invalid();
  plan->pagesRead = index->getPagesRead() - pagesBefore;
  plan->keysRead = plan->getCount();
  if (status != kvSuccess) {
    plan->reset();
    plan->evaluated = true;
  }
  return status;
}
