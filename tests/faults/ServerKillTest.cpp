// The server killed (SIGKILL, no shutdown) under a connection that is working: while a large
// result is on its way, while a bound data server moves, and inside a transaction. Every later
// call answers the documented failure with an "Error: " entry, results already stored stay
// readable, and once the server is back a connection with automatic reconnection runs its next
// statement. The server is started again after each test, for the tests that follow.

#include <atomic>
#include <chrono>
#include <thread>

#include "faults/ClientFaults.h"
#include "recordset/RecordSetFixture.h"
#include "server/AdoServer.h"

using namespace host;
using faults::Call;
using faults::ClientFaults;

namespace {

class ServerKillTest : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    if (IsSkipped()) return;
    reconnecting = New<AdoConnection>();
    reconnecting->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
    reconnecting->Open(Usual(connectionString()));
    ASSERT_EQ(reconnecting->State(), 1) << lastError(*reconnecting);
  }
  void TearDown() override {
    ClientFaults::Reset();
    if (!IsSkipped()) {
      EXPECT_TRUE(testsupport::startServer());
    }
  }

  // The entries of a connection's Errors that are not the client library's own ("Error: ").
  static int32_t othersThanClientErrors(const AdoConnection& c) {
    int32_t others = 0;
    for (int32_t i = 1; i <= c.Errors()->Count(); ++i)
      if (IVarGet(c.Errors()->Item(Usual(i)), "DESCRIPTION").asString().rfind("Error: ", 0) != 0) ++others;
    return others;
  }

  // After the kill: every kind of statement fails with an entry, and nothing else happens.
  void everyStatementFails(AdoConnection& c) {
    const int32_t before = c.Errors()->Count();
    EXPECT_FALSE(c.Execute("SELECT 1"));
    EXPECT_FALSE(c.__IsOpen());
    auto rs = New<AdoRecordSet>();
    rs->Open(Usual("SELECT 1"), Usual(Ref<AdoConnection>(&c)));
    EXPECT_EQ(rs->State(), 0);
    c.BeginTrans();
    c.RollbackTrans();
    EXPECT_EQ(c.State(), 1) << "a lost link does not change State";
    EXPECT_GE(c.Errors()->Count(), before + 4);
    EXPECT_EQ(othersThanClientErrors(c), 0) << lastError(c);
  }

  // A stored result, read through: its rows are all in client memory.
  static void readsWhole(AdoRecordSet& rs, int32_t rows) {
    EXPECT_TRUE(rs.GoBottom());
    EXPECT_EQ(rs.FIELDGET(1).asLong(), rows);
    EXPECT_TRUE(rs.GoTop());
    EXPECT_EQ(rs.FIELDGET(1).asLong(), 1);
    EXPECT_EQ(rs.Data().size(), std::size_t(rows));
  }

  host::Ref<AdoConnection> reconnecting;
};

}  // namespace

// The kill lands while mysql_store_result is taking a million rows off the link: it is started
// from another thread at the moment the statement has been answered and the rows are arriving.
TEST_F(ServerKillTest, KilledWhileAMillionRowsArrive) {
  auto stored = openRs("SELECT seq FROM seq_1_to_50", 1);
  std::thread killer;
  std::atomic<bool> killed{false};
  ClientFaults::OnCall(Call::StoreResult, [&] {
    if (!killer.joinable()) killer = std::thread([&] { killed = testsupport::killServer(); });
  });
  auto rs = New<AdoRecordSet>();
  const auto start = std::chrono::steady_clock::now();
  rs->Open(Usual("SELECT seq, 'a row of the result' FROM seq_1_to_1000000"), Usual(reconnecting),
           Usual(int32_t(1)));
  const auto took = std::chrono::steady_clock::now() - start;
  ClientFaults::OnCall(Call::StoreResult, nullptr);
  ASSERT_TRUE(killer.joinable()) << "the statement never reached the transfer";
  killer.join();
  ASSERT_TRUE(killed);

  EXPECT_EQ(rs->State(), 0) << "the kill came too late: the transfer took "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  EXPECT_EQ(reconnecting->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*reconnecting).substr(0, 7), "Error: ");
  EXPECT_EQ(reconnecting->State(), 1);

  everyStatementFails(*reconnecting);
  everyStatementFails(*conn);
  readsWhole(*stored, 50);

  ASSERT_TRUE(testsupport::startServer());
  EXPECT_EQ(scalar(*reconnecting, "SELECT 41 + 1"), "42") << "reconnected";
  rs->Open(Usual("SELECT seq FROM seq_1_to_1000"), Usual(reconnecting), Usual(int32_t(1)));
  ASSERT_EQ(rs->State(), 1) << lastError(*reconnecting);
  readsWhole(*rs, 1000);
  EXPECT_FALSE(conn->__IsOpen()) << "without automatic reconnection the link stays lost";
}

// A bound data server keeps moving over its stored result while the server dies under it;
// only going back to the server (Requery) fails, and a new one opens once the server is back.
TEST_F(ServerKillTest, KilledWhileABoundDataServerMoves) {
  const std::string sql = "SELECT seq FROM seq_1_to_300";
  auto server = New<AdoServer>(Usual(sql), Usual(reconnecting));
  ASSERT_TRUE(server->Used()) << lastError(*reconnecting);
  auto client = this->client();
  server->RegisterClient(Usual(client));

  std::atomic<bool> killed{false}, done{false};
  std::thread killer([&] {
    killed = testsupport::killServer();
    done = true;
  });
  int passes = 0;
  bool wrong = false;
  // Whole passes over the rows until the kill is over, and one more after it.
  for (bool last = false; !last; ++passes) {
    last = done;
    wrong = wrong || !server->GoTop() || server->FIELDGET(Usual(int32_t(1))).asLong() != 1;
    for (int32_t expected = 2; server->Skip(Usual(int32_t(1))); ++expected)
      wrong = wrong || server->FIELDGET(Usual(int32_t(1))).asLong() != expected;
    wrong = wrong || !server->EoF() || server->RecNo() != 301;
    wrong =
        wrong || !server->GoTo(Usual(int32_t(150))) || server->FIELDGET(Usual(int32_t(1))).asLong() != 150;
  }
  killer.join();
  ASSERT_TRUE(killed);
  EXPECT_FALSE(wrong) << "a move or a value went wrong over " << passes << " passes";
  EXPECT_EQ(reconnecting->Errors()->Count(), 0) << "moving never goes to the server";

  EXPECT_FALSE(server->Requery());
  EXPECT_EQ(reconnecting->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*reconnecting).substr(0, 7), "Error: ");
  EXPECT_FALSE(server->Used());
  EXPECT_FALSE(server->GoTop());
  everyStatementFails(*reconnecting);

  ASSERT_TRUE(testsupport::startServer());
  auto again = New<AdoServer>(Usual(sql), Usual(reconnecting));
  ASSERT_TRUE(again->Used()) << lastError(*reconnecting);
  EXPECT_TRUE(again->GoBottom());
  EXPECT_EQ(again->FIELDGET(Usual(int32_t(1))).asLong(), 300);
  server->Close();
  again->Close();
}

// Killed between BeginTrans and CommitTrans: the commit fails with an entry and changes nothing;
// once the server is back, the reconnected link says once that the transaction was lost (the
// server never committed it), and the statement after that runs.
TEST_F(ServerKillTest, KilledInsideATransaction) {
  exec(*reconnecting, "DROP TABLE IF EXISTS faults_kill_trans");
  exec(*reconnecting, "CREATE TABLE faults_kill_trans (id INT PRIMARY KEY) ENGINE=InnoDB");
  ASSERT_EQ(reconnecting->Errors()->Count(), 0) << lastError(*reconnecting);
  EXPECT_EQ(reconnecting->BeginTrans(), 1);
  exec(*reconnecting, "INSERT INTO faults_kill_trans VALUES (1)");
  ASSERT_EQ(reconnecting->Errors()->Count(), 0) << lastError(*reconnecting);

  ASSERT_TRUE(testsupport::killServer());
  reconnecting->CommitTrans();
  EXPECT_EQ(reconnecting->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*reconnecting).substr(0, 7), "Error: ");
  EXPECT_EQ(reconnecting->State(), 1);
  everyStatementFails(*reconnecting);

  ASSERT_TRUE(testsupport::startServer());
  reconnecting->Errors()->Clear();
  EXPECT_FALSE(reconnecting->Execute("SELECT 1")) << "the lost transaction is said first";
  EXPECT_EQ(lastError(*reconnecting),
            "Error: 2013\r\nLost connection to server during a transaction; the link was re-established and "
            "the open transaction was lost");
  EXPECT_EQ(scalar(*reconnecting, "SELECT COUNT(*) FROM faults_kill_trans"), "0") << "never committed";
  EXPECT_EQ(reconnecting->Errors()->Count(), 1);
  exec(*reconnecting, "DROP TABLE faults_kill_trans");
}
