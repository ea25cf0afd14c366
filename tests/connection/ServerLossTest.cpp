#include "ConnectionFixture.h"

using namespace host;

namespace {

// Brings the server back whatever the test did with it.
class ServerLossTest : public ConnectionTest {
 protected:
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
  reconnecting->__Query("SET @init = 'overwritten'");

  ASSERT_TRUE(testsupport::stopServer());
  EXPECT_FALSE(plain->__IsOpen());
  EXPECT_EQ(plain->State(), 1) << "the liveness test does not change State";
  EXPECT_EQ(plain->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*plain).substr(0, 7), "Error: ");

  Array r = plain->__Query("SELECT 1");
  EXPECT_EQ(r[0].asPtr(), nullptr);

  ASSERT_TRUE(testsupport::startServer());
  EXPECT_FALSE(plain->__IsOpen()) << "without automatic reconnection the link stays lost";
  EXPECT_TRUE(reconnecting->__IsOpen()) << lastError(*reconnecting);
  EXPECT_EQ(scalar(*reconnecting, "SELECT @init"), "ran") << "the init commands ran again";
  EXPECT_EQ(scalar(*reconnecting, "SELECT @@tx_isolation"), "READ-COMMITTED");
}
