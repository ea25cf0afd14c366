// adosql driven as a user drives it: the built program run with arguments and standard input
// against the test server, its output compared with the text expected.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "tools/ProgramRun.h"

namespace {

using Args = std::vector<std::string>;
using Outcome = tooltest::ProgramOutcome;

// How the program runs: with the environment of this process, a character type that is not
// UTF-8 (the program must choose a UTF-8 one itself), a terminal that is dumb, and the variables
// given.
tooltest::RunOptions childRun(const Args& extra = {}) { return tooltest::DumbTerminalRun({"LANG"}, extra); }

// Runs adosql with the arguments, writes the input to its standard input and collects both
// outputs until it ends (or a minute has passed).
Outcome run(const Args& args, const std::string& input = "", const Args& env = {}) {
  tooltest::RunOptions options = childRun(env);
  options.input = input;
  options.deadline = std::chrono::seconds(60);
  return tooltest::RunProgram(ADOSQL_PROGRAM, args, options);
}

// Whether the text holds a byte that a terminal acts on, other than the line break.
bool holdsControlBytes(std::string_view text) {
  for (const char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
  return false;
}

class AdosqlTest : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    testsupport::RawConnection raw(testsupport::rawConnectUtf8());
    ASSERT_TRUE(raw);
    for (const char* sql : {
             "DROP TABLE IF EXISTS t_adosql",
             "CREATE TABLE t_adosql (id INT, name VARCHAR(20), price DECIMAL(10,2), born DATE, "
             "seen DATETIME, stamp TIMESTAMP NULL, note VARCHAR(40)) CHARSET utf8mb4",
             "INSERT INTO t_adosql VALUES "
             "(1, 'Иван Петров', 12.5, '1990-05-17', '2024-01-02 03:04:05', '2024-01-02 03:04:05', 'ok'), "
             "(2, '東京', 1234, NULL, NULL, NULL, NULL), "
             "(10, NULL, NULL, '2000-12-31', '1999-12-31 23:59:59', NULL, 'a, \"b\"\nc')",
         })
      ASSERT_EQ(mysql_query(raw.get(), sql), 0) << mysql_error(raw.get());
  }

  // The connection string without user and password, which go to options.
  std::string target() const {
    return "SERVER=" + settings().host + ";PORT=" + std::to_string(settings().port) +
           ";DATABASE=" + settings().database;
  }
  Args login() const { return {"--user=" + settings().user, "--password=" + settings().password}; }

  // adosql with the options, logged in, running the SQL given as its argument.
  Outcome sql(const std::string& statements, const Args& options = {}) {
    Args args = options;
    for (const auto& a : login()) args.push_back(a);
    args.push_back(target());
    args.push_back(statements);
    return run(args);
  }
  // adosql with the options, logged in, reading statements from standard input.
  Outcome input(const std::string& text, const Args& options = {}, const Args& env = {}) {
    Args args = options;
    for (const auto& a : login()) args.push_back(a);
    args.push_back(target());
    return run(args, text, env);
  }
};

}  // namespace

TEST_F(AdosqlTest, ResultIsAnAlignedTable) {
  const Outcome o = sql("SELECT id, name, price, born, seen, note FROM t_adosql ORDER BY id", {"-t"});
  // Widths by what a terminal shows: Cyrillic takes one column a letter, 東京 two; numbers
  // right-aligned; values and names as the server sent them, NULL as NULL; control characters
  // escaped.
  EXPECT_EQ(o.out,
            "id | name        |   price | born       | seen                | note\n"
            "---+-------------+---------+------------+---------------------+----------\n"
            " 1 | Иван Петров |   12.50 | 1990-05-17 | 2024-01-02 03:04:05 | ok\n"
            " 2 | 東京        | 1234.00 | NULL       | NULL                | NULL\n"
            "10 | NULL        |    NULL | 2000-12-31 | 1999-12-31 23:59:59 | a, \"b\"\\nc\n"
            "(3 rows)\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST_F(AdosqlTest, DateTimeModesChooseHowDateTimesAreShown) {
  // Values are printed as stored whatever the modes; --as-read shows what they make an
  // application read.
  const Outcome exact =
      sql("SELECT seen, stamp FROM t_adosql WHERE id <= 2 ORDER BY id", {"-t", "--datetime=ASDATE"});
  EXPECT_EQ(exact.out,
            "seen                | stamp\n"
            "--------------------+--------------------\n"
            "2024-01-02 03:04:05 | 2024-01-02 03:04:05\n"
            "NULL                | NULL\n"
            "(2 rows)\n");
  struct Case {
    Args options;
    std::string expected;
  } cases[] = {
      {{},
       "SEEN                | STAMP\n"
       "--------------------+--------------------\n"
       "2024-01-02 03:04:05 | 2024-01-02 03:04:05\n"
       "    -  -   00:00:00 |     -  -   00:00:00\n"
       "(2 rows)\n"},
      {{"--datetime=asdate", "--timestamp=ASSTRING"},
       "SEEN       | STAMP\n"
       "-----------+--------------------\n"
       "2024-01-02 | 2024-01-02 03:04:05\n"
       "    -  -   |\n"
       "(2 rows)\n"},
      {{"--datetime=ASSTRING", "--timestamp=AsDate"},
       "SEEN                | STAMP\n"
       "--------------------+-----------\n"
       "2024-01-02 03:04:05 | 2024-01-02\n"
       "                    |     -  -\n"
       "(2 rows)\n"},
  };
  for (const Case& c : cases) {
    Args options = c.options;
    options.push_back("--as-read");
    options.push_back("-t");
    const Outcome o = sql("SELECT seen, stamp FROM t_adosql WHERE id <= 2 ORDER BY id", options);
    EXPECT_EQ(o.out, c.expected) << testing::PrintToString(c.options);
    EXPECT_EQ(o.status, 0) << o.err;
  }
}

TEST_F(AdosqlTest, CsvQuotesAsRfc4180AndTsvEscapes) {
  const std::string query = "SELECT id, name, note FROM t_adosql ORDER BY id";
  const Outcome csv = sql(query, {"--format=csv"});
  EXPECT_EQ(csv.out,
            "id,name,note\r\n"
            "1,Иван Петров,ok\r\n"
            "2,東京,\r\n"
            "10,,\"a, \"\"b\"\"\nc\"\r\n");
  EXPECT_EQ(csv.status, 0) << csv.err;

  const Outcome tsv = sql(query + "; SELECT CONCAT('x', CHAR(9), 'y\\\\z') AS t", {"-f", "tsv"});
  EXPECT_EQ(tsv.out,
            "id\tname\tnote\n"
            "1\tИван Петров\tok\n"
            "2\t東京\t\\N\n"
            "10\t\\N\ta, \"b\"\\nc\n"
            "t\n"
            "x\\ty\\\\z\n");
  EXPECT_EQ(tsv.status, 0) << tsv.err;
}

TEST_F(AdosqlTest, OtherStatementsReportTheRowsTheyChanged) {
  const std::string statements =
      "UPDATE t_adosql SET price = price + 1 WHERE id < 10;\n"
      "DELETE FROM t_adosql WHERE id = 99;\n"
      "CREATE TEMPORARY TABLE t_adosql_tmp (a INT); INSERT INTO t_adosql_tmp VALUES (1)\n;\n"
      "SELECT COUNT(*) AS n FROM t_adosql WHERE id < 10\n";
  const Outcome table = input(statements, {"-t"});
  EXPECT_EQ(table.out,
            "(2 rows affected)\n"
            "(0 rows affected)\n"
            "(0 rows affected)\n"
            "(1 row affected)\n"
            "n\n"
            "-\n"
            "2\n"
            "(1 row)\n");
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 0);

  // CSV keeps standard output for the results; the counts go to standard error.
  const Outcome csv = input(statements, {"--format=csv"});
  EXPECT_EQ(csv.out, "n\r\n2\r\n");
  EXPECT_EQ(csv.err, "(2 rows affected)\n(0 rows affected)\n(0 rows affected)\n(1 row affected)\n");
  EXPECT_EQ(csv.status, 0);
}

TEST_F(AdosqlTest, AFailedStatementPrintsItsErrorAndWithForceTheRestRun) {
  const std::string missing = "Table '" + settings().database + ".nope' doesn't exist\n";

  const Outcome piped = input("SELECT 1 AS a;\nSELECT * FROM nope;\nSELECT 2 AS b;\n", {"-t", "--force"});
  EXPECT_EQ(piped.out, "a\n-\n1\n(1 row)\nb\n-\n2\n(1 row)\n");
  EXPECT_EQ(piped.err, "ERROR 1146 (42S02) at line 2: " + missing);
  EXPECT_EQ(piped.status, 1);

  const Outcome given = sql("SELECT * FROM nope");
  EXPECT_EQ(given.out, "");
  EXPECT_EQ(given.err, "ERROR 1146 (42S02) at line 1: " + missing);
  EXPECT_EQ(given.status, 1);
}

TEST_F(AdosqlTest, AFailedConnectionPrintsItsErrorAndNeverThePassword) {
  const std::string wrong = "wrong-Secret-4711";
  const Outcome o = run({"-u", settings().user, "-p" + wrong, target(), "SELECT 1"});
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("ERROR 1045 (28000): Access denied for user ")) << o.err;
  EXPECT_EQ(o.err.find(wrong), std::string::npos) << o.err;
  EXPECT_EQ(o.status, 1);
}

TEST_F(AdosqlTest, StatementsFromStandardInput) {
  const Outcome o = input(
      "SELECT 1 AS a; SELECT 'x;y' AS b;\r\n"
      "-- a comment line; nothing is sent\n"
      "\n"
      "/* a block\n"
      "comment */ SELECT (1 +\n"
      "2) AS c;\n"
      "SELECT 'two\n"
      "lines' AS d;   # a comment after it\n"
      "SELECT 3 AS e",  // the last line without its line break or delimiter
      {"-t"});
  EXPECT_EQ(o.out,
            "a\n-\n1\n(1 row)\n"
            "b\n---\nx;y\n(1 row)\n"
            "c\n-\n3\n(1 row)\n"
            "d\n----------\ntwo\\nlines\n(1 row)\n"
            "e\n-\n3\n(1 row)\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST_F(AdosqlTest, ControlCharactersFromTheServerAreShownAsEscapes) {
  const Outcome o =
      sql("SELECT CONCAT('a', CHAR(27), '[2J', CHAR(7), 'b') AS v, "
          "CONCAT('<', _utf8mb4 0xE280AE, '>') AS w, 0x41FF42 AS x, 'ok' AS y",
          {"-t"});
  EXPECT_EQ(o.out,
            "v             | w        | x   | y\n"
            "--------------+----------+-----+---\n"
            "a\\x1B[2J\\x07b | <\\u202E> | A\uFFFDB | ok\n"
            "(1 row)\n");
  EXPECT_FALSE(holdsControlBytes(o.out));
  EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(AdosqlTest, ALongResultKeepsTheWidthsOfItsFirstRows) {
  // The widths come from the first 200 rows; a wider value after them is printed whole.
  const Outcome o = sql("SELECT IF(seq = 250, 'wider than the rest', 'x') AS v, seq FROM seq_1_to_250", {"-t"});
  EXPECT_EQ(o.out.substr(0, 27), "v | seq\n--+----\nx |   1\nx |");
  EXPECT_NE(o.out.find("x | 249\nwider than the rest | 250\n(250 rows)\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(AdosqlTest, QueryLogHoldsTheStatements) {
  char pattern[] = "/tmp/adosql-log.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string drive = pattern;
  const Outcome o =
      input("SELECT 1 AS one;\nSELECT 2 AS two;\n", {"--log-query"}, {"ADOMYSQL_DRIVE_C=" + drive});
  EXPECT_EQ(o.status, 0) << o.err;
  std::ifstream log(drive + "/MyQuery.log", std::ios::binary);
  std::stringstream content;
  content << log.rdbuf();
  EXPECT_EQ(content.str(), "SELECT 1 AS one\r\nSELECT 2 AS two\r\n");
  std::filesystem::remove_all(drive);
}

// Needs no server.
TEST(AdosqlCommandLineTest, HelpAndVersion) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.out.substr(0, help.out.find('\n') + 1), "Usage: adosql [options] [CONNECTION | DATABASE] [SQL]\n");
  for (const char* option :
       {"--user", "--password", "--format", "--vertical", "--null", "--as-read", "--datetime", "--timestamp",
        "--log-query", "--browse", "--force"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);

  const Outcome version = run({"-V"});
  EXPECT_TRUE(std::regex_match(version.out, std::regex("adosql [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
  EXPECT_EQ(version.status, 0);
}

TEST(AdosqlCommandLineTest, AWrongCommandLineIsRefused) {
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"--bogus", "x"}, "unknown option '--bogus'"},
      {{"-z", "x"}, "unknown option '-z'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"x", "--format"}, "option '--format' needs a value"},
      {{"--format=yaml", "x"}, "unknown format 'yaml' (table, vertical, csv, tsv, json, jsonl, html or xml)"},
      {{"--datetime=now", "x"}, "unknown mode 'now' for --datetime (ASDATETIME, ASDATE or ASSTRING)"},
      {{"-u"}, "option '-u' needs a value"},
      {{"x", "SELECT 1", "SELECT 2"}, "too many arguments: a connection string and one SQL text at most"},
      {{"--browse=SELECT 1", "x", "SELECT 2"}, "--browse takes the statement to browse; give no other SQL"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.err, "adosql: " + c.message + "\nTry 'adosql --help' for more.\n")
        << testing::PrintToString(c.args);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 2);
  }
}

// The password asked for on the terminal is not echoed, and the statements typed there run
// with line editing.
TEST_F(AdosqlTest, PasswordPromptAndTypedStatementsOnATerminal) {
  std::vector<std::string> argv{ADOSQL_PROGRAM, "-u", settings().user, "-p", target()};
  std::vector<std::string> envp = tooltest::ChildEnvironment(childRun({"ADOSQL_HISTFILE=/dev/null"}));
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execve(ADOSQL_PROGRAM, tooltest::ExecArray(argv).data(), tooltest::ExecArray(envp).data());
    _exit(127);
  }

  std::string screen;
  std::size_t seen = 0;  // what waitFor has matched so far
  // Reads until the text appears after what was matched before; false after 30 seconds or at
  // the terminal's end.
  auto waitFor = [&](std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t at; (at = screen.find(text, seen)) == std::string::npos;) {
      pollfd p{master, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 1000) < 0) return false;
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen.append(buffer, std::size_t(n));
    }
    seen = screen.find(text, seen) + text.size();
    return true;
  };
  auto type = [&](const std::string& text) {
    return write(master, text.data(), text.size()) == ssize_t(text.size());
  };

  EXPECT_TRUE(waitFor("Enter password: ")) << screen;
  EXPECT_TRUE(type(settings().password + "\n"));
  EXPECT_TRUE(waitFor("adosql> ")) << screen;
  EXPECT_TRUE(type("SELECT 6 * 7 AS answer;\n"));
  EXPECT_TRUE(waitFor("(1 row)")) << screen;
  EXPECT_TRUE(waitFor("adosql> ")) << screen;
  EXPECT_TRUE(type("\x04"));                            // end of input
  EXPECT_FALSE(waitFor("\x01")) << "reads to the end";  // what is left, until the program ends
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);

  EXPECT_NE(screen.find("answer\r\n------\r\n    42\r\n(1 row)\r\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(settings().password), std::string::npos) << "the password was echoed: " << screen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << screen;
}
