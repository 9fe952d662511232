// Guessing a text table's definition from the file itself, for tables that
// KVTXT.INI does not define.
//
// Columns and names: delimited tables take one column per value of the
// first line, named by it when the first line holds names (the name's first
// 32 bytes, control characters made blanks, blanks cut at both ends; an
// empty name "FIELD_n"; a name met
// before, case ignored, gets "2", "3", ... behind it, the name shortened so
// that name and suffix stay within 32 bytes). Fixed-width tables without a
// given definition are one column as wide as the first line. A UTF-8
// byte-order mark at the start of the file belongs to no value.
//
// Types (delimited tables only; fixed-width columns stay VARCHAR): rows
// from the first data row on, ScanRows of them (0: all), are read and each
// non-empty value is tested:
//   date   three groups of digits, each at least 1, separated by the same
//          one of "/", "-", ".", 6 to 10 characters in all; the groups are
//          month/day/year, day/month/year or year/month/day where they fit
//          (a year-first value has a four-digit first group, or one of at
//          least 32); the orders that every value of the column allows
//          decide, and month/day against day/month is settled by iDate in
//          section [intl] of WIN.INI (1: day first; absent or anything else:
//          month first). The year has four digits in the mask once any
//          value has four.
//   number an optional sign, digits with at most one ".", at least one
//          digit, no leading zero before another digit (ZIP codes and ids
//          stay text), at most 15 digits in all (a double's precision).
//   text   anything else, and a column whose values stop fitting its type.
// A column with no value is VARCHAR. VARCHAR widths are the longest value
// (at least the name's length, at most txtMaxColumnBytes).
//
// A given definition (from the statement) gives the table type, the
// first-line flag and the delimiter, and is laid over the guess column by
// column: its names (when it has them), types, masks, lengths, precisions,
// offsets and scales replace the guessed ones.
#pragma once

#include "drivers/text/records/txt_row_reader.h"
#include "drivers/text/schema/txt_ini.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

enum : uint32_t {
  // The most columns of a text table; SQLGetInfo reports it.
  txtMaxColumns = 1024,
  // The bytes of a value the type tests keep: longer values are text.
  txtGuessKeepBytes = 40,
};

enum TxtDateOrder : uint8_t { txtOrderMdy = 1, txtOrderDmy = 2, txtOrderYmd = 4 };

// What the date test finds in one value: the orders it allows (0: it is no
// date), whether its year has four digits, and its separator.
struct TxtDateShape {
  uint8_t orders = 0;
  bool fourDigitYear = false;
  char separator = '/';
};

struct TxtGuessOptions {
  uint32_t tableType = txtTableComma;
  unsigned char delimiter = ',';
  bool firstLineNames = false;
  uint32_t scanRows = 25;  // 0: every row
  bool dayFirst = false;   // ambiguous dates are day/month/year
};

// The date test of one value.
TxtDateShape txtDateShape(const std::string& value);
// The number test of one value: its digits before and after the point.
bool txtNumberShape(const std::string& value, uint32_t* integerDigits, uint32_t* scaleDigits);
// Whether ambiguous dates read day first: iDate of WIN.INI's [intl] is 1.
bool txtDayFirstSetting();
// The names of a table's columns as they are added: FIELD_<number> for an
// empty one, a suffix for one already there (see above). Each name costs
// about the same however many there are.
class TxtColumnNames {
 public:
  std::string add(const std::string& name, uint32_t number);

 private:
  std::unordered_set<std::string> taken_;               // upper-cased
  std::unordered_map<std::string, uint32_t> suffixes_;  // the next suffix to try for a name
};

// Guesses the definition of the file source reads into out (its file name
// left empty). given may be null. More than txtMaxColumns columns fail with
// 1273.
KvStatus txtGuessTable(TxtByteSource* source, const TxtGuessOptions& options, const TxtTableDef* given,
                       TxtTableDef* out);
