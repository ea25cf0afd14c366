#pragma once
// Small helpers over SQL text: the server's blanks and word characters, a keyword compare, the
// terminator the command-line client writes. The reading of quotes and comments is
// connection/sqltext/Tokenizer.h's. Pure functions: safe from any thread.

#include <cstddef>
#include <string_view>

#include "host/Text.h"

namespace sqltext {

// The server's blanks: a run of these separates words and may hold line breaks.
constexpr bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A character of an unquoted name or keyword; bytes of multi-byte characters count.
constexpr bool IsWordChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether a equals upperB, an upper-case word, in any case of a's ASCII letters.
constexpr bool EqualsUpper(std::string_view a, std::string_view upperB) noexcept {
  if (a.size() != upperB.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (host::UpperChar(a[i]) != upperB[i]) return false;
  return true;
}

// The position of the quote that closes the quoted text ('…', "…" or `…`) starting at pos, or
// npos when the text is not closed. A doubled quote stays inside. A backslash escapes the next
// character except between backticks, where the server reads a backslash as itself; with
// backslashEscapes false it is read as itself everywhere, as under the server's
// NO_BACKSLASH_ESCAPES mode.
constexpr std::size_t QuoteClose(std::string_view s, std::size_t pos, bool backslashEscapes = true) noexcept;

// The same for a text whose quote opened before `from` (on an earlier line, say): the position
// of the quote that closes it, read from `from` on, or npos.
constexpr std::size_t QuoteEnd(std::string_view s, std::size_t from, char quote, bool backslashEscapes = true) noexcept {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\' && backslashEscapes && quote != '`') {
      ++i;
    } else if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote)
        ++i;
      else
        return i;
    }
  }
  return std::string_view::npos;
}

constexpr std::size_t QuoteClose(std::string_view s, std::size_t pos, bool backslashEscapes) noexcept {
  return QuoteEnd(s, pos + 1, s[pos], backslashEscapes);
}

// The statement without a final ";" and then a final "\g", each looked for as the text stands
// (blanks before them stay): what Execute, a command and a recordset's Open send of a statement
// written for the command-line client.
constexpr std::string_view WithoutTerminator(std::string_view text) noexcept {
  if (text.ends_with(';')) text.remove_suffix(1);
  if (text.ends_with("\\g")) text.remove_suffix(2);
  return text;
}

// Past the closing quote of the quoted text that starts at pos, read as QuoteClose reads it with
// backslash escapes. An unclosed text runs to the end.
constexpr std::size_t QuotedEnd(std::string_view s, std::size_t pos) noexcept {
  const std::size_t close = QuoteClose(s, pos);
  return close == std::string_view::npos ? s.size() : close + 1;
}

}  // namespace sqltext
