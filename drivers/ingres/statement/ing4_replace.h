// Repeated statements and value replacement: what kind of statement a text
// is, after which keyword its literal values may become parameters, and the
// replacement itself, so that statements that differ only in their values
// share one repeated query on the server. Pure functions over text, for unit
// tables and the fuzz target.
//
// The text is read as tokens: quoted strings ('...', a doubled quote inside),
// delimited identifiers ("..."), comments (-- to the end of the line,
// /* ... */), numbers (digits, a decimal point, an exponent "E", its sign
// and digits), words (letters, digits, "_", "#", "$", "@") and one-character
// operators. After the keyword:
//   - a quoted string becomes "?" with a text value (quotes undone);
//   - a number becomes "?" with a number value; a "-" written right before
//     it goes into the value only where it is a sign: after an operator
//     other than ")", after "(", ",", the keyword or another SQL keyword, or
//     at the start. After a name, a number, a string or ")" it subtracts
//     ("x-1" keeps its "-": "x-?");
//   - NULL becomes "?" with a null value, except in a SELECT and after IS
//     or IS NOT ("a IS NULL" stays);
//   - nothing is replaced in the column list of ORDER BY, in GROUP BY up to
//     HAVING, in the literal after ESCAPE, or in a hexadecimal string X'..'.
// A number whose "E" has no digits after it (and its sign) is malformed:
// the replacement fails with its 1-based position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a literal became.
struct Ing4Literal {
  enum Kind { text, number, null };
  Kind kind = text;
  std::string value;  // the text without its quotes, or the number as written (sign included)
};

struct Ing4Replacement {
  bool repeated = true;     // still to be run as a repeated query
  bool aggregate = false;   // COUNT, AVG or SUM before the keyword of a SELECT
  std::string text;         // the statement with "?" for every literal replaced
  std::vector<Ing4Literal> literals;
  uint32_t errorPosition = 0;  // 1-based position of a malformed number (0: none)
};

// Every white-space character outside quotes as a blank.
void ing4BlankWhiteSpace(std::string* text);

// The statement's kind (KvSqlVerb: DELETE 3, INSERT 6, SELECT 8, UPDATE 9,
// 10 anything else): its first word, or the word after a leading REPEATED.
int ing4StatementKind(const std::string& text);

// Whether the text's first word is REPEATED.
bool ing4StartsWithRepeated(const std::string& text);
// The text without a leading REPEATED (and the blanks after it).
std::string ing4WithoutRepeated(const std::string& text);

// The keyword after which values may be replaced for a statement of kind,
// null when such a statement is not run as a repeated query: WHERE for
// DELETE, VALUES for INSERT, SET for UPDATE, WHERE for SELECT when
// repeatedSelects is 1 or 2.
const char* ing4ReplaceKeyword(int kind, int repeatedSelects);

// Value replacement of a repeated statement of kind (its keyword not null).
// Decides too whether a SELECT stays repeated: without repeatedSelects 2 only
// a SELECT with an aggregate before its keyword, and then not when GROUP
// follows the keyword. False with errorPosition set for a malformed number.
bool ing4ReplaceValues(const std::string& text, int kind, int repeatedSelects, Ing4Replacement* out);

// Whether the text's first word is word (ignoring case).
bool ing4FirstWordIs(const std::string& text, const char* word);

// The text cut at its "?" markers (outside quotes, identifiers and
// comments): one piece more than there are markers.
std::vector<std::string> ing4SplitAtMarkers(const std::string& text);
