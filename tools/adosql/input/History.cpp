#include "tools/adosql/input/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace adosql {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool containsWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && upper(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// Opens the file for the flags given, never through a symbolic link, and only when it is a
// regular file of the user's own; -1 otherwise.
int openOwn(const std::string& file, int flags) {
  const int fd = open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string History::DefaultFile() {
  if (const char* given = std::getenv("ADOSQL_HISTFILE")) {
    const std::string file = given;
    return file == "/dev/null" ? std::string() : file;
  }
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.adosql_history" : std::string();
}

bool History::Keeps(std::string_view statement) {
  return !containsWord(statement, "PASSWORD") && !containsWord(statement, "IDENTIFIED");
}

std::string History::Entry(const std::vector<std::string>& lines) {
  std::string entry;
  for (const std::string& line : lines) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!entry.empty()) entry += ' ';
    entry += line;
  }
  return entry;
}

std::vector<std::string> History::Load() {
  entries_.clear();
  if (file_.empty()) return {};
  const int fd = openOwn(file_, O_RDONLY);
  if (fd < 0) {
    if (errno != ENOENT)
      std::fprintf(stderr, "adosql: the history file %s is not used: %s\n", file_.c_str(), std::strerror(errno));
    return {};
  }
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  close(fd);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) entries_.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (entries_.size() > kKept) entries_.erase(entries_.begin(), entries_.end() - kKept);
  return entries_;
}

void History::Add(const std::string& entry) {
  if (entry.empty() || !Keeps(entry) || (!entries_.empty() && entries_.back() == entry)) return;
  // An entry is a line of the file.
  if (entry.find('\n') != std::string::npos) return;
  entries_.push_back(entry);
}

bool History::Save() {
  if (file_.empty()) return true;
  const int fd = openOwn(file_, O_WRONLY | O_CREAT);
  if (fd < 0) {
    std::fprintf(stderr, "adosql: the history file %s is not written: %s\n", file_.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0;
  const std::size_t first = entries_.size() > kKept ? entries_.size() - kKept : 0;
  std::string text;
  for (std::size_t i = first; i < entries_.size(); ++i) text.append(entries_[i]).append("\n");
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += std::size_t(n);
  }
  return close(fd) == 0 && ok;
}

}  // namespace adosql
