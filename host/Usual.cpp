#include "host/Usual.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/Array.h"
#include "host/Error.h"
#include "host/Object.h"
#include "host/Pack.h"

namespace host {

// A long string's bytes, counted; its size is in the values that refer to it. The top bit of the
// count says the bytes live in a pack (host/Pack.h) rather than in an allocation of their own.
struct StringRep {
  static constexpr uint32_t kInPack = 0x80000000u;
  static constexpr uint32_t kCountMask = kInPack - 1;

  std::atomic<uint32_t> refs;
  char* data() noexcept { return reinterpret_cast<char*>(this + 1); }

  static StringRep* make(std::string_view s) { return fill(::operator new(checkedBytesFor(s)), s, 1); }
  // In the pack when it has room for it, else on the heap.
  static StringRep* make(std::string_view s, Pack& pack) {
    void* place = pack.Take(checkedBytesFor(s), alignof(StringRep));
    return place ? fill(place, s, 1 | kInPack) : make(s);
  }
  static constexpr std::size_t bytesFor(std::size_t size) noexcept { return sizeof(StringRep) + size + 1; }

  // Called with the count its last release found.
  static void free(StringRep* rep, uint32_t count, std::size_t size) noexcept {
    rep->~StringRep();
    if (count & kInPack)
      Pack::Leave(rep, bytesFor(size));
    else
      ::operator delete(rep);
  }

 private:
  static std::size_t checkedBytesFor(std::string_view s) {
    // The value keeps the size in 48 bits.
    if (s.size() >> 48) throw std::length_error("host::Usual: string too long");
    return bytesFor(s.size());
  }
  static StringRep* fill(void* place, std::string_view s, uint32_t count) noexcept {
    auto* rep = new (place) StringRep{{count}};
    std::memcpy(rep->data(), s.data(), s.size());
    rep->data()[s.size()] = '\0';
    return rep;
  }
};

std::size_t Usual::PackRoom(std::size_t size) noexcept {
  return size > kShortCapacity ? Pack::Room(StringRep::bytesFor(size), alignof(StringRep)) : 0;
}

namespace {
// n bytes (at most 16) copied in at most two overlapping moves of a fixed size, not a call.
[[gnu::always_inline]] inline void copyShort(char* out, const char* in, std::size_t n) noexcept {
  if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}
}  // namespace

// A long string's buffer is made before the value is written, so that the value's bytes are
// stored once, after the allocation, not set to their defaults first.
Usual::Usual(std::string_view s) : Usual(s, s.size() > kShortCapacity ? StringRep::make(s) : nullptr) {}
Usual::Usual(std::string_view s, Pack& pack)
    : Usual(s, s.size() > kShortCapacity ? StringRep::make(s, pack) : nullptr) {}

Usual::Usual(std::string_view s, StringRep* rep) noexcept {
  if (rep) {
    tag_ = Tag::String;
    room_ = kCountedForm;
    v_.str = rep;
    aux_ = uint32_t(s.size());
    auxHigh_ = uint16_t(s.size() >> 32);
    return;
  }
  // The text over zeros: the bytes after it are its terminating NUL.
  tag_ = Tag::String;
  v_.i64 = 0;
  room_ = uint8_t(kShortCapacity - s.size());
  copyShort(reinterpret_cast<char*>(this), s.data(), s.size());
}

Usual::Usual(const Array& a) noexcept : room_(kCountedForm), tag_(Tag::Array) {
  v_.arr = a.rep_;
  a.rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

Usual::Usual(Array&& a) noexcept : room_(kCountedForm), tag_(Tag::Array) { v_.arr = std::exchange(a.rep_, nullptr); }

Usual::Usual(Object* o, bool block) noexcept : room_(kCountedForm), tag_(o && block ? Tag::CodeBlock : Tag::Object) {
  v_.obj = o;
  if (o) o->addRef();
}

Usual::Usual(Object* o, bool block, Adopt) noexcept
    : room_(kCountedForm), tag_(o && block ? Tag::CodeBlock : Tag::Object) {
  v_.obj = o;
}

Usual Usual::Float(double v, int length, int decimals) noexcept {
  Usual u(v);
  u.aux_ = uint32_t(std::clamp(length, 0, 0xffff)) | uint32_t(std::clamp(decimals, 0, 0xff)) << 16;
  return u;
}

Usual Usual::byRef(Usual& variable) noexcept {
  Usual u;
  u.tag_ = Tag::ByRef;
  u.v_.ref = variable.byRefTarget() ? variable.byRefTarget() : &variable;
  return u;
}

void Usual::swap(Usual& o) noexcept {
  std::swap(v_, o.v_);
  std::swap(aux_, o.aux_);
  std::swap(auxHigh_, o.auxHigh_);
  std::swap(room_, o.room_);
  std::swap(tag_, o.tag_);
}

void Usual::retain() const noexcept {
  switch (tag_) {
    case Tag::String:
      v_.str->refs.fetch_add(1, std::memory_order_relaxed);
      break;
    case Tag::Array:
      v_.arr->refs.fetch_add(1, std::memory_order_relaxed);
      break;
    case Tag::Symbol:
      if (v_.sym) Symbol::Retain(v_.sym);
      break;
    default:
      if (v_.obj) v_.obj->addRef();
  }
}

void Usual::release() noexcept {
  switch (tag_) {
    case Tag::String: {
      const uint32_t count = v_.str->refs.fetch_sub(1, std::memory_order_acq_rel);
      if ((count & StringRep::kCountMask) == 1) StringRep::free(v_.str, count, heapSize());
      break;
    }
    case Tag::Array:
      ArrayRep::release(v_.arr);  // frees nested arrays without recursing
      break;
    case Tag::Symbol:
      if (v_.sym) Symbol::Release(v_.sym);
      break;
    default:
      if (v_.obj) v_.obj->release();
  }
}


void Usual::conversionError(UsualType wanted) const { RaiseConversionError(type(), wanted); }

namespace {

// A double that fits the integer type, cut toward zero; nothing for NaN or out of range.
template <class I>
bool truncates(double f, I& out) noexcept {
  // The bounds are powers of two, exact as doubles; NaN fails both comparisons.
  constexpr double limit = double(uint64_t(1) << std::numeric_limits<I>::digits);
  constexpr double low = std::is_signed_v<I> ? -limit : 0.0;
  const double t = std::trunc(f);
  if (!(t >= low && t < limit)) return false;
  out = I(t);
  return true;
}

}  // namespace

int64_t Usual::asInt64() const {
  const Usual& u = deref();
  switch (u.tag_) {
    case Tag::Nil:
      return 0;
    case Tag::Long:
      return u.v_.l;
    case Tag::DWord:
      return u.v_.dw;
    case Tag::Int64:
      return u.v_.i64;
    case Tag::Float: {
      int64_t out;
      if (truncates(u.v_.f, out)) return out;
      break;
    }
    default:
      break;
  }
  conversionError(UsualType::Int64);
}

// LONG and DWORD share 32 bits, so each takes the other's bits as they are. A wider number
// (INT64, or a FLOAT cut toward zero) is taken only when it fits; one that does not raises the
// conversion error instead of wrapping round into some unrelated value.
int32_t Usual::convertToLong() const {
  const Usual& u = deref();
  switch (u.tag_) {
    case Tag::Long:
      return u.v_.l;
    case Tag::DWord:
      return int32_t(u.v_.dw);
    case Tag::Int64:
      if (u.v_.i64 >= std::numeric_limits<int32_t>::min() && u.v_.i64 <= std::numeric_limits<int32_t>::max())
        return int32_t(u.v_.i64);
      break;
    case Tag::Float: {
      int32_t out;
      if (truncates(u.v_.f, out)) return out;
      break;
    }
    case Tag::Nil:
      return 0;
    default:
      break;
  }
  conversionError(UsualType::Long);
}

// A negative wider number that a LONG could hold gives that LONG's bits, as the LONG itself does.
uint32_t Usual::asDWord() const {
  constexpr int64_t low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<uint32_t>::max();
  const Usual& u = deref();
  switch (u.tag_) {
    case Tag::DWord:
      return u.v_.dw;
    case Tag::Long:
      return uint32_t(u.v_.l);
    case Tag::Int64:
      if (u.v_.i64 >= low && u.v_.i64 <= high) return uint32_t(uint64_t(u.v_.i64));
      break;
    case Tag::Float: {
      int64_t out;
      if (truncates(u.v_.f, out) && out >= low && out <= high) return uint32_t(uint64_t(out));
      break;
    }
    case Tag::Nil:
      return 0;
    default:
      break;
  }
  conversionError(UsualType::DWord);
}

double Usual::asFloat() const {
  const Usual& u = deref();
  switch (u.tag_) {
    case Tag::Nil:
      return 0.0;
    case Tag::Long:
      return u.v_.l;
    case Tag::DWord:
      return u.v_.dw;
    case Tag::Int64:
      return double(u.v_.i64);
    case Tag::Float:
      return u.v_.f;
    default:
      conversionError(UsualType::Float);
  }
}

bool Usual::asLogic() const {
  const Usual& u = deref();
  if (u.tag_ == Tag::Logic) return u.v_.b;
  if (u.tag_ == Tag::Nil) return false;
  conversionError(UsualType::Logic);
}

std::string_view Usual::asStringView() const {
  const Usual& u = deref();
  switch (u.tag_) {
    case Tag::String:
      return u.shortString() ? std::string_view(u.shortBytes(), kShortCapacity - u.room_)
                             : std::string_view(u.v_.str->data(), u.heapSize());
    case Tag::Nil:
      return {};
    case Tag::Symbol:
      return u.v_.sym ? std::string_view(u.v_.sym->text) : std::string_view();
    default:
      conversionError(UsualType::String);
  }
}

std::string Usual::asString() const { return std::string(asStringView()); }

Symbol Usual::asSymbol() const {
  const Usual& u = deref();
  switch (u.tag_) {
    case Tag::Symbol:
      return Symbol::fromEntry(u.v_.sym);
    case Tag::String:
      return Symbol(u.asStringView());
    case Tag::Nil:
      return Symbol();
    default:
      conversionError(UsualType::Symbol);
  }
}

Date Usual::asDate() const {
  const Usual& u = deref();
  if (u.tag_ == Tag::Date) return Date::fromDayNumber(u.v_.l);
  if (u.tag_ == Tag::Nil) return Date();
  conversionError(UsualType::Date);
}

Array Usual::asArray() const {
  const Usual& u = deref();
  if (u.tag_ != Tag::Array) conversionError(UsualType::Array);
  u.v_.arr->refs.fetch_add(1, std::memory_order_relaxed);
  return Array(u.v_.arr);
}

Ref<Object> Usual::asObject() const {
  const Usual& u = deref();
  if (u.tag_ == Tag::Object || u.tag_ == Tag::CodeBlock) return Ref<Object>(u.v_.obj);
  if (u.tag_ == Tag::Nil) return {};
  conversionError(UsualType::Object);
}

void* Usual::asPtr() const {
  const Usual& u = deref();
  if (u.tag_ == Tag::Ptr) return u.v_.ptr;
  if (u.tag_ == Tag::Nil) return nullptr;
  conversionError(UsualType::Ptr);
}

int Usual::floatLength() const noexcept { return deref().tag_ == Tag::Float ? int(deref().aux_ & 0xffff) : 0; }
int Usual::floatDecimals() const noexcept { return deref().tag_ == Tag::Float ? int(deref().aux_ >> 16 & 0xff) : 0; }

bool operator==(const Usual& x, const Usual& y) noexcept {
  const Usual& a = x.deref();
  const Usual& b = y.deref();
  if (a.isNumeric() && b.isNumeric()) {
    if (a.tag_ != Usual::Tag::Float && b.tag_ != Usual::Tag::Float) {
      // DWORD and INT64 values never overflow int64 comparisons.
      return (a.tag_ == Usual::Tag::DWord  ? int64_t(a.v_.dw)
              : a.tag_ == Usual::Tag::Long ? int64_t(a.v_.l)
                                           : a.v_.i64) == (b.tag_ == Usual::Tag::DWord  ? int64_t(b.v_.dw)
                                                           : b.tag_ == Usual::Tag::Long ? int64_t(b.v_.l)
                                                                                        : b.v_.i64);
    }
    return a.asFloat() == b.asFloat();
  }
  if (a.tag_ != b.tag_) return false;
  switch (a.tag_) {
    case Usual::Tag::Nil:
      return true;
    case Usual::Tag::Date:
      return a.v_.l == b.v_.l;
    case Usual::Tag::Logic:
      return a.v_.b == b.v_.b;
    case Usual::Tag::String:
      return a.asStringView() == b.asStringView();
    case Usual::Tag::Symbol:
      return a.v_.sym == b.v_.sym;
    case Usual::Tag::Ptr:
      return a.v_.ptr == b.v_.ptr;
    case Usual::Tag::Array:
      return a.v_.arr == b.v_.arr;
    default:
      return a.v_.obj == b.v_.obj;
  }
}

const Usual& Args::nil() noexcept {
  static const Usual n;
  return n;
}

}  // namespace host
