#include "tools/adosql/session/Tee.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace adosql {

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Tee::~Tee() { Stop(); }

std::string Tee::Start(const std::string& path) {
  Stop();
  path_ = path;
  // Non-blocking, so that a FIFO at the name cannot hang the open; what was opened is checked.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return "not a regular file";
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  int pipes[2][2];
  if (pipe2(pipes[0], O_CLOEXEC) != 0) {
    ::close(fd);
    return std::string(std::strerror(errno));
  }
  if (pipe2(pipes[1], O_CLOEXEC) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    ::close(pipes[0][0]);
    ::close(pipes[0][1]);
    return why;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  file_ = fd;
  for (int i = 0; i < 2; ++i) {
    saved_[i] = fcntl(1 + i, F_DUPFD_CLOEXEC, 3);
    // Descriptors 1 and 2 stay open across exec (a pager, the system command) as before.
    dup2(pipes[i][1], 1 + i);
    ::close(pipes[i][1]);
    read_[i] = pipes[i][0];
  }
  thread_ = std::thread([this] { copy(); });
  return {};
}

void Tee::Stop() {
  if (!thread_.joinable()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // Putting the descriptors back closes the pipes' last write ends: the thread then reads to
  // their end and stops.
  for (int i = 0; i < 2; ++i) dup2(saved_[i], 1 + i);
  thread_.join();
  for (int i = 0; i < 2; ++i) {
    closeFd(saved_[i]);
    closeFd(read_[i]);
  }
  closeFd(file_);
}

void Tee::copy() {
  bool open[2] = {true, true};
  bool logging = true;
  char buffer[8192];
  while (open[0] || open[1]) {
    pollfd fds[2] = {{open[0] ? read_[0] : -1, POLLIN, 0}, {open[1] ? read_[1] : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(read_[i], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        open[i] = false;
        continue;
      }
      writeAll(saved_[i], buffer, std::size_t(n));
      if (logging && !writeAll(file_, buffer, std::size_t(n))) {
        logging = false;  // said once, where the user sees it
        static constexpr char kFailed[] = "adosql: cannot write to the tee file any more; it is left as it is\n";
        writeAll(saved_[1], kFailed, sizeof kFailed - 1);
      }
    }
  }
}

}  // namespace adosql
