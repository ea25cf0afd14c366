#include "host/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
// between two opens of one process, as the host's sharing modes did; flock() behaves the same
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

// Opens and locks; -1 with the failure recorded when either fails.
int openLocked(std::string_view hostPath, int flags, mode_t permissions, bool exclusive) {
  const std::string native = NativePath(hostPath);
  int fd = ::open(native.c_str(), flags | O_CLOEXEC, permissions);
  if (fd >= 0) fd = aboveStandardStreams(fd);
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
  struct stat st {};
  const bool exists = ::stat(NativePath(hostPath).c_str(), &st) == 0;
  if (exists)
    succeeded();
  else
    failed(false);
  return exists;
}

FileHandle FCreate(std::string_view hostPath, mode_t permissions) {
  // Not O_TRUNC: the file is emptied only once the lock shows nobody else has it open.
  const int fd = openLocked(hostPath, O_RDWR | O_CREAT, permissions, true);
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
  const int fd = openLocked(hostPath, O_RDWR, 0, true);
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
  // One write for text and line end, so a line is never split from its ending by another
  // writer between the two.
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  std::size_t written = 0;
  if (writeAll(fd, line.data(), line.size(), written))
    succeeded();
  else
    failed(false);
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

bool FCopy(std::string_view fromHostPath, std::string_view toHostPath) {
  const int from = openLocked(fromHostPath, O_RDONLY, 0, false);
  if (from < 0) return false;
  struct stat st {};
  if (::fstat(from, &st) != 0) {
    closeKeepingErrno(from);
    failed(false);
    return false;
  }
  const mode_t permissions = st.st_mode & 0777;
  // Not O_TRUNC, as in FCreate. Copying a file onto itself fails here too: the target's lock
  // conflicts with the source's.
  const int to = openLocked(toHostPath, O_WRONLY | O_CREAT, permissions, true);
  if (to < 0) {
    const bool sharing = lastWasSharingConflict;
    closeKeepingErrno(from);
    failed(sharing);
    return false;
  }
  bool ok = ::ftruncate(to, 0) == 0;
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    std::size_t written = 0;
    ok = writeAll(to, buffer, std::size_t(n), written);
  }
  // An existing target takes the source's permissions too, so a copy is never more readable
  // than its source. A target owned by someone else keeps its own.
  if (ok) ::fchmod(to, permissions);
  ::close(from);
  ok = ::close(to) == 0 && ok;
  if (ok)
    succeeded();
  else
    failed(false);
  return ok;
}

bool LastFailureWasSharingConflict() noexcept { return lastWasSharingConflict; }

}  // namespace host
