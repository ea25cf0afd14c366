// adosql's connection options and option files: the option-file reader on its own, and the
// built program connecting as a mariadb user would ask it to.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "support/TlsServer.h"
#include "tools/ProgramRun.h"
#include "tools/adosql/options/OptionFiles.h"
#include "tools/adosql/options/Options.h"

namespace {

using adosql::OptionFiles;

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A folder of its own for each test, removed afterwards.
class Folder {
 public:
  // mkdtemp fills in the XXXXXX of the local pattern and returns null on failure; path_ then stays
  // empty, which the destructor uses to skip removal and which AdosqlOptionsTest::SetUp asserts
  // against.
  Folder() {
    char pattern[] = "/tmp/adosql-opts.XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~Folder() {
    // The error_code overload reports a failed removal through `ignored` instead of throwing,
    // which a destructor must not do.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // Writes a file readable by its owner only (as a password file should be), and answers its path.
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file) << text;
    chmod(file.c_str(), mode);
    return file;
  }

 private:
  std::string path_;
};

using Outcome = tooltest::ProgramOutcome;

// Runs adosql with HOME pointed at `home` (where it looks for ~/.my.cnf) and no input.
Outcome adosql(const Args& args, const std::string& home) {
  tooltest::RunOptions options;
  options.env = {"HOME=" + home};
  return tooltest::RunProgram(ADOSQL_PROGRAM, args, options);
}

// ---- the option-file reader ----

std::string settingsOf(const OptionFiles& files) {
  // Each setting becomes "name=value|", or just "name|" when it has no value, so a bare
  // skip-ssl-verify-server-cert line renders as "skip-ssl-verify-server-cert|" and order and
  // duplicates stay visible in one string.
  std::string out;
  for (const auto& s : files.Settings()) out += s.name + (s.value ? "=" + *s.value : "") + "|";
  return out;
}

// By the expected string: [mysqld] and [other] are dropped, and "[ CLIENT-MARIADB ]" matches
// client-mariadb despite spaces and case. A "#" after an unquoted value starts a comment, but
// inside quotes it is kept. ssl_ca becomes ssl-ca and the loose- prefix falls away. The escapes
// \\, \t and \s give a backslash, a tab and a blank, while the unknown \q stays as typed.
TEST(OptionFilesTest, ReadsTheGroupsAskedForAsTheMariadbClientDoes) {
  Folder dir;
  const std::string file = dir.write("my.cnf",
                                     "# a comment\n"
                                     "; another\n"
                                     "[mysqld]\n"
                                     "port = 1\n"
                                     "[client]\n"
                                     "host = db.example  # after the value\n"
                                     "password = \"p#ss word\"\n"
                                     "user='it\\'s'\n"
                                     "ssl_ca=/a b\\\\c\n"
                                     "loose-ssl-cert = x\n"
                                     "skip-ssl-verify-server-cert\n"
                                     "[ CLIENT-MARIADB ]\n"
                                     "escapes=a\\tb\\sc\\qd\n"
                                     "[other]\n"
                                     "host=no\n");
  // Only these two groups are read; every other group in the file is passed over.
  OptionFiles files({"client", "client-mariadb"});
  files.Read(file);
  EXPECT_EQ(
      settingsOf(files),
      "host=db.example|password=p#ss word|user=it's|ssl-ca=/a b\\c|ssl-cert=x|skip-ssl-verify-server-cert|"
      "escapes=a\tb c\\qd|");
  // Neither the comments nor the unusual lines produce a warning or an error.
  EXPECT_TRUE(files.Warnings().empty());
  EXPECT_TRUE(files.Error().empty());
}

// Which format a run prints, and whether tsv has its header, as the mariadb client decides it
// from its options and where standard output goes: -s and -B count the same way, in order.
TEST(OutputOptionsParseTest, FormatAndHeaderAsTheMariadbClientChoosesThem) {
  using Format = adosql::ResultWriter::Format;
  // terminal stands for whether standard output is taken to be a terminal; tsvHeader is expected
  // exactly when Silence comes out below 2.
  struct Case {
    Args args;
    bool terminal;
    Format format;
    bool tsvHeader;
  } cases[] = {
      {{}, true, Format::Table, true},
      {{}, false, Format::Tsv, true},
      {{"-s"}, true, Format::Tsv, true},
      {{"-s"}, false, Format::Tsv, false},
      {{"-s", "-s"}, true, Format::Tsv, false},
      {{"-B"}, true, Format::Tsv, true},
      {{"-B"}, false, Format::Tsv, true},
      {{"-B", "-s"}, true, Format::Tsv, false},
      {{"-s", "-B"}, true, Format::Tsv, true},
      {{"-t"}, false, Format::Table, true},
      {{"-t", "-B"}, false, Format::Table, true},
      {{"-B", "-E"}, true, Format::Vertical, true},
      {{"-v", "-v", "-v"}, false, Format::Table, true},
      {{"--silent", "--batch", "--html"}, false, Format::Html, false},
      {{"-X"}, true, Format::Xml, true},
      {{"--format=tsv", "-t"}, true, Format::Table, true},
      {{"-t", "--format=jsonl"}, false, Format::JsonLines, true},
  };
  for (const Case& c : cases) {
    // Labels each failure with the case's arguments and where output goes, since one loop runs
    // every case.
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.terminal ? " on a terminal" : " to a pipe"));
    // --no-defaults comes first, as the program requires, so no option file on the machine can
    // change the outcome.
    Args args = {"adosql", "--no-defaults"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The argv pointers point into the strings held by args, so args must stay alive and unchanged
    // until Parse returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const adosql::Options o = adosql::Options::Parse(int(args.size()), argv.data());
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.OutputFormat(c.terminal), c.format);
    // A single -s keeps the header on a terminal but drops it when piped, so the same arguments
    // must reach 2 only in the pipe case.
    EXPECT_EQ(o.Silence(c.terminal) < 2, c.tsvHeader);
  }
}

// The nested conf.d folder must exist before write() puts files in it.
TEST(OptionFilesTest, IncludesAndTheirLoopsEnd) {
  Folder dir;
  fs::create_directory(dir.path() + "/conf.d");
  dir.write("conf.d/b.cnf", "[client]\nport=2\n");
  dir.write("conf.d/a.cnf", "[client]\nport=1\n");
  // Only *.cnf files of an !includedir folder are read, so port=9 must never appear.
  dir.write("conf.d/c.txt", "[client]\nport=9\n");  // not *.cnf: not read
  const std::string loop = dir.path() + "/loop.cnf";
  // loop.cnf includes itself on its third line, which is the line number the warning must name.
  dir.write("loop.cnf", "[client]\nuser=u\n!include " + loop + "\n");
  // Includes are read where they stand, so the folder's ports and the loop's users come before
  // host=h from the lines after them.
  const std::string top =
      dir.write("my.cnf", "!includedir " + dir.path() + "/conf.d\n!include " + loop + "\n[client]\nhost=h\n");
  OptionFiles files({"client"});
  files.Read(top);
  // The folder's files in name order; the loop read kMaxDepth times, then stopped with a warning.
  std::string expected = "port=1|port=2|";
  // The self-include is followed kMaxDepth times, giving that many user=u entries before it stops.
  for (int i = 0; i < OptionFiles::kMaxDepth; ++i) expected += "user=u|";
  EXPECT_EQ(settingsOf(files), expected + "host=h|");
  // However deep the loop went, only one warning is given.
  ASSERT_EQ(files.Warnings().size(), 1u);
  EXPECT_EQ(files.Warnings()[0], "skipping '!include " + loop +
                                     "' directive as maximum include recursion level was reached in file " +
                                     loop + " at line 3");
}

TEST(OptionFilesTest, FilesThatAreNoSafePlaceForOptionsAreSkipped) {
  Folder dir;
  const std::string open = dir.write("open.cnf", "[client]\nhost=evil\n", 0666);
  const std::string fifo = dir.path() + "/fifo.cnf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.path() + "/folder.cnf";
  fs::create_directory(folder);
  // The file is kMaxBytes of '#' plus the 9 bytes of "[client]\n", so it is just over the limit.
  const std::string huge = dir.write("huge.cnf", "[client]\n" + std::string(OptionFiles::kMaxBytes, '#'));
  const std::string target = dir.write("target.cnf", "[client]\nhost=linked\n");
  const std::string link = dir.path() + "/link.cnf";
  fs::create_symlink(target, link);

  OptionFiles files({"client"});
  // The warnings come in the order of these Read calls. The missing file, not being required, adds
  // neither a warning nor an error, which is why the expected list holds four entries.
  for (const std::string& f : {open, fifo, folder, huge, link, dir.path() + "/missing.cnf"}) files.Read(f);
  EXPECT_EQ(settingsOf(files), "host=linked|");  // a link is followed, as by the mariadb client
  const std::vector<std::string> expected{
      "World-writable config file '" + open + "' is ignored",
      "option file '" + fifo + "' is ignored: not a regular file",
      "option file '" + folder + "' is ignored: not a regular file",
      "option file '" + huge + "' is ignored: larger than 1024 KiB",
  };
  EXPECT_EQ(files.Warnings(), expected);
  EXPECT_EQ(files.Error(), "");

  // A file read with the second argument true must exist; its absence sets Error() with the
  // system's message.
  OptionFiles required({"client"});
  required.Read(dir.path() + "/missing.cnf", true);
  EXPECT_EQ(required.Error(),
            "could not open the option file '" + dir.path() + "/missing.cnf': No such file or directory");
}

// ---- adosql against the test server ----

class AdosqlOptionsTest : public ConnectionTest {
 protected:
  // When the base fixture skips because no server is at hand, nothing else is checked; otherwise
  // the home folder must have been created.
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_FALSE(home_.path().empty());
  }
  std::string port() const { return std::to_string(settings().port); }
  // The client group of a ~/.my.cnf reaching the test server over TCP, and more lines.
  std::string clientGroup(const std::string& more = "") const {
    return "[client]\nhost=" + settings().host + "\nport=" + port() + "\nuser=" + settings().user +
           "\npassword=" + settings().password + "\ndatabase=" + settings().database + "\n" + more;
  }
  Outcome run(const Args& args) const { return adosql(args, home_.path()); }

  // gtest builds a new fixture for each test, so each test gets its own empty home folder and
  // ~/.my.cnf.
  Folder home_;
  static constexpr const char* kWho = "SELECT CONCAT(CURRENT_USER(), ' ', DATABASE())";
};

TEST_F(AdosqlOptionsTest, HomeOptionFileConnects) {
  home_.write(".my.cnf", clientGroup());
  const Outcome o = run({"--format=tsv", "-e", kWho});
  // The first line is the column name that tsv output prints as its header.
  EXPECT_EQ(o.out, "CONCAT(CURRENT_USER(), ' ', DATABASE())\ntester@127.0.0.1 testdb\n") << o.err;
  EXPECT_EQ(o.status, 0) << o.err;

  // --no-defaults first reads none of it; anywhere else it is refused.
  const Outcome none =
      run({"--no-defaults", "-h", "127.0.0.1", "-P", port(), "-u", "nobody", "-pwrong", "-e", "SELECT 1"});
  // Nothing from the file is used, so the command line's nobody/wrong login reaches the server and
  // is refused.
  EXPECT_NE(none.err.find("Access denied for user 'nobody'"), std::string::npos) << none.err;
  const Outcome late = run({"-e", "SELECT 1", "--no-defaults"});
  // An out-of-place --no-defaults is a usage error: exit status 2 and a hint to --help, with no
  // connection made.
  EXPECT_EQ(
      late.err,
      "adosql: option '--no-defaults' must come before any other option\nTry 'adosql --help' for more.\n");
  EXPECT_EQ(late.status, 2);
}

TEST_F(AdosqlOptionsTest, CommandLineAndConnectionStringWinOverTheFile) {
  // The file names another database and a wrong password; the command line and the string
  // say otherwise, and they win.
  home_.write(".my.cnf", "[client]\nhost=" + settings().host + "\nport=" + port() +
                             "\nuser=nobody\npassword=wrong\ndatabase=mysql\n");
  const Outcome o = run({"-u", settings().user, "-p" + settings().password, "--format=tsv", "-e", kWho,
                         "DATABASE=" + settings().database});
  // The result shows testdb rather than the file's mysql database, and the login succeeds despite
  // the file's wrong user and password.
  EXPECT_EQ(o.out, "CONCAT(CURRENT_USER(), ' ', DATABASE())\ntester@127.0.0.1 testdb\n") << o.err;
  EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(AdosqlOptionsTest, MariadbStyleCommandLinesConnect) {
  const auto& s = settings();
  const std::string sqlOut = "CONCAT(CURRENT_USER(), ' ', DATABASE())\n";
  const struct {
    Args args;
    std::string expected;
  } cases[] = {
      {{"-h", s.host, "-P", port(), "-D", s.database, "-u", s.user, "-p" + s.password, "-e", kWho},
       "tester@127.0.0.1 testdb"},
      {{"--host=" + s.host, "--port=" + port(), "--user=" + s.user, "--password=" + s.password, s.database,
        kWho},
       "tester@127.0.0.1 testdb"},
      {{"-S", s.socket, "-u", s.user, "-p" + s.password, "-e", kWho, s.database}, "tester@localhost testdb"},
      {{"--socket=" + s.socket, "-u" + s.user, "-p" + s.password, "-D" + s.database, "-e", kWho},
       "tester@localhost testdb"},
      {{"--protocol=tcp", "-h", "localhost", "-P", port(), "-u", s.user, "-p" + s.password, "-e", kWho, s.database},
       "tester@127.0.0.1 testdb"},
      {{"--protocol=SOCKET", "-S", s.socket, "-u", s.user, "-p" + s.password, "-e", kWho, s.database},
       "tester@localhost testdb"},
  };
  for (const auto& c : cases) {
    Args args = c.args;
    // Each case gets --no-defaults first, where it must stand, and tsv output so the result can be
    // compared as text.
    args.insert(args.begin(), {"--no-defaults", "--format=tsv"});
    const Outcome o = run(args);
    EXPECT_EQ(o.out, sqlOut + c.expected + "\n") << testing::PrintToString(c.args) << o.err;
    // A successful run writes nothing to standard error.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

TEST_F(AdosqlOptionsTest, WorldWritableOptionFileIsIgnored) {
  // Mode 0666 makes the file world-writable.
  const std::string file = home_.write(".my.cnf", clientGroup(), 0666);
  const Outcome o = run({"-h", settings().host, "-P", port(), "-u", "nobody", "-pwrong", "-e", "SELECT 1"});
  // The warning must be the first line of stderr, before any connect error.
  EXPECT_TRUE(o.err.starts_with("adosql: World-writable config file '" + file + "' is ignored\n")) << o.err;
  EXPECT_NE(o.err.find("'nobody'"), std::string::npos) << o.err;  // its user was not taken
  // Status 1 comes from the refused nobody/wrong login.
  EXPECT_EQ(o.status, 1);
}

TEST_F(AdosqlOptionsTest, IncludeLoopEndsWithAWarning) {
  const std::string file = home_.path() + "/.my.cnf";
  // The file includes itself; the query must still run and exit 0, with only a warning about
  // recursion.
  home_.write(".my.cnf", clientGroup("!include " + file + "\n"));
  const Outcome o = run({"--format=tsv", "-e", "SELECT 1 AS one"});
  EXPECT_EQ(o.out, "one\n1\n");
  EXPECT_NE(
      o.err.find("adosql: skipping '!include " + file + "' directive as maximum include recursion level"),
      std::string::npos)
      << o.err;
  EXPECT_EQ(o.status, 0);
}

TEST_F(AdosqlOptionsTest, OtherProgramsOptionsArePassedOverAndMariadbsAreNamedOnce) {
  home_.write(".my.cnf", clientGroup("default-character-set=utf8mb4\nauto-rehash\nno-beep\nsingle-transaction\n"
                                     "quick\n[mysql]\ncompress\nquick\nskip-reconnect\n[adosql]\nbogus=1\n"));
  const Outcome o = run({"--format=tsv", "-e", "SELECT 1 AS one"});
  EXPECT_EQ(o.out, "one\n1\n");
  const std::string file = home_.path() + "/.my.cnf";
  // Each ignored option is named with its file and group, in file order. quick appears for
  // [client] only, not again for [mysql]. default-character-set, auto-rehash, no-beep and
  // single-transaction pass with no message.
  EXPECT_EQ(o.err, "adosql: ignoring 'quick' in " + file + " [client]\n" +  //
                       "adosql: ignoring 'compress' in " + file + " [mysql]\n" +
                       "adosql: ignoring 'skip-reconnect' in " + file + " [mysql]\n" +
                       "adosql: ignoring 'bogus' in " + file + " [adosql]\n");
  EXPECT_EQ(o.status, 0);
}

// Every option adosql takes is read from the files too, the guards above all: a file that asks
// for safe updates must never see a DELETE without a key run.
TEST_F(AdosqlOptionsTest, SettingsOfTheOptionFileReachTheSession) {
  // The table is set up over a separate connection, so adosql's own option handling plays no part
  // in preparing it.
  testsupport::RawConnection raw(testsupport::rawConnectUtf8());
  ASSERT_TRUE(raw);
  ASSERT_EQ(mysql_query(raw.get(), "CREATE OR REPLACE TABLE t_guard (id INT PRIMARY KEY, v INT)"), 0);
  ASSERT_EQ(mysql_query(raw.get(), "INSERT INTO t_guard VALUES (1, 1), (2, 2), (3, 3)"), 0);
  const struct {
    std::string lines;  // of the [mysql] group
    std::string sql;
    std::string out;
    int status;
  } cases[] = {
      {"safe-updates", "DELETE FROM t_guard", "", 1},
      {"i-am-a-dummy", "UPDATE t_guard SET v = 0", "", 1},
      {"safe-updates=1", "DELETE FROM t_guard", "", 1},
      {"safe-updates\nselect-limit=2\nmax-join-size=77", "SELECT @@sql_select_limit, @@max_join_size",
       "@@sql_select_limit\t@@max_join_size\n2\t77\n", 0},
      {"safe-updates", "DELETE FROM t_guard WHERE id = 99", "", 0},  // a key: allowed
      {"init-command=SET @guard = 'from the file'", "SELECT @guard", "@guard\nfrom the file\n", 0},
      {"default-character-set=latin1", "SELECT @@character_set_client", "@@character_set_client\nlatin1\n", 0},
      {"force", "SELECT nosuch; SELECT 2 AS two", "two\n2\n", 1},
      {"delimiter=$$", "SELECT 3 AS three$$", "three\n3\n", 0},
      {"Init-Command=SET @guard = 'names in any case'", "SELECT @guard", "@guard\nnames in any case\n", 0},
      {"sandbox", "system echo escaped", "", 1},
  };
  for (const auto& c : cases) {
    // .my.cnf is rewritten for every case, so each run sees only that case's lines.
    home_.write(".my.cnf", clientGroup("[mysql]\n" + c.lines + "\n"));
    const Outcome o = run({"--format=tsv", "-e", c.sql});
    EXPECT_EQ(o.out, c.out) << c.lines << "\n" << o.err;
    EXPECT_EQ(o.status, c.status) << c.lines << "\n" << o.err;
  }
  // The login's names as the mariadb client reads them, in any case.
  std::string upper = clientGroup();
  // Each login name gets an upper-case first letter: 'h' minus 32 is 'H', so the key.size()+2
  // characters of "\nhost=" become "\nHost=". The leading newline keeps "user" from matching
  // inside another name.
  for (const std::string key : {"host", "port", "user", "password", "database"})
    upper.replace(upper.find("\n" + key + "="), key.size() + 2, "\n" + std::string(1, char(key[0] - 32)) + key.substr(1) + "=");
  home_.write(".my.cnf", upper);
  const Outcome capitals = run({"--format=tsv", "-e", "SELECT 5 AS five"});
  EXPECT_EQ(capitals.out, "five\n5\n") << upper << capitals.err;
  const Outcome refused = run({"--format=tsv", "--safe-updates", "-e", "DELETE FROM t_guard"});
  EXPECT_NE(refused.err.find("ERROR 1175 (HY000) at line 1: You are using safe update mode"), std::string::npos)
      << refused.err;
  // None of the guarded DELETE or UPDATE statements changed anything, and the DELETE with id = 99
  // matched no row, so all three rows remain.
  ASSERT_EQ(mysql_query(raw.get(), "SELECT COUNT(*) FROM t_guard"), 0);
  MYSQL_RES* count = mysql_store_result(raw.get());
  EXPECT_STREQ(mysql_fetch_row(count)[0], "3");
  mysql_free_result(count);
}

TEST_F(AdosqlOptionsTest, PrintDefaultsShowsWhatTheFilesGiveWithThePasswordMasked) {
  // --defaults-file limits reading to this one file, so the tester's login in the home file never
  // shows up in the printed arguments.
  const std::string only = "--defaults-file=" +
      home_.write(".my.cnf", "[client]\nuser=bob\npassword=s3cret\n[mysql]\nsafe-updates\n[mysql_x]\nport=1\n");
  const Outcome o = run({only, "--print-defaults"});
  // The password is printed as five asterisks whatever its length, and the list ends with a blank
  // before the newline.
  EXPECT_EQ(o.out, "adosql would have been started with the following arguments:\n"
                   "--user=bob --password=***** --safe-updates \n");
  EXPECT_EQ(o.status, 0);
  // With the suffix _x, the [mysql_x] group is read as well, and its port comes after what the
  // unsuffixed groups give.
  const Outcome suffixed = run({only, "--defaults-group-suffix=_x", "--print-defaults"});
  EXPECT_EQ(suffixed.out, "adosql would have been started with the following arguments:\n"
                          "--user=bob --password=***** --safe-updates --port=1 \n");
}

TEST_F(AdosqlOptionsTest, EachExecuteRunsInTheOrderGiven) {
  home_.write(".my.cnf", clientGroup());
  const Outcome both = run({"--format=tsv", "-e", "SELECT 1 AS a", "-e", "SELECT 2 AS b"});
  EXPECT_EQ(both.out, "a\n1\nb\n2\n") << both.err;
  EXPECT_EQ(both.status, 0);
  // A failing -e stops the ones after it, so nothing is printed and the status is 1.
  const Outcome stopped = run({"--format=tsv", "-e", "SELECT nosuch", "-e", "SELECT 2 AS b"});
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(stopped.status, 1);
  const Outcome forced = run({"--format=tsv", "--force", "-e", "SELECT nosuch", "-e", "SELECT 2 AS b"});
  // With --force the later -e still runs, but the status stays 1 for the earlier failure.
  EXPECT_EQ(forced.out, "b\n2\n");
  EXPECT_EQ(forced.status, 1);
}

// A refused connect reads as the mariadb client prints it, with the state the server sent.
TEST_F(AdosqlOptionsTest, ConnectErrorsReadAsTheMariadbClientPrintsThem) {
  const Outcome o = run({"--no-defaults", "-h", settings().host, "-P", port(), "-u", "nobody", "-pwrong", "-e",
                         "SELECT 1"});
  // The message starts with the server's error number and SQL state, then the text, with no
  // "adosql:" prefix.
  EXPECT_TRUE(o.err.starts_with("ERROR 1045 (28000): Access denied for user 'nobody'@")) << o.err;
  EXPECT_EQ(o.status, 1);
}

// Neither -p's value nor PWD= of a connection string stays readable in the process list: the
// program looks at its own command line through the system command.
TEST_F(AdosqlOptionsTest, PasswordsLeaveNoTraceInTheProcessList) {
  const auto& s = settings();
  // The system command runs a shell whose parent is adosql, so $PPID names adosql and
  // /proc/$PPID/cmdline holds its arguments; NUL separators are turned into blanks to make them
  // searchable.
  const std::string look = "system tr '\\0' ' ' < /proc/$PPID/cmdline";
  const Outcome dashP = run({"--no-defaults", "-h", s.host, "-P", port(), "-u", s.user, "-p" + s.password, "-e",
                             look, s.database});
  // The -p value must read as as many 'x' characters as the password has.
  EXPECT_NE(dashP.out.find(" -p" + std::string(s.password.size(), 'x') + " "), std::string::npos) << dashP.out;
  const Outcome inString = run({"--no-defaults", "-u", s.user, "-e", look,
                                "SERVER=" + s.host + ";PORT=" + port() + ";PWD=" + s.password + ";DATABASE=" + s.database});
  // PWD= inside the connection string is masked the same way, between its semicolons.
  EXPECT_NE(inString.out.find(";PWD=" + std::string(s.password.size(), 'x') + ";"), std::string::npos)
      << inString.out << inString.err;
  for (const Outcome* o : {&dashP, &inString}) {
    // The password may appear nowhere in the output, even though both runs connected with it.
    EXPECT_EQ(o->out.find(s.password), std::string::npos) << o->out;
    EXPECT_EQ(o->status, 0) << o->err;
  }
}

// LOAD DATA LOCAL sends a file only when --local-infile asks for it.
TEST_F(AdosqlOptionsTest, LocalInfileIsOffUnlessAskedFor) {
  home_.write(".my.cnf", clientGroup());
  const std::string data = home_.write("rows.tsv", "1\tone\n2\ttwo\n");
  const std::string load = "CREATE OR REPLACE TABLE t_local (id INT, v TEXT); LOAD DATA LOCAL INFILE '" + data +
                           "' INTO TABLE t_local; SELECT COUNT(*) AS n FROM t_local";
  const Outcome off = run({"--format=tsv", "-e", load});
  // Without --local-infile the LOAD DATA fails and the run exits 1.
  EXPECT_NE(off.err.find("ERROR"), std::string::npos) << off.err;
  EXPECT_EQ(off.status, 1);
  const Outcome on = run({"--format=tsv", "--local-infile", "-e", load});
  // With it, both rows of rows.tsv are loaded and counted.
  EXPECT_EQ(on.out, "n\n2\n") << on.err;
  EXPECT_EQ(on.status, 0);
}

// A query log that cannot be written is said once, rather than the statements going elsewhere
// unannounced.
TEST_F(AdosqlOptionsTest, AQueryLogThatCannotBeWrittenIsSaid) {
  home_.write(".my.cnf", clientGroup());
  tooltest::RunOptions options;
  // ADOMYSQL_DRIVE_C points at a folder that does not exist; per the expected message,
  // C:\MyQuery.log is written as MyQuery.log inside that folder.
  options.env = {"HOME=" + home_.path(), "ADOMYSQL_DRIVE_C=" + home_.path() + "/no-such-folder"};
  const Outcome o =
      tooltest::RunProgram(ADOSQL_PROGRAM, {"--log-query", "--format=tsv", "-e", "SELECT 1 AS a"}, options);
  // The query still runs and prints its result, and the status stays 0, so failing to log is only
  // a warning.
  EXPECT_EQ(o.out, "a\n1\n");
  EXPECT_NE(o.err.find("adosql: --log-query: cannot write C:\\MyQuery.log (" + home_.path() +
                       "/no-such-folder/MyQuery.log): No such file or directory; statements are not logged\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.status, 0);

  // Written, it is readable by its owner only: it holds every statement.
  options.env = {"HOME=" + home_.path(), "ADOMYSQL_DRIVE_C=" + home_.path()};
  // This time the folder exists, so the log is created and its mode can be checked.
  const Outcome written = tooltest::RunProgram(ADOSQL_PROGRAM, {"--log-query", "-e", "SELECT 1"}, options);
  EXPECT_EQ(written.status, 0) << written.err;
  struct stat info;
  ASSERT_EQ(stat((home_.path() + "/MyQuery.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AdosqlOptionsTest, MisspelledKeyWarnsAndTheConnectionGoesOn) {
  const auto& s = settings();
  const Outcome o = run({"--no-defaults", "--format=tsv", "-u", s.user, "-p" + s.password, "-e",
                         "SELECT 1 AS one", "SERVER=" + s.host + ";PORT=" + port() + ";DATBASE=x"});
  EXPECT_EQ(o.out, "one\n1\n");
  EXPECT_EQ(o.err, "adosql: unknown key DATBASE= in the connection string\n");
  EXPECT_EQ(o.status, 0);
}

TEST_F(AdosqlOptionsTest, ValuesThatWouldInjectKeysAreRefused) {
  // A ';' in the database, a blank in the host and a '"' in the CA path each make the run stop
  // with status 2, the usage-error status, before any connection is made.
  for (const Args& args : {Args{"-D", "x;SERVER=evil"}, Args{"-h", "a b"}, Args{"--ssl-ca=/x\"y"}}) {
    Args all{"--no-defaults"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-e", "SELECT 1"});
    const Outcome o = run(all);
    EXPECT_NE(o.err.find("which a connection string cannot carry"), std::string::npos) << o.err;
    EXPECT_EQ(o.status, 2);
  }
}

TEST_F(AdosqlOptionsTest, TlsOptionsReachTheServer) {
  std::string problem;
  // tlsServer returns null and fills `problem` when no TLS server can be provided.
  const testsupport::TlsServer* tls = testsupport::tlsServer(&problem);
  ASSERT_NE(tls, nullptr) << problem;
  const auto& s = settings();
  const Args login{"--no-defaults",           "--format=tsv", "-h",   s.host,           "-P",
                   std::to_string(tls->port), "-u",           s.user, "-p" + s.password};
  // The query returns 1 when the session has a TLS cipher and 0 when it runs in clear.
  const std::string cipher =
      "SELECT VARIABLE_VALUE <> '' AS tls FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
      "'Ssl_cipher'";
  auto with = [&](Args more) {
    Args all = login;
    all.insert(all.end(), more.begin(), more.end());
    all.insert(all.end(), {"-e", cipher});
    return run(all);
  };
  const Outcome verified = with({"--ssl-ca=" + tls->file("ca.pem"), "--ssl-verify-server-cert"});
  EXPECT_EQ(verified.out, "tls\n1\n") << verified.err;
  const Outcome plain = with({});
  // Without TLS options this server is reached without TLS.
  EXPECT_EQ(plain.out, "tls\n0\n") << plain.err;
  const Outcome wrong = with({"--ssl-ca=" + tls->file("other-ca.pem")});
  // A CA that did not sign the server's certificate fails the connect with error 2026, even though
  // --ssl-verify-server-cert is not given here.
  EXPECT_TRUE(wrong.err.starts_with("ERROR 2026 (HY000): TLS/SSL error: ")) << wrong.err;
  EXPECT_EQ(wrong.status, 1);
  // From the option file too.
  home_.write(".my.cnf", "[client]\nssl-ca=" + tls->file("ca.pem") + "\nssl-verify-server-cert\n");
  Args fromFile = login;
  // Dropping the leading --no-defaults lets ~/.my.cnf be read, so the TLS settings can come from
  // the file.
  fromFile.erase(fromFile.begin());
  fromFile.insert(fromFile.end(), {"-e", cipher});
  const Outcome file = run(fromFile);
  EXPECT_EQ(file.out, "tls\n1\n") << file.err;
}

}  // namespace
