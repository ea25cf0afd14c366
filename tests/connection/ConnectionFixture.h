#pragma once
// Connections to the throwaway server through the library under test.

#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <string>

#include "adomysql.h"
#include "support/TestServer.h"

class ConnectionTest : public testsupport::ServerTest {
 protected:
  // The connection string that reaches the test server over TCP.
  std::string connectionString(const std::string& extra = "") const {
    return withPassword(settings().password, extra);
  }
  // The same with another password: the first pair of a key counts, so it cannot be appended.
  std::string withPassword(const std::string& password, const std::string& extra = "") const {
    const auto& s = settings();
    return "SERVER=" + s.host + ";PORT=" + std::to_string(s.port) + ";DATABASE=" + s.database +
           ";UID=" + s.user + ";PWD=" + password + (extra.empty() ? "" : ";" + extra);
  }

  host::Ref<AdoConnection> open(const std::string& extra = "") {
    auto c = host::New<AdoConnection>();
    c->Open(host::Usual(connectionString(extra)));
    EXPECT_EQ(c->State(), 1) << lastError(*c);
    return c;
  }

  // A connection with automatic reconnection on, opened with the string; expected to be open.
  static host::Ref<AdoConnection> reconnecting(const std::string& connectionString) {
    auto c = host::New<AdoConnection>();
    c->__Options(AdoConnection::kOptionReconnect, host::Usual(int32_t(1)));
    c->Open(host::Usual(connectionString));
    EXPECT_EQ(c->State(), 1) << lastError(*c);
    return c;
  }

  static std::string lastError(const AdoConnection& c) {
    host::Ref<host::Object> e = c.Error();
    return e ? host::IVarGet(host::Usual(e), "DESCRIPTION").asString() : "";
  }

  // Ends a server session from a side connection and waits until the server has let it go:
  // KILL returns before the session's link is closed.
  static bool killSession(const std::string& id) {
    testsupport::RawConnection killer(testsupport::rawConnect());
    return killer && mysql_query(killer.get(), ("KILL " + id).c_str()) == 0 && sessionGone(killer.get(), id);
  }

  // Waits (up to 5 s) until the server has let a session go, its rollback done; asked over a
  // side connection.
  static bool sessionGone(MYSQL* side, const std::string& id) {
    const std::string gone = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id;
    for (int i = 0; i < 500; ++i) {
      if (mysql_query(side, gone.c_str()) != 0) return false;
      MYSQL_RES* res = mysql_store_result(side);
      MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
      const bool left = row && row[0] && std::string(row[0]) == "0";
      mysql_free_result(res);
      if (left) return true;
      usleep(10 * 1000);
    }
    return false;
  }

  // Runs a statement for its effect, freeing any result.
  static void exec(AdoConnection& c, const std::string& sql) {
    mysql_free_result(static_cast<MYSQL_RES*>(c.__Query(sql)[0].asPtr()));
  }

  // The first column of the first row of a statement, as text; "NULL" for SQL NULL.
  static std::string scalar(AdoConnection& c, const std::string& sql) {
    host::Array r = c.__Query(sql);
    auto* res = static_cast<MYSQL_RES*>(r[0].asPtr());
    if (!res) return "<no result: " + lastError(c) + ">";
    MYSQL_ROW row = mysql_fetch_row(res);
    std::string value = row && row[0] ? std::string(row[0], mysql_fetch_lengths(res)[0]) : "NULL";
    mysql_free_result(res);
    return value;
  }

  // The round trips other than statements (pings among them) that c's session has made so far,
  // as the server counts them; read with a statement, which is not one of them.
  static long adminCommands(AdoConnection& c) {
    return std::stol(scalar(c, "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS"
                               " WHERE VARIABLE_NAME = 'COM_ADMIN_COMMANDS'"));
  }
};

// A connection with an __IsOpen of its own (a C++ override, not registered by name), which
// counts the calls and then asks the server as the library's does: the statements of
// recordsets and commands ask it.
class AskedConnection : public AdoConnection {
 public:
  bool __IsOpen() override {
    ++asked;
    return AdoConnection::__IsOpen();
  }
  int asked = 0;
};
