#include "values/AdoDateTime.h"

#include <cmath>

using namespace host;

namespace {
constexpr double kSecondsPerDay = 86400.0;

double dayFraction(std::string_view time) { return Secs(time) / kSecondsPerDay; }

// The digit at p as a number; above 9 for any other character.
unsigned digit(const char* p) noexcept { return unsigned(p[0] - '0'); }
// Whether every one of the numbers digit() gave is a digit's: a number above 9 has a bit of 16
// or more set either in itself or, from 10 to 15, once 6 is added.
template <class... D>
bool allDigits(D... d) noexcept {
  return ((((d + 6) | d) | ...) < 16);
}

// The date of "YYYY-MM-DD" at t (10 characters there), or false.
bool dateAt(const char* t, Date& date) noexcept {
  const unsigned y0 = digit(t), y1 = digit(t + 1), y2 = digit(t + 2), y3 = digit(t + 3), m0 = digit(t + 5),
                 m1 = digit(t + 6), d0 = digit(t + 8), d1 = digit(t + 9);
  if (!allDigits(y0, y1, y2, y3, m0, m1, d0, d1) || t[4] != '-' || t[7] != '-') return false;
  // As the ISO reading: the year 0, month 0 or day 0 of a zero date, and a day the month
  // lacks, give the empty date.
  date = Date::fromYMD(int(y0 * 1000 + y1 * 100 + y2 * 10 + y3), int(m0 * 10 + m1), int(d0 * 10 + d1));
  return true;
}

// The server's "YYYY-MM-DD hh:mm:ss" of a DATETIME or TIMESTAMP, whatever follows it (a
// fraction of a second, which the general reading does not look at either), read by position:
// the date and the seconds the general reading gives that text, hours, minutes and seconds
// taken as they stand (beyond their usual ranges too, as Secs takes them). False for any other
// text.
bool readServerDateTime(std::string_view text, Date& date, int32_t& seconds) noexcept {
  if (text.size() < 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return false;
  const char* const t = text.data();
  const unsigned h0 = digit(t + 11), h1 = digit(t + 12), m0 = digit(t + 14), m1 = digit(t + 15), s0 = digit(t + 17),
                 s1 = digit(t + 18);
  if (!allDigits(h0, h1, m0, m1, s0, s1) || !dateAt(t, date)) return false;
  seconds = int32_t((h0 * 10 + h1) * 3600 + (m0 * 10 + m1) * 60 + s0 * 10 + s1);
  return true;
}
}  // namespace

bool ReadServerDate(std::string_view text, Date& date) noexcept { return text.size() == 10 && dateAt(text.data(), date); }

const ClassInfo& AdoDateTime::Class() {
  static const ClassInfo& info =
      ClassBuilder<AdoDateTime>("ADODATETIME", &Object::Class())
          .init(&AdoDateTime::Init)
          .method("AXIT", &AdoDateTime::Axit)
          .access("DATEVAL", [](AdoDateTime& o) { return o.DateVal(); })
          .access("TIMESTRING", [](AdoDateTime& o) { return o.TimeString(); })
          .access("TIMEVAL", [](AdoDateTime& o) { return o.TimeVal(); })
          .assign("DATEVAL", [](AdoDateTime& o, Date v) { return o.DateVal(v); })
          .assign("TIMESTRING", [](AdoDateTime& o, std::string_view v) { return o.TimeString(v); })
          .assign("TIMEVAL", [](AdoDateTime& o, double v) { return o.TimeVal(v); })
          .method("ASSTRING", &AdoDateTime::AsString)
          .method("ASREAL8", &AdoDateTime::AsReal8)
          .method("ASSQLSTRING", &AdoDateTime::AsSQLString)
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoDateTime::Class);
}

void AdoDateTime::Init(const Usual& datePart, const Usual& timePart) {
  if (datePart.isNumeric()) {
    const double count = datePart.asFloat();
    const double days = std::trunc(count);
    // Beyond the host's date range a day count names no date.
    if (days > 0 && days < 1e7) date_ = Date::fromDayNumber(int32_t(days) + Date::kDay18991230);
    time_ = count - days;
  } else if (datePart.type() == UsualType::Date) {
    date_ = datePart.asDate();
    time_ = timePart.isString() ? dayFraction(timePart.asStringView()) : 0.0;
  } else if (datePart.isString()) {
    const std::string_view text = datePart.asStringView();
    date_ = CToD(text.substr(0, 10), DateFormat::iso());
    time_ = dayFraction(text.size() > 11 ? text.substr(11, 8) : std::string_view());
  }
  RegisterAxit(*this);
}

void AdoDateTime::Axit() {
  if (!CollectorRunning()) UnRegisterAxit(*this);
  time_ = 0.0;
}

Date AdoDateTime::DateVal() const { return date_; }
double AdoDateTime::TimeVal() const { return time_; }
std::string AdoDateTime::TimeString() const { return TString(kSecondsPerDay * time_); }

Date AdoDateTime::DateVal(Date value) { return date_ = value; }
double AdoDateTime::TimeVal(double value) { return time_ = value; }

std::string AdoDateTime::TimeString(std::string_view time) {
  time_ = dayFraction(time);
  return TimeString();
}

std::string AdoDateTime::AsString() const { return DToC(date_) + " " + TimeString(); }
std::string AdoDateTime::AsSQLString() const { return DToC(date_, DateFormat::iso()) + " " + TimeString(); }

double AdoDateTime::AsReal8() const {
  const double days = date_.isEmpty() ? 0.0 : double(date_.dayNumber() - Date::kDay18991230);
  return days + time_;
}

// What Init does with SQL text, without first making the text a host string: a recordset makes
// one of these per DATETIME value it converts.
Ref<AdoDateTime> TextToAdoDateTime(std::string_view text) {
  Ref<AdoDateTime> value(new AdoDateTime());
  int32_t seconds;
  if (readServerDateTime(text, value->date_, seconds)) {
    value->time_ = seconds / kSecondsPerDay;
  } else {
    value->date_ = CToD(text.substr(0, 10), DateFormat::iso());
    value->time_ = dayFraction(text.size() > 11 ? text.substr(11, 8) : std::string_view());
  }
  RegisterAxit(*value);
  return value;
}
