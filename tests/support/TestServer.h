#pragma once

// Access for the tests to the throwaway MariaDB server that scripts/db-server.sh runs.
// scripts/test.sh starts it and exports its settings; a plain `ctest` without them skips every
// test built on ServerTest instead of failing. To run such tests by hand:
//   scripts/db-server.sh start && eval "$(scripts/db-server.sh env)" && ctest --test-dir build

#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>
#include <string>

namespace testsupport {

// Read once from ADOMYSQL_TEST_HOST, ADOMYSQL_TEST_PORT, ADOMYSQL_TEST_SOCKET,
// ADOMYSQL_TEST_USER, ADOMYSQL_TEST_PASSWORD and ADOMYSQL_TEST_DB.
struct ServerSettings {
  std::string host, socket, user, password, database;
  unsigned port = 0;
};

// Null when any of the variables is missing or the port is not a number.
const ServerSettings* serverSettings();

// Run "$ADOMYSQL_DB_SCRIPT stop|start" and answer whether it succeeded. The server comes back
// on the same port, socket and data, so these simulate a server going away under open
// connections. The calls block until the server is down or ready.
bool stopServer();
bool startServer();
// "$ADOMYSQL_DB_SCRIPT kill": SIGKILL to the server's own pid, as a crash; startServer brings
// it back.
bool killServer();
bool restartServer();

enum class Route { Tcp, Socket };

// A connection through the client library alone, bypassing the code under test: to prepare
// data, or to observe the server from the side. Null on failure, with the reason in *error
// when given. Close with mysql_close, or hold it in a RawConnection.
MYSQL* rawConnect(Route route = Route::Tcp, std::string* error = nullptr);
// rawConnect over TCP with the session in utf8mb4, for tests that write text past ASCII.
MYSQL* rawConnectUtf8();
// The first value of the first row a statement answers on a raw connection, as text; "" for
// none or NULL (a failing statement fails the test).
std::string rawScalar(MYSQL* mysql, const std::string& sql);

struct MysqlCloser {
  void operator()(MYSQL* mysql) const { mysql_close(mysql); }
};
using RawConnection = std::unique_ptr<MYSQL, MysqlCloser>;

// Base fixture for tests that need the server. A subclass that overrides SetUp must call
// ServerTest::SetUp() first and return when IsSkipped().
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Never null inside a test body that was not skipped.
  const ServerSettings& settings() const { return *serverSettings(); }
};

}  // namespace testsupport
