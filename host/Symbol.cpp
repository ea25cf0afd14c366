#include "host/Symbol.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "host/Text.h"

namespace host {

struct Symbol::Entry {
  std::string text;
  uint32_t number;
};

namespace {

// Entries live in a deque so their addresses never move; the table is never emptied, since
// symbols are kept by value everywhere, including static constants.
struct SymbolTable {
  std::shared_mutex mutex;
  std::deque<Symbol::Entry> entries;
  std::unordered_map<std::string_view, const Symbol::Entry*> index;

  SymbolTable() { intern(""); }

  const Symbol::Entry* find(std::string_view upper) {
    std::shared_lock lock(mutex);
    auto it = index.find(upper);
    return it == index.end() ? nullptr : it->second;
  }

  const Symbol::Entry* intern(std::string_view upper) {
    if (const Symbol::Entry* e = find(upper)) return e;
    std::unique_lock lock(mutex);
    auto it = index.find(upper);
    if (it != index.end()) return it->second;
    auto& e = entries.emplace_back(Symbol::Entry{std::string(upper), uint32_t(entries.size())});
    index.emplace(e.text, &e);
    return &e;
  }
};

SymbolTable& table() {
  static SymbolTable* t = new SymbolTable;  // never destroyed: symbols may outlive static teardown
  return *t;
}

bool isUpper(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

}  // namespace

// The table interns "" first, so the front entry is the empty symbol.
Symbol::Symbol() noexcept : entry_(&table().entries.front()) {}

Symbol::Symbol(std::string_view text)
    : entry_(isUpper(text) ? table().intern(text) : table().intern(Upper(text))) {}

const std::string& Symbol::text() const noexcept { return entry_->text; }
uint32_t Symbol::number() const noexcept { return entry_->number; }
bool Symbol::empty() const noexcept { return entry_->text.empty(); }

}  // namespace host
