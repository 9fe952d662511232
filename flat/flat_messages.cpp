// The file SQL engine's string table: messages 3800-4099, which every file
// driver's connection serves through getDriverResourceStr. The texts are the
// engine's own and stand exactly as they are, spelling and trailing blanks
// included. The table is sorted by id (checked at compile time), because
// lookups search it by halves.
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/expr/flat_evaluator.h"

#include <algorithm>
#include <cstring>

#include "base/handles/base_messages.h"
#include "util/os/bos.h"
#include "util/resource.h"

namespace {

// The message table: an id and its text, with %s1, %n1 and %n2 marking where the values a caller
// streams into the error with << go, as flatCursorNotFound and flatLiteralTooLong do below. A new
// entry goes in its place by id, since the search by halves relies on the ascending order, and its
// id must lie in the engine's range.
constexpr KvMessage flatMessages[] = {
    {3800, "Unknown SQL statement"},
    {3801, "CREATE must be followed by TABLE or INDEX"},
    {3803, "Unexpected text at end of SQL statement: %s1 "},
    {3804, "Keyword found more than once : %s1 "},
    {3805, "Unknown option: %s1"},
    {3811, "Cannot delete file: %s1 "},
    {3813, "The filename does not exist: %s1"},
    {3820, "Missing table name in CREATE TABLE statement"},
    {3821, "Missing left parenthesis in CREATE TABLE statement"},
    {3822, "Column name contains illegal characters: %s1 "},
    {3823, "Column name too long: %s1 "},
    {3824, "Missing right parenthesis in CREATE TABLE statement"},
    {3825, "Unknown datatype in CREATE TABLE statement: %s1 "},
    {3826, "The column limit of %n1 has been exceeded."},
    {3830, "Missing index name in CREATE INDEX statement"},
    {3831, "Missing ON keyword in CREATE INDEX statement"},
    {3832, "Missing table name in CREATE INDEX statement"},
    {3833, "Missing left parenthesis in CREATE INDEX statement"},
    {3834, "Missing right parenthesis in CREATE INDEX statement"},
    {3835, "Index name too long: %s1 "},
    {3836, "Cannot have create index statements within a transaction."},
    {3838, "Cannot create index with a pre-existing index name: %s1 "},
    {3840, "Missing INTO keyword in INSERT statement"},
    {3841, "Missing table name in INSERT statement"},
    {3842, "Column names in an INSERT statement must be followed by a ',' or ')'"},
    {3843, "Missing VALUES keyword in INSERT statement"},
    {3844, "Missing left parenthesis in INSERT statement"},
    {3845, "Values in an INSERT statement must be followed by a ',' or ')'"},
    {3846, "An incorrect number of values appear in the VALUES clause of an INSERT statement"},
    {3849, "An INSERT value didn't match the data type of its corresponding column"},
    {3850, "Missing table name in UPDATE statement"},
    {3851, "Missing SET keyword in UPDATE statement"},
    {3852, "Missing column name in UPDATE statement"},
    {3853, "Missing '=' following column name in UPDATE statement: %s1 "},
    {3854, "Mismatched parentheses in expression for a column in an UPDATE statement: %s1 "},
    {3855, "Star (*) references are not allowed in UPDATE statements"},
    {3856, "An expression was found where an UPDATE column name should appear"},
    {3857, "An UPDATE expression didn't match the data type of its corresponding column"},
    {3858, "Missing field name in UPDATE statement"},
    {3860, "Missing FROM keyword in DELETE statement"},
    {3861, "Missing table name in DELETE statement"},
    {3865, "Cannot modify a table which has been opened read only."},
    {3870, "Missing table name in DROP TABLE statement"},
    {3880, "Missing index name in DROP INDEX statement"},
    {3881, "Missing table name in DROP INDEX statement"},
    {3900, "Missing SQL Clause:  %s1."},
    {3901, "Where clause must evaluate to TRUE or FALSE"},
    {3902, "Extra characters at end of query:  %s1."},
    {3903, "Field not found: %s1 "},
    {3904, "Ambiguous field name, qualify with file name: %s1 "},
    {3905, "An empty SQL clause was found"},
    {3906, "Syntax error in ORDER BY clause: %s1"},
    {3909, "Missing table name in SELECT statement"},
    {3920, "Unknown Function: %s1"},
    {3921, "String function offset out of range: %s1"},
    {3922, "Missing right parenthesis"},
    {3923, "Field not found: %s1"},
    {3924, "Incompatible datatypes in expression : %s1"},
    {3925, "Invalid operator: %s1"},
    {3926, "Argument has wrong data type in function: %s1"},
    {3927, "Incorrect number of arguments to function: %s1"},
    {3928, "Invalid column number in ORDER BY clause: %s1"},
    {3929, "More than one field has this name: %s1"},
    {3930, "Invalid logical constant: %s1"},
    {3931, "Value expected but not found"},
    {3932, "BETWEEN operator is missing AND"},
    {3933, "Incompatible datatypes in function "},
    {3934, "Missing left parenthesis"},
    {3935, "Parentheses nested too deeply.  Maximum nesting depth is 25."},
    {3936, "Aggregate functions are not allowed in either the WHERE clause or the GROUP BY clause."},
    {3937, "Cannot have constant in GROUP BY clause."},
    {3938, "Incorrect minute: %s1 "},
    {3939, "Incorrect second: %s1 "},
    {3940, "Invalid date value: %s1 "},
    {3941, "Incorrect month: %s1 "},
    {3942, "Incorrect day: %s1 "},
    {3943, "Incorrect hour: %s1 "},
    {3945, "String results cannot be greater than 1024 characters.  Query aborted!"},
    {3946, "Stack overflow in expression evaluator.  Query aborted!"},
    {3949, "Invalid scale specified."},
    {3952, "Value to CHR function must be between 1 and 255."},
    {3953, "Join in update is not allowed."},
    {3954, "Internal evaluator expression limit has been exceeded."},
    {3956, "Union in update is not allowed."},
    {3957, "Group in update is not allowed."},
    {3958, "Distinct in update is not allowed."},
    {3959, "The record to be locked has been deleted or changed."},
    {3961, "The record is locked by another user."},
    {3965, "Cannot pack, the file is in use."},
    {3966, "Cannot pack in the middle of a transaction."},
    {3971, "All non-aggregate fields in a select statement with a group by clause must be specified in the group by clause."},
    {3972, "Trying to find the average of a group which does not have any values."},
    {3973, "Cannot have nested aggregate functions : "},
    {3975, "There must be a Group By clause in order to have a Having clause. "},
    {3976, "Count (distinct *) is not valid ansi sql."},
    {3979, "Each SELECT statement in a UNION must return the same number of columns."},
    {3980, "The data types of column %n1 in the SELECT statements of a UNION are not compatible."},
    {3982, "The order by clause must specify the position of the column in select statements having union."},
    {3990, "The order by clause can contain only those columns that are in the select statements when using distinct. "},
    {3995, "The number of fields in the subquery is more than the number of fields in the main query."},
    {3996, "The sub query returns more than one record."},
    {4001, "Cannot have a bind parameter in the select list. "},
    {4002, "The SQL type given for parameter %n1 is inconsistent with its use in the SQL Statement."},
    {4010, "File already exists: %s1"},
    {4011, "You cannot update blank fields in an outer join"},
    {4013, "Cursor name not found in the currently active list of statements : %s1"},
    {4015, "Invalid file format: %s1"},
    {4016, "The database is encrypted and cannot be used"},
    {4017, "Invalid file name extension: %s1"},
    {4018, "Operation aborted!"},
    {4019, "You cannot save to a file that is already open: %s1"},
    {4020, "Column identifier %s1 is not a valid name."},
    {4022, "Invalid type name given for column %s1."},
    {4023, "Expecting creation parameters for column %s1."},
    {4024, "Expecting a positive integer value for column %s1's width or precision."},
    {4025, "Width or precision for column %s1 may not be greater than %n2."},
    {4026, "Expecting precision and scale for column %s1."},
    {4027, "Expecting a positive integer value for column %s1's scale."},
    {4028, "Scale for column %s1 cannot be greater than the precision (%n2)."},
    {4029, "Expecting ')' for column %s1."},
    {4030, "Expecting a ',' after the definition of column number %n1."},
    {4031, "Expecting ON table-name"},
    {4032, "index-name syntax should be: [index-qualifier.]index-identifier"},
    {4034, "Invalid index name %s1."},
    {4035, "You cannot delete a file that is already open: %s1"},
    {4036, "Table does not exist: %s1"},
    {4037, "Cannot create an index for an open table: %s1"},
    {4038, "Cannot delete an index for an open table."},
    {4039, "Driver does not support long data types in where clauses or computed fields."},
    {4040, "The not null constraint specified for column %s1 has been ignored."},
    {4041, "ROWID not supported."},
    {4042, "Row with this primary key already exists in table."},
    {4043, "Column name is not unique: %s1"},
    {4044, "The 32 shared open limit has been exceeded for table: %s1"},
    {4045, "Embedded NULL terminators are not allowed in SQL_C_CHAR parameters."},
    {4046, "The charset being used to open table does match charset used to previously open table.  The previous charset will be used."},
    // Limits this engine checks that the older design left unchecked.
    {4090, "A text literal of %n1 characters is too long: a statement takes at most %n2 characters in quotes. "
           "Pass a longer value as a parameter (?), which takes it whole."},
    {4091, "A text of %n1 bytes is too long here: where a value is kept (MIN, MAX, DISTINCT, UNION, a "
           "subquery's value) at most %n2 bytes of a text or memo are taken."},
    {4094, "%s1 is a text in quotes, not a name: write a name as it is, or in back quotes (`)."},
    {4095, "The changes to table %s1 could not be committed; those not written are still in the transaction."},
    {4096, "A statement may use at most %n1 tables."},
    {4097, "The table %s1 has too many records for record numbers (at most %n2)."},
    {4098, "Parameter %n1 is a long value, but the statement has no table to keep it for."},
    {4099, "The name %s1 is longer than %n2 bytes."},
};

// Only the first and last entries are checked against flatFirstMessage and flatLastMessage; with
// the ids ascending, as the search needs, those two bound every entry between them.
static_assert(flatMessages[0].id >= flatFirstMessage &&
                  flatMessages[sizeof(flatMessages) / sizeof(flatMessages[0]) - 1].id <= flatLastMessage,
              "the engine's messages lie in 3800-4099");

}  // namespace

// Defines the resource functions over flatMessages by the macro from util/resource.h; the
// loadResourceString calls below read the engine's texts through them.
KV_DEFINE_RESOURCE_FUNCTIONS(flatMessages)

namespace {

// The names of the creation parameters of a type, by kind.
constexpr struct {
  // A string id of the creation-parameter names (strCreateLength and the others), which
  // flatLoadString matches before it searches the message table.
  uint16_t id;
  // The name, zero-terminated; flatLoadString copies it out, cut to the caller's buffer.
  const char* text;
} createParamNames[] = {
    {strCreateLength, "length"},
    {strCreateMaxLength, "max length"},
    {strCreatePrecision, "precision"},
    {strCreatePrecisionScale, "precision,scale"},
};

}  // namespace

// Answers the four creation-parameter names from the small table above and any other id from the
// message table. For example, strCreateMaxLength into a buffer of size 5 copies "max " (4 of the
// 10 characters), terminates it and returns 4.
short flatLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  for (const auto& name : createParamNames) {
    if (name.id != id) continue;
    // A buffer of size 0 has no room even for the terminator, so nothing is written; past this
    // line size - 1 cannot wrap round to the largest uint32_t and let the copy run beyond the
    // buffer.
    if (size == 0) return 0;
    // At most size - 1 bytes are copied, so the terminator always fits; a name longer than the
    // buffer is cut, not refused.
    const size_t length = std::min<size_t>(std::strlen(name.text), size - 1);
    std::memcpy(buffer, name.text, length);
    buffer[length] = 0;
    // The returned length counts the copied characters, not the terminator.
    return short(length);
  }
  // Any id that is not a creation-parameter name is looked up in the message table, and its answer
  // is passed back as it stands.
  return loadResourceString(buffer, id, size);
}

// Loads the message's text into a 512-byte buffer and posts a new error with it at the given
// SQLSTATE index. The reference it returns lets the caller stream the values for the text's %s1 or
// %n1 marks, as flatCursorNotFound does.
KvError& addFlatError(uint16_t stateIndex, uint16_t msgId) {
  unsigned char text[512];
  // The text starts empty, so the error still carries a terminated text if the load writes nothing
  // for the id.
  text[0] = 0;
  loadResourceString(text, msgId, sizeof(text));
  return KvErrorKeeper::addError(new KvError(msgId, text, etError, stateIndex, 0));
}

// The same as addFlatError, posted as a warning (etWarning) rather than an error.
KvError& addFlatWarning(uint16_t stateIndex, uint16_t msgId) {
  unsigned char text[512];
  text[0] = 0;
  loadResourceString(text, msgId, sizeof(text));
  return KvErrorKeeper::addError(new KvError(msgId, text, etWarning, stateIndex, 0));
}

// Every syntax message goes through here with the one SQLSTATE index stateSyntax, so callers name
// only the message.
KvError& addFlatSyntaxError(uint16_t msgId) { return addFlatError(stateSyntax, msgId); }

// The cursor name comes with a length and no terminator, so it is copied into a local buffer and
// terminated there before it is streamed into the message.
KvStatus flatCursorNotFound(const unsigned char* name, uint16_t length) {
  unsigned char text[256];
  // Names of 255 bytes or fewer are copied whole; a longer one is cut to 255 so the terminator
  // fits: a length of 300 copies 255 bytes and sets text[255] to 0.
  const uint16_t shown = length < sizeof(text) - 1 ? length : uint16_t(sizeof(text) - 1);
  std::memcpy(text, name, shown);
  text[shown] = 0;
  // The terminated name fills the message's %s1.
  addFlatError(stateGeneral, msgCursorNotFound) << text;
  return kvFailure;
}

// Posts 4090 as a syntax error; the literal's length fills %n1 and flatMaxTextLiteral fills %n2,
// which makes the message tell both numbers.
KvStatus flatLiteralTooLong(uint32_t length) {
  // The limit is cast to uint32_t so it streams as the same unsigned number as the length,
  // whatever type flatMaxTextLiteral has.
  addFlatSyntaxError(msgLiteralTooLong) << length << uint32_t(flatMaxTextLiteral);
  return kvFailure;
}

// count & 15 is 0 only when count is a multiple of 16, so bosabort is asked at counts 0, 16, 32
// and so on and skipped at the others: count 33 returns false without asking, and count 48 asks.
// The short-circuit keeps the poll off the other fifteen counts in sixteen.
bool flatAbortRequested(uint32_t count) {
  if ((count & 15) != 0 || !bosabort()) return false;
  // The error is posted here, so the caller only has to stop and return kvFailure without posting
  // one of its own.
  addFlatError(stateGeneral, msgOperationAborted);
  return true;
}
