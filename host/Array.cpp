#include "host/Array.h"

#include <unordered_map>
#include <utility>

#include "host/Error.h"

namespace host {

Usual& Array::at1(int64_t position) const {
  if (position < 1 || uint64_t(position) > rep_->items.size()) RaiseBoundError(position, size());
  return rep_->items[std::size_t(position - 1)];
}

void ArrayRep::destroy(ArrayRep* rep) noexcept {
  // The arrays still to free form a list through nextDoomed, so freeing allocates nothing. An
  // array that holds no array costs one pass over its elements before the delete.
  rep->nextDoomed = nullptr;
  for (ArrayRep* pending = rep; pending;) {
    ArrayRep* current = pending;
    pending = current->nextDoomed;
    for (Usual& item : current->items) {
      // Only an ARRAY value itself; a by-reference value points at a variable that may be gone
      // and owns no array.
      if (item.tag_ != Usual::Tag::Array) continue;
      ArrayRep* taken = item.v_.arr;  // the element's reference is dropped here, not by its destructor
      item.tag_ = Usual::Tag::Nil;
      if (taken->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        taken->nextDoomed = pending;
        pending = taken;
      }
    }
    recycle(current);  // its elements hold no array any more: nothing below recurses
  }
}

namespace {

// Freed arrays kept by a thread for reuse: only small ones, and only a few, so the spares never
// hold much memory. Plain data, so that reaching it costs one thread-local lookup and no guard;
// the spares are deleted at the thread's end by SparesCleanup, made on the first keep.
struct Spares {
  static constexpr uint32_t kMaxCount = 8;
  static constexpr std::size_t kMaxCapacity = 16;  // elements
  ArrayRep* kept[kMaxCount];
  uint32_t count;
  bool cleanupSet;  // SparesCleanup exists for this thread
  bool gone;        // the thread is ending: free arrays are deleted, not kept
};
// Initial-exec: reached without a call into the dynamic linker; the two are a few dozen bytes.
[[gnu::tls_model("initial-exec")]] thread_local Spares spares{};

struct SparesCleanup {
  ~SparesCleanup() {
    Spares& s = spares;
    s.gone = true;
    while (s.count > 0) delete s.kept[--s.count];
  }
};
[[gnu::tls_model("initial-exec")]] thread_local SparesCleanup sparesCleanup;

}  // namespace

ArrayRep* ArrayRep::make() {
  Spares& s = spares;
  if (s.count > 0) return s.kept[--s.count];
  return new ArrayRep;
}

void ArrayRep::recycle(ArrayRep* rep) noexcept {
  if (rep->items.capacity() > Spares::kMaxCapacity) {
    delete rep;
    return;
  }
  // Emptied before it is kept: releasing the elements may run an object's Axit, which may make
  // and free arrays of its own meanwhile.
  rep->items.clear();
  Spares& s = spares;
  if (s.gone || s.count == Spares::kMaxCount) {
    delete rep;
    return;
  }
  if (!s.cleanupSet) {
    s.cleanupSet = true;
    (void)&sparesCleanup;  // its first use makes it, and so frees the spares at the thread's end
  }
  rep->refs.store(1, std::memory_order_relaxed);
  rep->nextDoomed = nullptr;
  s.kept[s.count++] = rep;
}

Array Array::deepCopy() const {
  Array root;
  // Copies by the array they copy, made the first time an array is reached, and the copies whose
  // elements are still to be filled in: filled one after another, so deep nesting costs no stack.
  // Both stay empty, and allocate nothing, for an array that holds no array.
  std::unordered_map<const ArrayRep*, Array> copies;
  std::vector<std::pair<const ArrayRep*, ArrayRep*>> pending;
  for (std::pair<const ArrayRep*, ArrayRep*> next{rep_, root.rep_};;) {
    const auto [from, to] = next;
    to->items.reserve(from->items.size());
    for (const Usual& v : from->items) {
      if (v.type() != UsualType::Array) {
        to->items.push_back(v);
        continue;
      }
      if (copies.empty()) copies.emplace(rep_, root);
      const Array nested = v.asArray();
      auto [at, fresh] = copies.try_emplace(nested.rep_);
      if (fresh) pending.emplace_back(nested.rep_, at->second.rep_);
      to->items.push_back(Usual(at->second));
    }
    if (pending.empty()) break;
    next = pending.back();
    pending.pop_back();
  }
  return root;
}

}  // namespace host
