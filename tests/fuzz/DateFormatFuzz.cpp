// Date formats under random patterns: reading any text gives a real date or the empty date; the
// reader a compact pattern gets of its own agrees with the general one; a date written under a
// pattern that can carry every date reads back as the same date; the process-wide format converts
// as the same format given explicitly.
#include <cstdlib>
#include <iterator>
#include <string>

#include "FuzzInput.h"
#include "host/Host.h"

namespace {

// Whether the text a pattern writes gives back every date of years 1 to 9999: each part once, a
// year of four digits or more (fewer lose the century), a month and a day of two or more (one
// digit loses the tens), no digit among the pattern's own characters (it would join a field's
// digits) and nothing but blanks in front of the first field (other text there is no date).
bool carriesEveryDate(std::string_view pattern) {
  if (pattern.find_first_of("0123456789") != std::string_view::npos) return false;
  bool seen[3] = {};
  int fields = 0;
  for (std::size_t i = 0; i < pattern.size() && fields < 3;) {
    const char c = pattern[i];
    const int part = c == 'Y' ? 0 : c == 'M' ? 1 : c == 'D' ? 2 : -1;
    if (part < 0) {
      if (fields == 0 && c != ' ') return false;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < pattern.size() && pattern[j] == c) ++j;
    if (seen[part] || j - i < (part == 0 ? 4u : 2u)) return false;
    seen[part] = true;
    ++fields;
    i = j;
  }
  return fields == 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const host::DateFormat format(in.text());
  const std::string_view text = in.text();
  const host::Date parsed = format.parse(text);
  if (!parsed.isEmpty() && (parsed.year() < 1 || parsed.year() > 9999)) std::abort();

  // A blank in front of the pattern and of the text changes no date, and such a pattern is never
  // compact: its date comes from the general reader.
  if (host::DateFormat(" " + format.pattern()).parse(" " + std::string(text)) != parsed) std::abort();

  // Any day number, valid or not, is written without crashing, as long as the pattern.
  const int32_t day =
      int32_t(in.choose(256) << 24 | in.choose(256) << 16 | in.choose(256) << 8 | in.choose(256));
  if (format.format(host::Date::fromDayNumber(day)).size() != format.pattern().size()) std::abort();
  if (carriesEveryDate(format.pattern())) {
    const int32_t first = host::Date::fromYMD(1, 1, 1).dayNumber();
    const uint32_t span = uint32_t(host::Date::fromYMD(9999, 12, 31).dayNumber() - first) + 1;
    const host::Date any = host::Date::fromDayNumber(first + int32_t(uint32_t(day) % span));
    if (format.parse(format.format(any)) != any) std::abort();
    if (!parsed.isEmpty() && format.parse(format.format(parsed)) != parsed) std::abort();
  }

  // The process-wide format, one of a few: every pattern set process-wide stays allocated, so
  // setting each input's own would grow the fuzzer without end.
  static const char* const kPatterns[] = {"DD.MM.YYYY", "YYYY-MM-DD", "MM/DD/YY",
                                          "YYYYMMDD",   "D.M.YYYY",   "  dd-mm-yyyy"};
  const char* const global = kPatterns[in.choose(std::size(kPatterns))];
  host::SetDateFrmt(global);
  const host::DateFormat same(global);
  if (host::GetDateFrmt() != same.pattern()) std::abort();
  if (host::CToD(text) != same.parse(text) || host::DToC(parsed) != same.format(parsed)) std::abort();
  return 0;
}
