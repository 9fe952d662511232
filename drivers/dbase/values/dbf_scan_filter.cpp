// The engine's scan filter on dBASE records (flat/expr/flat_scan_filter.h):
// the fields its terms name are read straight from the record buffer, as
// getFieldData reads them (dbf_values.cpp), and the engine judges them.
// Number and float fields (N, F), dates (D) and character fields (C) are
// read here; a filter that names a field of any other type is not used.
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/values/dbf_field_text.h"
#include "flat/connection/flat_values.h"
#include "util/charsets/charset_oem.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"

namespace {

bool filterReads(unsigned char type) { return type == 'N' || type == 'F' || type == 'D' || type == 'C'; }

}  // namespace

bool DbfFileDesc::scanFilterFails(const FlatScanFilter& filter) {
  if (filter.serial != scanFilterSerial_) {
    if (!scanFilterFields_) {
      KvErrorMark mark;
      scanFilterFields_.reset(static_cast<ScanFilterField*>(ramAlloc(flatPreparedTerms * sizeof(ScanFilterField))));
      // Without the memory the engine judges every record, as without a
      // filter.
      if (!scanFilterFields_) {
        mark.dropNew();
        return false;
      }
    }
    scanFilterSerial_ = filter.serial;
    scanFilterUsable_ = filter.termCount <= flatPreparedTerms;
    for (uint8_t t = 0; t < filter.termCount && scanFilterUsable_; ++t) {
      const DbfSharedField* field = table()->getField(filter.terms[t].column);
      if (!field || !filterReads(field->getType()) ||
          uint64_t(field->getOffset()) + field->getLength() > table()->getRecordLength()) {
        scanFilterUsable_ = false;
        break;
      }
      scanFilterFields_.get()[t] = ScanFilterField{field->getOffset(), field->getLength(), field->getDecimals(),
                                             field->getType()};
    }
  }
  if (!scanFilterUsable_) return false;
  const ScanFilterField* fields = scanFilterFields_.get();
  const ScanFilterField& first = fields[0];
  if (filter.termCount == 1 && filter.terms[0].constants == flatEvalNumber && (first.type == 'N' || first.type == 'F')) {
    // The commonest filter, one comparison of a number field with a
    // number, without the values' round trip.
    double number = 0;
    const DbfTextResult read = dbfReadFieldNumber(recordBuffer_ + first.offset, first.width, first.decimals, &number);
    if (read == dbfTextBlank) return true;  // NULL against a constant is FALSE
    return read == dbfTextValue && !flatScanNumberHolds(filter.terms[0], number);
  }
  FlatScanValue values[flatPreparedTerms];
  // Text of an OEM table in the ANSI code page, as getFieldData gives it;
  // the engine keeps the filter's texts within the evaluator's read limit.
  unsigned char converted[flatEvalReadLimit];
  uint32_t convertedBytes = 0;
  for (uint8_t t = 0; t < filter.termCount; ++t) {
    const ScanFilterField& field = fields[t];
    const unsigned char* text = recordBuffer_ + field.offset;
    FlatScanValue& value = values[t];
    value = FlatScanValue{flatScanValueUntold, 0, nullptr, 0};
    switch (field.type) {
      case 'N':
      case 'F': {
        double number = 0;
        const DbfTextResult read = dbfReadFieldNumber(text, field.width, field.decimals, &number);
        // Bad text and numbers out of range are getFieldData's to report.
        if (read == dbfTextBlank) value.kind = flatEvalNull;
        else if (read != dbfTextValue) return false;
        else value = FlatScanValue{flatEvalNumber, number, nullptr, 0};
        break;
      }
      case 'D': {
        int32_t year = 0, month = 0, day = 0;
        const DbfTextResult read = dbfReadDate(text, field.width, &year, &month, &day);
        if (read == dbfTextBlank) value.kind = flatEvalNull;
        else if (read != dbfTextValue) return false;
        else value = FlatScanValue{flatEvalDate, double(flatJulianDay(year, month, day)), nullptr, 0};
        break;
      }
      default:  // 'C'
        if (isOem()) {
          if (field.width > sizeof converted - convertedBytes) return false;
          kvOemToAnsi(converted + convertedBytes, text, field.width);
          text = converted + convertedBytes;
          convertedBytes += field.width;
        }
        value = FlatScanValue{flatEvalText, 0, text, field.width};
        break;
    }
  }
  return flatScanFilterFails(filter, values);
}
