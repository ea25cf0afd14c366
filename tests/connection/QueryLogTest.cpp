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
    char pattern[] = "/tmp/adomysql-qlog.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    drive_ = pattern;
    setenv("ADOMYSQL_DRIVE_C", drive_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ADOMYSQL_DRIVE_C");
    if (!drive_.empty()) std::filesystem::remove_all(drive_);
  }

  // The log's lines, each of which must end with CR LF.
  std::vector<std::string> lines() const {
    std::ifstream in(drive_ + "/MyQuery.log", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::vector<std::string> out;
    std::string text = content.str();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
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
  c->BeginTrans();
  c->RollbackTrans();
  exec(*c, "SELECT 'closed'");
  EXPECT_EQ(lines(), (Lines{"START TRANSACTION", "COMMIT", "START TRANSACTION", "ROLLBACK"}));
}

TEST_F(QueryLogTest, LoggingStaysOnOnceSwitchedOnAndAFailedOpenStillCreatesTheFile) {
  auto failing = New<AdoConnection>();
  failing->Open(Usual(withPassword("wrong", "LOG_QUERY=1")));
  EXPECT_EQ(failing->State(), 0);
  EXPECT_TRUE(std::filesystem::exists(drive_ + "/MyQuery.log"));
  failing->Destroy();

  auto c = open("LOG_QUERY=1");
  c->Open(Usual(connectionString()));
  exec(*c, "SELECT 'still logged'");
  EXPECT_EQ(lines(), (Lines{"SELECT 'still logged'"}));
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
