#pragma once
// The sessions of one opening of a connection pool: the idle ones, the ones lent out, the
// callers waiting, and a worker thread that makes given-back sessions new and keeps the pool's
// size. AdoConnectionPool is its face; a new SessionPool is made at each Open.
//
// A session lives in a connection of the pool's own (its carrier), which nobody outside sees.
// Acquire lends it to a new AdoConnection for one use (AdoConnection::TakeSession, LendTo);
// that connection's Close, whoever runs it and whenever, brings it back (TakeBack). The worker
// resets it (AdoConnection::ResetSession) and hands it to the first caller waiting, or keeps it
// idle. So the caller who gives a connection back never waits for the reset's round trip, and
// the caller who takes one gets a session that is already new. A caller who finds none idle
// while sessions wait for the worker (a worker not scheduled yet on a busy machine) resets one
// of those itself rather than wait for the worker or open a new connection: the reset is on a
// caller's path only when the worker has fallen behind.
//
// Waiting callers are served first come, first served: a session made new, or a place freed
// for a new connection, goes to the one that has waited longest; a caller that finds others
// waiting waits behind them even when something frees up meanwhile.
//
// The lock is never held across a round trip to the server: connecting, checking, resetting
// and closing happen outside it, on the caller's thread (a connection opened or checked for
// it) or on the worker's.
//
// Threads: any number of threads at once, for every member.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "connection/AdoConnection.h"
#include "connection/SessionHome.h"
#include "pool/PoolErrorLog.h"
#include "pool/PoolStatistics.h"

class SessionPool final : public SessionHome, public std::enable_shared_from_this<SessionPool> {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    int32_t minSize = 0;
    int32_t maxSize = 8;
    std::chrono::milliseconds waitTimeout{30000};
    std::chrono::milliseconds idleTimeout{0};  // 0: idle connections stay
    std::chrono::milliseconds maxLifetime{0};  // 0: no limit
    std::chrono::milliseconds checkDelay{1000};
  };

  // What every connection of the pool is opened with, as AdoConnection::Open takes it. The
  // password is wiped when the pool closes (nothing is opened after that) or goes.
  struct Recipe {
    std::string connectionString, user, password;
    // Its settings (IsolationLevel, ConnectionTimeout, __Options, conversion modes, KeepResults,
    // DefaultDatabase) go to every connection, the pool's own and the ones lent out.
    host::Ref<AdoConnection> settings;
    std::string name;  // how the pool's errors name it

    Recipe() = default;
    Recipe(Recipe&&) = default;
    Recipe& operator=(Recipe&&) = default;
    ~Recipe();
  };

  // Made with std::make_shared: sessions lent out keep their pool alive until they are back.
  // `owner` tells the pool's face which pool a connection was lent from.
  SessionPool(Settings settings, Recipe recipe, std::shared_ptr<PoolErrorLog> errors, const void* owner);
  ~SessionPool() override;
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // Opens the first connections (MinSize, and at least one, which tells whether the recipe
  // works) and starts the worker. False, with the first connection's reasons in the error log,
  // when that one could not be opened.
  bool Start();

  // An open connection lent for one use, or none after WaitTimeout or when the pool is closed
  // (the reason in the error log).
  host::Ref<AdoConnection> Acquire();

  void TakeBack(AdoConnection& holder) noexcept override;

  // Wakes the callers waiting (they get none), closes the idle connections and those given
  // back from now on, and ends the worker. Lent connections stay usable until given back.
  void Close();

  PoolStatistics Statistics() const;
  const void* Owner() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return recipe_.name; }

 private:
  struct Entry {
    host::Ref<AdoConnection> carrier;
    Clock::time_point created, lastUsed;
  };
  enum class CloseReason { Idle, Lifetime, Dead, Unreset, Pool };
  // Work for the worker: a session given back, to make new, or one to close.
  struct Job {
    Entry entry;
    std::optional<CloseReason> close;
  };
  struct Waiter {
    enum class Outcome { Waiting, Given, MayOpen, Closed };
    std::condition_variable wake;
    Outcome outcome = Outcome::Waiting;
    Entry entry;  // when Given
  };

  // A new connection of the pool's own, opened with the recipe; none, with the reasons in
  // `why`, when it does not open or the pool is closed.
  host::Ref<AdoConnection> openCarrier(std::vector<std::string>& why) const;
  // The recipe's settings onto a connection.
  void applySettings(AdoConnection& connection) const;
  // Lends an entry taken for the caller -- made new first when it was taken from the worker's
  // queue, checked first when it sat idle past CheckDelay -- or, with none (or one that could
  // not be made new or was dead), a new connection opened in the place kept for it.
  host::Ref<AdoConnection> lend(std::optional<Entry> taken, bool reset);

  // With the lock held.
  std::optional<Entry> takeIdle(Clock::time_point now);
  // A session given back that the worker has not begun to make new.
  std::optional<Entry> takeQueued();
  void wakeWorker();
  // A session made new or opened: to the first caller waiting, else idle. Answers it back when
  // the pool is closed, for the caller to close outside the lock.
  std::optional<Entry> deliver(Entry entry);
  // A connection closed: its place goes to the first caller waiting, who opens a new one.
  void freePlace();
  void count(CloseReason reason);
  bool expired(const Entry& entry, Clock::time_point now) const;
  Clock::time_point nextMaintenance(Clock::time_point now) const;
  std::string timeoutText(std::chrono::milliseconds waited) const;
  std::string closedText() const;
  // Why a session given back was closed: the pool's words, then the connection's.
  std::vector<std::string> unresetTexts(const AdoConnection& carrier) const;

  // The worker's loop, and its rounds of idle timeouts, lifetimes and MinSize.
  void work();
  void maintain(std::unique_lock<std::mutex>& lock);

  const Settings settings_;
  Recipe recipe_;  // its password under the lock: Close wipes it
  const std::shared_ptr<PoolErrorLog> errors_;
  const void* const owner_;
  // What the first connection's Open made of the recipe: what every lent connection reads.
  std::string openedString_, openedDatabase_;

  mutable std::mutex mutex_;
  std::vector<Entry> idle_;  // the longest idle first; handed out from the back
  std::unordered_map<const AdoConnection*, Entry> lent_;  // by the connection lent to
  std::deque<Job> jobs_;
  std::deque<Waiter*> waiters_;
  int32_t open_ = 0;       // connections open, or places reserved for one being opened
  int32_t resetting_ = 0;  // jobs queued and the one in the worker's hands
  int32_t refilling_ = 0;  // places the worker is opening a connection in, for MinSize
  PoolStatistics counts_;  // the totals since Start
  bool closed_ = false;
  bool workerRunning_ = false;
  bool workerAsleep_ = false;  // waiting on workerWake_: only then is it worth a wake-up
  Clock::time_point refillAfter_{};  // after a failed open the worker waits before it tries again
  std::condition_variable workerWake_;
  std::thread worker_;
};
