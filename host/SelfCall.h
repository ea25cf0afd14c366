#pragma once
// An object calling one of its own members that a subclass may override (a recordset telling
// its clients through Notify, a server committing before it moves): the call reaches the
// override, as a send of the name would, and costs no lookup while there is none.
//
//     CallOwn(*this, Class(), hooks::Commit(), [&] { return Commit(); });
//     CallOwn(*this, Class(), hooks::GoTo(), [&] { return GoTo(record); }, record);
//
// `own` is the plain C++ call (a virtual call, so a C++ override that registers nothing is
// reached too); it runs when the object's class reaches `base`'s own registration of the hook
// (ClassInfo::reachesOwn), and the send by name, with the arguments after `own`, runs otherwise.
// The calls made on every move or every value (a recordset's Notify and FieldPos) keep the
// answer of reachesOwn and branch by hand: there the answer is not made into a value.
//
// An operation that calls itself this way calls out of itself: it holds the object for its
// whole length first (KeepAlive, Object.h), since the override, or a client it tells, may let
// go of the object's last reference.
//
// Threads: the caller's, with the object.

#include <type_traits>

#include "host/ClassInfo.h"

namespace host {

// What `own` answers, as a value (NIL when it answers nothing), or what the send answers. The
// arguments are made into values only for the send.
template <class Own, class... Arg>
Usual CallOwn(Object& self, const ClassInfo& base, const Hook& hook, Own&& own, const Arg&... args) {
  if (!self.classInfo().reachesOwn(hook, &base)) return Send(self, hook.name(), {Usual(args)...});
  if constexpr (std::is_void_v<std::invoke_result_t<Own>>) {
    own();
    return {};
  } else {
    return Usual(own());
  }
}

}  // namespace host
