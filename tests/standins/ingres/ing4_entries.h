// The functions the stand-in of the Ingres run time exports, with the types
// of ing4_library.h. They are declared apart from it: a test that holds that
// header's constants against the driver's client header cannot also see
// these, which the client header declares with the driver's own types.
#pragma once

#include "tests/standins/ingres/ing4_library.h"

// The functions, with the run time's arguments (see the driver's client
// header for what each does).
extern "C" {
void IIsqInit(ing4lib::Sqlca* sqlca);
void IILQsidSessID(int32_t sessionId);
void IILQssSetSqlio(int32_t attribute, int16_t* indicator, int32_t isVariable, int32_t type, int32_t length,
                    void* data);
void IIsqUser(const char* user);
void IIsqConnect(int32_t language, const char* target, const char* options);
void IIsqDisconnect(void);
void IIxact(int32_t what);
void IIeqiqio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, void* data, const char* name);
void IIsqPrepare(int32_t language, const char* statementName, ing4lib::Sqlda* sqlda, int32_t usingNames,
                 const char* text);
void IIsqDescribe(int32_t language, const char* statementName, ing4lib::Sqlda* sqlda, int32_t usingNames);
void IIsqExStmt(const char* statementName, int32_t usingParams);
void IIsqDaIn(int32_t language, ing4lib::Sqlda* sqlda);
void IIsqMods(int32_t mode);
void IIcsOpen(const char* cursorName, int32_t id1, int32_t id2);
void IIwritio(int32_t trim, int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, const char* text);
void IIcsQuery(const char* cursorName, int32_t id1, int32_t id2);
int32_t IIcsRetrieve(const char* cursorName, int32_t id1, int32_t id2);
void IIcsDaGet(int32_t language, ing4lib::Sqlda* sqlda);
void IIcsERetrieve(void);
void IIcsClose(const char* cursorName, int32_t id1, int32_t id2);
void IIretinit(const char* queryName, int32_t flags);
int32_t IInextget(void);
void IIgetdomio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, void* data);
void IIputdomio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, const void* data);
int32_t IIerrtest(void);
void IIflush(const char* fileName, int32_t line);
void IIsyncup(const char* fileName, int32_t line);
void IIsexec(void);
int32_t IInexec(void);
void IIexExec(int32_t what, const char* queryName, int32_t id1, int32_t id2);
void IIexDefine(int32_t what, const char* queryName, int32_t id1, int32_t id2);
}  // extern "C"
