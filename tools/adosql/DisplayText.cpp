#include "tools/adosql/DisplayText.h"

#include <langinfo.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace adosql {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool codesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// One code point from the front of s, advancing it; kInvalid for a byte that starts no valid
// sequence (overlong forms, surrogates and values past U+10FFFF included), which is consumed
// alone so that what follows is still read.
char32_t decode(std::string_view& s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n;
  char32_t cp, min;
  if (c < 0x80) {
    s.remove_prefix(1);
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    s.remove_prefix(1);
    return kInvalid;
  }
  if (s.size() < n) {
    s.remove_prefix(1);
    return kInvalid;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) {
      s.remove_prefix(1);
      return kInvalid;
    }
    cp = cp << 6 | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    s.remove_prefix(1);
    return kInvalid;
  }
  s.remove_prefix(n);
  return cp;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }
bool isBreakOrTab(char32_t cp) { return cp == '\t' || cp == '\n' || cp == '\r'; }

// Invisible characters that change how the rest of the line is shown: direction marks,
// embeddings, overrides and isolates, and the zero-width characters that hide text.
bool isInvisible(char32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
         cp == 0xFEFF || cp == 0x061C;
}

}  // namespace

bool Utf8Locale() { return codesetIsUtf8(); }

int WidthOf(wchar_t c) {
  const int w = ::wcwidth(c);
  return w < 0 ? 1 : w;
}

DisplayText ToDisplay(std::string_view text, int limit) {
  const bool utf8 = codesetIsUtf8();
  DisplayText out;
  out.chars.reserve(std::min(text.size(), std::size_t(256)));
  while (!text.empty() && out.width <= limit) {
    char32_t cp = decode(text);
    if (cp == kInvalid) {
      cp = kReplacement;
    } else if (isBreakOrTab(cp)) {
      cp = ' ';
    } else if (isControl(cp)) {
      cp = kReplacement;
    } else if (isInvisible(cp)) {
      continue;
    }
    if (!utf8 && cp >= 0x80) cp = '?';
    int w = ::wcwidth(static_cast<wchar_t>(cp));
    if (w < 0) {  // not printable here
      cp = utf8 ? kReplacement : '?';
      w = 1;
    }
    // A combining mark with nothing before it would join the column separator.
    if (w == 0 && out.chars.empty()) continue;
    out.chars.push_back(static_cast<wchar_t>(cp));
    out.width += w;
  }
  return out;
}

std::wstring Fit(const DisplayText& text, int width, bool alignRight) {
  if (width <= 0) return {};
  if (text.width <= width) {
    const std::wstring pad(std::size_t(width - text.width), L' ');
    return alignRight ? pad + text.chars : text.chars + pad;
  }
  const wchar_t ellipsis = codesetIsUtf8() ? L'\u2026' : L'~';
  std::wstring out;
  int used = 0;
  for (const wchar_t c : text.chars) {
    const int w = WidthOf(c);
    if (used + w > width - 1) break;
    out.push_back(c);
    used += w;
  }
  out.append(std::size_t(width - 1 - used), L' ');
  out.push_back(ellipsis);
  return out;
}


}  // namespace adosql
