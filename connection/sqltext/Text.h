#pragma once
// Small helpers over SQL text: the server's blanks and word characters, a keyword compare, the
// terminator the command-line client writes. The reading of quotes and comments is
// connection/sqltext/Tokenizer.h's. Pure functions: safe from any thread.

#include <cstddef>
#include <string>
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

// A name as a quoted identifier: in backticks, a backtick inside doubled, so that no name can
// end the identifier early (backticks mean the same in every sql_mode).
inline std::string QuotedName(std::string_view name) {
  std::string quoted = "`";
  for (const char c : name) {
    quoted.push_back(c);
    if (c == '`') quoted.push_back('`');
  }
  quoted.push_back('`');
  return quoted;
}

// The statement without a final ";" and then a final "\g", each looked for as the text stands
// (blanks before them stay): what Execute, a command and a recordset's Open send of a statement
// written for the command-line client.
constexpr std::string_view WithoutTerminator(std::string_view text) noexcept {
  if (text.ends_with(';')) text.remove_suffix(1);
  if (text.ends_with("\\g")) text.remove_suffix(2);
  return text;
}

}  // namespace sqltext
