// The SQLite-backed mode: setup of a new file, the vendor's rewrite,
// functions and catalog views, parameters by position and name, column
// descriptions from declared types, errors with positions, and rules taking
// precedence over SQLite.
#include "standin_test_support.h"
#include "tests/standins/core/standin_dialect.h"

#include <sqlite3.h>

namespace kvstandin {
namespace {

// Every test here starts from server ORCL, whose file orcl.db in the scratch folder is built by
// the two setup statements, plus one rule that answers the exact text "SELECT COUNT(*) FROM emp"
// with a single row of 42 instead of the file's count of 2.
class StandinSqliteTest : public StandinTest {
 protected:
  void SetUp() override {
    // The base must run before load: it empties the registry, resets the hooks and makes the
    // scratch folder that the relative name "orcl.db" is resolved against.
    StandinTest::SetUp();
    // empno is INTEGER PRIMARY KEY, so inserting 7369 again fails with a UNIQUE error;
    // ErrorsAndPositions relies on that.
    load(R"json({"servers": [{"name": "ORCL", "users": [{"name": "scott", "password": "tiger"}],
      "sqlite": {"file": "orcl.db", "setup": [
        "CREATE TABLE emp (empno INTEGER PRIMARY KEY, ename VARCHAR2(10) NOT NULL, sal NUMBER(7,2), photo LONG RAW)",
        "INSERT INTO emp VALUES (7369, 'SMITH', 800, NULL), (7499, 'ALLEN', 1600.5, X'0102')"]},
      "rules": [{"sql": "SELECT COUNT(*) FROM emp", "results": [{"columns": [{"name": "N", "type": 2}], "rows": [[42]]}]}]
    }]})json");
  }

  // A rewrite of the kind a vendor stand-in makes: SYSDATE and USER as
  // values, and the vendor's "?" markers left to SQLite.
  static SqliteHooks oracleLikeHooks() {
    SqliteHooks hooks;
    // Text holding FORBIDDEN is refused with error 1031 before SQLite sees it. Any other text is
    // copied, and each USER in it becomes the session's user as a quoted literal.
    hooks.rewrite = [](const Session& session, const std::string& sql, std::string* out) {
      if (sql.find("FORBIDDEN") != std::string::npos) {
        ServerError error;
        error.number = 1031;
        error.text = "insufficient privileges";
        return Status::serverError(error);
      }
      *out = sql;
      // Each search starts again from the beginning. For user scott, "SELECT USER" becomes "SELECT
      // 'scott'", and the inserted text holds no further USER.
      for (size_t at; (at = out->find("USER")) != std::string::npos;) out->replace(at, 4, "'" + session.user() + "'");
      return Status::ok();
    };
    hooks.registerFunctions = [](sqlite3* db) {
      // The chosen argument is passed through as it is, so a NULL photo yields the text 'none',
      // and X'0102' comes back as bytes rather than being converted.
      auto nvl = [](sqlite3_context* context, int, sqlite3_value** args) {
        sqlite3_result_value(context, sqlite3_value_type(args[0]) == SQLITE_NULL ? args[1] : args[0]);
      };
      if (sqlite3_create_function_v2(db, "NVL", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nvl, nullptr,
                                     nullptr, nullptr) != SQLITE_OK) {
        // A failed registration is reported as Misuse rather than as a server error.
        return Status::failure(Condition::Misuse, "NVL does not register");
      }
      return Status::ok();
    };
    hooks.catalogs.push_back({"sys",
                              {"CREATE VIEW sys.all_tables AS SELECT name AS table_name FROM "
                               "pragma_table_list WHERE schema = 'main' AND type = 'table' "
                               "AND name NOT LIKE 'sqlite_%'",
                               // The README's example.
                               "CREATE VIEW sys.all_tab_columns AS SELECT t.name AS table_name, c.name AS "
                               "column_name, c.type AS data_type, c.\"notnull\" FROM pragma_table_list AS t "
                               "JOIN pragma_table_info(t.name, 'main') AS c WHERE t.schema = 'main'"}});
    // A catalog whose names have no schema: TEMP views.
    hooks.catalogs.push_back({"temp", {"CREATE TEMP VIEW iitables AS SELECT upper(name) AS table_name FROM "
                                       "pragma_table_list WHERE schema = 'main' AND type = 'table' "
                                       "AND name NOT LIKE 'sqlite_%'"}});
    // The hook gets the parsed declared type and the kind of the column's first value. In
    // VendorHooks, empno and sal map to 2 and photo to 24. ename || 'x' has no declared type and
    // its first value is text, so it maps to 8.
    hooks.describeColumn = [](const DeclaredType& declared, Value::Kind first, Column* column) {
      // Oracle-like codes: 2 NUMBER, 1 VARCHAR2, 24 LONG RAW, 8 LONG (expressions).
      if (declared.base == "NUMBER" || declared.base == "INTEGER") column->type = 2;
      else if (declared.base == "VARCHAR2") column->type = 1;
      else if (declared.base == "LONG RAW") column->type = 24;
      else column->type = first == Value::Kind::Integer ? 2 : 8;
      // Precision and length both come from the first number in the declared type, and scale from
      // the second: sal NUMBER(7,2) gives precision 7 and scale 2.
      column->precision = declared.first;
      column->scale = declared.second;
      column->length = declared.first;
    };
    // The SQLite result code is not used. Only the message picks the number: 942 when it names a
    // missing table, 900 otherwise. The offset becomes the position, which is -1 where SQLite
    // gives none.
    hooks.mapError = [](int code, const std::string& message, int offset) {
      ServerError error;
      error.number = message.find("no such table") != std::string::npos ? 942 : 900;
      error.text = message;
      error.position = offset;
      return error;
    };
    return hooks;
  }
};

TEST_F(StandinSqliteTest, SetupOnceAndPlainQueries) {
  auto session = logon("ORCL");
  auto statement = run(*session, "SELECT empno, ename, sal, photo FROM emp ORDER BY empno");
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->source(), Statement::Source::Sqlite);
  // Integers print bare, text quoted, NULL as NULL and bytes as X'..'. 1600.5 stays a float.
  EXPECT_EQ(rows(*statement), (std::vector<std::string>{"7369|'SMITH'|800|NULL", "7499|'ALLEN'|1600.5|X'0102'"}));
  // A second session (and a reloaded script) does not set the file up again.
  load(R"json({"servers": [{"name": "ORCL", "users": [{"name": "scott", "password": "tiger"}],
      "sqlite": {"file": "orcl.db", "setup": ["INSERT INTO emp VALUES (1, 'AGAIN', 0, NULL)"]}}]})json");
  auto second = logon("ORCL");
  // The reloaded script has no rules, so this text reaches SQLite. The answer is 2, not the rule's
  // 42, and not 3, which a second run of the setup insert would give.
  auto count = run(*second, "SELECT COUNT(*) FROM emp");
  ASSERT_TRUE(count);
  EXPECT_EQ(rows(*count), (std::vector<std::string>{"2"}));
}

TEST_F(StandinSqliteTest, RuleBeforeSqlite) {
  auto session = logon("ORCL");
  auto ruled = run(*session, "SELECT COUNT(*) FROM emp");
  ASSERT_TRUE(ruled);
  EXPECT_EQ(ruled->source(), Statement::Source::Rule);
  EXPECT_EQ(rows(*ruled), (std::vector<std::string>{"42"}));
  // A trailing space is enough for the text to miss the rule's text, so SQLite answers it.
  auto real = run(*session, "SELECT COUNT(*) FROM emp ");
  ASSERT_TRUE(real);
  EXPECT_EQ(rows(*real), (std::vector<std::string>{"2"}));
}

TEST_F(StandinSqliteTest, DefaultDescription) {
  auto session = logon("ORCL");
  std::unique_ptr<Statement> statement;
  // The fixture installs default hooks, so the types are SQLite's storage-class codes and typeName
  // is the declared type as written.
  ASSERT_TRUE(session->prepare("SELECT empno, ename, sal, photo, 1.5 AS f, 'x' AS t FROM emp", &statement).isOk());
  std::vector<Column> before;
  // Describing before execute has no row yet to look at; after execute, the first row is
  // available. For this table both must agree.
  ASSERT_TRUE(statement->describe(&before).isOk());
  ASSERT_TRUE(statement->execute().isOk());
  std::vector<Column> after;
  ASSERT_TRUE(statement->describe(&after).isOk());
  struct Expect {
    const char* name;
    int32_t typeBefore, typeAfter;
    const char* typeName;
    int32_t precision, scale;
    bool nullable;
  } expected[] = {
      {"empno", SQLITE_INTEGER, SQLITE_INTEGER, "INTEGER", -1, -1, false},
      {"ename", SQLITE_TEXT, SQLITE_TEXT, "VARCHAR2", 10, -1, false},
      {"sal", SQLITE_INTEGER, SQLITE_INTEGER, "NUMBER", 7, 2, true},   // the first value is 800
      {"photo", SQLITE_FLOAT, SQLITE_FLOAT, "LONG RAW", -1, -1, true},   // SQLite's NUMERIC affinity
      {"f", SQLITE_FLOAT, SQLITE_FLOAT, "", -1, -1, true},               // an expression: its first value tells
      {"t", SQLITE_TEXT, SQLITE_TEXT, "", -1, -1, true},
  };
  // Every select-list item is described, expressions included.
  ASSERT_EQ(before.size(), 6u);
  ASSERT_EQ(after.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const Expect& e = expected[i];
    EXPECT_EQ(after[i].name, e.name);
    EXPECT_EQ(before[i].type, e.typeBefore) << e.name;
    EXPECT_EQ(after[i].type, e.typeAfter) << e.name;
    EXPECT_EQ(after[i].typeName, e.typeName) << e.name;
    EXPECT_EQ(after[i].precision, e.precision) << e.name;
    EXPECT_EQ(after[i].scale, e.scale) << e.name;
    // Only ename (NOT NULL) and empno (INTEGER PRIMARY KEY) count as not nullable.
    EXPECT_EQ(after[i].nullable, e.nullable) << e.name;
  }
}

// An expression that no row tells about is described by what it computes,
// as a server describes it before it runs.
TEST_F(StandinSqliteTest, ExpressionsWithoutAValueAreDescribedByTheirText) {
  auto session = logon("ORCL");
  std::unique_ptr<Statement> statement;
  // WHERE empno < 0 matches no row. count(*) still yields one row holding 0, while length, sum and
  // upper over no rows are NULL.
  ASSERT_TRUE(session
                  ->prepare("SELECT count(*) AS n, length(ename) AS l, sum(sal) s, upper(ename), 'x' || ename "
                            "FROM emp WHERE empno < 0",
                            &statement)
                  .isOk());
  std::vector<Column> columns;
  // With no row to inspect, the type is taken from what each expression computes: length gives an
  // integer, sum a float, and upper and || give text.
  ASSERT_TRUE(statement->describe(&columns).isOk());
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[0].type, SQLITE_INTEGER);  // its one row says 0
  EXPECT_EQ(columns[1].type, SQLITE_INTEGER);  // NULL, but a length
  EXPECT_EQ(columns[2].type, SQLITE_FLOAT);    // NULL, but a sum
  EXPECT_EQ(columns[3].type, SQLITE_TEXT);
  EXPECT_EQ(columns[4].type, SQLITE_TEXT);
  // Described before it ran, the statement still runs from its first row.
  ASSERT_TRUE(statement->execute().isOk());
  // describe must not consume the first row; the single aggregate row still comes back in full.
  EXPECT_EQ(rows(*statement), (std::vector<std::string>{"0|NULL|NULL|NULL|NULL"}));
}

TEST_F(StandinSqliteTest, VendorHooks) {
  // The hooks go into the registry before the session opens, and these cases then pass through the
  // rewrite, NVL and both catalogs.
  Registry::instance().setHooks(oracleLikeHooks());
  auto session = logon("ORCL");
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT USER", {"'scott'"}},
      {"SELECT NVL(photo, 'none') FROM emp ORDER BY empno", {"'none'", "X'0102'"}},
      {"SELECT table_name FROM sys.all_tables", {"'emp'"}},
      {"SELECT column_name, data_type, \"notnull\" FROM sys.all_tab_columns WHERE table_name = 'emp'",
       {"'empno'|'INTEGER'|0", "'ename'|'VARCHAR2(10)'|1", "'sal'|'NUMBER(7,2)'|0", "'photo'|'LONG RAW'|0"}},
      {"SELECT table_name FROM iitables", {"'EMP'"}},
  };
  // The all_tab_columns case shows data_type keeping its size, as in 'VARCHAR2(10)', and notnull
  // set only for ename. iitables upper-cases the name to 'EMP'.
  for (const Case& c : cases) {
    auto statement = run(*session, c.sql);
    ASSERT_TRUE(statement) << c.sql;
    EXPECT_EQ(rows(*statement), c.rows) << c.sql;
  }
  std::unique_ptr<Statement> statement;
  ASSERT_TRUE(session->prepare("SELECT empno, sal, photo, ename || 'x' FROM emp", &statement).isOk());
  // The text holds no USER, so the rewritten text handed to SQLite equals the input.
  EXPECT_EQ(statement->sqliteText(), "SELECT empno, sal, photo, ename || 'x' FROM emp");
  std::vector<Column> columns;
  ASSERT_TRUE(statement->describe(&columns).isOk());
  std::vector<int32_t> types;
  for (const Column& c : columns) types.push_back(c.type);
  // These are the codes from describeColumn: INTEGER 2, NUMBER 2, LONG RAW 24, and 8 for the text
  // expression.
  EXPECT_EQ(types, (std::vector<int32_t>{2, 2, 24, 8}));
  EXPECT_EQ(columns[1].precision, 7);
  EXPECT_EQ(columns[1].scale, 2);

  // The views see the session's own uncommitted tables.
  session->setAutocommit(false);
  // With autocommit off, the new table is still uncommitted when the view reads it. ORDER BY 1
  // puts 'dept' before 'emp'.
  ASSERT_TRUE(run(*session, "CREATE TABLE dept (deptno INTEGER)"));
  auto tables = run(*session, "SELECT table_name FROM sys.all_tables ORDER BY 1");
  ASSERT_TRUE(tables);
  EXPECT_EQ(rows(*tables), (std::vector<std::string>{"'dept'", "'emp'"}));
  // Rolling back leaves emp as the only table for any later query.
  ASSERT_TRUE(session->rollback().isOk());
}

// A dialect's exact columns (standin_dialect.h): a decimal no double holds
// and a long text of digits come back as they went in; the dialect's upper()
// and lower() case every letter of Windows-1252.
TEST_F(StandinSqliteTest, ExactColumnsKeepTheirValues) {
  SqliteHooks hooks;
  // An empty string leaves a column to SQLite's own typing, so only NUMBER and LONG columns become
  // exact here.
  hooks.columnType = [](const DeclaredType& type) {
    return type.base == "NUMBER" ? exactType(type, true) : type.base == "LONG" ? exactType(type, false) : "";
  };
  // Replacing registerFunctions with the dialect's case functions swaps in its upper() and
  // lower().
  hooks.registerFunctions = registerWindows1252Case;
  Registry::instance().setHooks(hooks);
  auto session = logon("ORCL");
  ASSERT_TRUE(run(*session, "CREATE TABLE t_exact (n NUMBER(32,10), l LONG, k INTEGER)"));
  // This value has 22 digits before the point and 10 after, 32 in all. That is more than a double
  // holds, so REAL storage would round it.
  const std::string wide = "1234567890123456789012.0123456789";
  const struct {
    Value n, l;
    int k;
  } inserts[] = {
      {exactNumber(wide), Value::ofText("0123456789"), 1},
      {exactNumber("2.5"), Value::ofText(std::string(400, '9')), 2},
  };
  for (const auto& insert : inserts) {
    std::unique_ptr<Statement> statement;
    // A fresh statement is prepared for each row. The three parameters are bound by position,
    // starting at 1.
    ASSERT_TRUE(session->prepare("INSERT INTO t_exact VALUES (?, ?, ?)", &statement).isOk());
    ASSERT_TRUE(statement->bind(1, insert.n).isOk());
    ASSERT_TRUE(statement->bind(2, insert.l).isOk());
    ASSERT_TRUE(statement->bind(3, Value::ofInteger(insert.k)).isOk());
    ASSERT_TRUE(statement->execute().isOk());
  }
  auto read = run(*session, "SELECT n, l FROM t_exact ORDER BY k");
  ASSERT_TRUE(read);
  // Both exact kinds come back as text. The leading zero of '0123456789' and all 400 nines
  // survive, and 2.5 reads back as '2.5'.
  EXPECT_EQ(rows(*read), (std::vector<std::string>{"'" + wide + "'|'0123456789'",
                                                   "'2.5'|'" + std::string(400, '9') + "'"}));
  // The same wide value bound again finds its row.
  std::unique_ptr<Statement> find;
  ASSERT_TRUE(session->prepare("SELECT k FROM t_exact WHERE n = ?", &find).isOk());
  // The equality can only hold if the bound value compares equal to the stored one digit for
  // digit.
  ASSERT_TRUE(find->bind(1, exactNumber(wide)).isOk());
  ASSERT_TRUE(find->execute().isOk());
  EXPECT_EQ(rows(*find), std::vector<std::string>{"1"});
  // The dialect's upper and lower of Windows-1252: 'Café' and 'ÉCOLE'.
  auto cased = run(*session, "SELECT upper('Caf\xE9'), lower('\xC9" "COLE')");
  ASSERT_TRUE(cased);
  // The same split after \xE9 keeps the "c" of "cole" out of the escape.
  EXPECT_EQ(rows(*cased), std::vector<std::string>{"'CAF\xC9'|'\xE9" "cole'"});
}

// An exact decimal column sorts and compares by value whatever the width
// of its values: ORDER BY, comparisons with literals, with parameters and
// between columns, MIN and MAX.
TEST_F(StandinSqliteTest, ExactDecimalsOrderAndCompareByValue) {
  SqliteHooks hooks;
  // Both n, which has a size, and m, which has none, are exact NUMBER columns.
  hooks.columnType = [](const DeclaredType& type) { return type.base == "NUMBER" ? exactType(type, true) : ""; };
  Registry::instance().setHooks(hooks);
  auto session = logon("ORCL");
  ASSERT_TRUE(run(*session, "CREATE TABLE t_order (k INTEGER, n NUMBER(32,10), m NUMBER)"));
  const std::string wide = "1234567890123456789012.0123456789", negative = "-1234567890123456789012.5";
  // Widths range from 1 to 33 characters, so a comparison of the text would misorder them: as text
  // "10.5" sorts before "5".
  const std::vector<std::pair<int, std::string>> values = {{1, wide}, {2, "5"}, {3, negative}, {4, "-3"},
                                                            {5, "10.5"}, {6, "0.25"}};
  for (const auto& value : values) {
    std::unique_ptr<Statement> insert;
    ASSERT_TRUE(session->prepare("INSERT INTO t_order VALUES (?, ?, ?)", &insert).isOk());
    ASSERT_TRUE(insert->bind(1, Value::ofInteger(value.first)).isOk());
    ASSERT_TRUE(insert->bind(2, exactNumber(value.second)).isOk());
    ASSERT_TRUE(insert->bind(3, exactNumber(value.second)).isOk());
    ASSERT_TRUE(insert->execute().isOk());
  }
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT k FROM t_order ORDER BY n", {"3", "4", "6", "2", "5", "1"}},
      {"SELECT k FROM t_order ORDER BY m DESC", {"1", "5", "2", "6", "4", "3"}},
      {"SELECT k FROM t_order WHERE n > 7 ORDER BY k", {"1", "5"}},
      {"SELECT k FROM t_order WHERE 0 > n ORDER BY k", {"3", "4"}},
      {"SELECT k FROM t_order WHERE n BETWEEN -5 AND 6 ORDER BY k", {"2", "4", "6"}},
      {"SELECT k FROM t_order WHERE n = 5.0", {"2"}},
      {"SELECT k FROM t_order WHERE n = m ORDER BY k", {"1", "2", "3", "4", "5", "6"}},
      {"SELECT k FROM t_order WHERE n < k ORDER BY k", {"3", "4", "6"}},
      {"SELECT min(n), max(m) FROM t_order", {"'" + negative + "'|'" + wide + "'"}},
  };
  for (const Case& c : cases) {
    auto statement = run(*session, c.sql);
    ASSERT_TRUE(statement) << c.sql;
    EXPECT_EQ(rows(*statement), c.rows) << c.sql;
  }
  std::unique_ptr<Statement> bound;
  ASSERT_TRUE(session->prepare("SELECT k FROM t_order WHERE n < ? ORDER BY n", &bound).isOk());
  // -…012.5 < -…012.4 differs only in the 23rd significant digit, where doubles would call the two
  // values equal. Only k 3 qualifies.
  ASSERT_TRUE(bound->bind(1, exactNumber("-1234567890123456789012.4")).isOk());
  ASSERT_TRUE(bound->execute().isOk());
  EXPECT_EQ(rows(*bound), std::vector<std::string>{"3"});
}

// A dialect's column fits run on every value written into the columns they
// name: by literal, parameter or UPDATE, in a table made by the setup or
// by a session, and in a column ALTER TABLE adds; a refusal fails the
// statement with the dialect's error and leaves no row of it behind.
TEST_F(StandinSqliteTest, ColumnFitsKeepOrRefuseWhatIsWritten) {
  SqliteHooks hooks;
  // VARCHAR2(n) refuses more than n bytes; CHAR(n) keeps the first n.
  hooks.fitsColumn = [](const DeclaredType& type) { return type.base == "VARCHAR2" || type.base == "CHAR"; };
  // Lengths are counted in bytes of the text. NULL, a type with no size (first below 0), or text
  // within the size passes unchanged. A CHAR keeps its first n bytes. Anything else is refused
  // with 1401.
  hooks.fitValue = [](const DeclaredType& type, const Value& given, Value* kept) {
    *kept = given;
    if (given.isNull() || type.first < 0 || int64_t(given.text().size()) <= type.first) return Status::ok();
    if (type.base == "CHAR") {
      *kept = Value::ofText(given.text().substr(0, size_t(type.first)));
      return Status::ok();
    }
    ServerError error;
    error.number = 1401;
    error.text = "ORA-01401: inserted value too large for column";
    return Status::serverError(error);
  };
  Registry::instance().setHooks(hooks);
  auto session = logon("ORCL");
  // The values are bound by position, starting at 1. Every refusal must carry the dialect's number
  // and text, not SQLite's.
  auto expectRefused = [&](const std::string& sql, const std::vector<Value>& values) {
    std::unique_ptr<Statement> statement;
    ASSERT_TRUE(session->prepare(sql, &statement).isOk()) << sql;
    for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(statement->bind(int(i) + 1, values[i]).isOk());
    const Status status = statement->execute();
    ASSERT_EQ(status.condition(), Condition::ServerError) << sql;
    EXPECT_EQ(status.error().number, 1401) << sql;
    EXPECT_EQ(status.error().text, "ORA-01401: inserted value too large for column") << sql;
  };
  // The setup's table: ename VARCHAR2(10).
  expectRefused("INSERT INTO emp VALUES (1, 'ABCDEFGHIJK', 0, NULL)", {});
  expectRefused("INSERT INTO emp (empno, ename) VALUES (?, ?)", {Value::ofInteger(2), Value::ofText("12345678901")});
  // SMITH is 5 bytes and 'XXXXXX' adds 6, so 11 > 10 is refused. The row keeps SMITH, as the first
  // case below checks.
  expectRefused("UPDATE emp SET ename = ename || 'XXXXXX' WHERE empno = 7369", {});
  // Exactly 10 bytes fits VARCHAR2(10).
  ASSERT_TRUE(run(*session, "INSERT INTO emp (empno, ename) VALUES (3, 'ABCDEFGHIJ')"));
  // A session's own table, and a column added later.
  ASSERT_TRUE(run(*session, "CREATE TABLE t_fit (k INTEGER, c CHAR(3))"));
  ASSERT_TRUE(run(*session, "ALTER TABLE t_fit ADD COLUMN v VARCHAR2(2)"));
  // 'abcdef' into CHAR(3) is kept as 'abc'. The NULL v of row 2 passes untouched.
  ASSERT_TRUE(run(*session, "INSERT INTO t_fit VALUES (1, 'abcdef', 'ab'), (2, 'xy', NULL)"));
  // v was added by ALTER TABLE and still refuses 3 bytes into VARCHAR2(2).
  expectRefused("INSERT INTO t_fit VALUES (3, 'a', 'abc')", {});
  ASSERT_TRUE(run(*session, "UPDATE t_fit SET c = 'uvwxyz' WHERE k = 2"));
  // Rows the triggers rewrote are not counted.
  auto updated = run(*session, "UPDATE t_fit SET v = 'z'");
  ASSERT_TRUE(updated);
  // The UPDATE touched the two t_fit rows.
  EXPECT_EQ(updated->changes(), 2);
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT empno, ename FROM emp ORDER BY empno", {"3|'ABCDEFGHIJ'", "7369|'SMITH'", "7499|'ALLEN'"}},
      {"SELECT k, c, v FROM t_fit ORDER BY k", {"1|'abc'|'z'", "2|'uvw'|'z'"}},
  };
  for (const Case& c : cases) {
    auto statement = run(*session, c.sql);
    ASSERT_TRUE(statement) << c.sql;
    EXPECT_EQ(rows(*statement), c.rows) << c.sql;
  }
  // A renamed table keeps its fits; a table dropped takes them along.
  ASSERT_TRUE(run(*session, "ALTER TABLE t_fit RENAME TO t_moved"));
  expectRefused("INSERT INTO t_moved VALUES (4, 'a', 'abc')", {});
  ASSERT_TRUE(run(*session, "DROP TABLE t_moved"));
  // Fits live as triggers in sqlite_master. Once the renamed table is dropped, only emp's insert
  // and update triggers remain.
  auto triggers = run(*session, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
  ASSERT_TRUE(triggers);
  EXPECT_EQ(rows(*triggers), (std::vector<std::string>{"'kv_fit_insert_emp'", "'kv_fit_update_emp'"}));
}

TEST_F(StandinSqliteTest, ErrorsAndPositions) {
  Registry::instance().setHooks(oracleLikeHooks());
  auto session = logon("ORCL");
  struct Case {
    const char* sql;
    int32_t number;
    int32_t position;
    const char* text;
  } cases[] = {
      {"SELECT * FROM nosuch", 942, -1, "no such table: nosuch"},   // SQLite gives no offset here
      {"SELECT ename FROM emp WHERE", 900, -1, "incomplete input"},
      {"SELECT nocolumn FROM emp", 900, 7, "no such column: nocolumn"},
      {"SELECT FORBIDDEN FROM emp", 1031, -1, "insufficient privileges"},   // refused by the rewrite
      {"SELECT 1; SELECT 2", 900, 10, "one statement at a time"},
      {"   ", 900, -1, "holds no statement"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Statement> statement;
    Status status = session->prepare(c.sql, &statement);
    EXPECT_EQ(status.condition(), Condition::ServerError) << c.sql;
    EXPECT_EQ(status.error().number, c.number) << c.sql;
    EXPECT_EQ(status.error().position, c.position) << c.sql;
    // The text is matched as a substring, so the full message may carry more around it.
    EXPECT_NE(status.error().text.find(c.text), std::string::npos) << c.sql << ": " << status.error().text;
  }
  // An error while executing: a constraint.
  std::unique_ptr<Statement> statement;
  // The duplicate key gets through prepare and fails only when executed.
  ASSERT_TRUE(session->prepare("INSERT INTO emp (empno, ename) VALUES (7369, 'DUP')", &statement).isOk());
  Status status = statement->execute();
  EXPECT_EQ(status.condition(), Condition::ServerError);
  EXPECT_NE(status.error().text.find("UNIQUE"), std::string::npos) << status.error().text;
  // "SELECT 1;" with only a terminator after it is one statement.
  EXPECT_TRUE(run(*session, "SELECT 1;  "));
}

TEST_F(StandinSqliteTest, ParametersByPositionAndName) {
  auto session = logon("ORCL");
  std::unique_ptr<Statement> insert;
  // The positional "?" markers are counted in order.
  ASSERT_TRUE(session->prepare("INSERT INTO emp (empno, ename, sal, photo) VALUES (?, ?, ?, ?)", &insert).isOk());
  EXPECT_EQ(insert->parameterCount(), 4);
  struct Case {
    Value values[4];
  } cases[] = {
      {{Value::ofInteger(1), Value::ofText("A'B"), Value::ofFloat(0.25), Value::ofBytes(std::string("\0\1", 2))}},
      {{Value::ofInteger(2), Value::ofText(""), Value::null(), Value::ofBytes("")}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(insert->bind(i + 1, c.values[i]).isOk());
    ASSERT_TRUE(insert->execute().isOk());
    EXPECT_EQ(insert->current().kind, ResultItem::Kind::RowCount);
    EXPECT_EQ(insert->changes(), 1);
    // empno is INTEGER PRIMARY KEY, an alias of SQLite's rowid, so the last rowid equals the bound
    // empno.
    EXPECT_EQ(insert->lastInsertRowid(), c.values[0].integer);
  }
  EXPECT_EQ(insert->bind(5, Value::null()).condition(), Condition::Misuse);
  // Valid positions here run from 1 to 4, so 5 and 0 are both refused as Misuse.
  EXPECT_EQ(insert->bind(0, Value::null()).condition(), Condition::Misuse);

  std::unique_ptr<Statement> select;
  ASSERT_TRUE(session->prepare("SELECT ename, sal, photo FROM emp WHERE empno = :V001 OR empno = :V002", &select).isOk());
  // Names are bound with their colon, as written in the text. :V003 does not occur in the
  // statement and is refused.
  ASSERT_TRUE(select->bind(":V001", Value::ofInteger(1)).isOk());
  ASSERT_TRUE(select->bind(":V002", Value::ofInteger(2)).isOk());
  EXPECT_EQ(select->bind(":V003", Value::null()).condition(), Condition::Misuse);
  ASSERT_TRUE(select->execute().isOk());
  EXPECT_EQ(rows(*select), (std::vector<std::string>{"'A''B'|0.25|X'0001'", "''|NULL|X''"}));
  // Bound again and executed again, with the result set half read.
  ASSERT_TRUE(select->execute().isOk());
  Row row;
  bool done = false;
  ASSERT_TRUE(select->fetch(&row, &done).isOk());
  ASSERT_TRUE(select->bind(":V002", Value::ofInteger(7369)).isOk());
  // Executing again mid-read restarts the result. The rows are now empno 1 and 7369, and 2 is no
  // longer matched.
  ASSERT_TRUE(select->execute().isOk());
  EXPECT_EQ(rows(*select).size(), 2u);
  select->clearBindings();
  // After clearBindings, the parameters no longer hold 1 and 7369, and no row matches.
  ASSERT_TRUE(select->execute().isOk());
  EXPECT_TRUE(rows(*select).empty());
}

TEST_F(StandinSqliteTest, EmptyResultAndCounts) {
  auto session = logon("ORCL");
  auto empty = run(*session, "SELECT ename FROM emp WHERE 0");
  ASSERT_TRUE(empty);
  // A query with no rows still opens a result set that describes its one column.
  EXPECT_EQ(empty->current().kind, ResultItem::Kind::ResultSet);
  EXPECT_EQ(empty->current().columns.size(), 1u);
  EXPECT_TRUE(rows(*empty).empty());
  auto update = run(*session, "UPDATE emp SET sal = sal + 1");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->current().count, 2);
  // An UPDATE yields a single count item. After it the statement is at its end.
  ASSERT_TRUE(update->nextResult().isOk());
  EXPECT_TRUE(update->atEnd());
  auto ddl = run(*session, "CREATE INDEX emp_name ON emp (ename)");
  ASSERT_TRUE(ddl);
  // DDL reports a count of 0.
  EXPECT_EQ(ddl->current().count, 0);
}

TEST_F(StandinSqliteTest, DatabasesWithTheirOwnFiles) {
  // The server's own file serves master; pubs names its own file and setup. The user sa starts in
  // master.
  load(R"json({"servers": [{"name": "SYB", "users": [{"name": "sa", "password": "", "database": "master"}],
      "databases": [{"name": "master"}, {"name": "pubs", "sqlite": {"file": "pubs.db",
                     "setup": ["CREATE TABLE authors (au_id TEXT)", "INSERT INTO authors VALUES ('172-32-1176')"]}}],
      "sqlite": {"file": "master.db", "setup": ["CREATE TABLE sysdatabases (name TEXT)"]}}]})json");
  auto session = logon("SYB", "sa", "");
  EXPECT_EQ(session->database(), "master");
  // This statement runs against master.db now but is read only at the end, after the session has
  // moved to pubs.
  auto master = run(*session, "SELECT COUNT(*) FROM sysdatabases");
  ASSERT_TRUE(master);
  ASSERT_TRUE(session->useDatabase("pubs").isOk());
  auto pubs = run(*session, "SELECT au_id FROM authors");
  ASSERT_TRUE(pubs);
  EXPECT_EQ(rows(*pubs), (std::vector<std::string>{"'172-32-1176'"}));
  // An unknown database fails and leaves pubs current.
  EXPECT_EQ(session->useDatabase("nosuch").condition(), Condition::UnknownDatabase);
  EXPECT_EQ(session->database(), "pubs");
  // A statement prepared before the change still reads its own database.
  EXPECT_EQ(rows(*master), (std::vector<std::string>{"0"}));
}

TEST_F(StandinSqliteTest, FileThatDoesNotOpen) {
  // "sqlite" here is a bare path into a folder that does not exist under the scratch folder.
  load(R"json({"servers": [{"name": "BAD", "users": [{"name": "scott", "password": "tiger"}],
      "sqlite": "no/such/folder/x.db"}]})json");
  // Logon still succeeds; the open failure appears at the first prepare, as a server error.
  auto session = logon("BAD");
  std::unique_ptr<Statement> statement;
  Status status = session->prepare("SELECT 1", &statement);
  EXPECT_EQ(status.condition(), Condition::ServerError);
  EXPECT_NE(status.error().text.find("does not open"), std::string::npos) << status.error().text;
}

}  // namespace
}  // namespace kvstandin
