#include <gtest/gtest.h>

#include "adomysql.h"

using namespace host;

namespace {

// An application's subclass: its Destroy is what the end of life must reach.
class AppObject : public AdoAdo {
 public:
  void Destroy() override {
    ++*destroys;
    AdoAdo::Destroy();
  }
  int* destroys = nullptr;
};

// An ADOOBJECT that counts the instances alive.
class Counted : public AdoObject {
 public:
  Counted() { ++live; }
  ~Counted() override { --live; }
  static inline int live = 0;
};

}  // namespace

TEST(AdoObject, DestroyClearsReferencesAndMayRunTwice) {
  auto ado = New<AdoAdo>();
  ASSERT_TRUE(ado->Properties());
  EXPECT_EQ(ado->Properties()->Count(), 0);
  ado->Owner = New<Error>();
  Usual u(ado);
  Send(u, "DESTROY");
  EXPECT_FALSE(ado->Properties());
  EXPECT_FALSE(ado->Owner);
  EXPECT_FALSE(IVarGet(u, "PROPERTIES").asObject()) << "no object";
  EXPECT_FALSE(IVarGet(u, "OWNER").asObject());
  Send(u, "DESTROY");
  EXPECT_FALSE(ado->Properties());
}

TEST(AdoObject, EndOfLifeRunsTheMostDerivedDestroyOnce) {
  int destroys = 0;
  {
    auto o = New<AppObject>();
    o->destroys = &destroys;
  }
  EXPECT_EQ(destroys, 1) << "the collector's Axit runs Destroy";

  destroys = 0;
  {
    auto o = New<AppObject>();
    o->destroys = &destroys;
    Send(Usual(o), "AXIT");  // the application finalises it itself
    EXPECT_EQ(destroys, 1);
  }
  EXPECT_EQ(destroys, 1) << "an Axit called by the application withdraws the notification";
}

TEST(AdoObject, OwnerIsAnExportedObjectVariable) {
  Usual o = CreateInstance("ADOOBJECT");
  Usual owner = CreateInstance("ADOOBJECT");
  IVarPut(o, "OWNER", owner);
  EXPECT_EQ(IVarGet(o, "OWNER"), owner);
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(o, "OWNER", Usual(int32_t(1))); }));
  EXPECT_EQ(IVarGet(o, "ERROR").type(), UsualType::Object) << "no object is still of kind OBJECT";
  EXPECT_FALSE(IVarGet(o, "ERROR").asObject());
}

// Two objects that own each other are a cycle that reference counting alone never frees; Destroy
// of either one lets go of its Owner, and then both end as soon as the application lets go.
TEST(AdoObject, DestroyOfEitherBreaksAnOwnerCycleAndBothEnd) {
  for (const bool destroyFirst : {true, false}) {
    SCOPED_TRACE(destroyFirst ? "Destroy of the first" : "Destroy of the second");
    Counted::live = 0;
    {
      Usual first(New<Counted>());
      Usual second(New<Counted>());
      IVarPut(first, "OWNER", second);
      IVarPut(second, "OWNER", first);
      ASSERT_EQ(Counted::live, 2);
      Send(destroyFirst ? first : second, "DESTROY");
      EXPECT_EQ(Counted::live, 2) << "both are still held by the application";
      EXPECT_EQ(IVarGet(destroyFirst ? second : first, "OWNER").objectBorrowed(),
                (destroyFirst ? first : second).objectBorrowed())
          << "only the destroyed one let go";
    }
    EXPECT_EQ(Counted::live, 0) << "the cycle was not broken";
  }
}
