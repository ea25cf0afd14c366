// The pool's lock is never held across a round trip to the server: with every round trip of
// the pool's sessions stalled (a relay that holds everything, as a hung server would), callers
// still take idle connections, give connections back and read the counters, while the worker
// hangs in a reset and another caller in a connect or a reset of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pool/PoolFixture.h"
#include "support/TcpRelay.h"
#include "support/TempDrive.h"

using namespace host;

TEST_F(PoolTest, ItsLockIsNeverHeldAcrossARoundTrip) {
  testsupport::TcpRelay relay(uint16_t(settings().port));
  ASSERT_TRUE(relay.Listening());
  const auto& s = settings();
  auto pool = New<AdoConnectionPool>();
  pool->MaxSize(4);
  pool->MinSize(3);
  pool->CheckDelay(60000);
  ASSERT_TRUE(pool->Open(Usual("SERVER=127.0.0.1;PORT=" + std::to_string(relay.Port()) + ";DATABASE=" + s.database +
                               ";UID=" + s.user + ";PWD=" + s.password)))
      << errorsOf(*pool);
  ASSERT_EQ(pool->Idle(), 3);

  Ref<AdoConnection> a = pool->Acquire();
  ASSERT_TRUE(a);
  std::atomic<bool> opened{false};
  std::thread opener;
  {
    // A call that waited on the stalled server would never return: the run ends with this.
    testsupport::Deadline deadline("a pool call waited on a stalled server", 60);
    relay.Hold(true);
    ASSERT_TRUE(pool->Release(a));  // its reset hangs, in the worker or in the caller who takes it
    ASSERT_TRUE(eventually([&] { return pool->Statistics().resetting == 1 && pool->Idle() == 2; }));
    Ref<AdoConnection> b = pool->Acquire(), c = pool->Acquire();
    ASSERT_TRUE(b && c);
    opener = std::thread([&] {
      // No idle one left: this caller makes a new one, or makes `a` new itself if the worker has
      // not taken it up yet; either way it hangs in a round trip.
      Ref<AdoConnection> d = pool->Acquire();
      opened = bool(d);
    });
    EXPECT_TRUE(eventually([&] { return pool->InUse() == 3; }));
    EXPECT_TRUE(pool->Release(b));
    EXPECT_EQ(pool->InUse(), 2);
    EXPECT_GE(pool->Statistics().resetting, 1);
    EXPECT_FALSE(opened);
    relay.Hold(false);
  }
  opener.join();
  EXPECT_TRUE(opened) << errorsOf(*pool);
  EXPECT_TRUE(eventually([&] { return pool->Idle() == pool->Statistics().open && pool->InUse() == 0; }))
      << pool->Idle() << " idle, " << pool->InUse() << " in use";
  EXPECT_EQ(pool->Statistics().closedUnreset, 0) << errorsOf(*pool);
}
