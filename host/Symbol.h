#pragma once
// Interned, upper-case names: the host's SYMBOL.
//
// One entry per distinct upper-cased text while anything refers to it, so that symbols compare
// by address. Entries are counted: a name that arrives from outside (a field name, a late-bound
// call of a member nobody registered, a value turned into a symbol) is freed again with its last
// Symbol, so such names cannot grow memory for good. Names the library and its classes register
// are permanent: they live for the whole process and their copies cost no count.
//
// Every function may be called from any thread. Interning and the last release take the table's
// lock; copying a Symbol never does.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace host {

class Symbol {
 public:
  struct Entry {
    std::string text;  // upper case; never changes
    uint32_t number;
    std::atomic<uint32_t> refs{1};       // meaningless once permanent
    std::atomic<bool> permanent{false};  // set once, under the table's lock, never cleared
  };

  Symbol() noexcept;  // the empty symbol
  Symbol(const char* text) : Symbol(std::string_view(text)) {}
  Symbol(std::string_view text);  // upper-cases, then interns
  Symbol(const Symbol& other) noexcept : entry_(other.entry_) { Retain(entry_); }
  Symbol(Symbol&& other) noexcept : entry_(other.entry_) { other.entry_ = emptyEntry(); }
  Symbol& operator=(const Symbol& other) noexcept {
    Retain(other.entry_);
    Release(entry_);
    entry_ = other.entry_;
    return *this;
  }
  Symbol& operator=(Symbol&& other) noexcept {
    std::swap(entry_, other.entry_);
    return *this;
  }
  ~Symbol() { Release(entry_); }

  // The symbol for a name, made permanent: for names that the library or a class registers.
  static Symbol Permanent(std::string_view text);
  // The symbol of a name if one exists now (in any case); nothing otherwise. Neither allocates
  // nor interns, so looking up a name from outside leaves no trace.
  static std::optional<Symbol> Find(std::string_view text);
  // How many distinct symbols exist now (a diagnostic: tests check that names are let go).
  static std::size_t LiveCount();

  const std::string& text() const noexcept { return entry_->text; }
  // A process-unique number for this entry: the host shows symbols as one. A name that was let
  // go and interned again gets a new number.
  uint32_t number() const noexcept { return entry_->number; }
  bool empty() const noexcept { return entry_->text.empty(); }

  bool operator==(const Symbol& other) const noexcept { return entry_ == other.entry_; }
  bool operator!=(const Symbol& other) const noexcept { return entry_ != other.entry_; }

  // For values that hold an entry themselves (a SYMBOL Usual): they count it with Retain and
  // Release. fromEntry answers a new, counted Symbol.
  const Entry* entry() const noexcept { return entry_; }
  static Symbol fromEntry(const Entry* e) noexcept {
    Retain(e);
    return Symbol(e);
  }
  static void Retain(const Entry* e) noexcept {
    if (!e->permanent.load(std::memory_order_relaxed))
      const_cast<Entry*>(e)->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void Release(const Entry* e) noexcept {
    if (e->permanent.load(std::memory_order_relaxed)) return;
    Entry* entry = const_cast<Entry*>(e);
    uint32_t refs = entry->refs.load(std::memory_order_relaxed);
    // Above one the count can only drop here; the last one is dropped under the table's lock,
    // so that a lookup never hands out an entry that is being freed.
    while (refs > 1)
      if (entry->refs.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel,
                                            std::memory_order_relaxed))
        return;
    releaseLast(entry);
  }

 private:
  explicit Symbol(const Entry* e) noexcept : entry_(e) {}
  static const Entry* emptyEntry() noexcept;
  static void releaseLast(Entry* e) noexcept;
  const Entry* entry_;
};

// The host's String2Symbol: upper-cases like every symbol.
inline Symbol String2Symbol(std::string_view text) { return Symbol(text); }

}  // namespace host

template <>
struct std::hash<host::Symbol> {
  std::size_t operator()(const host::Symbol& s) const noexcept { return std::hash<const void*>()(s.entry()); }
};
