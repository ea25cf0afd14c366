#pragma once
// Text from the database made ready for the terminal, as the browser draws it: decoded, made
// safe, measured and fitted to a column. No curses here, so that what the browser's model
// measures is what its view draws.
//
// Threads: the functions keep no state of their own; they read the process's character type,
// which UseUtf8Locale of DisplayWidth.h sets once at start.

#include <climits>
#include <string>
#include <string_view>

namespace adosql {

// Text ready for the terminal: wide characters each of which has a display width of 0 or more
// (no control character, no invalid byte, no direction override), and the columns it takes.
struct DisplayText {
  std::wstring chars;
  int width = 0;
};

// Decodes UTF-8 (an invalid byte becomes U+FFFD), turns tabs and line breaks into blanks and
// every other control character into U+FFFD, and drops the characters that would reorder or
// hide what follows (HidesOrReorders of Characters.h). Where the character type is not UTF-8,
// every character outside ASCII is drawn as '?'. Stops once the text is wider than `limit`
// columns, so that a long value costs no more than what can be shown of it.
DisplayText ToDisplay(std::string_view utf8, int limit = INT_MAX);

// The text in exactly `width` columns: padded with blanks on the right (or on the left when
// alignRight), or cut with an ellipsis when it is wider.
std::wstring Fit(const DisplayText& text, int width, bool alignRight = false);
int WidthOf(wchar_t c);

}  // namespace adosql
