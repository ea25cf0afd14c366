#pragma once
// Characters as a terminal meets them: UTF-8 decoded one at a time, and the characters that a
// terminal acts on or that change how the rest of a line reads. Every writer of text from the
// database to a terminal (the line mode's PrintableText, the browser's ToDisplay) decides with
// these, so what one of them makes harmless the other does too.
//
// Threads: no state; CodesetIsUtf8 reads the process's character type.

#include <cstddef>
#include <string_view>

namespace adosql {

// What DecodeUtf8 answers for a byte that starts no valid character.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// One code point from the front of text, which it then starts after. A byte that starts no valid
// sequence (overlong forms, surrogates and values past U+10FFFF included) is kNotUtf8 and is
// consumed alone, so that what follows is still read. text must not be empty.
char32_t DecodeUtf8(std::string_view& text);

// The length of the valid UTF-8 character at the front of text; 0 when none starts there.
std::size_t Utf8Length(std::string_view text);

// C0 controls, DEL and C1 controls: what a terminal may act on.
bool IsControl(char32_t c);

// Invisible characters that reorder or hide what follows: the direction marks, embeddings,
// overrides and isolates, the zero-width space, word joiner and invisible operators, the
// deprecated format characters and the byte-order mark. The joiners (U+200C, U+200D) are not
// among them: words of several scripts, and emoji sequences, are written with them.
bool HidesOrReorders(char32_t c);

// Whether the process's character type is UTF-8 (UseUtf8Locale of DisplayWidth.h makes it so
// when it can).
bool CodesetIsUtf8();

}  // namespace adosql
