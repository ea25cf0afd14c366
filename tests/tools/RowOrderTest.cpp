// The browser's sort on the client, without a server: how two values of each kind compare, and
// what a sort keeps (ties in the statement's order, long values that share their first bytes).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adosql/browser/RowOrder.h"

namespace {

using adosql::RowOrder;
using Kind = RowOrder::Kind;

TEST(RowOrderTest, ComparesEachKindByValueNullFirst) {
  const std::optional<std::string_view> null;
  struct Case {
    Kind kind;
    std::optional<std::string_view> a, b;
    int expected;  // the sign of Compare(a, b)
  };
  const Case cases[] = {
      // Exact numbers: by value at any length, not by their text.
      {Kind::Exact, "9", "10", -1},
      {Kind::Exact, "-1", "-10", 1},
      {Kind::Exact, "-0.5", "-10.25", 1},
      {Kind::Exact, "1.50", "1.5", 0},
      {Kind::Exact, "-0", "0", 0},
      {Kind::Exact, "007", "7", 0},
      {Kind::Exact, "0.05", "0.5", -1},
      {Kind::Exact, "18446744073709551615", "18446744073709551614", 1},
      {Kind::Exact, "-99999999999999999999999999999.9", "-99999999999999999999999999999.8", -1},
      // Reals, exponents and all.
      {Kind::Real, "1e30", "25", 1},
      {Kind::Real, "1e-05", "0.001", -1},
      {Kind::Real, "-2.5", "-0", -1},
      // TIME by its length of time: hours of any width, negative ones, fractions.
      {Kind::Time, "100:00:00", "09:00:00", 1},
      {Kind::Time, "-01:00:00", "-10:00:00", 1},
      {Kind::Time, "-838:59:59", "838:59:59", -1},
      {Kind::Time, "00:00:00.000001", "00:00:00", 1},
      {Kind::Time, "00:00:00.5", "00:00:00.499999", 1},
      // Bytes as unsigned: UTF-8 in code point order, 0x80 and up after ASCII.
      {Kind::Bytes, "B", "a", -1},
      {Kind::Bytes, "z", "\xC3\xA9", -1},
      {Kind::Bytes, "\x7F", "\x80", -1},
      {Kind::Bytes, std::string_view("\0", 1), "", 1},
      {Kind::Bytes, "2023-12-31 23:59:59.999999", "2024-01-01 00:00:00", -1},
      // NULL before every value, the empty text among them; equal to NULL.
      {Kind::Bytes, null, "", -1},
      {Kind::Exact, null, "-99", -1},
      {Kind::Time, null, null, 0},
      // What a kind cannot read comes after its values, in byte order.
      {Kind::Exact, "abc", "99", 1},
      {Kind::Real, "nan", "1", 1},
      {Kind::Time, "12", "-838:59:59", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int(c.kind) << " " << (c.a ? *c.a : "NULL") << " vs " << (c.b ? *c.b : "NULL"));
    EXPECT_EQ(RowOrder::Compare(c.kind, c.a, c.b), c.expected);
    EXPECT_EQ(RowOrder::Compare(c.kind, c.b, c.a), -c.expected);
  }
}

TEST(RowOrderTest, SortsStablyBothWaysAndReadsLongValuesWholeWhereTheirHeadsAgree) {
  // Long values that differ only past the bytes a key holds, and ties.
  const std::string longA = std::string(100, 'x') + "a", longB = std::string(100, 'x') + "b";
  const std::vector<std::optional<std::string>> values = {longB, "m", std::nullopt, longA, "m", "a"};
  int reads = 0;
  const RowOrder::Reader read = [&](int32_t recno) -> std::optional<std::string_view> {
    ++reads;
    const auto& v = values.at(std::size_t(recno - 1));
    if (!v) return std::nullopt;
    return std::string_view(*v);
  };
  const auto order = [&](const RowOrder& o) {
    std::vector<int32_t> records;
    for (int32_t p = 1; p <= int32_t(values.size()); ++p) records.push_back(o.RecNo(p));
    return records;
  };

  RowOrder o;
  EXPECT_FALSE(o.Sorted());
  EXPECT_EQ(order(o), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(o.Sort(6, Kind::Bytes, false, read, {}, 0));
  EXPECT_EQ(order(o), (std::vector<int32_t>{3, 6, 2, 5, 4, 1}));
  // Ties (records 2 and 5) keep the statement's order descending too.
  ASSERT_TRUE(o.Sort(6, Kind::Bytes, true, read, {}, 0));
  EXPECT_EQ(order(o), (std::vector<int32_t>{1, 4, 2, 5, 6, 3}));
  for (int32_t p = 1; p <= 6; ++p) EXPECT_EQ(o.Position(o.RecNo(p)), p);

  // Stopped: the order stays as it was.
  reads = 0;
  EXPECT_FALSE(o.Sort(
      6, Kind::Bytes, false, read,
      [](int32_t done, int32_t total) {
        EXPECT_EQ(total, 6);
        return done < 4;
      },
      2));
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(order(o), (std::vector<int32_t>{1, 4, 2, 5, 6, 3}));
  o.Clear();
  EXPECT_EQ(order(o), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
