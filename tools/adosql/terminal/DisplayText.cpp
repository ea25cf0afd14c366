/*
 * Turns database text into wide characters with a known column count, then pads or cuts it to a
 * column width. ToDisplay cleans the text with the tests of Characters.h and adds up wcwidth. Fit
 * trusts that sum and measures characters again with WidthOf only when it has to cut.
 */
#include "tools/adosql/terminal/DisplayText.h"

#include <algorithm>
#include <cwchar>

#include "tools/adosql/terminal/Characters.h"

namespace adosql {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isBreakOrTab(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

int WidthOf(wchar_t c) {
  const int w = ::wcwidth(c);
  // wcwidth answers -1 for an unprintable character; counting it as one column keeps a sum of
  // widths from shrinking.
  return w < 0 ? 1 : w;
}

DisplayText ToDisplay(std::string_view text, int limit) {
  const bool utf8 = CodesetIsUtf8();
  DisplayText out;
  out.chars.reserve(std::min(text.size(), std::size_t(256)));
  // The limit is tested before each character, so the result can run one character past it.
  // Example: limit 3, width 2, then a double-width character gives 4, which tells Fit to cut.
  while (!text.empty() && out.width <= limit) {
    char32_t cp = DecodeUtf8(text);
    if (cp == kNotUtf8) {
      cp = kReplacement;
    } else if (isBreakOrTab(cp)) {
      cp = ' ';
    } else if (IsControl(cp)) {
      cp = kReplacement;
    } else if (HidesOrReorders(cp)) {
      // A dropped character adds nothing to the width.
      continue;
    }
    // Outside a UTF-8 character type, every non-ASCII character is drawn as '?', one column wide.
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
  const wchar_t ellipsis = CodesetIsUtf8() ? L'\u2026' : L'~';
  std::wstring out;
  int used = 0;
  for (const wchar_t c : text.chars) {
    const int w = WidthOf(c);
    // One column is kept for the ellipsis, and a wide character that would overrun it is left out
    // and filled with a blank. Example: width 4 and "abcdef" keep "abc", then the ellipsis.
    if (used + w > width - 1) break;
    out.push_back(c);
    used += w;
  }
  out.append(std::size_t(width - 1 - used), L' ');
  out.push_back(ellipsis);
  return out;
}


}  // namespace adosql
