#pragma once
// Where the placeholders ("?") of a statement are, read as the session's server reads the text.
//
// Threads: a function of its arguments.

#include <cstddef>
#include <string_view>
#include <vector>

#include "connection/sqltext/Tokenizer.h"

struct Placeholders {
  std::vector<std::size_t> places;  // the position of each "?" that takes a value, in order
  // The first place that the server could read in more than one way, or npos: nothing may be
  // put into such a text.
  std::size_t ambiguousAt = std::string_view::npos;
  // The first place that another character set than the session's as the client knows it
  // would read otherwise, or npos: values go into such a text only once the session's set is
  // confirmed.
  std::size_t charsetDependentAt = std::string_view::npos;
};

// The placeholders of text, as `server` reads it (its kind and version decide which executable
// comments run), its multi-byte characters those of `charset` (null: single bytes).
//
// A "?" inside a quoted text or a comment is never a placeholder, executable comments /*! */
// and /*M! */ included, although the server runs those: the number of values a statement takes
// does not depend on the version of the server it meets. A "?" left in one that runs reaches
// the server as it stands and is refused there as a syntax error.
//
// What the client cannot know is ambiguous rather than guessed, because a quote or comment read
// to another end than the server's would put a value's text outside its quotes:
// - a '...' or "..." that ends elsewhere with backslash escapes than without: the status flag
//   that reports the session's mode can be stale (a routine that changed sql_mode leaves it
//   wrong), so the mode is not taken from it; and a "..." that ends elsewhere as an
//   ANSI_QUOTES name, a mode the server does not report;
//
// Apart from those, charsetDependentAt marks a byte past ASCII directly before a backslash or a
// backtick, or after "--", outside comments: the client library knows the session's character
// set only as long as the server reports its changes (session tracking can be turned off), and
// in another set the two may be one character (gbk and big5 take 0x5C and 0x60 as second bytes;
// latin1 has 0xA0 for a blank).
Placeholders FindPlaceholders(std::string_view text, const ma_charset_info_st* charset, sqltext::Server server);
