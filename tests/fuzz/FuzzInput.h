#pragma once
// Reading a fuzzer's bytes as a few choices and texts.

#include <cstddef>
#include <cstdint>
#include <string_view>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  // A number below n (n > 0) from the next byte; 0 when the bytes ran out.
  std::size_t choose(std::size_t n) {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return byte % n;
  }
  // The text up to the next separator byte (0xFF), or the rest.
  std::string_view text() {
    const std::size_t cut = rest_.find('\xff');
    const std::string_view part = rest_.substr(0, cut);
    rest_.remove_prefix(cut == std::string_view::npos ? rest_.size() : cut + 1);
    return part;
  }

 private:
  std::string_view rest_;
};
