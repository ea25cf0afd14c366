/*
 * Keeps one counter-and-trigger record per wrapped client call in a function-local static table,
 * indexed by the Call's numeric value. Tests arm a record with FailOn and read it back with Fired
 * and Calls, while wrappers call Enter, which counts, runs the hook and disarms the record when it
 * fires.
 */
#include "faults/ClientFaults.h"

#include <array>
#include <cstdlib>
#include <iostream>

namespace faults {
namespace {

constexpr std::array<std::string_view, kCallCount> kNames = {
    "mysql_init",        "mysql_options",   "mysql_real_connect",  "mysql_store_result",
    "mysql_fetch_field", "mysql_fetch_row", "mysql_fetch_lengths",
};

struct Switch {
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> failOn{0};  // 0: unarmed
  std::atomic<bool> fired{false};
  std::function<void()> hook;
};

std::array<Switch, kCallCount>& switches() {
  // Built on first use, so a wrapper entered before other statics are ready still finds the table.
  static std::array<Switch, kCallCount> all;
  return all;
}

Switch& at(Call call) { return switches()[std::size_t(call)]; }

}  // namespace

std::string_view ClientFaults::NameOf(Call call) { return kNames[std::size_t(call)]; }

Call ClientFaults::CallNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return Call(i);
  std::cerr << "no seam for the client-library call " << name << '\n';
  std::abort();
}

void ClientFaults::FailOn(Call call, int64_t n) {
  Switch& s = at(call);
  s.fired = false;
  // The count restarts, so FailOn(FetchRow, 3) fails the third fetch from now.
  s.calls = 0;
  s.failOn = n;
}

bool ClientFaults::Fired(Call call) { return at(call).fired; }

int64_t ClientFaults::Calls(Call call) { return at(call).calls; }

void ClientFaults::OnCall(Call call, std::function<void()> hook) { at(call).hook = std::move(hook); }

void ClientFaults::Reset() {
  for (Switch& s : switches()) {
    s.failOn = 0;
    s.calls = 0;
    s.fired = false;
    s.hook = nullptr;
  }
}

bool ClientFaults::Enter(Call call) {
  Switch& s = at(call);
  const int64_t n = ++s.calls;
  if (s.hook) s.hook();
  int64_t armed = s.failOn.load();
  // The exchange lets one caller take the armed failure and disarms it: armed at 2, call 1 passes,
  // call 2 swaps failOn to 0 and fails, call 3 sees 0 and passes.
  if (armed == 0 || n != armed || !s.failOn.compare_exchange_strong(armed, 0)) return false;
  s.fired = true;
  return true;
}

}  // namespace faults
