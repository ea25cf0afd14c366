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
// conversions in a fixed format cost no parsing. A format never changes once made, so one format
// may serve any number of threads at once.
class DateFormat {
 public:
  explicit DateFormat(std::string_view pattern);
  static const DateFormat& iso();  // "YYYY-MM-DD"

  const std::string& pattern() const noexcept { return pattern_; }
  // The empty date, and any date outside years 1 to 9999, gives blanks where digits go.
  std::string format(Date d) const;
  // Text that is no valid date gives the empty date.
  Date parse(std::string_view text) const noexcept { return reader_(*this, text); }

 private:
  enum Part : char { Year = 'Y', Month = 'M', Day = 'D' };
  struct Field {
    Part part;
    std::size_t pos;    // offset in the pattern
    std::size_t width;  // letters in the pattern
  };
  enum class Read : char { Done, Failed, NotLaidOut };
  // The fields' numbers in pattern order, then a 0 that stands for a part the pattern lacks.
  using Values = int[4];
  using Reader = Date (*)(const DateFormat&, std::string_view) noexcept;

  // Chosen when the format is made: a compact pattern (fields of two or four letters, one
  // character between them, nothing before) has a reader of its own with every position fixed.
  // Hidden: no program outside the library may replace them, so the library's calls among them
  // are direct and may be inlined.
  [[gnu::visibility("hidden")]] static Date readAny(const DateFormat& f, std::string_view text) noexcept;
  template <std::size_t W0, std::size_t W1, std::size_t W2>
  [[gnu::visibility("hidden")]] static Date readCompact(const DateFormat& f, std::string_view text) noexcept;
  [[gnu::visibility("hidden")]] Date dateOf(const Values& values) const noexcept;
  [[gnu::visibility("hidden")]] Read readLaidOut(std::string_view text, Values& values) const noexcept;
  [[gnu::visibility("hidden")]] bool readAtPositions(std::string_view text, Values& values) const noexcept;
  [[gnu::visibility("hidden")]] bool readInOrder(std::string_view text, Values& values) const noexcept;

  std::string pattern_;
  Field fields_[3]{};
  int count_ = 0;
  bool separated_ = true;                         // every field is followed by a non-letter or the end
  unsigned char year_ = 3, month_ = 3, day_ = 3;  // where each part is in Values
  Reader reader_ = readAny;
};

// The process-wide date format; "DD.MM.YYYY" until an application sets another. Reading it takes
// no lock. Every distinct pattern ever set stays allocated until the process ends (setting the
// same few patterns again and again costs nothing more).
std::string GetDateFrmt();
void SetDateFrmt(const std::string& pattern);

// Text <-> date in the process-wide format, or in a given one.
Date CToD(std::string_view text);
inline Date CToD(std::string_view text, const DateFormat& format) { return format.parse(text); }
std::string DToC(Date d);
inline std::string DToC(Date d, const DateFormat& format) { return format.format(d); }

Date Today();

}  // namespace host
