// Every result of a statement that gives several (a CALL): kept for NextResult when asked,
// dropped as before when not, and never left to put the next statement out of step.

#include "connection/ConnectionFixture.h"
#include "recordset/AdoRecordSet.h"

namespace {

class NextResultTest : public ConnectionTest {
 protected:
  // Each test gets one connection and a fresh t_next (1,10),(2,20); p_next yields a row set, an
  // UPDATE, a second row set and the CALL's own status, while p_fails' second SELECT returns two
  // rows from a scalar subquery, so its third SELECT is never reached.
  void SetUp() override {
    ConnectionTest::SetUp();
    // When the base setup skipped the test, c_ stays empty and nothing is created.
    if (IsSkipped()) return;
    c_ = open();
    exec(*c_, "CREATE OR REPLACE TABLE t_next (id INT PRIMARY KEY, v INT)");
    exec(*c_, "INSERT INTO t_next VALUES (1, 10), (2, 20)");
    exec(*c_,
         "CREATE OR REPLACE PROCEDURE p_next() BEGIN "
         "SELECT id FROM t_next ORDER BY id; UPDATE t_next SET v = v + 1; SELECT 'two' AS w, 2 AS n; END");
    exec(*c_,
         "CREATE OR REPLACE PROCEDURE p_fails() BEGIN "
         "SELECT 1 AS ok; SELECT (SELECT id FROM t_next) AS many; SELECT 3 AS never; END");
  }

  // The first field of every row of a recordset, joined by commas.
  static std::string column(const host::Ref<host::Object>& object) {
    auto rs = host::dynamic_ref_cast<AdoRecordSet>(object);
    if (!rs) return "<none>";
    std::string text;
    // Reads from GoTop to EoF so every row counts, then closes the recordset so the caller only
    // gets the text.
    for (rs->GoTop(); !rs->EoF(); rs->Skip()) text += (text.empty() ? "" : ",") + host::AsString(rs->FIELDGET(1));
    rs->Close();
    return text;
  }

  host::Ref<AdoConnection> c_;
};

// KeepResults(true) makes the CALL's later results wait for NextResult; p_next's first SELECT
// gives ids 1 and 2, hence "1,2".
TEST_F(NextResultTest, EachResultInTurnWhenKept) {
  c_->KeepResults(true);
  host::Usual rows;
  EXPECT_EQ(column(c_->Execute("CALL p_next()", &rows)), "1,2");
  ASSERT_TRUE(c_->MoreResults());
  const host::Ref<host::Object> second = c_->NextResult(&rows);
  auto rs = host::dynamic_ref_cast<AdoRecordSet>(second);
  ASSERT_TRUE(rs);
  EXPECT_EQ(host::AsString(rs->FIELDGET(1)), "two");
  EXPECT_EQ(rs->Source(), "CALL p_next()");
  rs->Close();
  ASSERT_TRUE(c_->MoreResults());
  // The CALL's own status: no rows, its count.
  EXPECT_FALSE(c_->NextResult(&rows));
  // The status result carries no rows, only a count: 2, the rows p_next's UPDATE changed in the
  // two-row table.
  EXPECT_EQ(rows.asInt64(), 2);
  EXPECT_FALSE(c_->MoreResults());
  // Past the last result NextResult still answers: no object and a count of 0.
  EXPECT_FALSE(c_->NextResult(&rows));
  EXPECT_EQ(rows.asInt64(), 0);
  EXPECT_EQ(c_->Errors()->Count(), 0) << lastError(*c_);

  // By name as well.
  const host::Usual connection{host::Ref<host::Object>(c_)};
  c_->Execute("CALL p_next()");
  // The host dispatches by upper-case name; the second result's first field is "two".
  EXPECT_TRUE(host::Send(connection, "MORERESULTS").asLogic());
  EXPECT_EQ(column(host::Send(connection, "NEXTRESULT").asObject()), "two");
}

TEST_F(NextResultTest, ResultsNotTakenAreDroppedBeforeTheNextStatement) {
  for (const bool keep : {false, true}) {
    c_->KeepResults(keep);
    // With keep off the extra results are dropped at once, so MoreResults is false; with keep on
    // they wait and it is true.
    EXPECT_EQ(column(c_->Execute("CALL p_next()")), "1,2") << keep;
    EXPECT_EQ(c_->MoreResults(), keep);
    // The link is in step: the next statement, a transaction and a ping all work.
    EXPECT_EQ(scalar(*c_, "SELECT v FROM t_next WHERE id = 1"), "11") << keep;
    c_->Execute("CALL p_next()");
    c_->BeginTrans();
    c_->RollbackTrans();
    c_->Execute("CALL p_next()");
    EXPECT_TRUE(c_->__IsOpen());
    EXPECT_FALSE(c_->MoreResults());
    EXPECT_EQ(c_->Errors()->Count(), 0) << keep << lastError(*c_);
    // Puts v back to 10 and 20 so the second pass again expects 11.
    exec(*c_, "UPDATE t_next SET v = id * 10");
  }
}

TEST_F(NextResultTest, AFailingResultEndsTheStatementWithItsError) {
  c_->KeepResults(true);
  EXPECT_EQ(column(c_->Execute("CALL p_fails()")), "1");
  EXPECT_TRUE(c_->MoreResults());
  // The second SELECT fails with 1242, so no recordset comes and no further result is left.
  EXPECT_FALSE(c_->NextResult());
  EXPECT_FALSE(c_->MoreResults());
  ASSERT_EQ(c_->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*c_).substr(0, 11), "Error: 1242") << lastError(*c_);
  EXPECT_EQ(c_->SqlState(), "21000");
  EXPECT_EQ(scalar(*c_, "SELECT 5"), "5");
}

TEST_F(NextResultTest, SessionIdWarningsAndState) {
  EXPECT_EQ(std::to_string(c_->SessionId()), scalar(*c_, "SELECT CONNECTION_ID()"));
  // The cast of '12abc' raises one truncation warning; the next statement resets the count to 0.
  c_->Execute("SELECT CAST('12abc' AS INT)");
  EXPECT_EQ(c_->WarningCount(), 1u);
  c_->Execute("SELECT 1");
  EXPECT_EQ(c_->WarningCount(), 0u);
  EXPECT_EQ(c_->SqlState(), "00000");
  c_->Close();
  // After Close the per-session values read empty: id 0, no warnings, empty state, no pending
  // result.
  EXPECT_EQ(c_->SessionId(), 0u);
  EXPECT_EQ(c_->WarningCount(), 0u);
  EXPECT_EQ(c_->SqlState(), "");
  EXPECT_FALSE(c_->MoreResults());
  EXPECT_FALSE(c_->NextResult());
}

}  // namespace
