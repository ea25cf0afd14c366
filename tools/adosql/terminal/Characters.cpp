/*
 * Decodes UTF-8 strictly, one character at a time, and sorts code points for terminal output.
 * DecodeUtf8 and Utf8Length both go through decodeFront, so they reject exactly the same byte
 * sequences. The two classifiers are plain tests on a code point.
 */
#include "tools/adosql/terminal/Characters.h"

#include <langinfo.h>

#include <cstring>

namespace adosql {

namespace {

// The character at the front of text into c, answering its length; 0 when none starts there.
std::size_t decodeFront(std::string_view text, char32_t& c) {
  if (text.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = b(0);
  std::size_t n;
  char32_t min;
  if (first < 0x80) {
    c = first;
    return 1;
  }
  // Lead bytes C0, C1 and F5 to FF are refused at once, because they can only begin overlong or
  // out-of-range forms; each mask keeps the lead byte's payload bits.
  if (first >= 0xC2 && first <= 0xDF)
    n = 2, c = first & 0x1Fu, min = 0x80;
  else if (first >= 0xE0 && first <= 0xEF)
    n = 3, c = first & 0x0Fu, min = 0x800;
  else if (first >= 0xF0 && first <= 0xF4)
    n = 4, c = first & 0x07u, min = 0x10000;
  else
    return 0;
  // A sequence cut short by the end of the text starts no character.
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (b(i) & 0x3Fu);
  }
  // Example: E0 80 80 passes the continuation checks but decodes to 0, below min 0x800, so this
  // overlong form is refused; surrogates fail here the same way.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

char32_t DecodeUtf8(std::string_view& text) {
  char32_t c;
  const std::size_t n = decodeFront(text, c);
  // On non-empty text an invalid byte still advances one byte, so a caller looping until the text
  // is empty always makes progress.
  text.remove_prefix(n ? n : 1);
  return n ? c : kNotUtf8;
}

std::size_t Utf8Length(std::string_view text) {
  char32_t c;
  return decodeFront(text, c);
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

bool HidesOrReorders(char32_t c) {
  return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

bool CodesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  // Only these two spellings count; a null answer or any other name means not UTF-8.
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace adosql
