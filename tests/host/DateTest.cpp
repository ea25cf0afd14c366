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

TEST(Date, NumbersThatDoNotFitAreNoDate) {
  struct Case {
    const char* format;
    std::string text;
    Date date;
  };
  const Case cases[] = {
      // Read at positions: ten year digits once wrapped round into 2024.
      {"YYYYYYYYYYMMDD", "42949693200229", Date()},
      {"YYYYYYYYYYMMDD", "00000020240229", Date::fromYMD(2024, 2, 29)},
      {"YYYYMMDD", "99999999", Date()},
      // Read in order: a run of digits is one number, however long.
      {"DD.MM.YYYY", "1.5.0000000012024", Date()},
      {"DD.MM.YYYY", "1.5.00000000002024", Date::fromYMD(2024, 5, 1)},
      {"DD.MM.YYYY", "29.02.4294969320", Date()},
      {"DD.MM.YYYY", "0000000000000000000000001.5.2024", Date::fromYMD(2024, 5, 1)},
      {"DD.MM.YYYY", std::string(1'000'000, '9'), Date()},
      {"YYYY-MM-DD", "2024-05-" + std::string(1'000'000, '0') + "1", Date::fromYMD(2024, 5, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CToD(c.text, DateFormat(c.format)), c.date) << c.format << " " << c.text.substr(0, 40);
  }
}

TEST(Date, YearsOutsideOneTo9999AreWrittenBlank) {
  const Date first = Date::fromYMD(1, 1, 1), last = Date::fromYMD(9999, 12, 31);
  EXPECT_EQ(DToC(first, DateFormat::iso()), "0001-01-01");
  EXPECT_EQ(DToC(last, DateFormat::iso()), "9999-12-31");
  const int32_t outside[] = {first.dayNumber() - 1, last.dayNumber() + 1, 1, -1, INT32_MIN, INT32_MAX};
  for (const int32_t day : outside) {
    const Date d = Date::fromDayNumber(day);
    EXPECT_EQ(DToC(d, DateFormat::iso()), "    -  -  ") << day << " is year " << d.year();
    EXPECT_EQ(DToC(d, DateFormat("DD.MM.YY")), "  .  .  ") << day;
  }
}

TEST(Date, PatternsLongerThan255Characters) {
  const Date d = Date::fromYMD(2024, 5, 1);
  struct Case {
    const char* what;
    std::string pattern, text;
  };
  const std::string padding(300, '.');
  const Case cases[] = {
      {"fields read at positions past 255", padding + "YYYYMMDD", padding + "20240501"},
      {"fields read in order past 255", "YYYY" + padding + "MM-DD", "2024" + padding + "05-01"},
      {"a field 300 letters wide", std::string(300, 'Y') + "MMDD", std::string(296, '0') + "20240501"},
  };
  for (const Case& c : cases) {
    const DateFormat format(c.pattern);
    EXPECT_EQ(DToC(d, format), c.text) << c.what;
    EXPECT_EQ(CToD(c.text, format), d) << c.what;
  }
  EXPECT_EQ(DToC(Date(), DateFormat(padding + "YYYY-MM-DD")), padding + "    -  -  ");
  EXPECT_TRUE(CToD(std::string(300, '9') + "0501", DateFormat(std::string(300, 'Y') + "MMDD")).isEmpty());
}
