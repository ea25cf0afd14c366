#pragma once
// A pool of open connections to one database, for applications that answer requests on many
// threads: a request takes a connection (Acquire, or Lease in C++), runs its statements and
// gives it back (Release, the lease's end, or the connection's Close), instead of paying a
// connect and login -- and with TLS, a handshake -- each time.
//
// Each Acquire answers a new AdoConnection object holding one of the pool's sessions; giving it
// back leaves that object closed, so a reference kept after the use reaches nothing. Whatever
// the holder left in the session -- a transaction begun by BeginTrans or in SQL, results kept,
// another database, character set or isolation level, session or user variables, temporary
// tables, user locks -- is undone before anyone else gets it: the server resets the session
// and the settings of the connection string are set up again, in the background, not on the
// path of the caller who gives it back or of the one who takes it next. A session that cannot
// be reset is closed and replaced. A connection whose last reference goes while it is out is
// given back, never closed under the pool or lost to it.
//
// Settings (MinSize, MaxSize, WaitTimeout, IdleTimeout, MaxLifetime, CheckDelay, Name, and the
// connection settings in Settings) are read by Open; assigned later, they take effect at the
// next Open. Failures are recorded, never raised: Open answers FALSE and Acquire none, with the
// reasons in Errors (the latest PoolErrorLog::kKept of them).
//
// Ownership: the pool owns its sessions. A lent connection keeps the pool's sessions alive
// until it is given back; after Close (or the pool's end of life) it is closed then.
//
// Threads: every member may be called from any number of threads at once. A connection lent
// out is, like any connection, used by one thread at a time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "connection/AdoConnection.h"
#include "core/AdoErrors.h"
#include "core/AdoObject.h"
#include "pool/AdoConnectionLease.h"
#include "pool/PoolStatistics.h"

class PoolErrorLog;
class SessionPool;

class AdoConnectionPool : public AdoObject {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // What State answers.
  enum StateValue : int32_t { kStateClosed = 0, kStateOpen = 1 };

  // The arguments do nothing, as a connection's.
  void Init(const host::Usual& = {}, const host::Usual& = {});
  AdoConnectionPool();
  ~AdoConnectionPool() override;

  // Closes the pool.
  void Destroy() override;
  // The error recorded last.
  host::Ref<host::Object> Error() const override;

  // Sizes: the connections kept open even when idle (default 0), and the most open at once
  // (default 8). MinSize above MaxSize counts as MaxSize. A negative MinSize or a MaxSize below 1
  // is ignored.
  virtual int32_t MinSize() const;
  virtual int32_t MinSize(int32_t value);
  virtual int32_t MaxSize() const;
  virtual int32_t MaxSize(int32_t value);
  // Milliseconds. WaitTimeout: how long Acquire waits for a connection (default 30,000; 0 does
  // not wait). IdleTimeout: idle connections beyond MinSize are closed after this long unused
  // (default 600,000; 0 never). MaxLifetime: a connection is closed, and replaced as needed,
  // once this old, when next idle or given back (default 1,800,000; 0 never). CheckDelay: a
  // connection idle longer than this is checked before it is handed out (default 1,000). A
  // negative value is ignored.
  virtual int32_t WaitTimeout() const;
  virtual int32_t WaitTimeout(int32_t milliseconds);
  virtual int32_t IdleTimeout() const;
  virtual int32_t IdleTimeout(int32_t milliseconds);
  virtual int32_t MaxLifetime() const;
  virtual int32_t MaxLifetime(int32_t milliseconds);
  virtual int32_t CheckDelay() const;
  virtual int32_t CheckDelay(int32_t milliseconds);
  // How the pool's errors name it; by default user@server/database from the connection string.
  virtual std::string Name() const;
  virtual std::string Name(std::string_view value);
  // The connection whose settings every connection of the pool is opened with and every lent
  // connection has: IsolationLevel, ConnectionTimeout, __Options (character set, automatic
  // reconnection), __ModeDateTime, __ModeTimeStamp, KeepResults, DefaultDatabase, CursorLocation,
  // Mode, Provider. It is never opened.
  virtual host::Ref<AdoConnection> Settings() const;

  // Closes the pool if open, empties Errors, and opens MinSize connections (at least one) as
  // AdoConnection::Open opens one with these arguments (a user or password given here wins over
  // the connection string's). FALSE, with the first connection's reasons in Errors, when that
  // one does not open.
  virtual bool Open(const host::Usual& connectionString = {}, const host::Usual& user = {},
                    const host::Usual& password = {});
  // An open connection for the caller alone; none when WaitTimeout passed with none free, when
  // a new connection did not open, or when the pool is not open (the reason in Errors: which
  // pool, how long it waited, how many connections were in use). Callers waiting are served in
  // the order they came.
  virtual host::Ref<AdoConnection> Acquire();
  // Gives a connection back (the same as its Close). FALSE, with the reason in Errors, for one
  // that is not out from this pool, or given back already.
  virtual bool Release(const host::Ref<AdoConnection>& connection);
  // Wakes the callers waiting (they get none), closes the idle connections; lent ones stay
  // usable and are closed when given back.
  virtual void Close();
  virtual int32_t State() const;
  // The errors since Open, oldest first: a snapshot, which later errors do not change.
  virtual host::Ref<AdoErrors> Errors() const;

  // Acquire, given back when the lease ends. C++ only.
  AdoConnectionLease Lease();

  // Counters of the latest Open, still counting after Close (connections given back then close);
  // 0 before any Open. Statistics reads all of them at one instant.
  virtual int32_t InUse() const;
  virtual int32_t Idle() const;
  virtual int32_t Waiting() const;
  PoolStatistics Statistics() const;

 private:
  std::shared_ptr<SessionPool> sessions() const;

  mutable std::mutex mutex_;  // the settings and sessions_
  int32_t minSize_ = 0;
  int32_t maxSize_ = 8;
  int32_t waitTimeout_ = 30000;
  int32_t idleTimeout_ = 600000;
  int32_t maxLifetime_ = 1800000;
  int32_t checkDelay_ = 1000;
  std::string name_;
  host::Ref<AdoConnection> settings_;
  std::shared_ptr<PoolErrorLog> errors_;
  std::shared_ptr<SessionPool> sessions_;  // none while closed
  std::shared_ptr<SessionPool> latest_;    // the latest opening, closed or not: its counters
};
