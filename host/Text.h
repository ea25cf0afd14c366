#pragma once
// The runtime's text, number and time functions. Positions are 1-based; all strings are byte
// strings.
//
// Threads: functions of their arguments (and of the clock), safe from any thread.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/Usual.h"

namespace host {

// Eight characters read at once, the first in the lowest byte, on any machine: what the
// eight-at-a-time digit scans of number and date text take. p must hold eight bytes.
inline uint64_t EightAt(const char* p) noexcept {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The upper case of an ASCII letter; any other byte as it is.
constexpr char UpperChar(char c) noexcept { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Blanks are spaces.
std::string_view AllTrimView(std::string_view s) noexcept;  // a view into s, nothing copied
std::string AllTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string Upper(std::string_view s);  // ASCII letters only; other bytes pass through
std::string Left(std::string_view s, std::size_t n);
std::string Right(std::string_view s, std::size_t n);
std::string SubStr(std::string_view s, std::size_t start, std::size_t n = std::string_view::npos);

// First occurrence of needle in hay, from a 1-based position; 0 when absent or needle is empty.
std::size_t At(std::string_view needle, std::string_view hay, std::size_t from = 1);
std::size_t AtC(std::string_view needle, std::string_view hay);  // ignoring ASCII case
std::size_t RAt(std::string_view needle, std::string_view hay);
std::string StrTran(std::string_view s, std::string_view find, std::string_view replace);

// Text to number: LONG when the text is an integer that fits 32 bits, INT64 when it fits 64
// bits, FLOAT otherwise (with the decimals it was written with). Leading blanks and a sign are
// accepted; reading stops at the first character that cannot continue the number; text that
// is no number gives 0.
Usual Val(std::string_view text);
// Val(text).asFloat(), without making the value: what a column shown with its own decimals reads.
double ValFloat(std::string_view text) noexcept;
// A FLOAT of the value with the given display length and decimals.
Usual FloatFormat(const Usual& value, int length, int decimals);

// Any value as text, the one general conversion of the runtime: ".T."/".F.", numbers in
// decimal, dates in the process-wide format, "NIL".
std::string AsString(const Usual& value);
// Whether a value is empty: NIL, blank text, zero, FALSE, the empty date, an empty array, no
// object, the empty symbol.
bool Empty(const Usual& value);

std::string Hex32(uint32_t value);          // eight upper-case hexadecimal digits
std::string TypeString(uint32_t typeCode);  // "LONGINT", "STRING", ...
std::string ErrString(uint32_t genCode);    // message text of a general error code

// Seconds since midnight of a text hh:mm:ss (hours, minutes and seconds are read at their
// positions, a missing part counts 0), and seconds written back as hh:mm:ss, rounded to the
// nearest second and taken modulo one day.
int32_t Secs(std::string_view time);
std::string TString(double seconds);
std::string Time();  // the current local time as hh:mm:ss

// The runtime's version text.
std::string Version();

}  // namespace host
