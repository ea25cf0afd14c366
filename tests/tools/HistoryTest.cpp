// adosql's history file: what it keeps, and which files it refuses to touch.

#include "tools/adosql/input/History.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  EXPECT_EQ(content(file), "SELECT 1;\nSELECT 2;\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Read back by the next session, and kept after its own entries.
  History next(file);
  EXPECT_EQ(next.Load(), (std::vector<std::string>{"SELECT 1;", "SELECT 2;"}));
  next.Add(History::Entry({"SELECT", "  3;", ""}));
  ASSERT_TRUE(next.Save());
  EXPECT_EQ(content(file), "SELECT 1;\nSELECT 2;\nSELECT   3;\n");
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

}  // namespace
