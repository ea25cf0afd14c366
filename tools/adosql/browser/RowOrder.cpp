#include "tools/adosql/browser/RowOrder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string>

namespace adosql {

namespace {

// The bytes of a text or binary value a sort key holds: values that share them are read again,
// whole, when they meet, so that a column of long documents is not held twice.
constexpr std::size_t kPrefix = 32;

struct Key {
  // Exact: the digits, whole then fraction (Decimal's); Bytes, and a value its kind cannot read:
  // the value's head.
  std::string text;
  double number = 0;      // Real: the value; Time: microseconds
  uint32_t whole = 0;     // Exact: how many of the digits are the whole part's
  uint8_t rank = 0;       // 0: NULL; 1: a value; 2: a value its kind cannot read, after every other
  bool cut = false;       // text is only the value's head
  bool negative = false;  // Exact
};

int Sign(int c) { return (c > 0) - (c < 0); }

bool Digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An exact number's text: sign, whole digits without leading zeros, fraction digits without
// trailing ones (so that 1.50 equals 1.5, and -0 equals 0).
struct Decimal {
  bool negative = false;
  std::string_view whole, fraction;
};

std::optional<Decimal> ReadDecimal(std::string_view s) {
  Decimal d;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    d.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const std::size_t dot = s.find('.');
  d.whole = s.substr(0, dot);
  d.fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if ((d.whole.empty() && d.fraction.empty()) || !Digits(d.whole) || !Digits(d.fraction)) return std::nullopt;
  while (!d.whole.empty() && d.whole.front() == '0') d.whole.remove_prefix(1);
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.remove_suffix(1);
  if (d.whole.empty() && d.fraction.empty()) d.negative = false;
  return d;
}

// Two exact numbers' keys: sign, then the longer whole part, then digit by digit (the whole
// parts being as long, the digits compare as the numbers do; trailing zeros gone, the fraction
// that is a prefix of the other is the smaller).
int CompareExact(const Key& a, const Key& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int magnitude = a.whole != b.whole ? (a.whole < b.whole ? -1 : 1) : Sign(a.text.compare(b.text));
  return a.negative ? -magnitude : magnitude;
}

// A TIME as the server writes it, [-]H…H:MM:SS[.ffffff] (hours up to 838), in microseconds.
std::optional<double> ReadTime(std::string_view s) {
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 7 || s.size() < colon + 6 ||
      s[colon + 3] != ':')
    return std::nullopt;
  const std::string_view hours = s.substr(0, colon), minutes = s.substr(colon + 1, 2),
                         seconds = s.substr(colon + 4, 2);
  std::string_view fraction = s.substr(colon + 6);
  if (!fraction.empty()) {
    if (fraction.front() != '.') return std::nullopt;
    fraction.remove_prefix(1);
  }
  if (!Digits(hours) || !Digits(minutes) || !Digits(seconds) || !Digits(fraction) || fraction.size() > 6)
    return std::nullopt;
  const auto number = [](std::string_view digits) {
    double n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
  };
  double micros = ((number(hours) * 60 + number(minutes)) * 60 + number(seconds)) * 1e6;
  micros += number(fraction) * std::pow(10.0, double(6 - fraction.size()));
  return negative ? -micros : micros;
}

Key Head(std::string_view value, uint8_t rank) {
  Key key;
  key.rank = rank;
  key.cut = value.size() > kPrefix;
  key.text.assign(value.substr(0, kPrefix));
  return key;
}

Key MakeKey(RowOrder::Kind kind, std::optional<std::string_view> value) {
  if (!value) return {};
  switch (kind) {
    case RowOrder::Kind::Exact:
      if (const std::optional<Decimal> d = ReadDecimal(*value)) {
        Key key;
        key.rank = 1;
        key.negative = d->negative;
        key.whole = uint32_t(d->whole.size());
        key.text.reserve(d->whole.size() + d->fraction.size());
        key.text.append(d->whole).append(d->fraction);
        return key;
      }
      break;
    case RowOrder::Kind::Real: {
      double d = 0;
      const char* end = value->data() + value->size();
      const auto [at, ec] = std::from_chars(value->data(), end, d);
      if (ec == std::errc() && at == end && !std::isnan(d)) {
        Key key;
        key.rank = 1;
        key.number = d;
        return key;
      }
      break;
    }
    case RowOrder::Kind::Time:
      if (const std::optional<double> micros = ReadTime(*value)) {
        Key key;
        key.rank = 1;
        key.number = *micros;
        return key;
      }
      break;
    case RowOrder::Kind::Bytes:
      return Head(*value, 1);
  }
  return Head(*value, 2);
}

// Compares two keys; whole() compares the two values in full, when their heads cannot tell.
template <class Whole>
int CompareKeys(RowOrder::Kind kind, const Key& a, const Key& b, const Whole& whole) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  if (a.rank == 0) return 0;
  if (a.rank == 1) {
    switch (kind) {
      case RowOrder::Kind::Exact:
        return CompareExact(a, b);
      case RowOrder::Kind::Real:
      case RowOrder::Kind::Time:
        return (a.number > b.number) - (a.number < b.number);
      case RowOrder::Kind::Bytes:
        break;
    }
  }
  // As unsigned bytes (char_traits<char> compares so): UTF-8 in code point order.
  const int c = Sign(a.text.compare(b.text));
  if (c != 0 || (!a.cut && !b.cut)) return c;
  if (!a.cut || !b.cut) return a.cut ? 1 : -1;  // same head, one of them longer
  return whole();
}

}  // namespace

RowOrder::Kind RowOrder::KindOf(int32_t mysqlType) {
  switch (mysqlType) {
    case 0:    // DECIMAL
    case 1:    // TINYINT
    case 2:    // SMALLINT
    case 3:    // INT
    case 8:    // BIGINT
    case 9:    // MEDIUMINT
    case 13:   // YEAR
    case 16:   // BIT, given as its number
    case 246:  // NEWDECIMAL
      return Kind::Exact;
    case 4:  // FLOAT
    case 5:  // DOUBLE
      return Kind::Real;
    case 11:  // TIME
    case 19:  // TIME2
      return Kind::Time;
    default:  // text, bytes, and DATE, DATETIME, TIMESTAMP, whose fixed-width text sorts in time order
      return Kind::Bytes;
  }
}

int RowOrder::Compare(Kind kind, std::optional<std::string_view> a, std::optional<std::string_view> b) {
  return CompareKeys(kind, MakeKey(kind, a), MakeKey(kind, b), [&] { return Sign(a->compare(*b)); });
}

bool RowOrder::Sort(int32_t count, Kind kind, bool descending, const Reader& read, const Progress& progress,
                    int32_t every) {
  count = std::max(count, 0);
  std::vector<Key> keys;
  keys.reserve(std::size_t(count));
  for (int32_t recno = 1; recno <= count; ++recno) {
    keys.push_back(MakeKey(kind, read(recno)));
    if (progress && every > 0 && recno % every == 0 && !progress(recno, count)) return false;
  }
  std::vector<int32_t> records(static_cast<std::size_t>(count));
  std::iota(records.begin(), records.end(), 1);
  std::string held;
  const auto whole = [&](int32_t a, int32_t b) {
    const std::optional<std::string_view> first = read(a);
    held.assign(first ? *first : std::string_view());
    const std::optional<std::string_view> second = read(b);
    return Sign(std::string_view(held).compare(second ? *second : std::string_view()));
  };
  std::stable_sort(records.begin(), records.end(), [&](int32_t a, int32_t b) {
    const int c =
        CompareKeys(kind, keys[std::size_t(a - 1)], keys[std::size_t(b - 1)], [&] { return whole(a, b); });
    return descending ? c > 0 : c < 0;
  });
  std::vector<int32_t> positions(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < records.size(); ++i) positions[std::size_t(records[i] - 1)] = int32_t(i + 1);
  records_ = std::move(records);
  positions_ = std::move(positions);
  return true;
}

void RowOrder::Clear() noexcept {
  records_.clear();
  positions_.clear();
}

int32_t RowOrder::RecNo(int32_t position) const noexcept {
  if (position < 1 || std::size_t(position) > records_.size()) return position;
  return records_[std::size_t(position - 1)];
}

int32_t RowOrder::Position(int32_t recno) const noexcept {
  if (recno < 1 || std::size_t(recno) > positions_.size()) return recno;
  return positions_[std::size_t(recno - 1)];
}

}  // namespace adosql
