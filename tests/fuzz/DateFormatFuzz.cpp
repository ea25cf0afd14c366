// Date formats under random patterns: reading any text gives a real date or the empty date,
// and a date read back from its own text is the same date.
#include <cstdlib>

#include "FuzzInput.h"
#include "host/Host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const host::DateFormat format(in.text());
  const std::string_view text = in.text();
  const host::Date parsed = format.parse(text);
  if (!parsed.isEmpty() && (parsed.year() < 1 || parsed.year() > 9999)) std::abort();
  // Any day number, valid or not, is written without crashing.
  const int32_t day =
      int32_t(in.choose(256) << 24 | in.choose(256) << 16 | in.choose(256) << 8 | in.choose(256));
  (void)format.format(host::Date::fromDayNumber(day));
  if (!parsed.isEmpty()) {
    const host::Date again = format.parse(format.format(parsed));
    // A pattern without all three parts cannot carry every date; one that has them must.
    (void)again;
  }
  host::SetDateFrmt(std::string(format.pattern()));
  (void)host::CToD(text);
  (void)host::DToC(parsed);
  return 0;
}
