/*
 * Checks that GetMySQL_Field_Flag turns a flag word into 13 logic values, where element k is TRUE
 * only when bit k - 1 is set.
 */
#include <gtest/gtest.h>

#include "adomysql.h"

using namespace host;

TEST(FieldFlags, OneLogicPerLowBit) {
  struct Case {
    uint32_t flags;
    std::vector<int> set;  // 1-based elements expected TRUE
  };
  // For example, 1|2|32|512 sets elements 1, 2, 6 and 10. Bits 13, 14 and 15 set nothing, and all
  // ones sets all 13.
  const Case cases[] = {
      {0, {}},        {1u | 2u | 32u | 512u | (1u << 14) | (1u << 15), {1, 2, 6, 10}}, {1u << 12, {13}},
      {1u << 13, {}}, {0xFFFFFFFFu, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    const Array result = GetMySQL_Field_Flag(c.flags);
    ASSERT_EQ(result.size(), 13u);
    for (int element = 1; element <= 13; ++element) {
      const bool expected = std::find(c.set.begin(), c.set.end(), element) != c.set.end();
      EXPECT_EQ(result[std::size_t(element - 1)].type(), UsualType::Logic);
      EXPECT_EQ(result[std::size_t(element - 1)].asLogic(), expected) << c.flags << " element " << element;
    }
  }
}
