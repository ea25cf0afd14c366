#pragma once
// Connections to the throwaway server through the library under test.

#include <gtest/gtest.h>
#include <mysql.h>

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

  static std::string lastError(const AdoConnection& c) {
    host::Ref<host::Object> e = c.Error();
    return e ? host::IVarGet(host::Usual(e), "DESCRIPTION").asString() : "";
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
};
