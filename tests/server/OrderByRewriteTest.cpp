#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "server/OrderByRewrite.h"
#include "support/TestServer.h"

namespace {

struct Case {
  const char* base;
  const char* order;
  const char* expected;  // null: refused, nothing may run
};

std::string shown(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "refused"; }

void expectRewrites(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::optional<std::string> expected = c.expected ? std::optional<std::string>(c.expected) : std::nullopt;
    EXPECT_EQ(shown(RewriteOrderBy(c.base, c.order)), shown(expected)) << "base: " << c.base << "\norder: " << c.order;
  }
}

TEST(OrderByRewrite, SingleLineTextsFollowTheClauseAndMarkerTable) {
  expectRewrites({
      // No clause, no marker.
      {"SELECT * FROM t", "name", "SELECT * FROM t ORDER BY name"},
      {"SELECT * FROM t", "", "SELECT * FROM t"},
      // No clause, a marker: the clause goes before the marker's blank.
      {"SELECT * FROM t LIMIT 10", "name", "SELECT * FROM t ORDER BY name LIMIT 10"},
      {"SELECT * FROM t LIMIT 10", "", "SELECT * FROM t LIMIT 10"},
      // A clause, no marker: everything after BY is the old expression.
      {"SELECT * FROM t ORDER BY id", "name DESC", "SELECT * FROM t ORDER BY name DESC"},
      {"SELECT * FROM t ORDER BY id, x DESC", "", "SELECT * FROM t"},
      // A clause and a marker.
      {"SELECT * FROM t ORDER BY id LIMIT 10", "name", "SELECT * FROM t ORDER BY name LIMIT 10"},
      {"select * from t order by id limit 10 for update", "", "select * from t limit 10 for update"},
      // Each marker kind.
      {"SELECT a FROM t ORDER BY a PROCEDURE ANALYSE()", "b", "SELECT a FROM t ORDER BY b PROCEDURE ANALYSE()"},
      {"SELECT * FROM t WHERE id = 1 FOR UPDATE", "name", "SELECT * FROM t WHERE id = 1 ORDER BY name FOR UPDATE"},
      {"SELECT * FROM t ORDER BY id lock in share mode", "name", "SELECT * FROM t ORDER BY name lock in share mode"},
      // The kinds are tried in a fixed order, whatever stands nearer.
      {"SELECT * FROM t ORDER BY id PROCEDURE p() LIMIT 5", "name", "SELECT * FROM t ORDER BY name LIMIT 5"},
      {"SELECT * FROM t PROCEDURE p() LIMIT 5", "name", "SELECT * FROM t PROCEDURE p() ORDER BY name LIMIT 5"},
      {"SELECT * FROM t LOCK IN SHARE MODE x FOR UPDATE", "n", "SELECT * FROM t LOCK IN SHARE MODE x ORDER BY n FOR UPDATE"},
      // Mixed case: found in any case, the pieces keep the base's own.
      {"SeLeCt * FrOm t oRdEr By id LiMiT 3", "x", "SeLeCt * FrOm t ORDER BY x LiMiT 3"},
      // Whole words only.
      {"SELECT orders, by_date FROM t WHERE unlimited = 1 AND forupdate = 0", "a",
       "SELECT orders, by_date FROM t WHERE unlimited = 1 AND forupdate = 0 ORDER BY a"},
      {"SELECT * FROM t ORDER BY limits, procedure_x, for_update", "a", "SELECT * FROM t ORDER BY a"},
      {"SELECT * FROM t WHERE lock_in = 1 FOR UPDATES", "a", "SELECT * FROM t WHERE lock_in = 1 FOR UPDATES ORDER BY a"},
  });
}

TEST(OrderByRewrite, ClauseAtTheEdgesOfTheText) {
  expectRewrites({
      // A keyword with nothing after it: there is no old expression and no marker to keep.
      {"SELECT * FROM t ORDER BY ", "name", "SELECT * FROM t ORDER BY name"},
      {"SELECT * FROM t ORDER BY", "name", "SELECT * FROM t ORDER BY name"},
      {"SELECT * FROM t ORDER BY ", "", "SELECT * FROM t"},
      // A marker right after the keyword is still after it.
      {"SELECT * FROM t ORDER BY LIMIT 1", "a", "SELECT * FROM t ORDER BY a LIMIT 1"},
      // Only what follows the clause can end it.
      {"SELECT * FROM t LIMIT 1 ORDER BY a", "b", "SELECT * FROM t LIMIT 1 ORDER BY b"},
      // A clause at the start leaves an empty head.
      {"ORDER BY x LIMIT 1", "y", " ORDER BY y LIMIT 1"},
      {"\n ORDER BY x", "", ""},
      // Empty and blank texts.
      {"", "name", " ORDER BY name"},
      {"", "", ""},
      {"  ", "a", "   ORDER BY a"},
      // Only the first clause is replaced.
      {"SELECT * FROM t ORDER BY a ORDER BY b", "c", "SELECT * FROM t ORDER BY c"},
  });
}

TEST(OrderByRewrite, LineBreaksAndRunsOfBlanksSeparateTheWords) {
  expectRewrites({
      {"SELECT *\nFROM t\nORDER BY id\nLIMIT 10", "name", "SELECT *\nFROM t ORDER BY name\nLIMIT 10"},
      {"SELECT * FROM t ORDER\r\n\tBY id", "name", "SELECT * FROM t ORDER BY name"},
      {"SELECT * FROM t  ORDER  BY  id  LIMIT  10", "name", "SELECT * FROM t ORDER BY name  LIMIT  10"},
      {"SELECT *\r\nFROM t\r\nORDER BY id\r\n", "", "SELECT *\r\nFROM t"},
      {"SELECT *\nFROM t\nLIMIT\n10", "name", "SELECT *\nFROM t ORDER BY name\nLIMIT\n10"},
      {"SELECT * FROM t\nFOR\n  UPDATE", "a", "SELECT * FROM t ORDER BY a\nFOR\n  UPDATE"},
      {"SELECT * FROM t\tORDER BY a\tLOCK\tIN\nSHARE  MODE", "b", "SELECT * FROM t ORDER BY b\tLOCK\tIN\nSHARE  MODE"},
      {"SELECT * FROM t ORDER BY a\n\nFOR UPDATE", "", "SELECT * FROM t\n\nFOR UPDATE"},
  });
}

TEST(OrderByRewrite, ParenthesisedPartsAreNotTheStatementsClause) {
  expectRewrites({
      {"SELECT * FROM (SELECT * FROM t ORDER BY id LIMIT 5) x", "name",
       "SELECT * FROM (SELECT * FROM t ORDER BY id LIMIT 5) x ORDER BY name"},
      {"SELECT * FROM (SELECT a FROM t ORDER BY a) x ORDER BY b LIMIT 2", "c",
       "SELECT * FROM (SELECT a FROM t ORDER BY a) x ORDER BY c LIMIT 2"},
      {"SELECT ROW_NUMBER() OVER (ORDER BY a) AS n FROM t", "n DESC",
       "SELECT ROW_NUMBER() OVER (ORDER BY a) AS n FROM t ORDER BY n DESC"},
      {"SELECT GROUP_CONCAT(a ORDER BY b SEPARATOR ',') FROM t GROUP BY c", "c",
       "SELECT GROUP_CONCAT(a ORDER BY b SEPARATOR ',') FROM t GROUP BY c ORDER BY c"},
      // A marker inside parentheses is not the statement's.
      {"SELECT * FROM t WHERE id IN (SELECT id FROM (SELECT id FROM u LIMIT 3) v) FOR UPDATE", "a",
       "SELECT * FROM t WHERE id IN (SELECT id FROM (SELECT id FROM u LIMIT 3) v) ORDER BY a FOR UPDATE"},
      {"(SELECT a FROM t ORDER BY a LIMIT 1) UNION (SELECT a FROM u)", "a DESC",
       "(SELECT a FROM t ORDER BY a LIMIT 1) UNION (SELECT a FROM u) ORDER BY a DESC"},
      // No blank is needed before ORDER; the head keeps all it has.
      {"(SELECT a FROM t)ORDER BY a", "b", "(SELECT a FROM t) ORDER BY b"},
      {"SELECT * FROM t ORDER BY(a)", "b", "SELECT * FROM t ORDER BY b"},
      // Unbalanced: a stray ")" closes nothing, an unclosed "(" holds the rest.
      {"SELECT 1) ORDER BY a", "b", "SELECT 1) ORDER BY b"},
      {"SELECT (1 ORDER BY a LIMIT 1", "b", "SELECT (1 ORDER BY a LIMIT 1 ORDER BY b"},
  });
}

TEST(OrderByRewrite, QuotedTextsAreSkipped) {
  expectRewrites({
      {"SELECT 'a ORDER BY b' AS s FROM t", "s", "SELECT 'a ORDER BY b' AS s FROM t ORDER BY s"},
      {"SELECT \"x LIMIT 1\" FROM t ORDER BY 1", "2", "SELECT \"x LIMIT 1\" FROM t ORDER BY 2"},
      {"SELECT `order by` FROM `limit` ORDER BY `order by` FOR UPDATE", "1",
       "SELECT `order by` FROM `limit` ORDER BY 1 FOR UPDATE"},
      {"SELECT * FROM t WHERE s = ' LIMIT 5' ORDER BY id", "", "SELECT * FROM t WHERE s = ' LIMIT 5'"},
      // Doubled quotes stay inside.
      {"SELECT 'a''b ORDER BY y' FROM t LIMIT 1", "z", "SELECT 'a''b ORDER BY y' FROM t ORDER BY z LIMIT 1"},
      {"SELECT \"q\"\" ORDER BY x\" FROM t", "a", "SELECT \"q\"\" ORDER BY x\" FROM t ORDER BY a"},
      {"SELECT `a``b ORDER BY c` FROM t", "d", "SELECT `a``b ORDER BY c` FROM t ORDER BY d"},
      // An escaped backslash ends the escape; between backticks a backslash is itself.
      {"SELECT 'c:\\\\' ORDER BY a", "b", "SELECT 'c:\\\\' ORDER BY b"},
      {"SELECT `a\\` FROM t ORDER BY 1", "2", "SELECT `a\\` FROM t ORDER BY 2"},
      // No blank is needed after a quoted text either.
      {"SELECT 'x'ORDER BY 1", "2", "SELECT 'x' ORDER BY 2"},
  });
}

// A backslash in quotes is read as the session's mode says; where the mode is not known and
// decides where a quoted text ends, nothing is rewritten.
TEST(OrderByRewrite, BackslashesAreReadAsTheSessionsModeSays) {
  using sqltext::Backslash;
  struct ModeCase {
    const char* base;
    Backslash mode;
    const char* expected;  // with order "name"; null: refused
  };
  const char* const windowsPath = "SELECT id,name FROM ob WHERE dir <> 'C:\\' ORDER BY id LIMIT 2 # first two";
  const ModeCase cases[] = {
      // In a NO_BACKSLASH_ESCAPES session the quote closes after C:\, and the comment is a comment.
      {windowsPath, Backslash::Literal, "SELECT id,name FROM ob WHERE dir <> 'C:\\' ORDER BY name LIMIT 2 # first two"},
      // With escapes the quote runs on to the end: there is no clause to replace.
      {windowsPath, Backslash::Escapes, "SELECT id,name FROM ob WHERE dir <> 'C:\\' ORDER BY id LIMIT 2 # first two ORDER BY name"},
      {windowsPath, Backslash::Unknown, nullptr},
      {"SELECT 'it\\'s ORDER BY x' FROM t LIMIT 1", Backslash::Escapes,
       "SELECT 'it\\'s ORDER BY x' FROM t ORDER BY name LIMIT 1"},
      {"SELECT 'it\\'s ORDER BY x' FROM t LIMIT 1", Backslash::Unknown, nullptr},
      // Both readings end the quote at the same place: the mode does not matter.
      {"SELECT 'c:\\\\' FROM t ORDER BY a", Backslash::Unknown, "SELECT 'c:\\\\' FROM t ORDER BY name"},
      {"SELECT `a\\` FROM t ORDER BY a", Backslash::Unknown, "SELECT `a\\` FROM t ORDER BY name"},
      // "..." is a name under ANSI_QUOTES, where a backslash is itself, and the server does not
      // report that mode: only without escapes is its end certain.
      {"SELECT \"a\\\" ORDER BY x\" FROM t", Backslash::Escapes, nullptr},
      {"SELECT \"a\\\" FROM t ORDER BY x", Backslash::Literal, "SELECT \"a\\\" FROM t ORDER BY name"},
  };
  for (const ModeCase& c : cases) {
    const auto expected = c.expected ? std::optional<std::string>(c.expected) : std::nullopt;
    EXPECT_EQ(shown(RewriteOrderBy(c.base, "name", c.mode)), shown(expected))
        << "base: " << c.base << "\nmode: " << int(c.mode);
  }
  // The order is read in the same mode.
  EXPECT_EQ(RewriteOrderBy("SELECT 1", "'\\'", Backslash::Literal), "SELECT 1 ORDER BY '\\'");
  EXPECT_EQ(RewriteOrderBy("SELECT 1", "'\\'", Backslash::Escapes), std::nullopt);
  EXPECT_EQ(RewriteOrderBy("SELECT 1", "'\\'"), std::nullopt);
}

TEST(OrderByRewrite, CommentsAreSkippedAndNeverSwallowTheClause) {
  expectRewrites({
      // Line comments, closed by the end of their line.
      {"SELECT * FROM t -- ORDER BY id\n", "name", "SELECT * FROM t -- ORDER BY id\n ORDER BY name"},
      {"SELECT * FROM t # LIMIT 1\nWHERE a = 1", "b", "SELECT * FROM t # LIMIT 1\nWHERE a = 1 ORDER BY b"},
      // Still open at the end of the piece before the clause: the clause starts a line.
      {"SELECT * FROM t -- all", "name", "SELECT * FROM t -- all\n ORDER BY name"},
      {"SELECT * FROM t # all", "name", "SELECT * FROM t # all\n ORDER BY name"},
      {"SELECT * FROM t --", "a", "SELECT * FROM t --\n ORDER BY a"},
      {"SELECT * FROM t --\tx", "a", "SELECT * FROM t --\tx\n ORDER BY a"},
      {"SELECT * FROM t -- note\nORDER BY id", "name", "SELECT * FROM t -- note\n ORDER BY name"},
      {"SELECT * FROM t -- note\r\nORDER BY id", "a", "SELECT * FROM t -- note\n ORDER BY a"},
      {"SELECT * FROM t # note\nLIMIT 1", "a", "SELECT * FROM t # note\n ORDER BY a\nLIMIT 1"},
      {"SELECT * FROM t ORDER BY id -- old\nLIMIT 1", "a", "SELECT * FROM t ORDER BY a\nLIMIT 1"},
      // Removing the clause keeps the marker off the comment's line.
      {"SELECT * FROM t -- note\nORDER BY id LIMIT 1", "", "SELECT * FROM t -- note\n LIMIT 1"},
      {"SELECT * FROM t -- note\nORDER BY id\nLIMIT 1", "", "SELECT * FROM t -- note\nLIMIT 1"},
      {"SELECT * FROM t -- note\nORDER BY id", "", "SELECT * FROM t -- note"},
      // "--" needs a blank or a control character after it to open a comment.
      {"SELECT 1--1 FROM t ORDER BY a", "b", "SELECT 1--1 FROM t ORDER BY b"},
      {"SELECT 1 --1", "a", "SELECT 1 --1 ORDER BY a"},
      // Block comments, executable ones too.
      {"SELECT /* ORDER BY x */ * FROM t /* LIMIT 1 */", "a", "SELECT /* ORDER BY x */ * FROM t /* LIMIT 1 */ ORDER BY a"},
      {"SELECT * FROM t /*!99999 ORDER BY x */", "a", "SELECT * FROM t /*!99999 ORDER BY x */ ORDER BY a"},
      {"SELECT /*! STRAIGHT_JOIN */ * FROM t/**/ORDER BY id/* old */ LIMIT 2", "a",
       "SELECT /*! STRAIGHT_JOIN */ * FROM t/**/ ORDER BY a LIMIT 2"},
      {"SELECT * FROM t /* c */ LIMIT 1", "a", "SELECT * FROM t /* c */ ORDER BY a LIMIT 1"},
      {"SELECT 1 /*/ ORDER BY x */", "a", "SELECT 1 /*/ ORDER BY x */ ORDER BY a"},
  });
}

TEST(OrderByRewrite, EveryTrailingClauseOfTheServerEndsTheClause) {
  expectRewrites({
      // Row limits of the SQL standard form; the nearest one is kept with all that follows it.
      {"SELECT * FROM t ORDER BY id OFFSET 2 ROWS FETCH FIRST 2 ROWS ONLY", "name",
       "SELECT * FROM t ORDER BY name OFFSET 2 ROWS FETCH FIRST 2 ROWS ONLY"},
      {"SELECT * FROM t ORDER BY id offset 1 row", "", "SELECT * FROM t offset 1 row"},
      {"SELECT * FROM t ORDER BY id OFFSET ? ROWS", "a", "SELECT * FROM t ORDER BY a OFFSET ? ROWS"},
      {"SELECT * FROM t ORDER BY id FETCH NEXT 3 ROWS WITH TIES", "a", "SELECT * FROM t ORDER BY a FETCH NEXT 3 ROWS WITH TIES"},
      {"SELECT * FROM t\nFETCH FIRST ROW ONLY", "a", "SELECT * FROM t ORDER BY a\nFETCH FIRST ROW ONLY"},
      {"SELECT * FROM t OFFSET 5 ROWS", "a", "SELECT * FROM t ORDER BY a OFFSET 5 ROWS"},
      // LIMIT holds its OFFSET and ROWS EXAMINED.
      {"SELECT * FROM t ORDER BY id LIMIT 10 OFFSET 2 ROWS EXAMINED 100", "a",
       "SELECT * FROM t ORDER BY a LIMIT 10 OFFSET 2 ROWS EXAMINED 100"},
      {"SELECT * FROM t ORDER BY id LIMIT ROWS EXAMINED 100", "a", "SELECT * FROM t ORDER BY a LIMIT ROWS EXAMINED 100"},
      // INTO at the end; one in the select list is no marker.
      {"SELECT id FROM t ORDER BY id INTO OUTFILE '/tmp/ids'", "a", "SELECT id FROM t ORDER BY a INTO OUTFILE '/tmp/ids'"},
      {"SELECT 1 INTO @x", "a", "SELECT 1 ORDER BY a INTO @x"},
      {"SELECT id INTO @x FROM t", "a", "SELECT id INTO @x FROM t ORDER BY a"},
      {"SELECT id FROM t LIMIT 1 INTO @x", "a", "SELECT id FROM t ORDER BY a LIMIT 1 INTO @x"},
      // Lock clauses keep their options.
      {"SELECT * FROM t ORDER BY id FOR SHARE", "a", "SELECT * FROM t ORDER BY a FOR SHARE"},
      {"SELECT * FROM t ORDER BY id FOR UPDATE SKIP LOCKED", "a", "SELECT * FROM t ORDER BY a FOR UPDATE SKIP LOCKED"},
      {"SELECT * FROM t FOR UPDATE WAIT 5", "a", "SELECT * FROM t ORDER BY a FOR UPDATE WAIT 5"},
      {"SELECT * FROM t ORDER BY id LOCK IN SHARE MODE NOWAIT", "", "SELECT * FROM t LOCK IN SHARE MODE NOWAIT"},
      {"SELECT * FROM t ORDER BY id LIMIT 5 PROCEDURE ANALYSE()", "a", "SELECT * FROM t ORDER BY a LIMIT 5 PROCEDURE ANALYSE()"},
      // The ";" that ends the statement.
      {"SELECT * FROM t;", "a", "SELECT * FROM t ORDER BY a ;"},
      {"SELECT * FROM t ORDER BY id; -- the end", "a", "SELECT * FROM t ORDER BY a ; -- the end"},
      // Words that are no marker here: FOR SYSTEM_TIME, names after "." or "@", OFFSET and
      // FETCH without the rest of their clause.
      {"SELECT * FROM t FOR SYSTEM_TIME ALL WHERE x = 1", "a", "SELECT * FROM t FOR SYSTEM_TIME ALL WHERE x = 1 ORDER BY a"},
      {"SELECT t.limit, @into, @@for FROM t ORDER BY t.procedure", "a", "SELECT t.limit, @into, @@for FROM t ORDER BY a"},
      {"SELECT offset FROM t ORDER BY offset, fetch", "a", "SELECT offset FROM t ORDER BY a"},
  });
}

TEST(OrderByRewrite, ClauseAndMarkerNeedNoBlankAroundThem) {
  expectRewrites({
      {"SELECT * FROM t ORDER BY id/**/LIMIT 2", "a", "SELECT * FROM t ORDER BY a LIMIT 2"},
      {"SELECT * FROM t ORDER BY (id)LIMIT 2", "a", "SELECT * FROM t ORDER BY a LIMIT 2"},
      {"SELECT * FROM t ORDER BY (id)LIMIT 2", "", "SELECT * FROM t LIMIT 2"},
      {"SELECT * FROM t ORDER BY 'x'FOR UPDATE", "a", "SELECT * FROM t ORDER BY a FOR UPDATE"},
      {"SELECT * FROM t/**/LIMIT 2", "a", "SELECT * FROM t/**/ ORDER BY a LIMIT 2"},
      {"(SELECT 1)OFFSET 1 ROWS", "a", "(SELECT 1) ORDER BY a OFFSET 1 ROWS"},
      // Comments may stand between the words of the clause and of a marker.
      {"SELECT * FROM t ORDER/**/BY id", "a", "SELECT * FROM t ORDER BY a"},
      {"SELECT * FROM t ORDER -- by what\nBY id FOR /* all */ UPDATE", "a", "SELECT * FROM t ORDER BY a FOR /* all */ UPDATE"},
      {"SELECT * FROM t ORDER BY id OFFSET /* n */ 2 # rows\nROWS", "a", "SELECT * FROM t ORDER BY a OFFSET /* n */ 2 # rows\nROWS"},
      // A "--" that ended the head before a marker without a blank would become a comment.
      {"SELECT 1--LIMIT 1", "a", "SELECT 1--\n ORDER BY a LIMIT 1"},
      {"SELECT 1--ORDER BY 2 LIMIT 1", "", "SELECT 1--\n LIMIT 1"},
  });
}

TEST(OrderByRewrite, ExecutableCommentsAreReadAsTheStatementTheServerRuns) {
  expectRewrites({
      // A marker that is the first thing in the comment: the cut goes before the comment.
      {"SELECT * FROM t ORDER BY id /*!LIMIT 2*/", "a", "SELECT * FROM t ORDER BY a /*!LIMIT 2*/"},
      {"SELECT * FROM t ORDER BY id /*!50100 LIMIT 2 */", "a", "SELECT * FROM t ORDER BY a /*!50100 LIMIT 2 */"},
      {"SELECT * FROM t ORDER BY id/*M! LIMIT 2 */", "", "SELECT * FROM t /*M! LIMIT 2 */"},
      {"SELECT * FROM t ORDER BY id /*M!100500 /* rows */ FETCH FIRST 2 ROWS ONLY */", "a",
       "SELECT * FROM t ORDER BY a /*M!100500 /* rows */ FETCH FIRST 2 ROWS ONLY */"},
      {"SELECT * FROM t /*!LIMIT 2*/", "a", "SELECT * FROM t ORDER BY a /*!LIMIT 2*/"},
      {"SELECT * FROM t /*! */LIMIT 2", "a", "SELECT * FROM t /*! */ ORDER BY a LIMIT 2"},
      // A clause that is: the whole comment belongs to the old clause.
      {"SELECT * FROM t /*!ORDER BY id*/ LIMIT 2", "a", "SELECT * FROM t ORDER BY a LIMIT 2"},
      {"SELECT * FROM t /*M!100500 ORDER BY id */", "a", "SELECT * FROM t ORDER BY a"},
      // Clause and marker, or the place of the new clause, inside one comment that always runs.
      {"SELECT * FROM t /*! ORDER BY id LIMIT 2 */", "a", "SELECT * FROM t /*! ORDER BY a LIMIT 2 */"},
      {"SELECT * FROM t /*!50100 WHERE id > 1 LIMIT 2 */", "a", "SELECT * FROM t /*!50100 WHERE id > 1 ORDER BY a LIMIT 2 */"},
      {"SELECT /*! STRAIGHT_JOIN */ * FROM t ORDER BY id LIMIT 2", "a", "SELECT /*! STRAIGHT_JOIN */ * FROM t ORDER BY a LIMIT 2"},
      // Comments the server skips: MySQL versions from 5.7, a lower-case m, an opener in a comment.
      {"SELECT * FROM t ORDER BY id /*!80000 LIMIT 2 */", "a", "SELECT * FROM t ORDER BY a"},
      {"SELECT * FROM t /*!50700 /* nested */ LIMIT 2 */", "a", "SELECT * FROM t /*!50700 /* nested */ LIMIT 2 */ ORDER BY a"},
      {"SELECT * FROM t ORDER BY id /*m! LIMIT 2 */", "a", "SELECT * FROM t ORDER BY a"},
      {"SELECT * FROM t ORDER BY id /* /*!LIMIT 2 */", "a", "SELECT * FROM t ORDER BY a"},
      {"SELECT * FROM t ORDER BY id /*!LIMIT 2 /*!99999 OFFSET 1 */*/", "a",
       "SELECT * FROM t ORDER BY a /*!LIMIT 2 /*!99999 OFFSET 1 */*/"},
      // Refused: a cut inside a comment that only servers of that version run, or across the
      // comment's edge, would leave the comment open or the marker behind.
      {"SELECT * FROM t ORDER BY id /*M!100500 DESC LIMIT 2 */", "a", nullptr},
      {"SELECT * FROM t /*M!100500 WHERE id > 1 LIMIT 2 */", "a", nullptr},
      {"SELECT * FROM t ORDER BY id /*! DESC LIMIT 2 */", "a", nullptr},
      {"SELECT * FROM t ORDER BY id /*! DESC */ /*! LIMIT 2 */", "a", "SELECT * FROM t ORDER BY a /*! LIMIT 2 */"},
      {"SELECT * FROM t /*! WHERE 1 ORDER BY id */ LIMIT 2", "a", nullptr},
      {"SELECT * FROM t /*! WHERE 1 ORDER BY id */", "", nullptr},
      // One inside another ends at the first "*/", the outer one's then being an error.
      {"SELECT * FROM t /*! WHERE 1 /*! LIMIT 2 */", "a", nullptr},
  });
}

TEST(OrderByRewrite, AnOrderThatCouldReachBeyondItsClauseIsRefused) {
  const char* const refused[] = {
      "v -- newest first", "v --", "v --\tx", "v # newest first", "v /* newest */", "v /*!50100 DESC */", "v */",
      "v; DELETE FROM t", ";", "(v", "v)", "f(v))(g", "'v", "`v", "\"v", "v, 'a''",
      // Closed when backslashes escape, open when they do not, or the other way round.
      "'\\' -- '", "'a\\'b'",
  };
  for (const char* order : refused) {
    EXPECT_EQ(RewriteOrderBy("SELECT * FROM t LIMIT 2", order), std::nullopt) << order;
    EXPECT_EQ(RewriteOrderBy("SELECT * FROM t ORDER BY id", order), std::nullopt) << order;
  }
  expectRewrites({
      // Quoted or not a comment at all.
      {"SELECT * FROM t LIMIT 2", "FIELD(name, 'a;b', '--', \"#\", '/*', ')')", "SELECT * FROM t ORDER BY FIELD(name, 'a;b', '--', \"#\", '/*', ')') LIMIT 2"},
      {"SELECT * FROM t LIMIT 2", "`a -- b` DESC, 'it''s', v--1, a - -b, 'c:\\\\'", "SELECT * FROM t ORDER BY `a -- b` DESC, 'it''s', v--1, a - -b, 'c:\\\\' LIMIT 2"},
      {"SELECT * FROM t LIMIT 2", "a-", "SELECT * FROM t ORDER BY a- LIMIT 2"},
      {"SELECT * FROM t", "(a) * (b)", "SELECT * FROM t ORDER BY (a) * (b)"},
  });
}

TEST(OrderByRewrite, OnlyAQueryIsRunAgain) {
  const char* const notQueries[] = {
      "CALL p()", "call p(1) -- SELECT", "INSERT INTO t VALUES (1) RETURNING id",
      "DELETE FROM t WHERE id = 1 RETURNING id", "REPLACE INTO t SELECT * FROM u RETURNING id",
      "  /* SELECT */ -- SELECT\n CALL p()", "/*!CALL p()*/", "/*M!100500 SELECT */ 1", "SHOW TABLES", "'SELECT'",
      ")", "SELECT * FROM t; DELETE FROM t", "SELECT * FROM t ORDER BY id LIMIT 2; CALL p()", "SELECT 1;;",
  };
  for (const char* base : notQueries) {
    EXPECT_EQ(RewriteOrderBy(base, "a"), std::nullopt) << base;
    EXPECT_EQ(RewriteOrderBy(base, ""), std::nullopt) << base;
  }
  expectRewrites({
      {"WITH x AS (SELECT 1 AS a) SELECT * FROM x", "a", "WITH x AS (SELECT 1 AS a) SELECT * FROM x ORDER BY a"},
      {"with recursive x AS (SELECT 1) SELECT * FROM x ORDER BY 1", "", "with recursive x AS (SELECT 1) SELECT * FROM x"},
      {"VALUES (1), (2)", "1 DESC", "VALUES (1), (2) ORDER BY 1 DESC"},
      {"TABLE t LIMIT 2", "a", "TABLE t ORDER BY a LIMIT 2"},
      {"(SELECT 1) UNION (SELECT 2)", "1", "(SELECT 1) UNION (SELECT 2) ORDER BY 1"},
      {"-- list\n/* all */ select * from t", "a", "-- list\n/* all */ select * from t ORDER BY a"},
      {"/*!99999 CALL p() */ SELECT 1", "a", "/*!99999 CALL p() */ SELECT 1 ORDER BY a"},
      {"/*!SELECT*/ 1", "a", "/*!SELECT*/ 1 ORDER BY a"},
      {"SELECT 'CALL p(); DELETE FROM t'", "a", "SELECT 'CALL p(); DELETE FROM t' ORDER BY a"},
      {"SELECT (SELECT 1; 2)", "a", "SELECT (SELECT 1; 2) ORDER BY a"},
  });
}

// Deep nesting and long runs of quotes, comment openers or near-keywords are read in one pass.
TEST(OrderByRewrite, PathologicalTextsTakeLinearTime) {
  const std::size_t n = 1'000'000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RewriteOrderBy(std::string(n, '('), "a"), std::string(n, '(') + " ORDER BY a");
  // After SELECT, so that the text is a query and read to its end.
  EXPECT_EQ(RewriteOrderBy("SELECT " + std::string(n, ')') + " ORDER BY b", "a"),
            "SELECT " + std::string(n, ')') + " ORDER BY a");
  for (const char* unit : {"'", "\"", "`", "\\", "/*", "*/", "-- ", "#", "(", "ORDER ", "FOR ", "LOCK IN SHARE ", "\n",
                           "/*!*/", "/*!1 */", "/*!99999 /**/", "OFFSET 1 ", "FETCH ", "FOR /**/ ", "LOCK IN -- x\n SHARE "}) {
    std::string base = "SELECT ";
    while (base.size() < n) base += unit;
    const std::string rewritten = RewriteOrderBy(base, "a").value_or("");
    EXPECT_GE(rewritten.size(), base.size()) << unit;
    EXPECT_EQ(rewritten.compare(0, base.size(), base), 0) << unit;
  }
  std::string base = "SELECT * FROM t ORDER BY x";
  while (base.size() < n) base += " FOR LOCK IN SHARE PROCEDURE OFFSET FETCH FROM";
  base += " LIMIT 1";
  EXPECT_EQ(RewriteOrderBy(base, "a"), "SELECT * FROM t ORDER BY a LIMIT 1");
  std::string order = "a";
  while (order.size() < n) order += " + FIELD(b, 'x', \"y\", `z`)";
  EXPECT_EQ(RewriteOrderBy("SELECT 1", order), "SELECT 1 ORDER BY " + order);
  // Far below what a quadratic reading of a million characters would take, even sanitized.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The rewritten texts run on the server and sort as asked: the clause lands in the statement,
// not in a comment or a subquery, and the kept markers still work.
class OrderByRewriteServerTest : public testsupport::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    connection_.reset(testsupport::rawConnect());
    ASSERT_NE(connection_, nullptr);
    ASSERT_EQ(mysql_query(connection_.get(), "CREATE OR REPLACE TABLE order_rewrite (id INT, name CHAR(1))"), 0)
        << mysql_error(connection_.get());
    ASSERT_EQ(mysql_query(connection_.get(),
                          "INSERT INTO order_rewrite VALUES (1,'c'),(2,'e'),(3,'a'),(4,'d'),(5,'b')"),
              0)
        << mysql_error(connection_.get());
  }
  void TearDown() override {
    if (connection_) mysql_query(connection_.get(), "DROP TABLE IF EXISTS order_rewrite");
  }

  // The first column of every row, joined by ",", or the server's error.
  std::string ids(const std::string& sql) {
    if (mysql_query(connection_.get(), sql.c_str()) != 0) return std::string("error: ") + mysql_error(connection_.get());
    MYSQL_RES* result = mysql_store_result(connection_.get());
    if (result == nullptr) return "no result";
    std::string out;
    while (MYSQL_ROW row = mysql_fetch_row(result)) out += (out.empty() ? "" : ",") + std::string(row[0]);
    mysql_free_result(result);
    return out;
  }

  testsupport::RawConnection connection_;
};

TEST_F(OrderByRewriteServerTest, RewrittenTextsSortOnTheServer) {
  const Case cases[] = {
      {"SELECT id FROM order_rewrite", "name", "3,5,1,4,2"},
      {"SELECT id FROM order_rewrite -- all rows", "name DESC", "2,4,1,5,3"},
      {"SELECT id FROM order_rewrite # all rows", "name", "3,5,1,4,2"},
      {"SELECT id FROM order_rewrite --", "name", "3,5,1,4,2"},
      {"SELECT id\nFROM order_rewrite\nORDER BY id\nLIMIT 3", "name", "3,5,1"},
      {"SELECT id FROM order_rewrite -- by id\nORDER BY id LIMIT 2", "name DESC", "2,4"},
      {"SELECT id FROM order_rewrite # first three\nLIMIT 3", "name", "3,5,1"},
      {"SELECT id FROM order_rewrite ORDER\n  BY id DESC /* newest */ LIMIT 5", "name", "3,5,1,4,2"},
      {"SELECT x.id FROM (SELECT id, name FROM order_rewrite ORDER BY id LIMIT 4) x", "x.name", "3,1,4,2"},
      {"SELECT id FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS n FROM order_rewrite) x", "n DESC",
       "5,4,3,2,1"},
      {"SELECT id FROM order_rewrite WHERE name <> 'ORDER BY id' LIMIT 10", "name", "3,5,1,4,2"},
      {"SELECT id FROM order_rewrite ORDER BY id FOR UPDATE", "name", "3,5,1,4,2"},
      {"SELECT id FROM order_rewrite LOCK IN SHARE MODE", "name DESC", "2,4,1,5,3"},
      {"(SELECT id, name FROM order_rewrite WHERE id < 3) UNION "
       "(SELECT id, name FROM order_rewrite WHERE id >= 3 ORDER BY id LIMIT 10)",
       "name", "3,5,1,4,2"},
      // Removing a clause keeps the marker working, also after a line comment.
      {"SELECT COUNT(*) FROM order_rewrite -- all\nORDER BY 1 LIMIT 0", "", ""},
      {"SELECT id FROM order_rewrite WHERE id = 4 -- by id\nORDER BY id LIMIT 1", "", "4"},
  };
  for (const Case& c : cases) {
    const std::string sql = RewriteOrderBy(c.base, c.order).value_or("refused");
    EXPECT_EQ(ids(sql), c.expected) << sql;
  }
}

// In a NO_BACKSLASH_ESCAPES session 'C:\' is closed, and the new clause must not land in the
// comment that follows the marker.
TEST_F(OrderByRewriteServerTest, AQuoteIsReadInTheSessionsBackslashMode) {
  ASSERT_EQ(mysql_query(connection_.get(), "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"), 0);
  const std::string base = "SELECT id FROM order_rewrite WHERE name <> 'C:\\' ORDER BY id LIMIT 2 # first two";
  EXPECT_EQ(RewriteOrderBy(base, "name"), std::nullopt);
  const std::string sql = RewriteOrderBy(base, "name", sqltext::Backslash::Literal).value_or("refused");
  EXPECT_EQ(ids(sql), "3,5") << sql;
}

}  // namespace
