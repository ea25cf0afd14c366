// The connection pool: opening, handing out and waiting, checking idle connections, leases,
// closing, and what a holder can do with a connection it was lent.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "pool/PoolFixture.h"
#include "support/TcpRelay.h"

using namespace host;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since start on the monotonic clock. duration_cast truncates, so 300.9 ms
// reads as 300. That is why the waits below are compared with a lower bound and a generous upper
// bound.
long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// The face other programs call by name: the settings' defaults, what an assign refuses, and
// the answers of Open, Acquire and Release.
TEST(PoolSettings, DefaultsAndAssignsByName) {
  // Each row names a setting, its value on a fresh pool, one value an assign keeps and one it
  // refuses.
  struct Case {
    const char* name;
    int32_t byDefault, accepted, refused;
  };
  // Each case uses its own pool, so MinSize 3 is checked against the default MaxSize of 8. The
  // refused values sit just outside each range: MaxSize refuses 0 while MinSize and the timeouts
  // accept it.
  const Case cases[] = {
      {"MinSize", 0, 3, -1},          {"MaxSize", 8, 2, 0},           {"WaitTimeout", 30000, 0, -1},
      {"IdleTimeout", 600000, 0, -5}, {"MaxLifetime", 1800000, 50, -1}, {"CheckDelay", 1000, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh instance per case, so a value accepted in an earlier row cannot change the default
    // the next row reads.
    const Usual pool = CreateInstance("AdoConnectionPool");
    EXPECT_EQ(IVarGet(pool, c.name).asLong(), c.byDefault);
    EXPECT_EQ(IVarPut(pool, c.name, Usual(c.accepted)).asLong(), c.accepted);
    // A refused assign answers the value still in force, not the one offered. For example, MaxSize
    // takes 2, then 0 is refused and the answer is 2.
    EXPECT_EQ(IVarPut(pool, c.name, Usual(c.refused)).asLong(), c.accepted);
    EXPECT_EQ(IVarGet(pool, c.name).asLong(), c.accepted);
  }
  // Never opened: no connection, a reason, and counters at 0.
  const Usual pool = CreateInstance("AdoConnectionPool");
  // Acquire on a pool that was never opened answers NIL at once and records exactly one error.
  EXPECT_TRUE(Send(pool, "Acquire").isNil());
  EXPECT_EQ(Send(IVarGet(pool, "Errors"), "Count").asLong(), 1);
  for (const char* counter : {"InUse", "Idle", "Waiting"}) EXPECT_EQ(Send(pool, counter).asLong(), 0) << counter;
  // State 0 is the closed state; a successful Open below sets 1.
  EXPECT_EQ(IVarGet(pool, "State").asLong(), 0);
}

TEST_F(PoolTest, OpenAnswersAsAConnectionWould) {
  struct Case {
    const char* what;
    std::string connectionString;
    Usual password;
    bool opens;
    std::string error;  // a piece of the first error when it does not open
  };
  // The cases cover a working string, a password passed apart that overrides the string's own, an
  // empty string that fails before any server contact, and a port with nothing listening. The
  // expected pieces are MySQL's access-denied and cannot-connect error numbers, or the pool's own
  // text.
  const Case cases[] = {
      {"a working string", connectionString(), Usual(), true, ""},
      {"a wrong password given apart", connectionString(), Usual("not-the-password"), false, "Error: 1045"},
      {"no string", "", Usual(), false, "не задана строка соединения"},
      {"no server there", "SERVER=127.0.0.1;PORT=" + std::to_string(testsupport::ClosedPort()) + ";UID=x", Usual(),
       false, "Error: 2002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Usual pool = CreateInstance("AdoConnectionPool");
    // MinSize 2 makes a successful Open create two connections at once, which is what Idle and
    // created check below.
    IVarPut(pool, "MinSize", Usual(2));
    // The arguments follow a connection's Open: the string, an unused second slot left NIL, and
    // the password.
    const Usual opened = Send(pool, "Open", {Usual(c.connectionString), Usual(), c.password});
    // ASSERT rather than EXPECT, since asLogic on an answer of another kind would make the checks
    // after it meaningless.
    ASSERT_EQ(opened.type(), UsualType::Logic);
    EXPECT_EQ(opened.asLogic(), c.opens);
    EXPECT_EQ(IVarGet(pool, "State").asLong(), c.opens ? 1 : 0);
    // The same object seen through its C++ class, so counters and errors can be read directly.
    auto& p = static_cast<AdoConnectionPool&>(*pool.asObject());
    if (c.opens) {
      EXPECT_EQ(p.Idle(), 2) << "MinSize connections open at once";
      EXPECT_EQ(p.Statistics().created, 2);
      EXPECT_EQ(p.Errors()->Count(), 0);
    } else {
      EXPECT_NE(errorsOf(p).find(c.error), std::string::npos) << errorsOf(p);
      // After a failed Open the pool stays closed: Acquire fails at once, and the last error is
      // the pool's not-open text rather than the Open error.
      EXPECT_TRUE(Send(pool, "Acquire").isNil());
      EXPECT_NE(lastErrorOf(p).find("не открыт"), std::string::npos) << lastErrorOf(p);
    }
  }
}

TEST_F(PoolTest, AcquireByNameAnswersAConnectionAndReleaseTakesItBack) {
  const Usual pool = CreateInstance("AdoConnectionPool");
  // MaxSize 1 with a 50 ms wait makes the second Acquire time out quickly instead of after the 30
  // s default.
  IVarPut(pool, "MaxSize", Usual(1));
  IVarPut(pool, "WaitTimeout", Usual(50));
  ASSERT_TRUE(Send(pool, "Open", {Usual(connectionString())}).asLogic());
  const Usual c = Send(pool, "Acquire");
  ASSERT_TRUE(IsInstanceOf(c, Symbol("AdoConnection")));
  EXPECT_EQ(IVarGet(c, "State").asLong(), 1);
  EXPECT_EQ(IVarGet(pool, "InUse").asLong(), 1);
  EXPECT_TRUE(Send(pool, "Acquire").isNil()) << "the only one is out";
  // Release takes the object back and closes that object, so its State drops to 0.
  EXPECT_EQ(Send(pool, "Release", {c}).asLogic(), true);
  EXPECT_EQ(IVarGet(c, "State").asLong(), 0) << "the object given back is closed";
  const Usual again = Send(pool, "Acquire");
  ASSERT_TRUE(IsInstanceOf(again, Symbol("AdoConnection")));
  // Each Acquire hands out a new wrapper object, so a holder that kept the old one cannot share it
  // with the next holder.
  EXPECT_NE(again.asObject().get(), c.asObject().get()) << "a new object for each use";
}

TEST_F(PoolTest, ACallerWaitsThenGetsNoneWithWhoHowLongAndHowMany) {
  // The lambda sets WaitTimeout and Name before the pool opens; WaitTimeout is read at Open.
  auto pool = openPool(2, [](AdoConnectionPool& p) {
    p.WaitTimeout(300);
    p.Name("orders");
  });
  // With both connections taken, the third Acquire has to wait the full 300 ms and then fail.
  Ref<AdoConnection> a = pool->Acquire(), b = pool->Acquire();
  ASSERT_TRUE(a && b);
  const auto start = Clock::now();
  EXPECT_FALSE(pool->Acquire());
  const long long waited = millisecondsSince(start);
  // The lower bound proves it really waited; 5000 ms only guards against a hang.
  EXPECT_GE(waited, 300);
  EXPECT_LT(waited, 5000);
  // The reason carries the pool's name in guillemets, the time waited with its unit, and the busy
  // count against MaxSize (2 of 2).
  const std::string why = lastErrorOf(*pool);
  EXPECT_NE(why.find("«orders»"), std::string::npos) << why;
  EXPECT_NE(why.find(" мс "), std::string::npos) << why;
  EXPECT_NE(why.find("заняты 2 из 2"), std::string::npos) << why;
  const PoolStatistics s = pool->Statistics();
  // timedOut counts the failed wait and slowestWait keeps its length. waiting is back to 0 once
  // the caller gave up, and inUse stays 2 because a and b are still held.
  EXPECT_EQ(s.timedOut, 1);
  EXPECT_GE(s.slowestWait, 300ms);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_EQ(s.inUse, 2);

  // A caller still waiting when a connection comes back gets that one.
  const unsigned long id = a->SessionId();
  pool->WaitTimeout(20000);  // read at Open: this pool still waits 300 ms
  // The giver releases a after 100 ms, well inside the 300 ms wait, so an Acquire already waiting
  // is handed a's session.
  std::thread giver([&] {
    std::this_thread::sleep_for(100ms);
    pool->Release(a);
  });
  Ref<AdoConnection> c;
  // Retried with eventually so that late thread scheduling cannot fail the test. Whichever Acquire
  // succeeds must carry a's session.
  EXPECT_TRUE(eventually([&] { return bool(c = pool->Acquire()); }, 5s)) << errorsOf(*pool);
  giver.join();
  ASSERT_TRUE(c);
  // The server session id proves the waiter got the released session rather than a new one.
  EXPECT_EQ(c->SessionId(), id);
}

TEST_F(PoolTest, WaitersAreServedInTheOrderTheyCame) {
  // A single connection, so every waiter queues behind held.
  auto pool = openPool(1);
  Ref<AdoConnection> held = pool->Acquire();
  ASSERT_TRUE(held);
  constexpr int kWaiters = 4;
  std::mutex m;
  std::vector<int> served;
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    // Each waiter records its index, or -1 if it got nothing. The push is made under m because
    // several threads push.
    waiters.emplace_back([&, w] {
      Ref<AdoConnection> c = pool->Acquire();
      {
        const std::lock_guard lock(m);
        served.push_back(c ? w : -1);
      }
      // Held a moment: a later waiter must not be served while this one is.
      std::this_thread::sleep_for(5ms);
      pool->Release(c);
    });
    // Each one in the queue before the next comes.
    ASSERT_TRUE(eventually([&] { return pool->Waiting() == w + 1; }));
  }
  // Releasing held starts a chain: waiter 0 is served, releases after 5 ms, then waiter 1 is
  // served, and so on. The order 0,1,2,3 holds only if the pool serves waiters first come, first
  // served.
  pool->Release(held);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(PoolTest, ADeadIdleConnectionIsReplacedBeforeAnyoneSeesIt) {
  // CheckDelay 0, so the idle connection, although idle only a moment, is checked before it is
  // lent again.
  auto pool = openPool(1, [](AdoConnectionPool& p) { p.CheckDelay(0); });
  unsigned long first;
  {
    // The lease gives its connection back at the end of the block. That leaves one idle
    // connection, whose session is then killed on the server.
    AdoConnectionLease lease = pool->Lease();
    ASSERT_TRUE(lease);
    first = lease->SessionId();
  }
  // Polled, because the idle count may not change at the very moment the lease ends.
  ASSERT_TRUE(eventually([&] { return pool->Idle() == 1; }));
  ASSERT_TRUE(killSession(std::to_string(first)));

  // Acquire meets the dead idle session, closes it and opens another. That takes closedDead to 1
  // and created from 1 to 2.
  Ref<AdoConnection> c = pool->Acquire();
  ASSERT_TRUE(c) << errorsOf(*pool);
  EXPECT_NE(c->SessionId(), first);
  EXPECT_EQ(scalar(*c, "SELECT 1"), "1");
  EXPECT_EQ(c->Errors()->Count(), 0) << "the holder sees nothing of the dead one";
  EXPECT_EQ(pool->Statistics().closedDead, 1);
  EXPECT_EQ(pool->Statistics().created, 2);
}

TEST_F(PoolTest, ALeaseGivesBackAtItsEndEvenWithARecordsetKept) {
  auto pool = openPool(1);
  Ref<Object> kept;
  unsigned long id;
  Ref<AdoConnection> object;
  {
    AdoConnectionLease lease = pool->Lease();
    ASSERT_TRUE(lease);
    id = lease->SessionId();
    object = lease.connection();
    // The recordset returned by Execute holds its connection. The lease must give the session back
    // all the same.
    kept = lease->Execute("SELECT 'still here'");  // holds its connection
    // Moving the lease passes the giving back to moved and empties lease, so the session returns
    // only once, at the end of the block.
    AdoConnectionLease moved = std::move(lease);
    EXPECT_FALSE(lease);
    EXPECT_TRUE(moved);
  }
  // The wrapper lent through the lease is closed once it is given back, although object keeps it
  // alive.
  EXPECT_EQ(object->State(), 0);
  auto rs = dynamic_ref_cast<AdoRecordSet>(kept);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->FIELDGET(1).asString(), "still here") << "a result already read stays readable";
  Ref<AdoConnection> next = pool->Acquire();
  ASSERT_TRUE(next);
  // The same session is lent again: the kept recordset did not keep it out of the pool.
  EXPECT_EQ(next->SessionId(), id);

  pool->Close();
  // A lease from a closed pool is empty, as an Acquire would be.
  EXPECT_FALSE(pool->Lease()) << "a closed pool lends nothing";
}

TEST_F(PoolTest, ClosingWakesTheWaitersAndClosesEachConnectionAsItComesBack) {
  auto pool = openPool(2);
  // Both connections are lent, so the three waiters below all block.
  std::vector<Ref<AdoConnection>> out{pool->Acquire(), pool->Acquire()};
  for (auto& c : out) ASSERT_TRUE(c);
  std::atomic<int> none{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < 3; ++w) {
    waiters.emplace_back([&] {
      // Counts the waiters that end with nothing; all three should.
      if (!pool->Acquire()) ++none;
    });
  }
  // Close runs only once all three are queued, so it has to wake waiters rather than merely turn
  // new callers away.
  ASSERT_TRUE(eventually([&] { return pool->Waiting() == 3; }));
  const auto start = Clock::now();
  pool->Close();
  for (auto& t : waiters) t.join();
  // Far below the 30 s default WaitTimeout, so the waiters were woken by Close and did not time
  // out.
  EXPECT_LT(millisecondsSince(start), 5000) << "woken, not timed out";
  EXPECT_EQ(none.load(), 3);
  EXPECT_NE(lastErrorOf(*pool).find("закрыт"), std::string::npos) << errorsOf(*pool);
  // A waiter woken by Close is not counted as a timeout.
  EXPECT_EQ(pool->Statistics().timedOut, 0);
  EXPECT_FALSE(pool->Acquire());

  // The lent ones still work until given back, and close then.
  for (auto& c : out) EXPECT_EQ(scalar(*c, "SELECT 2"), "2");
  // out[0] is given back by Release, and out[1] by dropping its last reference.
  const unsigned long released = out[0]->SessionId(), dropped = out[1]->SessionId();
  EXPECT_TRUE(sessionAlive(released));
  EXPECT_TRUE(pool->Release(out[0])) << "given back to the pool it came from, closed or not";
  EXPECT_TRUE(sessionClosed(released));
  out.clear();  // the last reference: given back, and closed
  EXPECT_TRUE(sessionClosed(dropped));
  // open falls to 0 once both lent sessions have come back to the closed pool.
  EXPECT_EQ(pool->Statistics().open, 0);

  // Idle ones close with the pool.
  auto idle = openPool(2, [](AdoConnectionPool& p) { p.MinSize(2); });
  std::vector<unsigned long> ids;
  {
    // Two leases held at once force two sessions; both go idle at the end of the block.
    AdoConnectionLease a = idle->Lease(), b = idle->Lease();
    ids = {a->SessionId(), b->SessionId()};
  }
  ASSERT_TRUE(eventually([&] { return idle->Idle() == 2; }));
  idle->Close();
  for (unsigned long id : ids) EXPECT_TRUE(sessionClosed(id));
  EXPECT_EQ(idle->Statistics().closedPool, 2);
}

TEST_F(PoolTest, ALastReferenceDroppedWhileLentGivesTheSessionBack) {
  // A raw client connection outside the pool creates and empties the table, so the counts below
  // see only committed rows.
  testsupport::RawConnection side(testsupport::rawConnect());
  ASSERT_TRUE(side);
  // InnoDB makes the inserts transactional, so they can roll back.
  ASSERT_EQ(mysql_query(side.get(), "CREATE TABLE IF NOT EXISTS pool_dropped (id INT) ENGINE=InnoDB"), 0);
  ASSERT_EQ(mysql_query(side.get(), "DELETE FROM pool_dropped"), 0);

  // Each case leaves an open transaction with one inserted row, then lets go of the connection
  // without Release, each in a different way.
  struct Case {
    const char* how;
    void (*drop)(AdoConnectionPool& pool);
  };
  const Case cases[] = {
      {"a C++ reference",
       [](AdoConnectionPool& pool) {
         Ref<AdoConnection> c = pool.Acquire();
         c->BeginTrans();
         exec(*c, "INSERT INTO pool_dropped VALUES (1)");
       }},
      {"a value by name",
       [](AdoConnectionPool& pool) {
         Usual c = Send(pool, "Acquire");
         Send(c, "BeginTrans");
         Send(c, "Execute", {Usual("INSERT INTO pool_dropped VALUES (2)")});
         // Overwriting the value drops the last reference that was held by name.
         c = Usual();
       }},
      {"a connection destroyed by its holder",
       [](AdoConnectionPool& pool) {
         Ref<AdoConnection> c = pool.Acquire();
         // This transaction is started by plain SQL instead of BeginTrans. The count still has to
         // read 0, so the rollback does not depend on how the transaction began.
         exec(*c, "START TRANSACTION");
         exec(*c, "INSERT INTO pool_dropped VALUES (3)");
         c->Destroy();
       }},
  };
  auto pool = openPool(1);
  // The temporary lease ends with this statement, so the single session is idle again. Its id is
  // the one every case must get back.
  const unsigned long id = pool->Lease()->SessionId();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    c.drop(*pool);
    Ref<AdoConnection> next = pool->Acquire();
    ASSERT_TRUE(next) << errorsOf(*pool);
    EXPECT_EQ(next->SessionId(), id) << "the same session, not a new one";
    // The count is read on the same session, where an uncommitted insert would still be visible,
    // so 0 proves the transaction was rolled back.
    EXPECT_EQ(scalar(*next, "SELECT COUNT(*) FROM pool_dropped"), "0") << "its transaction rolled back";
  }
  // One session served all three cases: no way of dropping a connection closed it.
  EXPECT_EQ(pool->Statistics().created, 1);

  // The pool gone first: the session closes with its last holder.
  Ref<AdoConnection> last = pool->Acquire();
  ASSERT_TRUE(last);
  // The pool is destroyed while last still holds its session. The session keeps working until its
  // last holder lets go.
  pool.reset();
  EXPECT_EQ(scalar(*last, "SELECT 3"), "3");
  last.reset();
  EXPECT_TRUE(sessionClosed(id));
  mysql_query(side.get(), "DROP TABLE pool_dropped");
}

// A holder that keeps its object after giving it back, or gives it back twice, or closes or
// opens it itself: the session is never reachable through it again, and never lost.
TEST_F(PoolTest, AHolderCannotReachTheSessionAfterGivingItBack) {
  auto pool = openPool(1);
  Ref<AdoConnection> c = pool->Acquire();
  ASSERT_TRUE(c);
  const unsigned long id = c->SessionId();
  // After Release the wrapper is cut off from the session: Execute fails and SessionId reads 0.
  EXPECT_TRUE(pool->Release(c));
  EXPECT_FALSE(c->Execute("SELECT 1"));
  EXPECT_EQ(c->SessionId(), 0u);
  // A second give-back of the same object is refused and reported, so the session cannot enter the
  // pool twice.
  EXPECT_FALSE(pool->Release(c)) << "twice";
  EXPECT_NE(lastErrorOf(*pool).find("уже возвращено"), std::string::npos);
  auto own = New<AdoConnection>();
  // A connection made apart from the pool is refused, as is a null reference.
  EXPECT_FALSE(pool->Release(own)) << "not from this pool";
  EXPECT_FALSE(pool->Release(Ref<AdoConnection>())) << "none";

  // Closing it gives it back; the next holder has the session.
  Ref<AdoConnection> d = pool->Acquire();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->SessionId(), id);
  // Close on a lent wrapper gives its session back to the pool, so a later Release of that wrapper
  // is refused.
  d->Close();
  EXPECT_FALSE(pool->Release(d));
  // Opening it anew gives the session back too, and the object has a connection of its own.
  Ref<AdoConnection> e = pool->Acquire();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->SessionId(), id);
  // Opening a lent wrapper first gives the pooled session back, then connects anew. LentFrom is
  // empty afterwards, since the wrapper no longer belongs to the pool.
  e->Open(Usual(connectionString()));
  ASSERT_EQ(e->State(), 1);
  EXPECT_NE(e->SessionId(), id);
  EXPECT_FALSE(e->LentFrom());
  // f gets the session e gave up, so the new Open did not lose it.
  Ref<AdoConnection> f = pool->Acquire();
  ASSERT_TRUE(f) << errorsOf(*pool);
  EXPECT_EQ(f->SessionId(), id);
  // A pool of another opening of the same object: a session out from the old one closes.
  const unsigned long oldId = f->SessionId();
  // Open on an open pool starts a new opening. f came from the old one, so its Release is accepted
  // but closes the session rather than keeping it.
  ASSERT_TRUE(pool->Open(Usual(connectionString())));
  EXPECT_TRUE(pool->Release(f));
  EXPECT_TRUE(sessionClosed(oldId));
}

TEST_F(PoolTest, IdleConnectionsBeyondMinSizeCloseAndOldOnesAreReplaced) {
  // Up to three connections may be open and one is kept. Idle ones beyond MinSize close after 150
  // ms.
  auto pool = openPool(3, [](AdoConnectionPool& p) {
    p.MinSize(1);
    p.IdleTimeout(150);
  });
  {
    // Three taken at once force three sessions; all go idle at the end of the block.
    std::vector<Ref<AdoConnection>> out{pool->Acquire(), pool->Acquire(), pool->Acquire()};
    for (auto& c : out) ASSERT_TRUE(c);
  }
  // Polls until idle closing brings open down to 1. The two beyond MinSize are counted as
  // closedIdle.
  ASSERT_TRUE(eventually([&] { return pool->Statistics().open == 1; })) << pool->Statistics().open;
  EXPECT_EQ(pool->Statistics().closedIdle, 2);
  // Twice the idle timeout passes, and the last connection stays because it is within MinSize.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pool->Idle(), 1) << "MinSize stays";

  auto aging = openPool(2, [](AdoConnectionPool& p) {
    p.MinSize(2);
    // MaxLifetime of 200 ms, with MinSize 2 keeping two open.
    p.MaxLifetime(200);
  });
  // The id of one of the first two sessions; the lease ends at once.
  const unsigned long id = aging->Lease()->SessionId();
  // Waits until both first sessions are closed for age and two replacements are idle.
  ASSERT_TRUE(eventually([&] { return aging->Statistics().closedLifetime >= 2 && aging->Idle() == 2; }));
  Ref<AdoConnection> c = aging->Acquire();
  ASSERT_TRUE(c);
  EXPECT_NE(c->SessionId(), id);
  // The old session is closed on the server, not merely dropped from the pool.
  EXPECT_TRUE(sessionClosed(id));
}
