// A text table's definition given inside a statement, right behind the
// table's name:
//
//   SELECT * FROM data.txt (HeaderLine = 1, Delimiter = ';', CHAR(10),
//                           NUMBER(8,2), DATE('mm/dd/yyyy'))
//
//   definition = "(" item { "," item } ")"
//   item       = HeaderLine = 1|0 | CharSet = IBMPC|ANSI
//              | Delimiter = TAB | Delimiter = 'c' | Parse = "[..]  [...]"
//              | CHAR(w) | NUMBER(w[,s]) | NUM(w[,s]) | DATE('mask')
//
// Keywords are read without regard to case. Delimiter ',' is a Comma
// table, another character a Character table (a double quote, CR, LF, NUL
// and ^Z are refused), TAB a Tab table. Parse makes a Fixed table whose
// columns are the bracketed runs of its string (offsets counted without the
// brackets); the typed columns then give the first of them their types.
// Without Parse the typed columns are the columns, one after the other.
// CHAR widths are 1-9999, NUMBER widths 1-254 with a scale not above the
// width; CharSet is checked only. Column names cannot be given.
//
// Messages (37000): 1207, 1224, 1226, 1228-1239 as named in
// text_message_ids.h; more columns than a text table holds give 3826.
#pragma once

#include "drivers/text/schema/txt_ini.h"
#include "flat/sql/flat_descriptor.h"

// Parses the definition at *position (at its "(") into def, which holds
// the connection's table type, first-line flag, delimiter and character
// set on entry; *position ends behind the closing ")".
KvStatus txtParseTableDefinition(const unsigned char** position, TxtTableDef* def);

class TxtSqlDesc : public FlatSqlDesc {
 public:
  explicit TxtSqlDesc(FlatStatement* statement) : FlatSqlDesc(statement) {}
  // The table name, and the definition behind it when one follows: it
  // goes to the table's reader (a TxtFileDesc).
  KvStatus parseTableName(const unsigned char** position, FlatFileDesc* table, unsigned char** name) override;
};
