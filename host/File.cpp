#include "host/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/Platform.h"

namespace host {

namespace {

// What the last file operation of this thread came to.
thread_local bool lastWasSharingConflict = false;

void succeeded() noexcept { lastWasSharingConflict = false; }
void failed(bool sharing) noexcept { lastWasSharingConflict = sharing; }

FileHandle handleOf(int fd) noexcept { return reinterpret_cast<FileHandle>(static_cast<std::intptr_t>(fd)); }

// The descriptor of a handle, or -1 for 0, FileError() and values no open could have answered.
int descriptorOf(FileHandle handle) noexcept {
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  return value > STDERR_FILENO && value <= INT_MAX ? int(value) : -1;
}

// Closes a descriptor without disturbing errno, which the caller is about to report.
void closeKeepingErrno(int fd) noexcept {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Keeps handles clear of 0, 1 and 2: 0 means "no handle" to the callers, and a process that
// runs with its standard streams closed would otherwise get them from open().
int aboveStandardStreams(int fd) noexcept {
  if (fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  closeKeepingErrno(fd);
  return moved;
}

enum class Lock { Taken, Conflict, Failed };

// Locks the whole file for this open file description. Open-file-description locks conflict
// between two opens of one process too, as opens without sharing must; flock() behaves the same
// and stands in where the file system has no such locks.
Lock lockWhole(int fd, bool exclusive) noexcept {
  struct flock range {};
  range.l_type = exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return Lock::Taken;
  if (errno == EAGAIN || errno == EACCES) return Lock::Conflict;
  if (errno == EINVAL) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return Lock::Taken;
    if (errno == EWOULDBLOCK) return Lock::Conflict;
  }
  // No locking here at all (ENOLCK and the like): the file is still usable, only unguarded.
  return Lock::Failed;
}

// The native path of a host path, or nothing when the host path holds a zero byte: the system
// would read the name only up to it and so act on a file other than the one named.
std::optional<std::string> nativeOf(std::string_view hostPath) {
  if (hostPath.find('\0') != std::string_view::npos) return std::nullopt;
  return NativePath(hostPath);
}

// Whether the file is one these functions may open: a regular file with no other name. A
// second name may be a hard link that someone else made to a file of another owner.
bool isPlainFile(const struct stat& st) noexcept { return S_ISREG(st.st_mode) && st.st_nlink <= 1; }

// Opens a native path that names a plain file (see isPlainFile), or creates one when flags
// say so; -1 for anything else. A link at the name is never followed, so no file elsewhere is
// reached through it, and nothing is created where a dangling one points.
int openPlainFile(const std::string& native, int flags, mode_t permissions) {
  // What plainly is no such file is not opened at all: opening a device may act by itself.
  // The check after the open is the one that holds, as the name can change in between.
  struct stat st {};
  if (::lstat(native.c_str(), &st) == 0 && !isPlainFile(st)) return -1;
  // O_NONBLOCK so that a FIFO put there meanwhile cannot keep the open waiting for a partner.
  int fd = ::open(native.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, permissions);
  if (fd >= 0) fd = aboveStandardStreams(fd);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !isPlainFile(st) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens and locks; -1 with the failure recorded when either fails.
int openLocked(std::string_view hostPath, int flags, mode_t permissions, bool exclusive) {
  const std::optional<std::string> native = nativeOf(hostPath);
  const int fd = native ? openPlainFile(*native, flags, permissions) : -1;
  if (fd < 0) {
    failed(false);
    return -1;
  }
  if (lockWhole(fd, exclusive) == Lock::Conflict) {
    closeKeepingErrno(fd);
    failed(true);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const char* data, std::size_t size, std::size_t& written) noexcept {
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += std::size_t(n);
  }
  return true;
}

}  // namespace

bool FileExists(std::string_view hostPath) {
  const std::optional<std::string> native = nativeOf(hostPath);
  struct stat st {};
  // lstat: a link is a name that is taken, also when it leads nowhere, and nothing may be
  // created through it.
  const bool exists = native && ::lstat(native->c_str(), &st) == 0;
  if (exists)
    succeeded();
  else
    failed(false);
  return exists;
}

FileHandle FCreate(std::string_view hostPath, mode_t permissions) {
  // Not O_TRUNC: the file is emptied only once the lock shows nobody else has it open.
  const int fd = openLocked(hostPath, O_RDWR | O_APPEND | O_CREAT, permissions, true);
  if (fd < 0) return FileError();
  if (::ftruncate(fd, 0) != 0) {
    closeKeepingErrno(fd);
    failed(false);
    return FileError();
  }
  succeeded();
  return handleOf(fd);
}

FileHandle FOpen(std::string_view hostPath) {
  const int fd = openLocked(hostPath, O_RDWR | O_APPEND, 0, true);
  if (fd < 0) return FileError();
  succeeded();
  return handleOf(fd);
}

int64_t FSeekEnd(FileHandle handle) {
  const int fd = descriptorOf(handle);
  const off_t position = fd < 0 ? off_t(-1) : ::lseek(fd, 0, SEEK_END);
  if (position < 0)
    failed(false);
  else
    succeeded();
  return int64_t(position);
}

std::size_t FWriteLine(FileHandle handle, std::string_view text) {
  const int fd = descriptorOf(handle);
  if (fd < 0) {
    failed(false);
    return 0;
  }
  // One write for text and line end, so that a line lands whole at the end of the file even
  // when another program appends too; gathered from both pieces instead of copying the text.
  static const char kLineEnd[] = "\r\n";
  iovec pieces[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(kLineEnd), 2}};
  const std::size_t total = text.size() + 2;
  std::size_t written = 0;
  iovec* next = pieces;
  int count = 2;
  while (written < total) {
    const ssize_t n = ::writev(fd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed(false);
      return written;
    }
    written += std::size_t(n);
    // Past what a short write took, for the next try.
    for (std::size_t left = std::size_t(n); left > 0 && count > 0;) {
      const std::size_t used = std::min(left, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + used;
      next->iov_len -= used;
      left -= used;
      if (next->iov_len == 0) ++next, --count;
    }
  }
  succeeded();
  return written;
}

bool FClose(FileHandle handle) {
  const int fd = descriptorOf(handle);
  // close() releases the lock with the last descriptor of the open file description.
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (closed)
    succeeded();
  else
    failed(false);
  return closed;
}

namespace {

// Copies what is left to read of one descriptor to another.
bool copyContent(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    std::size_t written = 0;
    if (!writeAll(to, buffer, std::size_t(n), written)) return false;
  }
}

// A name for a new file in the folder of `native`, as a pattern for mkostemp.
std::string siblingPattern(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  // Short enough that the suffix still fits a file name.
  return native.substr(0, start) + "." + native.substr(start, 200) + ".XXXXXX";
}

}  // namespace

bool FCopy(std::string_view fromHostPath, std::string_view toHostPath) {
  const std::optional<std::string> to = nativeOf(toHostPath);
  if (!to) {
    failed(false);
    return false;
  }
  const int from = openLocked(fromHostPath, O_RDONLY, 0, false);
  if (from < 0) return false;

  // A target that another open holds is left alone: the copy meets a sharing conflict. Copying a
  // file onto itself ends here too: the target's lock conflicts with the source's. A target that
  // cannot be opened (no plain file, or not ours to write) cannot be held: it is replaced all the
  // same.
  const int held = openPlainFile(*to, O_RDWR, 0);
  if (held >= 0 && lockWhole(held, true) == Lock::Conflict) {
    ::close(held);
    ::close(from);
    failed(true);
    return false;
  }

  // The copy goes to a new file that nobody else can have opened or linked, readable by its
  // owner only, and then takes the target's name. Whatever was there (a link, someone else's
  // file) is replaced, never written into, and the copy never takes the source's permissions.
  std::string temporary = siblingPattern(*to);
  const int copy = ::mkostemp(temporary.data(), O_CLOEXEC);
  bool ok = copy >= 0 && copyContent(from, copy);
  if (copy >= 0) ok = ::close(copy) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), to->c_str()) == 0;
  if (!ok && copy >= 0) ::unlink(temporary.c_str());
  if (held >= 0) ::close(held);
  ::close(from);
  if (ok)
    succeeded();
  else
    failed(false);
  return ok;
}

bool LastFailureWasSharingConflict() noexcept { return lastWasSharingConflict; }

}  // namespace host
