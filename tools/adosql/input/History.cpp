#include "tools/adosql/input/History.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

bool readAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.append(buffer, std::size_t(n));
  }
}

bool writeAll(int fd, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// The text written to a new file, flushed to the disk before it is given a name: a crash never
// leaves a named file that is empty or cut short.
bool writeNew(int fd, std::string_view text) {
  const bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  const int error = errno;
  const bool closed = close(fd) == 0;
  errno = ok ? errno : error;
  return ok && closed;
}

// The folder's entry for the file renamed into it goes to the disk as well.
void syncFolder(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Takes the lock, waiting until then for a session that is saving.
bool lockBy(int fd, std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The signals that end a session (a closed terminal, kill, Ctrl-\) wait while the file is
// replaced; the first that came is raised again once it is. Only those whose action is the
// default are held: a handler the program set stays in charge.
class HeldSignals {
 public:
  HeldSignals() {
    struct sigaction hold = {};
    hold.sa_handler = note;
    hold.sa_flags = SA_RESTART;
    sigfillset(&hold.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      held_[i] = sigaction(kSignals[i], nullptr, &previous_[i]) == 0 && previous_[i].sa_handler == SIG_DFL &&
                 sigaction(kSignals[i], &hold, nullptr) == 0;
    }
  }
  ~HeldSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      if (held_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
    if (const int number = caught; number != 0) {
      caught = 0;
      raise(number);
    }
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGHUP, SIGTERM, SIGQUIT};
  static inline volatile std::sig_atomic_t caught = 0;
  static void note(int number) {
    if (caught == 0) caught = number;
  }

  struct sigaction previous_[std::size(kSignals)];
  bool held_[std::size(kSignals)] = {};
};

// Drops the oldest entries past kKept, or past kKeptBytes in all.
void keepNewest(std::vector<std::string>& entries) {
  std::size_t kept = 0, bytes = 0;
  while (kept < entries.size() && kept < History::kKept) {
    const std::size_t size = entries[entries.size() - 1 - kept].size() + 1;
    if (bytes + size > History::kKeptBytes) break;
    bytes += size;
    ++kept;
  }
  entries.erase(entries.begin(), entries.end() - std::ptrdiff_t(kept));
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
  bool blank = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) entry += '\n';
    entry += lines[i];
    blank = blank && lines[i].find_first_not_of(" \t\r\f\v") == std::string::npos;
  }
  return blank ? std::string() : entry;
}

std::string History::FileText(const std::vector<std::string>& entries) {
  std::string text(kHeader);
  text += '\n';
  for (const std::string_view entry : entries) {
    for (std::size_t at = 0; at < entry.size();) {
      const std::size_t special = std::min(entry.find_first_of("\\\n\r", at), entry.size());
      text.append(entry.substr(at, special - at));
      if (special < entry.size()) text.append(entry[special] == '\\' ? "\\\\" : entry[special] == '\n' ? "\\n" : "\\r");
      at = special + 1;
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string> History::Entries(std::string_view text) {
  std::vector<std::string> entries;
  const bool escaped = text.starts_with(kHeader) && (text.size() == kHeader.size() || text[kHeader.size()] == '\n');
  if (escaped) text.remove_prefix(std::min(text.size(), kHeader.size() + 1));
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (!escaped) {
      entries.emplace_back(line);
      continue;
    }
    std::string entry;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t slash = std::min(line.find('\\', i), line.size());
      entry.append(line.substr(i, slash - i));
      if (slash == line.size()) break;
      const char next = slash + 1 < line.size() ? line[slash + 1] : '\0';
      if (next == '\\' || next == 'n' || next == 'r') {
        entry += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        i = slash + 2;
      } else {
        entry += '\\';  // before anything else a backslash is itself, as a hand may write it
        i = slash + 1;
      }
    }
    entries.push_back(std::move(entry));
  }
  keepNewest(entries);
  return entries;
}

std::vector<std::string> History::Load() {
  pending_.clear();
  last_.clear();
  refused_ = false;
  if (file_.empty()) return {};
  const int fd = openOwn(file_, O_RDONLY);
  if (fd < 0) {
    if (errno != ENOENT) {
      refused_ = true;
      std::fprintf(stderr, "adosql: the history file %s is not used: %s\n", file_.c_str(), std::strerror(errno));
    }
    return {};
  }
  // Whatever a session types may go into it: nobody else reads it, from now on.
  fchmod(fd, 0600);
  std::string text;
  const bool read = readAll(fd, text);
  close(fd);
  if (!read) return {};
  std::vector<std::string> entries = Entries(text);
  if (!entries.empty()) last_ = entries.back();
  return entries;
}

void History::Add(const std::string& entry) {
  if (entry.empty() || entry.size() > kLongest || !Keeps(entry) || entry == last_) return;
  last_ = entry;
  pending_.push_back(entry);
}

bool History::Save() {
  if (file_.empty() || refused_ || pending_.empty()) return !refused_;
  const HeldSignals held;
  bool saved = false, retry = true;
  // A file replaced by another session while this one waited is opened afresh; for a while at
  // most, so that a file that keeps changing cannot hold the session.
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!saved && retry) {
    retry = false;
    saved = saveOnce(retry, until);
    if (retry && std::chrono::steady_clock::now() >= until) errno = ETIMEDOUT;
    retry = retry && errno != ETIMEDOUT;
  }
  if (!saved) {
    if (!failureSaid_)
      std::fprintf(stderr, "adosql: the history file %s is not written: %s\n", file_.c_str(),
                   errno == ETIMEDOUT ? "another session keeps it locked" : std::strerror(errno));
    failureSaid_ = true;
    return false;
  }
  pending_.clear();
  return true;
}

bool History::saveOnce(bool& retry, std::chrono::steady_clock::time_point until) {
  const int fd = openOwn(file_, O_RDONLY);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    // The first save: the new file gets its name by link, which, unlike rename, never takes
    // the place of a file another session made meanwhile.
    std::string made = file_ + ".XXXXXX";
    const int out = mkostemp(made.data(), O_CLOEXEC);
    if (out < 0) return false;
    std::vector<std::string> entries = pending_;
    keepNewest(entries);
    bool ok = writeNew(out, FileText(entries));
    if (ok && link(made.c_str(), file_.c_str()) != 0) {
      ok = false;
      retry = errno == EEXIST;
    }
    const int error = errno;
    unlink(made.c_str());
    if (ok) syncFolder(file_);
    errno = error;
    return ok;
  }

  auto fail = [&](int error) {
    close(fd);
    errno = error;
    return false;
  };
  if (!lockBy(fd, until)) return fail(errno == EWOULDBLOCK ? ETIMEDOUT : errno);
  // The lock is on the file that was there when it was opened; a session that held it may have
  // put another in its place since.
  struct stat locked, named;
  if (fstat(fd, &locked) != 0) return fail(errno);
  if (lstat(file_.c_str(), &named) != 0 || locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
    retry = true;
    return fail(EAGAIN);
  }
  std::string text;
  if (!readAll(fd, text)) return fail(errno);
  std::vector<std::string> entries = Entries(text);
  std::size_t from = 0;
  if (!entries.empty() && entries.back() == pending_.front()) from = 1;
  entries.insert(entries.end(), pending_.begin() + std::ptrdiff_t(from), pending_.end());
  keepNewest(entries);

  // Only the holder of the lock writes the new file, so its name can be fixed: one a killed
  // session left behind is replaced here.
  const std::string fresh = file_ + std::string(kTemporarySuffix);
  if (unlink(fresh.c_str()) != 0 && errno != ENOENT) return fail(errno);
  const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (out < 0) return fail(errno);
  if (!writeNew(out, FileText(entries)) || rename(fresh.c_str(), file_.c_str()) != 0) {
    const int error = errno;
    unlink(fresh.c_str());
    return fail(error);
  }
  syncFolder(file_);
  close(fd);  // and with it the lock, once the new file has its name
  return true;
}

}  // namespace adosql
