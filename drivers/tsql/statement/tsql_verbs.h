// What the Transact-SQL drivers learn of a statement from its first word
// before it runs.
#pragma once

#include "base/statement/base_sql_string.h"

// Whether a statement whose first word is verb never brings rows (INSERT,
// UPDATE, DELETE, CREATE, DROP, ALTER, GRANT, REVOKE, or no word at all).
// Such a statement has no columns and is never run just to be described:
// one prepared and described but never executed changes nothing. SELECT,
// another word (EXEC, a batch) and a verb not asked yet may bring rows.
inline bool tsqlVerbBringsNoRows(KvSqlVerb verb) {
  return verb != sqlVerbSelect && verb != sqlVerbOther && verb != sqlVerbUnknown;
}
