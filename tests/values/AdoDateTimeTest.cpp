/*
 * Tests AdoDateTime, which holds a date plus a time as a fraction of a day, across the ways it is
 * built and read back. It is built from a day count, a date with time text, SQL text, or the
 * server's fixed-position text, and read back as values, text and day counts. Each test sets the
 * process-wide date format it needs. The fixture puts the saved format back afterwards. Values are
 * checked both through the C++ accessors and through the host's late-bound IVarPut, IVarGet and
 * Send calls. The server-text reader is checked against the general reading of the same text.
 */
#include <gtest/gtest.h>

#include "adomysql.h"

using namespace host;

namespace {

// Each test runs under a date format of its own choosing and leaves the process's as it was.
class AdoDateTimeTest : public ::testing::Test {
 protected:
  // The format is read before any test body calls SetDateFrmt, so TearDown can restore it and no
  // later test sees a format set by another.
  void SetUp() override { saved_ = GetDateFrmt(); }
  void TearDown() override { SetDateFrmt(saved_); }
  std::string saved_;
};

// A default Date is the empty date, expected wherever no valid date results.
const Date kEmpty;

}  // namespace

TEST_F(AdoDateTimeTest, Init) {
  struct Case {
    const char* what;
    Usual date, time;
    Date expectedDate;
    double timeVal;
    const char* timeString;
  };
  // Worked example: 2.5 is two days after 1899-12-30, which gives 1900-01-01, and 0.5 of a day is
  // 12:00:00. A negative count gives the empty date, and its -0.25 still shows as 18:00:00. A day
  // count or non-date first argument ignores the time text.
  const Case cases[] = {
      {"nothing", Usual(), Usual(), kEmpty, 0.0, "00:00:00"},
      {"day count 2.5", Usual(2.5), Usual(), Date::fromYMD(1900, 1, 1), 0.5, "12:00:00"},
      {"day count 0.75", Usual(0.75), Usual("01:00:00"), kEmpty, 0.75, "18:00:00"},
      {"negative day count", Usual(-3.25), Usual(), kEmpty, -0.25, "18:00:00"},
      {"LONG day count", Usual(int32_t(2)), Usual(), Date::fromYMD(1900, 1, 1), 0.0, "00:00:00"},
      {"date and time", Usual(Date::fromYMD(2024, 5, 1)), Usual("06:30:00"), Date::fromYMD(2024, 5, 1),
       23400.0 / 86400.0, "06:30:00"},
      {"date alone", Usual(Date::fromYMD(2024, 5, 1)), Usual(), Date::fromYMD(2024, 5, 1), 0.0, "00:00:00"},
      {"date and a non-text time", Usual(Date::fromYMD(2024, 5, 1)), Usual(int32_t(5)),
       Date::fromYMD(2024, 5, 1), 0.0, "00:00:00"},
      {"SQL text wins over the time part", Usual("2024-05-01 13:45:07"), Usual("01:00:00"),
       Date::fromYMD(2024, 5, 1), 49507.0 / 86400.0, "13:45:07"},
      {"SQL date alone", Usual("2024-05-01"), Usual(), Date::fromYMD(2024, 5, 1), 0.0, "00:00:00"},
      {"invalid SQL date", Usual("2024-13-01 10:00:00"), Usual(), kEmpty, 10.0 / 24.0, "10:00:00"},
      {"logic", Usual(true), Usual("10:00:00"), kEmpty, 0.0, "00:00:00"},
  };
  // The SQL texts in the cases are YYYY-MM-DD, so they must read the same under this unrelated
  // format.
  SetDateFrmt("DD.MM.YYYY");
  for (const Case& c : cases) {
    auto dt = New<AdoDateTime>(c.date, c.time);
    EXPECT_EQ(dt->DateVal(), c.expectedDate) << c.what;
    EXPECT_DOUBLE_EQ(dt->TimeVal(), c.timeVal) << c.what;
    EXPECT_EQ(dt->TimeString(), c.timeString) << c.what;
  }
}

TEST_F(AdoDateTimeTest, DayCounts) {
  EXPECT_DOUBLE_EQ(New<AdoDateTime>()->AsReal8(), 0.0);
  EXPECT_DOUBLE_EQ(New<AdoDateTime>(Usual(2.5))->AsReal8(), 2.5);
  EXPECT_DOUBLE_EQ(New<AdoDateTime>(Usual(0.75))->AsReal8(), 0.75);
  auto noon = New<AdoDateTime>(Usual(Date::fromYMD(2000, 1, 1)), Usual("12:00:00"));
  // 2000-01-01 is 36526 days after 1899-12-30, and noon adds 0.5; one day before day zero at noon
  // gives -0.5.
  EXPECT_DOUBLE_EQ(noon->AsReal8(), 36526.5);
  auto before = New<AdoDateTime>(Usual(Date::fromYMD(1899, 12, 29)), Usual("12:00:00"));
  EXPECT_DOUBLE_EQ(before->AsReal8(), -0.5);
}

TEST_F(AdoDateTimeTest, TextFormsKeepTheProcessWideFormat) {
  SetDateFrmt("MM/DD/YYYY");
  auto dt = New<AdoDateTime>(Usual("2024-05-01 13:45:07"));
  // The SQL form is always ISO, while AsString follows the process format, and building the value
  // must not change that format.
  EXPECT_EQ(dt->AsSQLString(), "2024-05-01 13:45:07");
  EXPECT_EQ(dt->AsString(), "05/01/2024 13:45:07");
  EXPECT_EQ(GetDateFrmt(), "MM/DD/YYYY");
}

TEST_F(AdoDateTimeTest, AssignsAnswerWhatIsHeld) {
  // The instance is created by class name and reached only through the host's late-bound calls.
  // Each IVarPut answers with the value then held.
  Usual dt = CreateInstance("ADODATETIME");
  EXPECT_EQ(IVarPut(dt, "TIMESTRING", Usual("06:30:00")).asString(), "06:30:00");
  EXPECT_DOUBLE_EQ(IVarGet(dt, "TIMEVAL").asFloat(), 23400.0 / 86400.0);
  // TIMEVAL accepts 2, a full two days, and keeps it as 2.0.
  EXPECT_DOUBLE_EQ(IVarPut(dt, "TIMEVAL", Usual(int32_t(2))).asFloat(), 2.0)
      << "nothing keeps it within a day";
  EXPECT_EQ(IVarPut(dt, "DATEVAL", Usual(Date::fromYMD(2020, 2, 29))).asDate(), Date::fromYMD(2020, 2, 29));
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(dt, "DATEVAL", Usual("2020-02-29")); }))
      << "a string is no date: the host's conversion error";
  // With TIMEVAL at 2.0, the SQL text still shows 00:00:00.
  EXPECT_EQ(Send(dt, "ASSQLSTRING").asString(), "2020-02-29 00:00:00");
  EXPECT_EQ(Send(dt, "ASREAL8").type(), UsualType::Float);
}

TEST_F(AdoDateTimeTest, AxitResetsTheTimeOnly) {
  auto dt = New<AdoDateTime>(Usual("2024-05-01 13:45:07"));
  // AXIT is sent through a Usual wrapping the same object, so dt sees its effect.
  Send(Usual(dt), "AXIT");
  EXPECT_EQ(dt->TimeVal(), 0.0);
  EXPECT_EQ(dt->DateVal(), Date::fromYMD(2024, 5, 1));
}

TEST_F(AdoDateTimeTest, FromMySqlTextWhateverTheProcessWideFormat) {
  SetDateFrmt("DD.MM.YYYY");
  auto dt = TextToAdoDateTime("2006-05-04 13:14:15");
  EXPECT_EQ(dt->DateVal(), Date::fromYMD(2006, 5, 4));
  EXPECT_EQ(dt->TimeString(), "13:14:15");
  // The server's zero date reads as the empty date, and a date with no time reads as midnight.
  EXPECT_TRUE(TextToAdoDateTime("0000-00-00 00:00:00")->DateVal().isEmpty());
  EXPECT_EQ(TextToAdoDateTime("2006-05-04")->TimeString(), "00:00:00");
  EXPECT_EQ(GetDateFrmt(), "DD.MM.YYYY");
}

TEST_F(AdoDateTimeTest, DatesOutsideYearsOneTo9999AreWrittenAsTheEmptyDate) {
  SetDateFrmt("DD.MM.YYYY");
  // lastDay is 9999-12-31 counted from 1899-12-30, so lastDay + 1.5 is noon of a day in year
  // 10000.
  const double lastDay = Date::fromYMD(9999, 12, 31).dayNumber() - Date::kDay18991230;
  auto inRange = New<AdoDateTime>(Usual(lastDay + 0.5));
  EXPECT_EQ(inRange->AsSQLString(), "9999-12-31 12:00:00");
  auto beyond = New<AdoDateTime>(Usual(lastDay + 1.5));
  EXPECT_EQ(beyond->DateVal().year(), 10000);
  // The date part is blanked but its separators are kept, and the time is still written.
  EXPECT_EQ(beyond->AsSQLString(), "    -  -   12:00:00") << "not the year 0000";
  EXPECT_EQ(beyond->AsString(), "  .  .     12:00:00");
  EXPECT_DOUBLE_EQ(beyond->AsReal8(), lastDay + 1.5) << "the day count itself is kept";
  // Day number -1000 gives a date the test expects outside years one to 9999.
  auto before = New<AdoDateTime>(Usual(Date::fromDayNumber(-1000)), Usual("01:02:03"));
  EXPECT_EQ(before->AsSQLString(), "    -  -   01:02:03");
}

// The server's own "YYYY-MM-DD hh:mm:ss[.ffffff]" is read by position; every text, of that form
// or not, must give what the general reading (Init's, from the same text) gives.
TEST_F(AdoDateTimeTest, ServerTextReadByPositionGivesWhatTheGeneralReadingGives) {
  SetDateFrmt("MM/DD/YYYY");  // neither reading may depend on it
  struct Case {
    const char* text;
    Date date;  // what both give
    int32_t seconds;  // -1: not the server's form
  };
  const Date may1 = Date::fromYMD(2024, 5, 1);
  // 13:45:07 is 49507 seconds.
  const int32_t t = 13 * 3600 + 45 * 60 + 7;
  const Case cases[] = {
      {"2024-05-01 13:45:07", may1, t},
      {"2024-05-01 13:45:07.1", may1, t},
      {"2024-05-01 13:45:07.12", may1, t},
      {"2024-05-01 13:45:07.123", may1, t},
      {"2024-05-01 13:45:07.1234", may1, t},
      {"2024-05-01 13:45:07.12345", may1, t},
      {"2024-05-01 13:45:07.999999", may1, t},
      {"0001-01-01 00:00:00", Date::fromYMD(1, 1, 1), 0},
      {"9999-12-31 23:59:59", Date::fromYMD(9999, 12, 31), 86399},
      {"2024-02-29 00:00:01", Date::fromYMD(2024, 2, 29), 1},
      {"0000-00-00 00:00:00", kEmpty, 0},                // zero date
      {"0000-00-00 00:00:00.000000", kEmpty, 0},
      {"2024-00-10 01:00:00", kEmpty, 3600},              // zero month
      {"2024-05-00 01:00:00", kEmpty, 3600},              // zero day
      {"0000-05-01 01:00:00", kEmpty, 3600},              // zero year
      {"2024-13-01 01:00:00", kEmpty, 3600},              // out of range
      {"2023-02-29 01:00:00", kEmpty, 3600},
      {"2024-04-31 01:00:00", kEmpty, 3600},
      {"2024-05-01 25:61:99", may1, 25 * 3600 + 61 * 60 + 99},  // parts taken as they stand
      // Not the server's form: the general reading decides (no figures of its own here).
      {"2024/05/01 13:45:07", kEmpty, -1},
      {"2024-05-01T13:45:07", kEmpty, -1},
      {"2024-05-01 13.45.07", kEmpty, -1},
      {"2024-05-01 13:45", kEmpty, -1},
      {"2024-05-01", kEmpty, -1},
      {"2024-5-1 13:45:07", kEmpty, -1},
      {"2024-05-01 1a:45:07", kEmpty, -1},
      {"2024-05-0a 13:45:07", kEmpty, -1},
      {"20x4-05-01 13:45:07", kEmpty, -1},
      {"", kEmpty, -1},
  };
  // Both readings are compared for every text. Expected figures are checked only where seconds is
  // not -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto general = New<AdoDateTime>(Usual(c.text));
    const auto byPosition = TextToAdoDateTime(c.text);
    EXPECT_EQ(byPosition->DateVal(), general->DateVal());
    EXPECT_EQ(byPosition->TimeVal(), general->TimeVal());
    if (c.seconds >= 0) {
      EXPECT_EQ(byPosition->DateVal(), c.date);
      // For example, 3600 seconds gives 1/24. 25:61:99 gives 93759 seconds, which is more than a
      // day and is kept.
      EXPECT_EQ(byPosition->TimeVal(), c.seconds / 86400.0);
    }

    // The date alone, as a DATE column or a DATETIME read as a date has it.
    const std::string_view text(c.text);
    // substr takes at most ten characters, so a short text such as "" yields all of itself.
    const std::string_view datePart = text.substr(0, 10);
    Date date;
    // When the ten characters read as a server date, the result must match the ISO-format CToD of
    // the same text.
    if (ReadServerDate(datePart, date)) {
      EXPECT_EQ(date, CToD(datePart, DateFormat::iso()));
    }
    // Texts of ten characters or fewer are swapped for an eleven-character one, so every call here
    // passes more than ten characters and must fail.
    EXPECT_FALSE(ReadServerDate(text.size() > 10 ? text : std::string_view("2024-05-01 "), date))
        << "only a text of exactly ten characters";
  }
}
