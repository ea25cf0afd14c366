#include "connection/SqlLiteral.h"

#include <mariadb_ctype.h>

#include <charconv>
#include <cmath>

#include "host/Date.h"
#include "host/Text.h"
#include "values/AdoDateTime.h"

using namespace host;

namespace {

// A byte that is itself between single quotes in every session, whatever its sql_mode and
// character set: not a control byte; not a backslash (the backslash mode decides); not a
// backtick (kept out so that a value can never close a quoted name of a text some character set
// reads otherwise). A quote is written doubled, which every mode reads as one. A byte past ASCII
// may take the next byte with it in some character set, but no set takes a quote, and the
// literal's other bytes are its own: where it ends never depends on the set.
constexpr bool plainByte(unsigned char c) noexcept {
  return (c >= 0x20 && c != 0x7F && c != '\\' && c != '`');
}

template <class Number>
void appendNumber(std::string& out, Number n) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, written.ptr);
}

}  // namespace

bool SqlLiteral::IsText(std::string_view bytes, const MARIADB_CHARSET_INFO& charset) noexcept {
  // Every byte is a character of a single-byte set.
  if (charset.char_maxlen <= 1 || !charset.mb_valid) return true;
  // The one multi-byte family with characters of one byte past ASCII: the half-width katakana
  // of Shift-JIS.
  const std::string_view name(charset.csname ? charset.csname : "");
  const bool katakana = name == "sjis" || name == "cp932";
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80 || (katakana && lead >= 0xA1 && lead <= 0xDF)) {
      ++p;
    } else if (lead == 0x80) {
      return false;  // the first byte of no character in any set (the client library's euckr says otherwise)
    } else if (const unsigned n = charset.mb_valid(p, end); n > 1) {
      p += n;
    } else {
      return false;
    }
  }
  return true;
}

void SqlLiteral::AppendString(std::string& out, std::string_view bytes, const MARIADB_CHARSET_INFO& charset) {
  bool plain = true, ascii = true;
  std::size_t quotes = 0;
  for (const char c : bytes) {
    plain = plain && plainByte(static_cast<unsigned char>(c));
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    quotes += c == '\'';
  }
  // Bytes past ASCII stay quoted only as text of the set: the server reads a quoted literal as
  // text of it (converting, comparing, validating), which bytes of no text would not survive.
  const bool text = ascii || IsText(bytes, charset);
  if (plain && text) {
    out.reserve(out.size() + bytes.size() + quotes + 2);
    out += '\'';
    for (const char c : bytes) {
      out += c;
      if (c == '\'') out += c;  // doubled
    }
    out += '\'';
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string_view name = text ? std::string_view(charset.csname) : std::string_view();
  const std::size_t start = out.size();
  out.resize(start + (name.empty() ? 0 : name.size() + 2) + 2 + 2 * bytes.size() + 1);
  char* p = out.data() + start;
  if (!name.empty()) {
    *p++ = '_';
    p = std::copy(name.begin(), name.end(), p);
    *p++ = ' ';
  }
  *p++ = 'X';
  *p++ = '\'';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    *p++ = kHex[b >> 4];
    *p++ = kHex[b & 0x0F];
  }
  *p = '\'';
}

std::string SqlLiteral::Append(std::string& out, const Usual& value, const MARIADB_CHARSET_INFO& charset) {
  // Dates the text form cannot hold (it writes blanks for them) have no literal.
  auto validYear = [](Date d) { return d.year() >= 1 && d.year() <= 9999; };
  switch (value.type()) {
    case UsualType::Nil:
      out += "NULL";
      return {};
    case UsualType::String:
      AppendString(out, value.asStringView(), charset);
      return {};
    case UsualType::Long:
      appendNumber(out, value.asLong());
      return {};
    case UsualType::DWord:
      appendNumber(out, value.asDWord());
      return {};
    case UsualType::Int64:
      appendNumber(out, value.asInt64());
      return {};
    case UsualType::Float: {
      // Shortest text that reads back as the same double, always with an exponent: the server
      // takes 1e-01 as a DOUBLE, as the host value is, but 0.1 as an exact DECIMAL, which
      // computes otherwise (0.1 + 0.2 is 0.3 there).
      const double d = value.asFloat();
      char buffer[32];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
      if (!std::isfinite(d)) return "Значение: " + std::string(buffer, written.ptr) + ".";
      out.append(buffer, written.ptr);
      return {};
    }
    case UsualType::Logic:
      out += value.asLogic() ? "TRUE" : "FALSE";
      return {};
    case UsualType::Date: {
      const Date d = value.asDate();
      if (d.isEmpty()) {
        out += "NULL";
        return {};
      }
      if (!validYear(d)) return "Дата вне годов 1–9999.";
      out += '\'';
      out += DToC(d, DateFormat::iso());
      out += '\'';
      return {};
    }
    case UsualType::Object: {
      Object* o = value.objectBorrowed();
      if (!o) {
        out += "NULL";
        return {};
      }
      if (auto* dt = dynamic_cast<AdoDateTime*>(o)) {
        const Date d = dt->DateVal();
        if (d.isEmpty()) {
          out += "NULL";
          return {};
        }
        if (!validYear(d)) return "Дата вне годов 1–9999.";
        // Written like any text: a subclass may make its own.
        AppendString(out, dt->AsSQLString(), charset);
        return {};
      }
      return "Тип значения: OBJECT (" + o->classInfo().name().text() + ").";
    }
    default:
      return "Тип значения: " + TypeString(uint32_t(value.type())) + ".";
  }
}
