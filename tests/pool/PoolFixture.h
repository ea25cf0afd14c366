#pragma once
// Connection pools on the throwaway server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "adomysql.h"
#include "connection/ConnectionFixture.h"

class PoolTest : public ConnectionTest {
 protected:
  // A pool of at most maxSize connections on the test server, configured further by
  // `configure`, opened with the fixture's connection string plus `extra`; expected to open.
  host::Ref<AdoConnectionPool> openPool(int32_t maxSize, const std::function<void(AdoConnectionPool&)>& configure = {},
                                        const std::string& extra = "") {
    auto pool = host::New<AdoConnectionPool>();
    pool->MaxSize(maxSize);
    pool->WaitTimeout(20000);  // long enough that a test relying on a wait never sees it end
    if (configure) configure(*pool);
    EXPECT_TRUE(pool->Open(host::Usual(connectionString(extra)))) << errorsOf(*pool);
    return pool;
  }

  // Every error of the pool, " | " between them.
  static std::string errorsOf(const AdoConnectionPool& pool) {
    std::string all;
    host::Ref<AdoErrors> errors = pool.Errors();
    for (int32_t i = 1; i <= errors->Count(); ++i)
      all += (i > 1 ? " | " : "") + host::IVarGet(host::Usual(errors->Item(i)), "DESCRIPTION").asString();
    return all;
  }
  static std::string lastErrorOf(const AdoConnectionPool& pool) {
    host::Ref<host::Object> e = pool.Error();
    return e ? host::IVarGet(host::Usual(e), "DESCRIPTION").asString() : "";
  }

  // Whether `done` comes true within the time, asked every few milliseconds.
  template <class F>
  static bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Whether the server still has a session of this id, asked over a side connection.
  static bool sessionAlive(unsigned long id) {
    testsupport::RawConnection side(testsupport::rawConnect());
    if (!side) return false;
    const std::string ask = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id);
    if (mysql_query(side.get(), ask.c_str()) != 0) return false;
    MYSQL_RES* res = mysql_store_result(side.get());
    MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
    const bool alive = row && row[0] && std::string(row[0]) == "1";
    mysql_free_result(res);
    return alive;
  }
  // Waits until the server has let the session go.
  static bool sessionClosed(unsigned long id) {
    testsupport::RawConnection side(testsupport::rawConnect());
    return side && sessionGone(side.get(), std::to_string(id));
  }
};
