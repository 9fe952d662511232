#!/usr/bin/env bash
# R's RODBC on the dBASE driver, as the README tells it: RODBC quotes names
# with ", which this dialect reads as a text, so sqlFetch and sqlSave fail
# with its defaults; connected with colQuote and tabQuote "`", sqlSave
# creates a table (its column types given) and appends to it, and sqlFetch
# and sqlQuery read the rows back.
set -euo pipefail
driver=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/isql_env.sh"
private_odbc rodbc
mkdir "$dir/data"
odbc_driver KvDbase "$driver"
data_source Tables KvDbase "Database=$dir/data"
# Rscript is not built with the sanitizers: it loads the driver with their
# runtime preloaded (the test's environment), and R's own allocations are
# not ours to check for leaks.
out=$(Rscript --vanilla - 2>&1 <<'R'
library(RODBC)
df <- data.frame(NAME = c("one", "two"), AMOUNT = c(1.5, 2), N = c(1L, 2L))
types <- c(NAME = "CHAR(20)", AMOUNT = "NUMERIC(10,2)", N = "NUMERIC(5,0)")
quoted <- odbcConnect("Tables")
saved <- try(sqlSave(quoted, df, tablename = "people", rownames = FALSE, varTypes = types), silent = TRUE)
cat("default quotes:", if (inherits(saved, "try-error")) "refused" else "saved", "\n")
cat("message:", grepl("is a text in quotes, not a name", saved), "\n")
odbcClose(quoted)
ch <- odbcConnect("Tables", colQuote = "`", tabQuote = "`")
stopifnot(sqlSave(ch, df, tablename = "people", rownames = FALSE, varTypes = types) == 1)
stopifnot(sqlSave(ch, df, tablename = "people", rownames = FALSE, append = TRUE) == 1)
got <- sqlFetch(ch, "people")
cat("fetched:", paste(trimws(got$NAME), got$AMOUNT, got$N, collapse = ";"), "\n")
cat("queried:", trimws(sqlQuery(ch, "SELECT NAME FROM people WHERE AMOUNT > 1.6")$NAME), "\n")
# A logical goes as a number: RODBC cuts its text to the bit's size.
flags <- data.frame(NAME = c("yes", "no"), FLAG = as.integer(c(TRUE, FALSE)))
stopifnot(sqlSave(ch, flags, tablename = "flags", rownames = FALSE,
                  varTypes = c(NAME = "CHAR(20)", FLAG = "LOGICAL")) == 1)
cat("flagged:", trimws(sqlQuery(ch, "SELECT NAME FROM flags WHERE FLAG")$NAME), "\n")
odbcClose(ch)
R
) || { echo "Rscript failed: $out"; exit 1; }
expected="default quotes: refused 
message: TRUE 
fetched: one 1.5 1;two 2 2;one 1.5 1;two 2 2 
queried: two two 
flagged: yes "
[ "$out" = "$expected" ] || { printf 'unexpected output of R:\n%s\nwanted:\n%s\n' "$out" "$expected"; exit 1; }
echo "RODBC saved, fetched and queried a table with back quotes, and its default quotes were refused"
