#pragma once
// Pack: one allocation for the bodies of several values made together — the long strings and
// date-time objects of one row of a block read — in place of one allocation each. A block of a
// million rows holds millions of such bodies, and the allocator's work and headers per body cost
// about as much as converting them.
//
// Each body keeps its own count and ends exactly as one on the heap would (an object's Axit,
// its destructor); only its memory stays until the last body of its pack has ended, when the
// pack goes. So a value kept from a block keeps its own row's small bodies (a few hundred bytes
// in a usual row), never a whole block, and nothing outlives its values. Only small bodies are packed
// (kLargestBody): a long text kept alone must not hold its neighbours, nor they it.
//
// Filling: a Pack on the filler's stack holds the allocation while bodies are placed; the bodies
// then hold it, and the filler's hold goes with the Pack. A body is placed by Take and made
// there at once, by a constructor that cannot throw; a string marks itself as packed, an object
// is marked by Admit.
//
// Threads: a Pack is filled on one thread; the bodies in it may then end on any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

class Object;

class Pack {
 public:
  static constexpr std::size_t kLargestBody = 256;

  // The room a body of size bytes, aligned to align (a power of two, at most 8), takes in a pack
  // at most, its way back to the pack included; 0 for a body too large to be packed.
  static constexpr std::size_t Room(std::size_t size, std::size_t align) noexcept {
    return size > kLargestBody ? 0 : sizeof(Link) + roundUp(size) + (align > kGrain ? align - kGrain : 0);
  }

  // room: the sum of the Room of the bodies to come; 0 makes no allocation.
  explicit Pack(std::size_t room) {
    if (room > 0) open(room);
  }
  ~Pack() {
    if (header_) drop(header_);
  }
  Pack(const Pack&) = delete;
  Pack& operator=(const Pack&) = delete;

  // The place of a body, counted as one of the pack's; null when the body is too large or the
  // room is used up: it then goes to the heap as usual.
  void* Take(std::size_t size, std::size_t align) noexcept {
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

  // Marks an object made in the place Take gave as living in a pack: its end leaves the pack
  // rather than deleting it.
  static void Admit(Object& object) noexcept;

  // Called when a packed body of size bytes has ended (its destructor run): the last one frees
  // the pack. Under AddressSanitizer the body is poisoned meanwhile, so that a use after its
  // end shows as it would on the heap.
  static void Leave(const void* body, std::size_t size) noexcept;

 private:
  // The distance from the pack's start to a body, kept just before the body.
  using Link = uint32_t;
  // Every body begins and ends on this grain; the pack's start is aligned to 16.
  static constexpr std::size_t kGrain = sizeof(Link);
  static constexpr std::size_t roundUp(std::size_t n) noexcept { return (n + kGrain - 1) & ~(kGrain - 1); }
  struct Header {
    std::atomic<uint32_t> holds;  // the filler's hold while filling, and one per body not ended
  };
  void open(std::size_t room);
  static void drop(Header* header) noexcept;

  Header* header_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace host
