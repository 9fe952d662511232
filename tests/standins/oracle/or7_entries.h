// The functions the stand-in of the Oracle 7 call interface exports, with
// the types of or7_library.h. They are declared apart from it: a test that
// holds that header's constants against the driver's client header cannot
// also see these, which the client header declares with the driver's own
// types.
#pragma once

#include "tests/standins/oracle/or7_library.h"

// The functions, with the interface's arguments (see the driver's client
// header for what each does).
extern "C" {
int32_t orlon(or7lib::DataArea* lda, or7lib::HostDataArea* hda, const unsigned char* uid, int32_t uidLength,
              const unsigned char* pswd, int32_t pswdLength, int32_t audit);
int32_t ologof(or7lib::DataArea* lda);
int32_t ocon(or7lib::DataArea* lda);
int32_t ocof(or7lib::DataArea* lda);
int32_t ocom(or7lib::DataArea* lda);
int32_t orol(or7lib::DataArea* lda);
int32_t oerhms(or7lib::DataArea* lda, int32_t code, unsigned char* buffer, int32_t bufferSize);
int32_t oopen(or7lib::DataArea* cursor, or7lib::DataArea* lda, const unsigned char* dbn, int32_t dbnLength,
              int32_t areaSize, const unsigned char* uid, int32_t uidLength);
int32_t oclose(or7lib::DataArea* cursor);
int32_t oparse(or7lib::DataArea* cursor, const unsigned char* text, int32_t length, int32_t deferred,
               uint32_t language);
int32_t odescr(or7lib::DataArea* cursor, int32_t position, int32_t* size, int16_t* type, unsigned char* name,
               int32_t* nameLength, int32_t* displaySize, int16_t* precision, int16_t* scale, int16_t* nullOk);
int32_t odefin(or7lib::DataArea* cursor, int32_t position, void* buffer, int32_t bufferLength, int32_t externalType,
               int32_t scale, int16_t* indicator, const unsigned char* format, int32_t formatLength,
               int32_t formatType, uint16_t* returnedLength, uint16_t* columnCode);
int32_t obndra(or7lib::DataArea* cursor, const unsigned char* name, int32_t nameLength, void* value,
               int32_t valueSize, int32_t externalType, int32_t scale, int16_t* indicator, uint16_t* length,
               uint16_t* code, uint32_t maxArray, uint32_t* currentArray, const unsigned char* format,
               int32_t formatLength, int32_t formatType);
int32_t oexfet(or7lib::DataArea* cursor, uint32_t rows, int32_t cancel, int32_t exact);
int32_t oexec(or7lib::DataArea* cursor);
int32_t ofen(or7lib::DataArea* cursor, int32_t rows);
int32_t oflng(or7lib::DataArea* cursor, int32_t position, void* buffer, int32_t bufferLength, int32_t externalType,
              uint32_t* returnedLength, int32_t offset);
}  // extern "C"
