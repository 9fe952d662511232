// The catalog results' shapes (tsql_catalog_shapes.h).
#include "drivers/tsql/catalog/tsql_catalog_shapes.h"

const char* tsqlCatalogShape(int kind) {
  static const char* const shapes[] = {
      "TNNTTTNNNNNNTNN",  // 0 type information
      "TTTTTTTT",         // 1 column privileges
      "TTTTNTN-N-NT",     // 2 columns
      "TTTTTTTTNNNTT",    // 3 foreign keys
      "TTTTNT",           // 4 primary keys
      "TTTTNNTNNNNNT",    // 5 procedure columns
      "TTTNNNTN",         // 6 procedures
      "NTNTNNNN",         // 7 special columns
      "TTTNTTNNTTNNT",    // 8 statistics
      "TTTTTTT",          // 9 table privileges
      "TTTTT",            // 10 tables
  };
  return kind >= 0 && kind <= 10 ? shapes[kind] : "";
}
