// A list of servers in SERVER: Open takes the first that accepts, and with automatic
// reconnection a lost link moves on to the next server that answers. A server that dies is a
// relay stopped in front of the test server (the next connect to it is refused).

#include "ConnectionFixture.h"
#include "support/TcpRelay.h"

using namespace host;

namespace {

class FailoverTest : public ConnectionTest {
 protected:
  // A connection string for the servers given (each "127.0.0.1:port"), the test account's login.
  std::string listed(const std::vector<uint16_t>& ports, const std::string& extra = "") const {
    std::string servers;
    for (uint16_t port : ports) servers += (servers.empty() ? "" : ",") + address(port);
    const auto& s = settings();
    return "SERVER=" + servers + ";DATABASE=" + s.database + ";UID=" + s.user + ";PWD=" + s.password +
           (extra.empty() ? "" : ";" + extra);
  }
  static std::string address(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
  uint16_t serverPort() const { return uint16_t(settings().port); }

  static int32_t errorCount(AdoConnection& c) { return c.Errors()->Count(); }
};

TEST_F(FailoverTest, OpenTakesTheFirstServerThatAccepts) {
  const uint16_t dead = testsupport::ClosedPort();
  auto c = New<AdoConnection>();
  c->Open(Usual(listed({dead, serverPort()})));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  EXPECT_EQ(errorCount(*c), 0) << "a server passed over is not a failure";
  EXPECT_EQ(c->ServerAddress(), address(serverPort()));
  EXPECT_EQ(scalar(*c, "SELECT 1"), "1");
  c->Close();
  EXPECT_EQ(c->ServerAddress(), "");

  // A single host is what it always was: host and PORT.
  c->Open(Usual(connectionString()));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  EXPECT_EQ(c->ServerAddress(), address(serverPort()));
}

TEST_F(FailoverTest, OpenWhereNoServerAcceptsRecordsOneErrorAndAWrongListNone) {
  auto c = New<AdoConnection>();
  c->Open(Usual(listed({testsupport::ClosedPort(), testsupport::ClosedPort()})));
  EXPECT_EQ(c->State(), 0);
  ASSERT_EQ(errorCount(*c), 1);
  EXPECT_EQ(lastError(*c).rfind("Error: 2002\r\n", 0), 0u) << lastError(*c);

  const std::string port = std::to_string(serverPort());
  for (const std::string& servers : std::vector<std::string>{"127.0.0.1:" + port + ",", "127.0.0.1:99999,127.0.0.1:" + port,
                                                              ",127.0.0.1:" + port, "127.0.0.1:x,127.0.0.1:" + port}) {
    SCOPED_TRACE(servers);
    c->Open(Usual("SERVER=" + servers + ";UID=" + settings().user + ";PWD=" + settings().password));
    EXPECT_EQ(c->State(), 0);
    ASSERT_EQ(errorCount(*c), 1);
    EXPECT_EQ(lastError(*c),
              "Ошибка программиста: неверно заданные параметры соединения.\r\nПроверьте значения host и user.");
  }
}

TEST_F(FailoverTest, ALostLinkMovesToTheNextServerWithTheSameSettings) {
  testsupport::TcpRelay relay(serverPort());
  ASSERT_TRUE(relay.Listening());
  auto c = New<AdoConnection>();
  c->IsolationLevel(4096);
  c->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
  c->Open(Usual(listed({relay.Port(), serverPort()}, "STMT=SET @init = 'ran'")));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  ASSERT_EQ(c->ServerAddress(), address(relay.Port()));
  exec(*c, "SET @init = 'overwritten'");
  const unsigned long before = c->SessionId();

  relay.Stop();
  EXPECT_EQ(scalar(*c, "SELECT @init"), "ran") << "moved, and the init commands ran there";
  EXPECT_EQ(errorCount(*c), 0) << lastError(*c);
  EXPECT_EQ(c->ServerAddress(), address(serverPort()));
  EXPECT_NE(c->SessionId(), before);
  EXPECT_EQ(scalar(*c, "SELECT @@tx_isolation"), "READ-COMMITTED");
}

TEST_F(FailoverTest, WithoutReconnectionALostLinkStaysLost) {
  testsupport::TcpRelay relay(serverPort());
  auto c = New<AdoConnection>();
  c->Open(Usual(listed({relay.Port(), serverPort()})));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  relay.Stop();
  EXPECT_EQ(c->__Query("SELECT 1")[0].asPtr(), nullptr);
  EXPECT_EQ(errorCount(*c), 1);
  EXPECT_EQ(lastError(*c).rfind("Error: ", 0), 0u) << lastError(*c);
  EXPECT_EQ(c->ServerAddress(), address(relay.Port()));
  EXPECT_FALSE(c->__IsOpen());
}

// The transaction begun on the server that died is gone with it; the statement that would have
// run on the next server, outside any transaction, is not run, and that is said.
TEST_F(FailoverTest, ATransactionLostOnTheWayIsReportedAndNothingOfItRuns) {
  exec(*open(), "CREATE OR REPLACE TABLE t_failover (id INT PRIMARY KEY) ENGINE=InnoDB");
  testsupport::TcpRelay relay(serverPort());
  auto c = reconnecting(listed({relay.Port(), serverPort()}));
  const std::string session = scalar(*c, "SELECT CONNECTION_ID()");
  c->BeginTrans();
  exec(*c, "INSERT INTO t_failover VALUES (1)");
  ASSERT_EQ(errorCount(*c), 0) << lastError(*c);

  relay.Stop();
  EXPECT_EQ(c->__Query("INSERT INTO t_failover VALUES (2)")[0].asPtr(), nullptr);
  ASSERT_EQ(errorCount(*c), 1);
  EXPECT_EQ(lastError(*c).rfind("Error: 2013\r\n", 0), 0u) << lastError(*c);
  EXPECT_EQ(c->ServerAddress(), address(serverPort()));
  EXPECT_EQ(c->BeginTrans(), 1) << "the level went back to 0";
  c->RollbackTrans();

  const testsupport::RawConnection side(testsupport::rawConnect());
  ASSERT_TRUE(side && sessionGone(side.get(), session));
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM t_failover"), "0") << "neither insert is there";
  EXPECT_EQ(errorCount(*c), 1) << "the next statement runs: " << lastError(*c);
  exec(*c, "DROP TABLE t_failover");
}

TEST_F(FailoverTest, WhenNoOtherServerAnswersTheLossIsRecordedAndTheLinkKept) {
  testsupport::TcpRelay relay(serverPort());
  auto c = reconnecting(listed({relay.Port(), testsupport::ClosedPort()}));
  relay.Stop();
  EXPECT_FALSE(c->__IsOpen());
  EXPECT_EQ(errorCount(*c), 1);
  EXPECT_EQ(lastError(*c).rfind("Error: ", 0), 0u) << lastError(*c);
  EXPECT_EQ(c->State(), 1) << "the liveness test does not change State";
  EXPECT_EQ(c->ServerAddress(), address(relay.Port()));
}

}  // namespace

// A move keeps what a reconnection to the same server keeps: the session's database and
// character set as they were last, not the connection string's.
TEST_F(FailoverTest, AMoveKeepsTheSessionsDatabaseAndCharacterSet) {
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "moved to the next server" : "made again on the same server");
    testsupport::TcpRelay relay(serverPort());
    auto c = reconnecting(list ? listed({relay.Port(), serverPort()}) : connectionString());
    exec(*c, "USE information_schema");
    exec(*c, "SET NAMES latin1");
    if (list)
      relay.Stop();
    else
      ASSERT_TRUE(killSession(std::to_string(c->SessionId())));
    EXPECT_EQ(scalar(*c, "SELECT CONCAT(DATABASE(), ' ', @@character_set_client, ' ', @@character_set_results)"),
              "information_schema latin1 latin1");
    EXPECT_EQ(errorCount(*c), 0) << lastError(*c);
    EXPECT_EQ(c->Quote(Usual("\\\xE9")), "_latin1 X'5CE9'") << "values follow the session's character set";
  }
}
