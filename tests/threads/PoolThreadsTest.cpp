// A connection pool shared by 16 threads (also run under ThreadSanitizer): every way of taking
// and giving back at once, the worker resetting, checking, retiring and refilling alongside,
// and the pool closed while threads still take from it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pool/PoolFixture.h"

using namespace host;
using namespace std::chrono_literals;

namespace {

constexpr int kThreads = 16;

template <class F>
void onThreads(F body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& th : threads) th.join();
}

// The sessions lent out at this moment: a session seen by two holders at once is a fault.
class Holders {
 public:
  bool take(unsigned long session) {
    const std::lock_guard lock(m_);
    return out_.insert(session).second;
  }
  void giveBack(unsigned long session) {
    const std::lock_guard lock(m_);
    out_.erase(session);
  }

 private:
  std::mutex m_;
  std::set<unsigned long> out_;
};

}  // namespace

class PoolThreads : public PoolTest {};

TEST_F(PoolThreads, SixteenThreadsTakeAndGiveBackEveryWay) {
  testsupport::RawConnection side(testsupport::rawConnect());
  ASSERT_TRUE(side);
  ASSERT_EQ(mysql_query(side.get(), "CREATE TABLE IF NOT EXISTS pool_threads (t INT) ENGINE=InnoDB"), 0);
  ASSERT_EQ(mysql_query(side.get(), "DELETE FROM pool_threads"), 0);

  auto pool = openPool(4, [](AdoConnectionPool& p) {
    p.MinSize(2);
    p.WaitTimeout(120000);
    p.CheckDelay(0);      // every idle one checked as it goes out
    p.IdleTimeout(20);    // and the worker retiring idle ones
    p.MaxLifetime(300);   // and replacing old ones
  });
  Holders holders;
  std::atomic<int> overlapped{0}, wrongSession{0}, leftBehind{0}, none{0};
  std::atomic<bool> done{false};
  std::atomic<int> inconsistent{0};
  std::thread monitor([&] {
    while (!done) {
      const PoolStatistics s = pool->Statistics();
      if (s.open != s.idle + s.inUse + s.resetting || s.open > 4 || s.inUse < 0) ++inconsistent;
      Send(Usual(pool), "Waiting");
      std::this_thread::sleep_for(1ms);
    }
  });

  onThreads([&](int t) {
    for (int i = 0; i < 60; ++i) {
      const int way = (t + i) % 4;
      Ref<AdoConnection> c;
      AdoConnectionLease lease;
      if (way == 1) {
        lease = pool->Lease();
        c = lease.connection();
      } else {
        c = pool->Acquire();
      }
      if (!c) {
        ++none;
        continue;
      }
      const unsigned long session = c->SessionId();
      if (!holders.take(session)) ++overlapped;
      if (scalar(*c, "SELECT CONNECTION_ID()") != std::to_string(session)) ++wrongSession;
      // What the last holder left would show here.
      if (scalar(*c, "SELECT CONCAT(IFNULL(@mine, 'clean'), ' ', IF(@@autocommit, 'on', 'off'))") != "clean on") ++leftBehind;
      exec(*c, "SET @mine = " + std::to_string(t));
      holders.giveBack(session);
      switch (way) {
        case 0:
          pool->Release(c);
          break;
        case 1:
          lease.Release();
          break;
        case 2:  // an open transaction, and the last reference dropped
          c->BeginTrans();
          exec(*c, "INSERT INTO pool_threads VALUES (" + std::to_string(t) + ")");
          c.reset();
          break;
        case 3:  // given back by its own Close, autocommit left off
          exec(*c, "SET autocommit = 0");
          c->Close();
          break;
      }
    }
  });
  done = true;
  monitor.join();

  EXPECT_EQ(overlapped.load(), 0);
  EXPECT_EQ(wrongSession.load(), 0);
  EXPECT_EQ(leftBehind.load(), 0);
  EXPECT_EQ(none.load(), 0) << errorsOf(*pool);
  EXPECT_EQ(inconsistent.load(), 0);
  EXPECT_TRUE(eventually([&] {
    const PoolStatistics s = pool->Statistics();
    return s.inUse == 0 && s.resetting == 0 && s.waiting == 0;
  }));
  EXPECT_EQ(pool->Statistics().closedUnreset, 0) << errorsOf(*pool);
  testsupport::RawConnection check(testsupport::rawConnect());
  ASSERT_TRUE(check);
  ASSERT_EQ(mysql_query(check.get(), "SELECT COUNT(*) FROM pool_threads"), 0);
  MYSQL_RES* res = mysql_store_result(check.get());
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  EXPECT_STREQ(row ? row[0] : "?", "0") << "every transaction left open was rolled back";
  mysql_free_result(res);
  mysql_query(check.get(), "DROP TABLE pool_threads");
}

// Threads that keep taking while the pool closes and opens again under them: every Acquire
// answers (a connection or none), nothing is lent twice, and every session out when the pool
// closed is closed when it comes back.
TEST_F(PoolThreads, ClosedAndOpenedAgainWhileSixteenThreadsTake) {
  auto pool = openPool(3, [](AdoConnectionPool& p) { p.WaitTimeout(120000); });
  Holders holders;
  std::atomic<int> overlapped{0}, served{0};
  std::atomic<bool> stop{false};
  std::thread closer([&] {
    for (int round = 0; round < 4; ++round) {
      std::this_thread::sleep_for(60ms);
      pool->Close();
      std::this_thread::sleep_for(10ms);
      pool->Open(Usual(connectionString()));
    }
    stop = true;
  });
  onThreads([&](int) {
    while (!stop) {
      Ref<AdoConnection> c = pool->Acquire();
      if (!c) {  // closed just now
        std::this_thread::sleep_for(1ms);
        continue;
      }
      ++served;
      const unsigned long session = c->SessionId();
      if (!holders.take(session)) ++overlapped;
      exec(*c, "DO 1");
      holders.giveBack(session);
      if (served % 2) pool->Release(c);  // else dropped
    }
  });
  closer.join();
  pool->Close();
  EXPECT_EQ(overlapped.load(), 0);
  EXPECT_GT(served.load(), 0);
  const PoolStatistics s = pool->Statistics();
  EXPECT_EQ(s.open, 0) << s.idle << " idle, " << s.inUse << " in use, " << s.resetting << " resetting";
}
