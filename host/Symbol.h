#pragma once
// Interned, upper-case names: the host's SYMBOL.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace host {

class Symbol {
 public:
  struct Entry;  // one per distinct name, alive for the whole process

  Symbol() noexcept;  // the empty symbol
  Symbol(const char* text) : Symbol(std::string_view(text)) {}
  Symbol(std::string_view text);  // upper-cases, then interns

  const std::string& text() const noexcept;
  // A process-unique number, stable for the life of the process (the host shows symbols as one).
  uint32_t number() const noexcept;
  bool empty() const noexcept;

  bool operator==(Symbol other) const noexcept { return entry_ == other.entry_; }
  bool operator!=(Symbol other) const noexcept { return entry_ != other.entry_; }

  const Entry* entry() const noexcept { return entry_; }
  static Symbol fromEntry(const Entry* e) noexcept { return Symbol(e); }

 private:
  explicit Symbol(const Entry* e) noexcept : entry_(e) {}
  const Entry* entry_;
};

// The host's String2Symbol: upper-cases like every symbol.
inline Symbol String2Symbol(std::string_view text) { return Symbol(text); }

}  // namespace host

template <>
struct std::hash<host::Symbol> {
  std::size_t operator()(host::Symbol s) const noexcept { return std::hash<const void*>()(s.entry()); }
};
