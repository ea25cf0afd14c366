/*
 * Tests the host's calendar Date: turning a year, month and day into a day number and back,
 * reading text into a date with CToD, and writing a date with DToC. Both take either a given
 * DateFormat pattern or the process-wide one that SetDateFrmt sets. Bad, missing or oversized
 * input must end as the empty Date. Text is read in two ways that must agree: a compact reader
 * that takes each field at its place in the pattern, and a general reader that takes runs of
 * digits in order. Each test that changes the process-wide format saves it with GetDateFrmt first
 * and sets it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "host/Host.h"

using namespace host;

TEST(Date, DayNumbers) {
  // 30 December 1899 and 1 January 1900 are two days apart, and so are their numbers, so moving
  // the numbering's origin breaks both lines.
  EXPECT_EQ(Date::fromYMD(1899, 12, 30).dayNumber(), 2415019);
  EXPECT_EQ(Date::fromYMD(1900, 1, 1).dayNumber(), 2415021);
  const Date d = Date::fromYMD(2024, 2, 29);
  EXPECT_EQ(d.year(), 2024);
  EXPECT_EQ(d.month(), 2);
  EXPECT_EQ(d.day(), 29);
  // 2023 is no leap year, so 29 February is expected to give the empty Date, not 1 March.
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
  // Under YY a two-digit year is read into the 1900s: "05/01/24" gives 1924. "0000-00-00", a day
  // that does not exist and text with no digits all give the same empty Date.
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
  // The empty date is written as blanks where the digits go, with the pattern's separators kept.
  EXPECT_EQ(DToC(Date(), DateFormat::iso()), "    -  -  ");
}

TEST(Date, ProcessWideFormat) {
  const std::string before = GetDateFrmt();
  // The one-argument CToD and DToC read the process-wide pattern, so this call changes what the
  // next two lines expect.
  SetDateFrmt("MM/DD/YYYY");
  EXPECT_EQ(DToC(Date::fromYMD(2024, 5, 1)), "05/01/2024");
  EXPECT_EQ(CToD("05/01/2024"), Date::fromYMD(2024, 5, 1));
  // The fixed format never looks at the process-wide one.
  EXPECT_EQ(CToD("2024-05-01", DateFormat::iso()), Date::fromYMD(2024, 5, 1));
  EXPECT_EQ(GetDateFrmt(), "MM/DD/YYYY");
  // Set back so that a later test sees the format it started with.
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
  // The list includes the int32 extremes, so fromDayNumber must take any number, and DToC must
  // blank any date whose year lies outside 1 to 9999, under both patterns.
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
  // 300 is more than 255, so a position or field width kept in a single byte would wrap and
  // misplace the fields.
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
  // A 300-digit year cannot be any year from 1 to 9999, so the read gives the empty date.
  EXPECT_TRUE(CToD(std::string(300, '9') + "0501", DateFormat(std::string(300, 'Y') + "MMDD")).isEmpty());
}

// Text laid out as its pattern is (each field's digits at their place) is read by position; any
// other text goes to the reader that takes numbers in order, and both must give the same dates.
TEST(Date, TextLaidOutOrNotUnderCompactPatterns) {
  const Date may1 = Date::fromYMD(2024, 5, 1);
  struct Case {
    const char* format;
    std::string text;
    Date date;
  };
  const Case cases[] = {
      {"YYYY-MM-DD", "2024-05-01", may1},
      {"YYYY-MM-DD", "2024/05/01", may1},
      {"YYYY-MM-DD", "2024-05-01 13:45:07", may1},
      {"YYYY-MM-DD", std::string("2024-05-01\0", 11), may1},
      {"YYYY-MM-DD", std::string("2024\0-5-1", 9), may1},
      {"YYYY-MM-DD", "2024-5-1", may1},
      {"YYYY-MM-DD", " 2024-05-01", may1},
      {"YYYY-MM-DD", "2024-05-011", Date::fromYMD(2024, 5, 11)},  // the day's digits go on
      {"YYYY-MM-DD", "x2024-05-01", Date()},
      {"YYYY-MM-DD", "2024-05-0", Date()},
      {"YYYY-MM-DD", "2024-05-", Date()},
      {"YYYY-MM-DD", "2024-05-0x", Date()},
      {"YYYY-MM-DD", "20240501", Date()},
      {"YYYY-MM-DD", "2024-13-01", Date()},
      {"YYYY-MM-DD", "2023-02-29", Date()},
      {"YYYY-MM-DD", "2024-02-29", Date::fromYMD(2024, 2, 29)},
      {"YYYY-MM-DD", "0000-01-01", Date()},
      {"YYYY-MM-DD", "9999-12-31", Date::fromYMD(9999, 12, 31)},
      {"YY-MM-DD", "24-05-01", Date::fromYMD(1924, 5, 1)},
      {"YY-MM-DD", "2024-05-01", may1},  // four digits where the pattern has two
      {"DD.MM.YY", "01.05.24", Date::fromYMD(1924, 5, 1)},
      {"DD.MM.YY", "1.5.24", Date::fromYMD(1924, 5, 1)},
      {"MM/DD/YYYY", "05/01/2024", may1},
      {"MM.YYYY.DD", "05.2024.01", may1},
      {"YYYY-MMMM-DDDD", "2024-0005-0001", may1},
      {"yyyy-mm-dd", "2024-05-01", may1},
      // Patterns without a reader of their own.
      {"  DD.MM.YYYY", "  01.05.2024", may1},
      {"D.M.YYYY", "1.5.2024", may1},
      {"D.M.YYYY", "10.12.2024", Date::fromYMD(2024, 12, 10)},
      {"YYYY--MM--DD", "2024--05--01", may1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CToD(c.text, DateFormat(c.format)), c.date) << c.format << " " << c.text;
  }
}

// A blank in front of a pattern and of a text changes no date, and such a pattern never has a
// reader of its own: every compact reader must agree with the general one on any text.
TEST(Date, CompactReadersAgreeWithTheGeneralOne) {
  const char* const patterns[] = {"YY-MM-DD",     "DD.MM.YYYY",   "YYYY-MM-DD",   "MM/YYYY/DD",
                                  "DDDD-MM-YYYY", "YYYY.MMMM.DD", "DD MMMM YYYY", "YYYY-MMMM-DDDD"};
  // The explicit '\0' is one of the characters drawn; sizeof alphabet - 1 leaves out only the
  // literal's own closing NUL, so 16 characters are drawn from.
  const char alphabet[] = "0123456789-. /x\0";
  // A fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937 random(42);
  for (const char* pattern : patterns) {
    // The leading blank changes no date, and it keeps the pattern off every compact reader, so the
    // general reader decides for the second format.
    const DateFormat compact(pattern), general(std::string(" ") + pattern);
    const std::string laidOut = DToC(Date::fromYMD(2024, 5, 1), compact);
    for (int i = 0; i < 20'000; ++i) {
      std::string text = laidOut;
      // Up to two random changes: replace a character, insert one (at may equal the size, which
      // appends), or cut the text at that point.
      for (int changes = int(random() % 3); changes-- > 0;) {
        const std::size_t at = random() % (text.size() + 1);
        const char c = alphabet[random() % (sizeof alphabet - 1)];
        switch (random() % 3) {
          case 0:
            if (at < text.size()) text[at] = c;
            break;
          case 1:
            text.insert(at, 1, c);
            break;
          default:
            text = text.substr(0, at);
        }
      }
      // ASSERT stops at the first disagreement, so the report shows a single text instead of
      // thousands.
      ASSERT_EQ(CToD(text, compact), CToD(" " + text, general)) << pattern << " '" << text << "'";
    }
  }
}

TEST(Date, ProcessWideFormatSwitchedBackAndForth) {
  const std::string before = GetDateFrmt();
  const Date may1 = Date::fromYMD(2024, 5, 1);
  for (int i = 0; i < 10'000; ++i) {
    SetDateFrmt(i % 2 ? "yyyy-mm-dd" : "DD.MM.YYYY");
    // A lower-case pattern is stored upper-case.
    ASSERT_EQ(GetDateFrmt(), i % 2 ? "YYYY-MM-DD" : "DD.MM.YYYY");
    ASSERT_EQ(DToC(may1), i % 2 ? "2024-05-01" : "01.05.2024");
    ASSERT_EQ(CToD(i % 2 ? "2024-05-01" : "1.5.2024"), may1);
  }
  SetDateFrmt(std::string(300, '.') + "YYYYMMDD");
  EXPECT_EQ(CToD(std::string(300, '.') + "20240501"), may1);
  // Under an empty pattern nothing is read and nothing is written: "2024-05-01" gives the empty
  // date, and may1 gives "".
  SetDateFrmt("");
  EXPECT_EQ(GetDateFrmt(), "");
  EXPECT_TRUE(CToD("2024-05-01").isEmpty());
  EXPECT_EQ(DToC(may1), "");
  SetDateFrmt(before);
}

TEST(Date, EveryDayOfTheRangeAndItsNumberMatch) {
  // The calendar date read back from each day's number (by a reckoning of its own) makes the
  // same number again.
  const Date first = Date::fromYMD(1, 1, 1);
  // Day 1721426 is 1 January of year 1, the first day the writer does not blank.
  ASSERT_EQ(first.dayNumber(), 1721426);
  // About 3.65 million days are checked, so a mismatch ends the test with FAIL instead of adding
  // one failure per day.
  for (int32_t n = first.dayNumber(); n <= Date::fromYMD(9999, 12, 31).dayNumber(); ++n) {
    const Date day = Date::fromDayNumber(n);
    const Date made = Date::fromYMD(day.year(), day.month(), day.day());
    if (made != day) FAIL() << day.year() << '-' << day.month() << '-' << day.day() << " gives " << made.dayNumber() << ", not " << n;
  }
}

TEST(Date, DaysThatDoNotExistGiveTheEmptyDate) {
  const struct {
    int y, m, d;
  } cases[] = {{0, 1, 1},      {10000, 1, 1}, {-1, 1, 1},  {2024, 0, 1},   {2024, 13, 1},
               {2024, 1, 0},   {2024, 1, 32}, {2024, 4, 31}, {2023, 2, 29}, {1900, 2, 29},
               {2100, 2, 29},  {2024, 2, 30}, {INT32_MIN, 1, 1}, {2024, INT32_MIN, 1}, {2024, 1, INT32_MIN},
               {INT32_MAX, 12, 31}, {2024, INT32_MAX, 1}, {2024, 12, INT32_MAX}};
  for (const auto& c : cases) EXPECT_TRUE(Date::fromYMD(c.y, c.m, c.d).isEmpty()) << c.y << '-' << c.m << '-' << c.d;
  EXPECT_FALSE(Date::fromYMD(2000, 2, 29).isEmpty());
  EXPECT_FALSE(Date::fromYMD(2024, 2, 29).isEmpty());
}
