/*
 * Keeps one process-wide table of interned names, matched without regard to ASCII case and stored
 * upper-cased. Each entry is counted unless it is permanent. Lookups try first under a shared lock
 * and take the unique lock only to insert an entry or make one permanent. A counted entry's last
 * release takes the unique lock, drops the count there and erases the entry before deleting it, so
 * a lookup never hands out an entry being freed.
 */
#include "host/Symbol.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "host/NoDestructor.h"
#include "host/Text.h"

namespace host {

namespace {

// Hash and equality that ignore ASCII case, so that a name is found in the case it is written
// in without first making an upper-case copy of it.
struct FoldedHash {
  using is_transparent = void;
  // Both overloads hash the same folded text, so a probe in any case finds the entry stored
  // upper-cased.
  std::size_t operator()(std::string_view s) const noexcept {
    std::size_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : s) h = (h ^ static_cast<unsigned char>(UpperChar(c))) * 1099511628211ull;
    return h;
  }
  std::size_t operator()(const Symbol::Entry* e) const noexcept { return (*this)(e->text); }
};
struct FoldedEqual {
  using is_transparent = void;
  static std::string_view view(std::string_view s) noexcept { return s; }
  static std::string_view view(const Symbol::Entry* e) noexcept { return e->text; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    const std::string_view x = view(a), y = view(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (UpperChar(x[i]) != UpperChar(y[i])) return false;
    return true;
  }
};

struct SymbolTable {
  std::shared_mutex mutex;
  std::unordered_set<const Symbol::Entry*, FoldedHash, FoldedEqual> index;
  uint32_t nextNumber = 0;
  const Symbol::Entry* const empty;

  // The empty entry is permanent from the start, so a default Symbol never counts it and never
  // frees it.
  SymbolTable() : empty(make("", true)) {}

  // Under the unique lock.
  const Symbol::Entry* make(std::string_view text, bool permanent) {
    auto* e = new Symbol::Entry;
    e->text.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) e->text[i] = UpperChar(text[i]);
    e->number = nextNumber++;
    e->permanent.store(permanent, std::memory_order_relaxed);
    index.insert(e);
    return e;
  }

  const Symbol::Entry* intern(std::string_view text, bool permanent) {
    {
      std::shared_lock lock(mutex);
      if (auto it = index.find(text); it != index.end()) {
        const Symbol::Entry* e = *it;
        // A permanent request cannot be met here unless the entry is already permanent, since the
        // flag is set only under the unique lock; otherwise it falls through.
        if (!permanent) {
          Symbol::Retain(e);  // the count cannot reach zero while this lock is shared
          return e;
        }
        if (e->permanent.load(std::memory_order_relaxed)) return e;
      }
    }
    std::unique_lock lock(mutex);
    // Looked up again because another thread may have inserted or freed the entry between the two
    // locks.
    if (auto it = index.find(text); it != index.end()) {
      const Symbol::Entry* e = *it;
      // The count is left as it stands; Retain and Release ignore it from here on.
      if (permanent)
        const_cast<Symbol::Entry*>(e)->permanent.store(true, std::memory_order_relaxed);
      else
        Symbol::Retain(e);
      return e;
    }
    return make(text, permanent);
  }
};

SymbolTable& table() {
  static NoDestructor<SymbolTable> t;  // symbols may outlive static teardown
  return *t;
}

}  // namespace

const Symbol::Entry* Symbol::emptyEntry() noexcept { return table().empty; }

Symbol::Symbol() noexcept : entry_(emptyEntry()) {}

Symbol::Symbol(std::string_view text) : entry_(table().intern(text, false)) {}

Symbol Symbol::Permanent(std::string_view text) { return Symbol(table().intern(text, true)); }

std::optional<Symbol> Symbol::Find(std::string_view text) {
  SymbolTable& t = table();
  std::shared_lock lock(t.mutex);
  auto it = t.index.find(text);
  if (it == t.index.end()) return std::nullopt;
  // Counted under the shared lock, while releaseLast cannot run; the private constructor adds no
  // count of its own.
  Retain(*it);
  return Symbol(*it);
}

std::size_t Symbol::LiveCount() {
  SymbolTable& t = table();
  std::shared_lock lock(t.mutex);
  return t.index.size();
}

void Symbol::releaseLast(Entry* e) noexcept {
  SymbolTable& t = table();
  std::unique_lock lock(t.mutex);
  // The entry may have been made permanent after Release saw it counted; it is then kept.
  if (e->permanent.load(std::memory_order_relaxed)) return;
  // A Retain made after Release read the count leaves it above one here, and the entry stays.
  if (e->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  t.index.erase(e);
  lock.unlock();
  delete e;
}

}  // namespace host
