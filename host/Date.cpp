#include "host/Date.h"

#include <ctime>
#include <memory>
#include <mutex>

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

constexpr int daysInMonth(int y, int m) noexcept {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

Civil civil(Date d) noexcept { return civilFromDays(int64_t(d.dayNumber()) - kUnixEpochDay); }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// No year, month or day reaches this, so a number read from a date text stops growing here: a
// long run of digits can neither overflow nor wrap round into a valid date.
constexpr int kNoField = 10000;

int addDigit(int value, char c) noexcept { return value < kNoField ? value * 10 + (c - '0') : value; }

// The years that the date-to-text conversion writes; the others are written as the empty date
// is, since four digits cannot hold them and the digits of a negative year are no text.
constexpr bool writable(int year) noexcept { return year >= 1 && year <= 9999; }

// Two-digit years fall in the century starting at this year, as the host's default epoch does.
constexpr int kEpoch = 1900;

}  // namespace

Date Date::fromYMD(int y, int m, int d) noexcept {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return Date();
  return Date(int32_t(daysFromCivil(y, unsigned(m), unsigned(d)) + kUnixEpochDay));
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
    fields_[count_++] = Field{Part(c), i, j - i};
    if (j < pattern_.size() && (pattern_[j] == 'Y' || pattern_[j] == 'M' || pattern_[j] == 'D'))
      separated_ = false;
    i = j;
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

bool DateFormat::readAtPositions(std::string_view text, int (&values)[3]) const {
  for (int k = 0; k < count_; ++k) {
    const Field& f = fields_[k];
    if (f.pos > text.size() || f.width > text.size() - f.pos) return false;
    int v = 0;
    for (const char c : text.substr(f.pos, f.width)) {
      if (!isDigit(c)) return false;
      v = addDigit(v, c);
    }
    if (v >= kNoField) return false;
    values[k] = f.part == Year && f.width <= 2 ? v + kEpoch : v;
  }
  return true;
}

bool DateFormat::readInOrder(std::string_view text, int (&values)[3]) const {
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

Date DateFormat::parse(std::string_view text) const {
  if (count_ < 3) return Date();
  int values[3] = {};
  if (!(separated_ ? readInOrder(text, values) : readAtPositions(text, values))) return Date();
  int y = 0, m = 0, d = 0;
  for (int k = 0; k < count_; ++k)
    (fields_[k].part == Year ? y : fields_[k].part == Month ? m : d) = values[k];
  return Date::fromYMD(y, m, d);
}

namespace {

struct GlobalFormat {
  std::mutex mutex;
  std::shared_ptr<const DateFormat> format = std::make_shared<const DateFormat>("DD.MM.YYYY");
};

GlobalFormat& globalFormat() {
  static GlobalFormat g;
  return g;
}

std::shared_ptr<const DateFormat> currentFormat() {
  GlobalFormat& g = globalFormat();
  std::lock_guard lock(g.mutex);
  return g.format;
}

}  // namespace

std::string GetDateFrmt() { return currentFormat()->pattern(); }

void SetDateFrmt(const std::string& pattern) {
  auto f = std::make_shared<const DateFormat>(pattern);
  GlobalFormat& g = globalFormat();
  std::lock_guard lock(g.mutex);
  g.format = std::move(f);
}

Date CToD(std::string_view text) { return currentFormat()->parse(text); }
Date CToD(std::string_view text, const DateFormat& format) { return format.parse(text); }
std::string DToC(Date d) { return currentFormat()->format(d); }
std::string DToC(Date d, const DateFormat& format) { return format.format(d); }

Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date::fromYMD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace host
