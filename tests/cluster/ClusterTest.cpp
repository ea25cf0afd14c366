// The library on a three-node MariaDB Galera cluster (scripts/cluster.sh): a row written through
// one node is read through another, two transactions that conflict on two nodes leave one
// winner and nothing half-applied, and a node killed under a bound data server leaves its rows
// readable while the next statement fails with its text; the node then rejoins and serves reads.
// A connection given all three nodes moves to the next when its node dies.
//
// Needs the cluster's settings (eval "$(scripts/cluster.sh env)"; scripts/test.sh --cluster
// starts it); skipped without them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adomysql.h"
#include "server/AdoServer.h"

using namespace host;

namespace {

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* ports = std::getenv("CLUSTER_PORTS");
    const char* user = std::getenv("CLUSTER_ADMIN_USER");
    const char* password = std::getenv("CLUSTER_ADMIN_PASSWORD");
    if (!ports || !user || !password) GTEST_SKIP() << "no cluster: eval \"$(scripts/cluster.sh env)\" first";
    std::istringstream in(ports);
    for (int port; in >> port;) ports_.push_back(port);
    ASSERT_EQ(ports_.size(), 3u) << "CLUSTER_PORTS names three nodes";
    user_ = user;
    password_ = password;
  }

  // A connection to node n (1-3).
  Ref<AdoConnection> node(int n, const std::string& extra = "") {
    auto c = New<AdoConnection>();
    c->Open(Usual("SERVER=127.0.0.1;PORT=" + std::to_string(ports_[std::size_t(n - 1)]) + extra),
            Usual(user_), Usual(password_));
    EXPECT_EQ(c->State(), 1) << "node " << n << ": " << lastError(*c);
    return c;
  }

  static std::string lastError(AdoConnection& c) {
    const Ref<AdoErrors> errors = c.Errors();
    if (!errors || errors->Count() == 0) return "";
    return AsString(IVarGet(errors->Item(errors->Count() - 1 + AdoCollectionBase().asLong()), "DESCRIPTION"));
  }
  static int32_t errorCount(AdoConnection& c) { return c.Errors() ? c.Errors()->Count() : 0; }

  static void run(AdoConnection& c, const std::string& sql) {
    const int32_t before = errorCount(c);
    c.Execute(sql);
    ASSERT_EQ(errorCount(c), before) << sql << ": " << lastError(c);
  }

  // The first value of the first row, as text; "<none>" without a row.
  static std::string value(AdoConnection& c, const std::string& sql) {
    const auto rs = dynamic_ref_cast<AdoRecordSet>(c.Execute(sql));
    if (!rs || rs->EoF()) return "<none>";
    const std::string text(rs->FieldText(1).value_or("NULL"));
    rs->Close();
    return text;
  }

  static void cluster(const std::string& command) {
    const std::string line = std::string("bash ") + PROJECT_SOURCE_DIR + "/scripts/cluster.sh " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  std::vector<int> ports_;
  std::string user_, password_;
};

TEST_F(ClusterTest, ARowWrittenThroughOneNodeIsReadThroughAnother) {
  auto first = node(1);
  run(*first, "CREATE DATABASE IF NOT EXISTS adomysql_cluster");
  run(*first, "CREATE OR REPLACE TABLE adomysql_cluster.notes (id INT PRIMARY KEY, note VARCHAR(40)) CHARACTER SET utf8mb4");
  run(*first, "INSERT INTO adomysql_cluster.notes VALUES (1, 'написано на первом узле')");

  auto third = node(3);
  auto rs = New<AdoRecordSet>();
  // Galera applies writes on the other nodes asynchronously; a causal read waits for them.
  run(*third, "SET SESSION wsrep_sync_wait = 1");
  rs->Open(Usual("SELECT note FROM adomysql_cluster.notes WHERE id = 1"), Usual(third), Usual(1));
  ASSERT_EQ(rs->State(), 1) << lastError(*third);
  EXPECT_EQ(rs->FIELDGET("NOTE").asString(), "написано на первом узле");
  EXPECT_EQ(value(*third, "SELECT @@wsrep_node_name"), "n3");
  rs->Close();
}

TEST_F(ClusterTest, TwoConflictingTransactionsOnTwoNodesLeaveOneWinnerAndNothingHalfApplied) {
  auto first = node(1);
  run(*first, "CREATE DATABASE IF NOT EXISTS adomysql_cluster");
  run(*first, "CREATE OR REPLACE TABLE adomysql_cluster.accounts (id INT PRIMARY KEY, balance INT)");
  run(*first, "INSERT INTO adomysql_cluster.accounts VALUES (1, 100), (2, 100)");
  auto second = node(2);
  run(*second, "SET SESSION wsrep_sync_wait = 1");
  ASSERT_EQ(value(*second, "SELECT COUNT(*) FROM adomysql_cluster.accounts"), "2");

  first->BeginTrans();
  second->BeginTrans();
  run(*first, "UPDATE adomysql_cluster.accounts SET balance = balance - 30 WHERE id = 1");
  run(*first, "UPDATE adomysql_cluster.accounts SET balance = balance + 30 WHERE id = 2");
  run(*second, "UPDATE adomysql_cluster.accounts SET balance = balance - 70 WHERE id = 1");
  run(*second, "UPDATE adomysql_cluster.accounts SET balance = balance + 70 WHERE id = 2");
  first->CommitTrans();
  EXPECT_EQ(lastError(*first), "") << "the first to commit wins";
  const int32_t before = errorCount(*second);
  second->CommitTrans();
  ASSERT_GT(errorCount(*second), before) << "the loser's commit records the server's error";
  EXPECT_EQ(lastError(*second).rfind("Error: 1213", 0), 0u) << lastError(*second);

  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    auto c = node(n);
    run(*c, "SET SESSION wsrep_sync_wait = 1");
    EXPECT_EQ(value(*c, "SELECT GROUP_CONCAT(balance ORDER BY id) FROM adomysql_cluster.accounts"), "70,130");
  }
}

TEST_F(ClusterTest, ANodeKilledUnderABoundDataServerAndRejoining) {
  auto first = node(1);
  run(*first, "CREATE DATABASE IF NOT EXISTS adomysql_cluster");
  run(*first, "CREATE OR REPLACE TABLE adomysql_cluster.items (id INT PRIMARY KEY, name VARCHAR(20))");
  run(*first, "INSERT INTO adomysql_cluster.items SELECT seq, CONCAT('item', seq) FROM adomysql_cluster.seq_1_to_50");

  auto third = node(3);
  run(*third, "SET SESSION wsrep_sync_wait = 1");
  auto server = New<AdoServer>(Usual("SELECT id, name FROM adomysql_cluster.items ORDER BY id"), Usual(third));
  ASSERT_TRUE(server->Used()) << lastError(*third);
  ASSERT_EQ(server->RecCount(), 50);

  cluster("kill 3");
  // The stored rows stay readable and navigable.
  EXPECT_TRUE(server->GoBottom());
  EXPECT_EQ(server->FIELDGET("NAME").asString(), "item50");
  EXPECT_TRUE(server->GoTo(7));
  EXPECT_EQ(server->FIELDGET(1).asLong(), 7);
  // The next statement fails with its text.
  const int32_t before = errorCount(*third);
  EXPECT_FALSE(server->Requery());
  EXPECT_GT(errorCount(*third), before);
  EXPECT_EQ(lastError(*third).rfind("Error: ", 0), 0u) << lastError(*third);
  server->Close();

  // Written while node 3 is away; it comes back through a state transfer and serves the row.
  run(*first, "INSERT INTO adomysql_cluster.items VALUES (51, 'while away')");
  cluster("restart 3");
  auto back = node(3);
  run(*back, "SET SESSION wsrep_sync_wait = 1");
  EXPECT_EQ(value(*back, "SELECT name FROM adomysql_cluster.items WHERE id = 51"), "while away");
}

// SERVER naming the three nodes, with automatic reconnection: a connection on node 1 moves to
// node 2 when node 1 dies; a bound data server keeps its rows and requeries there; an open
// transaction lost with the node is reported, never carried on in autocommit.
TEST_F(ClusterTest, AConnectionToTheClusterMovesToTheNextNodeWhenItsNodeDies) {
  std::string servers;
  for (int port : ports_) servers += (servers.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port);
  auto c = New<AdoConnection>();
  c->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
  c->Open(Usual("SERVER=" + servers + ";STMT=SET@@SESSION.wsrep_sync_wait=1"), Usual(user_), Usual(password_));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  EXPECT_EQ(c->ServerAddress(), "127.0.0.1:" + std::to_string(ports_[0]));
  EXPECT_EQ(value(*c, "SELECT @@wsrep_node_name"), "n1");
  run(*c, "CREATE DATABASE IF NOT EXISTS adomysql_cluster");
  run(*c, "CREATE OR REPLACE TABLE adomysql_cluster.moves (id INT PRIMARY KEY, name VARCHAR(40))");
  run(*c, "INSERT INTO adomysql_cluster.moves SELECT seq, CONCAT('row', seq) FROM adomysql_cluster.seq_1_to_20");
  auto server = New<AdoServer>(Usual("SELECT id, name FROM adomysql_cluster.moves ORDER BY id"), Usual(c));
  ASSERT_TRUE(server->Used()) << lastError(*c);
  c->BeginTrans();
  run(*c, "INSERT INTO adomysql_cluster.moves VALUES (21, 'in the lost transaction')");

  cluster("kill 1");
  EXPECT_TRUE(server->GoBottom());
  EXPECT_EQ(server->FIELDGET("NAME").asString(), "row20");
  // The statement after the loss is not run on node 2 outside the transaction: said once.
  const int32_t before = errorCount(*c);
  c->Execute("INSERT INTO adomysql_cluster.moves VALUES (22, 'after the loss')");
  ASSERT_EQ(errorCount(*c), before + 1);
  EXPECT_EQ(lastError(*c).rfind("Error: 2013\r\n", 0), 0u) << lastError(*c);
  EXPECT_EQ(c->ServerAddress(), "127.0.0.1:" + std::to_string(ports_[1]));
  EXPECT_EQ(value(*c, "SELECT @@wsrep_node_name"), "n2");
  EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM adomysql_cluster.moves WHERE id > 20"), "0");

  EXPECT_TRUE(server->Requery()) << lastError(*c);
  EXPECT_EQ(server->RecCount(), 20);
  server->Close();
  cluster("restart 1");
  EXPECT_EQ(value(*node(1), "SELECT COUNT(*) FROM adomysql_cluster.moves"), "20");
}

// With the Galera check, a node that is not synced (desynced here, as a donor is) is passed over
// like a node that refused, unless a donor is allowed; a synced one is taken at once. NODE_ASIDE=0:
// the node killed by the test before is not passed over for that.
TEST_F(ClusterTest, TheGaleraCheckPassesOverANodeThatIsNotSynced) {
  auto first = node(1);
  // A node restarted by an earlier test may still be catching up: synced first.
  const std::string state = "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
                            "'wsrep_local_state'";
  for (int i = 0; i < 600 && value(*first, state) != "4"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(value(*first, state), "4");
  run(*first, "SET GLOBAL wsrep_desync = ON");
  const auto landsOn = [&](const std::string& extra) {
    auto c = New<AdoConnection>();
    c->Open(Usual("SERVER=127.0.0.1:" + std::to_string(ports_[0]) + ",127.0.0.1:" + std::to_string(ports_[1]) +
                  ";NODE_ASIDE=0;GALERA_CHECK=1" + extra),
            Usual(user_), Usual(password_));
    const std::string where = c->ServerAddress();
    c->Close();
    return where;
  };
  const std::string one = "127.0.0.1:" + std::to_string(ports_[0]), two = "127.0.0.1:" + std::to_string(ports_[1]);
  EXPECT_EQ(landsOn(""), two);
  EXPECT_EQ(landsOn(";GALERA_DONOR=1"), one)
      << value(*first, "SELECT GROUP_CONCAT(CONCAT(VARIABLE_NAME, '=', VARIABLE_VALUE)) FROM information_schema.GLOBAL_STATUS "
                       "WHERE VARIABLE_NAME IN ('wsrep_ready', 'wsrep_local_state', 'wsrep_cluster_status')");
  run(*first, "SET GLOBAL wsrep_desync = OFF");
  for (int i = 0; i < 600 && landsOn("") != one; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(landsOn(""), one);
}

}  // namespace
