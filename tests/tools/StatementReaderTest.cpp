// How adosql cuts its input into statements and client commands, without a server: each case
// is input text and the items read from it, in order.

#include "tools/adosql/input/StatementReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using adosql::StatementReader;

using Kind = StatementReader::Item::Kind;

// An item as a line of text: "S3: SELECT 1" (statement from line 3), "V2: ..." (vertical),
// "C1 source: a.sql" (command and argument), "E1" (empty), "X1: text" (error).
std::string describe(const StatementReader::Item& item) {
  // item.line is where the item's text begins, counting from 1.
  const std::string line = std::to_string(item.line);
  switch (item.kind) {
    case Kind::Statement:
      // vertical marks a statement ended by \G.
      return (item.vertical ? "V" : "S") + line + ": " + item.text;
    case Kind::Command:
      return "C" + line + " " + item.command + ": " + item.text;
    case Kind::Empty:
      return "E" + line;
    case Kind::Error:
      return "X" + line + ": " + item.text;
  }
  // Reached only for a kind value outside the four named above.
  return "?";
}

// Feeds the text one line at a time, without its line feed, as Line takes input, then lets Finish
// hand over whatever is still open. escapes sets the backslash mode before the first line.
std::vector<std::string> read(const std::string& text, bool escapes = true) {
  StatementReader reader;
  reader.SetBackslashEscapes(escapes);
  std::vector<StatementReader::Item> items;
  // at <= size makes a text that ends in a line feed give one last empty line: "a\n" gives "a" and
  // then "". "a\nb" gives "a" and "b" and stops at at = 4.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    reader.Line(std::string_view(text).substr(at, end - at), items);
    at = end + 1;
  }
  reader.Finish(items);
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}

// what labels a failing case; items holds the expected describe() lines, in order.
struct Case {
  const char* what;
  std::string input;
  std::vector<std::string> items;
};

TEST(StatementReaderTest, StatementsEndAtTheDelimiterOutsideQuotesAndComments) {
  const Case cases[] = {
      {"a statement goes on over lines", "DELETE FROM orders\nWHERE id = 5;", {"S1: DELETE FROM orders\nWHERE id = 5"}},
      {"several on a line", "SELECT 1; SELECT 2;SELECT 3", {"S1: SELECT 1", "S1: SELECT 2", "S1: SELECT 3"}},
      {"the last one needs no delimiter", "SELECT 1;\nSELECT\n2", {"S1: SELECT 1", "S2: SELECT\n2"}},
      {"quotes hide the delimiter",
       "SELECT 'a;b', \"c;d\", `e;f`;",
       {"S1: SELECT 'a;b', \"c;d\", `e;f`"}},
      {"escaped and doubled quotes", "SELECT 'it\\'s;', 'x'';y';", {"S1: SELECT 'it\\'s;', 'x'';y'"}},
      {"a backtick has no escape", "SELECT `a\\`;", {"S1: SELECT `a\\`"}},
      {"a quote over lines", "SELECT 'two\nlines;';\n", {"S1: SELECT 'two\nlines;'"}},
      {"comments before a statement are dropped",
       "-- a comment; not sent\n# another;\n/* a block;\ncomment */ SELECT 1;",
       {"S4: SELECT 1"}},
      {"comments inside a statement are kept", "SELECT 1 -- one;\n+ 2 # two;\n;", {"S1: SELECT 1 -- one;\n+ 2 # two;"}},
      {"--x is no comment inside a statement", "SELECT 5 --1;", {"S1: SELECT 5 --1"}},
      {"executable comments are SQL",
       "/*!40101 SET @a = 1 */;\n/*M!100100 SET @b = 2 */;",
       {"S1: /*!40101 SET @a = 1 */", "S2: /*M!100100 SET @b = 2 */"}},
      {"only comments: nothing", "-- nothing\n/* at all */\n", {}},
      {"a stray delimiter", "SELECT 1;;\n;", {"S1: SELECT 1", "E1", "E2"}},
      {"\\g and \\G end a statement", "SELECT 1\\g SELECT 2\\G\nSELECT\n3 \\G", {"S1: SELECT 1", "V1: SELECT 2", "V2: SELECT\n3"}},
      {"\\N is the server's NULL", "SELECT \\N;", {"S1: SELECT \\N"}},
      {"a byte order mark is not text", "\xEF\xBB\xBFSELECT 1;", {"S1: SELECT 1"}},
      {"zero bytes stay", std::string("SELECT '\0';", 11), {std::string("S1: SELECT '\0'", 14)}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.input), c.items) << c.what;
}

TEST(StatementReaderTest, DelimiterChangesWhatEndsAStatement) {
  const Case cases[] = {
      {"a procedure body",
       "DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END//\nDELIMITER ;\nCALL p();",
       {"S2: CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "S4: CALL p()"}},
      {"mariadb-dump's ;;", "delimiter ;;\nCREATE TRIGGER t BEGIN SET @a = 1; END ;;\ndelimiter ;\nSELECT 1;",
       {"S2: CREATE TRIGGER t BEGIN SET @a = 1; END", "S4: SELECT 1"}},
      {"quoted", "DELIMITER '$$'\nSELECT 1$$", {"S2: SELECT 1"}},
      {"\\d", "\\d //\nSELECT 1//", {"S2: SELECT 1"}},
      {"none given", "DELIMITER\nSELECT 1;",
       {"X1: DELIMITER must be followed by a 'delimiter' character or string", "S2: SELECT 1"}},
      {"a backslash", "DELIMITER \\\\\nSELECT 1;", {"X1: DELIMITER cannot contain a backslash character", "S2: SELECT 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.input), c.items) << c.what;
}

TEST(StatementReaderTest, ClientCommandsAsTheClientRecognisesThem) {
  const Case cases[] = {
      {"long forms alone on a line", "quit\nexit\nHELP\n?\nrehash\nwarnings\nnowarning",
       {"C1 quit: ", "C2 exit: ", "C3 help: ", "C4 ?: ", "C5 rehash: ", "C6 warnings: ", "C7 nowarning: "}},
      {"a delimiter may end one", "quit;\nsource a b.sql ;", {"C1 quit: ", "C2 source: a b.sql"}},
      {"arguments", "source /tmp/x.sql\nuse shop\npager less -S\nhelp select",
       {"C1 source: /tmp/x.sql", "C2 use: shop", "C3 pager: less -S", "C4 help: select"}},
      {"a long form that takes no argument must stand alone", "quit now;", {"S1: quit now"}},
      {"only at the start of a statement", "SELECT 1,\nquit;", {"S1: SELECT 1,\nquit"}},
      {"a statement that is one", "SELECT 1; source a.sql; SELECT 2;",
       {"S1: SELECT 1", "C1 source: a.sql", "S1: SELECT 2"}},
      {"short forms anywhere", "SELECT 1 \\W;\n\\q", {"C1 warnings: ", "S1: SELECT 1", "C2 quit: "}},
      {"a short form's argument runs to the delimiter", "\\. a.sql; SELECT 1;", {"C1 source: a.sql", "S1: SELECT 1"}},
      {"\\c clears the statement", "SELECT 1,\n2 \\c SELECT 3;", {"S2: SELECT 3"}},
      {"\\p prints it", "SELECT 1 \\p;", {"C1 print: SELECT 1 ", "S1: SELECT 1"}},
      {"not inside quotes or comments", "SELECT '\\q', \"\\G\" /* \\q */;", {"S1: SELECT '\\q', \"\\G\" /* \\q */"}},
      {"an unknown one", "SELECT 1 \\j;", {"X1: Unknown command '\\j'.", "S1: SELECT 1"}},
      {"an unknown one counts from where its statement starts", "\nSELECT 1,\n2 \\j;",
       {"X2: Unknown command '\\j'.", "S2: SELECT 1,\n2"}},
      {"mariadb-dump's sandbox switch",
       "/*M!999999\\- enable the sandbox mode */\n-- MariaDB dump\n/*!40101 SET NAMES utf8mb4 */;",
       {"C1 sandbox: ", "S1: /*M!999999 enable the sandbox mode */\n-- MariaDB dump\n/*!40101 SET NAMES utf8mb4 */"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.input), c.items) << c.what;
}

// Pending, OpenQuote and InComment report what the reader holds between lines.
TEST(StatementReaderTest, PromptStateAndClear) {
  StatementReader reader;
  std::vector<StatementReader::Item> items;
  reader.Line("SELECT 'open", items);
  EXPECT_TRUE(reader.Pending());
  EXPECT_EQ(reader.OpenQuote(), '\'');
  // Clear drops the open quote, so the next line opens a comment instead of continuing the string.
  reader.Clear();
  EXPECT_FALSE(reader.Pending());
  reader.Line("/* a comment", items);
  EXPECT_TRUE(reader.InComment());
  // The closed comment before SELECT is dropped, so the only item's text is SELECT 1.
  reader.Line("*/ SELECT 1;", items);
  EXPECT_FALSE(reader.Pending());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "SELECT 1");
}

TEST(StatementReaderTest, AMillionCharacterLine) {
  const std::string big = "SELECT '" + std::string(1000000, 'x') + "';";
  const auto items = read(big);
  ASSERT_EQ(items.size(), 1u);
  // describe adds "S1: " and the reader drops the ";", so the 1,000,010-character input gives a
  // 1,000,013-character line.
  EXPECT_EQ(items[0].size(), big.size() - 1 + 4);
}

// Where a quote ends depends on the session's backslash mode: the reader reads in the one it is
// told, and a statement that changes it changes how the rest of its line reads.
TEST(StatementReaderTest, QuotesEndAsTheSessionsBackslashModeEndsThem) {
  // escapes is what the reader gives with backslash escapes on; literal is what it gives with them
  // off.
  struct ModeCase {
    const char* what;
    std::string input;
    std::vector<std::string> escapes, literal;
  } cases[] = {
      {"a backslash before the closing quote", "INSERT INTO t VALUES ('C:\\temp\\');\nSELECT 2;",
       {"S1: INSERT INTO t VALUES ('C:\\temp\\');\nSELECT 2;"},
       {"S1: INSERT INTO t VALUES ('C:\\temp\\')", "S2: SELECT 2"}},
      {"an escaped quote", "SELECT 'it\\'s;', 1;", {"S1: SELECT 'it\\'s;', 1"}, {"S1: SELECT 'it\\'s", "S1: ', 1;"}},
      {"double quotes alike", "SELECT \"a\\\";\";", {"S1: SELECT \"a\\\";\""}, {"S1: SELECT \"a\\\"", "S1: \";"}},
      {"never in backticks", "SELECT `a\\`;", {"S1: SELECT `a\\`"}, {"S1: SELECT `a\\`"}},
  };
  // In escape mode 'C:\temp\' never closes, so the rest of the input, delimiters and all, becomes
  // one statement that Finish sends still open. Read literally, the quote closes and two
  // statements follow.
  for (const ModeCase& c : cases) {
    EXPECT_EQ(read(c.input, true), c.escapes) << c.what;
    EXPECT_EQ(read(c.input, false), c.literal) << c.what;
  }

  // The sink runs each statement before the rest of the line is read, as the server would.
  StatementReader reader;
  std::vector<std::string> got;
  // The sink gets each item as soon as it ends, and returning true goes on. Changing the mode
  // inside the sink makes 'C:\' close at its quote; after sql_mode='', the ";" inside 'it\'s;'
  // stays in the string.
  const StatementReader::Sink sink = [&](const StatementReader::Item& item) {
    got.push_back(describe(item));
    if (item.text.starts_with("SET sql_mode")) reader.SetBackslashEscapes(item.text.find("NO_BACKSLASH") == std::string::npos);
    return true;
  };
  reader.Line("SET sql_mode='NO_BACKSLASH_ESCAPES'; SELECT 'C:\\'; SET sql_mode=''; SELECT 'it\\'s;';", sink);
  reader.Finish(sink);
  EXPECT_EQ(got, (std::vector<std::string>{"S1: SET sql_mode='NO_BACKSLASH_ESCAPES'", "S1: SELECT 'C:\\'",
                                           "S1: SET sql_mode=''", "S1: SELECT 'it\\'s;'"}));
}

TEST(StatementReaderTest, ASinkThatSaysStopDropsTheRestOfTheLine) {
  StatementReader reader;
  std::vector<std::string> got;
  const StatementReader::Sink sink = [&](const StatementReader::Item& item) {
    got.push_back(describe(item));
    // Returning false at the command drops the rest of the line: SELECT 2 never arrives and
    // nothing is left pending.
    return item.kind != Kind::Command;
  };
  reader.Line("SELECT 1; quit; SELECT 2;", sink);
  EXPECT_EQ(got, (std::vector<std::string>{"S1: SELECT 1", "C1 quit: "}));
  EXPECT_FALSE(reader.Pending());
  reader.Line("SELECT 3;", sink);
  EXPECT_EQ(got.back(), "S2: SELECT 3") << "the next line is read again";
}

// A block comment the input never closes is dropped with what it holds, as the `mariadb`
// client drops it; the statement before it runs. An executable comment is statement text, and
// goes to the server as it stands.
TEST(StatementReaderTest, ACommentOpenAtTheEndIsDropped) {
  // An unclosed block comment is cut off along with all it holds, while an unclosed executable
  // comment or quote stays in the statement that Finish hands over.
  const Case cases[] = {
      {"after a statement", "SELECT 1;\n/* never closed\nSELECT 2;", {"S1: SELECT 1"}},
      {"inside one", "SELECT 5 AS b /* never closed\nSELECT 2;\n", {"S1: SELECT 5 AS b"}},
      {"a comment closed before it stays", "SELECT /* one */ 5 /* two\n", {"S1: SELECT /* one */ 5"}},
      {"a hint", "SELECT /*+ never closed", {"S1: SELECT"}},
      {"an executable one is SQL", "SELECT 5 /*!40101 , 6\n", {"S1: SELECT 5 /*!40101 , 6"}},
      {"an open quote is sent", "SELECT 'open\n", {"S1: SELECT 'open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.input), c.items) << c.what;
}

}  // namespace
