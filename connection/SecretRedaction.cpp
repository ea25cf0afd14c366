#include "connection/SecretRedaction.h"

#include "host/Text.h"

namespace {

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted literal or identifier starting at pos (the quote), past its closing
// quote; a doubled quote and, outside backticks, a backslash escape stay inside.
std::size_t quotedEnd(std::string_view s, std::size_t pos) {
  const char quote = s[pos];
  for (std::size_t i = pos + 1; i < s.size(); ++i) {
    if (s[i] == '\\' && quote != '`') {
      ++i;
    } else if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return s.size();
}

}  // namespace

std::string RedactSecrets(std::string_view sql) {
  // Cheap test first: most statements hold none of the words that can precede a password.
  const std::string upper = host::Upper(sql);
  if (upper.find("PASSWORD") == std::string::npos && upper.find("IDENTIFIED") == std::string::npos)
    return std::string(sql);

  std::string out;
  out.reserve(sql.size());
  std::string prev, prev2;   // the last two words or symbols, upper case
  bool setPassword = false;  // the statement is SET PASSWORD
  bool identified = false;   // inside an IDENTIFIED clause, until the next user or statement
  bool firstWords = true;
  auto push = [&](std::string token) {
    prev2 = std::move(prev);
    prev = std::move(token);
  };

  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = quotedEnd(sql, i);
      const bool secret = (identified && (prev == "BY" || prev == "USING" || prev == "AS")) ||
                          (prev == "(" && (prev2 == "PASSWORD" || prev2 == "OLD_PASSWORD")) ||
                          (identified && prev == "PASSWORD" && prev2 == "BY") || (setPassword && prev == "=");
      out += secret ? std::string_view("<secret>") : sql.substr(i, end - i);
      push("'");
      i = end;
    } else if (c == '`') {
      const std::size_t end = quotedEnd(sql, i);
      out += sql.substr(i, end - i);
      push("`");
      i = end;
    } else if (c == '#' || (c == '-' && sql.substr(i, 3) == "-- ")) {
      std::size_t end = sql.find('\n', i);
      end = end == std::string_view::npos ? sql.size() : end;
      out += sql.substr(i, end - i);
      i = end;
    } else if (c == '/' && sql.substr(i, 2) == "/*") {
      std::size_t end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
      out += sql.substr(i, end - i);
      i = end;
    } else if (isWordChar(c)) {
      std::size_t end = i;
      while (end < sql.size() && isWordChar(sql[end])) ++end;
      std::string word = host::Upper(sql.substr(i, end - i));
      if (word == "IDENTIFIED") identified = true;
      if (firstWords && prev == "SET" && word == "PASSWORD") setPassword = true;
      if (prev.size() && prev != "SET") firstWords = false;
      out += sql.substr(i, end - i);
      push(std::move(word));
      i = end;
    } else {
      if (c == ',' || c == ';') identified = false;
      if (c == ';') setPassword = false, firstWords = true;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') push(std::string(1, c));
      out += c;
      ++i;
    }
  }
  return out;
}
