#pragma once
// The KEY=value pairs of a connection string as Open reads them: split at ";", a pair's key
// before its first "=", keys in any letter case, the first pair of a key counting. The text is
// taken as Open hands it over, already without blanks and double quotes.
//
// Threads: functions of their arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Text.h"

class ConnectionStringKeys {
 public:
  // The value of the first pair whose key is `upperKey` (given in upper case); none when the
  // text has no such pair.
  static std::optional<std::string_view> First(std::string_view text, std::string_view upperKey);
  // The same, an absent key read as "".
  static std::string Value(std::string_view text, std::string_view upperKey);

  // The keys, as written, of the pairs whose key the library does not read, each once, in the
  // order they stand. Only what looks like a key name counts (letters, digits and "_", not
  // starting with a digit): a part of a value cut off by a ";" it held, such as the end of a
  // password, is not repeated back to whoever prints these.
  static std::vector<std::string> Unknown(std::string_view text);

  // Whether the library reads a key of this name (in any letter case).
  static bool Known(std::string_view key);

  // Calls visit(key, value) for each pair, in order, the key trimmed, until it answers true.
  template <class Visit>
  static void ForEachPair(std::string_view text, Visit visit) {
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = text.find(';', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view item = text.substr(start, end - start);
      start = end + 1;
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      if (visit(host::AllTrimView(item.substr(0, eq)), item.substr(eq + 1))) return;
    }
  }
};
