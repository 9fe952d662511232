// Sessions: logon checks, databases, transactions (pending changes private
// until commit, rolled back on rollback, logoff and drop), transaction
// statements, and two sessions used from two threads at once.
#include "standin_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace kvstandin {
namespace {

// Each test gets ORCL, which has two databases, one user in each logon state, settings of mixed
// JSON types, a SQLite table t and two scripted rules, plus OPEN, which lists no databases.
class StandinSessionTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    load(R"json({"servers": [
      {"name": "ORCL", "defaultDatabase": "main",
       "databases": [{"name": "main"}, {"name": "other"}],
       "users": [{"name": "scott", "password": "tiger"},
                 {"name": "ann", "password": "pw", "database": "other"},
                 {"name": "locked", "password": "pw", "state": "locked"},
                 {"name": "old", "password": "pw", "state": "expired"},
                 {"name": "nopw"}],
       "settings": {"version": "7.3.2", "sqlLevel": "00604", "maxSessions": 63, "gateway": false},
       "sqlite": {"file": "orcl.db", "setup": ["CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"]},
       "rules": [{"sql": "update scripted", "results": [{"count": 3}]},
                 {"sql": "select scripted", "results": [{"columns": [{"name": "A", "type": 1}], "rows": [[1]]}]}]},
      {"name": "OPEN", "users": [{"name": "u", "password": "p"}]}
    ]})json");
  }

  // Counts the rows of t as this session sees them, so pending rows show only to their own
  // session; it returns -1 when the fetch gives no row. It uses EXPECT rather than ASSERT because
  // gtest's ASSERT macros can only be used in functions that return void.
  static int64_t count(Session& session) {
    std::unique_ptr<Statement> statement;
    EXPECT_TRUE(session.prepare("SELECT COUNT(*) FROM t", &statement).isOk());
    EXPECT_TRUE(statement->execute().isOk());
    Row row;
    bool done = false;
    EXPECT_TRUE(statement->fetch(&row, &done).isOk());
    return row.empty() ? -1 : row[0].integer;
  }
};

TEST_F(StandinSessionTest, Logon) {
  struct Case {
    LogonRequest request;
    Condition condition;
    const char* database;
  } cases[] = {
      {{"ORCL", "scott", "tiger", ""}, Condition::Ok, "main"},         // the server's default
      {{"ORCL", "scott", "tiger", "other"}, Condition::Ok, "other"},   // asked for
      {{"ORCL", "ann", "pw", ""}, Condition::Ok, "other"},             // the user's default
      {{"ORCL", "nopw", "", ""}, Condition::Ok, "main"},
      {{"NONE", "scott", "tiger", ""}, Condition::UnknownServer, ""},
      {{"orcl", "scott", "tiger", ""}, Condition::UnknownServer, ""},  // names are exact
      {{"ORCL", "SCOTT", "tiger", ""}, Condition::UnknownUser, ""},
      {{"ORCL", "scott", "TIGER", ""}, Condition::WrongPassword, ""},
      {{"ORCL", "scott", "", ""}, Condition::WrongPassword, ""},
      {{"ORCL", "locked", "pw", ""}, Condition::AccountLocked, ""},
      {{"ORCL", "locked", "wrong", ""}, Condition::WrongPassword, ""},  // the password is checked first
      {{"ORCL", "old", "pw", ""}, Condition::PasswordExpired, ""},
      {{"ORCL", "scott", "tiger", "nosuch"}, Condition::UnknownDatabase, ""},
      {{"OPEN", "u", "p", "anything"}, Condition::Ok, "anything"},     // no databases listed: any name
  };
  for (const Case& c : cases) {
    std::unique_ptr<Session> session;
    Status status = Registry::instance().logon(c.request, &session);
    // On a mismatch the message names user@server and the full status.
    EXPECT_EQ(status.condition(), c.condition) << c.request.user << "@" << c.request.server << ": " << status.toString();
    if (c.condition == Condition::Ok) {
      ASSERT_TRUE(session);
      EXPECT_EQ(session->database(), c.database);
      EXPECT_EQ(session->user(), c.request.user);
      // The session must point at the very server object the registry holds, not a copy.
      EXPECT_EQ(&session->server(), Registry::instance().server(c.request.server).get());
    } else {
      // A refused logon leaves the session pointer empty and always gives a reason.
      EXPECT_FALSE(session);
      EXPECT_FALSE(status.error().text.empty());
    }
  }
}

TEST_F(StandinSessionTest, SettingsAndIds) {
  auto server = Registry::instance().server("ORCL");
  ASSERT_TRUE(server);
  std::string value;
  EXPECT_TRUE(server->setting("version", &value));
  EXPECT_EQ(value, "7.3.2");
  // The whole number 63 and the boolean false in the script's settings read back as the text "63"
  // and "false".
  EXPECT_EQ(server->settingOr("maxSessions", ""), "63");
  EXPECT_EQ(server->settingOr("gateway", ""), "false");
  EXPECT_EQ(server->settingOr("missing", "fallback"), "fallback");
  // setting() reports a missing key by returning false, while settingOr gives the fallback.
  EXPECT_FALSE(server->setting("missing", &value));
  auto first = logon("ORCL");
  auto second = logon("ORCL");
  // Two logons to the same server get different ids.
  EXPECT_NE(first->id(), second->id());
  // Isolation belongs to the session: setting it on the first leaves the second at its starting
  // value 0.
  first->setIsolation(3);
  EXPECT_EQ(first->isolation(), 3);
  EXPECT_EQ(second->isolation(), 0);
}

TEST_F(StandinSessionTest, PendingChangesArePrivateUntilCommit) {
  auto writer = logon("ORCL");
  auto reader = logon("ORCL");
  // In manual-commit mode the insert opens a transaction that stays open until commit or rollback.
  writer->setAutocommit(false);
  ASSERT_TRUE(run(*writer, "INSERT INTO t VALUES (1, 'a')"));
  EXPECT_TRUE(writer->inTransaction());
  EXPECT_TRUE(writer->pending());
  // The writer counts its own uncommitted row, while the reader still counts 0.
  EXPECT_EQ(count(*writer), 1);
  EXPECT_EQ(count(*reader), 0);
  ASSERT_TRUE(writer->commit().isOk());
  EXPECT_FALSE(writer->inTransaction());
  EXPECT_FALSE(writer->pending());
  // After the commit the reader sees the row too.
  EXPECT_EQ(count(*reader), 1);

  // The second insert is undone by the rollback, so both sessions stay at 1.
  ASSERT_TRUE(run(*writer, "INSERT INTO t VALUES (2, 'b')"));
  ASSERT_TRUE(writer->rollback().isOk());
  EXPECT_EQ(count(*writer), 1);
  EXPECT_EQ(count(*reader), 1);
  auto server = Registry::instance().server("ORCL");
  // Only the first transaction counts as a commit.
  EXPECT_EQ(server->commits(), 1);
  // The second transaction ended with the rollback; the reads after it in
  // manual-commit mode opened a third, still open and with nothing pending.
  EXPECT_EQ(server->rollbacks(), 1);
  EXPECT_TRUE(writer->inTransaction());
  EXPECT_FALSE(writer->pending());
}

TEST_F(StandinSessionTest, AutocommitAndExplicitTransactions) {
  auto session = logon("ORCL");
  auto other = logon("ORCL");
  // Autocommit (the default): each statement stands alone.
  ASSERT_TRUE(run(*session, "INSERT INTO t VALUES (1, 'a')"));
  EXPECT_FALSE(session->inTransaction());
  EXPECT_EQ(count(*other), 1);
  // An explicit transaction, by call and by statement texts.
  struct Case {
    const char* begin;
    const char* end;
    int64_t countAfter;
  } cases[] = {
      {"BEGIN TRANSACTION", "ROLLBACK TRANSACTION", 1},
      {"begin tran t1", "commit tran t1", 2},
      {"BEGIN WORK", "COMMIT WORK", 3},
      {"BEGIN", "ROLLBACK WORK;", 3},
      {"  begin transaction ;", "COMMIT", 4},
  };
  // Keys start above 10 so that the inserts, 11 to 15, never collide with the row already present
  // at key 1.
  int key = 10;
  for (const Case& c : cases) {
    auto begin = run(*session, c.begin);
    ASSERT_TRUE(begin) << c.begin;
    // A recognised transaction statement is handled by the session itself, not sent to SQLite, and
    // gives no rows.
    EXPECT_EQ(begin->source(), Statement::Source::Transaction) << c.begin;
    EXPECT_TRUE(begin->atEnd());
    EXPECT_TRUE(session->inTransaction()) << c.begin;
    ASSERT_TRUE(run(*session, "INSERT INTO t VALUES (" + std::to_string(++key) + ", 'x')"));
    // While the transaction is open, the other session sees one row fewer than this one.
    EXPECT_EQ(count(*other), count(*session) - 1) << c.begin;
    auto end = run(*session, c.end);
    ASSERT_TRUE(end) << c.end;
    EXPECT_FALSE(session->inTransaction()) << c.end;
    EXPECT_EQ(count(*other), c.countAfter) << c.end;
  }
  // Texts that only look like transaction statements go to SQLite (and
  // fail there) or to a rule.
  struct NotTransaction {
    const char* sql;
  } others[] = {{"BEGIN proc(1); END;"}, {"COMMIT WORK NOW"}, {"ROLLBACK TO SAVEPOINT a"}, {"BEGIN;;"}};
  for (const NotTransaction& c : others) {
    std::unique_ptr<Statement> statement;
    Status status = session->prepare(c.sql, &statement);
    if (status.isOk()) {
      // When such a text is accepted, it must have gone to SQLite rather than being taken as a
      // transaction statement; a refused prepare is accepted as well.
      EXPECT_EQ(statement->source(), Statement::Source::Sqlite) << c.sql;
    }
  }
}

TEST_F(StandinSessionTest, LogoffAndDropRollBack) {
  auto reader = logon("ORCL");
  auto server = Registry::instance().server("ORCL");
  {
    // This session's insert stays pending until the closing brace destroys the session, which must
    // roll it back.
    auto session = logon("ORCL");
    session->setAutocommit(false);
    ASSERT_TRUE(run(*session, "INSERT INTO t VALUES (1, 'a')"));
  }
  EXPECT_EQ(count(*reader), 0);
  // The logoff's rollback is counted on the server.
  EXPECT_EQ(server->rollbacks(), 1);
  auto dropped = logon("ORCL");
  ASSERT_TRUE(dropped->begin().isOk());
  ASSERT_TRUE(run(*dropped, "INSERT INTO t VALUES (2, 'b')"));
  // drop() ends the open transaction explicitly, with a second counted rollback.
  dropped->drop();
  EXPECT_EQ(count(*reader), 0);
  EXPECT_EQ(server->rollbacks(), 2);
  EXPECT_FALSE(dropped->inTransaction());
  // The reader could write again: the dropped session's lock went with it.
  ASSERT_TRUE(run(*reader, "INSERT INTO t VALUES (3, 'c')"));
}

TEST_F(StandinSessionTest, ScriptedCountsMakeATransactionPending) {
  auto session = logon("ORCL");
  // Under autocommit a scripted count leaves nothing pending.
  ASSERT_TRUE(run(*session, "update scripted"));
  EXPECT_FALSE(session->pending());   // autocommit
  session->setAutocommit(false);
  ASSERT_TRUE(run(*session, "select scripted"));
  // A scripted select in manual mode opens a transaction but changes nothing, so nothing is
  // pending.
  EXPECT_TRUE(session->inTransaction());
  EXPECT_FALSE(session->pending());
  ASSERT_TRUE(run(*session, "update scripted"));
  // A scripted update count marks the transaction as pending, just as a real write would.
  EXPECT_TRUE(session->pending());
  ASSERT_TRUE(session->commit().isOk());
  EXPECT_FALSE(session->pending());
  // Only the explicit commit is counted; the autocommit update earlier added none.
  EXPECT_EQ(Registry::instance().server("ORCL")->commits(), 1);
}

// A transaction opened by SQLite's own dialect is still undone by a rollback.
TEST_F(StandinSessionTest, RollbackUndoesASqliteTransaction) {
  auto session = logon("ORCL");
  auto reader = logon("ORCL");
  // SQLite's own BEGIN DEFERRED is not one of the recognised texts, so the session does not count
  // itself as in a transaction.
  ASSERT_TRUE(run(*session, "BEGIN DEFERRED TRANSACTION"));
  EXPECT_FALSE(session->inTransaction());
  ASSERT_TRUE(run(*session, "INSERT INTO t VALUES (1, 'a')"));
  EXPECT_EQ(count(*reader), 0);
  // Even so, rollback() undoes the row, and the writer counts 0 afterwards.
  ASSERT_TRUE(session->rollback().isOk());
  EXPECT_EQ(count(*session), 0);
  EXPECT_EQ(Registry::instance().server("ORCL")->rollbacks(), 0);   // not one the session knew of
}

TEST_F(StandinSessionTest, DatabaseChanges) {
  auto session = logon("ORCL");
  ASSERT_TRUE(session->useDatabase("other").isOk());
  EXPECT_EQ(session->database(), "other");
  // An unlisted database name is refused with UnknownDatabase, and the session keeps its current
  // one.
  EXPECT_EQ(session->useDatabase("nosuch").condition(), Condition::UnknownDatabase);
  ASSERT_TRUE(session->begin().isOk());
  // Changing database is refused with Misuse while a transaction is open, and allowed again once
  // it has ended.
  EXPECT_EQ(session->useDatabase("main").condition(), Condition::Misuse);
  ASSERT_TRUE(session->rollback().isOk());
  EXPECT_TRUE(session->useDatabase("main").isOk());
}

// Two sessions on two threads at once, each in its own transaction on its
// own rows, each seeing only its own pending rows and then both committed.
TEST_F(StandinSessionTest, TwoThreadsKeepTheirOwnState) {
  constexpr int kRounds = 50;
  std::atomic<int> failures{0};
  // Each thread logs on as its own user, so the password is picked by user name.
  auto work = [&](int base, const std::string& user, int isolation) {
    std::unique_ptr<Session> session;
    if (!Registry::instance().logon({"ORCL", user, user == "scott" ? "tiger" : "pw", ""}, &session).isOk()) {
      ++failures;
      return;
    }
    session->setIsolation(isolation);
    for (int i = 0; i < kRounds; ++i) {
      // An ASSERT inside the lambda only returns from this thread's work, so failures are also
      // counted in the shared atomic.
      ASSERT_TRUE(session->begin().isOk());
      std::unique_ptr<Statement> insert;
      Status status = session->prepare("INSERT INTO t VALUES (?, ?)", &insert);
      // Each step runs only if the one before it succeeded, so the first failing status is the one
      // reported.
      if (status.isOk()) status = insert->bind(1, Value::ofInteger(base + i));
      if (status.isOk()) status = insert->bind(2, Value::ofText(user));
      if (status.isOk()) status = insert->execute();
      if (!status.isOk()) {
        ADD_FAILURE() << user << " round " << i << ": " << status.toString();
        ++failures;
        // A failed round is rolled back so the next round's begin starts clean.
        session->rollback();
        continue;
      }
      // Each statement is released before the next is prepared, and all are released before the
      // commit.
      insert.reset();
      std::unique_ptr<Statement> mine;
      if (!session->prepare("SELECT COUNT(*) FROM t WHERE v = ?", &mine).isOk() ||
          !mine->bind(1, Value::ofText(user)).isOk() || !mine->execute().isOk()) {
        ++failures;
      } else {
        Row row;
        bool done = false;
        // Filtering on the user's own name leaves out the other thread's rows, so round i sees i
        // committed rows plus the one pending: i + 1.
        if (!mine->fetch(&row, &done).isOk() || row.at(0).integer != i + 1) ++failures;
      }
      mine.reset();
      // Scripted statements of the same server between them.
      std::unique_ptr<Statement> scripted;
      if (!session->prepare("select scripted", &scripted).isOk() || !scripted->execute().isOk()) ++failures;
      if (session->isolation() != isolation || session->user() != user) ++failures;
      if (!session->commit().isOk()) ++failures;
    }
  };
  // Bases 1000 and 2000 keep the two threads' primary keys apart over 50 rounds.
  std::thread a(work, 1000, "scott", 1);
  std::thread b(work, 2000, "ann", 3);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  auto reader = logon("ORCL");
  // Both threads committed every round, so 2 * 50 = 100 rows and 100 commits.
  EXPECT_EQ(count(*reader), 2 * kRounds);
  EXPECT_EQ(Registry::instance().server("ORCL")->commits(), 2 * kRounds);
}

// Processes that open one new file at once: it is set up once, turned to
// WAL once, and every process's rows arrive.
TEST_F(StandinSessionTest, ProcessesShareANewFile) {
  load(R"json({"servers": [{"name": "NEW", "users": [{"name": "u", "password": "p"}],
      "sqlite": {"file": "new.db", "setup": ["CREATE TABLE r (p INTEGER, n INTEGER)",
                                             "INSERT INTO r VALUES (-1, -1)"]}}]})json");
  // 4 processes each insert 20 rows into one new file.
  constexpr int kProcesses = 4, kRows = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child inherits the registry loaded above and logs on by itself.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<Session> session;
      int failures = 0;
      // Exit code 100 marks a failed logon, apart from the per-row failure count.
      if (!Registry::instance().logon({"NEW", "u", "p", ""}, &session).isOk()) _exit(100);
      for (int n = 0; n < kRows; ++n) {
        std::unique_ptr<Statement> insert;
        Status status = session->prepare("INSERT INTO r VALUES (?, ?)", &insert);
        if (status.isOk()) status = insert->bind(1, Value::ofInteger(p));
        if (status.isOk()) status = insert->bind(2, Value::ofInteger(n));
        if (status.isOk()) status = insert->execute();
        if (!status.isOk()) {
          std::fprintf(stderr, "process %d row %d: %s\n", p, n, status.toString().c_str());
          ++failures;
        }
      }
      // The session is closed before _exit, which, unlike exit, runs no atexit handlers in the
      // child.
      session.reset();
      // The exit code is the number of failed inserts, so 0 means every row arrived.
      _exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Each child must exit normally with code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto session = logon("NEW", "u", "p");
  auto statement = run(*session, "SELECT COUNT(*), SUM(p = -1) FROM r");
  ASSERT_TRUE(statement);
  // The expected result is 4 * 20 + 1 = 81 rows, and a sum of 1 for p = -1 shows the setup insert
  // ran once in all, not once per process.
  EXPECT_EQ(rows(*statement), (std::vector<std::string>{std::to_string(kProcesses * kRows + 1) + "|1"}));
}

}  // namespace
}  // namespace kvstandin
