// Column nullability of CREATE TABLE and ALTER TABLE ... ADD for the
// Transact-SQL servers, whose columns default to NOT NULL where ODBC
// expects NULL: every column definition that says nothing beyond its name,
// type and size gets " NULL", a BIT column " NOT NULL" (the servers have no
// nullable bit columns).
//
//   CREATE TABLE t (a int, b bit, c numeric(10,2), d char(4) NOT NULL,
//                   CONSTRAINT k PRIMARY KEY (a))
//   CREATE TABLE t (a int NULL, b bit NOT NULL, c numeric(10,2) NULL,
//                   d char(4) NOT NULL, CONSTRAINT k PRIMARY KEY (a))
//
// A definition with anything more (NULL, NOT NULL, DEFAULT, IDENTITY ...)
// stays as written; table constraints (CONSTRAINT, PRIMARY KEY, UNIQUE,
// FOREIGN KEY, CHECK) are no columns and stay too; a parenthesised size is
// one part of the type, its commas included. ALTER TABLE t ADD (x int)
// loses the list's parentheses, which the servers do not take.
//
// Warnings (01000): 1210 when a column said NULL itself while another got
// " NULL" from here; 1211 when a BIT column got " NOT NULL".
#pragma once

#include "util/containers/kv_string.h"

// Rewrites sql (length bytes) into *out when it is a CREATE TABLE or
// ALTER TABLE ... ADD whose columns need it; *changed tells whether it did
// (out is then the whole new text). Text that is no such statement, or
// that ends inside a quote or a parenthesis, is left to the server
// unchanged. Fails only for lack of memory.
KvStatus tsqlRewriteTableDdl(const unsigned char* sql, uint32_t length, KvString* out, bool* changed);
