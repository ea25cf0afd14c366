#pragma once
// Array: the host's ARRAY, a reference to a growable list of values. Copying an Array copies
// the reference, as in the host; positions are 0-based in C++.

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "host/Usual.h"

namespace host {

struct ArrayRep {
  mutable std::atomic<uint32_t> refs{1};
  std::vector<Usual> items;
};

class Array {
 public:
  Array() : rep_(new ArrayRep) {}
  explicit Array(std::size_t n) : Array() { rep_->items.resize(n); }  // n NIL elements
  Array(std::initializer_list<Usual> values) : Array() { rep_->items.assign(values); }
  Array(const Array& o) noexcept : rep_(o.rep_) { rep_->refs.fetch_add(1, std::memory_order_relaxed); }
  Array& operator=(const Array& o) noexcept {
    Array copy(o);
    std::swap(rep_, copy.rep_);
    return *this;
  }
  ~Array() {
    if (rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
  }

  std::size_t size() const noexcept { return rep_->items.size(); }
  bool empty() const noexcept { return rep_->items.empty(); }
  Usual& operator[](std::size_t i) noexcept { return rep_->items[i]; }
  const Usual& operator[](std::size_t i) const noexcept { return rep_->items[i]; }
  // Checked access by the host's 1-based position; outside the array raises its bound error.
  Usual& at1(int64_t position) const;

  void push_back(Usual v) { rep_->items.push_back(std::move(v)); }
  void resize(std::size_t n) { rep_->items.resize(n); }
  void erase(std::size_t i) { rep_->items.erase(rep_->items.begin() + std::ptrdiff_t(i)); }
  void clear() noexcept { rep_->items.clear(); }
  void reserve(std::size_t n) { rep_->items.reserve(n); }

  auto begin() const noexcept { return rep_->items.begin(); }
  auto end() const noexcept { return rep_->items.end(); }

  // A new array with the same elements; nested arrays are copied too.
  Array deepCopy() const;

  bool sameAs(const Array& o) const noexcept { return rep_ == o.rep_; }

 private:
  friend class Usual;
  explicit Array(ArrayRep* adopted) noexcept : rep_(adopted) {}
  ArrayRep* rep_;
};

}  // namespace host
