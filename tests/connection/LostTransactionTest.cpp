// A transaction open on the server when the link was lost is reported as lost, however it was
// begun (BeginTrans, START TRANSACTION or BEGIN in SQL, autocommit off), when the link is made
// again on the same server or moved to the next of a list: the statement that found the loss
// is not run, so nothing of the rest of the transaction is committed on its own.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ConnectionFixture.h"
#include "support/TcpRelay.h"

using namespace host;

namespace {

class LostTransactionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    exec(*open(), "CREATE OR REPLACE TABLE lost_t (id INT PRIMARY KEY) ENGINE=InnoDB");
  }

  // The rows of lost_t, as another session sees them.
  std::string committed() { return scalar(*open(), "SELECT COUNT(*) FROM lost_t"); }
};

struct Begin {
  const char* name;
  std::function<void(AdoConnection&)> run;
};

const Begin kBegins[] = {
    {"BeginTrans", [](AdoConnection& c) { c.BeginTrans(); }},
    {"START TRANSACTION", [](AdoConnection& c) { c.Execute("START TRANSACTION"); }},
    {"BEGIN", [](AdoConnection& c) { c.Execute("BEGIN"); }},
    {"autocommit off", [](AdoConnection& c) { c.Execute("SET autocommit = 0"); }},
};

}  // namespace

TEST_F(LostTransactionTest, ATransactionLostWithTheLinkIsReportedHoweverItBegan) {
  const auto& s = settings();
  for (const bool list : {false, true}) {
    for (const Begin& begin : kBegins) {
      SCOPED_TRACE(std::string(begin.name) + (list ? ", moving along a list" : ", on one server"));
      exec(*open(), "DELETE FROM lost_t");
      std::unique_ptr<testsupport::TcpRelay> relay;
      std::string servers = "SERVER=127.0.0.1;PORT=" + std::to_string(s.port);
      if (list) {
        relay = std::make_unique<testsupport::TcpRelay>(uint16_t(s.port));
        servers = "SERVER=127.0.0.1:" + std::to_string(relay->Port()) + ",127.0.0.1:" + std::to_string(s.port);
      }
      auto c = reconnecting(servers + ";DATABASE=" + s.database + ";UID=" + s.user + ";PWD=" + s.password);
      ASSERT_EQ(c->State(), 1);

      begin.run(*c);
      c->Execute("INSERT INTO lost_t VALUES (1)");
      ASSERT_EQ(c->Errors()->Count(), 0) << lastError(*c);
      if (list)
        relay->Stop();
      else
        ASSERT_TRUE(killSession(std::to_string(c->SessionId())));

      Usual rows;
      c->Execute("INSERT INTO lost_t VALUES (2)", &rows);
      EXPECT_EQ(rows, Usual(int32_t(0))) << "not run";
      ASSERT_EQ(c->Errors()->Count(), 1);
      EXPECT_TRUE(lastError(*c).starts_with("Error: 2013\r\n")) << lastError(*c);
      EXPECT_NE(lastError(*c).find("transaction was lost"), std::string::npos) << lastError(*c);
      c->Execute("COMMIT");
      EXPECT_EQ(committed(), "0") << "neither insert is there";

      // Said once: the new session runs what comes next.
      c->Execute("INSERT INTO lost_t VALUES (3)", &rows);
      EXPECT_EQ(rows, Usual(int32_t(1))) << lastError(*c);
      EXPECT_EQ(c->Errors()->Count(), 1) << lastError(*c);
    }
  }
}

// Without a transaction nothing was lost: the next statement runs on the new session.
TEST_F(LostTransactionTest, WithoutATransactionTheNextStatementRuns) {
  auto c = reconnecting(connectionString());
  ASSERT_EQ(c->State(), 1);
  c->Execute("START TRANSACTION");
  c->Execute("INSERT INTO lost_t VALUES (1)");
  c->Execute("COMMIT");
  ASSERT_TRUE(killSession(std::to_string(c->SessionId())));
  Usual rows;
  c->Execute("INSERT INTO lost_t VALUES (2)", &rows);
  EXPECT_EQ(rows, Usual(int32_t(1))) << lastError(*c);
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
  EXPECT_EQ(committed(), "2");
}

// The link dies after the statement went out: nobody knows whether it ran, and it is not sent
// again on a new session (the client library's own reconnection would have).
TEST_F(LostTransactionTest, AStatementWhoseAnswerNeverCameIsNotSentAgain) {
  const auto& s = settings();
  testsupport::TcpRelay relay(uint16_t(s.port));
  auto c = reconnecting("SERVER=127.0.0.1;PORT=" + std::to_string(relay.Port()) + ";DATABASE=" + s.database +
                        ";UID=" + s.user + ";PWD=" + s.password);
  ASSERT_EQ(c->State(), 1);
  const unsigned long session = c->SessionId();
  std::thread cut([&] {
    usleep(300 * 1000);
    relay.Stop();
  });
  Usual rows;
  c->Execute("INSERT INTO lost_t SELECT 1 FROM DUAL WHERE SLEEP(1) = 0", &rows);
  cut.join();
  ASSERT_EQ(c->Errors()->Count(), 1);
  EXPECT_TRUE(lastError(*c).starts_with("Error: 2013\r\n")) << lastError(*c);
  EXPECT_NE(lastError(*c).find("whether the statement ran is unknown"), std::string::npos) << lastError(*c);
  EXPECT_EQ(c->SessionId(), session) << "no new session was made behind the caller";
  usleep(1500 * 1000);
  EXPECT_EQ(committed(), "1") << "the server ran it once: the client could not know";
}
