#include <gtest/gtest.h>

#include <functional>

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

}  // namespace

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
