#pragma once
// Names hashed and compared without regard to the case of ASCII letters, eight bytes at a time:
// the keys of the member tables that late-bound calls look names up in. Symbols upper-case
// ASCII letters only, so only 'a'..'z' fold here too.
//
// Threads: pure functions.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace host::foldedname {

namespace detail {

constexpr uint64_t kBytes01 = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

template <class W>
W loadAt(const char* p) noexcept {
  W w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t upperCased(uint64_t w) noexcept {
  const uint64_t low7 = w & ~kHighBits;
  const uint64_t atLeastA = low7 + (0x80 - 'a') * kBytes01;    // high bit: byte >= 'a'
  const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kBytes01;  // high bit: byte > 'z'
  const uint64_t lower = atLeastA & ~aboveZ & ~w & kHighBits;  // and not a byte >= 0x80
  return w ^ (lower >> 2);                                     // 0x80 >> 2 is the case bit
}

// A text shorter than eight bytes as one word that holds each of its bytes (its first and last
// four bytes, or its first, middle and last byte), read with fixed-size loads only. Longer texts
// are read as eight-byte words, the last one ending at the text's end (overlapping the one
// before). For a given length the words determine the text, so comparing words compares texts.
inline uint64_t shortWord(const char* p, std::size_t n) noexcept {
  if (n >= 4) return loadAt<uint32_t>(p) | uint64_t(loadAt<uint32_t>(p + n - 4)) << 32;
  if (n > 0)
    return uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
  return 0;
}

}  // namespace detail

// The first word of a name, upper-cased: a name of up to eight bytes is this word and its length.
inline uint64_t FirstWord(std::string_view s) noexcept {
  using namespace detail;
  return upperCased(s.size() < 8 ? shortWord(s.data(), s.size()) : loadAt<uint64_t>(s.data()));
}

// What places a name in a text table: its first word and length, the rest of a longer name
// mixed in.
inline uint64_t TextKey(std::string_view s, uint64_t first) noexcept {
  using namespace detail;
  const auto step = [](uint64_t h, uint64_t word) {
    h = (h ^ upperCased(word)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  };
  const char* p = s.data();
  const std::size_t n = s.size();
  uint64_t key = first + n;
  if (n > 8) {
    for (std::size_t i = 8; i + 8 < n; i += 8) key = step(key, loadAt<uint64_t>(p + i));
    key = step(key, loadAt<uint64_t>(p + n - 8));
  }
  return key;
}

// Text in any case against a symbol's upper-case text.
inline bool EqualsFolded(std::string_view text, const std::string& symbol) noexcept {
  using namespace detail;
  const std::size_t n = text.size();
  if (n != symbol.size()) return false;
  const char* t = text.data();
  const char* s = symbol.data();
  if (n < 8) return upperCased(shortWord(t, n)) == shortWord(s, n);
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (upperCased(loadAt<uint64_t>(t + i)) != loadAt<uint64_t>(s + i)) return false;
  return upperCased(loadAt<uint64_t>(t + n - 8)) == loadAt<uint64_t>(s + n - 8);
}

// An odd multiplier for a table of 2^bits slots under which the keys, inserted in order with
// linear probing, sit as close to their first slot as the tries find: a built table is read for
// the life of the process, so a little search when it is built pays for itself.
uint64_t ChooseMultiplier(const std::vector<uint64_t>& keys, unsigned bits);

}  // namespace host::foldedname
