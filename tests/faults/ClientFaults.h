#pragma once
// The switchboard of the client-library seam: tells the wrapped calls (ClientLibraryWraps.cpp)
// which call of which function is to fail, counts the calls, and runs a hook at a call.
//
// The test program is linked with -Wl,--wrap=<call> for each call below and with its own copy
// of the library's object files, so every use of these calls in the library (and in the test
// code) goes through a wrapper that asks here first. Unarmed, a wrapper only counts and passes
// the call on.
//
// Threads: the counters and the arming are atomic, so a call on another thread (a killer
// thread, the client library's own) is counted and failed as on the test's; the hook is set and
// cleared by the test's thread while no wrapped call runs elsewhere.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace faults {

// The wrapped calls, in the order of the table in ClientFaults.cpp.
enum class Call : int {
  Init,
  Options,
  RealConnect,
  StoreResult,
  FetchField,
  FetchRow,
  FetchLengths,
};
constexpr int kCallCount = 7;

class ClientFaults {
 public:
  // The client library's name of a call ("mysql_fetch_row"), and back; unknown names are a
  // mistake of the test and abort it.
  static std::string_view NameOf(Call call);
  static Call CallNamed(std::string_view name);

  // Arms the n-th call (from 1) of `call` from now on to fail, once; calls are counted afresh.
  static void FailOn(Call call, int64_t n);
  static void FailOn(std::string_view name, int64_t n) { FailOn(CallNamed(name), n); }
  // Whether the armed failure has happened since FailOn.
  static bool Fired(Call call);
  // Calls made since FailOn (or since Reset).
  static int64_t Calls(Call call);
  // Runs `hook` at the start of every call of `call` until cleared with an empty function.
  static void OnCall(Call call, std::function<void()> hook);
  // Disarms every call, clears every hook and counter.
  static void Reset();

  // For the wrappers: counts the call, runs its hook, and answers whether it must fail now.
  static bool Enter(Call call);
};

}  // namespace faults
