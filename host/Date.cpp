#include "host/Date.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "host/NoDestructor.h"

namespace host {

namespace {

// Day number of 1 January 1970 (the civil-day algorithms below count from there).
constexpr int32_t kUnixEpochDay = 2440588;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

struct Civil {
  int y, m, d;
};

constexpr Civil civilFromDays(int64_t z) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {int(y + (m <= 2)), int(m), int(d)};
}

static_assert(daysFromCivil(1899, 12, 30) + kUnixEpochDay == Date::kDay18991230);

constexpr bool isLeap(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// At namespace scope, so that these are tables in the binary rather than built per call.
constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days from 1 March to the first of each month, January and February counted in the year
// before: a year's leap day then comes last, and no month needs a correction for it.
constexpr int32_t kDaysBeforeMonth[] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

// The day number of a date known to exist: the general civil-day algorithm above, with no era
// split (years from 1 on keep every step unsigned and within 32 bits) and its month arithmetic
// a table.
constexpr int32_t dayNumberOf(int y, int m, int d) noexcept {
  const unsigned yy = unsigned(y) - (m <= 2);
  return int32_t(yy * 365 + yy / 4 - yy / 100 + yy / 400) + kDaysBeforeMonth[m - 1] + d +
         (kUnixEpochDay - 719468 - 1);
}

static_assert(dayNumberOf(1899, 12, 30) == Date::kDay18991230);
static_assert(dayNumberOf(1, 1, 1) == daysFromCivil(1, 1, 1) + kUnixEpochDay);
static_assert(dayNumberOf(2024, 2, 29) == daysFromCivil(2024, 2, 29) + kUnixEpochDay);
static_assert(dayNumberOf(9999, 12, 31) == daysFromCivil(9999, 12, 31) + kUnixEpochDay);

constexpr bool exists(int y, int m, int d) noexcept {
  if (unsigned(y) - 1u > 9998u || unsigned(m) - 1u > 11u || d < 1) return false;
  // Whether the year is a leap year matters for one day only.
  return d <= kDaysInMonth[m - 1] || (m == 2 && d == 29 && isLeap(y));
}

Civil civil(Date d) noexcept { return civilFromDays(int64_t(d.dayNumber()) - kUnixEpochDay); }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// No year, month or day reaches this, so a number read from a date text stops growing here: a
// long run of digits can neither overflow nor wrap round into a valid date.
constexpr int kNoField = 10000;

int addDigit(int value, char c) noexcept { return value < kNoField ? value * 10 + (c - '0') : value; }

// The number that width digits at p make, or -1 when one of them is no digit. Up to four digits
// (all that a year, month or day needs) are read unrolled, wider fields through addDigit.
[[gnu::always_inline]] inline int digitsAt(const char* p, std::size_t width) noexcept {
  auto at = [p](std::size_t i) { return unsigned(static_cast<unsigned char>(p[i])) - '0'; };
  auto anyNoDigit = [](auto... d) { return ((d > 9) | ...); };  // one test, not one branch each
  switch (width) {
    case 1:
      return at(0) > 9 ? -1 : int(at(0));
    case 2:
      if (anyNoDigit(at(0), at(1))) return -1;
      return int(at(0) * 10 + at(1));
    case 3:
      if (anyNoDigit(at(0), at(1), at(2))) return -1;
      return int(at(0) * 100 + at(1) * 10 + at(2));
    case 4:
      if (anyNoDigit(at(0), at(1), at(2), at(3))) return -1;
      return int(at(0) * 1000 + at(1) * 100 + at(2) * 10 + at(3));
    default: {
      int v = 0;
      for (std::size_t i = 0; i < width; ++i) {
        if (at(i) > 9) return -1;
        v = addDigit(v, p[i]);
      }
      return v;
    }
  }
}

// The years that the date-to-text conversion writes; the others are written as the empty date
// is, since four digits cannot hold them and the digits of a negative year are no text.
constexpr bool writable(int year) noexcept { return year >= 1 && year <= 9999; }

// The epoch: two-digit years fall in the century starting at this year.
constexpr int kEpoch = 1900;

}  // namespace

Date Date::fromYMD(int y, int m, int d) noexcept {
  return exists(y, m, d) ? Date(dayNumberOf(y, m, d)) : Date();
}

int Date::year() const noexcept { return isEmpty() ? 0 : civil(*this).y; }
int Date::month() const noexcept { return isEmpty() ? 0 : civil(*this).m; }
int Date::day() const noexcept { return isEmpty() ? 0 : civil(*this).d; }

DateFormat::DateFormat(std::string_view pattern) : pattern_(pattern) {
  for (char& c : pattern_)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (std::size_t i = 0; i < pattern_.size() && count_ < 3;) {
    const char c = pattern_[i];
    if (c != 'Y' && c != 'M' && c != 'D') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < pattern_.size() && pattern_[j] == c) ++j;
    (c == 'Y' ? year_ : c == 'M' ? month_ : day_) = static_cast<unsigned char>(count_);
    fields_[count_++] = Field{Part(c), i, j - i};
    if (j < pattern_.size() && (pattern_[j] == 'Y' || pattern_[j] == 'M' || pattern_[j] == 'D'))
      separated_ = false;
    i = j;
  }
  const auto compact = [this](int k) {
    const Field& f = fields_[k];
    const std::size_t pos = k == 0 ? 0 : fields_[k - 1].pos + fields_[k - 1].width + 1;
    return f.pos == pos && (f.width == 2 || f.width == 4);
  };
  if (count_ == 3 && separated_ && compact(0) && compact(1) && compact(2)) {
    static constexpr Reader kCompact[2][2][2] = {
        {{readCompact<2, 2, 2>, readCompact<2, 2, 4>}, {readCompact<2, 4, 2>, readCompact<2, 4, 4>}},
        {{readCompact<4, 2, 2>, readCompact<4, 2, 4>}, {readCompact<4, 4, 2>, readCompact<4, 4, 4>}}};
    reader_ = kCompact[fields_[0].width == 4][fields_[1].width == 4][fields_[2].width == 4];
  }
}

const DateFormat& DateFormat::iso() {
  static const DateFormat f("YYYY-MM-DD");
  return f;
}

std::string DateFormat::format(Date d) const {
  std::string out = pattern_;
  const Civil c = d.isEmpty() ? Civil{0, 0, 0} : civil(d);
  const bool blank = !writable(c.y);
  for (int k = 0; k < count_; ++k) {
    const Field& f = fields_[k];
    int value = f.part == Year ? c.y : f.part == Month ? c.m : c.d;
    for (std::size_t w = f.width; w-- > 0;) {
      out[f.pos + w] = blank ? ' ' : char('0' + value % 10);
      value /= 10;
    }
  }
  return out;
}

[[gnu::always_inline]] inline DateFormat::Read DateFormat::readLaidOut(std::string_view text,
                                                                       Values& values) const noexcept {
  // Text laid out as the pattern is, each field's digits at its place with no digit before or
  // after them, holds exactly the runs the in-order reader would find there; those texts (nearly
  // all that a server or an application writes) are read by position, the others in order.
  const std::size_t end = fields_[2].pos + fields_[2].width;
  if (text.size() < end || (text.size() > end && isDigit(text[end]))) return Read::NotLaidOut;
  const char* const t = text.data();
  std::size_t i = 0;
  for (; i < fields_[0].pos; ++i)
    if (t[i] != ' ') return Read::NotLaidOut;  // the in-order reader decides on anything else
  for (int k = 0; k < 3; ++k) {
    const Field& f = fields_[k];
    for (; i < f.pos; ++i)
      if (isDigit(t[i])) return Read::NotLaidOut;
    const int v = digitsAt(t + f.pos, f.width);
    if (v < 0) return Read::NotLaidOut;
    if (v >= kNoField) return Read::Failed;
    values[k] = f.part == Year && f.width <= 2 ? v + kEpoch : v;
    i = f.pos + f.width;
  }
  return Read::Done;
}

bool DateFormat::readAtPositions(std::string_view text, Values& values) const noexcept {
  for (int k = 0; k < count_; ++k) {
    const Field& f = fields_[k];
    if (f.pos > text.size() || f.width > text.size() - f.pos) return false;
    const int v = digitsAt(text.data() + f.pos, f.width);
    if (v < 0 || v >= kNoField) return false;
    values[k] = f.part == Year && f.width <= 2 ? v + kEpoch : v;
  }
  return true;
}

bool DateFormat::readInOrder(std::string_view text, Values& values) const noexcept {
  // Numbers are read in order, each a run of digits, whatever separates them: "1.5.2024"
  // reads as well as "01.05.2024".
  std::size_t i = 0;
  for (int k = 0; k < count_; ++k) {
    while (i < text.size() && !isDigit(text[i])) {
      if (text[i] != ' ' && k == 0) return false;  // leading non-blank garbage
      ++i;
    }
    const std::size_t start = i;
    int v = 0;
    while (i < text.size() && isDigit(text[i])) v = addDigit(v, text[i++]);
    if (i == start || v >= kNoField) return false;
    values[k] = fields_[k].part == Year && i - start <= 2 && fields_[k].width <= 2 ? v + kEpoch : v;
  }
  return true;
}

[[gnu::always_inline]] inline Date DateFormat::dateOf(const Values& values) const noexcept {
  const int y = values[year_], m = values[month_], d = values[day_];
  return exists(y, m, d) ? Date::fromDayNumber(dayNumberOf(y, m, d)) : Date();
}

Date DateFormat::readAny(const DateFormat& f, std::string_view text) noexcept {
  if (f.count_ < 3) return Date();
  Values values = {};
  if (f.separated_) {
    const Read laidOut = f.readLaidOut(text, values);
    if (laidOut == Read::Failed || (laidOut == Read::NotLaidOut && !f.readInOrder(text, values)))
      return Date();
  } else if (!f.readAtPositions(text, values)) {
    return Date();
  }
  return f.dateOf(values);
}

template <std::size_t W0, std::size_t W1, std::size_t W2>
Date DateFormat::readCompact(const DateFormat& f, std::string_view text) noexcept {
  // readLaidOut with the positions known when compiled; any text not laid out goes to readAny.
  constexpr std::size_t kGap0 = W0, kPos1 = kGap0 + 1, kGap1 = kPos1 + W1, kPos2 = kGap1 + 1,
                        kEnd = kPos2 + W2;
  const char* const t = text.data();
  if (text.size() >= kEnd && (text.size() == kEnd || !isDigit(t[kEnd])) && !isDigit(t[kGap0]) &&
      !isDigit(t[kGap1])) {
    Values values = {digitsAt(t, W0), digitsAt(t + kPos1, W1), digitsAt(t + kPos2, W2)};
    if ((values[0] | values[1] | values[2]) >= 0) {  // no field was short of a digit
      if constexpr (W0 == 2) values[0] += f.fields_[0].part == Year ? kEpoch : 0;
      if constexpr (W1 == 2) values[1] += f.fields_[1].part == Year ? kEpoch : 0;
      if constexpr (W2 == 2) values[2] += f.fields_[2].part == Year ? kEpoch : 0;
      return f.dateOf(values);
    }
  }
  return readAny(f, text);
}

namespace {

// The process-wide format is read on every conversion without a format, from any thread, while
// another thread may set a new one. Formats never change once made, so a reader needs only the
// pointer, loaded once; what it must never see is a format freed under it. Freeing one safely
// would mean knowing that no reader still holds it: a count, or a per-thread epoch, on every
// conversion, an atomic write or a fence each time. Instead every format made process-wide stays
// allocated until the process ends, one per distinct pattern: an application switching among the
// same few patterns, as applications do, reuses them and allocates nothing more.
class GlobalFormats {
 public:
  static GlobalFormats& instance() {
    // A thread still converting while the process exits must find it intact.
    static NoDestructor<GlobalFormats> formats;
    return *formats;
  }

  void set(std::string_view pattern) {
    auto made = std::make_unique<const DateFormat>(pattern);  // the parse needs no lock
    std::lock_guard lock(mutex_);
    publish(std::move(made));
  }

  // The format in force; null until the first set or conversion.
  static const DateFormat* published() noexcept { return current_.load(std::memory_order_acquire); }

  static const DateFormat& current() {
    const DateFormat* f = published();
    return f ? *f : instance().installDefault();
  }

 private:
  // The first reader installs the default, under the lock, unless a set came first. Kept out of
  // line so that the readers' path stays a load and a call.
  [[gnu::noinline, gnu::cold]] const DateFormat& installDefault() {
    std::lock_guard lock(mutex_);
    if (const DateFormat* f = current_.load(std::memory_order_relaxed)) return *f;
    return publish(std::make_unique<const DateFormat>("DD.MM.YYYY"));
  }

  // Called with the lock held.
  const DateFormat& publish(std::unique_ptr<const DateFormat> made) {
    auto [at, added] = byPattern_.try_emplace(made->pattern(), nullptr);
    if (added) at->second = std::move(made);
    current_.store(at->second.get(), std::memory_order_release);
    return *at->second;
  }

  std::mutex mutex_;
  // Keyed by each format's own (upper-cased) pattern, which lives as long as the format.
  std::unordered_map<std::string_view, std::unique_ptr<const DateFormat>> byPattern_;
  static constinit inline std::atomic<const DateFormat*> current_{nullptr};
};

}  // namespace

std::string GetDateFrmt() { return GlobalFormats::current().pattern(); }

void SetDateFrmt(const std::string& pattern) { GlobalFormats::instance().set(pattern); }

namespace {
[[gnu::noinline, gnu::cold]] Date firstCToD(std::string_view text) {
  return GlobalFormats::current().parse(text);
}
}  // namespace

Date CToD(std::string_view text) {
  // Both ways end in a jump, so the common one needs no frame of its own.
  if (const DateFormat* f = GlobalFormats::published()) [[likely]]
    return f->parse(text);
  return firstCToD(text);
}
std::string DToC(Date d) { return GlobalFormats::current().format(d); }

Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date::fromYMD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace host
