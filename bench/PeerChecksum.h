#pragma once
// What every program of the peer benchmark (bench_peers) makes of the values it reads: each
// value, converted the way its library converts it, folded into one number. The programs agree
// on it only when each of them read every value and converted it to the same thing, so the
// benchmark refuses to compare programs whose sums differ.
//
// Numbers with a fraction are compared at a fixed scale (cents for DECIMAL(12,2), thousandths
// for DOUBLE): one library parses a DECIMAL into a double, another into a long double and then
// a double, and the last bit may differ while the value read is the same.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace peers {

class Checksum {
 public:
  void integer(int64_t v) noexcept { add(uint64_t(v)); }
  void real(double v) noexcept { add(uint64_t(std::llround(v * 1000))); }
  void money(double v) noexcept { add(uint64_t(std::llround(v * 100))); }
  void day(int32_t dayNumber) noexcept { add(uint64_t(int64_t(dayNumber))); }
  void stamp(int32_t dayNumber, int32_t second) noexcept { add(uint64_t(int64_t(dayNumber) * 86400 + second)); }
  // A text by its length and its first and last eight bytes: cheap beside making the string,
  // and enough to tell one row's text from another's.
  void text(std::string_view s) noexcept {
    uint64_t head = 0, tail = 0;
    const std::size_t n = s.size() < 8 ? s.size() : 8;
    if (n) {
      std::memcpy(&head, s.data(), n);
      std::memcpy(&tail, s.data() + s.size() - n, n);
    }
    mix(s.size() ^ 0x5bd1e995u);
    mix(head);
    add(tail);
  }
  void null() noexcept { add(0x9e3779b97f4a7c15u); }

  uint64_t value() const noexcept { return h_; }
  int64_t values() const noexcept { return values_; }
  // The low 52 bits, which a benchmark counter (a double) holds exactly.
  double counterValue() const noexcept { return double(h_ & ((uint64_t(1) << 52) - 1)); }

 private:
  void mix(uint64_t v) noexcept {
    h_ = (h_ ^ v) * 0x100000001b3u;
    h_ ^= h_ >> 29;
  }
  void add(uint64_t v) noexcept {
    mix(v);
    ++values_;
  }

  uint64_t h_ = 0xcbf29ce484222325u;
  int64_t values_ = 0;
};

}  // namespace peers
