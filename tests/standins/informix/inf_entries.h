// The functions the stand-in of the Informix client library exports, with
// the types of inf_library.h. They are declared apart from it: a test that
// holds that header's constants against the driver's client header cannot
// also see these, which the client header declares with the driver's own
// types.
#pragma once

#include "tests/standins/informix/inf_library.h"

// The functions, with the client's arguments (see the driver's client
// header for what each does).
extern "C" {
inflib::Context* _iqconnect(const inflib::ConnectBlock* block);
void _iqdisconnect(inflib::Context* context);
int32_t _wsqlexit(inflib::Context* context);
int32_t _WCopySqlcaStruct(inflib::Context* context, inflib::Sqlca* out);
int32_t _wiqdbase(inflib::Context* context, const char* name, int32_t exclusive);
int32_t _wiqdbclose(inflib::Context* context);
int32_t _wiqbeginwork(inflib::Context* context);
int32_t _wiqcommit(inflib::Context* context);
int32_t _wiqrollback(inflib::Context* context);
inflib::Cursor* _wiqnprep(inflib::Context* context, const char* name, const char* text, int32_t zero);
inflib::Cursor* _wiqlocate_cursor(inflib::Context* context, const char* name, int32_t kind, int32_t zero1,
                                  int32_t zero2);
int32_t _wiqdescribe(inflib::Context* context, inflib::Cursor* statement, inflib::Sqlda** output, int32_t zero);
int32_t _wiqcddcl(inflib::Context* context, inflib::Cursor* cursor, const char* cursorName,
                  inflib::Cursor* statement, int32_t flags);
int32_t _wiqdcopen(inflib::Context* context, inflib::Cursor* cursor, inflib::Sqlda* input, int32_t zero1,
                   int32_t zero2, int32_t reopen);
int32_t _wiqcftch(inflib::Context* context, inflib::Cursor* cursor, int32_t zero1, inflib::Sqlda* output,
                  int32_t zero2, const inflib::FetchSpec* spec);
int32_t _wiqclose(inflib::Context* context, inflib::Cursor* cursor);
int32_t _wiqfree(inflib::Context* context, inflib::Cursor* object);
int32_t _wiqexecute(inflib::Context* context, inflib::Cursor* statement, inflib::Sqlda* input, int32_t zero1,
                    int32_t zero2);
int32_t _wiqstmnt(inflib::Context* context, const char* const* pieces, inflib::Sqlda* input, int32_t zero1,
                  int32_t zero2, int32_t zero3);
int32_t _wiqslct(inflib::Context* context, const char* const* pieces, inflib::Sqlda* input, int32_t zero1,
                 int32_t zero2, int32_t one, inflib::Sqlda* output, int32_t zero3);
int32_t _intoasc(inflib::Context* context, const inflib::Interval* value, char* out);
int32_t _rgetmsg(inflib::Context* context, int32_t code, char* buffer, int32_t size);
const char* rtypname(int32_t sqltype);
int32_t rsetnull(int32_t type, char* value);
int32_t dectodbl(const inflib::Decimal* value, double* out);
int32_t deccvdbl(double value, inflib::Decimal* out);
int32_t dttoasc(const inflib::Dtime* value, char* out);
int32_t dtcvasc(const char* text, inflib::Dtime* out);
}  // extern "C"
