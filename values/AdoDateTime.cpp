#include "values/AdoDateTime.h"

#include <cmath>

using namespace host;

namespace {
constexpr double kSecondsPerDay = 86400.0;

double dayFraction(std::string_view time) { return Secs(time) / kSecondsPerDay; }

// The number the two digits at p make; negative when either is no digit.
int twoDigits(const char* p) noexcept {
  const unsigned tens = unsigned(p[0] - '0'), ones = unsigned(p[1] - '0');
  return tens < 10 && ones < 10 ? int(tens * 10 + ones) : -1;
}

// The date of "YYYY-MM-DD" at t (10 characters there), or false.
bool dateAt(const char* t, Date& date) noexcept {
  if (t[4] != '-' || t[7] != '-') return false;
  const int century = twoDigits(t), year = twoDigits(t + 2), month = twoDigits(t + 5), day = twoDigits(t + 8);
  if ((century | year | month | day) < 0) return false;
  // As the ISO reading: the year 0, month 0 or day 0 of a zero date, and a day the month
  // lacks, give the empty date.
  date = Date::fromYMD(century * 100 + year, month, day);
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
  const int hours = twoDigits(t + 11), minutes = twoDigits(t + 14), secs = twoDigits(t + 17);
  if ((hours | minutes | secs) < 0 || !dateAt(t, date)) return false;
  seconds = hours * 3600 + minutes * 60 + secs;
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
