// The optimizer's use of dBASE indexes: SQL run through the engine on a
// table whose indexes of every kind (built here by the formats' own
// writers) hang on the shared table, each query run with one index usable
// and with none, the rows compared; which index a plan took and what it
// read; indexes never used (unique property, international order); the
// ORDER BY an index serves and the ones it must not; a stale index; a
// record appended after the open.
#include "tests/drivers/dbase/index/dbf_index_test_support.h"

#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_opt_desc.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "flat/expr/flat_date_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>

namespace {

// One piece of a test index's key: a column, plain or under STR (width,
// decimals), UPPER or DTOS.
struct Piece {
  uint16_t column;
  uint16_t kind;
  uint16_t width = 0;
  uint16_t decimals = 0;
};

// The rows of a query, each row's values joined by '|' (trailing blanks
// dropped); "<error N>" (the first message number) when it fails.
typedef std::vector<std::string> Rows;

// What the plan of a query's table was when its rows had been read.
struct PlanSeen {
  bool made = false;       // a DbfOptDesc
  FlatIndexDesc* index = nullptr;
  bool filtered = false;   // the index has a FOR condition
  bool evaluated = false;  // read through its list or range
  uint32_t keysRead = 0;
};

}  // namespace

class DbfIndexOptTest : public DbfIndexFixture {
 protected:
  // The key's text for the reader's record, as the KEY expression makes it.
  class PieceSource : public DbfKeySource {
   public:
    explicit PieceSource(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
    KvStatus recordValue(DbfFileDesc* reader, uint8_t* value, uint32_t* length, bool* include) override {
      *include = true;
      std::string key;
      for (const Piece& p : pieces_) {
        const DbfSharedField* field = reader->table()->getField(p.column);
        std::string raw(reinterpret_cast<const char*>(reader->getRecordBuffer()) + field->getOffset(),
                        field->getLength());
        char text[64];
        switch (p.kind) {
          case dbfPieceStr:
            std::snprintf(text, sizeof(text), "%*.*f", int(p.width), int(p.decimals), std::atof(raw.c_str()));
            key += text;
            break;
          case dbfPieceUpper:
            for (char& c : raw) c = char(std::toupper(static_cast<unsigned char>(c)));
            key += raw;
            break;
          default:
            key += raw;  // plain text, or DTOS of a date field (its text is YYYYMMDD)
            break;
        }
      }
      std::memcpy(value, key.data(), key.size());
      *length = uint32_t(key.size());
      return kvSuccess;
    }

   private:
    std::vector<Piece> pieces_;
  };

  // Gives index key fields for the pieces and hangs it on the table, open
  // for every reader, usable (the chain owns it from now on).
  void attach(DbfIndexDesc* index, const std::vector<Piece>& pieces) {
    for (uint16_t i = 0; i < index->keyCount; ++i) delete index->keys[i];
    ramFree(index->keys);
    index->keys = nullptr;
    index->keyCount = 0;
    ASSERT_EQ(index->FlatIndexDesc::initialize(nullptr, uint16_t(pieces.size())), kvSuccess);
    for (size_t i = 0; i < pieces.size(); ++i) {
      auto* key = static_cast<DbfKeyField*>(index->keys[i]);
      ASSERT_EQ(key->compileFieldName(reader_->table()->getColumn(pieces[i].column), pieces[i].column), kvSuccess);
      key->pieceKind = uint8_t(pieces[i].kind);
      if (pieces[i].kind == dbfPieceStr) {
        key->keyLength = pieces[i].width;
        key->strWidth = pieces[i].width;
        key->strDecimals = pieces[i].decimals;
      }
      if (pieces[i].kind == dbfPieceDtos) key->keyLength = 8;
    }
    index->getFile()->setUseMask(0xFFFFFFFF);
    indexes_.erase(std::remove(indexes_.begin(), indexes_.end(), index), indexes_.end());
    reader_->table()->addIndexDesc(index);
    attached_.push_back(index);
  }
  // Exactly one attached index usable (none: null).
  void only(DbfIndexDesc* usable) {
    for (DbfIndexDesc* index : attached_) {
      if (index == usable) index->flags &= ~uint32_t(DbfIndexDesc::indexDisabled);
      else index->flags |= DbfIndexDesc::indexDisabled;
    }
  }

  // Runs a query on a new statement of the connection and reads its rows;
  // plan receives what the first table's plan was.
  Rows select(const std::string& sql, PlanSeen* plan = nullptr, DbfConnection* on = nullptr) {
    DbfConnection* connection = on ? on : connection_;
    auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
    std::string error;
    Rows out = fetchRows(statement, sql, &error);
    if (!error.empty()) out.push_back(error);
    if (plan) {
      *plan = PlanSeen();
      if (FlatDescriptor* head = statement->getHeadDescriptor())
        if (FlatSqlDesc* query = head->getSqlDesc())
          if (FlatFileDesc* first = query->getFirstTable())
            if (auto* made = dynamic_cast<DbfOptDesc*>(first->getOptDesc())) {
              plan->made = true;
              plan->index = made->index;
              plan->filtered = made->index && made->index->filter;
              plan->evaluated = made->evaluated;
              plan->keysRead = made->keysRead;
            }
    }
    drop(statement);
    use(connection);
    return out;
  }
  static Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The first column of each row.
  static std::vector<std::string> firsts(const Rows& rows) {
    std::vector<std::string> out;
    for (const std::string& r : rows) out.push_back(r.substr(0, r.find('|')));
    return out;
  }
  static std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", v);
    return text;
  }

  // NAME C(6), SALARY N(10,2), BORN D: count random records whose names
  // share few prefixes (upper and lower case), salaries from -60 to 120;
  // with blanks, one record in about eight has no salary and one in about
  // eight no date.
  static std::vector<TestField> randomFields() {
    return {{"NAME", 'C', 6, 0}, {"SALARY", 'N', 10, 2}, {"BORN", 'D', 8, 0}};
  }
  static std::vector<std::string> randomRecords(uint32_t count, uint32_t seed, bool blanks = false) {
    std::mt19937 random(seed);
    const char* letters = "ABCabc Z";
    std::vector<std::string> records;
    for (uint32_t i = 0; i < count; ++i) {
      std::string name;
      uint32_t length = 1 + random() % 6;
      for (uint32_t k = 0; k < length; ++k) name += letters[random() % 7];
      name.resize(6, ' ');
      char salary[16];
      std::snprintf(salary, sizeof(salary), "%10.2f", double(int(random() % 18001) - 6000) / 100.0);
      char born[16];
      std::snprintf(born, sizeof(born), "%04u%02u%02u", unsigned(1990 + random() % 30), unsigned(1 + random() % 12),
                    unsigned(1 + random() % 28));
      if (blanks && random() % 8 == 0) std::snprintf(salary, sizeof(salary), "%10s", "");
      if (blanks && random() % 8 == 0) std::snprintf(born, sizeof(born), "%8s", "");
      records.push_back(" " + name + salary + born);
    }
    return records;
  }
  void randomTable(uint32_t count, uint32_t seed, bool blanks = false, const std::string& extra = "") {
    openTable(randomFields(), randomRecords(count, seed, blanks), extra);
  }

  std::vector<DbfIndexDesc*> attached_;
};

// Every kind of index, ascending and descending, text and number keys:
// random predicates (=, <, >, BETWEEN, LIKE 'AB%') give the rows of a
// plain scan, and the plan reads the index when it bounds the key.
TEST_F(DbfIndexOptTest, RangesOfEveryKindGiveTheRowsOfAScan) {
  randomTable(400, 7);
  const std::vector<Piece> name = {{0, dbfPiecePlain}};
  const std::vector<Piece> salary = {{1, dbfPiecePlain}};
  struct Made {
    std::string label;
    DbfIndexDesc* index;
    std::vector<Piece> pieces;
  };
  std::vector<Made> made;
  auto add = [&](const std::string& label, DbfIndexDesc* index, uint16_t column, const std::vector<Piece>& pieces) {
    ASSERT_EQ(build(index, column), kvSuccess) << label;
    made.push_back({label, index, pieces});
  };
  add("ndx name", newNdx3("n.ndx", 'C', 6), 0, name);
  add("ndx salary", newNdx3("s.ndx", 'N', 8, false, "SALARY"), 1, salary);
  DbfIndexFile* mdx = nullptr;
  {
    DbfMdxDesc* tag = newMdxTag("x.mdx", "NAME", 'C', 6);
    mdx = tag->getFile();
    add("mdx name", tag, 0, name);
    add("mdx name desc", newMdxTag("", "NAMED", 'C', 6, DbfIndexDesc::indexDescending, "NAME", "", mdx), 0, name);
    add("mdx salary", newMdxTag("", "SAL", 'N', 12, 0, "SALARY", "", mdx), 1, salary);
    add("mdx salary desc", newMdxTag("", "SALD", 'N', 12, DbfIndexDesc::indexDescending, "SALARY", "", mdx), 1,
        salary);
  }
  add("idx name", newFoxIdx("n.idx", 'C', 6), 0, name);
  add("idx salary", newFoxIdx("s.idx", 'N', 8, 0, "SALARY"), 1, salary);
  for (bool descending : {false, true}) {
    DbfIndexFile* file = newFile(descending ? "nd.idx" : "n2.idx", true);
    ASSERT_EQ(FoxCdxDesc::writeNewCompactIdx(file, 6, 0, descending, kvU("NAME"), nullptr), kvSuccess);
    auto* index = new FoxCdxDesc(reader_->table());
    indexes_.push_back(index);
    unsigned char text[300];
    ASSERT_EQ(index->readTagHeader(file, dbfIndexCompactIdx, 0, 0, 'C', text, sizeof(text)), kvSuccess);
    add(descending ? "compact idx name desc" : "compact idx name", index, 0, name);
  }
  {
    DbfIndexFile* cdx = newFile("x.cdx", true);
    ASSERT_EQ(FoxCdxDesc::writeNewCdx(cdx, reader_->table()), kvSuccess);
    struct Tag {
      const char* name;
      uint16_t column;
      unsigned char type;
      uint16_t length;
      bool descending;
    } tags[] = {{"NAME", 0, 'C', 6, false}, {"SALD", 1, 'N', 8, true}};
    for (const Tag& t : tags) {
      uint32_t offset = 0;
      ASSERT_EQ(FoxCdxDesc::addTag(cdx, reader_->table(), kvU(t.name), t.length, 0, t.descending, kvU(t.name),
                                   nullptr, &offset),
                kvSuccess);
      auto* index = new FoxCdxDesc(reader_->table());
      indexes_.push_back(index);
      unsigned char text[300];
      ASSERT_EQ(index->readTagHeader(cdx, dbfIndexCdx, offset, 0, t.type, text, sizeof(text)), kvSuccess);
      add(std::string("cdx ") + t.name, index, t.column, t.column ? salary : name);
    }
  }
  for (bool descending : {false, true}) {
    DbfIndexFile* file = newFile(descending ? "nd.ntx" : "n.ntx", true);
    ASSERT_EQ(DbfNtxDesc::writeNewHeader(file, 6, 0, false, descending, kvU("NAME"), nullptr), kvSuccess);
    auto* index = new DbfNtxDesc(reader_->table());
    indexes_.push_back(index);
    unsigned char text[300];
    ASSERT_EQ(index->readHeader(file, 'C', text, sizeof(text)), kvSuccess);
    add(descending ? "ntx name desc" : "ntx name", index, 0, name);
    file = newFile(descending ? "sd.ntx" : "s.ntx", true);
    ASSERT_EQ(DbfNtxDesc::writeNewHeader(file, 10, 2, false, descending, kvU("SALARY"), nullptr), kvSuccess);
    index = new DbfNtxDesc(reader_->table());
    indexes_.push_back(index);
    ASSERT_EQ(index->readHeader(file, 'N', text, sizeof(text)), kvSuccess);
    add(descending ? "ntx salary desc" : "ntx salary", index, 1, salary);
  }
  for (const Made& m : made) attach(m.index, m.pieces);

  std::mt19937 random(11);
  auto text = [&]() {
    const char* letters = "ABCabc Z";
    std::string t;
    for (uint32_t k = 0, n = 1 + random() % 3; k < n; ++k) t += letters[random() % 7];
    return t;
  };
  auto amount = [&]() { return number(double(int(random() % 20001) - 7000) / 100.0); };
  for (const Made& m : made) {
    SCOPED_TRACE(m.label);
    const bool onName = m.pieces[0].column == 0;
    uint32_t used = 0;
    for (int round = 0; round < 30; ++round) {
      std::string where;
      switch (random() % 5) {
        case 0: where = onName ? "NAME = '" + text() + "'" : "SALARY = " + amount(); break;
        case 1: where = onName ? "NAME > '" + text() + "'" : "SALARY > " + amount(); break;
        case 2: where = onName ? "NAME < '" + text() + "'" : "SALARY <= " + amount(); break;
        case 3: {
          std::string a = onName ? "'" + text() + "'" : amount(), b = onName ? "'" + text() + "'" : amount();
          where = (onName ? "NAME" : "SALARY") + std::string(" BETWEEN ") + a + " AND " + b;
          break;
        }
        default: where = onName ? "NAME LIKE '" + text() + "%'" : "SALARY >= " + amount(); break;
      }
      const std::string sql = "SELECT NAME, SALARY, BORN FROM t.dbf WHERE " + where;
      only(nullptr);
      const Rows scan = sorted(select(sql));
      only(m.index);
      PlanSeen plan;
      const Rows indexed = sorted(select(sql, &plan));
      ASSERT_EQ(indexed, scan) << sql;
      if (plan.index == m.index && plan.evaluated) ++used;
    }
    EXPECT_GT(used, 20u);
  }
}

// A composite key LASTNAME+STR(SALARY,10,2): the range keeps the name's
// prefix and adds the salary's where STR follows the numbers (0 and up),
// and is cut back to the name where a negative salary could lie outside.
TEST_F(DbfIndexOptTest, CompositeKeysWithStrPiecesKeepEveryMatchingRow) {
  randomTable(300, 3);
  const std::vector<Piece> pieces = {{0, dbfPiecePlain}, {1, dbfPieceStr, 10, 2}};
  PieceSource source(pieces);
  struct Kind {
    const char* label;
    DbfIndexDesc* index;
  };
  std::vector<Kind> kinds;
  DbfMdxDesc* tag = newMdxTag("c.mdx", "NS", 'C', 16, 0, "NAME+STR(SALARY,10,2)");
  kinds.push_back({"mdx", tag});
  kinds.push_back({"mdx desc", newMdxTag("", "NSD", 'C', 16, DbfIndexDesc::indexDescending,
                                         "NAME+STR(SALARY,10,2)", "", tag->getFile())});
  for (bool descending : {false, true}) {
    DbfIndexFile* file = newFile(descending ? "cd.ntx" : "c.ntx", true);
    ASSERT_EQ(DbfNtxDesc::writeNewHeader(file, 16, 0, false, descending, kvU("NAME+STR(SALARY,10,2)"), nullptr),
              kvSuccess);
    auto* ntx = new DbfNtxDesc(reader_->table());
    indexes_.push_back(ntx);
    unsigned char text[300];
    ASSERT_EQ(ntx->readHeader(file, 'C', text, sizeof(text)), kvSuccess);
    kinds.push_back({descending ? "ntx desc" : "ntx", ntx});
  }
  for (const Kind& k : kinds) {
    DbfIndexCursor walk(k.index, reader_);
    ASSERT_EQ(k.index->buildIndex(&walk, &source), kvSuccess) << k.label;
    attach(k.index, pieces);
  }
  // Names of six characters fill their piece, so that the salary's piece
  // follows in the range.
  std::vector<std::string> names;
  for (const std::string& row : select("SELECT NAME FROM t.dbf"))
    if (row != "<null>") names.push_back(row);
  const char* salaries[][2] = {{"100", "120"}, {"-50", "100"}, {"-59", "-10"}, {"0", "0"}, {"20.5", "60.25"}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.label);
    for (int i = 0; i < 40; ++i) {
      const std::string n = names[size_t(i * 7) % names.size()];
      const char* const* s = salaries[i % 5];
      for (const std::string& where :
           {"NAME = '" + n + "' AND SALARY > " + s[0], "NAME = '" + n + "' AND SALARY BETWEEN " + s[0] + " AND " + s[1],
            "NAME = '" + n + "' AND SALARY < " + s[1], "NAME = '" + n + "' AND SALARY = " + s[0],
            "NAME LIKE '" + n.substr(0, 2) + "%'"}) {
        const std::string sql = "SELECT NAME, SALARY FROM t.dbf WHERE " + where;
        only(nullptr);
        const Rows scan = sorted(select(sql));
        only(k.index);
        PlanSeen plan;
        ASSERT_EQ(sorted(select(sql, &plan)), scan) << sql;
        // The optimizer takes LIKE through ascending keys only.
        if (where.find("LIKE") == std::string::npos || !k.index->isDescending()) {
          EXPECT_EQ(plan.index, k.index) << sql;
        }
      }
    }
  }
}

// The range a plan reads: the records of the key range only, and, for a
// name and a positive salary, only the keys of the two-part range.
TEST_F(DbfIndexOptTest, APlanReadsOnlyItsRange) {
  std::vector<std::string> records;
  for (int i = 0; i < 200; ++i) {
    char salary[16];
    std::snprintf(salary, sizeof(salary), "%10.2f", double(i % 50) - 20);
    records.push_back(std::string(i < 100 ? " SMITHS" : " JONESS") + salary);
  }
  openTable({{"NAME", 'C', 6, 0}, {"SALARY", 'N', 10, 2}}, records);
  const std::vector<Piece> pieces = {{0, dbfPiecePlain}, {1, dbfPieceStr, 10, 2}};
  DbfMdxDesc* tag = newMdxTag("c.mdx", "NS", 'C', 16, 0, "NAME+STR(SALARY,10,2)");
  PieceSource source(pieces);
  DbfIndexCursor walk(tag, reader_);
  ASSERT_EQ(tag->buildIndex(&walk, &source), kvSuccess);
  attach(tag, pieces);
  struct Case {
    const char* where;
    size_t rows;
    uint32_t keys;  // keys the plan lists
  } cases[] = {
      // 21 to 29, each twice; the keys from STR(20) up in byte order: 20
      // to 29 and the negative numbers of two digits ("    -10.00").
      {"NAME = 'SMITHS' AND SALARY > 20", 18, 42},
      {"NAME = 'SMITHS' AND SALARY BETWEEN 5 AND 9", 10, 10},   // both ends hold
      {"NAME = 'SMITHS' AND SALARY BETWEEN -5 AND 9", 30, 100}, // a sign change: the name alone
      {"NAME = 'SMITHS' AND SALARY = -3", 2, 2},                // one value: its text whatever its sign
      {"NAME = 'JONESS'", 100, 100},
      {"NAME = 'NOBODY'", 0, 0},
  };
  for (const Case& c : cases) {
    PlanSeen plan;
    Rows rows = select(std::string("SELECT NAME FROM t.dbf WHERE ") + c.where, &plan);
    EXPECT_EQ(rows.size(), c.rows) << c.where;
    EXPECT_TRUE(plan.evaluated) << c.where;
    EXPECT_EQ(plan.keysRead, c.keys) << c.where;
  }
}

// UPPER pieces hold the upper-cased text: an equality or a prefix is
// looked for in upper case, a range over them is read whole.
TEST_F(DbfIndexOptTest, UpperPiecesConvertTheBound) {
  openTable({{"NAME", 'C', 6, 0}, {"CODE", 'C', 2, 0}},
            {" Smith 01", " SMITH 02", " smith 03", " Jones 04", " Smyth 05", " abc   06", " ZED   07"});
  const std::vector<Piece> pieces = {{0, dbfPieceUpper}, {1, dbfPiecePlain}};
  DbfMdxDesc* tag = newMdxTag("u.mdx", "UP", 'C', 8, 0, "UPPER(NAME)+CODE");
  PieceSource source(pieces);
  DbfIndexCursor walk(tag, reader_);
  ASSERT_EQ(tag->buildIndex(&walk, &source), kvSuccess);
  attach(tag, pieces);
  struct Case {
    const char* where;
    Rows rows;
  } cases[] = {
      {"NAME = 'Smith'", {"Smith"}},
      {"NAME = 'smith' AND CODE = '03'", {"smith"}},
      {"NAME LIKE 'Sm%'", {"Smith", "Smyth"}},
      {"NAME > 'Smith'", {"Smyth", "ZED", "abc", "smith"}},
      {"NAME < 'Smith'", {"Jones", "SMITH"}},
  };
  for (const Case& c : cases) {
    PlanSeen plan;
    EXPECT_EQ(sorted(select(std::string("SELECT NAME FROM t.dbf WHERE ") + c.where, &plan)), c.rows) << c.where;
    EXPECT_EQ(plan.index, tag) << c.where;
  }
}

// Indexes that must not serve a query: the dBASE unique property (one
// record a key) and a character key in the international order; the
// query still gives every row.
TEST_F(DbfIndexOptTest, IndexesMissingRecordsAreNeverUsed) {
  openTable({{"NAME", 'C', 6, 0}}, {" A     ", " B     ", " A     ", " C     ", " B     "});
  DbfNdx3Desc* unique = newNdx3("u.ndx", 'C', 6, true);
  ASSERT_EQ(build(unique, 0), kvSuccess);
  EXPECT_EQ(entries(unique).size(), 3u);
  attach(unique, {{0, dbfPiecePlain}});
  struct Case {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"SELECT NAME FROM t.dbf WHERE NAME = 'A'", {"A", "A"}},
      {"SELECT NAME FROM t.dbf ORDER BY NAME", {"A", "A", "B", "B", "C"}},
      {"SELECT NAME FROM t.dbf WHERE NAME >= 'B' ORDER BY NAME", {"B", "B", "C"}},
  };
  for (const Case& c : cases) {
    PlanSeen plan;
    EXPECT_EQ(select(c.sql, &plan), c.rows) << c.sql;
    EXPECT_NE(plan.index, unique) << c.sql;
  }
  uint16_t eligible = 1;
  EXPECT_EQ(unique->indexEligible(reader_, &eligible), kvSuccess);
  EXPECT_EQ(eligible, 0);

  DbfNdx3Desc* plain = newNdx3("p.ndx", 'C', 6);
  ASSERT_EQ(build(plain, 0), kvSuccess);
  attach(plain, {{0, dbfPiecePlain}});
  EXPECT_EQ(plain->indexEligible(reader_, &eligible), kvSuccess);
  EXPECT_EQ(eligible, 1);
  plain->flags |= DbfIndexDesc::indexIntlSort;
  EXPECT_EQ(plain->indexEligible(reader_, &eligible), kvSuccess);
  EXPECT_EQ(eligible, 0);
  plain->flags &= ~uint32_t(DbfIndexDesc::indexIntlSort);
  // Open for another reader only.
  plain->getFile()->setUseMask(0x80000000);
  EXPECT_EQ(plain->indexEligible(reader_, &eligible), kvSuccess);
  EXPECT_EQ(eligible, 0);
}

// ORDER BY: served by an index whose order is the column's (then the
// plan alone orders the rows), sorted otherwise; either way the order of
// a plain sort.
TEST_F(DbfIndexOptTest, OrderByIsServedOnlyByIndexesInTheValuesOrder) {
  randomTable(120, 5);
  DbfMdxDesc* name = newMdxTag("o.mdx", "NAME", 'C', 6);
  ASSERT_EQ(build(name, 0), kvSuccess);
  DbfMdxDesc* nameDown = newMdxTag("", "NAMED", 'C', 6, DbfIndexDesc::indexDescending, "NAME", "", name->getFile());
  ASSERT_EQ(build(nameDown, 0), kvSuccess);
  DbfIndexFile* file = newFile("s.ntx", true);
  ASSERT_EQ(DbfNtxDesc::writeNewHeader(file, 10, 2, false, false, kvU("SALARY"), nullptr), kvSuccess);
  auto* ntx = new DbfNtxDesc(reader_->table());
  indexes_.push_back(ntx);
  unsigned char text[300];
  ASSERT_EQ(ntx->readHeader(file, 'N', text, sizeof(text)), kvSuccess);
  ASSERT_EQ(build(ntx, 1), kvSuccess);
  DbfMdxDesc* str = newMdxTag("", "STRS", 'C', 10, 0, "STR(SALARY,10,2)", "", name->getFile());
  const std::vector<Piece> strPiece = {{1, dbfPieceStr, 10, 2}};
  PieceSource source(strPiece);
  DbfIndexCursor walk(str, reader_);
  ASSERT_EQ(str->buildIndex(&walk, &source), kvSuccess);
  attach(name, {{0, dbfPiecePlain}});
  attach(nameDown, {{0, dbfPiecePlain}});
  attach(ntx, {{1, dbfPiecePlain}});
  attach(str, strPiece);
  struct Case {
    const char* sql;
    DbfIndexDesc* index;
    bool serves;  // the index's order is the ORDER BY's
  } cases[] = {
      {"SELECT NAME, SALARY FROM t.dbf ORDER BY NAME", name, true},
      {"SELECT NAME, SALARY FROM t.dbf WHERE NAME > 'B' ORDER BY NAME", name, true},
      {"SELECT NAME, SALARY FROM t.dbf ORDER BY NAME DESC", nameDown, true},
      {"SELECT SALARY, NAME FROM t.dbf ORDER BY SALARY", ntx, false},
      {"SELECT SALARY, NAME FROM t.dbf WHERE SALARY > 10 ORDER BY SALARY", ntx, false},
      {"SELECT SALARY, NAME FROM t.dbf ORDER BY SALARY", str, false},
  };
  for (const Case& c : cases) {
    only(nullptr);
    const Rows sortedRows = select(c.sql);
    only(c.index);
    for (DbfIndexDesc* index : attached_) index->markKeyOrder();
    bool serves = true;
    for (uint16_t k = 0; k < c.index->keyCount; ++k)
      if (c.index->keys[k]->flags & (FlatKeyField::keyDriverBit1 | FlatKeyField::keyDriverBit2)) serves = false;
    EXPECT_EQ(serves, c.serves) << c.sql;
    EXPECT_EQ(firsts(select(c.sql)), firsts(sortedRows)) << c.sql;
  }
}

// An index naming a record the table does not hold (after its count is
// read again) is stale: 1214, and the query fails rather than skip it.
TEST_F(DbfIndexOptTest, ARecordBeyondTheTableIsAStaleIndex) {
  openTable({{"NAME", 'C', 6, 0}}, {" A     ", " B     ", " C     ", " D     "});
  DbfNdx3Desc* index = newNdx3("n.ndx", 'C', 6);
  ASSERT_EQ(build(index, 0), kvSuccess);
  setRecord(9);
  ASSERT_EQ(insert(index, keyOf(index, "BB"), 9), kvSuccess);
  attach(index, {{0, dbfPiecePlain}});
  EXPECT_EQ(select("SELECT NAME FROM t.dbf WHERE NAME = 'A'"), Rows({"A"}));
  EXPECT_EQ(select("SELECT NAME FROM t.dbf WHERE NAME >= 'B'"), Rows({"<error " + std::to_string(msgDbfIndexOutOfDate) + ">"}));
  only(nullptr);
  EXPECT_EQ(select("SELECT NAME FROM t.dbf WHERE NAME >= 'B'").size(), 3u);
}

// A record that another program appends, with its key, after a statement
// opened the table and before it runs is read through the index: the walk
// reads the count again for a key beyond the count the open read.
TEST_F(DbfIndexOptTest, ARecordAppendedAfterTheOpenIsReadThroughTheIndex) {
  openTable({{"NAME", 'C', 6, 0}}, {" A     ", " B     ", " C     ", " D     "});
  DbfNdx3Desc* index = newNdx3("n.ndx", 'C', 6);
  ASSERT_EQ(build(index, 0), kvSuccess);
  attach(index, {{0, dbfPiecePlain}});
  auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection_));
  std::string sql = "SELECT NAME FROM t.dbf WHERE NAME >= 'C'";
  ASSERT_EQ(statement->SQLPrepare(kvU(&sql[0]), SQL_NTS), SQL_SUCCESS);
  // The other program: the record and its end mark, the count, the key.
  const uint32_t headerLength = 32 + 32 + 1, recordLength = 7;
  int fd = ::open(path("t.dbf").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, " E     \x1a", 8, headerLength + 4 * recordLength), 8);
  unsigned char count[4];
  kvPutU32LE(count, 5);
  EXPECT_EQ(pwrite(fd, count, 4, 4), 4);
  close(fd);
  ASSERT_EQ(insert(index, keyOf(index, "E"), 5), kvSuccess);
  use(connection_);
  ASSERT_EQ(statement->SQLExecute(), SQL_SUCCESS);
  Rows rows;
  while (statement->SQLFetch() == SQL_SUCCESS) {
    char value[16] = {0};
    SQLLEN length = 0;
    ASSERT_EQ(statement->SQLGetData(1, SQL_C_CHAR, value, sizeof(value), &length), SQL_SUCCESS);
    rows.push_back(std::string(value, std::strlen(value)).substr(0, 1));
  }
  auto* plan = dynamic_cast<DbfOptDesc*>(statement->getHeadDescriptor()->getSqlDesc()->getFirstTable()->getOptDesc());
  EXPECT_TRUE(plan && plan->evaluated && plan->index == index);
  drop(statement);
  use(connection_);
  EXPECT_EQ(rows, Rows({"C", "D", "E"}));
}

// Indexes with a FOR condition, as each dialect writes them (.IDX, .NTX, a
// tag of the production .MDX or .CDX): random predicates on the key, with
// and without the condition's own term and with a stricter term that is
// not the condition's, read with the index named after the table and not
// named. Every query gives the rows of a plain scan; the index is read
// only when named and the WHERE clause holds the condition's term, and
// then serves ORDER BY as well.
TEST_F(DbfIndexOptTest, ForIndexesServeOnlyNamedQueriesThatKeepToTheCondition) {
  struct Kind {
    const char* createType;
    const char* file;   // deleted before the next kind
    const char* named;  // the index list after the table name
  } kinds[] = {
      {"FOXPRO1", "RICH.IDX", "(RICH.IDX)"},
      {"CLIPPER", "RICH.NTX", "(RICH.NTX)"},
      {"DBASE4", "t.MDX", "(/RICH)"},
      {"FOXPRO25", "t.CDX", "(/RICH)"},
  };
  const std::string condition = "SALARY > 20";
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.createType);
    writeFile(path("t.dbf"), dbfTableBytes(0x03, randomFields(), randomRecords(300, 17, true)));
    DbfConnection* c = connect(std::string("CreateType=") + k.createType + ";ModifySql=1;");
    ASSERT_EQ(run(c, "CREATE INDEX RICH ON t (NAME) FOR (" + condition + ")"), SQL_SUCCESS);
    std::mt19937 random(23);
    auto text = [&]() {
      const char* letters = "ABCabc Z";
      std::string t;
      for (uint32_t n = 0, length = 1 + random() % 2; n < length; ++n) t += letters[random() % 7];
      return t;
    };
    uint32_t read = 0, withCondition = 0;
    for (int round = 0; round < 40; ++round) {
      std::string where;
      switch (random() % 4) {
        case 0: where = "NAME = '" + text() + "'"; break;
        case 1: where = "NAME > '" + text() + "'"; break;
        case 2: where = "NAME BETWEEN '" + text() + "' AND '" + text() + "'"; break;
        default: where = "NAME LIKE '" + text() + "%'"; break;
      }
      // 0: the key alone; 1: the condition's term; 2: a stricter term
      // that is not the condition's; 3: the condition's term alone.
      const uint32_t form = random() % 4;
      if (form == 1) where = condition + " AND " + where;
      if (form == 2) where += " AND SALARY > 30";
      if (form == 3) where = condition;
      const bool ordered = random() % 2 == 0;
      const std::string tail = " WHERE " + where + (ordered ? " ORDER BY NAME" : "");
      const std::string plain = "SELECT NAME, SALARY, BORN FROM t" + tail;
      const std::string named = "SELECT NAME, SALARY, BORN FROM t " + std::string(k.named) + tail;
      PlanSeen plainPlan, namedPlan;
      const Rows scan = select(plain, &plainPlan, c);
      const Rows through = select(named, &namedPlan, c);
      ASSERT_TRUE(scan.empty() || scan.back().rfind("<error", 0) != 0) << plain;
      EXPECT_FALSE(plainPlan.filtered) << plain;
      if (ordered) {
        EXPECT_EQ(firsts(through), firsts(scan)) << named;
      }
      EXPECT_EQ(sorted(through), sorted(scan)) << named;
      const bool usedFor = namedPlan.filtered;
      if (form == 0 || form == 2) {
        EXPECT_FALSE(usedFor) << named;
      }
      // The condition's term alone bounds no key: the index serves only
      // the order.
      if (form == 3 && !ordered) {
        EXPECT_FALSE(usedFor) << named;
      }
      if (form == 1 || (form == 3 && ordered)) {
        ++withCondition;
        if (usedFor) ++read;
      }
    }
    // Where the condition's term stands the named index is read (a
    // ROWID or other plan never competes here).
    EXPECT_EQ(read, withCondition);
    EXPECT_GT(withCondition, 8u);
    std::filesystem::remove(path(k.file));
    std::filesystem::remove(path("RERUZ.INI"));
  }
}

// ORDER BY through a number or date index where values are empty: the sort
// puts the empty values (NULLs) first, while the index keeps an empty
// number as 0 and an empty date above every date, so only the sort orders
// such a query, in either comparison mode.
TEST_F(DbfIndexOptTest, EmptyNumbersAndDatesComeWhereTheSortPutsThem) {
  for (const char* extra : {"", "Compatibility=DBASE;"}) {
    SCOPED_TRACE(extra);
    attached_.clear();
    randomTable(150, 29, true, extra);
    const std::string prefix = extra[0] ? "c" : "n";
    DbfMdxDesc* salary = newMdxTag(prefix + ".mdx", "SAL", 'N', 12, 0, "SALARY");
    ASSERT_EQ(build(salary, 1), kvSuccess);
    DbfMdxDesc* born = newMdxTag("", "BORN", 'D', 8, 0, "BORN", "", salary->getFile());
    ASSERT_EQ(build(born, 2), kvSuccess);
    DbfMdxDesc* salaryDown =
        newMdxTag("", "SALD", 'N', 12, DbfIndexDesc::indexDescending, "SALARY", "", salary->getFile());
    ASSERT_EQ(build(salaryDown, 1), kvSuccess);
    FoxIdxDesc* foxSalary = newFoxIdx(prefix + ".idx", 'N', 8, 0, "SALARY");
    ASSERT_EQ(build(foxSalary, 1), kvSuccess);
    attach(salary, {{1, dbfPiecePlain}});
    attach(born, {{2, dbfPiecePlain}});
    attach(salaryDown, {{1, dbfPiecePlain}});
    attach(foxSalary, {{1, dbfPiecePlain}});
    const struct {
      const char* sql;
      DbfIndexDesc* index;
    } cases[] = {
        {"SELECT SALARY, NAME FROM t.dbf ORDER BY SALARY", salary},
        {"SELECT SALARY, NAME FROM t.dbf ORDER BY SALARY", foxSalary},
        {"SELECT BORN, NAME FROM t.dbf ORDER BY BORN", born},
        {"SELECT SALARY, NAME FROM t.dbf ORDER BY SALARY DESC", salaryDown},
    };
    for (const auto& c : cases) {
      only(nullptr);
      const Rows bySort = select(c.sql);
      ASSERT_EQ(bySort.size(), 150u) << c.sql;
      only(c.index);
      PlanSeen plan;
      const Rows got = select(c.sql, &plan);
      EXPECT_EQ(firsts(got), firsts(bySort)) << c.sql;
      EXPECT_NE(plan.index, c.index) << c.sql;
    }
  }
}

// Which WHERE clauses keep to a named index's FOR condition: each term of
// the condition must stand among the WHERE clause's AND terms, and be one
// whose truth the index's own evaluation shares (no NOT, no text order,
// no text with trailing blanks). The rows are a scan's in every case.
TEST_F(DbfIndexOptTest, TheConditionsTermsDecideWhetherANamedForIndexIsRead) {
  writeFile(path("t.dbf"), dbfTableBytes(0x03, randomFields(), randomRecords(200, 31, true)));
  DbfConnection* c = connect("CreateType=FOXPRO1;ModifySql=1;");
  const struct {
    const char* condition;
    const char* where;
    bool read;
  } cases[] = {
      {"SALARY > 20", "SALARY > 20 AND NAME = 'A'", true},
      {"SALARY > 20", "NAME >= 'B' AND SALARY > 20", true},
      {"SALARY > 20", "NAME = 'A' AND SALARY > 20.00 AND BORN IS NOT NULL", true},
      {"SALARY > 20", "NAME = 'A' AND SALARY >= 20", false},
      {"SALARY > 20", "NAME = 'A' AND (SALARY > 20 OR SALARY < 0)", false},
      {"SALARY > 20", "NAME = 'A' OR SALARY > 20", false},
      {"SALARY > 20", "NAME = 'A' AND NOT SALARY <= 20", false},
      {"SALARY > 20 AND SALARY < 90", "NAME > 'A' AND SALARY < 90 AND SALARY > 20", true},
      {"SALARY > 20 AND SALARY < 90", "NAME > 'A' AND SALARY > 20", false},
      {"SALARY > 20 OR SALARY < -20", "NAME > 'A' AND (SALARY > 20 OR SALARY < -20)", true},
      {"SALARY * 2 > 20", "NAME > 'A' AND SALARY * 2 > 20", true},
      {"NOT SALARY > 20", "NAME > 'A' AND NOT SALARY > 20", false},
      {"NAME = 'AB'", "NAME = 'AB'", true},
      {"NAME = 'AB'", "NAME LIKE 'A%' AND NAME = 'AB'", true},
      {"NAME = 'AB '", "NAME = 'AB '", false},
      {"NAME > 'AB'", "NAME > 'AB'", false},
      {"UPPER(NAME) = 'AB'", "NAME >= 'A' AND UPPER(NAME) = 'AB'", false},
  };
  int n = 0;
  for (const auto& k : cases) {
    const std::string file = "f" + std::to_string(++n);
    SCOPED_TRACE(std::string(k.condition) + " / " + k.where);
    ASSERT_EQ(run(c, "CREATE INDEX " + file + " ON t (NAME) FOR (" + k.condition + ")"), SQL_SUCCESS);
    const std::string tail = std::string(" WHERE ") + k.where;
    PlanSeen plan;
    const Rows scan = select("SELECT NAME, SALARY, BORN FROM t" + tail, nullptr, c);
    const Rows named = select("SELECT NAME, SALARY, BORN FROM t (" + file + ".IDX)" + tail, &plan, c);
    EXPECT_EQ(sorted(named), sorted(scan));
    EXPECT_EQ(plan.filtered, k.read);
  }
}
