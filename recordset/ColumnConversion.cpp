#include "recordset/ColumnConversion.h"

#include <mysql.h>

#include <algorithm>
#include <limits>
#include <string>

#include "host/Date.h"
#include "host/Pack.h"
#include "host/Text.h"
#include "values/AdoDateTime.h"

using namespace host;

namespace {

bool isDateTimeType(uint32_t type) noexcept { return type == MYSQL_TYPE_TIMESTAMP || type == MYSQL_TYPE_DATETIME; }

TypeLetter letterOf(uint32_t type, const Symbol& modeTimeStamp, const Symbol& modeDateTime) {
  static const Symbol asDateTime = Symbol::Permanent("ASDATETIME"), asDate = Symbol::Permanent("ASDATE");
  auto byMode = [&](const Symbol& mode) {
    return mode == asDateTime ? TypeLetter::Object : mode == asDate ? TypeLetter::Date : TypeLetter::Text;
  };
  switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_NEWDECIMAL:
      return TypeLetter::Number;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return TypeLetter::Date;
    case MYSQL_TYPE_TIMESTAMP:
      return byMode(modeTimeStamp);
    case MYSQL_TYPE_DATETIME:
      return byMode(modeDateTime);
    default:
      return TypeLetter::Text;
  }
}

// A BIT value comes as its bytes, most significant first, not as digits: it reads as the
// unsigned number they make, in the kind Val gives that number as digits (LONG, INT64, else a
// FLOAT).
[[gnu::noinline]] Usual bitValue(std::string_view bytes) {
  uint64_t v = 0;
  for (const char b : bytes) v = (v << 8) | static_cast<unsigned char>(b);  // BIT(64) at most: 8 bytes
  if (v <= uint64_t(std::numeric_limits<int32_t>::max())) return Usual(int32_t(v));
  if (v <= uint64_t(std::numeric_limits<int64_t>::max())) return Usual(int64_t(v));
  return Val(std::to_string(v));
}

// Each conversion is a function of its own, which a single read calls last: it then needs no
// frame of its own (the value is made in the caller's place), a cost paid per value.
Usual blockNumber(std::string_view text) { return Val(text); }
[[gnu::noinline]] Usual formattedNumber(std::string_view text, int32_t length, int32_t decimals) {
  return Usual::Float(ValFloat(text), length, decimals);
}
// The server's own fixed form is read by position; anything else the general way.
Date dateOf(std::string_view text) {
  Date date;
  return ReadServerDate(text, date) ? date : CToD(text, DateFormat::iso());
}
[[gnu::noinline]] Usual blockDate(std::string_view text) { return Usual(dateOf(text)); }
[[gnu::noinline]] Usual blockDateOfDateTime(std::string_view text) { return Usual(dateOf(text.substr(0, 10))); }
[[gnu::noinline]] Usual blockDateTime(std::string_view text) { return Usual(TextToAdoDateTime(text)); }
[[gnu::noinline]] Usual blockNoObject(std::string_view) { return Usual(Ref<Object>()); }
[[gnu::noinline]] Usual blockText(std::string_view text) { return Usual(text); }

// What a block read calls: the same, the row's strings and objects made in its pack.
template <Usual (*convert)(std::string_view)>
Usual packless(std::string_view text, Pack&) {
  return convert(text);
}
Usual packedDateTime(std::string_view text, Pack& pack) { return Usual(TextToAdoDateTime(text, pack)); }
Usual packedText(std::string_view text, Pack& pack) { return Usual(text, pack); }

}  // namespace

ColumnConversion::ColumnConversion(uint32_t type, uint64_t length, uint64_t decimals, uint32_t flags,
                                   const Symbol& modeTimeStamp, const Symbol& modeDateTime)
    : letter_(letterOf(type, modeTimeStamp, modeDateTime)),
      dateTimeType_(isDateTimeType(type)),
      bits_(type == MYSQL_TYPE_BIT) {
  switch (letter_) {
    case Letter::Text:
      decimals = 0;
      break;
    case Letter::Date:
      length = 8;
      decimals = 0;
      break;
    case Letter::Number:
      if (decimals > 0) {
        uint64_t minimum;
        if (flags & UNSIGNED_FLAG) {
          if (length > 0) --length;
          minimum = decimals + 2;
        } else {
          length = length > 1 ? length - 2 : 0;
          minimum = decimals + 3;
        }
        length = std::max(length, minimum);
      }
      break;
    default:
      break;
  }
  length_ = length;
  decimals_ = decimals;
  constexpr uint64_t kIntMax = uint64_t(std::numeric_limits<int32_t>::max());
  floatLength_ = int32_t(std::min(length, kIntMax));
  floatDecimals_ = int32_t(std::min(decimals, kIntMax));
  packsText_ = letter_ == Letter::Text;
  packRoom_ = uint16_t(letter_ == Letter::Object && dateTimeType_ ? AdoDateTimePackRoom() : 0);
}

Usual ColumnConversion::single(std::string_view text) const {
  switch (letter_) {
    case Letter::Number:
      if (bits_) return bitValue(text);
      if (floatDecimals_ > 0) return formattedNumber(text, floatLength_, floatDecimals_);
      return Val(text);
    case Letter::Date:
      return dateTimeType_ ? blockDateOfDateTime(text) : blockDate(text);
    case Letter::Object:
      return dateTimeType_ ? blockDateTime(text) : blockNoObject(text);
    default:
      return blockText(text);
  }
}

ColumnConversion::Block ColumnConversion::block() const noexcept {
  switch (letter_) {
    case Letter::Number:
      return bits_ ? packless<bitValue> : packless<blockNumber>;
    case Letter::Date:
      return dateTimeType_ ? packless<blockDateOfDateTime> : packless<blockDate>;
    case Letter::Object:
      return dateTimeType_ ? packedDateTime : packless<blockNoObject>;
    default:
      return packedText;
  }
}

Usual ColumnConversion::blank() const {
  switch (letter_) {
    case Letter::Text:
      return Usual(std::string_view());
    case Letter::Date:
      return Usual(Date());
    case Letter::Number:
      return floatDecimals_ > 0 ? FloatFormat(Usual(0.0), floatLength_, floatDecimals_) : Usual(int32_t(0));
    default:
      return Usual(Ref<Object>());
  }
}
