#pragma once
// Object: the root of everything the runtime can call by name. Objects are reference-counted;
// one registered for end-of-life notification gets Axit() once when its last reference goes,
// run by the collector (CollectorRunning() is true during the call), and is then deleted.

#include <atomic>
#include <cstdint>
#include <utility>

#include "host/Ref.h"
#include "host/Symbol.h"
#include "host/Usual.h"

namespace host {

class ClassInfo;

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // The class this object answers to by name. A C++ subclass that registers no class of its
  // own answers its parent's, so late-bound calls still reach its overrides.
  virtual const ClassInfo& classInfo() const;
  static const ClassInfo& Class();

  // Called when a late-bound call names no member of the class; the defaults raise the host's
  // runtime error.
  virtual Usual NoMethod(Symbol name, Args args);
  virtual Usual NoIVarGet(Symbol name);
  virtual Usual NoIVarPut(Symbol name, const Usual& value);

  // End-of-life notification: run by the collector when the last reference goes, if the
  // object is registered.
  virtual void Axit() {}

  void addRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept;

 protected:
  Object() = default;

 private:
  friend void RegisterAxit(Object&) noexcept;
  friend void UnRegisterAxit(Object&) noexcept;
  friend class Pack;
  // The count (up to 2^30 - 1 references) and, in its top bits, whether the object is registered
  // for end of life and whether it lives in a pack (host/Pack.h): one word, so that a subclass's
  // first members fill the rest of the object's first 16 bytes (an AdoDateTime is then 24 bytes,
  // not 32).
  static constexpr uint32_t kAxitRegistered = 0x80000000u;
  static constexpr uint32_t kInPack = 0x40000000u;
  static constexpr uint32_t kCountMask = kInPack - 1;
  mutable std::atomic<uint32_t> refs_{0};
};

namespace detail {
// Asked when an object's count reaches zero: true when a late-bound call running on this thread
// has the object as its receiver; that call then ends the object's life when it returns (see
// "Receivers" in ClassInfo.h, where it is defined).
bool DeferToRunningCall(const Object& object) noexcept;
}  // namespace detail

void RegisterAxit(Object& object) noexcept;
void UnRegisterAxit(Object& object) noexcept;
// True while the collector runs an Axit on this thread.
bool CollectorRunning() noexcept;

// Holds an object for the length of one of its own operations that calls out of it: to its
// clients, to a member a subclass may override, to another object that may call back. Any of
// these may let go of the object's last reference — a window that owns the recordset it is bound
// to drops it when told that it closes — while the operation still has work to do on the object.
// Holding it puts the end of life (Axit, deletion) off until the operation returns, whether the
// operation was called in C++ through a reference its callee resets, or by name (where the
// runtime gives the same guarantee for the receiver of the call, see ClassInfo.h). An operation
// that calls out takes one of these first; every other operation needs none.
// REQUIRES: the caller holds a reference when the operation begins.
class KeepAlive {
 public:
  explicit KeepAlive(const Object& object) noexcept : object_(object) { object_.addRef(); }
  ~KeepAlive() { object_.release(); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  const Object& object_;
};

// Creates an object and then runs its Init with the arguments, when the class has one: every
// object is made this way, so that Init (which chains to the parent's) sees a whole object.
template <class T, class... A>
Ref<T> New(A&&... args) {
  Ref<T> object(new T());
  if constexpr (requires { object->Init(std::forward<A>(args)...); })
    object->Init(std::forward<A>(args)...);
  else
    static_assert(sizeof...(A) == 0, "arguments for a class without Init");
  return object;
}

}  // namespace host
