#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "host/Host.h"

using namespace host;

namespace {

// What a conversion gave: the number, or the type codes of the conversion error it raised.
struct Outcome {
  std::optional<int64_t> value;
  uint32_t given = 0, wanted = 0;
};

template <class F>
Outcome outcomeOf(F&& convert) {
  try {
    return {int64_t(convert()), 0, 0};
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.details().GenCode, uint32_t(ErrorCode::DataType));
    return {std::nullopt, e.details().ArgType, e.details().ArgTypeReq};
  }
}

constexpr std::optional<int64_t> kRaises;

}  // namespace

// LONG and DWORD share 32 bits, so one is taken as the other's bits; a wider number (INT64, FLOAT
// cut toward zero) is taken only when its value fits the parameter, and for a DWORD a negative
// one that a LONG could hold gives that LONG's bits. Nothing wraps round.
TEST(NumberParameter, ThirtyTwoBitParametersTakeOnlyWhatFits) {
  struct Case {
    const char* what;
    Usual value;
    std::optional<int64_t> asLong, asDWord;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"NIL", Usual(), 0, 0},
      {"LONG", Usual(int32_t(5)), 5, 5},
      {"negative LONG", Usual(int32_t(-1)), -1, 4294967295},
      {"DWORD past LONG", Usual(uint32_t(4294967295u)), -1, 4294967295},
      {"INT64 LONG max", Usual(int64_t(2147483647)), 2147483647, 2147483647},
      {"INT64 LONG max + 1", Usual(int64_t(2147483648)), kRaises, 2147483648},
      {"INT64 LONG min", Usual(int64_t(-2147483648)), -2147483648, 2147483648},
      {"INT64 LONG min - 1", Usual(int64_t(-2147483649)), kRaises, kRaises},
      {"INT64 DWORD max", Usual(int64_t(4294967295)), kRaises, 4294967295},
      {"INT64 DWORD max + 1", Usual(int64_t(4294967296)), kRaises, kRaises},
      {"INT64 that once wrapped to 256", Usual(int64_t(4294967552)), kRaises, kRaises},
      {"INT64 min", Usual(std::numeric_limits<int64_t>::min()), kRaises, kRaises},
      {"FLOAT", Usual(7.9), 7, 7},
      {"negative FLOAT", Usual(-7.9), -7, 4294967289},
      {"FLOAT under LONG max + 1", Usual(2147483647.9), 2147483647, 2147483647},
      {"FLOAT LONG max + 1", Usual(2147483648.0), kRaises, 2147483648},
      {"FLOAT cut to LONG min", Usual(-2147483648.9), -2147483648, 2147483648},
      {"FLOAT LONG min - 1", Usual(-2147483649.0), kRaises, kRaises},
      {"FLOAT under DWORD max + 1", Usual(4294967295.5), kRaises, 4294967295},
      {"FLOAT that once wrapped to 256", Usual(4294967552.0), kRaises, kRaises},
      {"huge FLOAT", Usual(1e300), kRaises, kRaises},
      {"NaN", Usual(nan), kRaises, kRaises},
      {"infinity", Usual(-inf), kRaises, kRaises},
  };
  for (const Case& c : cases) {
    const Outcome asLong = outcomeOf([&] { return c.value.asLong(); });
    EXPECT_EQ(asLong.value, c.asLong) << c.what << " as LONG";
    if (!c.asLong) {
      EXPECT_EQ(asLong.given, uint32_t(c.value.type())) << c.what;
      EXPECT_EQ(asLong.wanted, uint32_t(UsualType::Long)) << c.what;
    }
    const Outcome asDWord = outcomeOf([&] { return c.value.asDWord(); });
    EXPECT_EQ(asDWord.value, c.asDWord) << c.what << " as DWORD";
    if (!c.asDWord) {
      EXPECT_EQ(asDWord.given, uint32_t(c.value.type())) << c.what;
      EXPECT_EQ(asDWord.wanted, uint32_t(UsualType::DWord)) << c.what;
    }
  }
}
