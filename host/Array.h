#pragma once
// Array: the host's ARRAY, a reference to a growable list of values. Copying an Array copies
// the reference, not the list; positions are 0-based in C++. An array that holds itself,
// directly or through other arrays, is a reference cycle and is never freed until the cycle is
// broken. An array is used by one thread at a time; only its reference count is atomic.

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "host/Usual.h"

namespace host {

// An array's header and, right after it in the same allocation, room for the elements it was
// made for: a row of a query result is one allocation. Elements that outgrow that room move to
// a block of their own.
struct ArrayRep {
  mutable std::atomic<uint32_t> refs{1};
  uint32_t size = 0;
  uint32_t capacity;        // elements the storage at items holds
  uint32_t inlineCapacity;  // elements the room after the header holds
  Usual* items;             // that room, or the block the elements moved to
  ArrayRep* nextDoomed = nullptr;  // valid only while destroy() runs: the arrays still to free

  Usual* begin() const noexcept { return items; }
  Usual* end() const noexcept { return items + size; }

  // Drops one reference; the last one frees the array.
  static void release(ArrayRep* rep) noexcept {
    if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(rep);
  }
  // Frees an array nobody references any more, and with it every nested array it held the last
  // reference to, one after another rather than one inside the other, so that a chain nested a
  // million deep cannot exhaust the stack.
  static void destroy(ArrayRep* rep) noexcept;

  // A new, empty array with one reference and room for at least `room` elements. Small arrays
  // come and go by the million (a query result, a row, a field entry), so each thread keeps a
  // few freed ones for the next: making and freeing one then costs no allocation.
  static ArrayRep* make(std::size_t room = 0);

  // Room for at least n elements; moves them to a block of their own when the header's room is
  // too small.
  void reserve(std::size_t n);
  void push_back(Usual&& v) {
    if (size == capacity) grow();
    new (items + size) Usual(std::move(v));
    ++size;
  }
  void resize(std::size_t n);
  void erase(std::size_t i) noexcept;
  void clear() noexcept;

  // Empties the array and returns its memory.
  static void free(ArrayRep* rep) noexcept;

 private:
  ArrayRep(uint32_t room) noexcept;
  Usual* room() const noexcept;
  void grow();
  void shrinkTo(uint32_t n) noexcept;
  void releaseAll() noexcept;  // of an array no one refers to any more
  // Empties a freed array and keeps it among this thread's spares, or deletes it.
  static void recycle(ArrayRep* rep) noexcept;
};

class Array {
 public:
  Array() : rep_(ArrayRep::make()) {}
  explicit Array(std::size_t n) : rep_(ArrayRep::make(n)) { rep_->resize(n); }  // n NIL elements
  Array(std::initializer_list<Usual> values) : rep_(ArrayRep::make(values.size())) {
    for (const Usual& v : values) rep_->push_back(Usual(v));
  }
  // An empty array with room for n elements in its own allocation: filling it allocates nothing
  // more.
  static Array WithRoom(std::size_t n) { return Array(ArrayRep::make(n)); }
  // An array of the given values, moved in: no copies and no temporaries left to destroy.
  template <class... V>
  static Array Of(V&&... values) {
    Array a = WithRoom(sizeof...(V));
    (a.rep_->push_back(Usual(std::forward<V>(values))), ...);
    return a;
  }
  Array(const Array& o) noexcept : rep_(o.rep_) { rep_->refs.fetch_add(1, std::memory_order_relaxed); }
  Array& operator=(const Array& o) noexcept {
    Array copy(o);
    std::swap(rep_, copy.rep_);
    return *this;
  }
  ~Array() {
    if (rep_) ArrayRep::release(rep_);  // null only once destroy() has taken the reference over
  }

  std::size_t size() const noexcept { return rep_->size; }
  bool empty() const noexcept { return rep_->size == 0; }
  Usual& operator[](std::size_t i) noexcept { return rep_->items[i]; }
  const Usual& operator[](std::size_t i) const noexcept { return rep_->items[i]; }
  // Checked access by the host's 1-based position; outside the array raises its bound error.
  Usual& at1(int64_t position) const;

  void push_back(Usual v) { rep_->push_back(std::move(v)); }
  void resize(std::size_t n) { rep_->resize(n); }
  void erase(std::size_t i) noexcept { rep_->erase(i); }
  void clear() noexcept { rep_->clear(); }
  void reserve(std::size_t n) { rep_->reserve(n); }

  Usual* begin() const noexcept { return rep_->begin(); }
  Usual* end() const noexcept { return rep_->end(); }

  // A new array with the same elements; nested arrays are copied too, keeping their shape: an
  // array reached twice is copied once and reached twice in the copy, and a cycle becomes the
  // same cycle among the copies.
  Array deepCopy() const;

  bool sameAs(const Array& o) const noexcept { return rep_ == o.rep_; }

 private:
  friend class Usual;
  friend struct ArrayRep;
  explicit Array(ArrayRep* adopted) noexcept : rep_(adopted) {}
  ArrayRep* rep_;
};

}  // namespace host
