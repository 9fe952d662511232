// The text reader; see txt_row_reader.h.
#include "drivers/text/records/txt_row_reader.h"

#include "util/charsets/charset.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

unsigned char txtDelimiterOf(uint32_t tableType, unsigned char delimiter) {
  switch (tableType) {
    case txtTableTab: return '\t';
    case txtTableCharacter: return delimiter;
    case txtTableFixed: return 0;
    default: return ',';
  }
}

bool txtDelimiterUsable(unsigned char delimiter) {
  return delimiter != '"' && delimiter != '\r' && delimiter != '\n' && delimiter != 0 && delimiter != txtEndOfFileMark;
}

TxtRowReader::TxtRowReader(TxtByteSource* source, uint32_t windowBytes)
    : source_(source), window_(windowBytes ? windowBytes : 1), readBytes_(uint32_t(window_.size())) {}

void TxtRowReader::configure(uint32_t tableType, unsigned char delimiter, const std::vector<TxtColumnSpan>& columns) {
  tableType_ = tableType;
  delimiter_ = txtDelimiterOf(tableType, delimiter);
  columns_ = columns;
  slots_.assign(columns.size(), Slot());
  owned_.assign(columns.size(), std::string());
  split_ = columns.size();
  rowHeld_ = false;
  for (int b = 0; b < 256; ++b) {
    const bool lineByte = b == '\r' || b == '\n' || b == txtEndOfFileMark || kvIsDbcsLeadByte(uint8_t(b));
    special_[b] = tableType == txtTableFixed ? lineByte : lineByte || b == delimiter_ || b == '"';
  }
  lineBytes_ = 0;
  for (const TxtColumnSpan& c : columns)
    lineBytes_ = std::max<uint32_t>(lineBytes_, uint32_t(std::min<uint64_t>(uint64_t(c.offset) + c.length, 0xFFFFFFFFu)));
}

void TxtRowReader::fileSizeIs(uint64_t size) {
  if (windowStart_ + windowFill_ < size) {
    windowAtEnd_ = false;
    return;
  }
  windowFill_ = size > windowStart_ ? uint32_t(size - windowStart_) : 0;
  if (position_ > windowFill_) position_ = windowFill_;
  windowAtEnd_ = true;
  if (rowHeld_ && !rowGiven_ && rowEnd_ > windowFill_) rowHeld_ = false;
}

int TxtRowReader::refill() {
  if (status_ != kvSuccess) return -1;
  const uint64_t at = offset();
  const uint32_t want = std::min<uint32_t>(readBytes_, uint32_t(window_.size()));
  uint32_t got = 0;
  if (source_->read(at, window_.data(), want, &got) != kvSuccess) {
    status_ = kvFailure;
    got = 0;
  }
  windowStart_ = at;
  windowFill_ = got;
  windowAtEnd_ = got < want;
  position_ = 0;
  rowHeld_ = false;
  return got ? window_[0] : -1;
}

void TxtRowReader::seek(uint64_t offset) {
  if (offset >= windowStart_ && offset <= windowStart_ + windowFill_) {
    position_ = uint32_t(offset - windowStart_);
  } else {
    windowStart_ = offset;
    windowFill_ = 0;
    position_ = 0;
    rowHeld_ = false;
  }
}

void TxtRowReader::skipEmptyLines() {
  for (int c = peek(); c == '\r' || c == '\n'; c = peek()) ++position_;
}

namespace {

// Where the bytes of a value go: at most length of them into out, total
// counting all of them when given. cut is set when a byte beyond the
// length is not a blank (trailing blanks are no part of a value).
struct StoreSink {
  std::string* out;
  uint32_t length;
  uint8_t* cut;
  uint64_t* total;
  void take(const unsigned char* bytes, size_t n) {
    if (total) *total += n;
    const size_t room = length > out->size() ? length - out->size() : 0;
    if (n > room) {
      for (size_t i = room; i < n && !*cut; ++i)
        if (bytes[i] != ' ') *cut = 1;
      n = room;
    }
    out->append(reinterpret_cast<const char*>(bytes), n);
  }
  void take(int c) {
    const unsigned char byte = uint8_t(c);
    take(&byte, 1);
  }
};

// Bytes that are only passed over (a row's end looked for).
struct SkipSink {
  void take(const unsigned char*, size_t) {}
  void take(int) {}
};

// Bytes in memory: their end stands for the end of the file, and
// reachedEnd tells whether a read looked at it.
struct MemoryInput {
  const unsigned char* at;
  const unsigned char* end;
  bool reachedEnd = false;
  int peek() {
    if (at < end) return *at;
    reachedEnd = true;
    return -1;
  }
  void advance() { ++at; }
  // Takes the run of bytes from here that are not special.
  const unsigned char* run(const bool* special, size_t* n) {
    const unsigned char* first = at;
    while (at < end && !special[*at]) ++at;
    *n = size_t(at - first);
    return first;
  }
};

// The rules of a delimited value (txt_row_reader.h), over either input.
template <class Input, class Sink>
TxtRowReader::End scanDelimited(Input& in, Sink& sink, const bool* special, unsigned char delimiter) {
  bool first = true;
  bool quoted = false;
  for (;;) {
    size_t n = 0;
    const unsigned char* plain = in.run(special, &n);
    if (n) {
      first = false;
      sink.take(plain, n);
      continue;
    }
    const int c = in.peek();
    if (c < 0 || c == txtEndOfFileMark) return TxtRowReader::endData;
    in.advance();
    if (c == '\r') continue;
    if (first) {
      first = false;
      if (c == '"') {
        quoted = true;
        continue;
      }
    }
    if (kvIsDbcsLeadByte(uint8_t(c))) {
      sink.take(c);
      const int trail = in.peek();
      if (trail >= 0) {
        sink.take(trail);
        in.advance();
      }
      continue;
    }
    if (c == '"') {
      // Two double quotes are one; inside a quoted value a single one
      // closes it, elsewhere it is dropped.
      if (in.peek() == '"') {
        sink.take('"');
        in.advance();
      } else {
        quoted = false;
      }
      continue;
    }
    if (!quoted && c == delimiter) return TxtRowReader::endColumn;
    if (!quoted && c == '\n') return TxtRowReader::endLine;
    sink.take(c);
  }
}

// The rules of a fixed-width line: its bytes up to LF, CR dropped.
template <class Input, class Sink>
TxtRowReader::End scanFixedLine(Input& in, Sink& sink, const bool* special) {
  for (;;) {
    size_t n = 0;
    const unsigned char* plain = in.run(special, &n);
    if (n) {
      sink.take(plain, n);
      continue;
    }
    const int c = in.peek();
    if (c < 0 || c == txtEndOfFileMark) return TxtRowReader::endData;
    in.advance();
    if (c == '\n') return TxtRowReader::endLine;
    if (c == '\r') continue;
    sink.take(c);
    if (kvIsDbcsLeadByte(uint8_t(c))) {
      const int trail = in.peek();
      if (trail < 0) return TxtRowReader::endData;
      in.advance();
      sink.take(trail);
    }
  }
}

// A row's end: its values one after the other.
template <class Input>
TxtRowReader::End scanRow(Input& in, uint32_t tableType, const bool* special, unsigned char delimiter) {
  SkipSink skip;
  if (tableType == txtTableFixed) return scanFixedLine(in, skip, special);
  TxtRowReader::End end = TxtRowReader::endColumn;
  while (end == TxtRowReader::endColumn) end = scanDelimited(in, skip, special, delimiter);
  return end;
}

// How a row that starts in memory goes on: to its LF (with or without a CR
// before it) with no byte between that the rules treat apart; to a byte
// that needs the rules (a double quote, CR, ^Z); or past the bytes there
// are.
enum PlainLine { plainEnds, plainNeedsRules, plainRunsOn };

// Looks for the first LF, double quote (stop, for delimited rows), CR or
// ^Z from at; end receives the LF, or a CR right before it.
PlainLine findPlainLineEnd(const unsigned char* at, const unsigned char* limit, unsigned char stop,
                           const unsigned char** end) {
  const unsigned char* p = at;
  const unsigned char* hit = nullptr;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i quote = _mm_set1_epi8(char(stop));
  const __m128i mark = _mm_set1_epi8(char(txtEndOfFileMark));
  for (; !hit && p + 16 <= limit; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, mark)));
    const int mask = _mm_movemask_epi8(any);
    if (mask) hit = p + __builtin_ctz(unsigned(mask));
  }
#endif
  for (; !hit && p < limit; ++p)
    if (*p == '\n' || *p == '\r' || *p == stop || *p == txtEndOfFileMark) hit = p;
  if (!hit) return plainRunsOn;
  if (*hit == '\n') {
    *end = hit;
    return plainEnds;
  }
  if (*hit == '\r') {
    if (hit + 1 == limit) return plainRunsOn;
    if (hit[1] == '\n') {
      *end = hit;
      return plainEnds;
    }
  }
  return plainNeedsRules;
}

void trimTrailingBlanks(std::string* value) {
  size_t end = value->size();
  while (end && (*value)[end - 1] == ' ') --end;
  value->resize(end);
}

}  // namespace

// The reader's window as an input that reads on through the file.
struct TxtStreamInput {
  TxtRowReader* reader;
  int peek() { return reader->peek(); }
  void advance() { ++reader->position_; }
  const unsigned char* run(const bool* special, size_t* n) {
    const uint32_t first = reader->position_;
    const unsigned char* window = reader->window_.data();
    while (reader->position_ < reader->windowFill_ && !special[window[reader->position_]]) ++reader->position_;
    *n = reader->position_ - first;
    return window + first;
  }
};

KvStatus TxtRowReader::readRow(uint64_t offset, int* found) {
  return locateRow(offset, uint32_t(window_.size()), found);
}

KvStatus TxtRowReader::rereadRow(uint64_t offset, int* found) {
  // Enough for the longest row seen, in whole steps of the first read.
  uint64_t bytes = (longestRow_ + firstRereadBytes) / firstRereadBytes * firstRereadBytes;
  if (bytes > window_.size()) bytes = window_.size();
  return locateRow(offset, uint32_t(bytes), found);
}

KvStatus TxtRowReader::locateRow(uint64_t offset, uint32_t readBytes, int* found) {
  *found = 0;
  status_ = kvSuccess;
  readBytes_ = readBytes;
  seek(offset);
  skipEmptyLines();
  rowOffset_ = this->offset();
  // Until a row is found its values are empty.
  rowHeld_ = false;
  split_ = 0;
  const int c = peek();
  if (c < 0 || c == txtEndOfFileMark) {
    nextOffset_ = rowOffset_;
    return status_;
  }
  // DBCS pairs are taken by the rules alone.
  const bool plainPossible = !kvIsDbcsCodePage();
  const unsigned char stop = tableType_ == txtTableFixed ? '\n' : '"';
  for (;;) {
    // The peek above, or the read below, put the row's first byte in the
    // window.
    const unsigned char* first = window_.data() + position_;
    const unsigned char* limit = window_.data() + windowFill_;
    const unsigned char* lineEnd = nullptr;
    const PlainLine plain = plainPossible ? findPlainLineEnd(first, limit, stop, &lineEnd) : plainNeedsRules;
    if (plain == plainEnds) {
      rowHeld_ = true;
      rowPlain_ = true;
      rowBegin_ = position_;
      rowEnd_ = uint32_t(lineEnd - window_.data());
      position_ = uint32_t(std::find(lineEnd, limit, '\n') - window_.data()) + 1;
      break;
    }
    bool complete = false;
    if (plain == plainNeedsRules) {
      MemoryInput in{first, limit};
      const End end = scanRow(in, tableType_, special_, delimiter_);
      if (!in.reachedEnd || windowAtEnd_) {
        complete = true;
        rowPlain_ = false;
        rowBegin_ = position_;
        position_ = uint32_t(in.at - window_.data());
        rowEnd_ = end == endLine ? position_ - 1 : position_;
      }
    } else if (windowAtEnd_) {
      // The last line, without its LF (a CR at its end is dropped).
      complete = true;
      rowPlain_ = true;
      rowBegin_ = position_;
      position_ = rowEnd_ = windowFill_;
      if (window_[rowEnd_ - 1] == '\r') --rowEnd_;
    }
    if (complete) {
      rowHeld_ = true;
      break;
    }
    // The window ends inside the row: it is read again from the row's
    // first byte, and a read that was smaller than the window grows.
    const uint32_t held = windowFill_ - position_;
    if (position_ == 0 && windowFill_ >= window_.size()) {
      // A row longer than the window is read value by value.
      readBytes_ = uint32_t(window_.size());
      readLongRow();
      break;
    }
    if (position_ == 0 || held >= readBytes_ / 2)
      readBytes_ = uint32_t(std::min<uint64_t>(uint64_t(readBytes_) * 2, window_.size()));
    windowStart_ = rowOffset_;
    windowFill_ = 0;
    position_ = 0;
    if (peek() < 0) {
      // A failed read, or a file cut short since the row's first byte was
      // read: no row.
      nextOffset_ = rowOffset_;
      return status_;
    }
  }
  if (status_ != kvSuccess) {
    rowHeld_ = false;
    return kvFailure;
  }
  nextOffset_ = this->offset();
  if (nextOffset_ - rowOffset_ > longestRow_) longestRow_ = nextOffset_ - rowOffset_;
  if (rowHeld_) {
    rowGiven_ = false;
    rowBase_ = window_.data();
    split_ = 0;
    splitAt_ = rowBegin_;
    rowEnded_ = false;
  }
  *found = 1;
  return kvSuccess;
}

bool TxtRowReader::rowBytes(const unsigned char** bytes, uint32_t* size, bool* plain) const {
  if (!rowHeld_) return false;
  *bytes = rowBase_ + rowBegin_;
  *size = rowEnd_ - rowBegin_;
  *plain = rowPlain_;
  return true;
}

void TxtRowReader::useRow(const unsigned char* bytes, uint32_t size, bool plain, uint64_t offset, uint64_t next) {
  rowHeld_ = true;
  rowGiven_ = true;
  rowBase_ = bytes;
  rowBegin_ = 0;
  rowEnd_ = size;
  rowPlain_ = plain;
  rowOffset_ = offset;
  nextOffset_ = next;
  split_ = 0;
  splitAt_ = 0;
  rowEnded_ = false;
}

void TxtRowReader::useValues(const uint16_t* columns, uint16_t count, const char* const* data, const uint32_t* sizes,
                             const uint8_t* cut, uint64_t offset) {
  rowHeld_ = true;
  rowGiven_ = true;
  rowBase_ = nullptr;
  rowBegin_ = 0;
  rowEnd_ = 0;
  rowPlain_ = true;
  rowOffset_ = offset;
  nextOffset_ = offset;
  for (Slot& slot : slots_) slot = Slot();
  for (uint16_t i = 0; i < count; ++i) {
    if (columns[i] >= slots_.size()) continue;
    Slot& slot = slots_[columns[i]];
    slot.data = data[i];
    slot.size = sizes[i];
    slot.cut = cut[i] ? 1 : 0;
  }
  split_ = slots_.size();
  splitAt_ = 0;
  rowEnded_ = true;
}

void TxtRowReader::setOwned(size_t column) {
  Slot& slot = slots_[column];
  std::string& text = owned_[column];
  size_t size = text.size();
  while (size && text[size - 1] == ' ') --size;
  slot.data = text.data();
  slot.size = uint32_t(size);
}

namespace {

// The value of a fixed-width column in its line (CR already dropped).
void fixedValue(const std::string& line, const TxtColumnSpan& span, const char** data, uint32_t* size) {
  *data = line.data();
  *size = 0;
  if (span.offset >= line.size()) return;
  *data = line.data() + span.offset;
  size_t n = std::min<size_t>(span.length, line.size() - span.offset);
  while (n && (*data)[n - 1] == ' ') --n;
  *size = uint32_t(n);
}

}  // namespace

void TxtRowReader::readLongRow() {
  TxtStreamInput in{this};
  for (size_t i = 0; i < slots_.size(); ++i) {
    slots_[i] = Slot();
    owned_[i].clear();
  }
  if (tableType_ == txtTableFixed) {
    line_.clear();
    uint8_t ignored = 0;
    StoreSink sink{&line_, lineBytes_, &ignored, nullptr};
    scanFixedLine(in, sink, special_);
    for (size_t i = 0; i < columns_.size(); ++i) fixedValue(line_, columns_[i], &slots_[i].data, &slots_[i].size);
  } else {
    End end = endColumn;
    for (size_t i = 0; i < columns_.size() && end == endColumn; ++i) {
      StoreSink sink{&owned_[i], columns_[i].length, &slots_[i].cut, nullptr};
      end = scanDelimited(in, sink, special_, delimiter_);
      setOwned(i);
    }
    for (size_t i = 0; i < columns_.size(); ++i)
      if (!slots_[i].data) setOwned(i);
    // Values beyond the last column, read by the same rules.
    SkipSink skip;
    while (end == endColumn) end = scanDelimited(in, skip, special_, delimiter_);
  }
  split_ = slots_.size();
}

void TxtRowReader::split(size_t column) {
  if (column >= slots_.size()) return;
  if (!rowHeld_) {
    // Only a failed or past-the-end read leaves a row unsplit: it holds
    // nothing.
    for (; split_ < slots_.size(); ++split_) {
      owned_[split_].clear();
      slots_[split_] = Slot();
      slots_[split_].data = owned_[split_].data();
    }
    return;
  }
  const unsigned char* window = rowBase_;
  if (tableType_ == txtTableFixed) {
    line_.clear();
    uint8_t ignored = 0;
    StoreSink sink{&line_, lineBytes_, &ignored, nullptr};
    MemoryInput in{window + rowBegin_, window + rowEnd_};
    scanFixedLine(in, sink, special_);
    for (size_t i = 0; i < columns_.size(); ++i) {
      slots_[i] = Slot();
      fixedValue(line_, columns_[i], &slots_[i].data, &slots_[i].size);
    }
    split_ = slots_.size();
    return;
  }
  if (rowPlain_) {
    // The values are the bytes between delimiters.
    const unsigned char* at = window + splitAt_;
    const unsigned char* end = window + rowEnd_;
    for (; split_ <= column; ++split_) {
      Slot& slot = slots_[split_];
      slot = Slot();
      slot.data = reinterpret_cast<const char*>(at);
      if (rowEnded_) continue;
      const unsigned char* next = at;
      while (next < end && *next != delimiter_) ++next;
      size_t size = size_t(next - at);
      while (size && at[size - 1] == ' ') --size;
      if (size > columns_[split_].length) {
        size = columns_[split_].length;
        slot.cut = 1;
        while (size && at[size - 1] == ' ') --size;
      }
      slot.size = uint32_t(size);
      if (next == end) rowEnded_ = true;
      else at = next + 1;
    }
    splitAt_ = uint32_t(at - window);
    return;
  }
  MemoryInput in{window + splitAt_, window + rowEnd_};
  for (; split_ <= column; ++split_) {
    owned_[split_].clear();
    slots_[split_] = Slot();
    if (!rowEnded_) {
      StoreSink sink{&owned_[split_], columns_[split_].length, &slots_[split_].cut, nullptr};
      if (scanDelimited(in, sink, special_, delimiter_) != endColumn) rowEnded_ = true;
    }
    setOwned(split_);
  }
  splitAt_ = uint32_t(in.at - window);
}

KvStatus TxtRowReader::skipFirstLine(uint64_t* next) {
  status_ = kvSuccess;
  readBytes_ = uint32_t(window_.size());
  seek(0);
  TxtStreamInput in{this};
  scanRow(in, tableType_, special_, delimiter_);
  rowHeld_ = false;
  split_ = 0;
  if (status_ != kvSuccess) return kvFailure;
  *next = offset();
  return kvSuccess;
}

KvStatus TxtRowReader::readFields(uint64_t offset, uint32_t keep, uint32_t most, std::vector<TxtField>* fields,
                                  int* found) {
  *found = 0;
  fields->clear();
  status_ = kvSuccess;
  readBytes_ = uint32_t(window_.size());
  seek(offset);
  skipEmptyLines();
  rowHeld_ = false;
  split_ = 0;
  rowOffset_ = this->offset();
  const int c = peek();
  if (c < 0 || c == txtEndOfFileMark) {
    nextOffset_ = rowOffset_;
    return status_;
  }
  TxtStreamInput in{this};
  End end = endColumn;
  SkipSink skip;
  while (end == endColumn) {
    if (fields->size() >= most) {
      end = scanDelimited(in, skip, special_, delimiter_);
      continue;
    }
    fields->emplace_back();
    TxtField& field = fields->back();
    uint8_t cut = 0;
    StoreSink sink{&field.text, keep, &cut, &field.length};
    end = scanDelimited(in, sink, special_, delimiter_);
    // The length the reader keeps: trailing blanks are not part of a value.
    if (!cut) {
      trimTrailingBlanks(&field.text);
      field.length = field.text.size();
    }
  }
  if (status_ != kvSuccess) return kvFailure;
  nextOffset_ = this->offset();
  *found = 1;
  return kvSuccess;
}

KvStatus txtByteOrderMark(TxtByteSource* source, uint32_t* bytes) {
  *bytes = 0;
  unsigned char head[3] = {0, 0, 0};
  uint32_t got = 0;
  if (source->read(0, head, sizeof(head), &got) != kvSuccess) return kvFailure;
  if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) *bytes = 3;
  return kvSuccess;
}
