// The runtime's conversions and calls by name against the plain C++ that does the same work, in
// the same run. Each pair is Case/Ours and Case/Plain; scripts/bench.sh turns the runs into
// ratios and bench/README.md gives them.

#include <benchmark/benchmark.h>

#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CivilDay.h"
#include "connection/AdoConnection.h"
#include "host/Host.h"

namespace {

const std::vector<std::string> kNumbers = {"42",    "-17",    "123456",   "2147483648",
                                           "12.50", "-0.125", "99999.99", "7"};
const std::vector<std::string> kDates = {"2024-05-01", "1999-12-31", "2006-05-04", "1970-01-01",
                                         "2100-02-28"};

void Ours_Val(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& s : kNumbers) benchmark::DoNotOptimize(host::Val(s));
}

// What a caller writes by hand: an integer when it parses as one, a double otherwise.
void Plain_FromChars(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& s : kNumbers) {
      int64_t i = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), i);
      if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        benchmark::DoNotOptimize(i);
      } else {
        double d = 0;
        std::from_chars(s.data(), s.data() + s.size(), d);
        benchmark::DoNotOptimize(d);
      }
    }
}

void Ours_CToDIso(benchmark::State& state) {
  const host::DateFormat& iso = host::DateFormat::iso();
  for (auto _ : state)
    for (const std::string& s : kDates) benchmark::DoNotOptimize(host::CToD(s, iso));
}

// A hand-written YYYY-MM-DD parse to a day count, with the same validity check.
int32_t plainParse(std::string_view s) {
  auto num = [&](std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return 0;
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  return benchserver::civilDayNumber(y, m, d);
}

void Plain_DateParse(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& s : kDates) benchmark::DoNotOptimize(plainParse(s));
}

// CToD without a format reads the process-wide one, as applications call it.
void Ours_CToDGlobal(benchmark::State& state) {
  const std::string saved = host::GetDateFrmt();
  host::SetDateFrmt("YYYY-MM-DD");
  for (auto _ : state)
    for (const std::string& s : kDates) benchmark::DoNotOptimize(host::CToD(s));
  host::SetDateFrmt(saved);
}

// Calls by name. The receiver is a connection (never opened), a class with three parents, and
// the member its STATE access. The plain program keeps the connection's accesses in a hash map
// of functions, looks the name up and calls what it finds.

using PlainMember = std::function<host::Usual(host::Object&)>;

const std::unordered_map<std::string, PlainMember>& plainMembers() {
  using C = AdoConnection;
  auto as = [](host::Object& o) -> C& { return static_cast<C&>(o); };
  static const std::unordered_map<std::string, PlainMember> members = {
      {"ConnectionString", [as](host::Object& o) { return host::Usual(as(o).ConnectionString()); }},
      {"ConnectionTimeout", [as](host::Object& o) { return host::Usual(as(o).ConnectionTimeout()); }},
      {"DefaultDatabase", [as](host::Object& o) { return host::Usual(as(o).DefaultDatabase()); }},
      {"IsolationLevel", [as](host::Object& o) { return host::Usual(as(o).IsolationLevel()); }},
      {"CursorLocation", [as](host::Object& o) { return host::Usual(as(o).CursorLocation()); }},
      {"Mode", [as](host::Object& o) { return host::Usual(as(o).Mode()); }},
      {"Provider", [as](host::Object& o) { return host::Usual(as(o).Provider()); }},
      {"State", [as](host::Object& o) { return host::Usual(as(o).State()); }},
      {"Errors", [as](host::Object& o) { return host::Usual(as(o).Errors()); }},
      {"Error", [as](host::Object& o) { return host::Usual(as(o).Error()); }},
  };
  return members;
}

// The name as the caller writes it; the library takes it in any case.
constexpr std::string_view kStateName = "State";

host::Ref<AdoConnection> receiver() { return host::New<AdoConnection>(); }

void Ours_SendSymbol(benchmark::State& state) {
  const host::Usual obj(receiver());
  const host::Symbol name("STATE");
  for (auto _ : state) benchmark::DoNotOptimize(host::Send(obj, name));
}

void Ours_SendText(benchmark::State& state) {
  const host::Usual obj(receiver());
  std::string_view name = kStateName;
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(host::Send(obj, name));
  }
}

void Ours_IVarGetSymbol(benchmark::State& state) {
  const host::Usual obj(receiver());
  const host::Symbol name("STATE");
  for (auto _ : state) benchmark::DoNotOptimize(host::IVarGet(obj, name));
}

void Ours_IVarGetText(benchmark::State& state) {
  const host::Usual obj(receiver());
  std::string_view name = kStateName;
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(host::IVarGet(obj, name));
  }
}

// The same call through the map, with the name already a std::string.
void Plain_MapCall(benchmark::State& state) {
  const auto obj = receiver();
  const auto& members = plainMembers();
  const std::string name(kStateName);
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    auto it = members.find(name);
    benchmark::DoNotOptimize(it == members.end() ? host::Usual() : it->second(*obj));
  }
}

const std::string kText = "a value of a VARCHAR column, longer than SSO";

void Ours_UsualStringMake(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(host::Usual(kText));
}

void Plain_StdStringMake(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::string(kText));
}

void Ours_UsualStringCopy(benchmark::State& state) {
  const host::Usual u(kText);
  for (auto _ : state) {
    host::Usual copy = u;
    benchmark::DoNotOptimize(copy);
  }
}

void Plain_StdStringCopy(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = kText;
    benchmark::DoNotOptimize(copy);
  }
}

}  // namespace

// Case/Ours beside Case/Plain; a plain program may stand beside more than one case.
BENCHMARK(Ours_Val)->Name("Val/Ours");
BENCHMARK(Plain_FromChars)->Name("Val/Plain");
BENCHMARK(Ours_CToDIso)->Name("CToDIso/Ours");
BENCHMARK(Plain_DateParse)->Name("CToDIso/Plain");
BENCHMARK(Ours_CToDGlobal)->Name("CToDGlobal/Ours");
BENCHMARK(Plain_DateParse)->Name("CToDGlobal/Plain");
BENCHMARK(Ours_SendSymbol)->Name("SendSymbol/Ours");
BENCHMARK(Plain_MapCall)->Name("SendSymbol/Plain");
BENCHMARK(Ours_SendText)->Name("SendText/Ours");
BENCHMARK(Plain_MapCall)->Name("SendText/Plain");
BENCHMARK(Ours_IVarGetSymbol)->Name("IVarGetSymbol/Ours");
BENCHMARK(Plain_MapCall)->Name("IVarGetSymbol/Plain");
BENCHMARK(Ours_IVarGetText)->Name("IVarGetText/Ours");
BENCHMARK(Plain_MapCall)->Name("IVarGetText/Plain");
BENCHMARK(Ours_UsualStringMake)->Name("UsualStringMake/Ours");
BENCHMARK(Plain_StdStringMake)->Name("UsualStringMake/Plain");
BENCHMARK(Ours_UsualStringCopy)->Name("UsualStringCopy/Ours");
BENCHMARK(Plain_StdStringCopy)->Name("UsualStringCopy/Plain");
