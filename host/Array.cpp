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
      // A by-reference value points at a variable that may be gone; it owns no array.
      if (item.byRefTarget() || item.type() != UsualType::Array) continue;
      Array nested = item.asArray();
      item = Usual();
      ArrayRep* taken = std::exchange(nested.rep_, nullptr);
      if (taken->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        taken->nextDoomed = pending;
        pending = taken;
      }
    }
    delete current;  // its elements hold no array any more: nothing below recurses
  }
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
