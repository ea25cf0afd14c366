#include "host/Pack.h"

#include <limits>
#include <new>

#include <sanitizer/asan_interface.h>  // its poisoning is nothing in a build without AddressSanitizer

#include "host/Object.h"

namespace host {

void Pack::open(std::size_t room) {
  static_assert(sizeof(Header) == kGrain, "the bodies begin on the grain");
  // A link holds a distance of 32 bits; a pack never comes near it (its bodies are small).
  if (room > std::numeric_limits<Link>::max() - sizeof(Header)) return;
  char* const start = static_cast<char*>(::operator new(sizeof(Header) + room));
  header_ = new (start) Header{{1}};
  next_ = start + sizeof(Header);
  end_ = next_ + room;
}

void Pack::Admit(Object& object) noexcept { object.refs_.fetch_or(Object::kInPack, std::memory_order_relaxed); }

void Pack::Leave(const void* body, std::size_t size) noexcept {
  ASAN_POISON_MEMORY_REGION(body, size);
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
