#include "core/AdoCollectionBase.h"

#include <atomic>

namespace {
// Meant to be set once at start-up; atomic so that a late change is at least not a data race.
std::atomic<int32_t> base{1};
}  // namespace

host::Usual AdoCollectionBase(const host::Usual& newBase) {
  if (newBase.type() == host::UsualType::Long) {
    const int32_t b = newBase.asLong();
    if (b == 0 || b == 1) base.store(b, std::memory_order_relaxed);
  }
  return host::Usual(CollectionBase());
}

int32_t CollectionBase() noexcept { return base.load(std::memory_order_relaxed); }
