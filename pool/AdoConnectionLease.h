#pragma once
// A connection taken from a pool for one scope: it goes back to the pool when the lease ends,
// even if other references to it are still held -- a recordset keeps its connection, and would
// otherwise keep the session out of the pool for as long as the recordset lives.
//
//   if (AdoConnectionLease lease = pool->Lease()) {
//     lease->Execute("UPDATE stock SET n = n - 1 WHERE id = 7");
//   }  // given back here
//
// A lease that got nothing is false; the reason is in the pool's Errors.
//
// Threads: a lease is used by one thread at a time, as its connection.

#include "connection/AdoConnection.h"

class AdoConnectionLease {
 public:
  AdoConnectionLease() noexcept = default;
  // Takes charge of a connection lent by a pool (or of none).
  explicit AdoConnectionLease(host::Ref<AdoConnection> connection) noexcept;
  AdoConnectionLease(AdoConnectionLease&& other) noexcept;
  AdoConnectionLease& operator=(AdoConnectionLease&& other) noexcept;
  AdoConnectionLease(const AdoConnectionLease&) = delete;
  AdoConnectionLease& operator=(const AdoConnectionLease&) = delete;
  ~AdoConnectionLease();

  AdoConnection* operator->() const noexcept { return connection_.get(); }
  AdoConnection& operator*() const noexcept { return *connection_; }
  AdoConnection* get() const noexcept { return connection_.get(); }
  const host::Ref<AdoConnection>& connection() const noexcept { return connection_; }
  explicit operator bool() const noexcept { return bool(connection_); }

  // Gives the connection back now, if it is still out (the holder may have closed it, which
  // gave it back, or opened it anew as a connection of its own, which the lease leaves alone);
  // the lease is empty afterwards.
  void Release() noexcept;

 private:
  host::Ref<AdoConnection> connection_;
};
