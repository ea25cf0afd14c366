// Re-sorting a data server on the real server: the rows come back in the new order, the base
// text stays the source, the order in force is remembered, and texts whose ORDER BY is on
// another line, inside a subquery, a quoted text or a comment are handled soundly.

#include <algorithm>
#include <string>
#include <vector>

#include "server/ServerFixture.h"

using namespace host;
using svtest::show;

namespace {

// makeRows("t", 12) names its rows row1 .. row12, so ordering by name differs from ordering by ID.
const std::vector<int32_t> kById = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const std::vector<int32_t> kByName = {1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9};
const std::vector<int32_t> kByNameDesc = {9, 8, 7, 6, 5, 4, 3, 2, 12, 11, 10, 1};
const std::vector<int32_t> kFirstTenById = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const std::vector<int32_t> kFirstTenByName = {1, 10, 11, 12, 2, 3, 4, 5, 6, 7};

class OrderByTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (IsSkipped()) return;
    makeRows("t", 12);
  }

  const std::string sql = rowsSql("t");
};

}  // namespace

TEST_F(OrderByTest, TheWorkedExamplesReorderTheRows) {
  struct Case {
    const char* base;
    const char* earlier;  // an order applied first, or null
    const char* order;
    std::vector<int32_t> ids;
    const char* current;  // CurrentOrder afterwards
    const char* opened;   // the text whose rows these are
  };
  const Case cases[] = {
      {"SELECT * FROM t", nullptr, "name", kByName, "name", "SELECT * FROM t ORDER BY name"},
      {"SELECT * FROM t ORDER BY id", nullptr, "  name DESC ", kByNameDesc, "name DESC",
       "SELECT * FROM t ORDER BY name DESC"},
      {"SELECT * FROM t ORDER BY id LIMIT 10", nullptr, "name", kFirstTenByName, "name",
       "SELECT * FROM t ORDER BY name LIMIT 10"},
      {"select * from t order by id limit 10 for update", "name", "", kFirstTenById, "",
       "select * from t limit 10 for update"},
      {"SELECT * FROM t LIMIT 10", nullptr, "name", kFirstTenByName, "name",
       "SELECT * FROM t ORDER BY name LIMIT 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto server = serve(c.base);
    const std::string base = server->Source();
    ASSERT_EQ(base, c.base);
    if (c.earlier) {
      ASSERT_TRUE(server->OrderBy(c.earlier));
      ASSERT_EQ(server->CurrentOrder(), c.earlier);
    }
    bind(*server, "AB");
    journal.clear();

    EXPECT_TRUE(server->OrderBy(c.order));
    EXPECT_EQ(heard(), "A:10 B:10") << "no code 2 and no commit: nobody can refuse a new order";
    EXPECT_TRUE(server->Used());
    EXPECT_EQ(server->CurrentOrder(), c.current);
    EXPECT_EQ(server->Source(), base) << "the base text stays the source";
    EXPECT_EQ(server->Fcount(), 2);
    EXPECT_EQ(server->RecNo(), 1);
    EXPECT_EQ(ids(*server), c.ids);
    EXPECT_EQ(ids(*serve(c.opened)), c.ids);
  }
}

TEST_F(OrderByTest, TheClauseIsFoundWhereTheStatementHasIt) {
  struct Case {
    const char* what;
    const char* base;
    const char* order;
    std::vector<int32_t> ids;
    std::vector<int32_t> rowsWithout;  // which rows come back, in any order, once the order is taken away
  };
  const std::vector<int32_t> topThree = {10, 11, 12};
  const Case cases[] = {
      {"a clause on a line of its own", "SELECT * FROM t\nORDER BY id", "name DESC", kByNameDesc, kById},
      {"line breaks and tabs between the words",
       "SELECT *\r\nFROM t\n\tORDER\n  BY id\nLIMIT 5",
       "name",
       {1, 10, 11, 12, 2},
       {1, 2, 3, 4, 5}},
      {"two blanks between ORDER and BY", "SELECT * FROM t ORDER  BY id DESC", "name", kByName, kById},
      {"a subquery's clause and LIMIT",
       "SELECT * FROM (SELECT id, name FROM t ORDER BY id DESC LIMIT 3) AS s", "id", topThree, topThree},
      {"a subquery and an outer clause",
       "SELECT * FROM (SELECT id, name FROM t ORDER BY id DESC LIMIT 3) AS s ORDER BY id DESC", "name",
       topThree, topThree},
      {"a quoted text holding the words",
       "SELECT * FROM t WHERE name <> ' ORDER BY id LIMIT 1 ' ORDER BY id DESC", "name", kByName, kById},
      {"a comment line before the clause", "SELECT * FROM t\n-- ORDER BY id LIMIT 1\nORDER BY id DESC",
       "name", kByName, kById},
      {"a block comment holding the words",
       "SELECT * FROM t /* ORDER BY id */ ORDER BY id DESC LIMIT 4",
       "name",
       {1, 10, 11, 12},
       {1, 2, 3, 4}},
      {"a comment that runs to the end", "SELECT * FROM t # newest first: ORDER BY id DESC", "name", kByName,
       kById},
  };
  auto sorted = [](std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = serve(c.base);
    const std::string base = server->Source();
    EXPECT_TRUE(server->OrderBy(c.order));
    EXPECT_TRUE(server->Used()) << lastError(*conn);
    EXPECT_EQ(ids(*server), c.ids);
    EXPECT_EQ(server->Source(), base);
    EXPECT_EQ(server->CurrentOrder(), c.order);

    EXPECT_TRUE(server->OrderBy(""));
    EXPECT_TRUE(server->Used()) << lastError(*conn);
    EXPECT_EQ(sorted(ids(*server)), c.rowsWithout);
    EXPECT_EQ(server->CurrentOrder(), "");
  }
}

TEST_F(OrderByTest, AQuotedTextThatHoldsTheWordsComesBackWhole) {
  auto server = serve("SELECT id, name, ' ORDER BY x LIMIT 1' AS note FROM t");
  EXPECT_TRUE(server->OrderBy("name DESC"));
  EXPECT_EQ(ids(*server), kByNameDesc);
  ASSERT_TRUE(server->GoTop());
  EXPECT_EQ(show(server->FIELDGET("NOTE")), "' ORDER BY x LIMIT 1'");
}

TEST_F(OrderByTest, TheSameOrderAgainRunsNothing) {
  auto server = serve(sql);
  bind(*server, "A");
  ASSERT_TRUE(server->OrderBy("name"));
  ASSERT_TRUE(server->GoTo(5));
  // Had the query run again, the new row would be in the result.
  run("INSERT INTO t VALUES (13, 'row13')");
  journal.clear();

  EXPECT_TRUE(server->OrderBy("name"));
  EXPECT_TRUE(server->OrderBy("  name  "));
  EXPECT_TRUE(Send(Usual(server), "ORDERBY", {Usual("name")}).asLogic());
  EXPECT_EQ(heard(), "");
  EXPECT_EQ(server->RecCount(), 12);
  EXPECT_EQ(server->RecNo(), 5) << "the server did not move";

  // The comparison is exact: another case is another order.
  EXPECT_TRUE(server->OrderBy("NAME"));
  EXPECT_EQ(heard(), "A:10");
  EXPECT_EQ(server->RecCount(), 13);
  EXPECT_EQ(server->CurrentOrder(), "NAME");
}

TEST_F(OrderByTest, AnEmptyOrderOnAFreshServerChangesNothing) {
  auto server = serve(sql);
  bind(*server, "A");
  ASSERT_TRUE(server->GoTo(3));
  run("INSERT INTO t VALUES (13, 'row13')");
  journal.clear();
  EXPECT_TRUE(server->OrderBy(""));
  EXPECT_TRUE(server->OrderBy("   "));
  EXPECT_EQ(heard(), "");
  EXPECT_EQ(server->RecCount(), 12);
  EXPECT_EQ(server->RecNo(), 3);
}

TEST_F(OrderByTest, OnlyATextIsAnOrder) {
  auto server = serve(sql);
  bind(*server, "A");
  ASSERT_TRUE(server->OrderBy("name"));
  journal.clear();
  for (const Usual& order :
       {Usual(), Usual(Symbol("ID")), Usual(1), Usual(true), Usual(Array{Usual("id")})}) {
    SCOPED_TRACE(show(order));
    EXPECT_FALSE(server->OrderBy(order));
    EXPECT_EQ(server->CurrentOrder(), "name");
  }
  EXPECT_FALSE(Send(Usual(server), "ORDERBY").asLogic());
  EXPECT_EQ(heard(), "");
  EXPECT_EQ(ids(*server), kByName);

  auto fresh = serve(sql);
  EXPECT_FALSE(fresh->OrderBy(Usual())) << "NIL is no empty order";
}

TEST_F(OrderByTest, ClientsThatRefuseMovesCannotRefuseAnOrder) {
  auto server = serve(sql);
  auto clients = bind(*server, "AB");
  for (auto& c : clients) c->answer = false;
  EXPECT_TRUE(server->OrderBy("name DESC"));
  EXPECT_EQ(heard(), "A:10 B:10");
  EXPECT_EQ(ids(*server), kByNameDesc);
  EXPECT_EQ(server->CurrentOrder(), "name DESC");
}

TEST_F(OrderByTest, AnOrderTheServerRejectsLeavesTheServerNotOpen) {
  auto server = serve(sql);
  ASSERT_TRUE(server->OrderBy("name"));
  bind(*server, "A");
  journal.clear();

  EXPECT_FALSE(server->OrderBy("no_such_column"));
  EXPECT_NE(lastError(*conn), "");
  EXPECT_EQ(heard(), "") << "a server that is not open tells nobody";
  EXPECT_FALSE(server->Used());
  EXPECT_EQ(server->RecordSet()->State(), 0);
  EXPECT_EQ(server->RecordSet()->Source(), sql) << "the base text is put back";
  EXPECT_EQ(server->Source(), "");
  EXPECT_EQ(server->CurrentOrder(), "name");
  EXPECT_EQ(server->Fcount(), 2);

  EXPECT_TRUE(server->OrderBy("name")) << "the order in force is asked for: nothing to do";
  EXPECT_FALSE(server->Used());
  EXPECT_FALSE(server->OrderBy("id"));
  EXPECT_FALSE(server->Requery());
  EXPECT_EQ(heard(), "");

  // A source given while the server is not open keeps the remembered order, which is then not
  // applied by asking for it.
  EXPECT_EQ(server->Source(sql), sql);
  EXPECT_EQ(heard(), "A:10");
  EXPECT_EQ(server->CurrentOrder(), "name");
  EXPECT_TRUE(server->OrderBy("name"));
  EXPECT_EQ(ids(*server), kById);
  EXPECT_TRUE(server->OrderBy("name DESC"));
  EXPECT_EQ(ids(*server), kByNameDesc);
}

TEST_F(OrderByTest, AnOrderIsNoPlaceForASecondStatement) {
  auto server = serve(sql);
  EXPECT_FALSE(server->OrderBy("name; DROP TEMPORARY TABLE t"));
  EXPECT_TRUE(server->Used()) << "refused before anything ran";
  EXPECT_EQ(ids(*server), kById);
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM t"), "12");
  EXPECT_EQ(server->Source(sql), sql);
  EXPECT_EQ(ids(*server), kById);
}

// The row limit of the base text stays in force whatever form it has: the clause of the SQL
// standard, an executable comment, a marker right after a comment or a parenthesis.
TEST_F(OrderByTest, TheBaseTextsRowLimitStays) {
  struct Case {
    const char* base;
    const char* order;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"SELECT * FROM t ORDER BY id OFFSET 2 ROWS FETCH FIRST 2 ROWS ONLY", "name", {11, 12}},
      {"SELECT * FROM t ORDER BY id /*!LIMIT 2*/", "name", {1, 10}},
      {"SELECT * FROM t ORDER BY id /*M!100500 LIMIT 3 */", "name DESC", {9, 8, 7}},
      {"SELECT * FROM t ORDER BY id DESC/**/LIMIT 2", "name DESC", {9, 8}},
      {"SELECT * FROM t ORDER BY (id)LIMIT 3", "name", {1, 10, 11}},
      {"SELECT * FROM t FETCH FIRST 3 ROWS ONLY", "name DESC", {9, 8, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto server = serve(c.base);
    const std::size_t limit = c.ids.size();
    ASSERT_EQ(server->RecCount(), int32_t(limit));

    EXPECT_TRUE(server->OrderBy(c.order));
    EXPECT_TRUE(server->Used()) << lastError(*conn);
    EXPECT_EQ(ids(*server), c.ids);
    EXPECT_EQ(server->Source(), c.base);

    EXPECT_TRUE(server->OrderBy(""));
    EXPECT_TRUE(server->Used()) << lastError(*conn);
    EXPECT_EQ(ids(*server).size(), limit);
  }
}

// An order that could end its clause, comment out what follows it or leave a quote or a
// parenthesis open is refused before anything runs: the rows, the position, the order in force
// and the clients stay as they were.
TEST_F(OrderByTest, AnOrderThatCouldReachBeyondItsClauseChangesNothing) {
  // Under this mode a backslash in quotes is itself, so '\' -- ' holds a comment.
  run("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  const std::string base = "SELECT * FROM t ORDER BY id LIMIT 2";
  auto server = serve(base);
  ASSERT_TRUE(server->OrderBy("name DESC"));
  ASSERT_TRUE(server->GoTo(2));
  bind(*server, "A");
  // Had the query run again, the new row would be among the rows.
  run("INSERT INTO t VALUES (99, 'row99')");
  journal.clear();
  for (const char* order : {"name -- newest first", "name # newest first", "name /* newest first */",
                            "name; SELECT 1", "FIELD(name, 'row1", "(name", "name)", "'\\' -- '"}) {
    SCOPED_TRACE(order);
    EXPECT_FALSE(server->OrderBy(order));
    EXPECT_TRUE(server->Used());
    EXPECT_EQ(server->CurrentOrder(), "name DESC");
    EXPECT_EQ(server->RecNo(), 2);
    EXPECT_EQ(server->RecCount(), 2);
    EXPECT_EQ(server->Source(), base);
    EXPECT_EQ(heard(), "");
  }
  EXPECT_EQ(ids(*server), std::vector<int32_t>({9, 8}));
}

// A statement that is not a query ran once, when the server opened it; no order runs it again,
// not even taking the order away.
TEST_F(OrderByTest, AStatementThatIsNoQueryIsNeverRunAgain) {
  run("CREATE TEMPORARY TABLE runs (n INT)");
  run("DROP PROCEDURE IF EXISTS orderby_counted_rows");
  run("CREATE PROCEDURE orderby_counted_rows() BEGIN INSERT INTO runs VALUES (1); SELECT id, name FROM t; "
      "END");
  for (const char* statement : {"CALL orderby_counted_rows()", "INSERT INTO runs VALUES (2) RETURNING n"}) {
    SCOPED_TRACE(statement);
    run("DELETE FROM runs");
    // An order left from an earlier text: a source given while the server is not open keeps it.
    auto server = serve(sql);
    ASSERT_TRUE(server->OrderBy("name"));
    ASSERT_FALSE(server->OrderBy("no_such_column"));
    EXPECT_EQ(server->Source(statement), statement);
    ASSERT_TRUE(server->Used()) << lastError(*conn);
    ASSERT_EQ(scalar(*conn, "SELECT COUNT(*) FROM runs"), "1");
    bind(*server, "A");
    journal.clear();

    EXPECT_FALSE(server->OrderBy(""));
    EXPECT_FALSE(server->OrderBy("n DESC"));
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM runs"), "1") << "the statement ran again";
    EXPECT_TRUE(server->Used());
    EXPECT_EQ(server->CurrentOrder(), "name");
    EXPECT_EQ(heard(), "");
  }
  run("DROP PROCEDURE orderby_counted_rows");
}

TEST_F(OrderByTest, ANewSourceOnAnOpenServerForgetsTheOrder) {
  auto server = serve(sql);
  ASSERT_TRUE(server->OrderBy("name"));
  EXPECT_EQ(server->Source(sql), sql);
  EXPECT_EQ(server->CurrentOrder(), "");
  EXPECT_EQ(ids(*server), kById);
  bind(*server, "A");
  journal.clear();
  EXPECT_TRUE(server->OrderBy("name"));
  EXPECT_EQ(heard(), "A:10");
  EXPECT_EQ(ids(*server), kByName);
}

TEST_F(OrderByTest, RequeryAfterAnOrderRunsTheBaseText) {
  auto server = serve(sql);
  ASSERT_TRUE(server->OrderBy("name DESC"));
  ASSERT_EQ(ids(*server), kByNameDesc);
  bind(*server, "A");
  journal.clear();

  EXPECT_TRUE(server->Requery());
  EXPECT_EQ(heard(), "A:2 A:10");
  EXPECT_EQ(ids(*server), kById);
  EXPECT_EQ(server->CurrentOrder(), "name DESC");
  EXPECT_EQ(server->Source(), sql);

  journal.clear();
  EXPECT_TRUE(server->OrderBy("name DESC")) << "taken as the order in force";
  EXPECT_EQ(heard(), "");
  EXPECT_EQ(ids(*server), kById);
  EXPECT_TRUE(server->OrderBy("name"));
  EXPECT_EQ(ids(*server), kByName);
}

TEST_F(OrderByTest, AServerThatIsNotOpenHasNoOrderToApply) {
  auto none = New<AdoServer>();
  EXPECT_TRUE(none->OrderBy("")) << "equal to the empty order in force";
  EXPECT_FALSE(none->OrderBy("name"));
  EXPECT_EQ(none->CurrentOrder(), "");

  auto closed = serve(sql);
  ASSERT_TRUE(closed->OrderBy("name"));
  closed->Close();
  EXPECT_EQ(closed->CurrentOrder(), "");
  EXPECT_TRUE(closed->OrderBy(""));
  EXPECT_FALSE(closed->OrderBy("name"));
  EXPECT_EQ(closed->CurrentOrder(), "");

  auto numbered = serve(sql);
  numbered->Source(Usual(7));
  EXPECT_FALSE(numbered->OrderBy("name"));
  EXPECT_FALSE(numbered->Used());
}

// In a session without backslash escapes 'C:\' is a whole text; with them its quote runs on
// over the clause. The session's mode cannot be known for sure (the flag the server reports it
// by can be stale), so the rewrite refuses rather than put the new clause into the comment or
// run a broken statement: FALSE, nothing run, the rows as they were.
TEST_F(OrderByTest, AQuoteWhoseEndDependsOnTheBackslashModeIsNotRewritten) {
  exec(*conn, "SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  exec(*conn, "CREATE OR REPLACE TABLE ob (id INT, name VARCHAR(10), dir VARCHAR(10))");
  exec(*conn, "INSERT INTO ob VALUES (1, 'c', 'D:'), (2, 'b', 'D:'), (3, 'a', 'D:')");
  for (const char* base : {"SELECT id,name FROM ob WHERE dir <> 'C:\\' ORDER BY id LIMIT 2 # first two",
                           "SELECT id,name FROM ob WHERE dir <> 'C:\\' ORDER BY id LIMIT 2"}) {
    SCOPED_TRACE(base);
    auto server = serve(base, Usual(AdoRecordSet::kCursorKeyset));
    const auto errors = conn->Errors()->Count();
    EXPECT_FALSE(server->OrderBy("name"));
    EXPECT_EQ(conn->Errors()->Count(), errors) << "nothing ran: " << lastError(*conn);
    EXPECT_EQ(server->RecCount(), 2) << "the rows are still there";
    EXPECT_EQ(show(server->FIELDGET("ID")), "1");
    EXPECT_EQ(server->Source(), base);
  }
}
