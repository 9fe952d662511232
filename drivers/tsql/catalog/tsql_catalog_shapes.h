// The ODBC result columns of each catalog function as both Transact-SQL
// drivers answer them from the catalog procedures' rows: 'T' text, 'N' a
// number, '-' always NULL, one letter a column, indexed by the framework's
// catalog kind (0 type information ... 10 tables). The framework reads the
// drivers' rows by these numbers.
#pragma once

// The shape of kind; an empty text for a kind outside 0-10.
const char* tsqlCatalogShape(int kind);
