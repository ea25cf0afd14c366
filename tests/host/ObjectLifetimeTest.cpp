#include <gtest/gtest.h>

#include <vector>

#include "host/Host.h"

using namespace host;

namespace {

struct Probe {
  int axits = 0;
  int deletes = 0;
  bool collectorSeen = false;
};

class Tracked : public Object {
 public:
  void Init(Probe* probe, bool registerAxit) {
    probe_ = probe;
    if (registerAxit) RegisterAxit(*this);
  }
  void Axit() override {
    ++probe_->axits;
    probe_->collectorSeen = CollectorRunning();
    // Handing out a reference while the collector runs must not end the object twice.
    Ref<Object> self(this);
  }
  ~Tracked() override { ++probe_->deletes; }

 private:
  Probe* probe_ = nullptr;
};

}  // namespace

TEST(ObjectLifetime, RegisteredObjectsGetAxitOnceWhenTheLastReferenceGoes) {
  Probe probe;
  {
    Ref<Tracked> a = New<Tracked>(&probe, true);
    Usual held(a);
    a.reset();
    EXPECT_EQ(probe.axits, 0);
  }
  EXPECT_EQ(probe.axits, 1);
  EXPECT_TRUE(probe.collectorSeen);
  EXPECT_EQ(probe.deletes, 1);
  EXPECT_FALSE(CollectorRunning());
}

TEST(ObjectLifetime, WithdrawnOrUnregisteredObjectsAreSimplyDeleted) {
  Probe probe;
  {
    Ref<Tracked> a = New<Tracked>(&probe, true);
    UnRegisterAxit(*a);
  }
  { New<Tracked>(&probe, false); }
  EXPECT_EQ(probe.axits, 0);
  EXPECT_EQ(probe.deletes, 2);
}

TEST(ObjectLifetime, RegistrationLeavesTheCountAlone) {
  // Registering and unregistering between many references: the object lives until the last of
  // them goes, and gets Axit once exactly when it is registered then.
  for (const bool registeredAtEnd : {true, false}) {
    Probe probe;
    {
      Ref<Tracked> a = New<Tracked>(&probe, false);
      std::vector<Usual> held(1000, Usual(a));
      RegisterAxit(*a);
      held.resize(10);
      UnRegisterAxit(*a);
      held.resize(5);
      if (registeredAtEnd) RegisterAxit(*a);
      a.reset();
      held.resize(1);
      EXPECT_EQ(probe.deletes, 0);
    }
    EXPECT_EQ(probe.axits, registeredAtEnd ? 1 : 0);
    EXPECT_EQ(probe.deletes, 1);
  }
}
