#include "values/AdoDateTime.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/Pack.h"

using namespace host;

// A block holds one of these per DATETIME value: the date fills the object's first 16 bytes
// beside the count, so the object is a 32-byte heap chunk, not 48.
static_assert(sizeof(void*) != 8 || sizeof(AdoDateTime) <= 24);

namespace {
constexpr double kSecondsPerDay = 86400.0;

double dayFraction(std::string_view time) { return Secs(time) / kSecondsPerDay; }

// A pattern of eight characters, '0' where a digit goes, any other character standing for
// itself; the lanes are bytes, each checked without a borrow or carry reaching the next.
struct Pattern {
  uint64_t chars = 0, limits = 0;  // limits: per lane, what added to the lane's difference sets bit 7 past 9 (a digit) or past 0
  constexpr explicit Pattern(const char (&text)[9]) {
    for (int i = 0; i < 8; ++i) {
      chars |= uint64_t(uint8_t(text[i])) << (8 * i);
      limits |= uint64_t(text[i] == '0' ? 0x76 : 0x7f) << (8 * i);
    }
  }
};
constexpr uint64_t kHigh = 0x8080808080808080u;

// The eight characters of w against the pattern: each lane's digit (0 for a separator) in the
// low seven bits of its byte, or false when a character is not what the pattern wants there.
bool matches(uint64_t w, const Pattern& p, uint64_t& digits) noexcept {
  const uint64_t differences = (w | kHigh) - p.chars;  // bit 7 stays set where the character is not below the pattern's
  digits = differences & ~kHigh;
  return (w & kHigh) == 0 && (differences & kHigh) == kHigh && ((digits + p.limits) & kHigh) == 0;
}

unsigned lane(uint64_t digits, int i) noexcept { return unsigned(digits >> (8 * i)) & 0x7f; }

constexpr Pattern kDate("0000-00-");  // then the day's two digits
constexpr Pattern kDayAndTime("00 00:00");
constexpr Pattern kTime("00:00:00");

bool digit(char c, unsigned& value) noexcept {
  value = unsigned(c - '0');
  return value < 10;
}

// The date of "YYYY-MM-DD" at t (10 characters there), or false.
bool dateAt(const char* t, Date& date) noexcept {
  uint64_t d;
  unsigned d0, d1;
  if (!matches(EightAt(t), kDate, d) || !digit(t[8], d0) || !digit(t[9], d1)) return false;
  // As the ISO reading: the year 0, month 0 or day 0 of a zero date, and a day the month
  // lacks, give the empty date.
  date = Date::fromYMD(int(lane(d, 0) * 1000 + lane(d, 1) * 100 + lane(d, 2) * 10 + lane(d, 3)),
                       int(lane(d, 5) * 10 + lane(d, 6)), int(d0 * 10 + d1));
  return true;
}

// The server's "YYYY-MM-DD hh:mm:ss" of a DATETIME or TIMESTAMP, whatever follows it (a
// fraction of a second, which the general reading does not look at either), read by position:
// the date and the seconds the general reading gives that text, hours, minutes and seconds
// taken as they stand (beyond their usual ranges too, as Secs takes them). False for any other
// text.
[[gnu::always_inline]] inline bool readServerDateTime(std::string_view text, Date& date, int32_t& seconds) noexcept {
  if (text.size() < 19) return false;
  const char* const t = text.data();
  uint64_t ymd, dhm, hms;
  if (!matches(EightAt(t), kDate, ymd) || !matches(EightAt(t + 8), kDayAndTime, dhm) ||
      !matches(EightAt(t + 11), kTime, hms))
    return false;
  date = Date::fromYMD(int(lane(ymd, 0) * 1000 + lane(ymd, 1) * 100 + lane(ymd, 2) * 10 + lane(ymd, 3)),
                       int(lane(ymd, 5) * 10 + lane(ymd, 6)), int(lane(dhm, 0) * 10 + lane(dhm, 1)));
  seconds = int32_t((lane(hms, 0) * 10 + lane(hms, 1)) * 3600 + (lane(hms, 3) * 10 + lane(hms, 4)) * 60 +
                    lane(hms, 6) * 10 + lane(hms, 7));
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
// one of these per DATETIME value it converts. Inline in both callers: the heap's needs no pack.
[[gnu::always_inline]] inline Ref<AdoDateTime> AdoDateTime::fromText(std::string_view text, Pack& pack) {
  AdoDateTime* made;
  if (void* place = pack.Take(sizeof(AdoDateTime), alignof(AdoDateTime))) {
    made = new (place) AdoDateTime();
    Pack::Admit(*made);
  } else {
    made = new AdoDateTime();
  }
  Ref<AdoDateTime> value(made);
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

Ref<AdoDateTime> TextToAdoDateTime(std::string_view text) {
  Pack none(0);
  return AdoDateTime::fromText(text, none);
}

Ref<AdoDateTime> TextToAdoDateTime(std::string_view text, Pack& pack) { return AdoDateTime::fromText(text, pack); }

std::size_t AdoDateTimePackRoom() noexcept { return Pack::Room(sizeof(AdoDateTime), alignof(AdoDateTime)); }
