// SQLGetInfo of the SQL Server driver: the answer table, and the answers
// asked of the server that are the driver's own (the shared ones are
// TsqlConnection's).
#include "drivers/sqlserver/connection/ss_connection.h"

#include "base/handles/base_messages.h"
#include "util/error_mark.h"

#include <string>

namespace {

// Each piece but the last ends in a comma, so the pieces read in order form one comma-separated
// keyword list; the null entry marks the end of the array.
const char* const keywords[] = {
    "arith_overflow,break,browse,bulk,char_convert,checkpoint,clustered,commit,compute,confirm,controlrow,",
    "data_pgs,database,dbcc,default,disk,dummy,dump,endtran,errlvl,errorexit,exit,fillfactor,holdlock,",
    "identity_insert,if,kill,lineno,load,mirror,mirrorexit,noholdlock,nonclustered,numeric_truncation,",
    "offsets,once,over,perm,permanent,plan,print,proc,processexit,raiserror,read,readtext,reconfigure,",
    "references,replace,reserved_pgs,return,role,rowcnt,rowcount,rule,save,setuser,shared,shutdown,some,",
    "statistics,stripe,syb_identity,syb_restree,syb_terminate,temp,textsize,tran,trigger,truncate,tsequal,",
    "used_pgs,user_option,waitfor,while,writetext",
    nullptr,
};

// Sorted by info type.
constexpr BaseInfoRow mainRows[] = {
    KV_INFO_ASKED(1),  KV_INFO_ASKED(13), KV_INFO_TEXT(14, "\\"), KV_INFO_U16(15, 1), KV_INFO_ASKED(16), KV_INFO_ASKED(17),
    KV_INFO_ASKED(18), KV_INFO_ASKED(19), KV_INFO_ASKED(20), KV_INFO_TEXT(21, "Y"), KV_INFO_ASKED(22),
    KV_INFO_U16(23, 1), KV_INFO_U16(24, 1), KV_INFO_ASKED(26), KV_INFO_TEXT(27, "Y"), KV_INFO_ASKED(28),
    KV_INFO_ASKED(30), KV_INFO_U16(31, 18), KV_INFO_ASKED(32), KV_INFO_U16(33, 30), KV_INFO_ASKED(34),
    KV_INFO_ASKED(35), KV_INFO_ASKED(36), KV_INFO_ASKED(39), KV_INFO_ASKED(42), KV_INFO_ASKED(45),
    KV_INFO_ASKED(46), KV_INFO_ASKED(47), KV_INFO_U32(48, 1), KV_INFO_ASKED(49), KV_INFO_ASKED(50),
    KV_INFO_ASKED(51), KV_INFO_ASKED(52), KV_INFO_MASK(54, 0x42D19), KV_INFO_MASK(55, 0x3D79),
    KV_INFO_MASK(56, 0x63F7D), KV_INFO_MASK(57, 0), KV_INFO_MASK(58, 0x3D7D), KV_INFO_MASK(60, 0x317D),
    KV_INFO_MASK(61, 0x3D7D), KV_INFO_MASK(62, 0x301), KV_INFO_MASK(64, 0x317D), KV_INFO_MASK(65, 0x3D7D),
    KV_INFO_MASK(67, 0x20D01), KV_INFO_MASK(68, 0x3D7D), KV_INFO_MASK(69, 0x42D19), KV_INFO_MASK(70, 0x63F7D),
    KV_INFO_MASK(71, 0x40C00), KV_INFO_MASK(72, 10), KV_INFO_TEXT(73, "N"), KV_INFO_U16(85, 0),
    KV_INFO_TEXT(87, "Y"), KV_INFO_U16(88, 3), KV_INFO_TEXT_LIST(89, keywords), KV_INFO_TEXT(90, "N"),
    KV_INFO_TEXT(94, "#@"), KV_INFO_U16(97, 16), KV_INFO_U16(98, 16), KV_INFO_U16(99, 16), KV_INFO_U16(101, 250),
    KV_INFO_U32(104, 1962), KV_INFO_TEXT(111, "Y"), KV_INFO_TEXT(1011, ""), KV_INFO_TEXT(1012, ""),
    KV_INFO_TEXT(1013, "HOLDLOCK"), KV_INFO_TEXT(1014, ""), KV_INFO_TEXT(1015, "#_"),
    KV_INFO_TEXT(1016, "$#_0123456789"), KV_INFO_TEXT(1018, "#_"), KV_INFO_TEXT(1019, "$#_0123456789"),
    KV_INFO_U16(1022, 1), KV_INFO_TEXT(1023, "HOLDLOCK"), KV_INFO_U16(1024, 2), KV_INFO_U16(1026, 2),
};
// Checked at compile time, so a row added out of info-type order stops the build.
static_assert(baseInfoRowsSorted(mainRows), "the info rows must be sorted by info type");
// The row count is taken from the array itself, so adding or removing rows needs no other edit.
const BaseInfoTable mainTable = {sizeof(mainRows) / sizeof(mainRows[0]), nullptr, mainRows};

// Same shape as keywords: comma-ended pieces closed by a null entry.
const char* const gatewayKeywords[] = {
    "AUDIT,BUFFERPOOL,CLUSTER,COLLECTION,CONCAT,EDITPROC,ERASE,FIELDPROC,LOCKSIZE,NUMPARTS,OBID,OPTIMIZE,",
    "PACKAGE,PART,PLAN,PRIQTY,PROGRAM,RELEASE,SECQTY,STOGROUP,SYNONYM,TABLESPACE,VALIDPROC,VCAT,VOLUMES",
    nullptr,
};

// A gateway to DB2: its own answers, sorted by info type.
constexpr BaseInfoRow gatewayRows[] = {
    KV_INFO_ASKED(1),  KV_INFO_ASKED(13), KV_INFO_TEXT(14, "\\"), KV_INFO_U16(15, 1), KV_INFO_ASKED(17),
    KV_INFO_ASKED(18), KV_INFO_ASKED(19), KV_INFO_ASKED(20), KV_INFO_TEXT(21, "Y"), KV_INFO_U16(22, 0),
    KV_INFO_U16(23, 1), KV_INFO_U16(24, 1), KV_INFO_ASKED(26), KV_INFO_TEXT(27, "N"), KV_INFO_U16(28, 1),
    KV_INFO_ASKED(30), KV_INFO_U16(31, 18), KV_INFO_ASKED(32), KV_INFO_U16(33, 30), KV_INFO_ASKED(34),
    KV_INFO_ASKED(35), KV_INFO_ASKED(36), KV_INFO_TEXT(37, "N"), KV_INFO_TEXT(38, "N"), KV_INFO_ASKED(39),
    KV_INFO_ASKED(42), KV_INFO_ASKED(45), KV_INFO_ASKED(46), KV_INFO_ASKED(47), KV_INFO_U32(48, 0),
    KV_INFO_ASKED(49), KV_INFO_ASKED(50), KV_INFO_ASKED(51), KV_INFO_ASKED(52), KV_INFO_MASK(72, 2),
    KV_INFO_U16(74, 1), KV_INFO_U16(85, 0), KV_INFO_TEXT_LIST(89, gatewayKeywords), KV_INFO_TEXT(94, "$#@"),
    KV_INFO_U16(97, 750), KV_INFO_U16(98, 64), KV_INFO_U16(99, 750), KV_INFO_U16(100, 750), KV_INFO_U16(101, 750),
    KV_INFO_U16(102, 254), KV_INFO_TEXT(103, "Y"), KV_INFO_U32(104, 32706), KV_INFO_U32(105, 32765),
    KV_INFO_TEXT(1012, "USER,CURRENT DATE,CURRENT TIME,CURRENT TIMESTAMP"), KV_INFO_TEXT(1014, "EXCEPT"),
    KV_INFO_TEXT(1015, "$#@"), KV_INFO_TEXT(1016, "$#@_0123456789"), KV_INFO_TEXT(1018, "$#@"),
    KV_INFO_TEXT(1019, "$#@_0123456789"),
};
// The same compile-time order check, for the gateway rows.
static_assert(baseInfoRowsSorted(gatewayRows), "the info rows must be sorted by info type");
const BaseInfoTable gatewayTable = {sizeof(gatewayRows) / sizeof(gatewayRows[0]), nullptr, gatewayRows};

}  // namespace

// Both tables are namespace-scope constants, so the pointer handed to the connection stays valid
// for the life of the program; the flag picks one table and never mixes rows of both.
void ssInstallInfoTable(BaseConnection* connection, bool gateway) {
  connection->setInfoChain(gateway ? &gatewayTable : &mainTable);
}

// "SQL Server/4.20 ..." answers "04.20.0000 ...": ".0000" inserted at offset
// 15 and the text from offset 10 on, its first character made "0". A text
// too short for that edit is answered as it stands.
std::string ssDbmsVersion(const std::string& raw) {
  // The compare also fails for a text shorter than 10 characters. The size test keeps insert(15)
  // inside the string, where a shorter text would make it throw std::out_of_range. A text of
  // exactly 15 characters, such as "SQL Server/4.20", is edited too: it becomes "04.20.0000".
  if (raw.compare(0, 10, "SQL Server") != 0 || raw.size() < 15) return raw;
  std::string edited = raw;
  edited.insert(15, ".0000");
  edited = edited.substr(10);
  edited[0] = '0';
  return edited;
}

// *answered is set first so that every return inside the switches counts as answered, failures
// included; only a type neither switch takes ends with it false.
KvStatus SSConnection::driverAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind, bool* answered) {
  *answered = true;
  const bool gateway = (options_ & optGateway) != 0;
  // A gateway to a version 2 DB2 has neither isolation levels nor
  // transactions.
  auto db2Version2 = [&]() {
    // A lookup that fails counts as not version 2, so the type is left to the table rather than
    // failing the call.
    const unsigned char* version = nullptr;
    const KvErrorMark mark;
    const bool found = serverAttribute("DBMS_VER", nullptr, &version) == kvSuccess;
    mark.dropNew();
    // version[0] is tested first so that reading version[1] stays inside a non-empty text; a text
    // such as "02.10" counts as version 2.
    return found && version[0] && version[1] == '2';
  };
  const unsigned char* attribute = nullptr;
  switch (type) {
    case SQL_ACTIVE_STATEMENTS: return answerNumber((options_ & optTwoPhaseCommit) ? 0 : 1, infoU16, value, kind);
    case SQL_DATABASE_NAME:
      // What SQL_CURRENT_QUALIFIER answers; an unknown database is said to
      // be so.
      if (refuseUnknownDatabase() != kvSuccess) return kvFailure;
      // A null database_ answers an empty text.
      return answerText(database_ ? kvC(database_) : "", value, kind);
    case SQL_DBMS_VER:
      if (serverAttribute("DBMS_VER", nullptr, &attribute) != kvSuccess) return kvFailure;
      // Only the server's text is reshaped by ssDbmsVersion; a gateway's is answered as the server
      // gave it.
      return answerText(gateway ? std::string(kvC(attribute)) : ssDbmsVersion(kvC(attribute)), value, kind);
    case SQL_CONCAT_NULL_BEHAVIOR: return answerNumber(gateway ? 0 : 1, infoU16, value, kind);
    case SQL_IDENTIFIER_CASE: {
      if (serverAttribute("IDENTIFIER_CASE", nullptr, &attribute) != kvSuccess) return kvFailure;
      const std::string v = kvC(attribute);
      // The comparison is exact: "UPPER" answers 1, "LOWER" 2, "MIXED" 4, and any other text,
      // "Mixed" included, 3.
      return answerNumber(v == "UPPER" ? 1 : v == "LOWER" ? 2 : v == "MIXED" ? 4 : 3, infoU16, value, kind);
    }
    // Each of these four answers a fixed mask, one for a gateway and another for the server,
    // without asking the server.
    case SQL_NUMERIC_FUNCTIONS: return answerNumber(gateway ? 0 : 0x7FFFFF, infoMask, value, kind);
    case SQL_STRING_FUNCTIONS: return answerNumber(gateway ? 2068 : 458461, infoMask, value, kind);
    case SQL_SYSTEM_FUNCTIONS: return answerNumber(gateway ? 1 : 7, infoMask, value, kind);
    case SQL_TIMEDATE_FUNCTIONS: return answerNumber(gateway ? 7975 : 105981, infoMask, value, kind);
    default: break;
  }
  // What a gateway answers otherwise than the server.
  if (gateway) {
    // Reached only for a gateway and for types the first switch did not answer; a break here
    // leaves the type unanswered.
    switch (type) {
      case SQL_DEFAULT_TXN_ISOLATION:
        // On any other DB2 version the break leaves this type unanswered here.
        if (db2Version2()) return answerNumber(0, infoU32, value, kind);
        break;
      case SQL_MAX_QUALIFIER_NAME_LEN: return answerNumber(0, infoU16, value, kind);
      case SQL_TXN_CAPABLE:
        if (db2Version2()) return answerNumber(0, infoU16, value, kind);
        break;
      case SQL_USER_NAME: {
        // A user id given for the connection is answered without a query; only an empty or missing
        // one asks DB2.
        if (getUserId() && getUserId()[0]) return answerText(kvC(getUserId()), value, kind);
        std::string user;
        // Trailing blanks of the queried name are stripped before it is answered, so "ADMIN  "
        // answers "ADMIN".
        if (oneColumnQuery("select distinct USER from SYSIBM.SYSTABLES", 1, &user) != kvSuccess) return kvFailure;
        while (!user.empty() && user.back() == ' ') user.pop_back();
        return answerText(user, value, kind);
      }
      default: break;
    }
  }
  *answered = false;
  // Success with *answered false is no error: the type is simply not one this function answers.
  return kvSuccess;
}
