#include "ConnectionFixture.h"

using namespace host;

TEST_F(ConnectionTest, TransactionLevelCounts) {
  auto closed = New<AdoConnection>();
  EXPECT_EQ(closed->BeginTrans(), 0);
  closed->CommitTrans();
  EXPECT_EQ(closed->Errors()->Count(), 0);

  auto c = open();
  EXPECT_EQ(c->BeginTrans(), 1);
  EXPECT_EQ(c->BeginTrans(), 2);
  c->CommitTrans();
  EXPECT_EQ(c->BeginTrans(), 2);
  c->RollbackTrans();
  c->RollbackTrans();
  c->CommitTrans();
  EXPECT_EQ(c->BeginTrans(), 1) << "never below 0";
  c->Close();
  c->Open(Usual(connectionString()));
  EXPECT_EQ(c->BeginTrans(), 1) << "Close sets the level to 0";
  EXPECT_EQ(c->Errors()->Count(), 0);
}

TEST_F(ConnectionTest, CommitAndRollbackReachTheServer) {
  auto c = open();
  c->__Query("DROP TABLE IF EXISTS t_tx");
  c->__Query("CREATE TABLE t_tx (id INT) ENGINE=InnoDB");
  c->BeginTrans();
  c->__Query("INSERT INTO t_tx VALUES (1)");
  c->RollbackTrans();
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM t_tx"), "0");
  c->BeginTrans();
  c->__Query("INSERT INTO t_tx VALUES (2)");
  c->CommitTrans();
  auto other = open();
  EXPECT_EQ(scalar(*other, "SELECT COUNT(*) FROM t_tx"), "1");
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(ConnectionTest, IsolationLevelIsTheFirstInitCommand) {
  const std::pair<int32_t, const char*> levels[] = {{256, "READ-UNCOMMITTED"},
                                                    {4096, "READ-COMMITTED"},
                                                    {65536, "REPEATABLE-READ"},
                                                    {1048576, "SERIALIZABLE"}};
  auto c = New<AdoConnection>();
  for (auto [level, name] : levels) {
    c->IsolationLevel(level);
    // The application's own statement at connect runs after it and may override it.
    c->Open(Usual(connectionString("STMT=SET @seen = @@tx_isolation")));
    ASSERT_EQ(c->State(), 1) << lastError(*c);
    EXPECT_EQ(scalar(*c, "SELECT @seen"), name);
  }
}

// With automatic reconnection a link killed inside a transaction comes back as a new session in
// autocommit: the loss is reported once as a lost link, the level drops to 0, and the statement
// that found it is not run, so nothing after the loss is committed by accident.
TEST_F(ConnectionTest, AReconnectionThatLosesTheTransactionIsReported) {
  auto c = New<AdoConnection>();
  c->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
  c->Open(Usual(connectionString()));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  c->__Query("DROP TABLE IF EXISTS t_lost");
  c->__Query("CREATE TABLE t_lost (id INT) ENGINE=InnoDB");
  EXPECT_EQ(c->BeginTrans(), 1);
  c->__Query("INSERT INTO t_lost VALUES (1)");
  const std::string session = scalar(*c, "SELECT CONNECTION_ID()");

  ASSERT_TRUE(killSession(session));

  Array r = c->__Query("INSERT INTO t_lost VALUES (2)");
  EXPECT_EQ(r[0].asPtr(), nullptr);
  ASSERT_EQ(c->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*c).substr(0, 13), "Error: 2013\r\n");
  EXPECT_NE(lastError(*c).find("transaction"), std::string::npos) << lastError(*c);
  c->RollbackTrans();
  EXPECT_EQ(c->BeginTrans(), 1) << "the level started again from 0";
  c->RollbackTrans();
  EXPECT_NE(scalar(*c, "SELECT CONNECTION_ID()"), session);
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM t_lost"), "0") << "neither row was committed";
  EXPECT_EQ(c->Errors()->Count(), 1) << lastError(*c);
}
