#include "host/Text.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>

#include "host/Array.h"
#include "host/ClassInfo.h"
#include "host/Object.h"

namespace host {

namespace {
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
}  // namespace

std::string_view AllTrimView(std::string_view s) noexcept {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string AllTrim(std::string_view s) { return std::string(AllTrimView(s)); }

std::string RTrim(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string Left(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }
std::string Right(std::string_view s, std::size_t n) {
  return std::string(n >= s.size() ? s : s.substr(s.size() - n));
}

std::string SubStr(std::string_view s, std::size_t start, std::size_t n) {
  if (start < 1 || start > s.size()) return {};
  return std::string(s.substr(start - 1, n));
}

std::size_t At(std::string_view needle, std::string_view hay, std::size_t from) {
  if (needle.empty() || from < 1 || from > hay.size()) return 0;
  const auto pos = hay.find(needle, from - 1);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

std::size_t AtC(std::string_view needle, std::string_view hay) { return At(Upper(needle), Upper(hay)); }

std::size_t RAt(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  const auto pos = hay.rfind(needle);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

std::string StrTran(std::string_view s, std::string_view find, std::string_view replace) {
  if (find.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t pos; (pos = s.find(find, at)) != std::string_view::npos; at = pos + find.size()) {
    out.append(s.substr(at, pos - at));
    out.append(replace);
  }
  out.append(s.substr(at));
  return out;
}

namespace {

constexpr std::size_t kExactDigits = 19;                // any 19 digits fit 64 bits
constexpr uint64_t kExactMantissa = uint64_t(1) << 53;  // every integer up to here is a double
constexpr int kExponentCap = 100000;                    // far past any double's exponent

// The powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = int(std::size(kExactPowers)) - 1;

// An exact mantissa times or divided by an exact power of ten is one correctly rounded IEEE
// operation, so it is the double that from_chars would give; that holds only where doubles are
// computed in double precision.
constexpr bool kExactArithmetic = std::numeric_limits<double>::is_iec559 && FLT_EVAL_METHOD == 0;

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// How many of the eight characters, from the first, are digits. A lane holds a digit when its high
// half is 3 and stays 3 with 6 added; only a lane that holds no digit can carry into the next, so
// the first such lane is found exactly.
unsigned leadingDigits(uint64_t w) noexcept {
  constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u;
  const uint64_t notDigit = ((w & kHighHalves) | (((w + 0x0606060606060606u) & kHighHalves) >> 4)) ^ 0x3333333333333333u;
  return notDigit ? unsigned(std::countr_zero(notDigit)) / 8 : 8;
}

// The number the first n (1 to 8) characters of w make, all of them digits: the rest are shifted
// out, zeros taking the leading places, and the lanes are then combined in pairs, fours, eights.
uint64_t digitsValue(uint64_t w, unsigned n) noexcept {
  uint64_t v = (w - 0x3030303030303030u) << (8 * (8 - n));
  v = v * 10 + (v >> 8);
  return ((v & 0x000000FF000000FFu) * (100 + (uint64_t(1000000) << 32)) +
          ((v >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t(10000) << 32))) >>
         32;
}

// The digits from p on, added to the mantissa as one at a time would (it wraps past 19 digits
// the same way): eight at a time while eight characters are left to read, which pays off in the
// long runs of a DOUBLE's digits, then one at a time.
[[gnu::always_inline]] inline const char* gatherDigits(const char* p, const char* end, uint64_t& mantissa) noexcept {
  while (end - p >= 8) {
    const uint64_t w = EightAt(p);
    const unsigned n = leadingDigits(w);
    if (n == 0) return p;
    mantissa = mantissa * kPowersOfTen[n] + digitsValue(w, n);
    p += n;
    if (n < 8) return p;
  }
  for (; p != end && isDigit(*p); ++p) mantissa = mantissa * 10 + unsigned(*p - '0');
  return p;
}

}  // namespace

namespace {

// What a number text reads as: an integer (which Val makes a LONG or an INT64), or a double with
// the length and decimals it was written with.
struct NumberText {
  bool integer = true;
  int64_t n = 0;
  double d = 0.0;
  int length = 0, decimals = 0;
};

[[gnu::always_inline]] inline NumberText readNumber(std::string_view text) noexcept {
  // One pass gathers the digits, the decimals and the exponent as it checks the form; integers
  // are then complete, and most decimals are one multiplication or division away. Only more
  // digits than 64 bits hold, or a power of ten that a double does not hold, send the text to
  // from_chars.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  if (p == end) return NumberText{};
  bool negative = false;
  if (*p == '+') {
    ++p;  // from_chars takes a minus sign but no plus, and "+-1" is no number
  } else if (*p == '-') {
    negative = true;
    ++p;
  }
  const char* const first = p - negative;
  uint64_t mantissa = 0;
  const char* const intStart = p;
  p = gatherDigits(p, end, mantissa);
  const std::size_t intDigits = std::size_t(p - intStart);
  std::size_t decimals = 0;
  bool fractional = false;
  if (p != end && *p == '.') {
    const char* const fracStart = ++p;
    p = gatherDigits(p, end, mantissa);
    decimals = std::size_t(p - fracStart);
    fractional = true;
  }
  if (intDigits + decimals == 0) return NumberText{};
  const bool exact = intDigits + decimals <= kExactDigits;
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool negativeExponent = q != end && *q == '-';
    if (q != end && (*q == '+' || *q == '-')) ++q;
    if (q != end && isDigit(*q)) {
      for (; q != end && isDigit(*q); ++q)
        if (exponent < kExponentCap) exponent = exponent * 10 + (*q - '0');
      if (negativeExponent) exponent = -exponent;
      fractional = true;
      p = q;
    }
  }
  if (!fractional) {
    int64_t n = 0;
    constexpr uint64_t kInt64MinMagnitude = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
    if (exact ? mantissa < kInt64MinMagnitude + negative : std::from_chars(first, p, n).ec == std::errc()) {
      if (exact) n = negative ? int64_t(0 - mantissa) : int64_t(mantissa);
      return NumberText{true, n, 0.0, 0, 0};
    }
  }
  double d = 0.0;
  const int64_t power = int64_t(exponent) - int64_t(std::min<std::size_t>(decimals, kExponentCap));
  if (kExactArithmetic && exact && mantissa <= kExactMantissa && power >= -kMaxExactPower &&
      power <= kMaxExactPower) {
    d = power < 0 ? double(mantissa) / kExactPowers[-power] : double(mantissa) * kExactPowers[power];
    if (negative) d = -d;
  } else {
    std::from_chars(first, p, d);  // out of range leaves d at 0: a FLOAT is never infinite
  }
  return NumberText{false, 0, d, int(std::min<std::ptrdiff_t>(p - first, std::numeric_limits<int>::max())),
                    int(std::min<std::size_t>(decimals, std::numeric_limits<int>::max()))};
}

// The text of an integer column: at most nine digits, perhaps after a minus, and nothing else,
// which is a LONG whatever the digits; false for any other text, which the general reading takes.
[[gnu::always_inline]] inline bool readShortInteger(std::string_view text, int32_t& value) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  p += negative;
  if (p == end || end - p > 9) return false;
  uint32_t v = 0;
  for (; p != end; ++p) {
    const unsigned digit = unsigned(*p - '0');
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  value = negative ? -int32_t(v) : int32_t(v);
  return true;
}

}  // namespace

Usual Val(std::string_view text) {
  int32_t small;
  if (readShortInteger(text, small)) return Usual(small);
  const NumberText r = readNumber(text);
  if (!r.integer) return Usual::Float(r.d, r.length, r.decimals);
  if (r.n >= std::numeric_limits<int32_t>::min() && r.n <= std::numeric_limits<int32_t>::max())
    return Usual(int32_t(r.n));
  return Usual(r.n);
}

double ValFloat(std::string_view text) noexcept {
  int32_t small;
  if (readShortInteger(text, small)) return small;
  const NumberText r = readNumber(text);
  return r.integer ? double(r.n) : r.d;
}

Usual FloatFormat(const Usual& value, int length, int decimals) {
  return Usual::Float(value.asFloat(), length, decimals);
}

namespace {

// From 2^53 on every double is a whole number, and its exact binary value has more digits than
// the double holds (1e23 is 99999999999999991611392).
constexpr double kWholeOnly = 9007199254740992.0;

// A whole number of kWholeOnly or more: the shortest digits that read back as the same double,
// followed by the zeros up to the units, then the decimals (all zeros).
std::string formatWhole(double f, int decimals) {
  char buf[32];  // "-d.dddddddddddddddde+ddd"
  const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  const std::string_view sci(buf, std::size_t(r.ptr - buf));
  const std::size_t e = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  std::string out;
  out.reserve(std::size_t(exponent) + std::size_t(decimals) + 3);
  std::size_t digits = 0;
  for (const char c : sci.substr(0, e)) {
    if (c == '.') continue;
    out.push_back(c);
    digits += c != '-';
  }
  // Never fewer digits than the shortest ones: the whole number's own digits would read back too.
  out.append(std::size_t(exponent) + 1 - digits, '0');
  if (decimals > 0) out.append(1, '.').append(std::size_t(decimals), '0');
  return out;
}

// Decimal text, never an exponent: the decimals given, or else the fewest that read back as the
// same double. Infinities are written "inf" and "-inf", NaN whatever its sign "nan".
std::string formatFloat(double f, int decimals) {
  if (std::fabs(f) >= kWholeOnly && std::isfinite(f)) return formatWhole(f, decimals);
  if (std::isnan(f)) return "nan";
  // to_chars ignores the C locale, which an application may have set to write a decimal comma.
  // Below 2^53 the widest text is that of the smallest subnormal: "-0.", 323 zeros and a 5.
  char buf[400];
  auto r = decimals > 0 ? std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed, decimals)
                        : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("***");
}

}  // namespace

std::string AsString(const Usual& v) {
  switch (v.type()) {
    case UsualType::Nil:
      return "NIL";
    case UsualType::Long:
      return std::to_string(v.asLong());
    case UsualType::DWord:
      return std::to_string(v.asDWord());
    case UsualType::Int64:
      return std::to_string(v.asInt64());
    case UsualType::Float:
      return formatFloat(v.asFloat(), v.floatDecimals());
    case UsualType::Date:
      return DToC(v.asDate());
    case UsualType::String:
      return v.asString();
    case UsualType::Logic:
      return v.asLogic() ? ".T." : ".F.";
    case UsualType::Symbol:
      return v.asSymbol().text();
    case UsualType::Ptr: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%08llX",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v.asPtr())));
      return buf;
    }
    case UsualType::Array:
      return "{[" + std::to_string(v.asArray().size()) + "]}";
    case UsualType::CodeBlock:
      return "{|| ... }";
    case UsualType::Object: {
      Ref<Object> o = v.asObject();
      return o ? "{" + o->classInfo().name().text() + "}" : "NULL_OBJECT";
    }
  }
  return {};
}

bool Empty(const Usual& v) {
  switch (v.type()) {
    case UsualType::Nil:
      return true;
    case UsualType::String:
      return v.asStringView().find_first_not_of(' ') == std::string_view::npos;
    case UsualType::Long:
    case UsualType::DWord:
    case UsualType::Int64:
    case UsualType::Float:
      return v.asFloat() == 0.0;
    case UsualType::Logic:
      return !v.asLogic();
    case UsualType::Date:
      return v.asDate().isEmpty();
    case UsualType::Array:
      return v.asArray().empty();
    case UsualType::Object:
    case UsualType::CodeBlock:
      return !v.asObject();
    case UsualType::Symbol:
      return v.asSymbol().empty();
    case UsualType::Ptr:
      return v.asPtr() == nullptr;
  }
  return false;
}

std::string Hex32(uint32_t value) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

std::string TypeString(uint32_t code) {
  switch (UsualType(code)) {
    case UsualType::Nil:
      return "NIL";
    case UsualType::Long:
      return "LONGINT";
    case UsualType::Date:
      return "DATE";
    case UsualType::Float:
      return "FLOAT";
    case UsualType::Array:
      return "ARRAY";
    case UsualType::Object:
      return "OBJECT";
    case UsualType::String:
      return "STRING";
    case UsualType::Logic:
      return "LOGIC";
    case UsualType::CodeBlock:
      return "CODEBLOCK";
    case UsualType::Symbol:
      return "SYMBOL";
    case UsualType::DWord:
      return "DWORD";
    case UsualType::Ptr:
      return "PTR";
    case UsualType::Int64:
      return "INT64";
  }
  return "UNKNOWN";
}

std::string ErrString(uint32_t genCode) {
  switch (ErrorCode(genCode)) {
    case ErrorCode::Arg:
      return "Argument error";
    case ErrorCode::Bound:
      return "Bound error";
    case ErrorCode::StrOverflow:
      return "String overflow";
    case ErrorCode::NumOverflow:
      return "Numeric overflow";
    case ErrorCode::ZeroDiv:
      return "Zero divisor";
    case ErrorCode::NumErr:
      return "Numeric error";
    case ErrorCode::Syntax:
      return "Syntax error";
    case ErrorCode::Complexity:
      return "Operation too complex";
    case ErrorCode::Mem:
      return "Memory low";
    case ErrorCode::NoFunc:
      return "Undefined function";
    case ErrorCode::NoMethod:
      return "No exported method";
    case ErrorCode::NoVar:
      return "Variable does not exist";
    case ErrorCode::NoAlias:
      return "Alias does not exist";
    case ErrorCode::NoVarMethod:
      return "No exported variable";
    case ErrorCode::Create:
      return "Create error";
    case ErrorCode::Open:
      return "Open error";
    case ErrorCode::Close:
      return "Close error";
    case ErrorCode::Read:
      return "Read error";
    case ErrorCode::Write:
      return "Write error";
    case ErrorCode::Print:
      return "Print error";
    case ErrorCode::Unsupported:
      return "Operation not supported";
    case ErrorCode::Limit:
      return "Limit exceeded";
    case ErrorCode::Corruption:
      return "Corruption detected";
    case ErrorCode::DataType:
      return "Data type error";
    case ErrorCode::DataWidth:
      return "Data width error";
  }
  return genCode == 0 ? "No error" : "Unknown error";
}

int32_t Secs(std::string_view time) {
  // Two digits at each place, as a server writes times: read them as they stand.
  auto digits = [&](std::size_t pos) {
    return pos + 1 < time.size() && unsigned(time[pos] - '0') < 10 && unsigned(time[pos + 1] - '0') < 10;
  };
  auto two = [&](std::size_t pos) { return (time[pos] - '0') * 10 + (time[pos + 1] - '0'); };
  if (digits(0) && digits(3) && digits(6)) return two(0) * 3600 + two(3) * 60 + two(6);
  auto part = [&](std::size_t pos) { return pos < time.size() ? Val(time.substr(pos, 2)).asLong() : 0; };
  return part(0) * 3600 + part(3) * 60 + part(6);
}

std::string TString(double seconds) {
  constexpr int64_t kDay = 86400;
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) seconds = 0;
  int64_t n = std::llround(seconds) % kDay;
  if (n < 0) n += kDay;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(n / 3600), int(n / 60 % 60), int(n % 60));
  return buf;
}

std::string Time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

std::string Version() { return "adomysql host runtime 0.1"; }

}  // namespace host
