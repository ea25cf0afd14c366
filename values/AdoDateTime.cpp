#include "values/AdoDateTime.h"

#include <cmath>

using namespace host;

namespace {
constexpr double kSecondsPerDay = 86400.0;

double dayFraction(std::string_view time) { return Secs(time) / kSecondsPerDay; }
}  // namespace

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
  value->date_ = CToD(text.substr(0, 10), DateFormat::iso());
  value->time_ = dayFraction(text.size() > 11 ? text.substr(11, 8) : std::string_view());
  RegisterAxit(*value);
  return value;
}
