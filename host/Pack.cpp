#include "host/Pack.h"

#include <cstring>
#include <limits>
#include <new>

#include "host/Object.h"

namespace host {

Pack::Pack(std::size_t room) {
  static_assert(sizeof(Header) == kGrain, "the bodies begin on the grain");
  // A link holds a distance of 32 bits; a pack never comes near it (its bodies are small).
  if (room == 0 || room > std::numeric_limits<Link>::max() - sizeof(Header)) return;
  char* const start = static_cast<char*>(::operator new(sizeof(Header) + room));
  header_ = new (start) Header{{1}};
  next_ = start + sizeof(Header);
  end_ = next_ + room;
}

Pack::~Pack() {
  if (header_) drop(header_);
}

void* Pack::Take(std::size_t size, std::size_t align) noexcept {
  if (!header_ || size > kLargestBody) return nullptr;
  const auto from = reinterpret_cast<uintptr_t>(next_);
  const uintptr_t at = (from + sizeof(Link) + align - 1) & ~uintptr_t(align - 1);
  if (at + size > reinterpret_cast<uintptr_t>(end_)) return nullptr;
  char* const body = next_ + (at - from);
  const Link link = Link(body - reinterpret_cast<char*>(header_));
  std::memcpy(body - sizeof(Link), &link, sizeof link);
  next_ = body + roundUp(size);
  header_->holds.fetch_add(1, std::memory_order_relaxed);
  return body;
}

void Pack::Admit(Object& object) noexcept { object.refs_.fetch_or(Object::kInPack, std::memory_order_relaxed); }

void Pack::Leave(const void* body) noexcept {
  Link link;
  std::memcpy(&link, static_cast<const char*>(body) - sizeof(Link), sizeof link);
  drop(reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(body)) - link));
}

void Pack::drop(Header* header) noexcept {
  if (header->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  header->~Header();
  ::operator delete(header);
}

}  // namespace host
