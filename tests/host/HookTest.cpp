// Hooks: the library's own code calls a member's C++ function directly while no class below the
// one that registered it overrides it by name, and sends it by name otherwise.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/Host.h"

using namespace host;

namespace {

const Hook& RenderHook() {
  static const Hook hook("RENDER");
  return hook;
}

std::string tagged(const char* tag, int32_t n) { return std::string(tag) + ":" + std::to_string(n); }

class Widget : public Object {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<Widget>("TESTWIDGET", &Object::Class()).method(RenderHook(), &Widget::Render).build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  virtual std::string Render(int32_t n) { return tagged("widget", n); }
};

// A C++ override without a class of its own: it answers Widget's class.
class CppWidget : public Widget {
 public:
  std::string Render(int32_t n) override { return tagged("cpp", n); }
};

// A class of its own that registers other names; its C++ override is what Widget's entry calls.
class PlainSubWidget : public Widget {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = ClassBuilder<PlainSubWidget>("TESTPLAINSUBWIDGET", &Widget::Class())
                                       .access("SIZE", [](PlainSubWidget&) { return int32_t(3); })
                                       .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  std::string Render(int32_t n) override { return tagged("plainsub", n); }
};

// Registers the name itself, with a function of its own: only a send reaches it.
class RegisteredWidget : public Widget {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<RegisteredWidget>("TESTREGISTEREDWIDGET", &Widget::Class())
            .method("RENDER", [](RegisteredWidget&, int32_t n) { return tagged("registered", n); })
            .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
};

// Below the override, registering nothing of that name: it inherits the override.
class BelowRegisteredWidget : public RegisteredWidget {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<BelowRegisteredWidget>("TESTBELOWREGISTEREDWIDGET", &RegisteredWidget::Class()).build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
};

// An access of the name: a send still finds Widget's method first.
class AccessWidget : public Widget {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = ClassBuilder<AccessWidget>("TESTACCESSWIDGET", &Widget::Class())
                                       .access("RENDER", [](AccessWidget&) { return std::string("access"); })
                                       .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
};

// NoMethod is asked only for names the class does not answer; it inherits RENDER.
class NoMethodWidget : public Widget {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<NoMethodWidget>("TESTNOMETHODWIDGET", &Widget::Class()).build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  Usual NoMethod(Symbol, Args) override { return Usual("nomethod"); }
};

// What the library's own code does with a hook.
std::string renderOf(Widget& w, int32_t n, bool& direct) {
  direct = w.classInfo().reachesOwn(RenderHook(), &Widget::Class());
  if (direct) return w.Render(n);
  return Send(w, RenderHook().name(), {Usual(n)}).asString();
}

}  // namespace

TEST(Hook, DirectCallWhileNothingBelowRegistersTheNameAndTheOverrideOtherwise) {
  struct Case {
    const char* what;
    std::function<Ref<Widget>()> make;
    bool direct;
    const char* expected;
  };
  const Case cases[] = {
      {"the class itself", [] { return New<Widget>(); }, true, "widget:7"},
      {"a C++ override without a class", [] { return Ref<Widget>(New<CppWidget>()); }, true, "cpp:7"},
      {"a class registering other names", [] { return Ref<Widget>(New<PlainSubWidget>()); }, true,
       "plainsub:7"},
      {"a class registering the name", [] { return Ref<Widget>(New<RegisteredWidget>()); }, false,
       "registered:7"},
      {"a class below one registering the name", [] { return Ref<Widget>(New<BelowRegisteredWidget>()); },
       false, "registered:7"},
      {"an access of the name below", [] { return Ref<Widget>(New<AccessWidget>()); }, true, "widget:7"},
      {"a NoMethod below", [] { return Ref<Widget>(New<NoMethodWidget>()); }, true, "widget:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Widget> w = c.make();
    bool direct = false;
    EXPECT_EQ(renderOf(*w, 7, direct), c.expected);
    EXPECT_EQ(direct, c.direct);
    // Whichever way the library's code goes, it reaches what a late-bound call reaches.
    EXPECT_EQ(Send(Usual(w), "render", {Usual(int32_t(7))}).asString(), c.expected);
  }
}

TEST(Hook, NeverOwnWhereTheClassDoesNotInheritTheRegistration) {
  // A client that answers RENDER through NoMethod only.
  class Client : public Object {
   public:
    Usual NoMethod(Symbol name, Args) override { return Usual("client:" + name.text()); }
  };
  auto client = New<Client>();
  EXPECT_FALSE(client->classInfo().reachesOwn(RenderHook(), &Widget::Class()));
  EXPECT_EQ(Send(*client, RenderHook().name()).asString(), "client:RENDER");
  EXPECT_FALSE(Widget::Class().reachesOwn(RenderHook(), &Object::Class())) << "Object registers no RENDER";
  EXPECT_FALSE(Widget::Class().reachesOwn(RenderHook(), nullptr));
}

TEST(Hook, AHookMadeAfterTheClassIsNeverOwnAndStillCorrect) {
  Widget::Class();
  static const Hook late("RENDER");
  EXPECT_NE(late.index(), RenderHook().index());
  EXPECT_EQ(late.name(), RenderHook().name());
  auto w = New<Widget>();
  EXPECT_FALSE(w->classInfo().reachesOwn(late, &Widget::Class())) << "the class was built before the hook";
  EXPECT_EQ(Send(*w, late.name(), {Usual(int32_t(1))}).asString(), "widget:1");
}
