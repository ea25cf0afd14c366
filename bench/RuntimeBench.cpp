// The runtime's conversions against the plain C++ that does the same work, in the same run.
// Each pair is named Ours/... and Plain/...; bench/README.md gives the ratios.

#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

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
  if (y < 1 || m < 1 || m > 12 || d < 1) return 0;
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > days[m - 1] + (m == 2 && leap)) return 0;
  const int yy = y - (m <= 2);
  const int era = yy / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 2440588;
}

void Plain_DateParse(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& s : kDates) benchmark::DoNotOptimize(plainParse(s));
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

BENCHMARK(Ours_Val);
BENCHMARK(Plain_FromChars);
BENCHMARK(Ours_CToDIso);
BENCHMARK(Plain_DateParse);
BENCHMARK(Ours_UsualStringMake);
BENCHMARK(Plain_StdStringMake);
BENCHMARK(Ours_UsualStringCopy);
BENCHMARK(Plain_StdStringCopy);
