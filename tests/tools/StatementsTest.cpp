// adosql reading scripts as the `mariadb` client reads them, against the test server: scripts
// and dumps give the same tables as that client gives, a batch stops at its first failure,
// every result of a CALL is printed, source refuses what is not a file, and Ctrl-C stops the
// running statement on the server.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "support/TcpRelay.h"
#include "tools/ProgramRun.h"
#include "tools/adosql/input/History.h"
#include "tools/adosql/session/Cancel.h"

namespace {

using adosql::Cancel;

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

using Outcome = tooltest::ProgramOutcome;

// How the programs run: with the environment of this process, a character type that is not
// UTF-8, a terminal that is dumb, no history file unless one is given, and the variables given.
tooltest::RunOptions childRun(const Args& extraEnv = {}) {
  return tooltest::DumbTerminalRun({"ADOSQL_HISTFILE"}, extraEnv);
}

// Runs a program with the arguments and standard input given, collecting both outputs; with
// interruptAfter, sends it SIGINT once that time has passed. Killed after two minutes.
Outcome spawn(const std::string& program, const Args& args, const std::string& input = "",
              std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt,
              const Args& extraEnv = {}) {
  tooltest::RunOptions options = childRun(extraEnv);
  options.input = input;
  options.interruptAfter = interruptAfter;
  options.deadline = std::chrono::seconds(120);
  return tooltest::RunProgram(program, args, options);
}

std::string fileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StatementsTest : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    raw_.reset(testsupport::rawConnectUtf8());
    ASSERT_TRUE(raw_);
    char pattern[] = "/tmp/adosql-statements.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  void exec(const std::string& sql) { ASSERT_EQ(mysql_query(raw_.get(), sql.c_str()), 0) << mysql_error(raw_.get()) << sql; }
  // Every row of a query, a row a line, fields separated by tabs, NULL as \N.
  std::string rows(const std::string& sql) {
    if (mysql_query(raw_.get(), sql.c_str()) != 0) return std::string("<") + mysql_error(raw_.get()) + ">";
    MYSQL_RES* res = mysql_store_result(raw_.get());
    std::string text;
    while (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr) {
      const unsigned long* lengths = mysql_fetch_lengths(res);
      for (unsigned i = 0; i < mysql_num_fields(res); ++i)
        text.append(i ? "\t" : "").append(row[i] ? std::string(row[i], lengths[i]) : "\\N");
      text += '\n';
    }
    mysql_free_result(res);
    return text;
  }
  // The checksum of each table of a database, by name.
  std::string checksums(const std::string& database) {
    std::string all;
    std::istringstream names(
        rows("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + database + "' ORDER BY 1"));
    for (std::string name; std::getline(names, name);) {
      const std::string sum = rows("CHECKSUM TABLE `" + database + "`.`" + name + "`");
      all += name + " " + sum.substr(sum.find('\t') + 1);
    }
    return all;
  }

  std::string target(const std::string& database = "") const {
    return "SERVER=" + settings().host + ";PORT=" + std::to_string(settings().port) +
           ";DATABASE=" + (database.empty() ? settings().database : database);
  }
  Args login() const { return {"--user=" + settings().user, "--password=" + settings().password}; }

  Outcome adosql(const Args& options, const std::string& input = "",
                 std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt,
                 const std::string& database = "") {
    Args args = login();
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(target(database));
    return spawn(ADOSQL_PROGRAM, args, input, interruptAfter);
  }
  Outcome sql(const std::string& statements, const Args& options = {}) {
    Args args = options;
    args.push_back(target());
    args.push_back(statements);
    Args full = login();
    full.insert(full.end(), args.begin(), args.end());
    return spawn(ADOSQL_PROGRAM, full);
  }
  // The mariadb client (or mariadb-dump) with the test account, the password from the
  // environment.
  Outcome client(const std::string& program, const Args& options, const std::string& input = "") {
    Args args{"--no-defaults", "--default-character-set=utf8mb4", "--protocol=TCP", "-h" + settings().host,
              "-P" + std::to_string(settings().port), "-u" + settings().user};
    args.insert(args.end(), options.begin(), options.end());
    return spawn(program, args, input, std::nullopt, {"MYSQL_PWD=" + settings().password});
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string file = folder_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  testsupport::RawConnection raw_;
  std::string folder_;
};

TEST_F(StatementsTest, AStatementOverTwoLinesIsOneStatement) {
  exec("CREATE OR REPLACE TABLE t_orders (id INT PRIMARY KEY)");
  exec("INSERT INTO t_orders VALUES (4), (5), (6)");
  const Outcome piped = adosql({"-t"}, "DELETE FROM t_orders\nWHERE id = 5;\n");
  EXPECT_EQ(piped.out, "(1 row affected)\n");
  EXPECT_EQ(piped.status, 0) << piped.err;
  const Outcome given = sql("DELETE FROM t_orders\nWHERE id = 6");
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(rows("SELECT id FROM t_orders"), "4\n");
}

TEST_F(StatementsTest, ABatchStopsAtItsFirstFailureUnlessForced) {
  const std::string script = "SELECT 1 AS a;\nSELECT *\nFROM nope;\nSELECT 2 AS b;\n";
  const std::string error = "ERROR 1146 (42S02) at line 2: Table '" + settings().database + ".nope' doesn't exist\n";
  const Outcome stopped = adosql({"-t"}, script);
  EXPECT_EQ(stopped.out, "a\n-\n1\n(1 row)\n");
  EXPECT_EQ(stopped.err, error);
  EXPECT_EQ(stopped.status, 1);

  const Outcome forced = adosql({"-t", "--force"}, script);
  EXPECT_EQ(forced.out, "a\n-\n1\n(1 row)\nb\n-\n2\n(1 row)\n");
  EXPECT_EQ(forced.err, error);
  EXPECT_EQ(forced.status, 1);

  // The SQL argument follows the same rules; its lines are counted too.
  const Outcome given = sql("SELECT 1 AS a; SELECT * FROM nope; SELECT 2 AS b", {"-t"});
  EXPECT_EQ(given.out, "a\n-\n1\n(1 row)\n");
  EXPECT_EQ(given.err, "ERROR 1146 (42S02) at line 1: Table '" + settings().database + ".nope' doesn't exist\n");
  EXPECT_EQ(given.status, 1);

  // A client command that fails stops it as well.
  const Outcome unknown = adosql({"-t"}, "SELECT 1 AS a;\n\\j\nSELECT 2 AS b;\n");
  EXPECT_EQ(unknown.out, "a\n-\n1\n(1 row)\n");
  EXPECT_EQ(unknown.err, "ERROR at line 2: Unknown command '\\j'.\n");
  EXPECT_EQ(unknown.status, 1);
}

TEST_F(StatementsTest, ClientCommandsAreNotSentToTheServer) {
  const Outcome o = adosql({"-t"}, "SELECT 1 AS a\\G\nhelp\nSELECT 2 AS b;\nquit\nSELECT 3 AS c;\n");
  EXPECT_NE(o.out.find("*************************** 1. row ***************************\na: 1\n(1 row)\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("source    (\\.) "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("b\n-\n2\n(1 row)\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("c\n"), std::string::npos) << "ran past quit: " << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST_F(StatementsTest, EveryResultOfACallIsPrinted) {
  const Outcome o = adosql({"-t"},
                           "DELIMITER //\n"
                           "CREATE OR REPLACE PROCEDURE p_two()\n"
                           "BEGIN\n"
                           "  SELECT 1 AS first;\n"
                           "  SELECT 'x' AS second, 2 AS third;\n"
                           "END//\n"
                           "DELIMITER ;\n"
                           "CALL p_two();\n"
                           "SELECT 3 AS after;\n");
  EXPECT_EQ(o.out,
            "(0 rows affected)\n"
            "first\n-----\n    1\n(1 row)\n"
            "second | third\n-------+------\nx      |     2\n(1 row)\n"
            "(0 rows affected)\n"
            "after\n-----\n    3\n(1 row)\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST_F(StatementsTest, TheSampleShopLoadsAsTheMariadbClientLoadsIt) {
  const std::string sample = std::string(PROJECT_SOURCE_DIR) + "/scripts/demo/sample.sql";
  const Outcome theirs = client("mariadb", {}, fileText(sample));
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  const std::string expected = checksums("demo_shop");
  ASSERT_NE(expected.find("orders "), std::string::npos) << expected;
  exec("DROP DATABASE demo_shop");

  const Outcome ours = adosql({}, fileText(sample));
  EXPECT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(ours.err, "");
  EXPECT_EQ(checksums("demo_shop"), expected);

  // Through source, as the client's users load it.
  exec("DROP DATABASE demo_shop");
  const Outcome sourced = sql("source " + sample);
  EXPECT_EQ(sourced.status, 0) << sourced.err;
  EXPECT_EQ(checksums("demo_shop"), expected);
}

TEST_F(StatementsTest, ADumpLoadsAsTheMariadbClientLoadsIt) {
  for (const char* db : {"adosql_dump_src", "adosql_dump_theirs", "adosql_dump_ours"})
    exec(std::string("DROP DATABASE IF EXISTS ") + db);
  exec("CREATE DATABASE adosql_dump_src CHARACTER SET utf8mb4");
  exec("CREATE TABLE adosql_dump_src.t (id INT PRIMARY KEY, s TEXT, b BLOB, n VARCHAR(10) NULL)");
  exec("INSERT INTO adosql_dump_src.t VALUES "
       "(1, 'it''s \"quoted\"; -- not a comment', 0x00FF27225C0A0D1A, NULL), "
       "(2, 'back\\\\slash \\\\n and \\\\', '', ''), "
       "(3, 'many\nlines\r\nwith ; and /* */ and # and \\\\G', UNHEX(REPEAT('00FF', 300)), 'Ёлка'), "
       "(4, 'DELIMITER ;;', NULL, 'x')");
  // Named without their database, as a dump that loads anywhere holds them.
  exec("USE adosql_dump_src");
  exec("CREATE PROCEDURE p(IN k INT) BEGIN\n"
       "  -- a body with ; inside\n"
       "  SELECT s FROM t WHERE id = k; SELECT 'a;b' AS c;\n"
       "END");
  exec("CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN SET NEW.n = CONCAT(NEW.n, ';'); END");
  exec("USE " + settings().database);

  const Outcome dump = client("mariadb-dump", {"--routines", "--triggers", "adosql_dump_src"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  ASSERT_NE(dump.out.find("DELIMITER ;;"), std::string::npos) << dump.out.substr(0, 2000);
  const std::string file = write("dump.sql", dump.out);

  exec("CREATE DATABASE adosql_dump_theirs CHARACTER SET utf8mb4");
  exec("CREATE DATABASE adosql_dump_ours CHARACTER SET utf8mb4");
  const Outcome theirs = client("mariadb", {"adosql_dump_theirs"}, dump.out);
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  const Outcome ours = adosql({}, dump.out, std::nullopt, "adosql_dump_ours");
  EXPECT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(ours.err, "");

  const std::string expected = checksums("adosql_dump_src");
  EXPECT_EQ(checksums("adosql_dump_theirs"), expected);
  EXPECT_EQ(checksums("adosql_dump_ours"), expected);
  EXPECT_EQ(rows("SELECT * FROM adosql_dump_ours.t ORDER BY id"), rows("SELECT * FROM adosql_dump_src.t ORDER BY id"));
  const std::string routine =
      "SELECT routine_definition FROM information_schema.routines WHERE routine_schema = ";
  EXPECT_EQ(rows(routine + "'adosql_dump_ours'"), rows(routine + "'adosql_dump_src'"));
  const std::string trigger =
      "SELECT action_statement FROM information_schema.triggers WHERE trigger_schema = ";
  EXPECT_EQ(rows(trigger + "'adosql_dump_ours'"), rows(trigger + "'adosql_dump_src'"));

  // The dump read by source, with the procedure called after it.
  exec("DROP DATABASE adosql_dump_ours");
  exec("CREATE DATABASE adosql_dump_ours CHARACTER SET utf8mb4");
  const Outcome sourced = adosql({"-t"}, "source " + file + "\nCALL p(4);\n", std::nullopt, "adosql_dump_ours");
  EXPECT_EQ(sourced.status, 0) << sourced.err;
  // The dump's statements print their counts; the CALL's two results come last.
  EXPECT_TRUE(sourced.out.ends_with("s\n------------\nDELIMITER ;;\n(1 row)\nc\n---\na;b\n(1 row)\n(0 rows affected)\n"))
      << sourced.out;
  EXPECT_EQ(checksums("adosql_dump_ours"), expected);

  for (const char* db : {"adosql_dump_src", "adosql_dump_theirs", "adosql_dump_ours"})
    exec(std::string("DROP DATABASE ") + db);
}

TEST_F(StatementsTest, SourceReadsOnlyFiles) {
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = folder_ + "/loop.sql";
  write("loop.sql", "SELECT 1 AS a;\nsource " + loop + "\n");
  const std::string inner = write("inner.sql", "SELECT 2 AS b;\nSELECT * FROM nope;\n");
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {folder_ + "/missing.sql", "ERROR at line 1: Failed to open file '" + folder_ + "/missing.sql', error: 2\n"},
      {folder_, "ERROR at line 1: Can't read from a directory '" + folder_ + "'\n"},
      {fifo, "ERROR at line 1: Not a regular file: '" + fifo + "'\n"},
      {inner, "ERROR 1146 (42S02) at line 2 in file: '" + inner + "': Table '" + settings().database +
                  ".nope' doesn't exist\n"},
      {loop, "ERROR at line 2 in file: '" + loop + "': source goes deeper than 16 files: '" + loop + "'\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = adosql({}, "source " + c.file + "\nSELECT 3 AS c;\n");
    EXPECT_EQ(o.err, c.error) << c.file;
    EXPECT_EQ(o.out.find("c\n"), std::string::npos) << c.file << ": ran past the failure";
    EXPECT_EQ(o.status, 1) << c.file;
    EXPECT_LT(o.took, std::chrono::seconds(30)) << c.file;
  }

  // mariadb-dump's first line turns the sandbox on: no file is read after it.
  const Outcome sandboxed =
      adosql({"-t"}, "/*M!999999\\- enable the sandbox mode */\nSELECT 1 AS a;\nsource " + inner + "\n");
  EXPECT_EQ(sandboxed.out, "a\n-\n1\n(1 row)\n");
  EXPECT_EQ(sandboxed.err, "ERROR at line 3: Not allowed in the sandbox mode\n");
  EXPECT_EQ(sandboxed.status, 1);
}

// The reader follows the session's backslash mode as the server reports it after each
// statement, so a quote ends where the server ends it: set on a line of its own, on the line it
// is used on, in a sourced file, or by the statement the connection runs first.
TEST_F(StatementsTest, QuotesEndWhereTheSessionsBackslashModeEndsThem) {
  const std::string table = "CREATE OR REPLACE TABLE t_paths (id INT AUTO_INCREMENT PRIMARY KEY, s TEXT);\n";
  const std::string script =
      "SET sql_mode='NO_BACKSLASH_ESCAPES';\n"
      "INSERT INTO t_paths (s) VALUES ('C:\\temp\\');\n"
      "SET sql_mode=DEFAULT; INSERT INTO t_paths (s) VALUES ('it\\'s;');\n"
      "SET sql_mode='NO_BACKSLASH_ESCAPES'; INSERT INTO t_paths (s) VALUES ('D:\\'); SET sql_mode=DEFAULT;\n"
      "INSERT INTO t_paths (s) VALUES ('tab\\there');\n";
  const std::string stored = "1\tC:\\temp\\\n2\tit's;\n3\tD:\\\n4\ttab\there\n";
  const std::string listing = "SELECT id, s FROM t_paths ORDER BY id";

  const Outcome theirs = client("mariadb", {settings().database}, table + script);
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  ASSERT_EQ(rows(listing), stored);

  const Outcome ours = adosql({}, table + script);
  EXPECT_EQ(ours.err, "");
  EXPECT_EQ(ours.status, 0);
  EXPECT_EQ(rows(listing), stored);

  // The mode a sourced file sets holds after it, as any statement's does.
  const std::string file = write("paths.sql", script + "SET sql_mode='NO_BACKSLASH_ESCAPES';\n");
  const Outcome sourced = adosql({}, table + "source " + file + "\nINSERT INTO t_paths (s) VALUES ('E:\\');\n");
  EXPECT_EQ(sourced.err, "");
  EXPECT_EQ(rows(listing), stored + "5\tE:\\\n");

  // The SQL argument reads the same way.
  exec("TRUNCATE t_paths");
  const Outcome given = sql("SET sql_mode='NO_BACKSLASH_ESCAPES'; INSERT INTO t_paths (s) VALUES ('F:\\')");
  EXPECT_EQ(given.err, "");
  EXPECT_EQ(rows(listing), "1\tF:\\\n");

  // Set by the statement of the connection string, before the first line is read.
  exec("TRUNCATE t_paths");
  Args args = login();
  args.push_back(target() + ";STMT=SET/**/sql_mode='NO_BACKSLASH_ESCAPES'");
  const Outcome atConnect = spawn(ADOSQL_PROGRAM, args, "INSERT INTO t_paths (s) VALUES ('G:\\');\nSELECT 1 AS after;\n");
  EXPECT_EQ(atConnect.err, "");
  EXPECT_EQ(atConnect.out, "after\n1\n");
  EXPECT_EQ(rows(listing), "1\tG:\\\n");
}

// Under another delimiter than ";" a text may hold several statements: the server runs each, as
// with the `mariadb` client, and every result is printed; the first failure ends the text.
TEST_F(StatementsTest, SeveralStatementsInOneTextUnderAnotherDelimiter) {
  exec("CREATE OR REPLACE TABLE t_multi (id INT PRIMARY KEY)");
  const std::string script =
      "DELIMITER //\n"
      "SELECT 1 AS a; SELECT 2 AS b //\n"
      "INSERT INTO t_multi VALUES (1); INSERT INTO t_multi VALUES (2), (3);//\n"
      "DELIMITER ;\n"
      "SELECT 4 AS c;\n";
  const Outcome theirs = client("mariadb", {settings().database}, script);
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  EXPECT_EQ(theirs.out, "a\n1\nb\n2\nc\n4\n");
  ASSERT_EQ(rows("SELECT id FROM t_multi ORDER BY id"), "1\n2\n3\n");

  exec("TRUNCATE t_multi");
  const Outcome ours = adosql({}, script);
  EXPECT_EQ(ours.err, "");
  EXPECT_EQ(ours.status, 0);
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(rows("SELECT id FROM t_multi ORDER BY id"), "1\n2\n3\n");

  const std::string failing =
      "DELIMITER //\n"
      "INSERT INTO t_multi VALUES (4); SELECT nope; INSERT INTO t_multi VALUES (5) //\n"
      "SELECT 6 AS d //\n";
  const std::string error = "ERROR 1054 (42S22) at line 2: Unknown column 'nope' in 'SELECT'\n";
  const Outcome theirsFailing = client("mariadb", {settings().database}, failing);
  EXPECT_EQ(theirsFailing.status, 1);
  EXPECT_NE(theirsFailing.err.find(error), std::string::npos) << theirsFailing.err;
  exec("DELETE FROM t_multi WHERE id > 3");
  const Outcome stopped = adosql({}, failing);
  EXPECT_EQ(stopped.err, error);
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(rows("SELECT id FROM t_multi WHERE id > 3"), "4\n");
  exec("DELETE FROM t_multi WHERE id > 3");
  const Outcome forced = adosql({"--force"}, failing);
  EXPECT_EQ(forced.err, error);
  EXPECT_EQ(forced.out, "d\n6\n");
}

// A block comment that the end of the input leaves open: `mariadb` drops it and runs what came
// before it, with success; the server would refuse the statement with it.
TEST_F(StatementsTest, ACommentLeftOpenAtTheEndIsDropped) {
  struct Case {
    const char* input;
    const char* value;  // what the statement before the comment answers
  } cases[] = {
      {"SELECT 1 AS a;\n/* never closed\nSELECT 2 AS b;\n", "1"},
      {"SELECT 5 AS a /* never closed\nSELECT 2 AS b;\n", "5"},
  };
  for (const Case& c : cases) {
    const Outcome theirs = client("mariadb", {}, c.input);
    EXPECT_EQ(theirs.status, 0) << c.input << theirs.err;
    EXPECT_EQ(theirs.out, std::string("a\n") + c.value + "\n") << c.input;
    const Outcome ours = adosql({}, c.input);
    EXPECT_EQ(ours.status, 0) << c.input;
    EXPECT_EQ(ours.err, "") << c.input;
    EXPECT_EQ(ours.out, theirs.out) << c.input;
  }
}

TEST_F(StatementsTest, CtrlCStopsTheStatementOnTheServer) {
  exec("CREATE OR REPLACE TABLE t_cancel (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
  exec("INSERT INTO t_cancel VALUES (1, 10)");
  // Left alone, the statement changes the row.
  const Outcome whole = sql("UPDATE t_cancel SET v = v + 1 WHERE id = 1 AND SLEEP(4) = 0");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(rows("SELECT v FROM t_cancel"), "11\n");

  const Outcome cut = adosql({}, "UPDATE t_cancel SET v = v + 1 WHERE id = 1 AND SLEEP(4) = 0;\nSELECT 'ran on' AS after;\n",
                             std::chrono::milliseconds(1500));
  EXPECT_EQ(cut.status, 130) << cut.out << cut.err;
  EXPECT_NE(cut.err.find("Query aborted by Ctrl-C\n"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.out.find("ran on"), std::string::npos) << cut.out;
  EXPECT_LT(cut.took, std::chrono::milliseconds(3800)) << "waited for the statement instead of stopping it";
  EXPECT_EQ(rows("SELECT v FROM t_cancel"), "11\n");
}

// With several servers in SERVER, the connection a KILL goes over reaches the session's own
// server, not the first of the list that accepts now: there the same number would name
// somebody else's session.
TEST_F(StatementsTest, CtrlCGoesToTheServerTheSessionIsOn) {
  const uint16_t later = testsupport::ClosedPort();
  const std::string direct = "127.0.0.1:" + std::to_string(settings().port);
  // No server is put aside, so that the list alone would go to the first server once it is up.
  const std::string servers = "SERVER=127.0.0.1:" + std::to_string(later) + "," + direct + ";UID=" + settings().user +
                              ";PWD=" + settings().password + ";NODE_ASIDE=0";
  auto session = host::New<AdoConnection>();
  session->Open(host::Usual(servers));
  ASSERT_EQ(session->ServerAddress(), direct) << lastError(*session);

  // The first server of the list comes up after the session began.
  testsupport::TcpRelay first(uint16_t(settings().port), later);
  ASSERT_TRUE(first.Listening());
  auto killer = host::New<AdoConnection>();
  killer->Open(host::Usual(Cancel::KillerConnectionString(session->ServerAddress(), servers)));
  EXPECT_EQ(killer->ServerAddress(), direct) << lastError(*killer);
  killer->Open(host::Usual(servers));
  EXPECT_EQ(killer->ServerAddress(), "127.0.0.1:" + std::to_string(later)) << "the list alone goes elsewhere";

  EXPECT_EQ(Cancel::KillerConnectionString("", servers), "STMT=;" + servers);
  EXPECT_EQ(Cancel::KillerConnectionString("localhost", "UID=u"), "SERVER=localhost;STMT=;UID=u");
  EXPECT_EQ(Cancel::KillerConnectionString("[::1]:3306", "UID=u"), "SERVER=::1;PORT=3306;STMT=;UID=u");
}

// The statement of the connection string belongs to the session: the connection a Ctrl-C's KILL
// goes over runs none, so a statement that records sessions counts one. (Comments stand for
// blanks, which Open drops from the string.)
TEST_F(StatementsTest, TheCtrlCConnectionRunsNoInitStatement) {
  exec("CREATE OR REPLACE TABLE t_sessions (id BIGINT)");
  const std::string direct = "127.0.0.1:" + std::to_string(settings().port);
  for (const char* key : {"STMT", "STMTINIT"}) {
    const std::string logged = "SERVER=127.0.0.1;PORT=" + std::to_string(settings().port) + ";UID=" + settings().user + ";PWD=" + settings().password + ";" +
                               key + "=INSERT/**/INTO/**/" + settings().database + ".t_sessions/**/VALUES(CONNECTION_ID())";
    for (const std::string& server : {std::string(), direct}) {
      SCOPED_TRACE(std::string(key) + " " + server);
      auto killer = host::New<AdoConnection>();
      killer->Open(host::Usual(Cancel::KillerConnectionString(server, logged)));
      ASSERT_EQ(killer->State(), AdoConnection::kStateOpen) << lastError(*killer);
      EXPECT_EQ(rows("SELECT COUNT(*) FROM t_sessions"), "0\n");
    }
  }
}

// adosql at a terminal of its own (a pseudo-terminal), typed to and read from.
class Terminal {
 public:
  Terminal(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv{ADOSQL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = tooltest::ChildEnvironment(childRun(extraEnv));
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execve(ADOSQL_PROGRAM, tooltest::ExecArray(argv).data(), tooltest::ExecArray(envp).data());
      _exit(127);
    }
    // A program started later must not hold this terminal open: closing it would not hang up.
    if (pid_ > 0) fcntl(master_, F_SETFD, FD_CLOEXEC);
  }
  ~Terminal() { Finish(); }

  bool Started() const { return pid_ > 0; }
  // Reads until the text appears after what was matched before; false after 30 seconds or at
  // the terminal's end.
  bool WaitFor(std::string_view text) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (screen_.find(text, seen_) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (Clock::now() > deadline || poll(&p, 1, 200) < 0) return false;
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, std::size_t(n));
    }
    seen_ = screen_.find(text, seen_) + text.size();
    return true;
  }
  bool Type(const std::string& text) { return ::write(master_, text.data(), text.size()) == ssize_t(text.size()); }
  // Reads to the end; answers the exit status, -1 when the program did not exit.
  int Finish() {
    if (pid_ <= 0) return status_;
    WaitFor("\x01");  // never shown: reads until the terminal ends
    close(master_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  // Closes the terminal, as closing its window does: the program gets SIGHUP. Answers the exit
  // status, -1 when a signal ended it.
  int HangUp() {
    if (pid_ <= 0) return status_;
    close(master_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  const std::string& Screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string screen_;
  std::size_t seen_ = 0;
};

// At the prompt (a terminal), Ctrl-C stops the statement and the session goes on.
TEST_F(StatementsTest, CtrlCAtATerminalStopsTheStatementAndTheSessionGoesOn) {
  exec("CREATE OR REPLACE TABLE t_cancel (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
  exec("INSERT INTO t_cancel VALUES (1, 10)");
  Terminal t({"--user=" + settings().user, "--password=" + settings().password, target()},
             {"ADOSQL_HISTFILE=" + folder_ + "/history"});
  ASSERT_TRUE(t.Started());
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  // The greeting says which server the session is on.
  EXPECT_NE(t.Screen().find(" on " + settings().host + ":" + std::to_string(settings().port) + "."), std::string::npos)
      << t.Screen();
  EXPECT_TRUE(t.Type("UPDATE t_cancel SET v = v + 1\r"));
  EXPECT_TRUE(t.WaitFor("    -> ")) << t.Screen();
  EXPECT_TRUE(t.Type("WHERE id = 1 AND SLEEP(4) = 0;\r"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto interrupted = Clock::now();
  EXPECT_TRUE(t.Type("\x03"));  // Ctrl-C
  EXPECT_TRUE(t.WaitFor("Query aborted by Ctrl-C")) << t.Screen();
  EXPECT_LT(Clock::now() - interrupted, std::chrono::milliseconds(2000));
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  // Ctrl-C at the prompt drops the line typed so far; the session stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_TRUE(t.Type("SELECT 'dropped"));
  EXPECT_TRUE(t.WaitFor("dropped")) << t.Screen();
  EXPECT_TRUE(t.Type("\x03"));
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("SELECT v FROM t_cancel;\r"));
  EXPECT_TRUE(t.WaitFor("(1 row")) << t.Screen();
  EXPECT_TRUE(t.Type("quit\r"));
  EXPECT_EQ(t.Finish(), 0) << t.Screen();
  EXPECT_NE(t.Screen().find("v\r\n--\r\n10\r\n"), std::string::npos) << t.Screen();
  EXPECT_EQ(t.Screen().find("dropped'"), std::string::npos) << t.Screen();
  EXPECT_EQ(rows("SELECT v FROM t_cancel"), "10\n");
  // The history holds what was typed, a statement an entry, its lines kept.
  EXPECT_EQ(fileText(folder_ + "/history"), std::string(adosql::History::kHeader) +
                                                "\nUPDATE t_cancel SET v = v + 1\\nWHERE id = 1 AND SLEEP(4) = 0;\n"
                                                "SELECT v FROM t_cancel;\nquit\n");
}

// Ctrl-C while a long result is being printed stops the printing within a few rows and says
// so: a script (here -e) then stops with 130; at the prompt the session goes on.
TEST_F(StatementsTest, CtrlCStopsTheOutputOfALongResult) {
  const std::string big = "SELECT seq, REPEAT('x', 50) AS pad FROM seq_1_to_1000000";
  // The rows printed, as the note after the stop counts them; -1 without the note.
  auto stoppedAfter = [](const std::string& screen) -> long {
    const std::string note = "Ctrl-C -- output stopped after ";
    const std::size_t at = screen.find(note);
    return at == std::string::npos ? -1 : std::stol(screen.substr(at + note.size()));
  };
  {
    Terminal t({"--user=" + settings().user, "--password=" + settings().password, target(),
                big + "; SELECT 'ran on' AS after"},
               {});
    ASSERT_TRUE(t.Started());
    EXPECT_TRUE(t.WaitFor("5000 | xxxxx")) << t.Screen().substr(0, 2000);
    EXPECT_TRUE(t.Type("\x03"));
    EXPECT_TRUE(t.WaitFor("Ctrl-C -- output stopped after ")) << t.Screen().substr(t.Screen().size() - 500);
    EXPECT_EQ(t.Finish(), 130);
    const long rows = stoppedAfter(t.Screen());
    EXPECT_GE(rows, 5000);
    EXPECT_LT(rows, 500000) << "went on printing after Ctrl-C";
    EXPECT_EQ(t.Screen().find("999999 |"), std::string::npos) << "printed to the end";
    EXPECT_EQ(t.Screen().find("(1000000 rows)"), std::string::npos) << "a count of rows that were not printed";
    EXPECT_EQ(t.Screen().find("ran on"), std::string::npos) << "the script went on";
  }
  {
    Terminal t({"--user=" + settings().user, "--password=" + settings().password, target()},
               {"ADOSQL_HISTFILE=" + folder_ + "/history"});
    ASSERT_TRUE(t.Started());
    EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
    EXPECT_TRUE(t.Type(big + ";\r"));
    EXPECT_TRUE(t.WaitFor("5000 | xxxxx")) << t.Screen().substr(0, 2000);
    EXPECT_TRUE(t.Type("\x03"));
    EXPECT_TRUE(t.WaitFor("Ctrl-C -- output stopped after ")) << t.Screen().substr(t.Screen().size() - 500);
    EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen().substr(t.Screen().size() - 500);
    EXPECT_TRUE(t.Type("SELECT 'still' AS here;\r"));
    EXPECT_TRUE(t.WaitFor("still")) << t.Screen().substr(t.Screen().size() - 500);
    EXPECT_TRUE(t.Type("quit\r"));
    EXPECT_EQ(t.Finish(), 0);
    EXPECT_LT(stoppedAfter(t.Screen()), 500000);
  }
}

// Tab completes keywords, tables and columns; a second Ctrl-C within two seconds leaves.
TEST_F(StatementsTest, TabCompletesNamesAndTwoCtrlCsLeave) {
  exec("CREATE OR REPLACE TABLE t_completion_unique (c_unique_column INT)");
  Terminal t({"--user=" + settings().user, "--password=" + settings().password, target()},
             {"ADOSQL_HISTFILE=/dev/null"});
  ASSERT_TRUE(t.Started());
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("sel\t c_unique_c\tfrom t_completion_u\t;\r"));
  EXPECT_TRUE(t.WaitFor("c_unique_column\r\n---------------\r\n(0 rows)")) << t.Screen();
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("\x03"));
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("\x03"));
  EXPECT_EQ(t.Finish(), 0) << t.Screen();
  // "t_completion_u" completes to the table's name, which is also the start of
  // "t_completion_unique.c_unique_column": no blank follows it.
  EXPECT_NE(t.Screen().find("select  c_unique_column from t_completion_u"), std::string::npos) << t.Screen();
}

// A session killed under the prompt: said at once, and the next statement runs on a new session
// set up as the first was (the safe-update guard included); connect makes one on request.
TEST_F(StatementsTest, ALostSessionIsSaidAndTheNextStatementGetsANewOneSetUpAlike) {
  exec("CREATE OR REPLACE TABLE t_relink (id INT PRIMARY KEY)");
  exec("INSERT INTO t_relink VALUES (1), (2)");
  Terminal t({"--user=" + settings().user, "--password=" + settings().password, "--safe-updates", target()},
             {"ADOSQL_HISTFILE=/dev/null"});
  ASSERT_TRUE(t.Started());
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  // The greeting names the session.
  const std::size_t at = t.Screen().find("session id ");
  ASSERT_NE(at, std::string::npos) << t.Screen();
  const std::string session = t.Screen().substr(at + 11, t.Screen().find(' ', at + 11) - at - 11);
  exec("KILL " + session);
  EXPECT_TRUE(t.Type("SELECT 1;\r"));
  EXPECT_TRUE(t.WaitFor("the next statement opens a new session")) << t.Screen();
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("DELETE FROM t_relink;\r"));
  EXPECT_TRUE(t.WaitFor("No connection. Trying to reconnect...")) << t.Screen();
  EXPECT_TRUE(t.WaitFor("Connection id:")) << t.Screen();
  EXPECT_TRUE(t.WaitFor("ERROR 1175")) << t.Screen();  // the new session has the guard too
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("connect mysql\r"));
  EXPECT_TRUE(t.WaitFor("Current database: mysql")) << t.Screen();
  EXPECT_TRUE(t.Type("SELECT DATABASE() AS db, @@sql_safe_updates AS guard;\r"));
  EXPECT_TRUE(t.WaitFor("mysql |     1")) << t.Screen();
  // Under another delimiter, the new session takes several statements in one text as the lost
  // one did.
  const std::size_t shown = t.Screen().rfind("Connection id:");
  ASSERT_NE(shown, std::string::npos);
  const std::string second = t.Screen().substr(shown + 14, t.Screen().find('\r', shown) - shown - 14);
  EXPECT_TRUE(t.Type("DELIMITER //\r"));
  exec("KILL " + second.substr(second.find_first_not_of(' ')));
  EXPECT_TRUE(t.Type("SELECT 1 //\r"));
  EXPECT_TRUE(t.WaitFor("the next statement opens a new session")) << t.Screen();
  EXPECT_TRUE(t.Type("SELECT 'seven' AS a; SELECT 'eight' AS b //\r"));
  EXPECT_TRUE(t.WaitFor("seven")) << t.Screen();
  EXPECT_TRUE(t.WaitFor("eight")) << t.Screen();
  EXPECT_TRUE(t.Type("DELIMITER ;\r"));
  EXPECT_TRUE(t.Type("quit\r"));
  EXPECT_EQ(t.Finish(), 0) << t.Screen();
  EXPECT_EQ(rows("SELECT COUNT(*) FROM t_relink"), "2\n");
}

// --tee and the tee command append what is printed, errors included, to a file as well; notee
// stops it; a link or a FIFO at the name is refused, and so is tee in the sandbox.
TEST_F(StatementsTest, TheTeeFileGetsWhatIsPrintedWhileItIsOn) {
  const std::string first = folder_ + "/first.log", second = folder_ + "/second.log";
  const Outcome given = adosql({"--tee=" + first}, "SELECT 1 AS a;\nSELECT nosuch;\n");
  EXPECT_EQ(given.out, "Logging to file '" + first + "'\na\n1\n");
  EXPECT_EQ(fileText(first), "a\n1\nERROR 1054 (42S22) at line 2: Unknown column 'nosuch' in 'SELECT'\n");
  EXPECT_EQ(given.status, 1);

  const Outcome switched = adosql({}, "SELECT 1 AS a;\ntee " + second + "\nSELECT 2 AS b;\nnotee\nSELECT 3 AS c;\n");
  EXPECT_EQ(switched.out, "a\n1\nLogging to file '" + second + "'\nb\n2\nOutfile disabled.\nc\n3\n");
  EXPECT_EQ(fileText(second), "b\n2\n");
  EXPECT_EQ(switched.status, 0);

  ASSERT_EQ(symlink(second.c_str(), (folder_ + "/link.log").c_str()), 0);
  ASSERT_EQ(mkfifo((folder_ + "/fifo.log").c_str(), 0600), 0);
  for (const std::string name : {"/link.log", "/fifo.log"}) {
    const Outcome refused = adosql({}, "tee " + folder_ + name + "\nSELECT 4 AS d;\n");
    EXPECT_NE(refused.err.find("adosql: cannot tee to '" + folder_ + name + "'"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.status, 1);
  }
  EXPECT_EQ(fileText(second), "b\n2\n");
  const Outcome sandboxed =
      adosql({}, "/*M!999999\\- enable the sandbox mode */\nSELECT 1 AS a;\ntee " + second + "\n");
  EXPECT_NE(sandboxed.err.find("Not allowed in the sandbox mode"), std::string::npos) << sandboxed.err;
}

// The prompt as the mariadb client's escapes make it, from the option or the prompt command.
TEST_F(StatementsTest, ThePromptShowsWhatItsEscapesAskFor) {
  Terminal t({"--user=" + settings().user, "--password=" + settings().password, "--prompt=\\u@\\h [\\d]\\_", target()},
             {"ADOSQL_HISTFILE=/dev/null"});
  ASSERT_TRUE(t.Started());
  EXPECT_TRUE(t.WaitFor(settings().user + "@" + settings().host + " [" + settings().database + "] ")) << t.Screen();
  EXPECT_TRUE(t.Type("use mysql\r"));
  EXPECT_TRUE(t.WaitFor(" [mysql] ")) << t.Screen();
  EXPECT_TRUE(t.Type("prompt (\\c)\\l>\\_\r"));
  EXPECT_TRUE(t.WaitFor("PROMPT set to '(\\c)\\l>\\_'")) << t.Screen();
  EXPECT_TRUE(t.WaitFor("(1);> ")) << t.Screen();
  EXPECT_TRUE(t.Type("SELECT 1;\r"));
  EXPECT_TRUE(t.WaitFor("(2);> ")) << t.Screen();
  EXPECT_TRUE(t.Type("prompt\r"));
  EXPECT_TRUE(t.WaitFor("Returning to default PROMPT of adosql> ")) << t.Screen();
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("quit\r"));
  EXPECT_EQ(t.Finish(), 0) << t.Screen();
}

// Up at the prompt brings back a statement as it was typed, over its lines: run again, it does
// what it did the first time. Joined into one line, the "--" or "#" comment would take the
// WHERE after it, and the statement would delete every row.
TEST_F(StatementsTest, ARecalledStatementRunsAsItWasTyped) {
  exec("CREATE OR REPLACE TABLE hx (id INT PRIMARY KEY)");
  exec("CREATE OR REPLACE TABLE hq (v TEXT)");
  const auto refill = [&] {
    exec("DELETE FROM hx");
    exec("INSERT INTO hx SELECT seq FROM seq_1_to_20");
  };
  const std::string history = folder_ + "/history";
  const Args args = {"--user=" + settings().user, "--password=" + settings().password, target()};
  const std::string up = "\x1b[A";
  Terminal t(args, {"ADOSQL_HISTFILE=" + history});
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitFor("adosql> ")) << t.Screen();

  const std::vector<std::string> deletes[] = {
      {"DELETE FROM hx -- old rows", "WHERE id < 10;"},
      {"DELETE FROM hx # old rows", "WHERE id < 10;"},
      {"DELETE FROM hx /* old", "-- rows */ WHERE id < 10;"},
  };
  for (const auto& lines : deletes) {
    SCOPED_TRACE(lines[0]);
    refill();
    for (const std::string& line : lines) EXPECT_TRUE(t.Type(line + "\r"));
    EXPECT_TRUE(t.WaitFor("(9 rows affected")) << t.Screen();
    EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
    refill();
    // Up, Enter, and a ";" for a statement that would still be open.
    EXPECT_TRUE(t.Type(up + "\r"));
    EXPECT_TRUE(t.WaitFor("(9 rows affected")) << t.Screen();
    EXPECT_TRUE(t.Type(";\r"));
    EXPECT_TRUE(t.WaitFor("No query specified")) << t.Screen();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM hx"), "11\n");
  }

  // A quoted text over lines, a blank one among them.
  EXPECT_TRUE(t.Type("INSERT INTO hq VALUES ('two\r\r  lines');\r"));
  EXPECT_TRUE(t.WaitFor("(1 row affected")) << t.Screen();
  EXPECT_TRUE(t.Type(up + "\r"));
  EXPECT_TRUE(t.WaitFor("(1 row affected")) << t.Screen();
  EXPECT_EQ(rows("SELECT v FROM hq"), "two\n\n  lines\ntwo\n\n  lines\n");

  // A procedure between DELIMITER lines, each an entry of its own.
  const std::string body = "BEGIN\n  SELECT 'in hp' AS p; -- a note\nEND";
  for (const char* line : {"DELIMITER //", "CREATE OR REPLACE PROCEDURE hp()", "BEGIN", "  SELECT 'in hp' AS p; -- a note",
                           "END //", "DELIMITER ;", "CALL hp();"}) {
    EXPECT_TRUE(t.Type(line + std::string("\r")));
    EXPECT_TRUE(t.WaitFor("> ")) << t.Screen();  // the next prompt, either form
  }
  EXPECT_NE(t.Screen().find("in hp"), std::string::npos) << t.Screen();
  const std::string routine = "SELECT routine_definition FROM information_schema.routines WHERE routine_name = 'hp'";
  ASSERT_EQ(rows(routine), body + "\n");
  exec("DROP PROCEDURE hp");
  // DELIMITER // is four back, and then the procedure is.
  EXPECT_TRUE(t.Type(up + up + up + up + "\r"));
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type(up + up + up + up + "\r"));
  EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
  EXPECT_TRUE(t.Type("DELIMITER ;\rquit\r"));
  EXPECT_EQ(t.Finish(), 0) << t.Screen();
  EXPECT_EQ(rows(routine), body + "\n");

  // The next session reads them from the file as they were typed.
  const std::vector<std::string> kept = adosql::History(history).Load();
  const std::string first = "DELETE FROM hx -- old rows\nWHERE id < 10;";
  const auto found = std::find(kept.rbegin(), kept.rend(), first);
  ASSERT_NE(found, kept.rend());
  refill();
  Terminal next(args, {"ADOSQL_HISTFILE=" + history});
  ASSERT_TRUE(next.WaitFor("adosql> ")) << next.Screen();
  std::string ups;
  for (auto i = kept.rbegin(); i <= found; ++i) ups += up;
  EXPECT_TRUE(next.Type(ups + "\r"));
  EXPECT_TRUE(next.WaitFor("(9 rows affected")) << next.Screen();
  EXPECT_TRUE(next.Type("quit\r"));
  EXPECT_EQ(next.Finish(), 0) << next.Screen();
  EXPECT_EQ(rows("SELECT COUNT(*) FROM hx"), "11\n");
}

// Sessions on one history file, one closed with its terminal at any moment (while it saves,
// too) as another starts: every statement whose prompt came back is in the file afterwards,
// in order, and the file is never empty.
TEST_F(StatementsTest, SessionsClosedWithTheirTerminalLoseNoHistory) {
  const std::string history = folder_ + "/history";
  const Args args = {"--user=" + settings().user, "--password=" + settings().password, target()};
  const Args env = {"ADOSQL_HISTFILE=" + history};
  std::vector<std::string> saved;  // each entry whose prompt came back
  std::mt19937 random(std::random_device{}());
  auto contains = [](const std::vector<std::string>& all, const std::vector<std::string>& some) {
    auto at = all.begin();
    for (const std::string& entry : some)
      if ((at = std::find(at, all.end(), entry)) == all.end()) return false;
    return true;
  };
  auto run = [&](Terminal& t, const std::string& entry) {
    EXPECT_TRUE(t.Type(entry + "\r"));
    EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
    saved.push_back(entry);
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string r = std::to_string(round);
    Terminal a(args, env), b(args, env);
    ASSERT_TRUE(a.WaitFor("adosql> ")) << a.Screen();
    ASSERT_TRUE(b.WaitFor("adosql> ")) << b.Screen();
    run(a, "SELECT 'a" + r + "' AS x;");
    run(b, "SELECT 'b" + r + "'\r-- two lines\r AS x;");
    saved.back() = "SELECT 'b" + r + "'\n-- two lines\n AS x;";
    run(a, "SELECT 'a" + r + " again' AS x;");
    // A statement the terminal may close under, before, while or after its entry is saved.
    EXPECT_TRUE(a.Type("SELECT 'a" + r + " late' AS x;\r"));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    Terminal c(args, env);
    a.HangUp();
    ASSERT_TRUE(c.WaitFor("adosql> ")) << c.Screen();
    run(c, "SELECT 'c" + r + "' AS x;");
    run(b, "SELECT 'b" + r + " again' AS x;");
    b.HangUp();
    EXPECT_TRUE(c.Type("quit\r"));
    EXPECT_EQ(c.Finish(), 0) << c.Screen();
    saved.push_back("quit");

    const std::string text = fileText(history);
    ASSERT_TRUE(text.starts_with(std::string(adosql::History::kHeader) + "\n")) << text;
    const std::vector<std::string> kept = adosql::History(history).Load();
    EXPECT_TRUE(contains(kept, saved)) << text;
    EXPECT_FALSE(std::filesystem::exists(history + std::string(adosql::History::kTemporarySuffix)));
  }
}

}  // namespace

// The history's file is the one --history-file names (over ADOSQL_HISTFILE), and --no-history
// keeps none; --show-warnings lists a statement's warnings after it, in a script too.
TEST_F(StatementsTest, HistoryAndWarningOptions) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool kept;  // in folder_/named
  };
  const Case cases[] = {
      {"--history-file", {"--history-file=" + folder_ + "/named"}, true},
      {"--no-history", {"--history-file=" + folder_ + "/named", "--no-history"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder_ + "/named");
    std::vector<std::string> args = {"--user=" + settings().user, "--password=" + settings().password};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(target());
    Terminal t(args, {"ADOSQL_HISTFILE=" + folder_ + "/from-environment"});
    ASSERT_TRUE(t.Started());
    EXPECT_TRUE(t.WaitFor("adosql> ")) << t.Screen();
    EXPECT_TRUE(t.Type("SELECT 1;\r"));
    EXPECT_TRUE(t.WaitFor("(1 row")) << t.Screen();
    EXPECT_TRUE(t.Type("quit\r"));
    EXPECT_EQ(t.Finish(), 0) << t.Screen();
    EXPECT_EQ(std::filesystem::exists(folder_ + "/named"), c.kept);
    if (c.kept) {
      EXPECT_EQ(fileText(folder_ + "/named"), std::string(adosql::History::kHeader) + "\nSELECT 1;\nquit\n");
      EXPECT_EQ(std::filesystem::status(folder_ + "/named").permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/from-environment")) << "the option wins";
  }

  const Outcome warned = adosql({"--show-warnings"}, "SELECT CAST('12abc' AS INT) AS n;\n");
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.out.find("Warning (Code 1292): Truncated incorrect INTEGER value: '12abc'"), std::string::npos)
      << warned.out;
  const Outcome quiet = adosql({}, "SELECT CAST('12abc' AS INT) AS n;\n");
  EXPECT_EQ(quiet.out.find("Warning"), std::string::npos) << quiet.out;
}
