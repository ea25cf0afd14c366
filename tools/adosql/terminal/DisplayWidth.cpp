/*
 * Measures and escapes UTF-8 text for the terminal, walking it one character at a time through
 * next. DisplayWidth and printable share the escaped test, so a character that printable writes as
 * an escape counts zero columns. Both functions read the codeset again on each call, which
 * UseUtf8Locale sets beforehand.
 */
#include "tools/adosql/terminal/DisplayWidth.h"

#include <clocale>
#include <cstdio>
#include <cwchar>

#include "tools/adosql/terminal/Characters.h"

namespace adosql {

namespace {

// One character of the text: its code point, or a byte that starts no valid character. Outside
// a UTF-8 character type every byte past ASCII is one of those, since nothing can show it.
struct Char {
  char32_t code;
  std::size_t bytes;
  bool valid;
};

// bytes is how far DecodeUtf8 moved the view, one for an invalid byte. Outside UTF-8, a decoded
// non-ASCII character is marked invalid but still spans all of its bytes, so it becomes a single
// U+FFFD.
Char next(std::string_view text, bool utf8) {
  const std::size_t size = text.size();
  const char32_t code = DecodeUtf8(text);
  const bool valid = code != kNotUtf8 && (utf8 || code < 0x80);
  return {code, size - text.size(), valid};
}

bool escaped(char32_t c) {
  // Controls are escaped in any locale; beyond ASCII, so are the hiding characters and anything
  // that wcwidth calls unprintable.
  return IsControl(c) || (c >= 0x80 && (HidesOrReorders(c) || ::wcwidth(wchar_t(c)) < 0));
}

}  // namespace

bool UseUtf8Locale() {
  // The empty name takes the user's environment; if that is not UTF-8, C.UTF-8 is tried, and when
  // that is refused the user's setting stays.
  if (std::setlocale(LC_CTYPE, "") && CodesetIsUtf8()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") && CodesetIsUtf8();
}

std::size_t DisplayWidth(std::string_view text) {
  const bool utf8 = CodesetIsUtf8();
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Char c = next(text.substr(at), utf8);
    at += c.bytes;
    // Printable ASCII and invalid bytes take one column without asking wcwidth; an invalid byte is
    // counted as the U+FFFD that printable puts in its place.
    if (!c.valid || (c.code >= 0x20 && c.code < 0x7F))
      ++width;
    else if (!escaped(c.code))
      width += std::size_t(::wcwidth(wchar_t(c.code)));
  }
  return width;
}

namespace {

std::string printable(std::string_view text, bool keepLines) {
  const bool utf8 = CodesetIsUtf8();
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Char c = next(text.substr(at), utf8);
    if (!c.valid) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (!escaped(c.code) || (keepLines && (c.code == '\n' || c.code == '\t'))) {
      out.append(text.substr(at, c.bytes));
    } else if (c.code == '\t') {
      out += "\\t";
    } else if (c.code == '\n') {
      out += "\\n";
    } else if (c.code == '\r') {
      out += "\\r";
    } else {
      char escape[16];
      const char* form = c.code < 0x80 ? "\\x%02X" : c.code <= 0xFFFF ? "\\u%04X" : "\\U%08X";
      std::snprintf(escape, sizeof escape, form, unsigned(c.code));
      out += escape;
    }
    // at moves on only after the character's bytes have been copied from it.
    at += c.bytes;
  }
  return out;
}

}  // namespace

std::string PrintableText(std::string_view text) { return printable(text, false); }

std::string PrintableLines(std::string_view text) { return printable(text, true); }

}  // namespace adosql
