/*
 * Reads the test server's connection settings from the environment, drives the server's control
 * script, and opens connections through the client library alone for tests. The settings are
 * parsed on the first call to serverSettings and cached in a function-local static, so later
 * changes to the environment are not seen. rawConnect, rawConnectUtf8 and ServerTest::SetUp all
 * depend on that cached result. The stop, start and kill helpers quote the script path for the
 * shell and report success only on a normal exit with status zero.
 */
#include "support/TestServer.h"

#include <sys/wait.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace testsupport {
namespace {

// An unset variable gives nullopt, while a variable set to an empty string gives an empty value,
// which readSettings accepts.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<ServerSettings> readSettings() {
  auto host = env("ADOMYSQL_TEST_HOST");
  auto port = env("ADOMYSQL_TEST_PORT");
  auto socket = env("ADOMYSQL_TEST_SOCKET");
  auto user = env("ADOMYSQL_TEST_USER");
  auto password = env("ADOMYSQL_TEST_PASSWORD");
  auto database = env("ADOMYSQL_TEST_DB");
  // All six variables must be present; any one missing disables every server test.
  if (!host || !port || !socket || !user || !password || !database) return std::nullopt;

  ServerSettings settings;
  const char* first = port->data();
  const char* last = first + port->size();
  // Parsing into an unsigned rejects a sign, and the end check rejects trailing text, so "3306x"
  // fails where "3306" passes.
  auto [end, ec] = std::from_chars(first, last, settings.port);
  // Port 0 would let the client library fall back to its own default and reach some other
  // server, so it counts as unset.
  if (ec != std::errc() || end != last || settings.port == 0 || settings.port > 65535) return std::nullopt;
  settings.host = std::move(*host);
  settings.socket = std::move(*socket);
  settings.user = std::move(*user);
  settings.password = std::move(*password);
  settings.database = std::move(*database);
  return settings;
}

bool runServerScript(const char* command) {
  auto script = env("ADOMYSQL_DB_SCRIPT");
  if (!script || script->empty()) {
    std::cerr << "ADOMYSQL_DB_SCRIPT is not set; cannot " << command << " the test server\n";
    return false;
  }
  // Each single quote becomes '\'' so the path stays one shell word: /a'b gives '/a'\''b' stop.
  std::string line = "'";
  for (char c : *script) {
    if (c == '\'')
      line += "'\\''";
    else
      line += c;
  }
  line += "' ";
  line += command;
  int status = std::system(line.c_str());
  // system answers -1 when no shell could run, and WIFEXITED is false when the script died from a
  // signal; both count as failure.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const ServerSettings* serverSettings() {
  // Initialization of a local static happens once even when threads race to the first call.
  static const std::optional<ServerSettings> settings = readSettings();
  return settings ? &*settings : nullptr;
}

bool stopServer() { return runServerScript("stop"); }

bool startServer() { return runServerScript("start"); }

bool killServer() { return runServerScript("kill"); }

// start is not tried when stop fails.
bool restartServer() { return stopServer() && startServer(); }

MYSQL* rawConnect(Route route, std::string* error) {
  const ServerSettings* settings = serverSettings();
  if (settings == nullptr) {
    if (error) *error = "the test server settings (ADOMYSQL_TEST_*) are not set";
    return nullptr;
  }
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) {
    if (error) *error = "mysql_init failed";
    return nullptr;
  }
  // A hung server should fail the test, not stall it until the ctest timeout.
  unsigned timeout = 10;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // Pin the protocol: otherwise a wrong setting could be papered over by the library quietly
  // taking the other route.
  unsigned protocol = route == Route::Tcp ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);

  // The socket route passes "localhost", port 0 and the socket path; TCP passes host and port with
  // no socket.
  const bool tcp = route == Route::Tcp;
  MYSQL* connected = mysql_real_connect(
      mysql, tcp ? settings->host.c_str() : "localhost", settings->user.c_str(), settings->password.c_str(),
      settings->database.c_str(), tcp ? settings->port : 0, tcp ? nullptr : settings->socket.c_str(), 0);
  if (connected == nullptr) {
    if (error) *error = std::to_string(mysql_errno(mysql)) + " " + mysql_error(mysql);
    // On failure the handle is closed here, so callers own only a handle that is returned.
    mysql_close(mysql);
    return nullptr;
  }
  return mysql;
}

MYSQL* rawConnectUtf8() {
  MYSQL* mysql = rawConnect();
  // A failed charset switch closes the connection and answers null without a reason.
  if (mysql && mysql_set_character_set(mysql, "utf8mb4") != 0) {
    mysql_close(mysql);
    return nullptr;
  }
  return mysql;
}

std::string rawScalar(MYSQL* mysql, const std::string& sql) {
  // EXPECT records the failure but goes on, so the fetch below still runs.
  EXPECT_EQ(mysql_query(mysql, sql.c_str()), 0) << mysql_error(mysql);
  MYSQL_RES* res = mysql_store_result(mysql);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  // No row, or a NULL first column, gives "".
  std::string value = row && row[0] ? row[0] : "";
  mysql_free_result(res);
  return value;
}

void ServerTest::SetUp() {
  if (serverSettings() == nullptr) {
    // GTEST_SKIP returns from SetUp, and the test body is then skipped.
    GTEST_SKIP() << "no test server: ADOMYSQL_TEST_HOST, _PORT, _SOCKET, _USER, _PASSWORD "
                    "and _DB must be set. Run scripts/test.sh, or "
                    "`scripts/db-server.sh start && eval \"$(scripts/db-server.sh env)\"` "
                    "before ctest.";
  }
}

}  // namespace testsupport
