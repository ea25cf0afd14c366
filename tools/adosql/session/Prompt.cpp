/*
 * Expand walks the format once, copying plain characters and replacing each backslash escape with
 * a value from Facts or from the local time in Facts::now. NeedsServer scans the same escapes to
 * tell whether the session must query the server first. Values that come from the session or
 * server pass through PrintableText.
 */
#include "tools/adosql/session/Prompt.h"

#include <cstdio>

#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

bool Prompt::NeedsServer() const {
  // The search resumes past each escape's letter (at + 2), so an escaped backslash followed by d
  // is not taken as \d. A backslash that is the last character is never checked.
  for (std::size_t at = format_.find('\\'); at != std::string::npos && at + 1 < format_.size();
       at = format_.find('\\', at + 2))
    if (const char c = format_[at + 1]; c == 'd' || c == 'U' || c == 'v' || c == 'N') return true;
  return false;
}

std::string Prompt::Expand(const Facts& facts) const {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const auto two = [](int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return std::string(text);
  };
  const std::tm& t = facts.now;
  std::string out;
  for (std::size_t at = 0; at < format_.size(); ++at) {
    const char c = format_[at];
    // A lone backslash at the end of the format is copied as it is.
    if (c != '\\' || at + 1 == format_.size()) {
      out += c;
      continue;
    }
    switch (const char e = format_[++at]) {
      case 'd': out += facts.database.empty() ? "(none)" : PrintableText(facts.database); break;
      case 'u': out += PrintableText(facts.user); break;
      case 'U': out += PrintableText(facts.account); break;
      case 'h': out += PrintableText(facts.host); break;
      case 'p': out += PrintableText(facts.port); break;
      case 'v': out += PrintableText(facts.version); break;
      // An empty version, as when the server was not asked, gives "MySQL".
      case 'N': out += facts.version.find("MariaDB") != std::string::npos ? "MariaDB" : "MySQL"; break;
      case 'l': out += PrintableText(facts.delimiter); break;
      case 'c': out += std::to_string(facts.counter); break;
      case 'D': {
        char text[64];
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &t);
        out += text;
        break;
      }
      case 'R': out += std::to_string(t.tm_hour); break;
      // The 12-hour clock maps hour 0 to 12 and hour 13 to 1.
      case 'r': out += std::to_string(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12); break;
      case 'm': out += two(t.tm_min); break;
      case 's': out += two(t.tm_sec); break;
      case 'P': out += t.tm_hour < 12 ? "am" : "pm"; break;
      case 'w': out += kDays[t.tm_wday % 7]; break;
      case 'o': out += std::to_string(t.tm_mon + 1); break;
      case 'O': out += kMonths[t.tm_mon % 12]; break;
      case 'Y': out += std::to_string(t.tm_year + 1900); break;
      case 'y': out += two((t.tm_year + 1900) % 100); break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '_':
      case ' ': out += ' '; break;
      case 'S': out += ';'; break;
      // An unknown escape drops its backslash and keeps the letter, so \x shows x.
      default: out += e; break;  // \\ \' \" and any other letter stand for themselves
    }
  }
  return out;
}

}  // namespace adosql
