#include "host/Object.h"

#include "host/ClassInfo.h"
#include "host/Error.h"
#include "host/Pack.h"

namespace host {

namespace {
// Initial-exec: every object's end of life and every AdoDateTime's Axit reads it, and the
// general model costs a call per access in a shared library.
[[gnu::tls_model("initial-exec")]] thread_local int collectorDepth = 0;
}

bool CollectorRunning() noexcept { return collectorDepth > 0; }

void RegisterAxit(Object& object) noexcept { object.refs_.fetch_or(Object::kAxitRegistered); }
void UnRegisterAxit(Object& object) noexcept { object.refs_.fetch_and(~Object::kAxitRegistered); }

void Object::release() const noexcept {
  const uint32_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  if ((before & kCountMask) != 1) return;
  // A late-bound call on this object is still running (its member dropped the caller's last
  // reference): the call ends the object's life when it returns.
  if (detail::DeferToRunningCall(*this)) return;
  auto* self = const_cast<Object*>(this);
  // No reference is left, so no one may register or unregister the object any more: the
  // registration is what the last release found.
  uint32_t last = before;  // the count's word as the last release found it
  if (before & kAxitRegistered) {
    // Keep the object alive while Axit runs: references it hands out meanwhile must not
    // bring the count to zero a second time. The registration goes with it: Axit runs once.
    refs_.store(1 | (before & kInPack), std::memory_order_relaxed);
    ++collectorDepth;
    try {
      self->Axit();
    } catch (...) {
      // The collector has no caller to report to; a failing Axit must not stop the release.
    }
    --collectorDepth;
    // An Axit that stored a reference somewhere keeps the object; its next release deletes it.
    last = refs_.fetch_sub(1, std::memory_order_acq_rel);
    if ((last & kCountMask) != 1) return;
  }
  if (last & kInPack) {
    self->~Object();
    Pack::Leave(self, sizeof(Object));  // what any use of it touches first: its class and count
  } else {
    delete self;
  }
}

const ClassInfo& Object::classInfo() const { return Class(); }

const ClassInfo& Object::Class() {
  static const ClassInfo& info = ClassBuilder<Object>("OBJECT", nullptr).build();
  return info;
}

namespace {
const ClassRegistrar objectClass(Object::Class);
}

Usual Object::NoMethod(Symbol name, Args) { RaiseNoMember(ErrorCode::NoMethod, classInfo().name(), name); }
Usual Object::NoIVarGet(Symbol name) { RaiseNoMember(ErrorCode::NoVarMethod, classInfo().name(), name); }
Usual Object::NoIVarPut(Symbol name, const Usual&) {
  RaiseNoMember(ErrorCode::NoVarMethod, classInfo().name(), name);
}

}  // namespace host
