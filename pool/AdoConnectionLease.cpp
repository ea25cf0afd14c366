/*
 * Carries one lent connection between lease objects and closes it at release only while it still
 * reports the pool it was lent from.
 */
#include "pool/AdoConnectionLease.h"

#include <utility>

AdoConnectionLease::AdoConnectionLease(host::Ref<AdoConnection> connection) noexcept
    : connection_(std::move(connection)) {}

AdoConnectionLease::AdoConnectionLease(AdoConnectionLease&& other) noexcept
    : connection_(std::move(other.connection_)) {}

AdoConnectionLease& AdoConnectionLease::operator=(AdoConnectionLease&& other) noexcept {
  if (this != &other) {
    // The target's own connection goes back first, so a reassigned lease never keeps a session out
    // of the pool.
    Release();
    connection_ = std::move(other.connection_);
  }
  return *this;
}

AdoConnectionLease::~AdoConnectionLease() { Release(); }

void AdoConnectionLease::Release() noexcept {
  const host::Ref<AdoConnection> connection = std::move(connection_);
  // Its Close is what gives a lent session back; the pool makes it new.
  if (connection && connection->LentFrom()) connection->Close();
}
