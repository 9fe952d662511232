// Fuzz target of the Excel 2-4 driver's record reader: any bytes are a
// worksheet file. The reader walks it as the driver's scan does, from the
// start to the end of the data or a failure, keeping the formats and XF
// records it meets and decoding every cell and name record in the file's
// version. Reading never runs past the data, never loops, every delivered
// record lies within the bytes that were read, and every failure leaves a
// message.
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivers/excel/excel24/xls24_records.h"
#include "fuzz/fuzz_check.h"
#include "util/error_list.h"

namespace {

class FuzzSource : public Xl4ByteSource {
 public:
  FuzzSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) override {
    *got = 0;
    if (offset < size_) {
      *got = uint32_t(std::min<uint64_t>(length, size_ - offset));
      std::memcpy(buffer, data_ + offset, *got);
    }
    // What lies beyond the bytes read must never be taken as data.
    std::memset(buffer + *got, 0xA5, length - *got);
    return kvSuccess;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KvErrorList errors(nullptr, 1);
  KvErrorKeeper::setErrorList(&errors);
  uint8_t version = xl4Biff3;
  // Files that fail the worksheet check are read too, as each version.
  if (!xl4IsWorksheet(data, uint32_t(std::min<size_t>(size, xl4HeadBytes)), &version))
    version = size ? uint8_t((data[0] % 3) * 2) : xl4Biff3;
  FuzzSource source(data, size);
  Xl4RecordReader reader(&source);
  Xl4Formats formats;
  uint64_t offset = 0;
  for (;;) {
    Xl4Record record;
    bool end = false;
    uint64_t before = offset;
    if (reader.next(&offset, version, &formats, &record, &end) != kvSuccess) {
      FUZZ_CHECK(errors.getCount() > 0);
      break;
    }
    if (end) {
      FUZZ_CHECK(offset >= size);  // records stepped over may come before the end
      break;
    }
    FUZZ_CHECK(record.offset >= before);
    FUZZ_CHECK(offset == record.offset + 4 + record.length);
    FUZZ_CHECK(offset <= size);
    FUZZ_CHECK(offset > before);
    // The data the reader delivers is the file's own.
    FUZZ_CHECK(record.length == 0 || std::memcmp(record.data, data + record.offset + 4, record.length) == 0);
    Xl4Area area;
    if (record.low == xl4Name && xl4DatabaseArea(version, record.data, record.length, &area))
      FUZZ_CHECK(area.firstRow <= area.lastRow && area.firstColumn <= area.lastColumn && area.lastColumn < 256);
    BiffCell cell;
    uint16_t format = 0;
    bool integer = false;
    if (xl4DecodeCell(version, record.low, record.data, record.length, &cell, &format, &integer)) {
      if (cell.text) FUZZ_CHECK(cell.text + cell.textLength <= record.data + record.length);
      XlsType type = xl4CellClass(version, formats, format);
      FUZZ_CHECK(type <= xlsTimestamp);
    }
  }
  KvErrorKeeper::giveUpErrorList();
  return 0;
}
