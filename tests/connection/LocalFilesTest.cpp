// What a server may read of the application's files: nothing, unless the connection string says
// the application loads local files; then only the file the statement being run names, and only
// a regular one. The server that asks for another is a relay posing as the server, rewriting the
// name in the server's request.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ConnectionFixture.h"
#include "connection/LocalFileGuard.h"
#include "support/TcpRelay.h"

using namespace host;

namespace {

class LocalFilesTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/adomysql-files.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ + "/named.txt") << "loaded\n";
    std::ofstream(folder_ + "/other.txt") << "secret\n";
    ASSERT_EQ(mkfifo((folder_ + "/fifo__.txt").c_str(), 0600), 0);
    exec(*open(), "CREATE OR REPLACE TABLE files_t (line VARCHAR(40))");
  }
  void TearDown() override {
    for (const char* name : {"/named.txt", "/other.txt", "/fifo__.txt"}) std::remove((folder_ + name).c_str());
    std::remove(folder_.c_str());
    ConnectionTest::TearDown();
  }

  Ref<AdoConnection> through(uint16_t port, const std::string& extra) {
    const auto& s = settings();
    auto c = New<AdoConnection>();
    c->Open(Usual("SERVER=127.0.0.1;PORT=" + std::to_string(port) + ";DATABASE=" + s.database + ";UID=" + s.user +
                  ";PWD=" + s.password + extra));
    EXPECT_EQ(c->State(), 1) << lastError(*c);
    return c;
  }
  std::string load() const { return "LOAD DATA LOCAL INFILE '" + folder_ + "/named.txt' INTO TABLE files_t"; }

  std::string folder_;
};

}  // namespace

TEST_F(LocalFilesTest, OnlyTheFileTheStatementNamesIsSentAndOnlyWhenAsked) {
  const uint16_t port = uint16_t(settings().port);
  const struct {
    const char* name;
    const char* extra;
    const char* posedAs;  // the name the relay puts in the server's request, or none
    const char* rows;
  } cases[] = {
      {"not asked for", "", nullptr, ""},
      {"asked for, the named file", ";LOCAL_INFILE=1", nullptr, "loaded"},
      {"asked for, another file", ";LOCAL_INFILE=1", "other.txt", ""},
      {"asked for, a FIFO", ";LOCAL_INFILE=1", "fifo__.txt", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::TcpRelay relay(port);
    if (k.posedAs) relay.ReplaceFromServer("named.txt", k.posedAs);
    auto c = through(relay.Port(), k.extra);
    Usual rows;
    c->Execute(load(), &rows);
    if (*k.rows) {
      EXPECT_EQ(rows, Usual(int32_t(1))) << lastError(*c);
      EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
    } else {
      EXPECT_EQ(c->Errors()->Count(), 1);
      EXPECT_TRUE(lastError(*c).starts_with("Error: ")) << lastError(*c);
    }
    EXPECT_EQ(scalar(*open(), "SELECT IFNULL(GROUP_CONCAT(line), '') FROM files_t"), k.rows);
    exec(*open(), "DELETE FROM files_t");
  }
}

// The names a statement gives, read both ways since the session's backslash mode is not known.
TEST(LocalFileGuard, NamedFilesAreTheQuotedTextsAfterLocalInfile) {
  using Names = std::vector<std::string>;
  const struct {
    const char* statement;
    Names names;
  } cases[] = {
      {"LOAD DATA LOCAL INFILE '/a/b.csv' INTO TABLE t", {"/a/b.csv", "/a/b.csv"}},
      {"load data low_priority local\n infile \"x.txt\" into table t", {"x.txt", "x.txt"}},
      {"LOAD XML LOCAL INFILE 'it''s.xml' INTO TABLE t", {"it's.xml", "it's.xml"}},
      {"LOAD DATA LOCAL INFILE 'C:\\dir\\f.txt' INTO TABLE t", {"C:dirf.txt", "C:\\dir\\f.txt"}},
      {"LOAD DATA /*!LOCAL*/ INFILE 'r.csv' INTO TABLE t", {"r.csv", "r.csv"}},
      {"LOAD DATA INFILE '/server/side.txt' INTO TABLE t", {}},
      {"SELECT 'LOCAL INFILE ''x''' FROM t", {}},
      {"SELECT 1", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(LocalFileGuard::NamedFiles(k.statement), k.names) << k.statement;
}
