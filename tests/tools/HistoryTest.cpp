// adosql's history file: what it keeps, that a statement comes back as it was typed, that
// sessions saving at once or killed while saving lose nothing, and which files it refuses.

#include "tools/adosql/input/History.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using adosql::History;

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/adosql-history.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static std::string content(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string header() { return std::string(History::kHeader) + "\n"; }

  std::string folder_;
};

TEST_F(HistoryTest, StatementsThatMayHoldAPasswordAreNeverWritten) {
  const std::string file = folder_ + "/history";
  History history(file);
  history.Load();
  for (const char* entry :
       {"SELECT 1;", "CREATE USER u IDENTIFIED BY 'secret';", "SET PASSWORD FOR u = PASSWORD('x');",
        "alter user u identified via ed25519 using password('y');", "SELECT 2;", "SELECT 2;"})
    history.Add(entry);
  ASSERT_TRUE(history.Save());
  EXPECT_EQ(content(file), header() + "SELECT 1;\nSELECT 2;\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Read back by the next session, and kept after its own entries.
  History next(file);
  EXPECT_EQ(next.Load(), (std::vector<std::string>{"SELECT 1;", "SELECT 2;"}));
  next.Add(History::Entry({"SELECT", "  3;"}));
  ASSERT_TRUE(next.Save());
  EXPECT_EQ(content(file), header() + "SELECT 1;\nSELECT 2;\nSELECT\\n  3;\n");
}

TEST_F(HistoryTest, AnOpenFileIsMadePrivate) {
  const std::string file = folder_ + "/history";
  std::ofstream(file) << "SELECT 0;\n";
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  History history(file);
  history.Load();
  ASSERT_TRUE(history.Save());
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HistoryTest, ALinkOrSomethingElseThanAFileIsLeftAlone) {
  const std::string target = folder_ + "/target";
  std::ofstream(target) << "precious\n";
  const std::string link = folder_ + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& file : {link, fifo, folder_}) {
    History history(file);
    EXPECT_TRUE(history.Load().empty()) << file;  // and no hang on the FIFO
    history.Add("SELECT 1;");
    EXPECT_FALSE(history.Save()) << file;
  }
  EXPECT_EQ(content(target), "precious\n");
}

// A statement typed over lines comes back as typed: joined by blanks, a "--" or "#" comment
// would swallow the lines after it, and a blank line inside a quote would be lost.
TEST_F(HistoryTest, AnEntryKeepsTheLinesItWasTypedOn) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string entry;
  } cases[] = {
      {"-- comment", {"DELETE FROM hx -- old rows", "WHERE id < 10;"}, "DELETE FROM hx -- old rows\nWHERE id < 10;"},
      {"# comment", {"DELETE FROM hx # old rows", "WHERE id < 10;"}, "DELETE FROM hx # old rows\nWHERE id < 10;"},
      {"/* */ over lines", {"DELETE FROM hx /* old", "-- rows */ WHERE id < 10;"},
       "DELETE FROM hx /* old\n-- rows */ WHERE id < 10;"},
      {"a quote with a blank line", {"INSERT INTO hq VALUES ('two", "", "  lines');"},
       "INSERT INTO hq VALUES ('two\n\n  lines');"},
      {"a procedure body", {"CREATE PROCEDURE p() BEGIN", "  SELECT 1; -- one", "END //"},
       "CREATE PROCEDURE p() BEGIN\n  SELECT 1; -- one\nEND //"},
      {"blanks only", {"", "  \t"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(History::Entry(c.lines), c.entry) << c.what;
}

TEST_F(HistoryTest, EntriesComeBackFromTheFileAsTheyWent) {
  const std::vector<std::string> entries = {
      "DELETE FROM hx -- old rows\nWHERE id < 10;",
      "INSERT INTO hq VALUES ('two\n\n  lines');",
      "SELECT 'C:\\temp\\', 'a\\nb', '\\\\n';",  // backslashes typed as such
      "SELECT '\\",                             // one at the very end
      "SELECT 'carriage\rreturn';",
      "SELECT '" + std::string(100000, '\n') + "';",
      "DELIMITER //",
      "CREATE PROCEDURE p() BEGIN\n  SELECT 1; -- one\nEND //",
  };
  const std::string file = folder_ + "/history";
  History history(file);
  history.Load();
  for (const std::string& entry : entries) history.Add(entry);
  ASSERT_TRUE(history.Save());
  EXPECT_EQ(History(file).Load(), entries);
  // An entry a line, so that the file can still be read and edited as text.
  const std::string text = content(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(entries.size() + 1));
  EXPECT_TRUE(text.starts_with(header() + "DELETE FROM hx -- old rows\\nWHERE id < 10;\n")) << text.substr(0, 200);
  EXPECT_NE(text.find("\nSELECT 'C:\\\\temp\\\\', 'a\\\\nb', '\\\\\\\\n';\n"), std::string::npos);
}

// A file written before entries kept their lines holds an entry a line, backslashes as typed.
TEST_F(HistoryTest, AnOlderFileIsReadAsItWasWritten) {
  const std::string file = folder_ + "/history";
  std::ofstream(file, std::ios::binary) << "SELECT 'a\\nb';\nSELECT 2;\n\nSELECT 'C:\\\\';\n";
  History history(file);
  const std::vector<std::string> old = {"SELECT 'a\\nb';", "SELECT 2;", "SELECT 'C:\\\\';"};
  EXPECT_EQ(history.Load(), old);
  history.Add("SELECT 3\n;");
  ASSERT_TRUE(history.Save());
  std::vector<std::string> now = old;
  now.push_back("SELECT 3\n;");
  EXPECT_EQ(History(file).Load(), now);
}

// Each save puts this session's new entries after what the file holds now, so a session that
// saves after another keeps the other's entries; and the file is replaced, never cut and
// written in place, so one that reads it meanwhile sees all of the old or all of the new.
TEST_F(HistoryTest, SessionsSavingInTurnKeepEachOthersEntries) {
  const std::string file = folder_ + "/history";
  History first(file), second(file);
  first.Load();
  second.Load();
  first.Add("SELECT 'first 1';");
  ASSERT_TRUE(first.Save());

  const int before = open(file.c_str(), O_RDONLY);
  ASSERT_GE(before, 0);
  second.Add("SELECT 'second 1';");
  ASSERT_TRUE(second.Save());
  first.Add("SELECT 'first 2';");
  ASSERT_TRUE(first.Save());
  EXPECT_TRUE(first.Save()) << "nothing new: nothing to do";

  EXPECT_EQ(History(file).Load(),
            (std::vector<std::string>{"SELECT 'first 1';", "SELECT 'second 1';", "SELECT 'first 2';"}));
  std::string old(4096, '\0');
  const ssize_t n = pread(before, old.data(), old.size(), 0);
  close(before);
  EXPECT_EQ(old.substr(0, std::size_t(std::max<ssize_t>(n, 0))), header() + "SELECT 'first 1';\n")
      << "the file was written in place";
  EXPECT_FALSE(std::filesystem::exists(file + std::string(History::kTemporarySuffix)));

  // Only the newest are kept, whoever wrote them.
  History many(file);
  many.Load();
  for (std::size_t i = 0; i < History::kKept + 5; ++i) many.Add("SELECT " + std::to_string(i) + ";");
  ASSERT_TRUE(many.Save());
  const std::vector<std::string> kept = History(file).Load();
  ASSERT_EQ(kept.size(), History::kKept);
  EXPECT_EQ(kept.front(), "SELECT 5;");
  EXPECT_EQ(kept.back(), "SELECT " + std::to_string(History::kKept + 4) + ";");
}

// Every save writes the whole file, so it stays small: the newest entries that fit, and a
// pasted load of data not at all.
TEST_F(HistoryTest, TheFileKeepsTheNewestEntriesThatFit) {
  const std::string file = folder_ + "/history";
  History history(file);
  history.Load();
  const std::size_t size = History::kLongest - 100;
  for (char c = 'a'; c <= 'l'; ++c) history.Add("SELECT '" + std::string(size, c) + "';");
  history.Add("SELECT '" + std::string(History::kLongest, 'x') + "';");
  ASSERT_TRUE(history.Save());
  const std::vector<std::string> kept = History(file).Load();
  ASSERT_EQ(kept.size(), History::kKeptBytes / (size + 12));
  EXPECT_EQ(kept.back(), "SELECT '" + std::string(size, 'l') + "';");
  EXPECT_LE(std::filesystem::file_size(file), History::kKeptBytes + History::kHeader.size() + 1);
}

// What another user may put beside the file or in its place is never followed: a link where
// the file was, a link where the new file is written.
TEST_F(HistoryTest, LinksPutInPlaceAfterLoadAreNotFollowed) {
  const std::string target = folder_ + "/target";
  std::ofstream(target) << "precious\n";
  const std::string file = folder_ + "/history";
  std::ofstream(file) << "SELECT 0;\n";

  History planted(file);
  planted.Load();
  const std::string fresh = file + std::string(History::kTemporarySuffix);
  ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0);
  planted.Add("SELECT 1;");
  EXPECT_TRUE(planted.Save());
  EXPECT_EQ(History(file).Load(), (std::vector<std::string>{"SELECT 0;", "SELECT 1;"}));

  History replaced(file);
  replaced.Load();
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
  replaced.Add("SELECT 2;");
  EXPECT_FALSE(replaced.Save());
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(content(target), "precious\n");
}

// Sessions that save at the same time, killed at random moments (SIGKILL anywhere, SIGHUP as a
// closed terminal sends it): every entry a save reported done is in the file afterwards, the
// file is never empty, and each entry in it is whole.
TEST_F(HistoryTest, SessionsKilledWhileSavingLoseNothing) {
  const std::string file = folder_ + "/history";
  {
    History seed(file);
    seed.Load();
    seed.Add("-- seed\nSELECT 0;");
    ASSERT_TRUE(seed.Save());
  }
  const auto entry = [](int writer, int n) {
    return "-- writer " + std::to_string(writer) + "\nSELECT " + std::to_string(n) + ";";
  };
  constexpr int kRounds = 12, kWriters = 2, kEach = 30;  // fewer than History::kKept in all
  std::mt19937 random(std::random_device{}());
  std::map<int, std::set<int>> reported;  // writer: the entries whose save returned true
  for (int round = 0; round < kRounds; ++round) {
    pid_t pids[kWriters];
    int pipes[kWriters][2];
    for (int w = 0; w < kWriters; ++w) {
      const int writer = round * kWriters + w;
      ASSERT_EQ(pipe(pipes[w]), 0);
      pids[w] = fork();
      ASSERT_GE(pids[w], 0);
      if (pids[w] == 0) {
        close(pipes[w][0]);
        History history(file);
        history.Load();
        for (int n = 0; n < kEach; ++n) {
          history.Add(entry(writer, n));
          if (history.Save() && write(pipes[w][1], &n, sizeof n) != sizeof n) _exit(2);
        }
        _exit(0);
      }
      close(pipes[w][1]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
    for (int w = 0; w < kWriters; ++w) {
      kill(pids[w], (round + w) % 2 ? SIGHUP : SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(pids[w], &status, 0), pids[w]);
      for (int n; read(pipes[w][0], &n, sizeof n) == sizeof n;) reported[round * kWriters + w].insert(n);
      close(pipes[w][0]);
    }

    const std::string text = content(file);
    ASSERT_TRUE(text.starts_with(header())) << "round " << round << ": " << text.substr(0, 200);
    const std::vector<std::string> entries = History(file).Load();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "-- seed\nSELECT 0;");
    std::map<int, int> next;  // writer: the entry expected next, each writer's in order
    for (std::size_t i = 1; i < entries.size(); ++i) {
      int writer = -1, n = -1;
      ASSERT_EQ(std::sscanf(entries[i].c_str(), "-- writer %d\nSELECT %d;", &writer, &n), 2) << entries[i];
      ASSERT_EQ(entries[i], entry(writer, n)) << "a cut entry";
      EXPECT_EQ(n, next[writer]) << "writer " << writer;
      next[writer] = n + 1;
    }
    for (const auto& [writer, saved] : reported) {
      if (saved.empty()) continue;
      EXPECT_GT(next[writer], *saved.rbegin()) << "round " << round << ": writer " << writer << " lost entries";
    }
  }
  int total = 0;
  for (const auto& [writer, saved] : reported) total += int(saved.size());
  EXPECT_GT(total, 0) << "no save ever finished before the kill: the test proved nothing";
}

}  // namespace
