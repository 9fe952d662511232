// The dictionary queries of the catalog functions, as text. Pure functions
// over the call's arguments, so that unit tables check the exact SQL.
//
// Arguments: null is an absent argument. A pattern goes in as
// "like'<text>'escape'\'", an exact name as "='<text>'", single quotes in
// the text doubled; an absent owner in an exact test is the current user
// ("USER "). prefix is "dba" or "all"; link, when not empty, follows every
// dictionary view as "@" + link and must have passed or7IsValidLinkName.
#pragma once

#include <cstdint>
#include <string>

// Table types of SQLTables (the framework's type mask bits).
enum : uint32_t {
  or7TypeTable = 0x1,
  or7TypeView = 0x2,
  or7TypeSystemTable = 0x4,
  or7TypeSynonym = 0x10,
};

// Whether text can be a database link name: letters, digits and "_", "$",
// "#", "." and "@" (a domain and a connect qualifier), nothing else. The link
// is written into the dictionary queries as it stands, so anything else is
// refused before it reaches the text.
bool or7IsValidLinkName(const unsigned char* text);
// 'text' with single quotes doubled; "text" with double quotes doubled.
std::string or7QuoteLiteral(const std::string& text);
std::string or7QuoteIdentifier(const std::string& text);

std::string or7OwnersQuery();
std::string or7QualifiersQuery();
// types: or7Type... bits (0: every type).
std::string or7TablesQuery(const std::string& prefix, const std::string& link, bool comments, uint32_t types,
                           const std::string* owner, const std::string* table);
std::string or7ColumnsQuery(const std::string& prefix, const std::string& link, bool comments,
                            const std::string* owner, const std::string* table, const std::string* column);
std::string or7StatisticsQuery(const std::string& prefix, const std::string& link, const std::string* owner,
                               const std::string& table, bool uniqueOnly, bool tableRow);
std::string or7PrimaryKeysQuery(const std::string& prefix, const std::string& link, const std::string* owner,
                                const std::string& table);
std::string or7ProceduresQuery(const std::string& prefix, const std::string& link, const std::string* owner,
                               const std::string* name);
std::string or7SpecialQuery(const std::string* owner, const std::string& table, const std::string& link);
// The probe that decides the view prefix: it parses where the dba_ views
// can be read.
std::string or7PrefixProbe(const std::string& link);

// SQLColumns' DATA_TYPE, TYPE_NAME, PRECISION and SCALE of a dictionary row
// (data_type, data_length, data_precision and data_scale, each possibly
// NULL), by the data type's first letter. False for a type this dictionary
// should not hold (the caller posts 1204).
struct Or7ColumnType {
  int16_t sqlType = 0;
  std::string typeName;
  bool hasPrecision = false;
  int32_t precision = 0;
  bool hasScale = false;
  int32_t scale = 0;
};
bool or7DictionaryType(const std::string& dataType, const int32_t* length, const int32_t* precision,
                       const int32_t* scale, Or7ColumnType* out);
