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
  // The owner refers back: a cycle that Destroy breaks.
  IVarPut(owner, "OWNER", o);
  Send(o, "DESTROY");
  Send(owner, "DESTROY");
}
