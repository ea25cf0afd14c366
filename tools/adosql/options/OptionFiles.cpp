/*
 * Reads option files into an ordered list of settings. Read opens and checks one file, loads it
 * whole and hands it to parse, which splits it into lines, tracks the current group, and appends
 * one Setting for each name line of a selected group. Include directives call include, which calls
 * read again one level deeper, so included settings land in the list where the directive stood.
 * Loaded text is wiped after parsing, and the destructor wipes every stored value.
 */
#include "tools/adosql/options/OptionFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace adosql {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

// Returns an empty view when s holds only blanks; otherwise it cuts from the first to the last
// non-blank byte, so "  a b \r" gives "a b".
std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Group names compare byte by byte, ignoring ASCII case, so [Client] matches the group "client".
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The line up to a "#" outside quotes, as the mariadb client cuts it: a "#" inside a value
// must be quoted.
std::string_view withoutComment(std::string_view line) {
  char quote = 0;
  bool escaped = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '\'' || c == '"') && !escaped) {
      if (!quote)
        quote = c;
      else if (quote == c)
        quote = 0;
    }
    if (!quote && c == '#') return line.substr(0, i);
    // A backslash counts only inside quotes and never escapes itself twice. For `a = "x\"#y" #
    // note`, the escaped quote keeps the quote open, so the cut falls before "# note".
    escaped = quote && c == '\\' && !escaped;
  }
  return line;
}

// A value without its surrounding quotes, its escapes read: \n \t \r \b \s (a blank) \\ \' \";
// any other backslash stays as written.
std::string valueOf(std::string_view raw) {
  raw = trim(raw);
  // Only a matching pair of outer quotes is removed. Escapes are read whether the value was quoted
  // or not, so `"a\sb\q"` gives `a b\q`.
  if (raw.size() >= 2 && (raw.front() == '\'' || raw.front() == '"') && raw.back() == raw.front())
    raw = raw.substr(1, raw.size() - 2);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    switch (const char c = raw[++i]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 's':
        out += ' ';
        break;
      case '\\':
      case '\'':
      case '"':
        out += c;
        break;
      default:
        out += '\\';
        out += c;
        break;
    }
  }
  return out;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // Falls back to the password database when HOME is unset or empty; an empty result makes
  // DefaultFiles leave out ~/.my.cnf.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

// Forgets text that may hold a password before its memory is given back.
void forget(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

OptionFiles::OptionFiles(std::vector<std::string> groups) : groups_(std::move(groups)) {}

OptionFiles::~OptionFiles() {
  for (Setting& s : settings_)
    if (s.value) forget(*s.value);
}

std::vector<std::string> OptionFiles::DefaultFiles(const std::string& extraFile) {
  std::vector<std::string> files{"/etc/my.cnf", "/etc/mysql/my.cnf"};
  if (!extraFile.empty()) files.push_back(extraFile);
  if (const std::string home = homeFolder(); !home.empty()) files.push_back(home + "/.my.cnf");
  return files;
}

bool OptionFiles::selected(const std::string& group) const {
  return std::any_of(groups_.begin(), groups_.end(),
                     [&](const std::string& g) { return sameText(g, group); });
}

void OptionFiles::Read(const std::string& path, bool required) { read(path, required, 0); }

void OptionFiles::read(const std::string& path, bool required, int depth) {
  // Non-blocking, so that a FIFO put in the file's place cannot hang the program; the type is
  // then checked on what was opened, not on the name, which may have changed meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file that is not required is passed over silently. Any other failure becomes the
    // error when the file is required, and a warning otherwise.
    if (required || errno != ENOENT)
      (required ? error_ : warnings_.emplace_back()) =
          "could not open the option file '" + path + "': " + std::strerror(errno);
    return;
  }
  struct stat info;
  std::string problem;
  if (fstat(fd, &info) != 0)
    problem = std::strerror(errno);
  else if (!S_ISREG(info.st_mode))
    problem = "not a regular file";
  else if (info.st_size > off_t(kMaxBytes))
    problem = "larger than " + std::to_string(kMaxBytes / 1024) + " KiB";
  // The || stops early, so st_mode is read only after fstat has succeeded. A world-writable file
  // gives only a warning, even when it is required.
  if (!problem.empty() || (info.st_mode & S_IWOTH)) {
    close(fd);
    if (problem.empty())
      warnings_.push_back("World-writable config file '" + path + "' is ignored");
    else
      (required ? error_ : warnings_.emplace_back()) = "option file '" + path + "' is ignored: " + problem;
    return;
  }
  // The buffer is sized from fstat. A file that grows afterwards is read only up to that size; one
  // that shrinks ends the loop on 0, and the resize drops the unfilled tail.
  std::string text(std::size_t(info.st_size), '\0');
  std::size_t got = 0;
  for (ssize_t n; got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += std::size_t(n);
  }
  close(fd);
  text.resize(got);
  parse(path, text, depth);
  forget(text);
}

void OptionFiles::include(const std::string& path, const std::string& line, const std::string& target,
                          bool folder, int lineNumber, int depth) {
  // The depth passed in is that of the file holding the directive, so a file that includes itself
  // stops after kMaxDepth nested reads.
  if (depth + 1 > kMaxDepth) {
    warnings_.push_back("skipping '" + line +
                        "' directive as maximum include recursion level was reached in file " + path +
                        " at line " + std::to_string(lineNumber));
    return;
  }
  if (!folder) {
    read(target, false, depth + 1);
    return;
  }
  DIR* dir = opendir(target.c_str());
  if (!dir) return;  // as the mariadb client: a missing folder is no error
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Only names longer than ".cnf" itself are taken, and they are sorted by byte value to give a
    // fixed order. Each file is read as not required.
    if (name.size() > 4 && name.ends_with(".cnf")) names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) read(target + "/" + name, false, depth + 1);
}

void OptionFiles::parse(const std::string& path, const std::string& text, int depth) {
  std::string group;
  bool inGroup = false;
  int lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;

    if (line[0] == '!') {
      // The directive must be followed by a blank. Thus "!includedir" never matches "!include",
      // and any other "!" line is ignored.
      for (const std::string_view directive : {"!includedir", "!include"}) {
        if (!line.starts_with(directive) || line.size() == directive.size() ||
            kBlanks.find(line[directive.size()]) == std::string_view::npos)
          continue;
        include(path, std::string(line), std::string(trim(line.substr(directive.size()))),
                directive == "!includedir", lineNumber, depth);
        break;
      }
      continue;
    }
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      // A header without "]" gives a warning and turns off reading until the next valid header;
      // text after "]" is ignored.
      if (close == std::string_view::npos) {
        warnings_.push_back("wrong group definition in config file " + path + " at line " +
                            std::to_string(lineNumber));
        inGroup = false;
        continue;
      }
      group = std::string(trim(line.substr(1, close - 1)));
      inGroup = selected(group);
      continue;
    }
    if (!inGroup) continue;

    const std::string_view item = trim(withoutComment(line));
    const std::size_t eq = item.find('=');
    // With no "=", eq is npos and the whole item is the name with no value. A line starting with
    // "=" has an empty name and is dropped.
    std::string name(trim(item.substr(0, eq)));
    if (name.empty()) continue;
    std::replace(name.begin(), name.end(), '_', '-');
    // This runs after "_" has become "-", so "loose_port" also becomes "port".
    if (name.starts_with("loose-")) name.erase(0, 6);
    Setting setting{std::move(name), std::nullopt, path, group};
    if (eq != std::string_view::npos) setting.value = valueOf(item.substr(eq + 1));
    settings_.push_back(std::move(setting));
  }
}

}  // namespace adosql
