#pragma once
// Usual: the host's dynamic value. Sixteen bytes: an eight-byte payload, the display length and
// decimals that a FLOAT carries, and the kind in the last byte. A string of up to 14 bytes lives
// in the value itself (no allocation, no count); a longer one is a shared immutable buffer whose
// size the value carries.
//
// Threads: a value is used by one thread at a time; copies of one string, array or object may
// live on several threads (their counts are atomic), and a long string's bytes never change.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/Date.h"
#include "host/Ref.h"
#include "host/Symbol.h"

namespace host {

class Object;
class Array;
class CodeBlock;
struct ArrayRep;
class Pack;

enum class UsualType : int {
  Nil = 0,
  Long = 1,
  Date = 2,
  Float = 3,
  Array = 5,
  Object = 6,
  String = 7,
  Logic = 8,
  CodeBlock = 9,
  Symbol = 10,
  DWord = 14,
  Ptr = 18,
  Int64 = 22,  // ours: 64-bit integers from the server arrive exact
};

// An immutable, reference-counted byte string; may hold zero bytes. Both forms of a string are
// followed by a NUL, so that their bytes can be handed to C interfaces.
struct StringRep;

class Usual {
 public:
  Usual() noexcept : tag_(Tag::Nil) { v_.i64 = 0; }
  Usual(int32_t v) noexcept : tag_(Tag::Long) { v_.l = v; }
  Usual(uint32_t v) noexcept : tag_(Tag::DWord) { v_.dw = v; }
  Usual(int64_t v) noexcept : tag_(Tag::Int64) { v_.i64 = v; }
  Usual(double v) noexcept : tag_(Tag::Float) { v_.f = v; }
  Usual(bool v) noexcept : tag_(Tag::Logic) {
    v_.i64 = 0;
    v_.b = v;
  }
  Usual(const char* s) : Usual(std::string_view(s)) {}
  Usual(const std::string& s) : Usual(std::string_view(s)) {}
  Usual(std::string_view s);
  // A string whose bytes go to the pack when they need the heap and it has room for them (see
  // host/Pack.h); the value is the same as without it.
  Usual(std::string_view s, Pack& pack);
  // The room such a string of size bytes takes in a pack (0 when it stays inside the value).
  static std::size_t PackRoom(std::size_t size) noexcept;
  Usual(const Symbol& s) noexcept : room_(kCountedForm), tag_(Tag::Symbol) {
    v_.sym = s.entry();
    Symbol::Retain(v_.sym);
  }
  Usual(Date d) noexcept : tag_(Tag::Date) {
    v_.i64 = 0;
    v_.l = d.dayNumber();
  }
  Usual(void* p) noexcept : tag_(Tag::Ptr) { v_.ptr = p; }
  // Any other pointer would otherwise become a LOGIC; say Usual(static_cast<void*>(p)).
  template <class T>
  Usual(T*) = delete;
  Usual(const Array& a) noexcept;
  // Takes the array's reference over (no count goes up and down again); the moved-from array
  // may then only be assigned or destroyed.
  Usual(Array&& a) noexcept;
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Usual(const Ref<T>& r) noexcept : Usual(static_cast<Object*>(r.get()), std::is_base_of_v<CodeBlock, T>) {}
  // Takes the reference over: no count goes up and down again.
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Usual(Ref<T>&& r) noexcept : Usual(static_cast<Object*>(r.detach()), std::is_base_of_v<CodeBlock, T>, Adopt{}) {}

  // A FLOAT with the display length and decimals it is to be shown with.
  static Usual Float(double v, int length, int decimals) noexcept;

  // Every byte is copied, in one piece: a short string's text spans the payload and the FLOAT's
  // fields.
  Usual(const Usual& o) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Usual));
    if (counted()) retain();
  }
  Usual(Usual&& o) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Usual));
    o.becomeNil();
  }
  Usual& operator=(const Usual& o) noexcept {
    Usual copy(o);
    swap(copy);
    return *this;
  }
  Usual& operator=(Usual&& o) noexcept {
    Usual moved(std::move(o));
    swap(moved);
    return *this;
  }
  ~Usual() {
    if (counted()) release();
  }
  void swap(Usual& o) noexcept;

  // A by-reference argument reports the kind of the variable it refers to.
  // Inline: every late-bound argument and every field read asks it.
  UsualType type() const noexcept { return UsualType(int(deref().tag_)); }
  bool isNil() const noexcept { return type() == UsualType::Nil; }
  bool isNumeric() const noexcept {  // LONG, DWORD, INT64 or FLOAT
    const Tag t = deref().tag_;
    return t == Tag::Long || t == Tag::DWord || t == Tag::Int64 || t == Tag::Float;
  }
  bool isString() const noexcept { return type() == UsualType::String; }
  bool isObject() const noexcept { return type() == UsualType::Object; }

  // Conversions of the host: NIL gives the empty value of the target type; a value that the
  // host cannot convert raises its conversion error (RuntimeError).
  int32_t asLong() const {
    const Usual& u = deref();
    return u.tag_ == Tag::Long ? u.v_.l : convertToLong();
  }
  uint32_t asDWord() const;
  int64_t asInt64() const;
  double asFloat() const;
  bool asLogic() const;
  std::string asString() const;
  // Valid while this value lives unchanged, in its place: a short string's bytes are inside the
  // value, so a copy has bytes of its own and a moved or destroyed value takes them with it.
  std::string_view asStringView() const;
  Symbol asSymbol() const;
  Date asDate() const;
  Array asArray() const;
  Ref<Object> asObject() const;
  void* asPtr() const;
  // The object of an OBJECT value, not counted: valid while this value (or another reference)
  // keeps it. Null for any other kind and for no object.
  Object* objectBorrowed() const noexcept {
    const Usual& u = deref();
    return u.tag_ == Tag::Object ? u.v_.obj : nullptr;
  }

  int floatLength() const noexcept;
  int floatDecimals() const noexcept;

  // The variable a by-reference argument refers to; null for any other value.
  Usual* byRefTarget() const noexcept { return tag_ == Tag::ByRef ? v_.ref : nullptr; }
  static Usual byRef(Usual& variable) noexcept;

  // Exact equality: same kind and value; numbers compare by value across kinds.
  friend bool operator==(const Usual& a, const Usual& b) noexcept;
  // Freeing arrays takes the references of nested ones over directly.
  friend struct ArrayRep;

 private:
  // The kinds by their UsualType numbers, which type() hands out as they are.
  enum class Tag : uint8_t {
    Nil = uint8_t(UsualType::Nil),
    Long = uint8_t(UsualType::Long),
    Date = uint8_t(UsualType::Date),
    Float = uint8_t(UsualType::Float),
    Array = uint8_t(UsualType::Array),
    Object = uint8_t(UsualType::Object),
    String = uint8_t(UsualType::String),
    Logic = uint8_t(UsualType::Logic),
    CodeBlock = uint8_t(UsualType::CodeBlock),
    Symbol = uint8_t(UsualType::Symbol),
    DWord = uint8_t(UsualType::DWord),
    Ptr = uint8_t(UsualType::Ptr),
    Int64 = uint8_t(UsualType::Int64),
    ByRef = 0x7f,  // internal: an argument passed by reference
  };
  static constexpr std::size_t kShortCapacity = 14;
  static constexpr uint8_t kCountedForm = 0xff;  // room_ of a value holding a counted reference
  Usual(Object* o, bool block) noexcept;
  Usual(std::string_view s, StringRep* rep) noexcept;  // rep: a long string's buffer, else null
  struct Adopt {};
  Usual(Object* o, bool block, Adopt) noexcept;
  const Usual& deref() const noexcept { return tag_ == Tag::ByRef ? *v_.ref : *this; }
  // The values that hold a counted reference are marked so when made (a short string is not):
  // one test of a byte, as every copy and destruction asks it.
  bool counted() const noexcept { return room_ == kCountedForm; }
  // NIL, its reference (if any) taken over by someone else.
  void becomeNil() noexcept {
    tag_ = Tag::Nil;
    room_ = 0;
  }
  bool shortString() const noexcept { return room_ != kCountedForm; }  // of a STRING
  void retain() const noexcept;
  void release() noexcept;
  [[noreturn]] void conversionError(UsualType wanted) const;
  int32_t convertToLong() const;  // asLong of any kind but LONG
  // A long string's size, kept in the value beside the pointer to its bytes.
  std::size_t heapSize() const noexcept { return std::size_t(aux_) | std::size_t(auxHigh_) << 32; }
  const char* shortBytes() const noexcept { return reinterpret_cast<const char*>(this); }

  union Payload {
    int32_t l;
    uint32_t dw;
    int64_t i64;
    double f;
    bool b;
    const Symbol::Entry* sym;
    void* ptr;
    StringRep* str;  // a string longer than kShortCapacity
    ArrayRep* arr;
    Object* obj;  // null for no object
    Usual* ref;
  } v_;
  // FLOAT: the display length (low 16 bits) and decimals (next 8); a long STRING: the low 32
  // bits of its size, auxHigh_ the next 16.
  uint32_t aux_ = 0;
  uint16_t auxHigh_ = 0;
  // A short STRING: kShortCapacity less its length, so that the longest one's text ends in the
  // zero here (bytes 0 to 13 hold its text, then zeros); kCountedForm for a long STRING, an
  // ARRAY, OBJECT, CODEBLOCK or SYMBOL.
  uint8_t room_ = 0;
  Tag tag_;
};

static_assert(sizeof(Usual) == 16, "Usual must stay a 16-byte value");

inline Usual ByRef(Usual& variable) noexcept { return Usual::byRef(variable); }

// The arguments of a late-bound call: a view over values; a position past the end reads NIL.
class Args {
 public:
  Args() noexcept = default;
  Args(const Usual* data, std::size_t n) noexcept : data_(data), n_(n) {}
  std::size_t size() const noexcept { return n_; }
  const Usual& operator[](std::size_t i) const noexcept { return i < n_ ? data_[i] : nil(); }

 private:
  static const Usual& nil() noexcept;
  const Usual* data_ = nullptr;
  std::size_t n_ = 0;
};

}  // namespace host
