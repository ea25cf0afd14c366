/*
 * Tests the ADO collections (errors, properties and the generic collection), through direct calls
 * and late-bound access: they start empty, take an item kind, and are looked up by position under
 * both bases and by name. Add2Cache appends or replaces, Clear and Destroy empty the list, and
 * late-bound arguments are converted. The collection base is process-wide state set through
 * AdoCollectionBase, so a test that changes it relies on TearDown setting it back to 1.
 */
#include <gtest/gtest.h>

#include "adomysql.h"

using namespace host;

namespace {

// Restores the process-wide collection base, whatever a test did with it.
class CollectionTest : public ::testing::Test {
 protected:
  // Every test assumes 1-based positions, so base 1 is restored even after a failed assertion.
  void TearDown() override { AdoCollectionBase(Usual(int32_t(1))); }

  // Each new error goes in at Count() + 1, so under base 1 the descriptions e1..en sit at
  // positions 1..n.
  static Ref<AdoErrors> errorsOf(int n) {
    auto errors = New<AdoErrors>();
    for (int i = 0; i < n; ++i) {
      auto e = New<Error>();
      e->Description = "e" + std::to_string(i + 1);
      errors->Add2Cache(uint32_t(errors->Count() + 1), e);
    }
    return errors;
  }
  // A null item becomes "none", so a failed lookup still compares as a string.
  static std::string description(const Ref<Object>& error) {
    return error ? IVarGet(Usual(error), "DESCRIPTION").asString() : "none";
  }
};

}  // namespace

TEST_F(CollectionTest, NewCollectionsAreEmpty) {
  for (Usual c :
       {CreateInstance("ADOERRORS"), CreateInstance("ADOPROPERTIES"), CreateInstance("ADOCOLLECTION")}) {
    EXPECT_EQ(IVarGet(c, "COUNT").asLong(), 0);
    EXPECT_FALSE(Access(c, "ITEM", {Usual(int32_t(1))}).asObject());
  }
  EXPECT_EQ(New<AdoErrors>()->ItemKind(), Symbol("ERROR"));
  EXPECT_EQ(New<AdoProperties>()->ItemKind(), Symbol("PROPERTY"));
  EXPECT_EQ(New<AdoCollection>()->ItemKind(), Symbol());
  // The string "ERROR" is not a symbol, so the item kind stays empty.
  EXPECT_EQ(New<AdoCollection>(Usual(), Usual(), Usual("ERROR"))->ItemKind(), Symbol())
      << "only a symbol sets the item kind";
}

TEST_F(CollectionTest, PositionsUnderBothBases) {
  auto errors = errorsOf(3);
  struct Case {
    int32_t base;
    Usual index;
    const char* expected;
  };
  // Under base 1, three items fill positions 1 to 3; 0, 4, -1 and a float give nothing. Under base
  // 0, positions 0 to 2 hold e1 to e3. A description is not a name, as a string or as a symbol.
  const Case cases[] = {
      {1, Usual(int32_t(1)), "e1"},   {1, Usual(int32_t(3)), "e3"},     {1, Usual(int32_t(0)), "none"},
      {1, Usual(int32_t(4)), "none"}, {1, Usual(int32_t(-1)), "none"},  {1, Usual(1.0), "none"},
      {0, Usual(int32_t(0)), "e1"},   {0, Usual(int32_t(2)), "e3"},     {0, Usual(int32_t(3)), "none"},
      {1, Usual("e1"), "none"},       {1, Usual(Symbol("E1")), "none"},
  };
  for (const Case& c : cases) {
    AdoCollectionBase(Usual(c.base));
    EXPECT_EQ(description(errors->Item(c.index)), c.expected)
        << "base " << c.base << " index " << AsString(c.index);
  }
}

TEST_F(CollectionTest, CollectionBaseAcceptsOnlyTheLongs0And1) {
  EXPECT_EQ(AdoCollectionBase().asLong(), 1);
  EXPECT_EQ(AdoCollectionBase(Usual(int32_t(0))).asLong(), 0);
  // Each of these is refused, so the base stays 0, and the call answers the base now in force.
  for (Usual ignored : {Usual(int32_t(2)), Usual("1"), Usual(), Usual(1.0), Usual(uint32_t(1))})
    EXPECT_EQ(AdoCollectionBase(ignored).asLong(), 0) << AsString(ignored);
  EXPECT_EQ(AdoCollectionBase(Usual(int32_t(1))).asLong(), 1);
}

TEST_F(CollectionTest, LookupByName) {
  auto connection = New<AdoConnection>();
  Ref<AdoProperties> props = connection->Properties();
  ASSERT_TRUE(props);
  // Name lookup ignores case and surrounding blanks, so "  prompt " finds PROMPT; a prefix, an
  // empty name or an all-blank name finds nothing.
  Ref<Object> prompt = props->Item(Usual("  prompt "));
  ASSERT_TRUE(prompt);
  EXPECT_EQ(IVarGet(Usual(prompt), "NAME").asString(), "PROMPT");
  EXPECT_TRUE(props->Item(Usual(Symbol("PROMPT"))));
  EXPECT_FALSE(props->Item(Usual("PROM")));
  EXPECT_FALSE(props->Item(Usual("")));
  EXPECT_FALSE(props->Item(Usual("   ")));
}

TEST_F(CollectionTest, Add2CacheAppendsWithoutGapsOrReplaces) {
  auto errors = errorsOf(3);
  auto extra = New<Error>();
  extra->Description = "extra";
  // With 3 items, position 3 + 5 = 8 still lands at position 4: the list grows without gaps.
  errors->Add2Cache(uint32_t(errors->Count() + 5), extra);
  EXPECT_EQ(errors->Count(), 4);
  EXPECT_EQ(description(errors->Item(Usual(int32_t(4)))), "extra");

  auto first = New<Error>();
  first->Description = "first";
  errors->Add2Cache(1, first);
  EXPECT_EQ(errors->Count(), 4);
  EXPECT_EQ(description(errors->Item(Usual(int32_t(1)))), "first");

  AdoCollectionBase(Usual(int32_t(0)));
  // Under base 0, position 4 + 1 = 5 lies past the last index (3) and still appends, making the
  // count 5.
  errors->Add2Cache(uint32_t(errors->Count() + 1), extra);
  EXPECT_EQ(errors->Count(), 5) << "Count + 1 appends under base 0 too";
  AdoCollectionBase(Usual(int32_t(1)));

  // Position 0 under base 1 lies outside the list: the runtime's bound error.
  Ref<Object> error = CatchRuntimeError([&] { errors->Add2Cache(0, extra); });
  ASSERT_TRUE(error);
  EXPECT_EQ(IVarGet(Usual(error), "GENCODE").asDWord(), uint32_t(ErrorCode::Bound));
}

TEST_F(CollectionTest, ClearAndDestroyDropTheItemsNotTheObjects) {
  auto errors = errorsOf(2);
  Ref<Object> kept = errors->Item(Usual(int32_t(1)));
  errors->Clear();
  EXPECT_EQ(errors->Count(), 0);
  EXPECT_EQ(description(kept), "e1");
  errors->Add2Cache(1, kept);
  EXPECT_EQ(errors->Count(), 1);

  // Destroy also clears Owner and Error. A second Destroy does no harm.
  errors->Owner = kept;
  errors->Destroy();
  EXPECT_EQ(errors->Count(), 0);
  EXPECT_FALSE(errors->Owner);
  EXPECT_FALSE(errors->Error());
  errors->Destroy();
  errors->Add2Cache(1, kept);
  EXPECT_EQ(errors->Count(), 1) << "a destroyed collection still takes new items";
}

TEST_F(CollectionTest, LateBoundConversionsOfArguments) {
  Usual errors = CreateInstance("ADOERRORS");
  Ref<Object> error = CatchRuntimeError([&] {
    // The second argument "text" is not an object, so the conversion error names argument 2.
    Send(errors, "ADD2CACHE", {Usual(int32_t(1)), Usual("text")});
  });
  ASSERT_TRUE(error) << "an item that is no object raises the conversion error";
  EXPECT_EQ(IVarGet(Usual(error), "ARGNUM").asDWord(), 2u);

  Usual property = CreateInstance("ADOPROPERTY");
  // Assigning answers the value assigned, here 7.
  EXPECT_EQ(IVarPut(property, "VALUE", Usual(int32_t(7))).asDWord(), 7u);
  EXPECT_EQ(IVarGet(property, "NAME").asString(), "PROMPT");
  EXPECT_TRUE(CatchRuntimeError([&] { IVarGet(property, "VALUE"); })) << "the value cannot be read back";
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(property, "NAME", Usual("X")); })) << "the name is fixed";
}
