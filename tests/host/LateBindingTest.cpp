#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"

using namespace host;

namespace {

// A small class of the kind the library registers: members of every sort, typed parameters.
class Counter : public Object {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = ClassBuilder<Counter>("TESTCOUNTER", &Object::Class())
                                       .init(&Counter::Init)
                                       .method("ADD", &Counter::Add)
                                       .method("TAKEREF", &Counter::TakeRef)
                                       .access("TOTAL", [](Counter& c) { return c.Total(); })
                                       .assign("TOTAL", [](Counter& c, int32_t v) { return c.Total(v); })
                                       .access("NAMED", &Counter::Named)
                                       .access("TOTALOFALLTHEADDSSOFAR", [](Counter& c) { return c.Total(); })
                                       .ivar("LABEL", &Counter::Label)
                                       .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }

  void Init(int32_t start = 0) { total_ = start; }
  virtual int32_t Add(int32_t n) { return total_ += n; }
  virtual void TakeRef(Usual* out) {
    if (out) *out = Usual("written");
  }
  virtual int32_t Total() const { return total_; }
  virtual int32_t Total(int32_t v) { return total_ = v; }
  std::string Named(std::string_view key) const { return "key:" + std::string(key); }

  std::string Label;

 protected:
  int32_t total_ = 0;
};
const ClassRegistrar counterClass(Counter::Class);

// A C++ subclass that registers nothing of its own.
class Doubler : public Counter {
 public:
  int32_t Add(int32_t n) override { return total_ += 2 * n; }
};

// An object that answers every message through NoMethod.
class Catcher : public Object {
 public:
  Usual NoMethod(Symbol name, Args args) override {
    last = name;
    return Usual(int32_t(args.size()));
  }
  Symbol last;
};

// A callee that, before it reads its text parameter, grows the array its argument came from:
// the elements move to new storage, and the storage they left is freed.
class Grower : public Object {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<Grower>("TESTGROWER", &Object::Class()).method("GROWTHENREAD", &Grower::GrowThenRead).build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  std::string GrowThenRead(std::string_view text) {
    for (int i = 0; i < 64; ++i) source.push_back(Usual(int32_t(i)));
    source[0] = Usual("reassigned");
    return std::string(text);
  }
  Array source;
};
const ClassRegistrar growerClass(Grower::Class);

}  // namespace

TEST(LateBinding, ATextParameterOutlivesChangesToWhereItsArgumentCameFrom) {
  // A short string's bytes are inside its value; the call views a copy of its own.
  for (const std::string& text : {std::string("short"), std::string("a text longer than a value holds")}) {
    auto grower = New<Grower>();
    grower->source.push_back(Usual(text));
    const Usual answer = Send(*grower, "GrowThenRead", Args(grower->source.begin(), 1));
    EXPECT_EQ(answer.asString(), text);
  }
}

TEST(LateBinding, CreateInstanceRunsInitWithItsArguments) {
  Usual c = CreateInstance("testcounter", {Usual(int32_t(5))});
  EXPECT_TRUE(IsInstanceOf(c, "TestCounter"));
  EXPECT_TRUE(IsInstanceOf(c, "OBJECT"));
  EXPECT_FALSE(IsInstanceOf(c, "ERROR"));
  EXPECT_EQ(IVarGet(c, "TOTAL").asLong(), 5);
  EXPECT_EQ(Send(c, "Add", {Usual(int32_t(3))}).asLong(), 8);
  EXPECT_EQ(IVarPut(c, "total", Usual(int32_t(1))).asLong(), 1);
  EXPECT_EQ(Access(c, "NAMED", {Usual("x")}).asString(), "key:x");
  IVarPut(c, "LABEL", Usual("hello"));
  EXPECT_EQ(IVarGet(c, "label").asString(), "hello");
  EXPECT_TRUE(IsAccess(c, "LABEL"));
  EXPECT_TRUE(IsAccess(c, "TOTAL"));
  EXPECT_FALSE(IsAccess(c, "ADD"));
}

TEST(LateBinding, ReachesTheCppOverride) {
  auto d = New<Doubler>();
  EXPECT_EQ(Send(Usual(d), "ADD", {Usual(int32_t(3))}).asLong(), 6);
}

TEST(LateBinding, TypedParametersAreConvertedOrRaiseTheConversionError) {
  Usual c = CreateInstance("TESTCOUNTER");
  EXPECT_EQ(Send(c, "ADD", {Usual(2.9)}).asLong(), 2) << "a FLOAT converts to LONG";
  EXPECT_EQ(Send(c, "ADD", {}).asLong(), 2) << "a missing argument arrives as NIL, which converts to 0";
  try {
    Send(c, "ADD", {Usual("1")});
    FAIL() << "a string reached a LONG parameter";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.details().GenCode, uint32_t(ErrorCode::DataType));
    EXPECT_EQ(e.details().ArgNum, 1u);
    EXPECT_EQ(e.details().FuncSym, Symbol("ADD"));
  }
}

TEST(LateBinding, ByReferenceArguments) {
  Usual c = CreateInstance("TESTCOUNTER");
  Usual variable(int32_t(0));
  Send(c, "TAKEREF", {ByRef(variable)});
  EXPECT_EQ(variable.asString(), "written");
  Usual untouched(int32_t(0));
  Send(c, "TAKEREF", {untouched});
  EXPECT_EQ(untouched.asLong(), 0) << "passed by value, the caller's variable is untouched";
}

TEST(LateBinding, MissingMembersReachNoMethodOrRaise) {
  auto catcher = New<Catcher>();
  EXPECT_EQ(Send(Usual(catcher), "NOTIFY", {Usual(int32_t(2)), Usual()}).asLong(), 2);
  EXPECT_EQ(catcher->last, Symbol("NOTIFY"));

  Usual c = CreateInstance("TESTCOUNTER");
  const std::pair<ErrorCode, std::function<void()>> calls[] = {
      {ErrorCode::NoMethod, [&] { Send(c, "NOSUCH"); }},
      {ErrorCode::NoVarMethod, [&] { IVarGet(c, "NOSUCH"); }},
      {ErrorCode::NoVarMethod, [&] { IVarPut(c, "NOSUCH", Usual()); }},
      {ErrorCode::NoMethod, [&] { Send(Usual(), "ADD"); }},
      {ErrorCode::NoFunc, [&] { CreateInstance("NOSUCHCLASS"); }},
  };
  for (const auto& [code, call] : calls) {
    Ref<Object> error = CatchRuntimeError(call);
    ASSERT_TRUE(error);
    EXPECT_EQ(IVarGet(Usual(error), "GENCODE").asDWord(), uint32_t(code));
  }
}

TEST(LateBinding, ErrorPropertiesAreReadableAndWritableByName) {
  Usual e = CreateInstance("Error");
  const char* strings[] = {"SUBSYSTEM",   "OPERATION", "DESCRIPTION", "FILENAME",
                           "SUBCODETEXT", "ARG",       "STACK"};
  for (const char* name : strings) {
    IVarPut(e, name, Usual(std::string("v-") + name));
    EXPECT_EQ(IVarGet(e, name).asString(), std::string("v-") + name);
  }
  const char* dwords[] = {"SUBCODE", "GENCODE", "OSCODE",     "SEVERITY", "TRIES",         "FILEHANDLE",
                          "ARGNUM",  "ARGTYPE", "ARGTYPEREQ", "MAXSIZE",  "SUBSTITUTETYPE"};
  for (const char* name : dwords) {
    IVarPut(e, name, Usual(int32_t(5)));
    EXPECT_EQ(IVarGet(e, name).type(), UsualType::DWord) << name;
  }
  for (const char* name : {"CANDEFAULT", "CANRETRY", "CANSUBSTITUTE"}) {
    IVarPut(e, name, Usual(true));
    EXPECT_TRUE(IVarGet(e, name).asLogic());
  }
  IVarPut(e, "FUNCSYM", Usual(Symbol("f")));
  IVarPut(e, "CALLFUNCSYM", Usual("caller"));
  EXPECT_EQ(IVarGet(e, "CALLFUNCSYM").asSymbol(), Symbol("CALLER"));
  EXPECT_EQ(IVarGet(e, "FUNCPTR").type(), UsualType::Ptr);
}

namespace {

std::string text(const char* s) { return s; }

// Three levels that register the same names as different kinds, to show which registration each
// call reaches once a class's table holds its parents' members too.
class Level1 : public Object {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<Level1>("TESTLEVEL1", &Object::Class())
            .method("SHADOWED", [](Level1&) { return text("method1"); })
            .method("MIXED", [](Level1&) { return text("method1"); })
            .access("PROP", [](Level1&) { return text("access1"); })
            .assign("PROP", [](Level1& l, std::string v) { return l.field = "assign1:" + v; })
            .access("ONLYACCESS", [](Level1&) { return text("access1"); })
            .assign("ONLYASSIGN", [](Level1& l, std::string v) { return l.field = v; })
            .ivar("FIELD", &Level1::field)
            .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  std::string field;
};

class Level2 : public Level1 {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = ClassBuilder<Level2>("TESTLEVEL2", &Level1::Class())
                                       .method("SHADOWED", [](Level2&) { return text("method2"); })
                                       .access("MIXED", [](Level2&) { return text("access2"); })
                                       .access("FIELD", [](Level2&) { return text("access2"); })
                                       .ivar("PROP", &Level2::other)
                                       .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  std::string other = "ivar2";
};

class Level3 : public Level2 {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = ClassBuilder<Level3>("TESTLEVEL3", &Level2::Class())
                                       .method("EXTRA", [](Level3&) { return text("method3"); })
                                       .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
};
// No registrar: the first call below registers Level3, which registers its parents first.

}  // namespace

TEST(LateBinding, EachKindComesFromTheMostDerivedRegistrationAndSendPrefersMethods) {
  Usual o(New<Level3>());
  struct Case {
    const char* what;
    std::function<Usual()> call;
    const char* expected;
  };
  const Case cases[] = {
      {"a method shadows the parent's", [&] { return Send(o, "SHADOWED"); }, "method2"},
      {"Send finds a method anywhere before an access", [&] { return Send(o, "MIXED"); }, "method1"},
      {"IVarGet takes the access", [&] { return IVarGet(o, "MIXED"); }, "access2"},
      {"Send falls back to an access", [&] { return Send(o, "ONLYACCESS"); }, "access1"},
      {"IVarGet prefers an access to an exported variable", [&] { return IVarGet(o, "FIELD"); }, "access2"},
      {"Send's fallback reads the access", [&] { return Send(o, "FIELD"); }, "access2"},
      {"an access anywhere before an exported variable", [&] { return IVarGet(o, "PROP"); }, "access1"},
      {"an assign anywhere before an exported variable", [&] { return IVarPut(o, "PROP", "v"); },
       "assign1:v"},
      {"IVarPut without an assign writes the variable", [&] { return IVarPut(o, "FIELD", "w"); }, "w"},
      {"the most derived class's own member", [&] { return Send(o, "EXTRA"); }, "method3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call().asString(), c.expected) << c.what;
  EXPECT_EQ(dynamic_ref_cast<Level3>(o.asObject())->other, "ivar2")
      << "the PROP assign did not reach the variable";

  Usual parent(New<Level2>());
  const std::pair<ErrorCode, std::function<void()>> misses[] = {
      {ErrorCode::NoMethod, [&] { Send(parent, "EXTRA"); }},  // registered below only
      {ErrorCode::NoMethod, [&] { Send(o, "ONLYASSIGN"); }},  // an assign is no method
      {ErrorCode::NoVarMethod, [&] { IVarGet(o, "ONLYASSIGN"); }},
      {ErrorCode::NoVarMethod, [&] { IVarPut(o, "ONLYACCESS", "x"); }},
      {ErrorCode::NoVarMethod, [&] { IVarGet(o, "SHADOWED"); }},  // a method is no access
  };
  for (const auto& [code, call] : misses) {
    Ref<Object> error = CatchRuntimeError(call);
    ASSERT_TRUE(error);
    EXPECT_EQ(IVarGet(Usual(error), "GENCODE").asDWord(), uint32_t(code));
  }
}

namespace {

// Names of every length class the text lookup reads differently (up to three bytes, four to
// seven, eight, longer, with an overlapping last word), names that differ in one byte only, a
// byte with the high bit set and a zero byte.
const std::string kNames[] = {"A",
                              "AB",
                              "ABC",
                              "ABCD",
                              "ABCDEFG",
                              "ABCDEFGH",
                              "ABCDEFGHI",
                              "ABCDEFGXI",
                              "ABCDEFGHIJKLMNOP",
                              "ABCDEFGHIJKLMNOPQ",
                              "ABCDEFGHIJKLMNOPX",
                              "AXC",
                              std::string("A\0C", 3),
                              "\xC3\xA4NDERN",
                              "_1[Z]`{@"};

class Named : public Object {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = []() -> const ClassInfo& {
      ClassBuilder<Named> builder("TESTNAMED", &Object::Class());
      for (const std::string& name : kNames) builder.access(name, [name](Named&) { return name; });
      return builder.build();
    }();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
};

// Answers every unknown name with the symbol it was asked for.
class NamedEcho : public Named {
 public:
  Usual NoIVarGet(Symbol name) override { return Usual(std::string("miss:") + name.text()); }
  Usual NoMethod(Symbol name, Args) override { return NoIVarGet(name); }
};

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

// The text form finds exactly what the symbol form finds, in any case, and misses what it misses.
TEST(LateBinding, TextNamesFindWhatSymbolsFind) {
  Usual o(New<NamedEcho>());
  std::vector<std::string> asked;
  for (const std::string& name : kNames) {
    asked.push_back(name);
    asked.push_back(lowerAscii(name));
    asked.push_back(name + "X");      // one byte longer
    asked.push_back(name.substr(1));  // one byte shorter
    std::string changed = name;
    changed[changed.size() / 2] ^= 0x01;  // one byte different
    asked.push_back(changed);
  }
  asked.push_back("");
  asked.push_back("{");  // '{' and '[' are one case bit apart from lower and upper letters
  asked.push_back("_1[z]`{@");
  asked.push_back("_1{Z}`{@");
  asked.push_back("_1[Z]@{@");
  asked.push_back("_1[Z]`[@");
  for (const std::string& name : asked) {
    const Usual byText = IVarGet(o, std::string_view(name));
    EXPECT_EQ(byText, IVarGet(o, Symbol(name))) << '"' << name << '"';
    EXPECT_EQ(Send(o, std::string_view(name)), byText) << '"' << name << '"';
  }
  EXPECT_EQ(IVarGet(o, "abcdefghijklmnopq").asString(), "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(IVarGet(o, "\xC3\xA4ndern").asString(), "\xC3\xA4NDERN");
  EXPECT_EQ(IVarGet(o, "\xC3\x84NDERN").asString(), "miss:\xC3\x84NDERN") << "only ASCII letters fold";
  EXPECT_EQ(IVarGet(o, "_1[z]`{@").asString(), "_1[Z]`{@");
  EXPECT_EQ(IVarGet(o, "_1{Z}`{@").asString(), "miss:_1{Z}`{@") << "'{' is no lower-case '['";
  EXPECT_EQ(IVarGet(o, "_1[Z]`[@").asString(), "miss:_1[Z]`[@");
}

#if defined(__SANITIZE_ADDRESS__)
#define HOST_TEST_SEES_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_TEST_SEES_ALLOCATIONS 1
#endif
#endif

#ifdef HOST_TEST_SEES_ALLOCATIONS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
namespace {
std::atomic<long> allocations{0};
long allocationsSoFar() {
  static const bool installed = [] {
    return __sanitizer_install_malloc_and_free_hooks(
               [](const volatile void*, std::size_t) { allocations.fetch_add(1); },
               [](const volatile void*) {}) != 0;
  }();
  return installed ? allocations.load() : -1;
}
}  // namespace
#endif

// A registered name written as text is found without allocating and without interning; an
// unknown one becomes a symbol for the handler and is let go afterwards.
TEST(LateBinding, TextNamesNeitherAllocateNorIntern) {
  Usual c = CreateInstance("TESTCOUNTER");
  Usual catcher(New<Catcher>());
  const std::size_t symbols = Symbol::LiveCount();
  EXPECT_FALSE(Symbol::Find("not_a_member_anywhere"));
  auto calls = [&] {
    for (int i = 0; i < 100; ++i) {
      Send(c, "aDd", {Usual(int32_t(1))});
      IVarPut(c, "Total", Usual(int32_t(i)));
      IVarGet(c, "total");
      IVarGet(c, "totalOfAllTheAddsSoFar");  // longer than a string kept in place
    }
  };
  calls();  // first calls may set up what the runtime keeps for good
#ifdef HOST_TEST_SEES_ALLOCATIONS
  const long before = allocationsSoFar();
  ASSERT_GE(before, 0) << "the allocator hooks could not be installed";
  calls();
  EXPECT_EQ(allocationsSoFar(), before);
#endif
  EXPECT_EQ(Send(catcher, "not_a_member_anywhere", {Usual()}).asLong(), 1);
  EXPECT_EQ(dynamic_ref_cast<Catcher>(catcher.asObject())->last.text(), "NOT_A_MEMBER_ANYWHERE");
  dynamic_ref_cast<Catcher>(catcher.asObject())->last = Symbol();
  EXPECT_EQ(Symbol::LiveCount(), symbols);
  EXPECT_FALSE(Symbol::Find("not_a_member_anywhere")) << "the handler's symbol is let go";
  EXPECT_THROW(Send(Usual(int32_t(1)), "no_receiver_name"), RuntimeError);
  EXPECT_EQ(Symbol::LiveCount(), symbols);
}

namespace {

struct Lifetime {
  int axits = 0;
  int deletes = 0;
  bool aliveAfterDrop = false;
};

// An object whose member drops the caller's last reference to it (the caller's variable is
// reachable from the object, as a client list or a global is) and goes on using itself.
class Dropper : public Object {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = ClassBuilder<Dropper>("TESTDROPPER", &Object::Class())
                                       .method("DROP", &Dropper::Drop)
                                       .method("DROPTHENRAISE", &Dropper::DropThenRaise)
                                       .method("DROPTHENKEEP", &Dropper::DropThenKeep)
                                       .method("DROPINSIDE", &Dropper::DropInside)
                                       .access("VALUE", &Dropper::Value)
                                       .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }

  void Init(Lifetime* lifetime, std::function<void()> drop) {
    lifetime_ = lifetime;
    drop_ = std::move(drop);
    RegisterAxit(*this);
  }
  int32_t Drop() {
    drop_();
    lifetime_->aliveAfterDrop = lifetime_->deletes == 0 && lifetime_->axits == 0;
    // Still usable: its fields, and a late-bound call on itself.
    return Send(*this, "VALUE").asLong() + value_;
  }
  void DropThenRaise() {
    drop_();
    RaiseNoMember(ErrorCode::NoMethod, classInfo().name(), Symbol("RAISED"));
  }
  void DropThenKeep() {
    drop_();
    kept = Ref<Object>(this);
  }
  int32_t DropInside() {
    const int32_t inner = Send(*this, "DROP").asLong();  // the drop happens in a nested call
    lifetime_->aliveAfterDrop = lifetime_->deletes == 0;
    return inner + value_;
  }
  int32_t Value() const { return value_; }
  void Axit() override { ++lifetime_->axits; }
  ~Dropper() override { ++lifetime_->deletes; }

  static inline Ref<Object> kept;

 private:
  Lifetime* lifetime_ = nullptr;
  std::function<void()> drop_;
  int32_t value_ = 20;
};
const ClassRegistrar dropperClass(Dropper::Class);

}  // namespace

// The receiver outlives a member that drops the caller's last reference: its end of life (Axit,
// then deletion) runs once, when the call returns or unwinds; a reference the member took meanwhile
// keeps it. Both entry points: a value, and an object the C++ caller holds.
TEST(LateBinding, AMemberMayDropTheCallersLastReference) {
  for (const bool throughValue : {true, false}) {
    SCOPED_TRACE(throughValue ? "Send(Usual)" : "Send(Object&)");
    for (const char* method : {"DROP", "DROPINSIDE", "DROPTHENRAISE", "DROPTHENKEEP"}) {
      SCOPED_TRACE(method);
      Lifetime lifetime;
      Usual variable;
      Ref<Dropper> held;
      Ref<Dropper> object = New<Dropper>(&lifetime, [&] {
        variable = Usual();
        held.reset();
      });
      Object& receiver = *object;
      if (throughValue)
        variable = Usual(object);
      else
        held = object;
      object.reset();  // the variable or held is the only reference now
      Usual answer;
      Ref<Object> error = CatchRuntimeError(
          [&] { answer = throughValue ? Send(variable, method) : Send(receiver, Symbol(method)); });
      EXPECT_TRUE(variable.isNil() && !held);
      if (std::string_view(method) == "DROPTHENRAISE") {
        EXPECT_TRUE(error);
      } else {
        EXPECT_FALSE(error);
      }
      if (std::string_view(method) == "DROP" || std::string_view(method) == "DROPINSIDE") {
        EXPECT_TRUE(lifetime.aliveAfterDrop);
        EXPECT_EQ(answer.asLong(), std::string_view(method) == "DROP" ? 40 : 60);
      }
      if (std::string_view(method) == "DROPTHENKEEP") {
        EXPECT_EQ(lifetime.deletes, 0) << "the member kept a reference";
        Dropper::kept.reset();
      }
      EXPECT_EQ(lifetime.axits, 1);
      EXPECT_EQ(lifetime.deletes, 1);
    }
  }
}
