#include "tools/adosql/DisplayWidth.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// One character of the text: its code point, or a byte that starts no valid character.
struct Char {
  char32_t code;
  std::size_t bytes;
  bool valid;
};

Char next(std::string_view text, std::size_t at) {
  const auto first = static_cast<unsigned char>(text[at]);
  if (first < 0x80) return {first, 1, true};
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t n = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
  // (size_t)-1 is an invalid sequence, (size_t)-2 one cut off by the end of the text.
  if (n == 0 || n > text.size() - at) return {0, 1, false};
  return {char32_t(wide), n, true};
}

// The marks that make a terminal lay text out right to left or back: a value holding one could
// make another column's value read differently.
bool reorders(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool escaped(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  return reorders(c) || ::wcwidth(wchar_t(c)) < 0;
}

bool utf8Codeset() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

}  // namespace

bool UseUtf8Locale() {
  if (std::setlocale(LC_CTYPE, "") && utf8Codeset()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") && utf8Codeset();
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Char c = next(text, at);
    at += c.bytes;
    if (!c.valid || (c.code >= 0x20 && c.code < 0x7F))
      ++width;
    else if (!escaped(c.code))
      width += std::size_t(::wcwidth(wchar_t(c.code)));
  }
  return width;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Char c = next(text, at);
    if (!c.valid) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (!escaped(c.code)) {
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
    at += c.bytes;
  }
  return out;
}
