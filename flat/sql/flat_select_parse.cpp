// The SELECT parser for one query: the SELECT keyword and DISTINCT, the
// FROM list (each table opened through the driver and the connection's
// table cache), the select list, and the clauses WHERE, GROUP BY and HAVING
// compiled by the expression compiler. See flat_select_parser.h.
//
// Clauses are found at parenthesis depth 0 (a subquery's own clauses stand
// inside its parentheses) and may come in any order; each runs to the next
// clause keyword or to the end of the query. WHERE and HAVING are compiled
// in the order they stand, so that parameter markers are numbered in the
// order of the text.
#include "flat/sql/flat_select_parser.h"

#include "base/handles/base_messages.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_compiler.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_descriptor.h"
#include "flat/sql/flat_select_field.h"
#include "flat/sql/flat_sql_token.h"
#include "util/os/bos.h"
#include "util/memory/ram.h"
#include "util/containers/str_functions.h"

#include <cstdio>
#include <cstring>

namespace {

// Words that end a FROM list.
const char* const fromStopWords[] = {"WHERE", "ORDER", "GROUP", "HAVING", "FOR", "UNION"};

// Compares case-insensitively against the six words; this is how a word behind a table name is
// told apart from the clause that follows the FROM list.
bool isFromStopWord(const unsigned char* word) {
  for (const char* stop : fromStopWords)
    if (strEqualCi(word, reinterpret_cast<const unsigned char*>(stop))) return true;
  return false;
}

enum Clause { clauseWhere, clauseGroupBy, clauseHaving, clauseCount };

// Both pointers point into the query text; for GROUP BY, begin stands behind BY, and end is the
// start of the token that closed the clause.
struct ClauseText {
  const unsigned char* begin = nullptr;  // behind the keyword; null when absent
  const unsigned char* end = nullptr;
};

// A NUL-terminated copy of a clause's text.
class ClauseCopy {
 public:
  ~ClauseCopy() { ramFree(text_); }
  KvStatus set(const ClauseText& clause) {
    text_ = ramAllocStr(clause.begin, uint32_t(clause.end - clause.begin));
    return text_ ? kvSuccess : kvFailure;
  }
  const unsigned char* get() const { return text_; }

 private:
  unsigned char* text_ = nullptr;
};

// Each pass opens one table: it makes a reader, hands it to the query, reads and resolves its
// name, opens it and adds its column count to the total. It returns with *p at whatever follows
// the list.
KvStatus parseFromList(FlatStatement* statement, FlatSqlDesc* query, const unsigned char** p) {
  FlatConnection* connection = statement->getFlatConnection();
  for (;;) {
    // The driver's checks of the name, its resolution and the open (table,
    // index list, index files) look up names in one directory: one stat of
    // it shows the thread's listing current for all of them.
    BosLookupHold hold;
    FlatFileDesc* table = nullptr;
    if (statement->allocFileDesc(&table) != kvSuccess || !table) return kvFailure;
    // Until addTable succeeds the reader is not the query's, so it is deleted here; after that the
    // query's destructor deletes it, and later failures just return.
    if (query->addTable(table) != kvSuccess) {
      delete table;
      return kvFailure;
    }
    unsigned char* name = nullptr;
    if (query->parseTableName(p, table, &name) != kvSuccess) return kvFailure;
    unsigned char path[bosPathBytes];
    KvStatus status = table->setTableName(name);
    if (status == kvSuccess) status = connection->resolveTableName(nullptr, name, path);
    // The name is freed whatever the status, once both setTableName and resolveTableName have used
    // it.
    ramFree(name);
    if (status != kvSuccess || table->openTable(path, statement) != kvSuccess) return kvFailure;
    query->addColumnTotal(table->getShared()->getColumnCount());

    // Behind the name: ",", a stop word, or a correlation name.
    const unsigned char* behind = flatSkipWhite(*p);
    // A comma right behind the name means another table follows, and this one has no correlation
    // name.
    if (*behind == ',') {
      *p = behind + 1;
      continue;
    }
    unsigned char* correlation = nullptr;
    const unsigned char* after = behind;
    if (flatReadName(&after, &correlation) != kvSuccess) return kvFailure;
    // With no word, or with a stop word, there is no correlation name, and *p goes back to behind
    // so the caller meets the stop word: "FROM t WHERE x=1" leaves *p at WHERE.
    if (!correlation || isFromStopWord(correlation)) {
      ramFree(correlation);
      *p = behind;
      return kvSuccess;
    }
    *p = after;
    status = connection->flatStripEngrave(correlation);
    if (status == kvSuccess) status = table->setCorrelationName(correlation);
    ramFree(correlation);
    if (status != kvSuccess) return kvFailure;
    FlatToken next;
    // Behind a correlation name only "," continues the list; any other token ends it with *p at
    // that token's start ("FROM t a ORDER BY" leaves *p at ORDER).
    if (next.read(p, flatScanOperator) != kvSuccess) return kvFailure;
    if (!next.is(",")) {
      *p = next.getStart();
      return kvSuccess;
    }
  }
}

// Finds WHERE, GROUP BY and HAVING at depth 0 behind the FROM list. The
// query ends at ORDER, UNION or FOR (when end is given) or at the end of
// the text.
KvStatus findClauses(const unsigned char* p, ClauseText* clauses, const unsigned char** end) {
  // The entries are in the order of Clause, so an index c found here is that clause's value.
  static const char* const names[clauseCount] = {"WHERE", "GROUP", "HAVING"};
  // current is the clause whose text is running; it stays -1 until the first clause keyword, so
  // any token before that keyword is reported as extra characters.
  int current = -1;
  int depth = 0;
  if (end) *end = nullptr;
  for (;;) {
    FlatToken token;
    if (token.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
    const unsigned char* stop = token.getStart();
    int keyword = -1;
    if (depth == 0)
      for (int c = 0; c < clauseCount; ++c)
        if (token.is(names[c])) keyword = c;
    // The end token ends the query at any depth; ORDER, UNION and FOR end it only at depth 0, so a
    // subquery's own UNION stays inside its parentheses.
    const bool ends = token.isEnd() || (depth == 0 && (token.is("ORDER") || token.is("UNION") || token.is("FOR")));
    // The running clause's text stops at the start of the token that closes it.
    if ((ends || keyword >= 0) && current >= 0) clauses[current].end = stop;
    // Reaching the end of the text succeeds even when end is given; *end then stays null.
    if (token.isEnd()) return kvSuccess;
    if (ends) {
      // A caller that passes no end accepts no ORDER, UNION or FOR, so they count as extra
      // characters.
      if (!end) {
        addFlatSyntaxError(msgExtraCharacters) << token.getText();
        return kvFailure;
      }
      *end = stop;
      return kvSuccess;
    }
    if (keyword >= 0) {
      // The same clause keyword twice at depth 0 is refused, for example two WHEREs.
      if (clauses[keyword].begin) {
        addFlatSyntaxError(msgKeywordTwice) << token.getText();
        return kvFailure;
      }
      // GROUP must be followed by BY, and the clause text begins behind BY.
      if (keyword == clauseGroupBy) {
        FlatToken by;
        if (by.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
        if (!by.is("BY")) {
          addFlatSyntaxError(msgMissingClause) << "BY";
          return kvFailure;
        }
      }
      clauses[keyword].begin = p;
      current = keyword;
      continue;
    }
    if (current < 0) {
      addFlatSyntaxError(msgExtraCharacters) << token.getText();
      return kvFailure;
    }
    // A ")" at depth 0 leaves depth at 0 rather than going negative. Keywords inside parentheses
    // are never clause keywords, because keyword matching happens only at depth 0.
    if (token.is("(")) ++depth;
    else if (token.is(")") && depth > 0) --depth;
  }
}

// A condition (WHERE or HAVING) into a logical program.
KvStatus compileCondition(FlatStatement* statement, FlatSqlDesc* query, const unsigned char* text, uint16_t mode,
                          uint8_t** program) {
  FlatCodeBuffer code;
  int16_t type = 0;
  uint16_t width = 0, length = 0;
  const unsigned char* p = text;
  // compileExpr compiles the whole condition, and the type it reports decides whether the program
  // is accepted.
  if (statement->compileExpr(query, nullptr, &p, &code, &type, &width, mode, &length) != kvSuccess)
    return kvFailure;
  if (type != flatTypeLogical) {
    addFlatSyntaxError(msgWhereNotLogical);
    return kvFailure;
  }
  *program = code.release();
  return *program ? kvSuccess : kvFailure;
}

KvStatus compileWhere(FlatStatement* statement, FlatSqlDesc* query, const unsigned char* text) {
  // WHERE CURRENT OF cursor.
  FlatToken first;
  const unsigned char* p = text;
  if (first.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
  // Only the OF behind CURRENT is checked here; the whole text, CURRENT OF included, still goes to
  // the compiler below.
  if (first.is("CURRENT")) {
    FlatToken of;
    if (of.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
    if (!of.is("OF")) {
      addFlatSyntaxError(msgMissingClause) << "OF";
      return kvFailure;
    }
  }
  uint8_t* program = nullptr;
  if (compileCondition(statement, query, text, flatModeWhere, &program) != kvSuccess) return kvFailure;
  // The query takes over the program; flagHasWhere records that a WHERE exists.
  query->setWhereCode(program);
  query->addFlags(FlatSqlDesc::flagHasWhere);
  return kvSuccess;
}

// GROUP BY: one program an item.
KvStatus compileGroupBy(FlatStatement* statement, FlatSqlDesc* query, const ClauseText& clause) {
  // The compiler reads a NUL-terminated copy, while setGroupByText keeps the clause's text with
  // the query.
  ClauseCopy text;
  if (text.set(clause) != kvSuccess ||
      query->setGroupByText(clause.begin, uint32_t(clause.end - clause.begin)) != kvSuccess)
    return kvFailure;
  const unsigned char* p = text.get();
  for (;;) {
    FlatCodeBuffer code;
    int16_t type = 0;
    uint16_t width = 0, length = 0;
    // compileExpr leaves p behind the item, so the next token must be "," or the end of the
    // clause.
    if (statement->compileExpr(query, nullptr, &p, &code, &type, &width, flatModeGroupBy | flatModeOrderBy,
                               &length) != kvSuccess)
      return kvFailure;
    uint8_t* program = code.release();
    if (!program) return kvFailure;
    // If the add fails, the program is still ours and is freed; once added, the array owns it.
    if (query->getGroupByCodes().add(program) != kvSuccess) {
      ramFree(program);
      return kvFailure;
    }
    // Types are pushed right after their programs, so index i in both lists describes GROUP BY
    // item i.
    query->getGroupByTypes().push_back(FlatSqlDesc::GroupByType{type, width});
    FlatToken next;
    if (next.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
    if (next.isEnd()) return kvSuccess;
    if (!next.is(",")) {
      addFlatSyntaxError(msgInvalidOperator) << next.getText();
      return kvFailure;
    }
  }
}

// Where program (length bytes, no terminator) stands in code at an
// instruction boundary, from position from on; -1 when nowhere.
int32_t findAtBoundary(const uint8_t* code, const uint8_t* program, uint32_t length, uint32_t from) {
  // First the walk moves instruction by instruction to the first one at or behind from, then it
  // compares only at instruction starts. A match inside an operand's bytes is therefore never
  // reported.
  const uint8_t* op = code;
  while (*op != opEnd && uint32_t(op - code) < from) op = getNextOp(op);
  for (; *op != opEnd; op = getNextOp(op))
    if (std::memcmp(op, program, length) == 0) return int32_t(op - code);
  return -1;
}

// HAVING may refer to columns only through the GROUP BY items: each item's
// program is blotted out of a copy of the HAVING program, and a column left
// afterwards is refused.
KvStatus checkHavingColumns(FlatSqlDesc* query) {
  const uint8_t* having = query->getHavingCode();
  // The length includes opEnd, so the copy keeps its terminator and the walks below stop on it.
  uint32_t length = flatProgramLength(having);
  auto* copy = static_cast<uint8_t*>(ramAlloc(length));
  if (!copy) return kvFailure;
  std::memcpy(copy, having, length);
  KvArrayPVoid& items = query->getGroupByCodes();
  for (uint16_t i = 0; i < items.getCount(); ++i) {
    const auto* item = static_cast<const uint8_t*>(items.getAt(i));
    // The item's program without its opEnd is what gets matched; a program holding only opEnd has
    // nothing to blot out.
    uint32_t itemLength = flatProgramLength(item) - 1;
    if (itemLength == 0) continue;
    // Each place the item occurs at an instruction boundary is overwritten with opNoOp. With GROUP
    // BY a, the column a in HAVING a > 1 disappears; HAVING b > 1 keeps b's opColumn and is
    // refused.
    for (int32_t at = 0; (at = findAtBoundary(copy, item, itemLength, uint32_t(at))) >= 0;)
      std::memset(copy + at, opNoOp, itemLength);
  }
  KvStatus status = kvSuccess;
  // Any opColumn left over fails the check; the copy is freed before the error is added.
  for (const uint8_t* op = copy; *op != opEnd; op = getNextOp(op))
    if (*op == opColumn) status = kvFailure;
  ramFree(copy);
  if (status != kvSuccess) addFlatSyntaxError(msgHavingWithoutGroup);
  return status;
}

// A table is the optional side of an outer join when one of its columns is
// the right operand of a "*=" or the left operand of a "=*" comparison.
void markOuterJoins(FlatStatement* statement, FlatSqlDesc* query) {
  // Replays the program's operand stack: starts holds, for each stacked operand, the offset where
  // the instructions that compute it begin. A value pushed by an instruction starts where its
  // first popped operand started, or at the instruction itself when it pops nothing.
  enum { maxOperands = 256 };
  const uint8_t* code = query->getWhereCode();
  uint32_t starts[maxOperands];
  uint16_t depth = 0;
  uint8_t pending = 0;
  for (const uint8_t* op = code; *op != opEnd; op = getNextOp(op)) {
    const uint32_t at = uint32_t(op - code);
    // The prefix has no stack effect here; it only marks the next instruction.
    if (*op == opOuterLeft || *op == opOuterRight) {
      pending = *op;
      continue;
    }
    // For "a.x *= b.y", b's opColumn stands at 7..13, the prefix at 14 and opEqual at 15. After
    // opOuterLeft the right operand is taken, so begin 7 and end 14, which is seven bytes.
    if (pending && *op == opEqual && depth >= 2) {
      uint32_t left = starts[depth - 2], right = starts[depth - 1];
      uint32_t begin = pending == opOuterLeft ? right : left;
      uint32_t end = pending == opOuterLeft ? at - 1 : right;  // the prefix byte stands before the comparison
      // Seven bytes beginning with opColumn is one column instruction: the opcode, a 4-byte handle
      // and a 2-byte column. Only a table from this query's own FROM list is marked.
      if (end - begin == 7 && code[begin] == opColumn) {
        FlatFileDesc* table = statement->getTableByHandle(flatOperandU32(code + begin + 1));
        for (FlatFileDesc* own = query->getFirstTable(); own && table; own = own->getNextTable())
          if (own == table) table->setTableFlags(table->getTableFlags() | FlatFileDesc::tableOuterOptional);
      }
    }
    // The prefix applies only to the instruction right behind it.
    pending = 0;
    uint16_t pops = 0, pushes = 0;
    flatStackEffect(op, &pops, &pushes);
    if (pops > depth) return;
    uint32_t start = pops ? starts[depth - pops] : at;
    depth = uint16_t(depth - pops);
    for (uint16_t i = 0; i < pushes; ++i) {
      if (depth >= maxOperands) return;
      starts[depth++] = start;
    }
  }
}

// Long columns that the select list does not name need not be read (on a
// connection that reads long columns only when selected).
void markLongColumns(FlatSqlDesc* query) {
  // Only unsearchable columns count here, and only plain-column items clear flagNotRead. Every
  // other such column of a table the reader has a field for gets the flag.
  for (FlatFileDesc* table = query->getFirstTable(); table; table = table->getNextTable()) {
    FlatSharedDesc* shared = table->getShared();
    for (uint16_t c = 0; c < shared->getColumnCount(); ++c) {
      FlatFileField* field = table->getColumn(c);
      if (!field || shared->getColumn(c)->isSearchable() != SQL_UNSEARCHABLE) continue;
      bool selected = false;
      for (uint16_t i = 0; i < query->getItemCount(); ++i) {
        FlatSelectField* item = query->getItem(i);
        selected |= item->isPlainColumn() && item->table == table && item->column == c;
      }
      if (selected) field->setFlags(field->getFlags() & ~uint32_t(FlatFileField::flagNotRead));
      else field->setFlags(field->getFlags() | FlatFileField::flagNotRead);
    }
  }
}

}  // namespace

bool flatTableAnswersTo(FlatFileDesc* table, const unsigned char* qualifier) {
  // Once a table has a correlation name, only that name answers: with "FROM t a", a.x matches and
  // t.x does not. Otherwise the shared base name or the table name is compared,
  // case-insensitively.
  if (const unsigned char* correlation = table->getCorrelationName()) return strEqualCi(correlation, qualifier);
  FlatSharedDesc* shared = table->getShared();
  if (shared && shared->getBaseName() && strEqualCi(shared->getBaseName(), qualifier)) return true;
  return table->getTableName() && strEqualCi(table->getTableName(), qualifier);
}

// An exact, case-sensitive match wins at once, even when other names differ from it only in case.
// Failing that, exactly one case-insensitive match must exist: with columns "Name" and "name", the
// reference NAME is ambiguous.
FlatColumnMatch flatFindColumn(FlatFileDesc* table, const unsigned char* name, uint16_t* column) {
  FlatSharedDesc* shared = table->getShared();
  const uint16_t count = shared ? shared->getColumnCount() : 0;
  for (uint16_t c = 0; c < count; ++c) {
    const unsigned char* fieldName = shared->getColumn(c)->getName();
    if (fieldName && std::strcmp(reinterpret_cast<const char*>(fieldName), reinterpret_cast<const char*>(name)) == 0) {
      *column = c;
      return flatOneColumn;
    }
  }
  const unsigned char* first = nullptr;
  for (uint16_t c = 0; c < count; ++c) {
    const unsigned char* fieldName = shared->getColumn(c)->getName();
    if (!fieldName || !strEqualCi(fieldName, name)) continue;
    if (first) {
      KvError& error = addFlatError(stateColumnNotFound, msgDuplicateField) << name;
      // Only a non-static error takes the extra text. %.255s caps each name, so at most 510 name
      // bytes plus 60 fixed characters and the terminator (571) fit in the 600 bytes.
      if (!error.isStatic()) {
        char reason[600];
        std::snprintf(reason, sizeof(reason), " The name matches both '%.255s' and '%.255s', which differ only in case.",
                      reinterpret_cast<const char*>(first), reinterpret_cast<const char*>(fieldName));
        error.appendText(reinterpret_cast<const unsigned char*>(reason));
      }
      return flatAmbiguousColumn;
    }
    // *column already holds the first case-insensitive match when a second one turns up; callers
    // ignore it on flatAmbiguousColumn.
    first = fieldName;
    *column = c;
  }
  return first ? flatOneColumn : flatNoColumn;
}

KvStatus flatParseQuery(FlatStatement* statement, FlatSqlDesc* query, const unsigned char* text,
                        const unsigned char** end) {
  const unsigned char* p = text;
  FlatToken token;
  if (token.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
  if (!token.is("SELECT")) {
    addFlatSyntaxError(msgUnknownStatement);
    return kvFailure;
  }
  query->addFlags(FlatSqlDesc::flagNoResult);
  // listStart begins behind SELECT and moves past DISTINCT or ALL. Otherwise the token just read
  // is the list's first, so p goes back to listStart below to read it again.
  const unsigned char* listStart = p;
  if (token.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
  if (token.is("DISTINCT")) {
    query->addFlags(FlatSqlDesc::flagDistinct);
    listStart = p;
  } else if (token.is("ALL")) {
    listStart = p;
  }
  // The select list runs to FROM at depth 0.
  p = listStart;
  const unsigned char* listEnd = nullptr;
  // A FROM inside parentheses, such as a subquery's, does not end the list; no FROM at depth 0
  // fails.
  for (int depth = 0; !listEnd;) {
    if (token.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
    if (token.isEnd()) {
      addFlatSyntaxError(msgMissingClause) << "FROM";
      return kvFailure;
    }
    if (token.is("(")) ++depth;
    else if (token.is(")") && depth > 0) --depth;
    else if (depth == 0 && token.is("FROM")) listEnd = token.getStart();
  }
  // The FROM list is parsed before the select list, because items resolve their columns against,
  // and compile their expressions over, the tables opened here.
  if (parseFromList(statement, query, &p) != kvSuccess) return kvFailure;
  if (flatParseSelectList(statement, query, listStart, listEnd) != kvSuccess) return kvFailure;

  ClauseText clauses[clauseCount];
  if (findClauses(p, clauses, end) != kvSuccess) return kvFailure;
  for (const ClauseText& clause : clauses) {
    // A clause with nothing but white space is refused, as the WHERE in "WHERE GROUP BY a".
    if (clause.begin && flatSkipWhite(clause.begin) >= clause.end) {
      addFlatSyntaxError(msgEmptyClause);
      return kvFailure;
    }
  }
  if (clauses[clauseHaving].begin && !clauses[clauseGroupBy].begin) {
    addFlatSyntaxError(msgHavingWithoutGroup);
    return kvFailure;
  }
  // WHERE and HAVING in the order they stand; GROUP BY has no markers.
  Clause order[2] = {clauseWhere, clauseHaving};
  // In "... HAVING c > ? WHERE d = ?" the HAVING is compiled first, so its marker is number 1.
  if (clauses[clauseHaving].begin && clauses[clauseWhere].begin &&
      clauses[clauseHaving].begin < clauses[clauseWhere].begin) {
    order[0] = clauseHaving;
    order[1] = clauseWhere;
  }
  for (Clause which : order) {
    const ClauseText& clause = clauses[which];
    if (!clause.begin) continue;
    ClauseCopy copy;
    if (copy.set(clause) != kvSuccess) return kvFailure;
    if (which == clauseWhere) {
      if (compileWhere(statement, query, copy.get()) != kvSuccess) return kvFailure;
    } else {
      uint8_t* program = nullptr;
      if (compileCondition(statement, query, copy.get(), flatModeHaving, &program) != kvSuccess) return kvFailure;
      query->setHavingCode(program);
      query->addFlags(FlatSqlDesc::flagHasHaving);
    }
  }
  // Outer joins are looked for only when there is a WHERE program and more than one table.
  if (query->getWhereCode() && query->getTableCount() > 1) markOuterJoins(statement, query);
  if (clauses[clauseGroupBy].begin) {
    if (compileGroupBy(statement, query, clauses[clauseGroupBy]) != kvSuccess) return kvFailure;
    // Coverage and the HAVING column check both need the GROUP BY programs, so they come after
    // compileGroupBy.
    if (flatCheckGroupByCoverage(query) != kvSuccess) return kvFailure;
    if (query->getHavingCode() && checkHavingColumns(query) != kvSuccess) return kvFailure;
  }
  if (statement->getFlatConnection()->getEngineFlags() & flatLongWhenSelected) markLongColumns(query);
  query->setRowCount(-1);
  return kvSuccess;
}

KvStatus flatCheckGroupByCoverage(FlatSqlDesc* query) {
  KvArrayPVoid& groups = query->getGroupByCodes();
  for (uint16_t i = 0; i < query->getItemCount(); ++i) {
    FlatSelectField* item = query->getItem(i);
    bool covered = false;
    if (item->isPlainColumn()) {
      // A plain item is covered only by a GROUP BY program that is exactly its one column
      // instruction. The handle and the column are stored low byte first: handle 0x0102 and column
      // 3 give {opColumn,02,01,00,00,03,00,opEnd}.
      uint8_t column[8] = {opColumn, 0, 0, 0, 0, 0, 0, opEnd};
      // A plain item without a table is compared with handle 0.
      const uint32_t handle = item->table ? item->table->getTableHandle() : 0;
      for (int b = 0; b < 4; ++b) column[1 + b] = uint8_t(handle >> (8 * b));
      column[5] = uint8_t(item->column);
      column[6] = uint8_t(item->column >> 8);
      for (uint16_t g = 0; g < groups.getCount() && !covered; ++g)
        covered = std::memcmp(groups.getAt(g), column, sizeof(column)) == 0;
    } else {
      bool hasColumn = false;
      for (const uint8_t* op = item->code; *op != opEnd && !hasColumn; op = getNextOp(op))
        hasColumn = *op == opColumn;
      uint32_t length = flatProgramLength(item->code) - 1;
      // An expression with no column is covered outright. Otherwise its program, less opEnd, must
      // occur at an instruction boundary of some GROUP BY program: GROUP BY a+1 covers the item
      // a+1, while GROUP BY a does not.
      covered = !hasColumn;
      for (uint16_t g = 0; g < groups.getCount() && !covered; ++g)
        covered = findAtBoundary(static_cast<const uint8_t*>(groups.getAt(g)), item->code, length, 0) >= 0;
    }
    if (!covered) {
      addFlatSyntaxError(msgGroupByCoverage);
      return kvFailure;
    }
  }
  return kvSuccess;
}

KvStatus flatCheckDistinctOrderBy(FlatSqlDesc* head) {
  KvArray& orders = head->getOrderItems();
  for (uint16_t o = 0; o < orders.getCount(); ++o) {
    const uint8_t* order = static_cast<FlatOrderItem*>(orders.getAt(o))->code;
    const uint32_t length = flatProgramLength(order);
    bool found = false;
    for (uint16_t i = 0; i < head->getItemCount() && !found; ++i) {
      FlatSelectField* item = head->getItem(i);
      if (item->isPlainColumn()) {
        // A plain item matches only an 8-byte ORDER BY program (the length includes opEnd) that is
        // one opColumn with the same table handle and column.
        found = length == 8 && order[0] == opColumn && item->table &&
                flatOperandU32(order + 1) == item->table->getTableHandle() && flatOperandU16(order + 5) == item->column;
      } else {
        // An expression item matches only an ORDER BY program of the same length and the same
        // bytes.
        found = flatProgramLength(item->code) == length && std::memcmp(item->code, order, length) == 0;
      }
    }
    // An ORDER BY item that matches no select item of the head query is refused.
    if (!found) {
      addFlatSyntaxError(msgDistinctOrderBy);
      return kvFailure;
    }
  }
  return kvSuccess;
}
