// The catalog results' shapes (tsql_catalog_shapes.h).
#include "drivers/tsql/catalog/tsql_catalog_shapes.h"

#include "base/catalog/base_catalog_info.h"

const char* tsqlCatalogShape(int kind, TsqlDialect dialect) {
  if (kind == catalogColumns && dialect == tsqlSybase) return "TTTTNTNNNNNT";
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

const char* tsqlCatalogSourceName(int kind, int column) {
  if (kind != catalogProcedures) return nullptr;
  switch (column) {
    case 4: return "num_input_params";
    case 5: return "num_output_params";
    case 6: return "num_result_sets";
    case 7: return "remarks";
    default: return nullptr;
  }
}
