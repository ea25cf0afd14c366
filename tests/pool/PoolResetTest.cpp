// What a holder leaves in a session never reaches the next holder: one row per kind of thing
// left behind, each on the pool's one session, which must be the same session afterwards (made
// new, not replaced). A session that cannot be made new is replaced.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pool/PoolFixture.h"

using namespace host;

namespace {

// The settings the pool's sessions start with, so that a reset that forgot to set them up
// again shows: the server's defaults differ from each.
void configure(AdoConnectionPool& pool) {
  // MinSize 1 makes Open create the one session at once. The isolation level and character set set
  // on Settings are what each reset must restore.
  pool.MinSize(1);
  Ref<AdoConnection> s = pool.Settings();
  s->IsolationLevel(AdoConnection::kIsolationReadCommitted);
  s->__Options(AdoConnection::kOptionCharset, Usual("utf8mb4"));
}
// Open drops blanks from the string: comments stand for them.
constexpr const char* kStatement = "STMT=SET/**/@pool_mark=7";

// Prepares, over a side connection outside the pool, the tables and the two-result procedure that
// the cases rely on.
class PoolResetTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    // A base setup that skipped the test, for example with no server, leaves nothing to prepare.
    if (IsSkipped()) return;
    testsupport::RawConnection side(testsupport::rawConnect());
    ASSERT_TRUE(side);
    // pool_rows is emptied, so a later count of 0 shows that an insert left uncommitted was rolled
    // back. pool_two returns two result sets for the case about kept results.
    for (const char* sql : {"CREATE TABLE IF NOT EXISTS pool_rows (id INT) ENGINE=InnoDB",
                            "CREATE TABLE IF NOT EXISTS pool_other (id INT) ENGINE=InnoDB", "DELETE FROM pool_rows",
                            "CREATE OR REPLACE PROCEDURE pool_two() BEGIN SELECT 1; SELECT 2; END"})
      ASSERT_EQ(mysql_query(side.get(), sql), 0) << mysql_error(side.get());
  }

  // The count BeginTrans answers (its count of transactions begun plus one), rolled back again.
  static int32_t transactionsAfterBegin(AdoConnection& c) {
    // With no transaction open, BeginTrans answers 1, so a probe result of 1 shows the reset
    // cleared the object's count.
    const int32_t level = c.BeginTrans();
    c.RollbackTrans();
    return level;
  }

  // The server's global sql_mode, read over a side connection, or "?" on any failure. A reset
  // session must be back to this value.
  static std::string globalSqlMode() {
    testsupport::RawConnection side(testsupport::rawConnect());
    if (!side || mysql_query(side.get(), "SELECT @@GLOBAL.sql_mode") != 0) return "?";
    MYSQL_RES* res = mysql_store_result(side.get());
    MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
    std::string mode = row && row[0] ? row[0] : "?";
    mysql_free_result(res);
    return mode;
  }
};

}  // namespace

TEST_F(PoolResetTest, NothingAHolderLeavesReachesTheNextHolder) {
  struct Case {
    const char* left;
    std::function<void(AdoConnection&)> leave;
    std::function<std::string(AdoConnection&)> probe;
    std::string expected;
  };
  // sql makes a leave step that runs one statement. ask makes a probe that returns the query's
  // first value as text.
  auto sql = [](std::string statement) { return [statement](AdoConnection& c) { exec(c, statement); }; };
  auto ask = [](std::string statement) { return [statement](AdoConnection& c) { return scalar(c, statement); }; };
  const std::string rows = "SELECT COUNT(*) FROM pool_rows";
  const Case cases[] = {
      {"a transaction begun by BeginTrans",
       [](AdoConnection& c) {
         c.BeginTrans();
         exec(c, "INSERT INTO pool_rows VALUES (1)");
       },
       [&](AdoConnection& c) { return scalar(c, rows) + " " + std::to_string(transactionsAfterBegin(c)); }, "0 1"},
      {"a transaction begun in SQL",
       [](AdoConnection& c) {
         exec(c, "START TRANSACTION");
         exec(c, "INSERT INTO pool_rows VALUES (1)");
       },
       ask(rows), "0"},
      {"autocommit off",
       [](AdoConnection& c) {
         exec(c, "SET autocommit = 0");
         exec(c, "INSERT INTO pool_rows VALUES (1)");
       },
       ask("SELECT CONCAT(IF(@@autocommit, 'on', 'off'), ' ', (SELECT COUNT(*) FROM pool_rows))"), "on 0"},
      {"results kept and not taken",
       [](AdoConnection& c) {
         c.KeepResults(true);
         // pool_two yields two result sets. With KeepResults on, the second is still pending when
         // the holder gives the connection back.
         c.Execute("CALL pool_two()");
         EXPECT_TRUE(c.MoreResults());
       },
       [](AdoConnection& c) { return scalar(c, "SELECT 42") + (c.MoreResults() ? " more" : ""); }, "42"},
      {"another database", sql("USE information_schema"), ask("SELECT DATABASE()"), settings().database},
      {"another database, moved with the session's tracking off",
       [](AdoConnection& c) {
         // Turns off the server's schema-change tracking before the USE. The next holder must
         // still be in the configured database.
         exec(c, "SET SESSION session_track_schema = OFF");
         exec(c, "USE information_schema");
       },
       ask("SELECT DATABASE()"), settings().database},
      {"several statements in one text let in",
       [](AdoConnection& c) { EXPECT_TRUE(c.MultiStatements(true)); },
       [](AdoConnection& c) {
         const int32_t before = c.Errors()->Count();
         // Two statements in one text. With multi-statement mode reset to off, this must be
         // refused and add an error.
         c.__Query("SELECT 1; SELECT 2");
         const bool refused = c.Errors()->Count() > before;
         c.Errors()->Clear();  // the refusal asked for
         return std::string(refused ? "refused" : "run");
       },
       "refused"},
      {"another character set, as the server reads", sql("SET NAMES latin1"),
       ask("SELECT CONCAT(@@character_set_client, ' ', @@character_set_results)"), "utf8mb4 utf8mb4"},
      {"another character set, as the client writes", sql("SET NAMES latin1"),
       [](AdoConnection& c) { return c.Quote(Usual("a\\b")); }, "_utf8mb4 X'615C62'"},
      {"another isolation level", sql("SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE"),
       ask("SELECT @@tx_isolation"), "READ-COMMITTED"},
      {"a session variable", sql("SET SESSION sql_mode = 'ANSI_QUOTES'"), ask("SELECT @@SESSION.sql_mode"),
       globalSqlMode()},
      {"a user variable", sql("SET @left = 'behind'"), ask("SELECT @left"), "NULL"},
      {"the connection string's statement undone", sql("SET @pool_mark = 0"), ask("SELECT @pool_mark"), "7"},
      {"a temporary table", sql("CREATE TEMPORARY TABLE pool_rows SELECT 1 AS other"), ask(rows), "0"},
      {"a user lock", sql("SELECT GET_LOCK('pool_lock', 0)"), ask("SELECT IS_USED_LOCK('pool_lock')"), "NULL"},
      {"a table lock", sql("LOCK TABLES pool_rows WRITE"), ask("SELECT COUNT(*) FROM pool_other"), "0"},
      {"the object's own state: errors, count of transactions, settings",
       [](AdoConnection& c) {
         // Leaves state on the object itself: an error, an open transaction count and changed
         // settings. The probe expects no errors, a count of 1, and the settings that Settings and
         // the connection string give.
         exec(c, "SELECT * FROM no_such_table");
         c.BeginTrans();
         c.KeepResults(true);
         c.IsolationLevel(AdoConnection::kIsolationSerializable);
         c.__ModeDateTime(Symbol("ASSTRING"));
         c.DefaultDatabase("elsewhere");
       },
       [](AdoConnection& c) {
         return std::to_string(c.Errors()->Count()) + " " + std::to_string(transactionsAfterBegin(c)) + " " +
                (c.KeepResults() ? "keeps" : "drops") + " " + std::to_string(c.IsolationLevel()) + " " +
                c.__ModeDateTime().text() + " " + c.DefaultDatabase();
       },
       "0 1 drops 4096 ASDATETIME " + settings().database},
  };

  // A pool of one connection with kStatement appended to the connection string, so each fresh or
  // reset session runs SET @pool_mark=7.
  auto pool = openPool(1, configure, kStatement);
  unsigned long id;
  {
    AdoConnectionLease first = pool->Lease();
    ASSERT_TRUE(first);
    // The session id is kept to show that each later lease gets this same session.
    id = first->SessionId();
    // As Open left it, to begin with.
    EXPECT_EQ(scalar(*first, "SELECT CONCAT(@@tx_isolation, ' ', @pool_mark, ' ', @@character_set_client)"),
              "READ-COMMITTED 7 utf8mb4");
  }
  // In each case a holder leaves something behind and gives the connection back when its lease
  // ends. The next lease must get the same session, back to its starting state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    {
      AdoConnectionLease holder = pool->Lease();
      ASSERT_TRUE(holder) << errorsOf(*pool);
      // The holder's lease ends at the closing brace, which returns the connection to the pool for
      // its reset.
      c.leave(*holder);
    }
    AdoConnectionLease next = pool->Lease();
    ASSERT_TRUE(next) << errorsOf(*pool);
    EXPECT_EQ(next->SessionId(), id) << "made new, not replaced: " << errorsOf(*pool);
    EXPECT_EQ(c.probe(*next), c.expected);
    // The probe must raise no errors on the reset connection. lastError supplies the message if
    // one does.
    EXPECT_EQ(next->Errors()->Count(), 0) << lastError(*next);
  }
  // No session was closed for a failed reset, and only one session was ever created across all
  // cases.
  EXPECT_EQ(pool->Statistics().closedUnreset, 0) << errorsOf(*pool);
  EXPECT_EQ(pool->Statistics().created, 1);
}

TEST_F(PoolResetTest, ASessionThatCannotBeMadeNewIsReplaced) {
  struct Case {
    const char* what;
    std::string connectionString;
    std::function<void(AdoConnection&)> leave;
  };
  const auto& s = settings();
  // This connection string has no DATABASE, so its session begins in none.
  const std::string noDatabase =
      "SERVER=" + s.host + ";PORT=" + std::to_string(s.port) + ";UID=" + s.user + ";PWD=" + s.password;
  const Case cases[] = {
      {"killed on the server while out", connectionString(),
       [](AdoConnection& c) { ASSERT_TRUE(killSession(std::to_string(c.SessionId()))); }},
      {"moved into a database when it began in none", noDatabase,
       [&](AdoConnection& c) { exec(c, "USE " + s.database); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pool = New<AdoConnectionPool>();
    // With MaxSize 1, the next lease can only be the replacement.
    pool->MaxSize(1);
    ASSERT_TRUE(pool->Open(Usual(c.connectionString))) << errorsOf(*pool);
    unsigned long id;
    {
      AdoConnectionLease holder = pool->Lease();
      ASSERT_TRUE(holder);
      id = holder->SessionId();
      c.leave(*holder);
    }
    AdoConnectionLease next = pool->Lease();
    ASSERT_TRUE(next) << errorsOf(*pool);
    // A different session id shows a replacement. The database check shows it starts as its
    // connection string says: 1 when there is no database, 0 otherwise.
    EXPECT_NE(next->SessionId(), id);
    EXPECT_EQ(scalar(*next, "SELECT DATABASE() IS NULL"), c.connectionString == noDatabase ? "1" : "0");
    EXPECT_EQ(next->Errors()->Count(), 0);
    // Each case's fresh pool closes exactly one session unreset and records the failure among its
    // errors. The old session must be gone from the server.
    EXPECT_EQ(pool->Statistics().closedUnreset, 1);
    EXPECT_NE(errorsOf(*pool).find("не удалось сделать новым"), std::string::npos) << errorsOf(*pool);
    EXPECT_TRUE(sessionClosed(id));
  }
}
