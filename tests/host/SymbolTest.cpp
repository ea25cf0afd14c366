#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/Host.h"

using namespace host;

namespace {

// An application object that answers every unknown message itself, as data-aware clients do.
class Answering : public Object {
 public:
  Usual NoMethod(Symbol name, Args) override { return Usual(int32_t(name.text().size())); }
};

// An object that answers nothing but what Object registers.
class Quiet : public Object {};

// Distinct names that nothing registers.
std::string unknownName(int i) { return "no_such_member_" + std::to_string(i); }

}  // namespace

TEST(Symbol, InternedUpperCaseAndComparedByIdentity) {
  EXPECT_EQ(Symbol("price"), Symbol("PRICE"));
  EXPECT_EQ(Symbol("price").text(), "PRICE");
  const Symbol held("price");
  EXPECT_EQ(held.entry(), Symbol("Price").entry());
  EXPECT_NE(Symbol("price"), Symbol("prices"));
  EXPECT_TRUE(Symbol().empty());
  EXPECT_EQ(Symbol(""), Symbol());
  EXPECT_NE(Symbol("a").number(), Symbol("b").number());
  EXPECT_EQ(Usual(Symbol("mixed_Case")).asSymbol(), Symbol("MIXED_case"));
}

TEST(Symbol, FindNeitherCreatesNorForgetsInAnyCase) {
  const std::size_t before = Symbol::LiveCount();
  EXPECT_FALSE(Symbol::Find("never_interned_name_x"));
  EXPECT_EQ(Symbol::LiveCount(), before);
  const Symbol held("Found_Later");
  ASSERT_TRUE(Symbol::Find("found_LATER"));
  EXPECT_EQ(*Symbol::Find("FOUND_later"), held);
  EXPECT_TRUE(Symbol::Find("init")) << "names that classes register stay";
}

// Names from outside are let go with their last holder: late-bound calls and refused assigns
// with ever new names, SYMBOL values, and names held in an error the caller drops.
TEST(Symbol, NamesFromOutsideDoNotGrowMemoryForGood) {
  Usual answering(New<Answering>());
  Usual plain(New<Quiet>());
  const std::size_t before = Symbol::LiveCount();
  for (int i = 0; i < 1000000; ++i) {
    const std::string name = unknownName(i);
    ASSERT_EQ(Send(answering, Symbol(name)).asLong(), int32_t(name.size()));
  }
  EXPECT_EQ(Symbol::LiveCount(), before) << "a million unknown names sent";

  for (int i = 0; i < 10000; ++i) {
    EXPECT_THROW(IVarPut(plain, Symbol(unknownName(i)), Usual(int32_t(1))), RuntimeError);
    EXPECT_THROW(Send(plain, Symbol(unknownName(i))), RuntimeError);
    Usual value(Symbol(unknownName(i)));
    Usual copy = value;
    EXPECT_EQ(copy.asSymbol().text(), Upper(unknownName(i)));
  }
  EXPECT_EQ(Symbol::LiveCount(), before) << "refused assigns, failed sends and SYMBOL values";

  try {
    Send(plain, Symbol("kept_in_the_error"));
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.details().FuncSym.text(), "KEPT_IN_THE_ERROR") << "the error keeps its name while it lives";
  }
  EXPECT_EQ(Symbol::LiveCount(), before);
}

