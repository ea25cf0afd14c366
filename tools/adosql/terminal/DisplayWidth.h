#pragma once
// How UTF-8 text shows on a terminal: the columns it takes, and a form of it that is safe to
// write there. Values from a database are written by adosql only in that form, so a value
// cannot move the cursor, retitle the window or reorder what is on the screen.
//
// Threads: the functions keep no state of their own; they read the process's character type,
// which UseUtf8Locale sets once at start.

#include <cstddef>
#include <string>
#include <string_view>

namespace adosql {

// Makes the process's character type a UTF-8 one: the user's when it is UTF-8, else C.UTF-8,
// since the library's texts and the server's are UTF-8 whatever the terminal says. False when
// no UTF-8 locale exists; every byte outside ASCII then counts as invalid.
bool UseUtf8Locale();

// The columns the text takes: wide characters count 2, combining ones 0, a byte that starts no
// valid character 1, a character that PrintableText would escape 0.
std::size_t DisplayWidth(std::string_view text);

// The text with nothing left in it that a terminal acts on: control characters are written as
// escapes (\t, \n, \r, \x1B for C0 and DEL, \u0085 for C1), and so are the invisible characters
// that reorder or hide text on screen (\u202E, \u200B: HidesOrReorders of Characters.h); a byte
// that starts no valid character becomes U+FFFD. Every character of the result is printable.
std::string PrintableText(std::string_view text);

// The same, except that line feeds and tabs are written as they are: for a value shown whole on
// lines of its own (vertical output), where they only lay the text out.
std::string PrintableLines(std::string_view text);

}  // namespace adosql
