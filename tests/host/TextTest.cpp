/*
 * Checks the text routines. Val reads the leading number of a string into the narrowest USUAL kind
 * (LONG, INT64 or FLOAT), with the length and decimals a FLOAT keeps. ValFloat must give the same
 * double bit for bit. Also covered: the string helpers with 1-based positions, AsString for each
 * kind, type and error names, time-of-day conversions, and FLOAT text written as plain decimals
 * whatever the C locale. Several tests compare doubles with memcmp, so -0.0 and 0.0 count as
 * different.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "host/Host.h"

using namespace host;

// Val skips leading spaces, takes one optional sign, and stops at the first character that cannot
// continue the number. Integers that fit 32 bits are LONG, then INT64, then FLOAT. A decimal point
// makes a FLOAT whose decimals are the digits written after it, so "12.50" gives 2. Text with no
// digit reads as LONG 0, while "3." is a FLOAT with no decimals.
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
  // 9007199254740993 is 2^53 + 1, which no double holds, so the test reads it through asInt64
  // rather than asFloat; a value that passed through a double would come back one less.
  EXPECT_EQ(Val("9007199254740993").asInt64(), 9007199254740993) << "64-bit integers stay exact";
}

// floatLength counts every character of the number as written, a minus sign included but a plus
// not, so "-9223372036854775809" has 20. A trailing "e" or "e+" with no digit after it ends the
// number before the "e". A tab is not skipped the way a space is.
TEST(Val, EdgesOfTheOnePassReader) {
  struct Case {
    std::string text;
    UsualType type;
    double value;
    int length;  // FLOAT only
    int decimals;
  };
  const Case cases[] = {
      // Integers at the edges of 32 and 64 bits; past 19 digits only leading zeros still fit.
      {"-2147483648", UsualType::Long, -2147483648.0, 0, 0},
      {"-2147483649", UsualType::Int64, -2147483649.0, 0, 0},
      {"9223372036854775807", UsualType::Int64, 9223372036854775807.0, 0, 0},
      {"9223372036854775808", UsualType::Float, 9223372036854775808.0, 19, 0},
      {"-9223372036854775809", UsualType::Float, -9223372036854775809.0, 20, 0},
      {"0000000000000000000000042", UsualType::Long, 42, 0, 0},
      {"-000000000000000000009223372036854775808", UsualType::Int64, -9223372036854775808.0, 0, 0},
      {"99999999999999999999", UsualType::Float, 1e20, 20, 0},
      // The length counts a minus sign but not a plus; a plus takes no minus after it.
      {"+1.50", UsualType::Float, 1.5, 4, 2},
      {"-1.50", UsualType::Float, -1.5, 5, 2},
      {"+-5", UsualType::Long, 0, 0, 0},
      {"--5", UsualType::Long, 0, 0, 0},
      {"\t5", UsualType::Long, 0, 0, 0},
      // Exponents: read only with a digit after them, and they keep the decimals written.
      {"1.5e-3", UsualType::Float, 0.0015, 6, 1},
      {"2E+2x", UsualType::Float, 200, 4, 0},
      {"7e", UsualType::Long, 7, 0, 0},
      {"7e+", UsualType::Long, 7, 0, 0},
      {"1.25e", UsualType::Float, 1.25, 4, 2},
      // Out of a double's range: 0, since a FLOAT is never infinite.
      {"1e400", UsualType::Float, 0, 5, 0},
      {"-1e-400", UsualType::Float, 0, 7, 0},
      // More digits than 64 bits hold, and powers of ten no double holds exactly.
      {"0.1234567890123456789", UsualType::Float, 0.1234567890123456789, 21, 19},
      {"1.00000000000000000000001", UsualType::Float, 1, 25, 23},
      {"9007199254740993.0", UsualType::Float, 9007199254740992.0, 18, 1},
      {"1e23", UsualType::Float, 1e23, 4, 0},
      {"123456789e-30", UsualType::Float, 123456789e-30, 13, 0},
  };
  // Exact EXPECT_EQ is used here, not EXPECT_DOUBLE_EQ, because these cases check rounding. For
  // example, "9007199254740993.0" lies halfway between two doubles and must come out as
  // 9007199254740992.0, the same double from_chars gives.
  for (const Case& c : cases) {
    const Usual v = Val(c.text);
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_EQ(v.asFloat(), c.value) << c.text;
    EXPECT_EQ(v.floatLength(), c.length) << c.text;
    EXPECT_EQ(v.floatDecimals(), c.decimals) << c.text;
  }
  // Only a FLOAT keeps a negative zero; "-0" has no point, so it is a LONG, and a LONG has no sign
  // on zero.
  const Usual negativeZero = Val("-0.0");
  EXPECT_TRUE(std::signbit(negativeZero.asFloat())) << "-0.0 keeps its sign, as from_chars reads it";
  EXPECT_EQ(Val("-0").type(), UsualType::Long);
  EXPECT_EQ(Val("-9223372036854775808").asInt64(), std::numeric_limits<int64_t>::min());
}

// The digit runs are around 8 and 16 characters long. Each one ends in a different character that
// is not a digit: a zero byte, the neighbours of '0' and '9', or high bytes. The value must stop
// exactly before that character.
TEST(Val, DigitRunsOfEveryLengthAndWhatEndsThem) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    UsualType type;
    int64_t value;
  };
  const Case cases[] = {
      {"7", UsualType::Long, 7},
      {"123456789", UsualType::Long, 123456789},
      {"-123456789", UsualType::Long, -123456789},
      {"1234567890", UsualType::Long, 1234567890},
      {"2147483648", UsualType::Int64, 2147483648},
      {"12345678901234567", UsualType::Int64, 12345678901234567},
      {"0000000000000012", UsualType::Long, 12},
      {"123456789a", UsualType::Long, 123456789},
      {"1234567\0"s + "89", UsualType::Long, 1234567},  // a zero byte ends the number
      {"12345678:9", UsualType::Long, 12345678},        // the characters just past '9' and before '0'
      {"12345678/9", UsualType::Long, 12345678},
      {"1234567812345678\xff" "9", UsualType::Int64, 1234567812345678},
      {"\xb1\xb2", UsualType::Long, 0},  // high bytes whose low halves are digits are none
      {"9\xba" "1", UsualType::Long, 9},
  };
  for (const Case& c : cases) {
    const Usual v = Val(c.text);
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_EQ(v.asInt64(), c.value) << c.text;
  }
}

// memcmp makes every bit of the double count. Plain == would let -0.0 match 0.0, and it would fail
// on NaN. The texts include empty, invalid, out-of-range and zero-byte inputs.
TEST(Val, ValFloatIsTheFloatOfVal) {
  using namespace std::string_literals;
  const std::string texts[] = {"",     "-",     "12",    "-2147483648", "2147483648", "9223372036854775808",
                               "1.25", "-0.0",  " 1e3",  "+7.5",        "12abc",      "1234.5678901234",
                               "x",    "1e999", ".5e-2", "0000000000000000000000001.5", "42\0"s + "7"};
  for (const std::string& t : texts) {
    const double expected = Val(t).asFloat();
    const double got = ValFloat(t);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t << ": " << got << " " << expected;
  }
}

// Inputs of a million characters. All nines is far out of range and reads as 0. Any number of
// leading zeros or spaces is skipped. "0." followed by a million zeros and a 1 underflows to 0.
// Zeros after "1." leave the value at exactly 1.0.
TEST(Val, AMillionDigits) {
  const std::string nines(1'000'000, '9');
  EXPECT_EQ(Val(nines).type(), UsualType::Float);
  EXPECT_EQ(Val(nines).asFloat(), 0.0) << "out of range";
  EXPECT_EQ(Val(std::string(1'000'000, '0') + "42").asLong(), 42);
  EXPECT_EQ(Val("0." + std::string(1'000'000, '0') + "1").asFloat(), 0.0);
  EXPECT_EQ(Val("1." + std::string(1'000'000, '0')).asFloat(), 1.0);
  EXPECT_EQ(Val(std::string(1'000'000, ' ') + "5").asLong(), 5);
}

// Most decimals are computed from their digits and a power of ten instead of read by from_chars;
// both must give the very same double.
TEST(Val, DecimalsAreTheDoubleFromCharsReads) {
  // A fixed seed makes the 200,000 texts the same on every run, so a failing text can be
  // reproduced.
  std::mt19937_64 random(20240501);
  auto digits = [&random](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char('0' + random() % 10));
    return s;
  };
  // Each text has an optional minus and up to 11 digits on each side of the point. About one in
  // four gets an exponent from -30 to 29. Texts that from_chars refuses, such as "." alone or
  // ".e5", are skipped, so only readable decimals are compared.
  for (int i = 0; i < 200'000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    text += digits(int(random() % 12)) + "." + digits(int(random() % 12));
    if (random() % 4 == 0) text += "e" + std::to_string(int(random() % 60) - 30);
    double expected = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), expected).ec != std::errc()) continue;
    const double got = Val(text).asFloat();
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << ": " << got << " vs " << expected;
  }
}

// Positions are 1-based, and 0 means not found: At("b", "abcb") is 2, and starting from position 3
// it finds 4. An empty needle gives 0. AtC ignores case, and RAt finds the last match. Upper
// changes only ASCII letters, so "ё" is left as it is. SubStr past the end, Left and Right all
// clamp to the string.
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

// The date text follows the format SetDateFrmt sets just before. A DWORD above the LONG range is
// printed unsigned, and a SYMBOL in its upper-case form.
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
  // Each type code has its own name; note that LONG is named "LONGINT". Hex32 always pads to eight
  // upper-case hexadecimal digits.
  for (auto [type, name] : names) EXPECT_EQ(TypeString(uint32_t(type)), name);
  EXPECT_EQ(ErrString(uint32_t(ErrorCode::Bound)), "Bound error");
  EXPECT_EQ(Hex32(5), "00000005");
  EXPECT_EQ(Hex32(0xDEADBEEF), "DEADBEEF");
}

// Secs turns HH:MM:SS into seconds of the day, and empty text gives 0. TString rounds to the
// nearest second and then wraps modulo a day. So 86399.6 rounds to 86400 and prints "00:00:00",
// 45906.9999999 becomes 45907 ("12:45:07"), and -1 wraps to 86399.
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

// AsString writes a FLOAT as plain decimal digits, never with an exponent, using the shortest
// digits that read back, followed by the decimals the value carries. For example, Val("1.5e3")
// keeps one decimal and prints "1500.0". A null text means only the characters are checked here;
// the exact strings for those cases follow after the loop. Infinity and NaN are written in lower
// case, and NaN drops its sign.
TEST(Text, FloatTextIsDecimal) {
  struct Case {
    const char* what;
    Usual value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"100000.0", Usual(100000.0), "100000"},
      {"Val 1e5", Val("1e5"), "100000"},
      {"Val 1.5e3 keeps its decimal", Val("1.5e3"), "1500.0"},
      {"1e21", Usual(1e21), "1000000000000000000000"},
      // Past 2^53 every double is a whole number; its digits are the shortest that read back,
      // not the binary value's exact expansion (1e23 is 99999999999999991611392 exactly).
      {"1e23", Usual(1e23), "100000000000000000000000"},
      {"1e300", Usual(1e300), nullptr},
      {"-1e300 with decimals", Usual::Float(-1e300, 0, 2), nullptr},
      {"2^53 + 2", Usual(9007199254740994.0), "9007199254740994"},
      {"1e-7", Usual(1e-7), "0.0000001"},
      {"-2.5e-5", Usual(-2.5e-5), "-0.000025"},
      {"0.1", Usual(0.1), "0.1"},
      {"123.456", Usual(123.456), "123.456"},
      {"two decimals", Usual::Float(1e-7, 0, 2), "0.00"},
      {"infinity", Usual(inf), "inf"},
      {"minus infinity", Usual(-inf), "-inf"},
      {"NaN", Usual(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {"negative NaN", Usual(-std::numeric_limits<double>::quiet_NaN()), "nan"},
  };
  for (const Case& c : cases) {
    const std::string text = AsString(c.value);
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.what;
    } else {
      EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << c.what << ": " << text;
    }
    // The round trip is checked only for finite values with no decimals set, because set decimals
    // can round the text: 1e-7 with two decimals prints "0.00".
    if (std::isfinite(c.value.asFloat()) && c.value.floatDecimals() == 0) {
      EXPECT_EQ(Val(text).asFloat(), c.value.asFloat()) << c.what << " reads back: " << text;
    }
  }
  // 1e300 prints as a 1 followed by 300 zeros. The shortest text of denorm_min is 5e-324, which is
  // "0.", then 323 zeros, then 5. The largest double has 309 integer digits; with a point and 255
  // decimals that is the widest FLOAT text.
  EXPECT_EQ(AsString(Usual(1e300)), "1" + std::string(300, '0'));
  EXPECT_EQ(AsString(Usual::Float(-1e300, 0, 2)), "-1" + std::string(300, '0') + ".00");
  const std::string smallest = AsString(Usual(std::numeric_limits<double>::denorm_min()));
  EXPECT_EQ(smallest, "0." + std::string(323, '0') + "5");
  EXPECT_EQ(AsString(Usual::Float(std::numeric_limits<double>::max(), 0, 255)).size(), 309u + 1 + 255)
      << "the widest FLOAT text fits";
}

// The test switches LC_NUMERIC to the first installed locale that has a decimal comma and checks
// that AsString still writes a point. The previous locale name is copied into a string because a
// later setlocale call may overwrite what the returned pointer holds. A setlocale call that fails
// leaves the locale unchanged, so skipping needs no restore.
TEST(Text, FloatTextIgnoresTheCLocale) {
  const char* const before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before ? before : "C";
  bool commaLocale = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if ((commaLocale = std::setlocale(LC_NUMERIC, name) != nullptr)) break;
  if (!commaLocale) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(AsString(Usual(1234.5)), "1234.5");
  EXPECT_EQ(AsString(Usual(1e300)).substr(0, 3), "100");
  EXPECT_EQ(AsString(Usual::Float(0.25, 0, 3)), "0.250");
  std::setlocale(LC_NUMERIC, saved.c_str());
}
