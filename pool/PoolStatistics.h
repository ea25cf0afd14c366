#pragma once
// What a monitoring page shows of a connection pool, read at one instant
// (AdoConnectionPool::Statistics).
//
// Threads: a value.

#include <chrono>
#include <cstdint>

struct PoolStatistics {
  // Now. Open = Idle + InUse + Resetting.
  int32_t open = 0;       // connections open (or being opened for a caller), whatever they do
  int32_t idle = 0;       // ready to be handed out
  int32_t inUse = 0;      // handed out, or being checked or opened for a caller
  int32_t resetting = 0;  // given back and being made new (or closed) in the background
  int32_t waiting = 0;    // callers waiting for a connection

  // Since Open.
  int64_t created = 0;     // connections opened
  int64_t openFailed = 0;  // opens that failed
  // Connections closed, by reason: idle past IdleTimeout beyond MinSize; older than
  // MaxLifetime; found dead when checked before being handed out; could not be made new after
  // a holder gave it back; the pool closed.
  int64_t closedIdle = 0, closedLifetime = 0, closedDead = 0, closedUnreset = 0, closedPool = 0;
  int64_t timedOut = 0;                   // callers that waited the whole WaitTimeout for nothing
  std::chrono::microseconds slowestWait{0};  // the longest any caller waited, served or not

  int64_t closed() const { return closedIdle + closedLifetime + closedDead + closedUnreset + closedPool; }
};
