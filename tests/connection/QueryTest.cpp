/*
 * Tests the low-level __Query call, which returns a three-element array: the client library's
 * result pointer, the field count and the row count. The fixture rebuilds table q with rows
 * (1,10,'a'), (2,20,'b'), (3,30,'c') through __Query itself, and the query helper unpacks the
 * array, leaving the caller to free any result with mysql_free_result. The cases cover statements
 * with and without rows, empty text, failures, embedded zero bytes, procedures with several
 * results, and row counts compared with a raw client-library connection to the same server.
 */
#include "ConnectionFixture.h"

using namespace host;

namespace {

class QueryTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    c = open();
    for (const char* sql :
         {"DROP TABLE IF EXISTS q", "CREATE TABLE q (id INT PRIMARY KEY, v INT, s VARCHAR(10))",
          "INSERT INTO q VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c')"})
      ASSERT_EQ(c->__Query(sql)[1].asLong(), 0) << lastError(*c);
    // A failing setup statement also gives 0 fields, so only an empty error list proves the table
    // was built.
    ASSERT_EQ(c->Errors()->Count(), 0) << lastError(*c);
  }

  // res is null for a statement without a result set; a non-null res belongs to the caller, who
  // must free it.
  struct Result {
    MYSQL_RES* res;
    int32_t fields, rows;
  };
  Result query(std::string_view sql) {
    Array r = c->__Query(sql);
    // Every call, even on empty text or a failure, must give exactly three elements.
    EXPECT_EQ(r.size(), 3u);
    return {static_cast<MYSQL_RES*>(r[0].asPtr()), r[1].asLong(), r[2].asLong()};
  }

  Ref<AdoConnection> c;
};

}  // namespace

TEST_F(QueryTest, TheThreeElementResult) {
  Result update = query("UPDATE q SET v = v + 1");
  EXPECT_EQ(update.res, nullptr);
  EXPECT_EQ(update.fields, 0);
  // An UPDATE gives no result set but its affected count: all 3 rows.
  EXPECT_EQ(update.rows, 3);

  Result select = query("SELECT id, v, s FROM q WHERE id <= 2");
  ASSERT_NE(select.res, nullptr);
  EXPECT_EQ(select.fields, 3);
  EXPECT_EQ(select.rows, 2);
  mysql_free_result(select.res);

  Result empty = query("SELECT * FROM q WHERE 1 = 0");
  ASSERT_NE(empty.res, nullptr) << "a row-returning statement without rows still has its fields";
  EXPECT_EQ(empty.rows, 0);
  mysql_free_result(empty.res);

  // Empty or blank text is not sent: null result, 0 fields and 0 rows, no error.
  for (const char* nothing : {"", "    "}) {
    Result r = query(nothing);
    EXPECT_EQ(r.res, nullptr);
    EXPECT_EQ(r.fields + r.rows, 0);
  }
  EXPECT_EQ(c->Errors()->Count(), 0);
}

TEST_F(QueryTest, FailuresAreRecordedAndGiveTheEmptyResult) {
  Result r = query("SELEC * FROM q");
  EXPECT_EQ(r.res, nullptr);
  EXPECT_EQ(r.fields + r.rows, 0);
  EXPECT_EQ(lastError(*c).substr(0, 13), "Error: 1064\r\n");
  EXPECT_EQ(c->State(), 1);

  c->Close();
  // On the closed connection the same call gives the empty result and nothing is recorded.
  r = query("SELECT 1");
  EXPECT_EQ(r.res, nullptr);
  EXPECT_EQ(c->Errors()->Count(), 0) << "a closed connection runs and records nothing";
}

TEST_F(QueryTest, AStatementIsSentWholeZeroBytesIncluded) {
  // Cut at the zero byte, this would delete every row.
  Result r = query(std::string("DELETE FROM q\0 WHERE id = 1", 27));
  EXPECT_EQ(r.fields + r.rows, 0);
  // The server rejects the whole text with 1064, so nothing is deleted and COUNT stays 3.
  EXPECT_EQ(lastError(*c).substr(0, 11), "Error: 1064");
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM q"), "3");

  // The length 12 keeps the zero byte; mysql_fetch_lengths is needed because row[0] read as a C
  // string would stop at it.
  Result value = query(std::string("SELECT 'a\0b'", 12));
  ASSERT_NE(value.res, nullptr);
  MYSQL_ROW row = mysql_fetch_row(value.res);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row[0], mysql_fetch_lengths(value.res)[0]), std::string("a\0b", 3));
  mysql_free_result(value.res);
}

TEST_F(QueryTest, StoredProceduresLeaveTheConnectionUsable) {
  ASSERT_EQ(query("DROP PROCEDURE IF EXISTS two_results").fields, 0);
  query("CREATE PROCEDURE two_results() BEGIN SELECT id FROM q ORDER BY id; SELECT 'second'; END");
  ASSERT_EQ(c->Errors()->Count(), 0) << lastError(*c);
  Result r = query("CALL two_results()");
  ASSERT_NE(r.res, nullptr) << lastError(*c);
  EXPECT_EQ(r.fields, 1);
  // The first result's three rows come back; the later results must be drained for the SELECT 42
  // below to run.
  EXPECT_EQ(mysql_num_rows(r.res), 3u) << "the first result is the one returned";
  mysql_free_result(r.res);
  EXPECT_EQ(scalar(*c, "SELECT 42"), "42") << lastError(*c);
  EXPECT_EQ(c->Errors()->Count(), 0);
}

TEST_F(QueryTest, FailedAndRowlessStatementsCountNoRows) {
  // The client library reports "no count" (all ones) for a failed statement.
  Result r = query("SELECT * FROM no_such_table");
  EXPECT_EQ(r.rows, 0) << "a failed statement gives 0, not the clamped count";
  Result set = query("SET @x = 1");
  // A SET affects no rows and also gives 0.
  EXPECT_EQ(set.rows, 0);
}

// The second SELECT of the procedure fails while its rows are sent, so the INSERT after it never
// runs: that failure must be recorded, not lost behind the first result.
TEST_F(QueryTest, AnErrorInALaterResultOfACallIsRecorded) {
  query("DROP PROCEDURE IF EXISTS fails_later");
  query(
      "CREATE PROCEDURE fails_later() BEGIN SELECT id FROM q ORDER BY id; "
      "SELECT (SELECT id FROM q) AS too_many; INSERT INTO q VALUES (4, 40, 'd'); END");
  ASSERT_EQ(c->Errors()->Count(), 0) << lastError(*c);
  Result r = query("CALL fails_later()");
  ASSERT_NE(r.res, nullptr) << "the first result still arrives";
  mysql_free_result(r.res);
  // Exactly one error: the 1242 of the second SELECT, whose too_many subquery meets three rows.
  ASSERT_EQ(c->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*c).substr(0, 12), "Error: 1242\r");
  // Still 3 rows: the INSERT of (4, 40, 'd') after the failing SELECT never ran.
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM q"), "3") << lastError(*c);
  EXPECT_EQ(c->Errors()->Count(), 1) << "the connection stays usable";
}

// The server's own count of the last statement must reach the application as the client
// library reports it: no round trip of ours (a ping) may come between two statements.
TEST_F(QueryTest, RowCountOfTheLastStatementAgreesWithTheClientLibrary) {
  // A raw connection is the reference; both sides run each statement in turn so their counts can
  // be compared.
  testsupport::RawConnection raw(testsupport::rawConnect());
  ASSERT_TRUE(raw);
  auto rawScalar = [&](const char* sql) {
    if (mysql_query(raw.get(), sql) != 0) return std::string("<error: ") + mysql_error(raw.get()) + ">";
    MYSQL_RES* res = mysql_store_result(raw.get());
    if (!res) return std::string("<no result>");
    MYSQL_ROW row = mysql_fetch_row(res);
    std::string value = row && row[0] ? row[0] : "NULL";
    mysql_free_result(res);
    return value;
  };
  auto rawExec = [&](const char* sql) {
    ASSERT_EQ(mysql_query(raw.get(), sql), 0) << mysql_error(raw.get());
    mysql_free_result(mysql_store_result(raw.get()));
  };
  // Temporary tables belong to a session, so each connection works on its own rc and neither sees
  // the other's rows.
  rawExec("CREATE TEMPORARY TABLE rc (id INT, v INT)");
  exec(*c, "CREATE TEMPORARY TABLE rc (id INT, v INT)");
  const char* steps[] = {
      "INSERT INTO rc VALUES (1, 1), (2, 2), (3, 3)",
      "UPDATE rc SET v = v + 1 WHERE id > 1",
      "DELETE FROM rc WHERE id = 3",
      "SELECT * FROM rc",
      "DO 1",
  };
  for (const char* step : steps) {
    rawExec(step);
    exec(*c, step);
    // ROW_COUNT is read right after each step on both sides; the first INSERT, for example, must
    // give 3 on both.
    const std::string expected = rawScalar("SELECT ROW_COUNT()");
    EXPECT_EQ(scalar(*c, "SELECT ROW_COUNT()"), expected) << step;
    // Each step runs again because the SELECT ROW_COUNT() just run replaced the count; GET
    // DIAGNOSTICS then reads it straight after the repeat.
    rawExec(step);
    exec(*c, step);
    rawExec("GET DIAGNOSTICS @n = ROW_COUNT");
    exec(*c, "GET DIAGNOSTICS @n = ROW_COUNT");
    EXPECT_EQ(scalar(*c, "SELECT @n"), rawScalar("SELECT @n")) << step;
  }
  // The link stays usable after the whole sequence, with no error recorded.
  EXPECT_EQ(scalar(*c, "SELECT 1"), "1");
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}
