/*
 * Runs a program as a child process with a chosen environment, optional input and a deadline, and
 * collects everything it writes. ChildEnvironment builds the environment from this process's own,
 * and ExecArray turns strings into the null-terminated arrays that posix_spawnp takes. RunProgram
 * connects standard input to a pipe or to /dev/null, and standard output and error to pipes. It
 * then polls in one loop, reading both outputs and feeding the input without blocking, until the
 * child is reaped and both outputs are closed. If the deadline passes first, the child is killed.
 */
#include "tools/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

extern char** environ;

namespace tooltest {

namespace {

using Clock = std::chrono::steady_clock;

// The text before the first '=', or the whole entry when it has none.
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Writes to the program's input; when the program no longer reads it, answers EPIPE without the
// SIGPIPE that would end this process, whatever that signal's disposition here.
ssize_t writeQuietly(int fd, const char* data, std::size_t size) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigpending(&pending);
  // Only a SIGPIPE raised by this write is taken away; one already pending before it is left for
  // its own handler.
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const ssize_t n = write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !wasPending) {
    // A zero timeout makes sigtimedwait take the pending signal and return at once.
    const timespec now{};
    sigtimedwait(&pipeSignal, nullptr, &now);  // the one this write raised
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The signal calls may change errno, and callers test it after this returns.
  errno = error;
  return n;
}

void closeFd(int& fd) {
  // Setting -1 makes a second close a no-op, and poll ignores negative descriptors.
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::vector<char*> ExecArray(std::vector<std::string>& texts) {
  std::vector<char*> out;
  // The pointers point into texts, which must outlive the array; the trailing null is what argv
  // and envp require.
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

RunOptions DumbTerminalRun(std::vector<std::string> unset, const std::vector<std::string>& extra) {
  RunOptions run;
  run.unset = std::move(unset);
  run.env = {"LC_ALL=C", "TERM=dumb"};
  run.env.insert(run.env.end(), extra.begin(), extra.end());
  return run;
}

std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  auto named = [](const std::vector<std::string>& list, std::string_view name, bool entries) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) {
      // With entries, each list item is cut to its name; otherwise each item is itself a name.
      return (entries ? nameOf(e) : std::string_view(e)) == name;
    });
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view name = nameOf(*e);
    // An inherited variable also given in env is dropped, so only env's value reaches the child:
    // an inherited LC_ALL gives way to LC_ALL=C.
    if (!named(options.unset, name, false) && !named(options.env, name, true)) env.emplace_back(*e);
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  return env;
}

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
  ProgramOutcome o;
  const bool piped = options.input.has_value();
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Pipes rather than files for the outputs: they are read as they come, so a program that
  // never ends still answers what it wrote before it was killed.
  const bool ready =
      pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0 &&
      (piped ? pipe2(in, O_CLOEXEC) == 0 : (in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0);
  pid_t pid = -1;
  const auto started = Clock::now();
  if (ready) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = ChildEnvironment(options);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 0, 1 and 2 yields copies without close-on-exec, so these are the only pipe ends
    // the child keeps.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, ExecArray(argv).data(),
                     ExecArray(envp).data()) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The parent closes the child's ends; otherwise the outputs would never reach end-of-file.
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  // If the spawn fails, the outcome is returned with its default fields.
  if (pid < 0) {
    for (int* fd : {&in[1], &out[0], &err[0]}) closeFd(*fd);
    return o;
  }

  static const std::string none;
  const std::string& input = piped ? *options.input : none;
  std::size_t written = 0;
  if (piped) {
    // Non-blocking writes keep the loop reading outputs while the pipe is full; otherwise both
    // sides could wait on each other.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    // Empty input is closed at once, so the child reads end-of-file.
    if (input.empty()) closeFd(in[1]);
  }
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  const auto deadline = started + options.deadline;
  bool reaped = false;
  int status = 0;
  for (;;) {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      o.took = Clock::now() - started;
    }
    const bool reading = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (reaped && !reading) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      o.timedOut = true;
      break;
    }
    auto wake = deadline;
    // SIGINT is sent once. Until then, the poll wakes no later than its time.
    if (options.interruptAfter && !o.interrupted && !reaped) {
      if (now - started >= *options.interruptAfter) {
        kill(pid, SIGINT);
        o.interrupted = true;
      } else {
        wake = std::min(wake, started + *options.interruptAfter);
      }
    }
    // Open outputs end the wait themselves when the program ends; once both are closed only its
    // exit is left, which poll does not see, so it is looked for often.
    const auto cap = reading ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(5);
    // Rounding up stops the loop from waking just before the wake time and spinning. For example,
    // 2.5 s left with outputs open polls for 1000 ms.
    const auto untilWake = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    if (poll(fds, 3, int(std::clamp(untilWake, std::chrono::milliseconds(0), cap).count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are read too, so a closed pipe yields its 0 and is closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        closeFd(fds[i].fd);
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = writeQuietly(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += std::size_t(n);
      // EAGAIN means the pipe is full and the write is retried on the next POLLOUT. Closing after
      // the last byte gives the child end-of-file.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeFd(fds[2].fd);
    }
  }
  for (pollfd& f : fds) closeFd(f.fd);
  // The child is still running after a timeout or a failed poll, so it is killed and waited for.
  if (!reaped) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    o.took = Clock::now() - started;
  }
  // An end by a signal gives -1.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

}  // namespace tooltest
