// Which server of a list a new session goes to: in the order written, or spread at random
// (loadbalance); a server that failed is put aside, tried after the others until its time is
// over, and still tried when every server is aside. Three "servers" are relays in front of the
// one test server, each on a port of its own.

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "ConnectionFixture.h"
#include "support/TcpRelay.h"

using namespace host;

namespace {

class NodeChoiceTest : public ConnectionTest {
 protected:
  // A list of the ports given on 127.0.0.1; one alone is a host and PORT, as a list of one
  // would be a host named with its port.
  std::string listed(const std::vector<uint16_t>& ports, const std::string& extra) const {
    std::string servers;
    for (uint16_t port : ports) servers += (servers.empty() ? "" : ",") + address(port);
    if (ports.size() == 1) servers = "127.0.0.1;PORT=" + std::to_string(ports[0]);
    const auto& s = settings();
    return "SERVER=" + servers + ";DATABASE=" + s.database + ";UID=" + s.user + ";PWD=" + s.password + ";" + extra;
  }
  static std::string address(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
  uint16_t serverPort() const { return uint16_t(settings().port); }
  // The server a new connection lands on; "" when none accepts.
  std::string landsOn(const std::string& connection) const {
    auto c = New<AdoConnection>();
    c->Open(Usual(connection));
    const std::string where = c->ServerAddress();
    c->Close();
    return where;
  }
};

TEST_F(NodeChoiceTest, LoadbalanceSpreadsNewConnectionsEvenly) {
  std::vector<std::unique_ptr<testsupport::TcpRelay>> relays;
  std::vector<uint16_t> ports;
  for (int i = 0; i < 3; ++i) {
    relays.push_back(std::make_unique<testsupport::TcpRelay>(serverPort()));
    ASSERT_TRUE(relays.back()->Listening());
    ports.push_back(relays.back()->Port());
  }
  std::map<std::string, int> landed;
  for (int i = 0; i < 300; ++i) ++landed[landsOn(listed(ports, "NODE_CHOICE=loadbalance"))];
  ASSERT_EQ(landed.size(), 3u) << testing::PrintToString(landed);
  for (uint16_t port : ports) {
    EXPECT_GE(landed[address(port)], 80) << testing::PrintToString(landed);
    EXPECT_LE(landed[address(port)], 120) << testing::PrintToString(landed);
  }
  // With one put aside, the others share its part evenly.
  relays[1]->Stop();
  landed.clear();
  for (int i = 0; i < 300; ++i) ++landed[landsOn(listed(ports, "NODE_CHOICE=loadbalance"))];
  EXPECT_EQ(landed.count(address(ports[1])), 0u) << testing::PrintToString(landed);
  for (uint16_t port : {ports[0], ports[2]}) {
    EXPECT_GE(landed[address(port)], 120) << testing::PrintToString(landed);
    EXPECT_LE(landed[address(port)], 180) << testing::PrintToString(landed);
  }
  // Sequential, the default, takes the first every time.
  for (const std::string extra : {"", "NODE_CHOICE=sequential"})
    for (int i = 0; i < 5; ++i) EXPECT_EQ(landsOn(listed(ports, extra)), address(ports[0]));
}

TEST_F(NodeChoiceTest, AServerThatFailedIsPutAsideForItsTimeAndTriedWhenAllAreAside) {
  auto first = std::make_unique<testsupport::TcpRelay>(serverPort());
  testsupport::TcpRelay second(serverPort());
  const uint16_t port = first->Port();
  const std::string both = listed({port, second.Port()}, "NODE_ASIDE=1");
  EXPECT_EQ(landsOn(both), address(port));

  first->Stop();  // the first server dies: the link goes to the second, and the first is aside
  EXPECT_EQ(landsOn(both), address(second.Port()));
  first = std::make_unique<testsupport::TcpRelay>(serverPort(), port);  // back, but still aside
  ASSERT_TRUE(first->Listening());
  EXPECT_EQ(landsOn(both), address(second.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(landsOn(both), address(port)) << "tried again once its time was over";

  // Alone in its list, a server put aside is tried all the same.
  first->Stop();
  const std::string alone = listed({port}, "NODE_ASIDE=60");
  EXPECT_EQ(landsOn(alone), "");
  first = std::make_unique<testsupport::TcpRelay>(serverPort(), port);
  ASSERT_TRUE(first->Listening());
  EXPECT_EQ(landsOn(alone), address(port));
}

TEST_F(NodeChoiceTest, UnreadableSettingsRefuseTheOpen) {
  for (const std::string extra : {"NODE_CHOICE=random", "NODE_ASIDE=-1", "NODE_ASIDE=1x", "GALERA_CHECK=yes",
                                  "GALERA_DONOR=2"}) {
    SCOPED_TRACE(extra);
    auto c = New<AdoConnection>();
    c->Open(Usual(listed({serverPort()}, extra)));
    EXPECT_EQ(c->State(), 0);
    EXPECT_EQ(lastError(*c),
              "Ошибка программиста: неверно заданные параметры соединения.\r\nПроверьте значения host и user.");
  }
  EXPECT_TRUE(AdoConnection::UnknownKeys("NODE_CHOICE=loadbalance;NODE_ASIDE=5;GALERA_CHECK=1;GALERA_DONOR=0").empty());
}

// A server that is no Galera node (wsrep off) fails the check like a node that is not synced.
TEST_F(NodeChoiceTest, TheGaleraCheckPassesOverANodeThatIsNotSynced) {
  auto c = New<AdoConnection>();
  c->Open(Usual(listed({serverPort()}, "GALERA_CHECK=1;NODE_ASIDE=0")));
  EXPECT_EQ(c->State(), 0);
  EXPECT_EQ(lastError(*c).rfind("Error: 1047\r\nThe node may not serve: wsrep_ready OFF", 0), 0u) << lastError(*c);
  c->Open(Usual(listed({serverPort()}, "GALERA_CHECK=0")));
  EXPECT_EQ(c->State(), 1) << lastError(*c);
}

}  // namespace
