#include <gtest/gtest.h>

#include "host/Host.h"

using namespace host;

TEST(Val, AnswersTheNarrowestKind) {
  struct Case {
    const char* text;
    UsualType type;
    double value;
    int decimals;
  };
  const Case cases[] = {
      {"42", UsualType::Long, 42, 0},
      {"  -17", UsualType::Long, -17, 0},
      {"+8", UsualType::Long, 8, 0},
      {"2147483647", UsualType::Long, 2147483647.0, 0},
      {"2147483648", UsualType::Int64, 2147483648.0, 0},
      {"-9223372036854775808", UsualType::Int64, -9223372036854775808.0, 0},
      {"18446744073709551615", UsualType::Float, 18446744073709551615.0, 0},
      {"12.50", UsualType::Float, 12.5, 2},
      {"-0.125", UsualType::Float, -0.125, 3},
      {".5", UsualType::Float, 0.5, 1},
      {"1e3", UsualType::Float, 1000, 0},
      {"12abc", UsualType::Long, 12, 0},
      {"abc", UsualType::Long, 0, 0},
      {"", UsualType::Long, 0, 0},
      {"-", UsualType::Long, 0, 0},
      {".", UsualType::Long, 0, 0},
      {"3.", UsualType::Float, 3, 0},
  };
  for (const Case& c : cases) {
    const Usual v = Val(c.text);
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_DOUBLE_EQ(v.asFloat(), c.value) << c.text;
    EXPECT_EQ(v.floatDecimals(), c.decimals) << c.text;
  }
  EXPECT_EQ(Val("9007199254740993").asInt64(), 9007199254740993) << "64-bit integers stay exact";
}

TEST(Text, StringFunctions) {
  EXPECT_EQ(AllTrim("  a b  "), "a b");
  EXPECT_EQ(AllTrim("   "), "");
  EXPECT_EQ(RTrim(" a  "), " a");
  EXPECT_EQ(Upper("abcXyz1ё"), "ABCXYZ1ё");
  EXPECT_EQ(At("b", "abcb"), 2u);
  EXPECT_EQ(At("b", "abcb", 3), 4u);
  EXPECT_EQ(At("", "abc"), 0u);
  EXPECT_EQ(AtC("B", "abc"), 2u);
  EXPECT_EQ(RAt("\\", "C:\\a\\b.log"), 5u);
  EXPECT_EQ(StrTran("a;b;c", ";", "--"), "a--b--c");
  EXPECT_EQ(SubStr("2024-05-01 13:45:07", 12, 8), "13:45:07");
  EXPECT_EQ(SubStr("abc", 5), "");
  EXPECT_EQ(Left("abc", 10), "abc");
  EXPECT_EQ(Right("abc", 2), "bc");
}

TEST(Text, AsStringOfEveryKind) {
  SetDateFrmt("DD.MM.YYYY");
  EXPECT_EQ(AsString(Usual(true)), ".T.");
  EXPECT_EQ(AsString(Usual(false)), ".F.");
  EXPECT_EQ(AsString(Usual()), "NIL");
  EXPECT_EQ(AsString(Usual(int32_t(-5))), "-5");
  EXPECT_EQ(AsString(Usual(uint32_t(4000000000u))), "4000000000");
  EXPECT_EQ(AsString(Usual(Symbol("abc"))), "ABC");
  EXPECT_EQ(AsString(Usual(Date::fromYMD(2024, 5, 1))), "01.05.2024");
  EXPECT_EQ(AsString(Usual("x")), "x");
  EXPECT_EQ(AsString(Usual(0.25)), "0.25");
}

TEST(Text, TypeAndErrorNames) {
  const std::pair<UsualType, const char*> names[] = {
      {UsualType::Nil, "NIL"},       {UsualType::Long, "LONGINT"}, {UsualType::Date, "DATE"},
      {UsualType::Float, "FLOAT"},   {UsualType::Array, "ARRAY"},  {UsualType::Object, "OBJECT"},
      {UsualType::String, "STRING"}, {UsualType::Logic, "LOGIC"},  {UsualType::CodeBlock, "CODEBLOCK"},
      {UsualType::Symbol, "SYMBOL"}, {UsualType::DWord, "DWORD"},  {UsualType::Ptr, "PTR"},
      {UsualType::Int64, "INT64"}};
  for (auto [type, name] : names) EXPECT_EQ(TypeString(uint32_t(type)), name);
  EXPECT_EQ(ErrString(uint32_t(ErrorCode::Bound)), "Bound error");
  EXPECT_EQ(Hex32(5), "00000005");
  EXPECT_EQ(Hex32(0xDEADBEEF), "DEADBEEF");
}

TEST(Text, SecondsAndTimeText) {
  EXPECT_EQ(Secs("06:30:00"), 23400);
  EXPECT_EQ(Secs("23:59:59"), 86399);
  EXPECT_EQ(Secs(""), 0);
  EXPECT_EQ(TString(23400), "06:30:00");
  EXPECT_EQ(TString(86399.6), "00:00:00") << "rounds to the nearest second, modulo a day";
  EXPECT_EQ(TString(45906.9999999), "12:45:07");
  EXPECT_EQ(TString(-1), "23:59:59");
  // Every time of day written back from its fraction of a day gives the same text.
  for (int s = 0; s < 86400; s += 7) EXPECT_EQ(Secs(TString(86400.0 * (s / 86400.0))), s);
}
