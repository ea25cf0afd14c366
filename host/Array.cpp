#include "host/Array.h"

#include "host/Error.h"

namespace host {

Usual& Array::at1(int64_t position) const {
  if (position < 1 || uint64_t(position) > rep_->items.size()) RaiseBoundError(position, size());
  return rep_->items[std::size_t(position - 1)];
}

Array Array::deepCopy() const {
  Array copy;
  copy.reserve(size());
  for (const Usual& v : *this)
    copy.push_back(v.type() == UsualType::Array ? Usual(v.asArray().deepCopy()) : v);
  return copy;
}

}  // namespace host
