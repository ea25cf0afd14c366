#pragma once
// The host's DATE: a day number (2415019 is 30 December 1899, 0 is the empty date), and the
// date formats that turn dates into text and back.

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

class Date {
 public:
  static constexpr int32_t kDay18991230 = 2415019;

  constexpr Date() noexcept = default;  // the empty date
  static constexpr Date fromDayNumber(int32_t n) noexcept { return Date(n); }
  // The empty date when the day does not exist.
  static Date fromYMD(int y, int m, int d) noexcept;

  constexpr bool isEmpty() const noexcept { return day_ == 0; }
  constexpr int32_t dayNumber() const noexcept { return day_; }
  int year() const noexcept;
  int month() const noexcept;
  int day() const noexcept;

  constexpr bool operator==(const Date&) const noexcept = default;

 private:
  constexpr explicit Date(int32_t n) noexcept : day_(n) {}
  int32_t day_ = 0;
};

// A date format such as "YYYY-MM-DD", "DD.MM.YYYY" or "MM/DD/YY", parsed once so that
// conversions in a fixed format cost no parsing.
class DateFormat {
 public:
  explicit DateFormat(std::string_view pattern);
  static const DateFormat& iso();  // "YYYY-MM-DD"

  const std::string& pattern() const noexcept { return pattern_; }
  // The empty date, and any date outside years 1 to 9999, gives blanks where digits go.
  std::string format(Date d) const;
  Date parse(std::string_view text) const;  // text that is no valid date gives the empty date

 private:
  enum Part : char { Year = 'Y', Month = 'M', Day = 'D' };
  struct Field {
    Part part;
    std::size_t pos;    // offset in the pattern
    std::size_t width;  // letters in the pattern
  };
  bool readAtPositions(std::string_view text, int (&values)[3]) const;
  bool readInOrder(std::string_view text, int (&values)[3]) const;

  std::string pattern_;
  Field fields_[3]{};
  int count_ = 0;
  bool separated_ = true;  // every field is followed by a non-letter or the end
};

// The process-wide date format; "DD.MM.YYYY" until an application sets another.
std::string GetDateFrmt();
void SetDateFrmt(const std::string& pattern);

// Text <-> date in the process-wide format, or in a given one.
Date CToD(std::string_view text);
Date CToD(std::string_view text, const DateFormat& format);
std::string DToC(Date d);
std::string DToC(Date d, const DateFormat& format);

Date Today();

}  // namespace host
