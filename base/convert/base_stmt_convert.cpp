// The statement's conversion operations: the column or parameter record
// supplies the SQL type, precision and scale, the conversion layer
// (base_convert.h) does the work, and every error or warning it posts gets
// " Error in column %n1." or " Error in parameter %n1." appended; of an
// input parameter only the warnings, since the failure of the value's
// delivery, where a conversion error ends, names the parameter itself
// ("  Error in parameter %n1.").
#include "base/convert/base_convert.h"
#include "base/handles/base_error_list.h"
#include "base/results/base_field.h"
#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_statement.h"

namespace {

// A conversion reads the thread's current list once, before it starts
// (a driver may convert while a call on another handle runs, whose list
// takes the messages), and counts its messages on that list.
uint32_t errorCount(const KvErrorList* list) { return list ? list->getCount() : 0; }

// Names the column or parameter in every message (or every warning) posted
// to list since it held first of them.
void nameMessagesFrom(const KvErrorList* list, uint32_t first, uint16_t msgId, uint16_t number,
                      bool warningsOnly = false) {
  for (uint32_t i = first, count = errorCount(list); i < count; ++i) {
    const KvError* error = list->getErrorAtPos(i);
    if (warningsOnly && !(error && error->isWarning())) continue;
    appendResourceTextAtPos(msgId, i) << uint32_t(number);
  }
}

BaseValueDesc describe(const BaseField& field) {
  BaseValueDesc desc;
  desc.sqlType = field.sqlType;
  desc.precision = field.precision;
  desc.scale = field.scale;
  desc.isUnsigned = (field.flags & BaseField::flagUnsigned) != 0;
  desc.numericPrecision = field.precision;
  desc.numericScale = field.scale;
  return desc;
}

BaseValueDesc describe(const BaseParam& param) {
  BaseValueDesc desc;
  desc.sqlType = param.sqlType;
  desc.precision = param.precision;
  desc.scale = param.scale;
  desc.numericPrecision = param.numericPrecision;
  desc.numericScale = param.numericScale;
  return desc;
}

}  // namespace

KvStatus BaseStatement::convertInternalToC(uint16_t column, int16_t cType, BaseOutString* out, const void* data,
                                           int32_t length, InternalType type) {
  if (column < 1 || column > fieldCount_ || !fields_[column - 1]) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  BaseField& field = *fields_[column - 1];
  const KvErrorList* list = rowErrorList_ ? rowErrorList_ : KvErrorKeeper::getErrorList();
  const uint32_t first = errorCount(list);
  const KvStatus status = BaseConvertToC(column, describe(field), columnConversion(field, cType), out, data, length,
                                         type, getDataOffset_, connection_);
  nameMessagesFrom(list, first, msgInColumn, column);
  return status;
}

KvStatus BaseStatement::convertInternalToCHuge(uint16_t column, int16_t cType, BaseOutString* out, const void* data,
                                               int32_t length, InternalType type) {
  if (column < 1 || column > fieldCount_ || !fields_[column - 1]) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  const KvErrorList* list = rowErrorList_ ? rowErrorList_ : KvErrorKeeper::getErrorList();
  const uint32_t first = errorCount(list);
  const KvStatus status = BaseConvertToCHuge(column, describe(*fields_[column - 1]), cType, out, data, length, type,
                                             getDataOffset_, connection_);
  nameMessagesFrom(list, first, msgInColumn, column);
  return status;
}

KvStatus BaseStatement::convertInternalToC(uint16_t parameter, const void* data, int32_t length, InternalType type) {
  if (parameter < 1 || parameter > paramCapacity_ || !params_[parameter - 1]) {
    addOdbcError(stateInvalidParamNumber);
    return kvFailure;
  }
  const BaseParam& param = *params_[parameter - 1];
  BaseOutString out(paramValueOfRow(param), param.bufferSize, paramLengthOfRow(param));
  const KvErrorList* list = KvErrorKeeper::getErrorList();
  const uint32_t first = errorCount(list);
  const KvStatus status = BaseConvertToC(parameter, describe(param), param.cType, &out, data, length, type, 0,
                                         connection_);
  nameMessagesFrom(list, first, msgInParameter, parameter);
  return status;
}

KvStatus BaseStatement::convertCToInternal(uint16_t parameter, const void* data, SQLLEN length, InternalType target,
                                           void* out, int32_t* outLength, uint32_t outSize) {
  const BaseParam* record = getParamRecord(parameter);
  if (!record) {
    addOdbcError(stateInvalidParamNumber);
    return kvFailure;
  }
  const BaseParam& param = *record;
  const KvErrorList* list = KvErrorKeeper::getErrorList();
  const uint32_t first = errorCount(list);
  const KvStatus status = BaseConvertFromC(parameter, describe(param), param.cType, data, length, target, out,
                                           outLength, outSize, connection_);
  nameMessagesFrom(list, first, msgInParameter, parameter, true);
  return status;
}
