// The statement text the Informix driver sends: the rewrites of a
// statement's text before its prepare, and the search for the string
// literal a refused prepare pointed at. Pure functions over the text, so
// that unit tests and the fuzz target reach them without a server.
//
// The text is read as the server reads it: string literals in single or
// double quotes (a doubled quote inside stands for one), back-quoted
// identifiers (a doubled back-quote inside stands for one), comments from
// "--" to the end of the line and in braces; "?" markers, words and
// punctuation elsewhere. A quote left open runs to the end of the text.
#pragma once

#include <cstdint>
#include <string>

// FOR UPDATE: the text is cut at its FOR UPDATE clause and " FOR UPDATE"
// appended (a column list after OF goes). False when the text has none, or
// a "?" marker after it (which the cut would lose).
bool infCutForUpdate(std::string* text);

// ALTER TABLE t ADD column ...: the server takes the added column in
// parentheses. When the second word is TABLE, the fourth ADD and the next
// token not "(", ADD becomes "ADD (" and ")" goes at the end (before a
// final ";"). Words here run to white space or one of ",/()|", quoted
// parts kept whole. False when the text is no such statement.
bool infParenthesizeAlterAdd(std::string* text);

// Back-quoted identifiers, which the server does not know. Tokens UPDATE,
// CREATE, DROP, ON, INSERT, FROM and ALTER open a table-name context;
// UNION, (, ), AS, TO, SELECT, FROM, OF, WHERE, HAVING, FOR, GROUP, ADD and
// ORDER close it. In the context a back-quoted name followed by "." is an
// owner and becomes double-quoted; outside it, the first part of a
// three-part name does. Every other back-quoted name loses its
// back-quotes. Inside a double-quoted name a double quote is doubled.
// False when the text has no back-quoted name.
bool infRewriteBackQuotes(std::string* text);

// The SQLCODEs of a prepare refused for a string literal, which the driver
// sends as a parameter instead: a blob value given as a literal (-617), a
// literal too long (-280), a quote without its match (-282), a character
// the server does not take (-202).
enum : int32_t { infLiteralBlob = -617, infLiteralTooLong = -280, infLiteralUnmatched = -282,
                 infLiteralBadChar = -202 };
bool infIsLiteralError(int32_t sqlcode);

// A string literal of the text: the offsets of its opening and closing
// quote, and its value (doubled quotes made single).
struct InfLiteral {
  uint32_t open = 0;
  uint32_t close = 0;
  std::string value;
};

// The literal a refused prepare (sqlcode, error position p: the byte
// offset the server gives) points at:
//   -202, -282   the character before p closes it;
//   -617, -280   the first quote found from p back over white space closes
//                it, or, with positionIsQuote (an INSERT on a version 4
//                server), the character at p.
// False when there is no such literal (p outside the text, no quote where
// the rule looks, or a quote that closes no literal).
bool infFindRefusedLiteral(const std::string& text, int32_t sqlcode, int32_t position, bool positionIsQuote,
                           InfLiteral* literal);

// Replaces the literal (its quotes included) by with.
void infReplaceLiteral(std::string* text, const InfLiteral& literal, const std::string& with);

// "?" markers of the text that stand before offset.
uint32_t infMarkersBefore(const std::string& text, uint32_t offset);

// Whether text is hexadecimal digits, an even number of them.
bool infIsHexText(const std::string& text);
