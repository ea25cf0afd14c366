#include "connection/Placeholders.h"

namespace {

bool high(char c) noexcept { return static_cast<unsigned char>(c) >= 0x80; }

// Where, in a token, some character set could read bytes otherwise than the session's as the
// client knows it; npos when nowhere.
std::size_t charsetDependent(std::string_view s, const sqltext::Token& t) noexcept {
  // "--" before a byte past ASCII: a comment or two minus signs, by the set's blanks.
  if (s.substr(t.begin).starts_with("--") && t.begin + 2 < s.size() && high(s[t.begin + 2])) return t.begin;
  if (t.isComment()) return std::string_view::npos;  // what a comment holds reads as nothing
  for (std::size_t i = t.begin; i < t.end; ++i)
    if (high(s[i]) && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '`')) return i;
  return std::string_view::npos;
}

}  // namespace

Placeholders FindPlaceholders(std::string_view text, const ma_charset_info_st* charset, sqltext::Server server) {
  sqltext::Settings settings;  // the backslash and ANSI_QUOTES modes unknown: see the header
  settings.charset = charset;
  settings.server = server;
  sqltext::Tokenizer tokens(text, settings);
  Placeholders found;
  bool executable = false;
  for (sqltext::Token t; tokens.next(t);) {
    if (t.unknown && found.ambiguousAt == std::string_view::npos) found.ambiguousAt = t.begin;
    if (found.charsetDependentAt == std::string_view::npos) found.charsetDependentAt = charsetDependent(text, t);
    if (t.kind == sqltext::Kind::ExecutableOpen) executable = true;
    if (t.kind == sqltext::Kind::ExecutableClose) executable = false;
    if (t.kind == sqltext::Kind::Sign && text[t.begin] == '?' && !executable) found.places.push_back(t.begin);
  }
  return found;
}
