// adosql --browse driven as a user drives it: the real program in a tmux pane, keys sent with
// send-keys, the screen read back with capture-pane, against tables on the test server.

#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "support/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);
constexpr int kWidth = 100;
constexpr int kHeight = 30;
constexpr int kStatusLine = kHeight - 2;
constexpr int kFirstRowLine = 2;
constexpr int kPageRows = kHeight - 4;

// One argument for sh, whatever it holds.
std::string Quote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs a shell command; its standard output (and standard error, when the command says 2>&1).
Outcome Shell(const std::string& command) {
  Outcome r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

bool HaveTmux() { return Shell("tmux -V >/dev/null 2>&1").status == 0; }

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The fields of a row or caption line, between the column separators, trimmed.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  static constexpr std::string_view kSeparator = "\u2502";
  for (std::size_t at; (at = line.find(kSeparator)) != std::string_view::npos;) {
    fields.push_back(Trim(line.substr(0, at)));
    line.remove_prefix(at + kSeparator.size());
  }
  fields.push_back(Trim(line));
  return fields;
}

// Columns taken on screen up to a byte position: every character drawn here is one column wide.
std::size_t ColumnOf(std::string_view line, std::size_t bytePos) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < bytePos && i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++columns;
  return columns;
}

// One tmux server of the test's own (its own socket, in a folder of its own), holding one pane whose shell
// runs the command and then says how it ended; the shell stays, so that what the command left on the terminal
// can be read. (The shell reaps the program: tmux 3.3, asked for a dead pane's status, sometimes has not.)
class Pane {
 public:
  explicit Pane(const std::string& command) {
    std::string folder = (std::filesystem::temp_directory_path() / "adosql-browse-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    folder_ = folder;
    socket_ = folder_ + "/tmux";
    const std::string shell = command + "; echo \"" + kExitMark + "$?]\"; exec sleep 3600";
    started_ = Shell(tmux() + " -f /dev/null new-session -d -s browse -x " + std::to_string(kWidth) + " -y " +
                     std::to_string(kHeight) + " " + Quote(shell) + " 2>&1")
                   .status == 0;
  }
  ~Pane() {
    if (folder_.empty()) return;
    Shell(tmux() + " kill-server >/dev/null 2>&1");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);  // tmux leaves its socket behind
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  bool started() const { return started_; }

  void keys(const std::string& keys) { Shell(tmux() + " send-keys -t browse " + keys); }
  void resize(int width, int height) {
    Shell(tmux() + " resize-window -t browse -x " + std::to_string(width) + " -y " + std::to_string(height));
  }
  std::string screen() { return Shell(tmux() + " capture-pane -p -t browse 2>/dev/null").output; }
  // The screen with its attributes as escape sequences.
  std::string styled() { return Shell(tmux() + " capture-pane -p -e -t browse 2>/dev/null").output; }
  // The screen with what has scrolled off its top.
  std::string everything() { return Shell(tmux() + " capture-pane -p -S - -t browse 2>/dev/null").output; }

  // Polls the screen until it satisfies the test; the last screen in *last.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& test,
               std::string* last = nullptr) {
    const auto deadline = Clock::now() + kPatience;
    std::string s;
    do {
      s = screen();
      if (test(Lines(s))) {
        if (last) *last = s;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    if (last) *last = s;
    return false;
  }
  // Waits until the status line holds the text; answers the screen then.
  std::optional<std::vector<std::string>> waitForStatus(const std::string& text) {
    std::string last;
    const bool ok = waitFor(
        [&](const std::vector<std::string>& lines) {
          return int(lines.size()) > kStatusLine && lines[kStatusLine].find(text) != std::string::npos;
        },
        &last);
    if (!ok) {
      ADD_FAILURE() << "no status \"" << text << "\" on the screen:\n" << last;
      return std::nullopt;
    }
    return Lines(last);
  }

  // The program's exit status once it has ended, polled; nullopt when it does not end in time.
  std::optional<int> exitStatus() {
    const auto deadline = Clock::now() + kPatience;
    do {
      const std::string all = everything();
      const std::size_t at = all.rfind(kExitMark);
      if (at != std::string::npos) return std::atoi(all.c_str() + at + std::strlen(kExitMark));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return std::nullopt;
  }

 private:
  std::string tmux() const { return "tmux -S " + Quote(socket_); }

  static constexpr const char* kExitMark = "[adosql ended with status ";

  std::string folder_;  // the test's own, holding the server's socket
  std::string socket_;
  bool started_ = false;
};

// The record numbers of the row lines on a screen, top to bottom.
std::vector<std::string> RowNumbers(const std::vector<std::string>& lines, int height = kHeight) {
  std::vector<std::string> numbers;
  for (int y = kFirstRowLine; y < height - 2 && y < int(lines.size()); ++y) {
    const std::vector<std::string> fields = Fields(lines[std::size_t(y)]);
    if (fields.size() > 1) numbers.push_back(fields[0]);
  }
  return numbers;
}

// The field of a column (1 = the first column after the record number) on the row line whose
// record number is given; empty when that row is not on the screen.
std::string FieldOfRow(const std::vector<std::string>& lines, int recno, std::size_t column) {
  for (int y = kFirstRowLine; y < kStatusLine && y < int(lines.size()); ++y) {
    const std::vector<std::string> fields = Fields(lines[std::size_t(y)]);
    if (fields.size() > column && fields[0] == std::to_string(recno)) return fields[column];
  }
  return {};
}

class BrowserTest : public ConnectionTest {
 protected:
  static constexpr int kRows = 120;

  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    raw_.reset(testsupport::rawConnectUtf8());
    ASSERT_TRUE(raw_);
    static int serial = 0;
    table_ = "adosql_browse_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    // Names are a permutation of the ids (37 and 120 share no factor), so that sorting by name reorders
    // the rows: ascending starts with id 120 (n000), descending with id 107 (n119). Odd ids live
    // in Москва, even ones in Berlin; every fifth price and date is NULL; the name of id 2 ends in
    // an escape sequence and a line break.
    run("DROP TABLE IF EXISTS " + table_);
    run("CREATE TABLE " + table_ +
        " (id INT PRIMARY KEY, name VARCHAR(20), city VARCHAR(20), price DECIMAL(8,2), born DATE,"
        " seen DATETIME) CHARACTER SET utf8mb4");
    run("INSERT INTO " + table_ +
        " SELECT seq, CONCAT('n', LPAD(seq * 37 % 120, 3, '0')), IF(seq % 2 = 1, 'Москва', 'Berlin'),"
        " IF(seq % 5 = 0, NULL, seq * 1.5), IF(seq % 5 = 0, NULL, DATE('2024-01-01') + INTERVAL seq DAY),"
        " TIMESTAMP('2024-02-03 04:05:06') + INTERVAL seq MINUTE FROM seq_1_to_" +
        std::to_string(kRows));
    run("UPDATE " + table_ + " SET name = CONCAT(name, CHAR(27), '[31m', CHAR(10), 'z') WHERE id = 2");
  }

  void TearDown() override {
    if (raw_) {
      const std::string tables =
          table_ + ", " + table_ + "_away, " + table_ + "_delay, " + table_ + "_log, " + table_ + "_bits";
      mysql_query(raw_.get(), ("DROP TABLE IF EXISTS " + tables).c_str());
      mysql_query(raw_.get(), ("DROP FUNCTION IF EXISTS " + table_ + "_f").c_str());
    }
    raw_.reset();
    ConnectionTest::TearDown();
  }

  void run(const std::string& sql) {
    ASSERT_EQ(mysql_query(raw_.get(), sql.c_str()), 0) << mysql_error(raw_.get());
  }

  std::string scalar(const std::string& sql) { return testsupport::rawScalar(raw_.get(), sql); }

  // Whether a statement holding the text runs on the server (on another session than this
  // one's) comes to be as wanted within the time.
  bool waitRunning(const std::string& text, bool wanted, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    do {
      const std::string count = scalar(
          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID()"
          " AND COMMAND = 'Query' AND INFO LIKE '%" + text + "%'");
      const bool running = count != "0";
      if (running == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
  }

  // The command line a user types; the environment gives a UTF-8 locale.
  std::string browse(const std::string& sql) const {
    return "env LC_ALL=C.UTF-8 " + Quote(ADOSQL_PROGRAM) + " --browse " + Quote(sql) + " " +
           Quote(connectionString());
  }

  // q leaves the browser: the program ends with status 0.
  static void quit(Pane& pane, const std::string& key = "q") {
    pane.keys(key);
    const std::optional<int> status = pane.exitStatus();
    ASSERT_TRUE(status.has_value()) << "the browser did not end:\n" << pane.screen();
    EXPECT_EQ(*status, 0) << pane.screen();
  }

  testsupport::RawConnection raw_;
  std::string table_;
};

TEST_F(BrowserTest, ShowsCaptionsTheFirstRowsAndTheStatus) {
  Pane pane(browse("SELECT * FROM " + table_ + " ORDER BY id"));
  ASSERT_TRUE(pane.started());
  const auto lines = pane.waitForStatus("Row 1 of 120");
  ASSERT_TRUE(lines);
  const std::vector<std::string>& s = *lines;
  EXPECT_NE(s[0].find("SELECT * FROM " + table_), std::string::npos) << s[0];
  EXPECT_EQ(Fields(s[1]), (std::vector<std::string>{"#", "id", "name", "city", "price", "born", "seen"}));
  EXPECT_NE(s[kStatusLine].find("Column 1 of 6: id"), std::string::npos) << s[kStatusLine];
  EXPECT_NE(s[kHeight - 1].find("q quit"), std::string::npos) << s[kHeight - 1];

  // A full page of rows, 1 to 26, with every value as the library gives it.
  std::vector<std::string> expectedNumbers;
  for (int i = 1; i <= kPageRows; ++i) expectedNumbers.push_back(std::to_string(i));
  EXPECT_EQ(RowNumbers(s), expectedNumbers);
  EXPECT_EQ(Fields(s[kFirstRowLine]), (std::vector<std::string>{"1", "1", "n037", "Москва", "1.50",
                                                                "2024-01-02", "2024-02-03 04:06:06"}));
  // The NULL price and date of row 5 are NULL, not a zero or an empty date.
  EXPECT_EQ(FieldOfRow(s, 5, 4), "NULL");
  EXPECT_EQ(FieldOfRow(s, 5, 5), "NULL");
  // The escape byte and the line break of row 2 reach the terminal as visible characters, not
  // as a colour change or a new line.
  EXPECT_EQ(FieldOfRow(s, 2, 2), "n074\uFFFD[31m z");

  // Cyrillic lines up with Latin: the separators stand in the same screen columns on every
  // row, and numbers are right-aligned against theirs.
  const std::string& moscow = s[kFirstRowLine];      // row 1
  const std::string& berlin = s[kFirstRowLine + 1];  // row 2
  const std::string price = "1.50 \u2502";
  ASSERT_NE(moscow.find(price), std::string::npos);
  std::vector<std::size_t> a, b;
  for (std::size_t at = 0; (at = moscow.find("\u2502", at)) != std::string::npos; at += 3)
    a.push_back(ColumnOf(moscow, at));
  for (std::size_t at = 0; (at = berlin.find("\u2502", at)) != std::string::npos; at += 3)
    b.push_back(ColumnOf(berlin, at));
  EXPECT_EQ(a, b) << moscow << "\n" << berlin;
  EXPECT_EQ(ColumnOf(moscow, moscow.find(price)) + 5, a[4]) << "price not against its right edge:\n"
                                                            << moscow;

  quit(pane);
}

TEST_F(BrowserTest, MovesWithArrowsPagesHomeEndAndRowNumbers) {
  Pane pane(browse("SELECT id, name, city FROM " + table_ + " ORDER BY id"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 120"));

  // Keys, then the status that must follow and the rows that must be on screen.
  struct Step {
    const char* keys;
    int row;
    int firstShown;
  };
  const Step steps[] = {
      {"Down Down", 3, 1},
      {"Up", 2, 1},
      {"End", 120, 120 - kPageRows + 1},
      {"Home", 1, 1},
      {"PageDown", 1 + kPageRows, 2},
      {"PageDown", 1 + 2 * kPageRows, 1 + kPageRows + 1},
      {"PageUp", 1 + kPageRows, 1 + kPageRows},
      {"5 7 Enter", 57, 57 - kPageRows + 1},  // the page follows to show it on its last line
      {"Up", 56, 57 - kPageRows + 1},
      {"End Down", 120, 120 - kPageRows + 1},  // no step past the last row
      {"Home Up", 1, 1},                       // nor before the first
      {"1 1 9 Enter", 119, 119 - kPageRows + 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    pane.keys(step.keys);
    const auto lines = pane.waitForStatus("Row " + std::to_string(step.row) + " of 120 ");
    ASSERT_TRUE(lines);
    const std::vector<std::string> numbers = RowNumbers(*lines);
    ASSERT_EQ(numbers.size(), std::size_t(kPageRows));
    EXPECT_EQ(numbers.front(), std::to_string(step.firstShown));
    // The row the server stands on is on screen, with its own id.
    EXPECT_EQ(FieldOfRow(*lines, step.row, 1), std::to_string(step.row));
  }

  // A row number that does not exist is refused with a message, and nothing moves.
  pane.keys("5 0 0 Enter");
  std::string last;
  EXPECT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) {
        return int(l.size()) == kHeight &&
               l[kHeight - 1].find("There is no row 500: the rows are 1 to 120.") != std::string::npos;
      },
      &last))
      << last;
  EXPECT_NE(Lines(last)[kStatusLine].find("Row 119 of 120"), std::string::npos) << last;

  quit(pane);
}

TEST_F(BrowserTest, SortsByTheCurrentColumnThenDescendingAndRunsAgain) {
  // The second column's name holds a backtick, which the ORDER BY must quote.
  Pane pane(browse("SELECT id, name AS `na``me`, city FROM " + table_ + " ORDER BY id"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 120"));

  const auto firstIds = [](const std::vector<std::string>& lines) {
    return std::vector<std::string>{Fields(lines[kFirstRowLine])[1], Fields(lines[kFirstRowLine + 1])[1]};
  };
  struct Step {
    const char* keys;
    const char* status;
    std::vector<std::string> ids;  // of the first two rows
    const char* caption;           // of the sorted column
  };
  const Step steps[] = {
      {"Right s", "Sorted by na`me, ascending by code point", {"120", "13"}, "na`me \u25B2"},
      {"s", "Sorted by na`me, descending by code point", {"107", "94"}, "na`me \u25BC"},
      {"s", "Sorted by na`me, ascending", {"120", "13"}, "na`me \u25B2"},
      // Running again (asked first) keeps the sort and its mark...
      {"r y", "Sorted by na`me, ascending", {"120", "13"}, "na`me \u25B2"},
      // ...and the same key then turns it round.
      {"s", "Sorted by na`me, descending", {"107", "94"}, "na`me \u25BC"},
      // Numbers by value, with no word on the order.
      {"Left s", "Sorted by id, ascending", {"1", "2"}, "id \u25B2"},
      {"s", "Sorted by id, descending", {"120", "119"}, "id \u25BC"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    pane.keys(step.keys);
    std::string last;
    const bool shown = pane.waitFor(
        [&](const std::vector<std::string>& l) {
          return int(l.size()) == kHeight && l[kStatusLine].find(step.status) != std::string::npos &&
                 (std::string_view(step.status).find("Sorted") != std::string_view::npos ||
                  l[kStatusLine].find("Sorted") == std::string::npos) &&
                 firstIds(l) == step.ids;
        },
        &last);
    EXPECT_TRUE(shown) << last;
    const std::vector<std::string> lines = Lines(last);
    ASSERT_EQ(int(lines.size()), kHeight);
    const std::vector<std::string> captions = Fields(lines[1]);
    EXPECT_NE(std::find(captions.begin(), captions.end(), step.caption), captions.end()) << lines[1];
    EXPECT_NE(lines[kStatusLine].find("Row 1 of 120"), std::string::npos) << lines[kStatusLine];
    EXPECT_EQ(lines[kStatusLine].find("by code point") != std::string::npos,
              std::string_view(step.caption).rfind("na`me", 0) == 0)
        << lines[kStatusLine];
  }

  quit(pane);
}

TEST_F(BrowserTest, SaysWhenTheStatementFailsAndRunsItAgainLater) {
  Pane pane(browse("SELECT id, name FROM " + table_ + " ORDER BY id"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 120"));

  const std::string missing = "doesn't exist";
  struct Step {
    std::string sql;  // run on the side first, when not empty
    const char* keys;
    std::string status;
    std::string help;  // the message on the last line
  };
  const Step steps[] = {
      // The table goes away: the rows held still sort, for nothing runs on the server...
      {"RENAME TABLE " + table_ + " TO " + table_ + "_away", "s",
       " Row 1 of 120 | Column 1 of 2: id | Sorted by id", "q quit"},
      // ...until r, asked first, runs the statement, which fails: the browser says why and
      // holds no result.
      {"", "r", " Row 1 of 120", "Run the statement again on the server (its functions run again)? y/n"},
      {"", "y", " No result | Column 1 of 2: id", "The statement failed: Error: 1146 Table "},
      {"", "s", " No result", "There is no result to sort; r runs the statement again."},
      {"", "Down", " No result", "q quit"},
      {"", "r", " No result", "The statement failed: Error: 1146 "},
      // Back again: r opens the statement anew, sorted as it was, and sorting works again.
      {"RENAME TABLE " + table_ + "_away TO " + table_, "r",
       " Row 1 of 120 | Column 1 of 2: id | Sorted by id, ascending", "Ran the statement again: 120 rows."},
      {"", "s", "Sorted by id, descending", "q quit"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    if (!step.sql.empty()) run(step.sql);
    pane.keys(step.keys);
    std::string last;
    EXPECT_TRUE(pane.waitFor(
        [&](const std::vector<std::string>& l) {
          return int(l.size()) == kHeight && l[kStatusLine].find(step.status) != std::string::npos &&
                 l[kHeight - 1].find(step.help) != std::string::npos;
        },
        &last))
        << last;
    const std::vector<std::string> lines = Lines(last);
    if (step.help.rfind("Cannot", 0) == 0 || step.help.rfind("The statement", 0) == 0) {
      EXPECT_NE(lines[kHeight - 1].find(missing), std::string::npos) << lines[kHeight - 1];
    }
    // Without a result no row is shown, only what to do.
    if (step.status == " No result") {
      EXPECT_TRUE(RowNumbers(lines).empty()) << last;
      EXPECT_NE(lines[kFirstRowLine].find("No result. r runs the statement again, q quits."),
                std::string::npos);
    }
  }
  quit(pane);
}

TEST_F(BrowserTest, RedrawsAfterAResizeAndQuitsCleanly) {
  Pane pane(browse("SELECT id, name, city FROM " + table_));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 120"));
  pane.keys("3 0 Enter");
  ASSERT_TRUE(pane.waitForStatus("Row 30 of 120"));

  // A smaller terminal: the status moves to the new second-last line and row 30 stays shown.
  pane.resize(60, 12);
  std::string last;
  EXPECT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) {
        return l.size() >= 11 && l[10].find("Row 30 of 120") != std::string::npos &&
               RowNumbers(l, 12).size() == 8 && FieldOfRow(l, 30, 1) == "30";
      },
      &last))
      << last;
  pane.keys("Down");
  EXPECT_TRUE(pane.waitFor([](const std::vector<std::string>& l) {
    return l.size() >= 11 && l[10].find("Row 31 of 120") != std::string::npos && FieldOfRow(l, 31, 1) == "31";
  }));
  // Escape leaves as q does.
  quit(pane, "Escape");
}

TEST_F(BrowserTest, ScrollsALargeResultWithoutDelay) {
  constexpr int kLarge = 300000;
  Pane pane(browse("SELECT seq AS n, seq * 2 AS twice FROM seq_1_to_" + std::to_string(kLarge)));
  ASSERT_TRUE(pane.started());
  const std::string count = " of " + std::to_string(kLarge);
  ASSERT_TRUE(pane.waitForStatus("Row 1" + count));
  // Twenty moves across the whole result: each costs a page, not the result, so together they
  // take a fraction of what reading the result once would.
  const auto start = Clock::now();
  for (int i = 0; i < 10; ++i) {
    pane.keys("End");
    ASSERT_TRUE(pane.waitForStatus("Row " + std::to_string(kLarge) + count));
    pane.keys("Home");
    ASSERT_TRUE(pane.waitForStatus("Row 1" + count));
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_LT(elapsed.count(), 8000);
  pane.keys("2 5 0 0 0 0 Enter");
  const auto lines = pane.waitForStatus("Row 250000" + count);
  ASSERT_TRUE(lines);
  EXPECT_EQ(FieldOfRow(*lines, 250000, 2), "500000");
  quit(pane);
}

// Enter shows the current value whole, wrapped and scrollable, binary as hex; ? lists the keys;
// NULL is drawn dim.
TEST_F(BrowserTest, ShowsAValueWholeTheKeysAndNullDim) {
  Pane pane(browse("SELECT id, IF(id = 3, CONCAT(REPEAT('0123456789', 30), 'END'), name) AS name, price,"
                   " UNHEX('00FF41') AS bytes FROM " +
                   table_ + " ORDER BY id"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 120"));
  // Row 5's NULL price, in the dim attribute (SGR 2).
  const std::string styled = pane.styled();
  EXPECT_NE(styled.find("\x1b[2m    NULL"), std::string::npos) << styled;

  pane.keys("3 Enter Right Enter");
  std::string last;
  EXPECT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) {
        return !l.empty() && l[0].find("Row 3, name: 303 bytes") != std::string::npos;
      },
      &last))
      << last;
  // 303 characters wrapped at the terminal's width, every one of them there.
  const std::vector<std::string> lines = Lines(last);
  ASSERT_GE(lines.size(), 6u);
  std::string digits;
  for (int i = 0; i < 30; ++i) digits += "0123456789";
  EXPECT_EQ(lines[1] + lines[2] + lines[3] + Trim(lines[4]), digits + "END");
  pane.keys("Escape Right Right Enter");
  EXPECT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) {
        return l.size() > 1 && l[0].find("bytes: 3 bytes, hex") != std::string::npos &&
               l[1].find("00000000  00 ff 41") != std::string::npos && l[1].find("|..A|") != std::string::npos;
      },
      &last))
      << last;
  pane.keys("q ?");
  EXPECT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) {
        const std::string all = [&] {
          std::string a;
          for (const auto& line : l) a += line + "\n";
          return a;
        }();
        return all.find("/ TEXT Enter") != std::string::npos && all.find("e FILE Enter") != std::string::npos;
      },
      &last))
      << last;
  pane.keys("x");
  ASSERT_TRUE(pane.waitForStatus("Row 3 of 120 | Column 4 of 4: bytes"));
  quit(pane);
}

// The prompts on the last line: / searches the current column (n again), c goes to a column by
// name, e writes the CSV file named.
TEST_F(BrowserTest, SearchesGoesToAColumnAndExportsFromPrompts) {
  Pane pane(browse("SELECT id, name, city FROM " + table_ + " ORDER BY id"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 120"));
  pane.keys("c n a Enter");
  ASSERT_TRUE(pane.waitForStatus("Column 2 of 3: name"));
  pane.keys("/ n 1 1 9 Enter");
  auto lines = pane.waitForStatus("Row 107 of 120");
  ASSERT_TRUE(lines);
  EXPECT_NE((*lines)[kHeight - 1].find("Found \"n119\" in name in row 107."), std::string::npos);
  pane.keys("c c i Enter / о с к Enter");
  ASSERT_TRUE(pane.waitForStatus("Row 109 of 120 | Column 3 of 3: city"));
  pane.keys("n");
  ASSERT_TRUE(pane.waitForStatus("Row 111 of 120"));
  pane.keys("N");
  ASSERT_TRUE(pane.waitForStatus("Row 109 of 120"));

  const std::string folder = (std::filesystem::temp_directory_path() / ("adosql-export-" + table_)).string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::string file = folder + "/rows.csv";
  pane.keys("e " + Quote(file) + " Enter");
  std::string last;
  EXPECT_TRUE(pane.waitFor(
      [&](const std::vector<std::string>& l) {
        return int(l.size()) == kHeight && l[kHeight - 1].find("Exported 120 rows to") != std::string::npos;
      },
      &last))
      << last;
  std::ifstream in(file, std::ios::binary);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "id,name,city\r");
  EXPECT_EQ(first, "1,n037,Москва\r");
  // Again to the same name: refused, the file as it was.
  pane.keys("e " + Quote(file) + " Enter");
  EXPECT_TRUE(pane.waitFor(
      [&](const std::vector<std::string>& l) {
        return int(l.size()) == kHeight && l[kHeight - 1].find("exists already") != std::string::npos;
      },
      &last))
      << last;
  std::filesystem::remove_all(folder);
  quit(pane);
}

// What is not browsed is said on standard error, with a failing exit status, and the terminal
// is never taken over.
TEST_F(BrowserTest, ReportsWhatCannotBeBrowsed) {
  struct Case {
    std::string sql;
    bool terminal;
    std::string environment;  // set for the program
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"SELECT * FROM no_such_table_here", true, "", 1, "no_such_table_here' doesn't exist"},
      {"DO 1", true, "", 1, "adosql: the statement returned no rows to browse"},
      {" ; ", true, "", 2, "adosql: --browse needs a statement that returns rows"},
      {"SELECT 1", false, "", 2, "adosql: cannot browse: standard input and output must be a terminal"},
      {"SELECT 1", true, "TERM=no-such-terminal ", 2,
       "adosql: cannot browse: the terminal type \"no-such-terminal\" is not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment + c.sql);
    if (c.terminal) {
      // The message stays on the terminal after the program has ended.
      Pane pane(c.environment + browse(c.sql));
      ASSERT_TRUE(pane.started());
      EXPECT_EQ(pane.exitStatus(), c.status) << pane.everything();
      EXPECT_NE(pane.everything().find(c.message), std::string::npos) << pane.everything();
    } else {
      const Outcome r = Shell(browse(c.sql) + " </dev/null 2>&1");
      EXPECT_EQ(r.status, c.status);
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
  }
}

}  // namespace

namespace {

using std::chrono::milliseconds;

// Ctrl-C while the statement runs stops it on the server (KILL QUERY over a connection of its
// own), not only on the screen: on its first run the program then ends as the line mode's batch
// does; on r the browser stays and says so.
TEST_F(BrowserTest, CtrlCStopsTheStatementOnTheServer) {
  const std::string marker = table_ + "_slept";
  {
    Pane pane(browse("SELECT SLEEP(30) AS " + marker));
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(waitRunning(marker, true, kPatience));
    pane.keys("C-c");
    EXPECT_TRUE(waitRunning(marker, false, milliseconds(2000))) << "still running on the server";
    EXPECT_EQ(pane.exitStatus(), 130) << pane.everything();
    const std::string all = pane.everything();
    EXPECT_NE(all.find("Query aborted by Ctrl-C"), std::string::npos) << all;
    EXPECT_NE(all.find("interrupted"), std::string::npos) << all;
  }

  run("CREATE TABLE " + table_ + "_delay (v INT)");
  run("INSERT INTO " + table_ + "_delay VALUES (0)");
  Pane pane(browse("SELECT v, SLEEP(v) AS " + marker + " FROM " + table_ + "_delay"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 1"));
  run("UPDATE " + table_ + "_delay SET v = 30");
  pane.keys("r y");
  ASSERT_TRUE(waitRunning(marker, true, kPatience));
  std::string last;
  EXPECT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) {
        return int(l.size()) == kHeight && l[kHeight - 1].find("(Ctrl-C stops it)") != std::string::npos;
      },
      &last))
      << last;
  pane.keys("C-c");
  EXPECT_TRUE(waitRunning(marker, false, milliseconds(2000))) << "still running on the server";
  EXPECT_TRUE(pane.waitFor(
      [](const std::vector<std::string>& l) {
        return int(l.size()) == kHeight && l[kStatusLine].find(" No result") != std::string::npos &&
               l[kHeight - 1].find("Stopped by Ctrl-C") != std::string::npos;
      },
      &last))
      << last;
  // Run again, without a second question, it brings the rows back.
  run("UPDATE " + table_ + "_delay SET v = 0");
  pane.keys("r");
  const auto lines = pane.waitForStatus("Row 1 of 1");
  ASSERT_TRUE(lines);
  EXPECT_NE((*lines)[kHeight - 1].find("Ran the statement again"), std::string::npos)
      << (*lines)[kHeight - 1];
  quit(pane);
}

// A statement calling a function with side effects runs once for the opening; sorting runs
// nothing, and r asks before it runs the statement again, once.
TEST_F(BrowserTest, SortsWithoutRunningTheStatementAndAsksOnceBeforeRunningItAgain) {
  run("CREATE TABLE " + table_ + "_log (n INT AUTO_INCREMENT PRIMARY KEY)");
  run("CREATE FUNCTION " + table_ +
      "_f() RETURNS INT NOT DETERMINISTIC MODIFIES SQL DATA"
      " BEGIN INSERT INTO " + table_ + "_log VALUES (NULL); RETURN 1; END");
  // Three rows: three calls a run.
  const auto runs = [&] { return std::atoi(scalar("SELECT COUNT(*) FROM " + table_ + "_log").c_str()) / 3; };
  Pane pane(
      browse("SELECT id, name, " + table_ + "_f() AS logged FROM " + table_ + " WHERE id <= 3 ORDER BY id"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 3"));
  EXPECT_EQ(runs(), 1);

  const std::string question = "Run the statement again on the server (its functions run again)? y/n";
  struct Step {
    const char* keys;
    const char* status;
    std::string bottom;
    int runs;  // so far
  };
  const Step steps[] = {
      {"Right s", "Sorted by name, ascending", "q quit", 1},
      {"s", "Sorted by name, descending", "q quit", 1},
      {"r", "Sorted by name, descending", question, 1},
      {"n", "Sorted by name, descending", "Not run; the rows are as they were.", 1},
      {"r", "Sorted by name, descending", question, 1},
      {"y", "Sorted by name, descending", "Ran the statement again: 3 rows.", 2},
      {"Down", "Row 2 of 3", "q quit", 2},
      {"r", "Row 2 of 3 | Column 2 of 3: name | Sorted by name, descending",
       "Ran the statement again: 3 rows.", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    pane.keys(step.keys);
    std::string last;
    EXPECT_TRUE(pane.waitFor(
        [&](const std::vector<std::string>& l) {
          return int(l.size()) == kHeight && l[kStatusLine].find(step.status) != std::string::npos &&
                 l[kHeight - 1].find(step.bottom) != std::string::npos;
        },
        &last))
        << last;
    EXPECT_EQ(runs(), step.runs);
  }
  quit(pane);
}

// A key that comes as an Escape sequence is that key: the moving ones are named whatever the
// terminal's description lacks, any other is ignored; only an Escape alone quits.
TEST_F(BrowserTest, EscapeSequencesAreKeysAndOnlyALoneEscapeQuits) {
  Pane pane(browse("SELECT id, name FROM " + table_ + " ORDER BY id"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForStatus("Row 1 of 120"));
  pane.keys("5 7 Enter");
  ASSERT_TRUE(pane.waitForStatus("Row 57 of 120"));
  struct Step {
    const char* bytes;  // in hex, as the terminal sends them
    const char* then;   // a key sent after, by tmux's name; empty for none
    int row;
  };
  const Step steps[] = {
      {"1b 78", "Down", 58},                 // Alt-x: nothing
      {"1b 5b 32 34 7e", "Down", 59},        // F12
      {"1b 5b 39 39 3b 32 7e", "Down", 60},  // a key no terminal has
      {"1b 1b 5b 41", "Down", 61},           // Alt-Up, as some terminals send it
      {"1b 5b 31 3b 35 48", "", 1},          // Ctrl-Home
      {"1b 5b 38 7e", "", 120},              // End, as rxvt sends it
      {"1b 4f 48", "", 1},                   // Home, as xterm sends it in application mode
      {"1b 5b 36 7e", "", 1 + kPageRows},    // Page Down
      {"1b 5b 34 7e", "", 120},              // End, as the Linux console sends it
      {"1b 5b 37 7e", "", 1},                // Home, as rxvt sends it
      {"1b 5b 31 3b 35 46", "", 120},        // Ctrl-End
      {"1b 4f 41", "", 119},                 // Up, in application mode
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bytes);
    pane.keys("-H " + std::string(step.bytes));
    if (*step.then) pane.keys(step.then);
    ASSERT_TRUE(pane.waitForStatus("Row " + std::to_string(step.row) + " of 120"));
  }
  quit(pane, "Escape");
}

// Captions are the names as the server sent them, case and all, also over a result without
// rows; a BIT is its number, as the line mode shows it.
TEST_F(BrowserTest, ShowsNamesAsSentBitsAsNumbersAndTheCaptionsOfNoRows) {
  run("CREATE TABLE " + table_ + "_bits (id INT PRIMARY KEY, b BIT(12))");
  run("INSERT INTO " + table_ + "_bits VALUES (1, 4095), (2, 5), (3, NULL)");
  {
    Pane pane(browse("SELECT id AS `Row Id`, b AS Bits FROM " + table_ + "_bits ORDER BY id"));
    ASSERT_TRUE(pane.started());
    const auto lines = pane.waitForStatus("Row 1 of 3 | Column 1 of 2: Row Id");
    ASSERT_TRUE(lines);
    EXPECT_EQ(Fields((*lines)[1]), (std::vector<std::string>{"#", "Row Id", "Bits"}));
    EXPECT_EQ(FieldOfRow(*lines, 1, 2), "4095");
    EXPECT_EQ(FieldOfRow(*lines, 2, 2), "5");
    EXPECT_EQ(FieldOfRow(*lines, 3, 2), "NULL");
    pane.keys("Right Enter");
    std::string last;
    EXPECT_TRUE(pane.waitFor(
        [](const std::vector<std::string>& l) {
          return l.size() > 1 && l[0].find("Row 1, Bits: 4 bytes") != std::string::npos &&
                 Trim(l[1]) == "4095";
        },
        &last))
        << last;
    pane.keys("q");
    ASSERT_TRUE(pane.waitForStatus("Column 2 of 2: Bits"));
    quit(pane);
  }
  Pane pane(browse("SELECT id AS MixedCase, name FROM " + table_ + " WHERE id < 0"));
  ASSERT_TRUE(pane.started());
  const auto lines = pane.waitForStatus("No rows | Column 1 of 2: MixedCase");
  ASSERT_TRUE(lines);
  EXPECT_EQ(Fields((*lines)[1]), (std::vector<std::string>{"#", "MixedCase", "name"}));
  EXPECT_NE((*lines)[kFirstRowLine].find("(no rows)"), std::string::npos);
  quit(pane);
}

}  // namespace
