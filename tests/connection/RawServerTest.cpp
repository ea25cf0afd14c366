// The test server itself, reached through the client library alone: when these fail, the
// environment is broken, not the library.

#include <optional>
#include <string>

#include "support/TestServer.h"

namespace {

using namespace std::string_literals;
using testsupport::RawConnection;
using testsupport::Route;

class RawServerTest : public testsupport::ServerTest {};

// The first column of the first row, or nullopt when the query fails.
std::optional<std::string> firstValue(MYSQL* mysql, const char* sql) {
  if (mysql_query(mysql, sql) != 0) return std::nullopt;
  MYSQL_RES* result = mysql_store_result(mysql);
  if (result == nullptr) return std::nullopt;
  std::optional<std::string> value;
  if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && row[0] != nullptr) value = row[0];
  mysql_free_result(result);
  return value;
}

::testing::AssertionResult openRaw(Route route, RawConnection& connection) {
  std::string error;
  connection.reset(testsupport::rawConnect(route, &error));
  if (connection == nullptr) return ::testing::AssertionFailure() << "cannot connect: " << error;
  return ::testing::AssertionSuccess();
}

TEST_F(RawServerTest, AnswersOverTcp) {
  RawConnection connection;
  ASSERT_TRUE(openRaw(Route::Tcp, connection));
  EXPECT_NE(std::string(mysql_get_host_info(connection.get())).find("TCP/IP"), std::string::npos);
  EXPECT_EQ(firstValue(connection.get(), "SELECT 1+1"), "2"s);
  EXPECT_EQ(firstValue(connection.get(), "SELECT @@port"), std::to_string(settings().port));
}

TEST_F(RawServerTest, AnswersOverUnixSocket) {
  RawConnection connection;
  ASSERT_TRUE(openRaw(Route::Socket, connection));
  EXPECT_NE(std::string(mysql_get_host_info(connection.get())).find("socket"), std::string::npos);
  EXPECT_EQ(firstValue(connection.get(), "SELECT 1+1"), "2"s);
  EXPECT_EQ(firstValue(connection.get(), "SELECT DATABASE()"), settings().database);
}

// Tests of lost connections rely on this: a restart drops every session, and the server comes
// back where the settings say, with the same data.
TEST_F(RawServerTest, RestartDropsSessionsAndKeepsAddressAndData) {
  RawConnection before;
  ASSERT_TRUE(openRaw(Route::Tcp, before));
  ASSERT_EQ(mysql_query(before.get(), "CREATE OR REPLACE TABLE raw_restart (n INT)"), 0)
      << mysql_error(before.get());
  ASSERT_EQ(mysql_query(before.get(), "INSERT INTO raw_restart VALUES (42)"), 0) << mysql_error(before.get());

  ASSERT_TRUE(testsupport::restartServer());

  EXPECT_NE(mysql_query(before.get(), "SELECT 1"), 0);
  const unsigned lost = mysql_errno(before.get());
  EXPECT_TRUE(lost == 2006 || lost == 2013) << lost << " " << mysql_error(before.get());

  for (Route route : {Route::Tcp, Route::Socket}) {
    RawConnection after;
    ASSERT_TRUE(openRaw(route, after));
    EXPECT_EQ(firstValue(after.get(), "SELECT n FROM raw_restart"), "42"s);
  }
  RawConnection cleanup;
  ASSERT_TRUE(openRaw(Route::Tcp, cleanup));
  EXPECT_EQ(mysql_query(cleanup.get(), "DROP TABLE raw_restart"), 0);
}

}  // namespace
