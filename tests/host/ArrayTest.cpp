#include <gtest/gtest.h>

#include "host/Host.h"

using namespace host;

namespace {

// A chain of arrays, each holding the next as its only element.
Array chain(int depth) {
  Array head;
  for (int i = 0; i < depth; ++i) head = Array{Usual(head)};
  return head;
}

}  // namespace

TEST(Array, DeepCopyKeepsSharedPartsShared) {
  Array shared{Usual(int32_t(1))};
  Array outer{Usual(shared), Usual(shared), Usual("text")};
  Array copy = outer.deepCopy();
  ASSERT_EQ(copy.size(), 3u);
  Array first = copy[0].asArray(), second = copy[1].asArray();
  EXPECT_TRUE(first.sameAs(second)) << "an array referenced twice is copied once";
  EXPECT_FALSE(first.sameAs(shared)) << "and it is a copy";
  first[0] = Usual(int32_t(2));
  EXPECT_EQ(shared[0].asLong(), 1);
  EXPECT_EQ(copy[2].asString(), "text");
}

TEST(Array, DeepCopyOfCyclesMakesTheSameCycles) {
  Array self;
  self.push_back(Usual(self));
  self.push_back(Usual(int32_t(7)));
  Array a, b;  // a -> b -> a, and a -> a
  a.push_back(Usual(b));
  b.push_back(Usual(a));
  a.push_back(Usual(a));

  Array selfCopy = self.deepCopy();
  EXPECT_FALSE(selfCopy.sameAs(self));
  EXPECT_TRUE(selfCopy[0].asArray().sameAs(selfCopy)) << "the copy holds itself, not the original";
  EXPECT_EQ(selfCopy[1].asLong(), 7);

  Array aCopy = a.deepCopy();
  Array bCopy = aCopy[0].asArray();
  EXPECT_FALSE(bCopy.sameAs(b));
  EXPECT_TRUE(bCopy[0].asArray().sameAs(aCopy));
  EXPECT_TRUE(aCopy[1].asArray().sameAs(aCopy));

  // Cycles are never collected: break them, or the test leaks.
  for (Array* held : {&self, &selfCopy, &a, &b, &aCopy}) held->clear();
  bCopy[0] = Usual();
}

TEST(Array, FunctionsOfAValueEndOnAnArrayThatHoldsItself) {
  Array self;
  self.push_back(Usual(self));
  const Usual v(self);
  EXPECT_EQ(AsString(v), "{[1]}");
  EXPECT_EQ(v.type(), UsualType::Array);
  EXPECT_EQ(TypeString(uint32_t(v.type())), "ARRAY");
  EXPECT_FALSE(Empty(v));
  EXPECT_EQ(v, self[0]);
  self.clear();
}

TEST(Array, DeepNestingNeitherCopiesNorFreesOnTheStack) {
  constexpr int kDepth = 100'000;
  Array head = chain(kDepth);
  Array copy = head.deepCopy();
  int depth = 0;
  for (Array at = copy; !at.empty(); at = at[0].asArray()) ++depth;
  EXPECT_EQ(depth, kDepth);
  // Both chains are freed here, from an Array and from a Usual that held the last reference.
  Usual last(copy);
  copy = Array();
  last = Usual();
  head = Array();
}

TEST(Array, FreeingLeavesWhatOthersStillHold) {
  Array kept{Usual(int32_t(5))};
  Array deep{Usual(chain(3)), Usual(kept), Usual(Array{Usual(kept)})};
  deep = Array();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].asLong(), 5);
  Usual alsoKept(kept);
  EXPECT_EQ(alsoKept.asArray().size(), 1u);
}

namespace {

// An object whose end makes and drops arrays of its own: freeing the array that held it must
// not be disturbed by arrays made and freed meanwhile.
class ArrayMaker : public Object {
 public:
  static int ended;
  void Axit() override {
    for (int i = 0; i < 20; ++i) {
      Array inner{Usual(int32_t(i)), Usual("text")};
      Array outer{Usual(inner), Usual(inner)};
      kept = outer;
    }
    ++ended;
  }
  Array kept;
};
int ArrayMaker::ended = 0;

}  // namespace

TEST(Array, ReusedArraysStartEmptyAndSurviveReentrantFrees) {
  ArrayMaker::ended = 0;
  for (int round = 0; round < 100; ++round) {
    auto maker = New<ArrayMaker>();
    RegisterAxit(*maker);
    {
      Array holder{Usual(maker), Usual("x"), Usual(int32_t(round))};
      maker.reset();
    }  // the holder goes, and with it the last reference to the maker
    Array fresh;
    EXPECT_EQ(fresh.size(), 0u) << "a reused array starts empty";
    fresh.push_back(Usual(int32_t(round)));
    Array of = Array::Of(Usual(int32_t(1)), Usual("two"), Usual(3.0));
    ASSERT_EQ(of.size(), 3u);
    EXPECT_EQ(of[1].asString(), "two");
  }
  EXPECT_EQ(ArrayMaker::ended, 100);
}
