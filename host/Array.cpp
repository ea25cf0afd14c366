#include "host/Array.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "host/Error.h"

namespace host {

Usual& Array::at1(int64_t position) const {
  if (position < 1 || uint64_t(position) > rep_->size) RaiseBoundError(position, size());
  return rep_->items[std::size_t(position - 1)];
}

namespace {
constexpr std::size_t kMaxElements = std::numeric_limits<uint32_t>::max();

uint32_t checkedCount(std::size_t n) {
  if (n > kMaxElements) throw std::length_error("host::Array: too many elements");
  return uint32_t(n);
}
}  // namespace

ArrayRep::ArrayRep(uint32_t room) noexcept : capacity(room), inlineCapacity(room), items(this->room()) {}

Usual* ArrayRep::room() const noexcept {
  // The header's size is a multiple of the elements' alignment, so they follow it directly.
  static_assert(sizeof(ArrayRep) % alignof(Usual) == 0);
  return reinterpret_cast<Usual*>(const_cast<ArrayRep*>(this) + 1);
}

void ArrayRep::reserve(std::size_t n) {
  if (n <= capacity) return;
  const uint32_t wanted = checkedCount(n);
  auto* moved = static_cast<Usual*>(::operator new(std::size_t(wanted) * sizeof(Usual)));
  // Moving a value copies its bytes and leaves NIL behind: nothing can throw.
  for (uint32_t i = 0; i < size; ++i) {
    new (moved + i) Usual(std::move(items[i]));
    items[i].~Usual();
  }
  if (items != room()) ::operator delete(items);
  items = moved;
  capacity = wanted;
}

void ArrayRep::grow() {
  std::size_t wanted = std::max<std::size_t>(std::size_t(capacity) * 2, 4);
  if (wanted > kMaxElements) wanted = std::max<std::size_t>(kMaxElements, std::size_t(capacity) + 1);  // throws when full
  reserve(wanted);
}

void ArrayRep::resize(std::size_t n) {
  if (n > size) {
    reserve(n);
    for (uint32_t i = size; i < n; ++i) new (items + i) Usual();
    size = uint32_t(n);
    return;
  }
  shrinkTo(uint32_t(n));
}

void ArrayRep::shrinkTo(uint32_t n) noexcept {
  // From the end; the count changes before the element is released, so that a release that
  // reaches this array again (an object's Axit) finds only live elements.
  while (size > n) {
    Usual last(std::move(items[size - 1]));
    items[--size].~Usual();
  }
}

void ArrayRep::erase(std::size_t i) noexcept {
  Usual gone(std::move(items[i]));
  for (std::size_t k = i + 1; k < size; ++k) items[k - 1] = std::move(items[k]);
  items[--size].~Usual();
}

void ArrayRep::clear() noexcept { shrinkTo(0); }

void ArrayRep::destroy(ArrayRep* rep) noexcept {
  // The arrays still to free form a list through nextDoomed, so freeing allocates nothing. An
  // array that holds no array costs one pass over its elements before the delete. Nested arrays
  // join the end of the list: a block of rows is freed in the order it was made, which the
  // allocator merges with less work than the reverse.
  rep->nextDoomed = nullptr;
  ArrayRep* last = rep;
  for (ArrayRep* current = rep; current;) {
    for (Usual& item : *current) {
      // Only an ARRAY value itself; a by-reference value points at a variable that may be gone
      // and owns no array.
      if (item.tag_ != Usual::Tag::Array) continue;
      ArrayRep* taken = item.v_.arr;  // the element's reference is dropped here, not by its destructor
      item.becomeNil();
      if (taken->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        taken->nextDoomed = nullptr;
        last->nextDoomed = taken;
        last = taken;
      }
    }
    ArrayRep* const next = current->nextDoomed;
    recycle(current);  // its elements hold no array any more: nothing below recurses
    current = next;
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
    while (s.count > 0) ArrayRep::free(s.kept[--s.count]);
  }
};
[[gnu::tls_model("initial-exec")]] thread_local SparesCleanup sparesCleanup;

}  // namespace

ArrayRep* ArrayRep::make(std::size_t room) {
  Spares& s = spares;
  // The most recently kept spare, when it has room enough: arrays made one after another are
  // mostly of one size, and one look costs a row of a block read nothing.
  if (s.count > 0 && s.kept[s.count - 1]->inlineCapacity >= room) return s.kept[--s.count];
  const uint32_t n = checkedCount(room);
  void* mem = ::operator new(sizeof(ArrayRep) + std::size_t(n) * sizeof(Usual));
  return new (mem) ArrayRep(n);
}

void ArrayRep::releaseAll() noexcept {
  for (Usual& item : *this) item.~Usual();
  size = 0;
}

void ArrayRep::free(ArrayRep* rep) noexcept {
  rep->releaseAll();
  if (rep->items != rep->room()) ::operator delete(rep->items);
  rep->~ArrayRep();
  ::operator delete(rep);
}

void ArrayRep::recycle(ArrayRep* rep) noexcept {
  if (rep->inlineCapacity > Spares::kMaxCapacity) {
    free(rep);
    return;
  }
  // Emptied before it is kept: releasing the elements may run an object's Axit, which may make
  // and free arrays of its own meanwhile, but none can reach this one any more, so the elements
  // are released where they are. Elements that had moved out go back to the header's room, so
  // that every spare's storage is its own allocation alone.
  rep->releaseAll();
  if (rep->items != rep->room()) {
    ::operator delete(rep->items);
    rep->items = rep->room();
    rep->capacity = rep->inlineCapacity;
  }
  Spares& s = spares;
  if (s.gone || s.count == Spares::kMaxCount) {
    free(rep);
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
    to->reserve(from->size);
    for (const Usual& v : *from) {
      if (v.type() != UsualType::Array) {
        to->push_back(Usual(v));
        continue;
      }
      if (copies.empty()) copies.emplace(rep_, root);
      const Array nested = v.asArray();
      auto [at, fresh] = copies.try_emplace(nested.rep_);
      if (fresh) pending.emplace_back(nested.rep_, at->second.rep_);
      to->push_back(Usual(at->second));
    }
    if (pending.empty()) break;
    next = pending.back();
    pending.pop_back();
  }
  return root;
}

}  // namespace host
