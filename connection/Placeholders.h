#pragma once
// Where the placeholders ("?") of a statement are, read as the session's server reads the text.
//
// Threads: a function of its arguments.

#include <cstddef>
#include <string_view>
#include <vector>

struct ma_charset_info_st;  // MARIADB_CHARSET_INFO

struct Placeholders {
  std::vector<std::size_t> places;  // the position of each "?" that takes a value, in order
  // The first place that the server could read in more than one way, or npos: nothing may be
  // put into such a text.
  std::size_t ambiguousAt = std::string_view::npos;
};

// The placeholders of text, its multi-byte characters those of `charset` (null: single bytes).
// The session's backslash mode is not taken from anywhere: the status flag that reports it can
// be stale (a routine that changed sql_mode leaves it wrong), so a text whose reading depends on
// it is ambiguous.
Placeholders FindPlaceholders(std::string_view text, const ma_charset_info_st* charset);
