#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "host/Host.h"

using namespace host;

TEST(Usual, KindsAndTypeCodes) {
  struct Case {
    Usual value;
    UsualType type;
    int code;
  };
  const Case cases[] = {
      {Usual(), UsualType::Nil, 0},
      {Usual(int32_t(5)), UsualType::Long, 1},
      {Usual(Date::fromYMD(2024, 5, 1)), UsualType::Date, 2},
      {Usual(1.5), UsualType::Float, 3},
      {Usual(Array()), UsualType::Array, 5},
      {Usual(New<Error>()), UsualType::Object, 6},
      {Usual("text"), UsualType::String, 7},
      {Usual(true), UsualType::Logic, 8},
      {Usual(Symbol("x")), UsualType::Symbol, 10},
      {Usual(uint32_t(7)), UsualType::DWord, 14},
      {Usual(static_cast<void*>(nullptr)), UsualType::Ptr, 18},
      {Usual(int64_t(1) << 40), UsualType::Int64, int(UsualType::Int64)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.type(), c.type) << TypeString(uint32_t(c.code));
    EXPECT_EQ(int(c.value.type()), c.code);
  }
}

TEST(Usual, StringsAreSharedImmutableAndMayHoldZeroBytes) {
  const std::string bytes("a\0b\0", 4);
  Usual a(bytes);
  Usual b = a;
  EXPECT_EQ(b.asString(), bytes);
  EXPECT_EQ(b.asStringView().data(), a.asStringView().data()) << "a copy shares the bytes";
  a = Usual("other");
  EXPECT_EQ(b.asString(), bytes) << "reassigning one value leaves its copy alone";
  EXPECT_EQ(Usual("").asString(), "");
}

TEST(Usual, ArraysAreReferences) {
  Array inner;
  Usual v(inner);
  Usual copy = v;
  copy.asArray().push_back(Usual(int32_t(1)));
  EXPECT_EQ(inner.size(), 1u) << "copying a Usual copies the reference, not the array";
  Array deep = v.asArray().deepCopy();
  deep.push_back(Usual(int32_t(2)));
  EXPECT_EQ(inner.size(), 1u);
}

TEST(Usual, FloatKeepsItsDisplayFormat) {
  Usual f = Usual::Float(12.5, 10, 2);
  EXPECT_EQ(f.floatLength(), 10);
  EXPECT_EQ(f.floatDecimals(), 2);
  Usual copy = f;
  EXPECT_EQ(copy.floatDecimals(), 2);
  EXPECT_EQ(AsString(f), "12.50");
}

TEST(Usual, ConversionsOfTheHost) {
  EXPECT_EQ(Usual().asLong(), 0);
  EXPECT_EQ(Usual().asString(), "");
  EXPECT_FALSE(Usual().asLogic());
  EXPECT_TRUE(Usual().asDate().isEmpty());
  EXPECT_EQ(Usual(uint32_t(4294967295u)).asLong(), -1) << "DWORD to LONG keeps the 32 bits";
  EXPECT_EQ(Usual(int32_t(-1)).asDWord(), 4294967295u);
  EXPECT_EQ(Usual(7.9).asLong(), 7);
  EXPECT_EQ(Usual("abc").asSymbol(), Symbol("ABC"));
  EXPECT_EQ(Usual(Symbol("abc")).asString(), "ABC");
}

TEST(Usual, FailedConversionRaisesTheHostsError) {
  struct Case {
    const char* what;
    std::function<void()> convert;
    UsualType given, wanted;
  };
  const Case cases[] = {
      {"string to LONG", [] { (void)Usual("1").asLong(); }, UsualType::String, UsualType::Long},
      {"LONG to STRING", [] { (void)Usual(int32_t(1)).asString(); }, UsualType::Long, UsualType::String},
      {"FLOAT to LOGIC", [] { (void)Usual(1.0).asLogic(); }, UsualType::Float, UsualType::Logic},
      {"huge FLOAT to LONG", [] { (void)Usual(1e300).asLong(); }, UsualType::Float, UsualType::Long},
      {"NaN to INT64", [] { (void)Usual(std::nan("")).asInt64(); }, UsualType::Float, UsualType::Int64},
      {"NIL to ARRAY", [] { (void)Usual().asArray(); }, UsualType::Nil, UsualType::Array},
  };
  for (const Case& c : cases) {
    try {
      c.convert();
      ADD_FAILURE() << c.what << " converted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.details().GenCode, uint32_t(ErrorCode::DataType)) << c.what;
      EXPECT_EQ(e.details().ArgType, uint32_t(c.given)) << c.what;
      EXPECT_EQ(e.details().ArgTypeReq, uint32_t(c.wanted)) << c.what;
    }
  }
}

TEST(Usual, EqualityComparesNumbersByValue) {
  EXPECT_EQ(Usual(int32_t(3)), Usual(3.0));
  EXPECT_EQ(Usual(uint32_t(3)), Usual(int64_t(3)));
  EXPECT_NE(Usual(uint32_t(4294967295u)), Usual(int32_t(-1)));
  EXPECT_NE(Usual("1"), Usual(int32_t(1)));
  EXPECT_EQ(Usual(Symbol("a")), Usual(Symbol("A")));
}

TEST(Array, CheckedAccessRaisesTheBoundError) {
  Array a{Usual(int32_t(1)), Usual(int32_t(2))};
  EXPECT_EQ(a.at1(2).asLong(), 2);
  for (int64_t bad : {0, -1, 3}) {
    try {
      a.at1(bad);
      ADD_FAILURE() << bad;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.details().GenCode, uint32_t(ErrorCode::Bound));
    }
  }
}
