// Values made in a pack (one allocation for several bodies) must live and end exactly as values
// made on the heap: each body keeps its own count, Axit and destructor, and the pack goes with
// the last of them. Under AddressSanitizer a pack freed too early, freed twice or handed to
// `delete` shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Host.h"
#include "host/Pack.h"

using namespace host;

namespace {

struct Probe {
  int axits = 0;
  int deletes = 0;
};

std::vector<Ref<Object>> kept;  // where an Axit below stores a reference to its object

class Tracked : public Object {
 public:
  enum class AtEnd { Nothing, Registered, RegisteredThenWithdrawn, AxitKeepsItself };

  static Tracked* MakeIn(Pack& pack, Probe* probe, AtEnd atEnd) {
    void* place = pack.Take(sizeof(Tracked), alignof(Tracked));
    Tracked* made;
    if (place) {
      made = new (place) Tracked();
      Pack::Admit(*made);
    } else {
      made = new Tracked();
    }
    made->probe_ = probe;
    made->atEnd_ = atEnd;
    if (atEnd != AtEnd::Nothing) RegisterAxit(*made);
    if (atEnd == AtEnd::RegisteredThenWithdrawn) UnRegisterAxit(*made);
    return made;
  }
  void Axit() override {
    ++probe_->axits;
    if (atEnd_ == AtEnd::AxitKeepsItself) kept.emplace_back(this);
  }
  ~Tracked() override { ++probe_->deletes; }

 private:
  Probe* probe_ = nullptr;
  AtEnd atEnd_ = AtEnd::Nothing;
  std::string payload_ = "a member with a destructor of its own, long enough for the heap";
};

constexpr std::size_t kObjectRoom = Pack::Room(sizeof(Tracked), alignof(Tracked));

}  // namespace

TEST(Pack, ObjectsInAPackEndAsOnTheHeapInWhateverOrderTheyGo) {
  using AtEnd = Tracked::AtEnd;
  const struct {
    const char* name;
    AtEnd atEnd;
    int axits;
  } cases[] = {
      {"unregistered", AtEnd::Nothing, 0},
      {"registered", AtEnd::Registered, 1},
      {"registered, then withdrawn", AtEnd::RegisteredThenWithdrawn, 0},
      {"registered, its Axit keeping a reference", AtEnd::AxitKeepsItself, 1},
  };
  for (const auto& c : cases) {
    for (const bool fillerGoesFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fillerGoesFirst ? ", the filler going first" : ", the filler going last"));
      Probe probe;
      std::vector<Usual> values;
      {
        Pack pack(3 * kObjectRoom + Usual::PackRoom(40));
        for (int i = 0; i < 3; ++i) values.emplace_back(Ref<Object>(Tracked::MakeIn(pack, &probe, c.atEnd)));
        values.emplace_back(std::string(40, 's'), pack);
        if (!fillerGoesFirst) {
          values.erase(values.begin() + 1);
          values.pop_back();
          EXPECT_EQ(probe.deletes, kept.empty() ? 1 : 0);
        }
      }
      values.clear();
      kept.clear();  // the references the Axits kept: now the objects go
      EXPECT_EQ(probe.axits, 3 * c.axits);
      EXPECT_EQ(probe.deletes, 3);
    }
  }
}

TEST(Pack, StringsInAPackReadAsOnTheHeapAndOutliveItsFiller) {
  // Sizes around the value's own room, the largest packed body and past it; a room too small
  // for the last ones sends them to the heap.
  const std::vector<std::size_t> sizes = {0, 14, 15, 16, 100, Pack::kLargestBody - 5, Pack::kLargestBody, 1000, 17};
  for (const std::size_t shortBy : {std::size_t(0), Usual::PackRoom(17) + Usual::PackRoom(100)}) {
    SCOPED_TRACE(shortBy ? "a room too small" : "room for all");
    std::vector<Usual> values, copies;
    {
      std::size_t room = 0;
      for (const std::size_t n : sizes) room += Usual::PackRoom(n);
      Pack pack(room - shortBy);
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string text(sizes[i], char('a' + i));
        if (!text.empty()) text[text.size() / 2] = '\0';  // zero bytes are kept
        values.emplace_back(text, pack);
        EXPECT_EQ(values.back().asStringView(), text);
        EXPECT_EQ(values.back().asStringView().data()[text.size()], '\0') << "followed by a NUL";
      }
    }
    copies = values;
    for (std::size_t i = 0; i < values.size(); i += 2) values[i] = Usual();  // half of them gone
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::string text(sizes[i], char('a' + i));
      if (!text.empty()) text[text.size() / 2] = '\0';
      EXPECT_EQ(copies[i].asStringView(), text);
      EXPECT_TRUE(copies[i] == Usual(text)) << "equal to the same string on the heap";
    }
  }
}

TEST(Pack, AnEmptyOrRefusedPackTakesNothing) {
  Pack none(0);
  EXPECT_EQ(none.Take(8, 8), nullptr);
  Pack small(Pack::Room(8, 8));
  EXPECT_EQ(small.Take(Pack::kLargestBody + 1, 4), nullptr) << "a body too large to be packed";
  void* body = small.Take(8, 8);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(small.Take(1, 1), nullptr) << "the room used up";
  Pack::Leave(body, 8);
  EXPECT_EQ(Pack::Room(Pack::kLargestBody + 1, 4), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// A packed body is poisoned from its end until its pack goes: reading an ended string while its
// neighbour keeps the pack is caught as on the heap.
TEST(PackDeathTest, ABodyReadAfterItsEndIsCaught) {
  EXPECT_DEATH(
      {
        Pack pack(2 * Usual::PackRoom(40));
        Usual ended(std::string(40, 'e'), pack);
        const Usual neighbour(std::string(40, 'n'), pack);
        const char* bytes = ended.asStringView().data();
        ended = Usual();
        volatile char c = bytes[8];
        (void)c;
      },
      "use-after-poison");
}
#endif
