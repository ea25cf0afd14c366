#include <gtest/gtest.h>

#include "host/Host.h"

using namespace host;

TEST(Date, DayNumbers) {
  EXPECT_EQ(Date::fromYMD(1899, 12, 30).dayNumber(), 2415019);
  EXPECT_EQ(Date::fromYMD(1900, 1, 1).dayNumber(), 2415021);
  const Date d = Date::fromYMD(2024, 2, 29);
  EXPECT_EQ(d.year(), 2024);
  EXPECT_EQ(d.month(), 2);
  EXPECT_EQ(d.day(), 29);
  EXPECT_TRUE(Date::fromYMD(2023, 2, 29).isEmpty());
  EXPECT_TRUE(Date::fromYMD(2024, 13, 1).isEmpty());
  EXPECT_TRUE(Date().isEmpty());
}

TEST(Date, TextInAGivenFormat) {
  struct Case {
    const char* format;
    const char* text;
    Date date;
  };
  const Case cases[] = {
      {"YYYY-MM-DD", "2024-05-01", Date::fromYMD(2024, 5, 1)},
      {"YYYY-MM-DD", "0000-00-00", Date()},
      {"YYYY-MM-DD", "2024-02-30", Date()},
      {"YYYY-MM-DD", "not a date", Date()},
      {"YYYY-MM-DD", "", Date()},
      {"DD.MM.YYYY", "01.05.2024", Date::fromYMD(2024, 5, 1)},
      {"DD.MM.YYYY", "1.5.2024", Date::fromYMD(2024, 5, 1)},
      {"MM/DD/YY", "05/01/24", Date::fromYMD(1924, 5, 1)},
      {"YYYYMMDD", "20240501", Date::fromYMD(2024, 5, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CToD(c.text, DateFormat(c.format)), c.date) << c.format << " " << c.text;
  }
  EXPECT_EQ(DToC(Date::fromYMD(2024, 5, 1), DateFormat("DD.MM.YYYY")), "01.05.2024");
  EXPECT_EQ(DToC(Date::fromYMD(2024, 5, 1), DateFormat::iso()), "2024-05-01");
  EXPECT_EQ(DToC(Date(), DateFormat::iso()), "    -  -  ");
}

TEST(Date, ProcessWideFormat) {
  const std::string before = GetDateFrmt();
  SetDateFrmt("MM/DD/YYYY");
  EXPECT_EQ(DToC(Date::fromYMD(2024, 5, 1)), "05/01/2024");
  EXPECT_EQ(CToD("05/01/2024"), Date::fromYMD(2024, 5, 1));
  // The fixed format never looks at the process-wide one.
  EXPECT_EQ(CToD("2024-05-01", DateFormat::iso()), Date::fromYMD(2024, 5, 1));
  EXPECT_EQ(GetDateFrmt(), "MM/DD/YYYY");
  SetDateFrmt(before);
}
