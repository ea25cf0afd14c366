#pragma once
// A process-wide object that is made on first use and never destroyed.
//
// Why never: the library's process-wide tables (symbols, classes, settings, open logs, the
// default connection) are reached from other statics' destructors, from threads still at work
// while the process exits, and by references released during static teardown. A static that is
// destroyed at exit would be used after its end by any of them; one that is never destroyed is
// there to the last instruction. Its memory goes back with the process, and it stays reachable
// through the static, so LeakSanitizer does not count it.
//
// Use: `static NoDestructor<T> x; return *x;` — made on the first call, once, even when threads
// make that call together (a function-local static).
//
// Threads: making it is safe; using it is T's business.

#include <new>
#include <utility>

namespace host {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  // T's destructor is never run: that is the point.
  ~NoDestructor() = default;
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace host
