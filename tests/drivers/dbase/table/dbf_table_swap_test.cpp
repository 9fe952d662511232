// The table's journal of work files (dbfIntendTableSwap): what the next
// open of the table deletes when a process died before the replacement was
// decided, and what a journal it did not write (damaged, hostile) leaves
// alone; the work names of the files a replacement makes; a journal still
// under its pending name, and the deletes and production flags of a
// decided one.
#include "drivers/dbase/table/dbf_table_swap.h"

#include "tests/drivers/dbase/dbase_test_support.h"

namespace {

// Messages land in a connection's list, as inside an ODBC call.
class DbfTableSwapTest : public DbfFixture {
 protected:
  void SetUp() override {
    DbfFixture::SetUp();
    connection_ = connect();
  }
  std::string table() const { return path("t.dbf"); }
  std::vector<uint16_t> errors() const { return errorsOf(connection_); }
  DbfConnection* connection_ = nullptr;
};

TEST_F(DbfTableSwapTest, WorkNamesPutADollarBeforeTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/d/byname.ntx", "/d/byname.$ntx"},
      {"/d/T.MDX", "/d/T.$MDX"},
      {"/d.x/name", "/d.x/name.$"},
      {"plain", "plain.$"},
  };
  for (const auto& [path, work] : cases) EXPECT_EQ(dbfWorkName(path), work) << path;
}

TEST_F(DbfTableSwapTest, TheNextOpenDeletesTheWorkFilesOfAReplacementNeverDecided) {
  writeFile(table(), "table");
  writeFile(path("byname.$ntx"), "half built");
  writeFile(path("t.D$R"), "copy of RERUZ.INI");
  ScratchDirectory elsewhere;
  ASSERT_TRUE(elsewhere.make("kvswap"));
  writeFile(elsewhere.path("far.$ndx"), "an index kept elsewhere");
  ASSERT_EQ(dbfIntendTableSwap(kvU(table().c_str()),
                               {path("byname.$ntx"), path("t.D$R"), elsewhere.path("far.$ndx"),
                                path("never.$idx")}),
            kvSuccess);
  EXPECT_EQ(readFile(path("t.d$j")), "byname.$ntx\nt.D$R\n" + elsewhere.path("far.$ndx") + "\nnever.$idx\n");
  EXPECT_EQ(dbfFinishTableSwap(kvU(table().c_str())), kvSuccess);
  EXPECT_EQ(listing(dir()), std::vector<std::string>{"t.dbf"});
  EXPECT_EQ(listing(elsewhere.name()), std::vector<std::string>{});
  EXPECT_EQ(readFile(table()), "table");
  EXPECT_EQ(errors(), std::vector<uint16_t>{});
}

TEST_F(DbfTableSwapTest, AJournalOfWorkFilesItDidNotWriteIsLeftAlone) {
  // Names without a "$", relative paths that leave the directory, a line
  // cut short, pairs and single names mixed: nothing is deleted, the
  // journal stays, the open goes on.
  const std::string journals[] = {
      "keep.ntx\n",
      "../up/x.$ntx\n",
      "sub/x.$ntx\n",
      "byname.$ntx",
      "byname.$ntx\nbyname.$ntx\tbyname.ntx\n",
      "/d/../x.$ntx\n",
      "\n",
  };
  for (const std::string& journal : journals) {
    SCOPED_TRACE(journal);
    writeFile(table(), "table");
    writeFile(path("keep.ntx"), "keep");
    writeFile(path("byname.$ntx"), "work");
    writeFile(path("t.d$j"), journal);
    EXPECT_EQ(dbfFinishTableSwap(kvU(table().c_str())), kvSuccess);
    EXPECT_EQ(readFile(path("keep.ntx")), "keep");
    EXPECT_EQ(readFile(path("byname.$ntx")), "work");
    EXPECT_EQ(readFile(path("t.d$j")), journal);
    EXPECT_EQ(errors(), std::vector<uint16_t>{});
  }
}

TEST_F(DbfTableSwapTest, WorkFilesWithoutADollarAreNotJournaled) {
  writeFile(table(), "table");
  EXPECT_EQ(dbfIntendTableSwap(kvU(table().c_str()), {path("byname.ntx")}), kvFailure);
  EXPECT_EQ(errors(), std::vector<uint16_t>{1229});
  EXPECT_EQ(listing(dir()), std::vector<std::string>{"t.dbf"});
}

TEST_F(DbfTableSwapTest, TheDecidedJournalReplacesTheJournalOfWorkFiles) {
  writeFile(table(), "table");
  writeFile(path("byname.ntx"), "old");
  writeFile(path("byname.$ntx"), "new");
  ASSERT_EQ(dbfIntendTableSwap(kvU(table().c_str()), {path("byname.$ntx")}), kvSuccess);
  bool committed = false;
  EXPECT_EQ(dbfCommitTableSwap(kvU(table().c_str()), {{path("byname.$ntx"), path("byname.ntx")}},
                               &committed),
            kvSuccess);
  EXPECT_TRUE(committed);
  EXPECT_EQ(listing(dir()), (std::vector<std::string>{"byname.ntx", "t.dbf"}));
  EXPECT_EQ(readFile(path("byname.ntx")), "new");

  // Given up instead: the journal goes, after its work files.
  ASSERT_EQ(dbfIntendTableSwap(kvU(table().c_str()), {path("byname.$ntx")}), kvSuccess);
  dbfDropTableSwap(kvU(table().c_str()));
  EXPECT_EQ(listing(dir()), (std::vector<std::string>{"byname.ntx", "t.dbf"}));
  EXPECT_EQ(errors(), std::vector<uint16_t>{});
}

TEST_F(DbfTableSwapTest, APendingJournalGoesAndADecidedOneDeletesFilesAndResetsTheFlags) {
  // A journal a process was killed while it wrote (still under T.D$K) was
  // never decided: it goes, and nothing it names is touched.
  const std::vector<TestField> fields = {{"NAME", 'C', 8, 0}, {"QTY", 'N', 4, 0}};
  std::string header = dbfTableBytes(0x03, fields, {" a       1"});
  writeFile(table(), header);
  writeFile(path("byname.ntx"), "index");
  writeFile(path("t.d$k"), "\tbyname.ntx\n");
  EXPECT_EQ(dbfFinishTableSwap(kvU(table().c_str())), kvSuccess);
  EXPECT_EQ(listing(dir()), (std::vector<std::string>{"byname.ntx", "t.dbf"}));

  // A decided journal that deletes the production .MDX has the table's
  // production flag (byte 28) and every field's .MDX flag (byte 31 of its
  // descriptor) follow: none is left.
  header[28] = 1;
  header[32 + 31] = 1;
  header[64 + 31] = 1;
  writeFile(table(), header);
  writeFile(path("t.MDX"), "tags");
  writeFile(path("t.d$j"), "\tt.MDX\n#flags\treset\n");
  EXPECT_EQ(dbfFinishTableSwap(kvU(table().c_str())), kvSuccess);
  EXPECT_EQ(listing(dir()), (std::vector<std::string>{"byname.ntx", "t.dbf"}));
  const std::string after = readFile(table());
  EXPECT_EQ(after[28], 0);
  EXPECT_EQ(after[32 + 31], 0);
  EXPECT_EQ(after[64 + 31], 0);
  EXPECT_EQ(after.substr(32 * 3), header.substr(32 * 3));

  // A flags line of another word is no journal of this driver's.
  writeFile(path("t.d$j"), "\tbyname.ntx\n#flags\tmaybe\n");
  EXPECT_EQ(dbfFinishTableSwap(kvU(table().c_str())), kvSuccess);
  EXPECT_EQ(readFile(path("byname.ntx")), "index");
  EXPECT_EQ(errors(), std::vector<uint16_t>{});
}

}  // namespace
