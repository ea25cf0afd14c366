#pragma once
// The tee of the mariadb client (--tee=FILE, tee, notee): everything adosql writes to standard
// output and standard error — results, counts, messages, errors, the prompt and what is typed
// as the terminal echoes it — also appended to a file, while it still goes where it went.
//
// Both descriptors are put on pipes that a thread of this class empties into the file and the
// descriptors they replaced, so that every writer (the result writers, readline, a pager, the
// system command) is copied without knowing. Where they go was decided before the tee starts,
// so it changes no format or terminal decision.
//
// The file is opened for appending, created private (0600); a link, a FIFO or anything but a
// regular file at its name is refused.
//
// Threads: Start and Stop are the session's; the copying thread touches only its descriptors.

#include <string>
#include <thread>

namespace adosql {

class Tee {
 public:
  Tee() = default;
  ~Tee();
  Tee(const Tee&) = delete;
  Tee& operator=(const Tee&) = delete;

  // Starts copying to the file (a tee already on is stopped first); the reason when the file
  // cannot be used, empty when copying has started.
  std::string Start(const std::string& path);
  // Puts standard output and standard error back, after the last byte is copied.
  void Stop();
  bool Active() const noexcept { return thread_.joinable(); }
  // The file of the tee on, or the last one (the tee command without a name takes it again).
  const std::string& File() const noexcept { return path_; }

 private:
  void copy();

  std::string path_;
  int file_ = -1;
  int saved_[2] = {-1, -1};  // where standard output and standard error went
  int read_[2] = {-1, -1};   // the pipes' ends the thread reads
  std::thread thread_;
};

}  // namespace adosql
