/*
 * Checks how a connection behaves when the server stops or ends its session. Each test compares a
 * connection opened plainly with one given kOptionReconnect. The tests read __IsOpen, State, the
 * Errors count and the session variables set by the STMT init command, which together tell a lost
 * link from one made again.
 */
#include "ConnectionFixture.h"

using namespace host;

namespace {

// Brings the server back whatever the test did with it.
class ServerLossTest : public ConnectionTest {
 protected:
  // An ASSERT that fails between stopServer and startServer ends the test early, so restarting
  // here keeps later tests from meeting a stopped server.
  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_TRUE(testsupport::startServer());
    }
  }
};

}  // namespace

TEST_F(ServerLossTest, IsOpenSeesAStoppedServerAndReconnectsWhenAskedTo) {
  auto plain = open("STMT=SET @init = 'ran'");
  auto reconnecting = New<AdoConnection>();
  reconnecting->IsolationLevel(4096);
  reconnecting->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
  reconnecting->Open(Usual(connectionString("STMT=SET @init = 'ran'")));
  ASSERT_EQ(reconnecting->State(), 1) << lastError(*reconnecting);
  // Overwriting @init means that reading 'ran' later proves the init command ran again on a new
  // session.
  reconnecting->__Query("SET @init = 'overwritten'");

  ASSERT_TRUE(testsupport::stopServer());
  EXPECT_FALSE(plain->__IsOpen());
  EXPECT_EQ(plain->State(), 1) << "the liveness test does not change State";
  EXPECT_EQ(plain->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*plain).substr(0, 7), "Error: ");

  Array r = plain->__Query("SELECT 1");
  // A statement on the lost link yields a null result in element 0.
  EXPECT_EQ(r[0].asPtr(), nullptr);

  ASSERT_TRUE(testsupport::startServer());
  EXPECT_FALSE(plain->__IsOpen()) << "without automatic reconnection the link stays lost";
  EXPECT_TRUE(reconnecting->__IsOpen()) << lastError(*reconnecting);
  EXPECT_EQ(scalar(*reconnecting, "SELECT @init"), "ran") << "the init commands ran again";
  // 4096 is the level read back as READ-COMMITTED, so the isolation setting was applied again on
  // the new session too.
  EXPECT_EQ(scalar(*reconnecting, "SELECT @@tx_isolation"), "READ-COMMITTED");
}

// Statements check the link without a round trip while it is healthy; a link the server ended
// shows up all the same, and is then pinged: recorded as lost, or re-established when asked to.
TEST_F(ServerLossTest, StatementsNoticeALostLinkWithoutAPing) {
  auto plain = open();
  auto reconnecting = New<AdoConnection>();
  reconnecting->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
  reconnecting->Open(Usual(connectionString("STMT=SET @init = 'ran'")));
  ASSERT_EQ(reconnecting->State(), 1) << lastError(*reconnecting);
  reconnecting->__Query("SET @init = 'overwritten'");
  // The old session id is kept to show below that the reconnecting link is a different session.
  const std::string session = scalar(*reconnecting, "SELECT CONNECTION_ID()");

  // Only the two sessions end while the server stays up, so the checks below see a link that the
  // server ended.
  for (AdoConnection* c : {plain.get(), reconnecting.get()})
    ASSERT_TRUE(killSession(scalar(*c, "SELECT CONNECTION_ID()")));

  Array r = plain->__Query("SELECT 1");
  EXPECT_EQ(r[0].asPtr(), nullptr);
  EXPECT_EQ(plain->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*plain).substr(0, 7), "Error: ");
  EXPECT_EQ(plain->State(), 1);

  EXPECT_EQ(scalar(*reconnecting, "SELECT @init"), "ran")
      << "a new session, with the init commands run again";
  EXPECT_NE(scalar(*reconnecting, "SELECT CONNECTION_ID()"), session);
  // The reconnection itself records no error, unlike the plain connection's single one.
  EXPECT_EQ(reconnecting->Errors()->Count(), 0) << lastError(*reconnecting);

  ASSERT_TRUE(testsupport::stopServer());
  reconnecting->BeginTrans();
  EXPECT_EQ(reconnecting->Errors()->Count(), 1) << "the stopped server is seen before anything is sent";
  ASSERT_TRUE(testsupport::startServer());
  EXPECT_EQ(scalar(*reconnecting, "SELECT 41 + 1"), "42") << lastError(*reconnecting);
}
