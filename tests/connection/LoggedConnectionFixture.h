#pragma once
// A logging connection on a table of three rows, (id, v) = (1, 10), (2, 20), (3, 30); drive C:
// points at a fresh folder, and the table is filled from the side, so the query log shows
// exactly what the code under test sent.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "recordset/AdoRecordSet.h"

class LoggedConnectionTest : public ConnectionTest {
 protected:
  using Lines = std::vector<std::string>;

  // Call from SetUp after ConnectionTest::SetUp, unless it skipped.
  void openLogged(const std::string& table) {
    char pattern[] = "/tmp/adomysql-logged.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    drive_ = pattern;
    setenv("ADOMYSQL_DRIVE_C", drive_.c_str(), 1);

    testsupport::RawConnection raw(testsupport::rawConnect());
    ASSERT_TRUE(raw);
    for (const std::string& sql : {"DROP TABLE IF EXISTS " + table,
                                   "CREATE TABLE " + table + " (id INT PRIMARY KEY, v INT)",
                                   "INSERT INTO " + table + " VALUES (1, 10), (2, 20), (3, 30)"})
      ASSERT_EQ(mysql_query(raw.get(), sql.c_str()), 0) << mysql_error(raw.get());
    c = open("LOG_QUERY=1");
  }
  void TearDown() override {
    c.reset();
    unsetenv("ADOMYSQL_DRIVE_C");
    if (!drive_.empty()) std::filesystem::remove_all(drive_);
  }

  // The statements sent so far, in order.
  Lines sent() const {
    std::ifstream in(drive_ + "/MyQuery.log", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    Lines out;
    const std::string text = content.str();
    for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
      end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(at, end - at));
    }
    return out;
  }

  static host::Ref<AdoRecordSet> recordSet(const host::Ref<host::Object>& o) {
    return host::dynamic_ref_cast<AdoRecordSet>(o);
  }
  static host::Ref<AdoRecordSet> recordSet(const host::Usual& u) { return recordSet(u.asObject()); }

  host::Ref<AdoConnection> c;
  std::string drive_;
};
