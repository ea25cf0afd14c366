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
  Folder() {
    char pattern[] = "/tmp/adosql-opts.XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~Folder() {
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
  std::string out;
  for (const auto& s : files.Settings()) out += s.name + (s.value ? "=" + *s.value : "") + "|";
  return out;
}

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
  OptionFiles files({"client", "client-mariadb"});
  files.Read(file);
  EXPECT_EQ(
      settingsOf(files),
      "host=db.example|password=p#ss word|user=it's|ssl-ca=/a b\\c|ssl-cert=x|skip-ssl-verify-server-cert|"
      "escapes=a\tb c\\qd|");
  EXPECT_TRUE(files.Warnings().empty());
  EXPECT_TRUE(files.Error().empty());
}

// Which format a run prints, and whether tsv has its header, as the mariadb client decides it
// from its options and where standard output goes: -s and -B count the same way, in order.
TEST(OutputOptionsParseTest, FormatAndHeaderAsTheMariadbClientChoosesThem) {
  using Format = adosql::ResultWriter::Format;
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
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.terminal ? " on a terminal" : " to a pipe"));
    Args args = {"adosql", "--no-defaults"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const adosql::Options o = adosql::Options::Parse(int(args.size()), argv.data());
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.OutputFormat(c.terminal), c.format);
    EXPECT_EQ(o.Silence(c.terminal) < 2, c.tsvHeader);
  }
}

TEST(OptionFilesTest, IncludesAndTheirLoopsEnd) {
  Folder dir;
  fs::create_directory(dir.path() + "/conf.d");
  dir.write("conf.d/b.cnf", "[client]\nport=2\n");
  dir.write("conf.d/a.cnf", "[client]\nport=1\n");
  dir.write("conf.d/c.txt", "[client]\nport=9\n");  // not *.cnf: not read
  const std::string loop = dir.path() + "/loop.cnf";
  dir.write("loop.cnf", "[client]\nuser=u\n!include " + loop + "\n");
  const std::string top =
      dir.write("my.cnf", "!includedir " + dir.path() + "/conf.d\n!include " + loop + "\n[client]\nhost=h\n");
  OptionFiles files({"client"});
  files.Read(top);
  // The folder's files in name order; the loop read kMaxDepth times, then stopped with a warning.
  std::string expected = "port=1|port=2|";
  for (int i = 0; i < OptionFiles::kMaxDepth; ++i) expected += "user=u|";
  EXPECT_EQ(settingsOf(files), expected + "host=h|");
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
  const std::string huge = dir.write("huge.cnf", "[client]\n" + std::string(OptionFiles::kMaxBytes, '#'));
  const std::string target = dir.write("target.cnf", "[client]\nhost=linked\n");
  const std::string link = dir.path() + "/link.cnf";
  fs::create_symlink(target, link);

  OptionFiles files({"client"});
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

  OptionFiles required({"client"});
  required.Read(dir.path() + "/missing.cnf", true);
  EXPECT_EQ(required.Error(),
            "could not open the option file '" + dir.path() + "/missing.cnf': No such file or directory");
}

// ---- adosql against the test server ----

class AdosqlOptionsTest : public ConnectionTest {
 protected:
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

  Folder home_;
  static constexpr const char* kWho = "SELECT CONCAT(CURRENT_USER(), ' ', DATABASE())";
};

TEST_F(AdosqlOptionsTest, HomeOptionFileConnects) {
  home_.write(".my.cnf", clientGroup());
  const Outcome o = run({"--format=tsv", "-e", kWho});
  EXPECT_EQ(o.out, "CONCAT(CURRENT_USER(), ' ', DATABASE())\ntester@127.0.0.1 testdb\n") << o.err;
  EXPECT_EQ(o.status, 0) << o.err;

  // --no-defaults first reads none of it; anywhere else it is refused.
  const Outcome none =
      run({"--no-defaults", "-h", "127.0.0.1", "-P", port(), "-u", "nobody", "-pwrong", "-e", "SELECT 1"});
  EXPECT_NE(none.err.find("Access denied for user 'nobody'"), std::string::npos) << none.err;
  const Outcome late = run({"-e", "SELECT 1", "--no-defaults"});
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
  };
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.begin(), {"--no-defaults", "--format=tsv"});
    const Outcome o = run(args);
    EXPECT_EQ(o.out, sqlOut + c.expected + "\n") << testing::PrintToString(c.args) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

TEST_F(AdosqlOptionsTest, WorldWritableOptionFileIsIgnored) {
  const std::string file = home_.write(".my.cnf", clientGroup(), 0666);
  const Outcome o = run({"-h", settings().host, "-P", port(), "-u", "nobody", "-pwrong", "-e", "SELECT 1"});
  EXPECT_TRUE(o.err.starts_with("adosql: World-writable config file '" + file + "' is ignored\n")) << o.err;
  EXPECT_NE(o.err.find("'nobody'"), std::string::npos) << o.err;  // its user was not taken
  EXPECT_EQ(o.status, 1);
}

TEST_F(AdosqlOptionsTest, IncludeLoopEndsWithAWarning) {
  const std::string file = home_.path() + "/.my.cnf";
  home_.write(".my.cnf", clientGroup("!include " + file + "\n"));
  const Outcome o = run({"--format=tsv", "-e", "SELECT 1 AS one"});
  EXPECT_EQ(o.out, "one\n1\n");
  EXPECT_NE(
      o.err.find("adosql: skipping '!include " + file + "' directive as maximum include recursion level"),
      std::string::npos)
      << o.err;
  EXPECT_EQ(o.status, 0);
}

TEST_F(AdosqlOptionsTest, OtherProgramsOptionsArePassedOverAndOursAreTold) {
  home_.write(".my.cnf", clientGroup("default-character-set=utf8mb4\nauto-rehash\nssl-mode=REQUIRED\n"
                                     "[adosql]\nbogus=1\n"));
  const Outcome o = run({"--format=tsv", "-e", "SELECT 1 AS one"});
  EXPECT_EQ(o.out, "one\n1\n");
  const std::string file = home_.path() + "/.my.cnf";
  EXPECT_EQ(o.err, "adosql: option 'ssl-mode' in " + file + " is not one adosql takes; it is ignored\n" +
                       "adosql: option 'bogus' in " + file + " is not one adosql takes; it is ignored\n");
  EXPECT_EQ(o.status, 0);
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
  const testsupport::TlsServer* tls = testsupport::tlsServer(&problem);
  ASSERT_NE(tls, nullptr) << problem;
  const auto& s = settings();
  const Args login{"--no-defaults",           "--format=tsv", "-h",   s.host,           "-P",
                   std::to_string(tls->port), "-u",           s.user, "-p" + s.password};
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
  EXPECT_EQ(plain.out, "tls\n0\n") << plain.err;
  const Outcome wrong = with({"--ssl-ca=" + tls->file("other-ca.pem")});
  EXPECT_TRUE(wrong.err.starts_with("Error: 2026\nTLS/SSL error: ")) << wrong.err;
  EXPECT_EQ(wrong.status, 1);
  // From the option file too.
  home_.write(".my.cnf", "[client]\nssl-ca=" + tls->file("ca.pem") + "\nssl-verify-server-cert\n");
  Args fromFile = login;
  fromFile.erase(fromFile.begin());
  fromFile.insert(fromFile.end(), {"-e", cipher});
  const Outcome file = run(fromFile);
  EXPECT_EQ(file.out, "tls\n1\n") << file.err;
}

}  // namespace
