/*
 * Checks the query log that a connection opened with LOG_QUERY=1 writes to MyQuery.log on drive
 * C:, which the fixture points at a fresh temporary folder through ADOMYSQL_DRIVE_C before any
 * connection opens. Each test runs statements and reads the log back line by line, comparing it
 * with what was sent: order, failing and transaction statements, secrets replaced by <secret>, the
 * file's permissions, and two connections of one process writing to one file. TearDown removes the
 * variable and the folder so tests never see each other's logs.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ConnectionFixture.h"

using namespace host;

namespace {

// Points drive C: at a fresh folder, so "C:\MyQuery.log" lands there.
class QueryLogTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    // mkdtemp fills in the XXXXXX in place, so pattern names the new folder afterwards; a null
    // return ends setup before the variable is set.
    char pattern[] = "/tmp/adomysql-qlog.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    drive_ = pattern;
    // The overwrite flag 1 replaces any value left from another test.
    setenv("ADOMYSQL_DRIVE_C", drive_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ADOMYSQL_DRIVE_C");
    // drive_ is empty when SetUp skipped, so nothing is removed then.
    if (!drive_.empty()) std::filesystem::remove_all(drive_);
  }

  // The log's lines, each of which must end with CR LF.
  std::vector<std::string> lines() const {
    // Binary mode keeps CR LF pairs as written; a missing file reads as empty and gives no lines.
    std::ifstream in(drive_ + "/MyQuery.log", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::vector<std::string> out;
    std::string text = content.str();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      // A tail without CR LF is kept with an "<unterminated>" mark, so the comparison shows it
      // instead of losing it.
      if (end == std::string::npos) {
        out.push_back("<unterminated>" + text.substr(at));
        break;
      }
      out.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }

  std::string drive_;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(QueryLogTest, StatementsAreWrittenBeforeTheyRun) {
  auto c = open("LOG_QUERY=1");
  exec(*c, "SELECT 1 FROM DUAL WHERE 1 = 0");
  exec(*c, "SELEC broken");
  exec(*c, "   ");
  EXPECT_EQ(lines(), (Lines{"SELECT 1 FROM DUAL WHERE 1 = 0", "SELEC broken"}))
      << "a failing statement is logged too; blank text is not sent and not logged";
}

TEST_F(QueryLogTest, TransactionStatementsAreLoggedEvenWhenClosed) {
  auto c = open("LOG_QUERY=1");
  c->BeginTrans();
  c->CommitTrans();
  c->Close();
  // On the closed connection the transaction calls still log their statements, while the SELECT
  // below logs nothing.
  c->BeginTrans();
  c->RollbackTrans();
  exec(*c, "SELECT 'closed'");
  EXPECT_EQ(lines(), (Lines{"START TRANSACTION", "COMMIT", "START TRANSACTION", "ROLLBACK"}));
}

TEST_F(QueryLogTest, LoggingStaysOnOnceSwitchedOnAndAFailedOpenStillCreatesTheFile) {
  auto failing = New<AdoConnection>();
  // The wrong password makes the open fail, yet the log file must already exist.
  failing->Open(Usual(withPassword("wrong", "LOG_QUERY=1")));
  EXPECT_EQ(failing->State(), 0);
  EXPECT_TRUE(std::filesystem::exists(drive_ + "/MyQuery.log"));
  failing->Destroy();

  auto c = open("LOG_QUERY=1");
  // A second Open with the plain connection string: logging switched on by the first open must
  // survive it.
  c->Open(Usual(connectionString()));
  exec(*c, "SELECT 'still logged'");
  EXPECT_EQ(lines(), (Lines{"SELECT 'still logged'"}));
  // Masking with perms::all drops special bits, leaving the expected 0600.
  EXPECT_EQ(std::filesystem::status(drive_ + "/MyQuery.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "the log holds data: its owner alone may read it";
}

TEST_F(QueryLogTest, PasswordsNeverReachTheLog) {
  auto c = open("LOG_QUERY=1");
  exec(*c, "DROP USER IF EXISTS 'logged_user'@'localhost'");
  exec(*c, "CREATE USER 'logged_user'@'localhost' IDENTIFIED BY 'Very$ecret1'");
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
  exec(*c, "DROP USER 'logged_user'@'localhost'");
  EXPECT_EQ(lines(), (Lines{"DROP USER IF EXISTS 'logged_user'@'localhost'",
                            "CREATE USER 'logged_user'@'localhost' IDENTIFIED BY <secret>",
                            "DROP USER 'logged_user'@'localhost'"}));
}

TEST_F(QueryLogTest, SecretsInEveryFormTheServerTakesStayOutOfTheLog) {
  auto c = open("LOG_QUERY=1");
  const std::string secret = "Sh0uld-not-be-logged";
  // The secret is hidden in versioned comments, behind a comment line, after a charset introducer
  // or N prefix, in double quotes and in server options.
  const std::string statements[] = {
      "DROP USER IF EXISTS 'logged_user'@'localhost'",
      "CREATE USER 'logged_user'@'localhost' /*!50000 IDENTIFIED BY '" + secret + "' */",
      "ALTER USER 'logged_user'@'localhost' /*M!100000 IDENTIFIED BY '" + secret + "' */",
      "ALTER USER 'logged_user'@'localhost' IDENTIFIED BY --\n'" + secret + "'",
      "SELECT PASSWORD(_utf8mb4'" + secret + "'), OLD_PASSWORD(N'" + secret + "')",
      "SET PASSWORD FOR 'logged_user'@'localhost' = PASSWORD(\"" + secret + "\")",
      "DROP SERVER IF EXISTS logged_server",
      "CREATE SERVER logged_server FOREIGN DATA WRAPPER mysql OPTIONS (HOST '127.0.0.1', USER 'x', PASSWORD "
      "'" +
          secret + "')",
      "DROP SERVER logged_server",
      "DROP USER 'logged_user'@'localhost'",
  };
  for (const std::string& sql : statements) {
    exec(*c, sql);
    EXPECT_EQ(c->Errors()->Count(), 0) << sql << ": " << lastError(*c);
  }
  const Lines logged = lines();
  // One line per statement, none dropped or added, before each is searched for the secret.
  ASSERT_EQ(logged.size(), std::size(statements));
  for (const std::string& line : logged) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// Connections of one process share the log file: the second one neither waits on the first
// one's unshared handle nor loses its lines.
TEST_F(QueryLogTest, ConnectionsOfOneProcessShareTheLog) {
  auto first = open("LOG_QUERY=1");
  auto second = open("LOG_QUERY=1");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    exec(*first, "SELECT 'first " + std::to_string(i) + "'");
    exec(*second, "SELECT 'second " + std::to_string(i) + "'");
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // 40 statements in under 150 ms leaves no room for waiting on a locked file.
  EXPECT_LT(took, std::chrono::milliseconds(150)) << "no retry pauses on the statement path";
  Lines expected;
  for (int i = 0; i < 20; ++i) {
    expected.push_back("SELECT 'first " + std::to_string(i) + "'");
    expected.push_back("SELECT 'second " + std::to_string(i) + "'");
  }
  // The strict first/second alternation shows both connections appended to one file in the order
  // run.
  EXPECT_EQ(lines(), expected);
  second->Close();
  second->Destroy();
  // After the second connection is destroyed, the first still appends to the shared file.
  exec(*first, "SELECT 'after the other one went'");
  EXPECT_EQ(lines().back(), "SELECT 'after the other one went'");
}
