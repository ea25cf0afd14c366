#pragma once
// A read-only table from names to entries, built once: found by a symbol (one probe keyed by
// the symbol's address) or by a text in any letter case (without allocating or interning).
// Open addressing, at most a quarter full, with multipliers chosen when it is built so that
// nearly every name sits in its first slot and a probe for a missing name ends soon.
//
// Entry is any type with a `Symbol name`; the table points into the entries given to Build,
// which must stay where they are for as long as the table is used.
//
// Threads: Build once, before any lookup is published; lookups from any thread after that.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/FoldedName.h"
#include "host/Symbol.h"

namespace host {

template <class Entry>
class NameTable {
 public:
  void Build(const std::vector<Entry>& entries) {
    using namespace foldedname;
    std::size_t size = 2;
    unsigned bits = 1;
    while (size < 4 * entries.size()) size *= 2, ++bits;
    mask_ = size - 1;
    shift_ = 64 - bits;
    std::vector<uint64_t> addresses, textKeys;
    for (const Entry& e : entries) {
      addresses.push_back(reinterpret_cast<std::uintptr_t>(e.name.entry()));
      textKeys.push_back(TextKey(e.name.text(), FirstWord(e.name.text())));
    }
    symbolMultiplier_ = ChooseMultiplier(addresses, bits);
    textMultiplier_ = ChooseMultiplier(textKeys, bits);
    bySymbol_.assign(size, BySymbol{});
    byText_.assign(size, ByText{});
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      std::size_t i = slotOf(e.name.entry());
      while (bySymbol_[i].key) i = (i + 1) & mask_;
      bySymbol_[i] = BySymbol{e.name.entry(), &e};
      i = slotOf(textKeys[k]);
      while (byText_[i].entry) i = (i + 1) & mask_;
      byText_[i] = ByText{FirstWord(e.name.text()), e.name.text().size(), &e};
    }
  }

  // Null for a name not in the table (and before Build).
  const Entry* Find(const Symbol::Entry* name) const noexcept {
    if (bySymbol_.empty()) return nullptr;
    for (std::size_t i = slotOf(name);; i = (i + 1) & mask_) {
      const BySymbol& s = bySymbol_[i];
      if (s.key == name) return s.entry;
      if (!s.key) return nullptr;
    }
  }
  const Entry* Find(std::string_view name) const noexcept {
    using namespace foldedname;
    if (byText_.empty()) return nullptr;
    const uint64_t first = FirstWord(name);
    for (std::size_t i = slotOf(TextKey(name, first));; i = (i + 1) & mask_) {
      const ByText& s = byText_[i];
      if (!s.entry) return nullptr;
      if (s.first == first && s.length == name.size() &&
          (name.size() <= 8 || EqualsFolded(name, s.entry->name.text())))
        return s.entry;
    }
  }

 private:
  struct BySymbol {
    const Symbol::Entry* key = nullptr;
    const Entry* entry = nullptr;
  };
  struct ByText {
    uint64_t first = 0;  // the name's first eight bytes, or all of a shorter name (see Find)
    std::size_t length = 0;
    const Entry* entry = nullptr;  // null: empty
  };

  // Multiplicative hashing: the high bits of the product.
  std::size_t slotOf(const Symbol::Entry* name) const noexcept {
    return std::size_t((reinterpret_cast<std::uintptr_t>(name) * symbolMultiplier_) >> shift_);
  }
  std::size_t slotOf(uint64_t textKey) const noexcept { return std::size_t((textKey * textMultiplier_) >> shift_); }

  std::vector<BySymbol> bySymbol_;
  std::vector<ByText> byText_;
  std::size_t mask_ = 0;
  unsigned shift_ = 63;
  uint64_t symbolMultiplier_ = 1, textMultiplier_ = 1;
};

}  // namespace host
