#include "tools/adosql/session/Cancel.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/AdoCollectionBase.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

namespace {

// The handler's only state: where it writes. Set before it is installed, cleared after it is
// taken away.
volatile sig_atomic_t signalFd = -1;
struct sigaction previousAction;

extern "C" void onInterrupt(int) {
  const int saved = errno;
  const int fd = signalFd;
  if (fd >= 0) {
    const char byte = 'i';
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

void say(const char* text) { [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, strlen(text)); }

}  // namespace

Cancel::Cancel(std::string connectionString, std::string user, std::string password, bool batch)
    : connectionString_(std::move(connectionString)),
      user_(std::move(user)),
      password_(std::move(password)),
      batch_(batch) {
  if (pipe2(signalPipe_, O_CLOEXEC) != 0 || pipe2(promptPipe_, O_CLOEXEC) != 0) return;
  // A full pipe drops presses rather than blocking the handler.
  fcntl(signalPipe_[1], F_SETFL, O_NONBLOCK);
  fcntl(promptPipe_[1], F_SETFL, O_NONBLOCK);
  signalFd = signalPipe_[1];
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousAction);
  watcher_ = std::thread([this] { watch(); });
}

Cancel::~Cancel() {
  if (watcher_.joinable()) {
    sigaction(SIGINT, &previousAction, nullptr);
    signalFd = -1;
    const char stop = 's';
    [[maybe_unused]] const ssize_t n = write(signalPipe_[1], &stop, 1);
    watcher_.join();
  }
  for (int fd : {signalPipe_[0], signalPipe_[1], promptPipe_[0], promptPipe_[1]})
    if (fd >= 0) close(fd);
  if (killer_) killer_->Close();
  killer_.reset();
  explicit_bzero(password_.data(), password_.size());
}

void Cancel::Running(unsigned long sessionId, std::string server) {
  std::lock_guard lock(mutex_);
  phase_ = Phase::Running;
  sessionId_ = sessionId;
  server_ = std::move(server);
  cancelled_ = false;
  outputStop_ = false;
}

void Cancel::Printing(bool printing) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Running || phase_ == Phase::Printing) phase_ = printing ? Phase::Printing : Phase::Running;
}

void Cancel::Idle() {
  std::lock_guard lock(mutex_);
  phase_ = Phase::Idle;
  sessionId_ = 0;
}

bool Cancel::TakeCancelled() {
  std::lock_guard lock(mutex_);
  const bool cancelled = cancelled_;
  cancelled_ = false;
  return cancelled;
}

void Cancel::AtPrompt(bool waiting) {
  std::lock_guard lock(mutex_);
  phase_ = waiting ? Phase::Prompt : Phase::Idle;
}

void Cancel::watch() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> last;
  for (;;) {
    char byte = 0;
    const ssize_t got = read(signalPipe_[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || byte == 's') return;
    const Clock::time_point now = Clock::now();
    const bool again = last && now - *last < std::chrono::seconds(2);
    last = now;

    std::unique_lock lock(mutex_);
    if (again || (batch_ && phase_ != Phase::Running && phase_ != Phase::Printing)) {
      if (phase_ == Phase::Prompt) {
        const char leave = 'q';
        [[maybe_unused]] const ssize_t n = write(promptPipe_[1], &leave, 1);
        continue;
      }
      // The session's thread may be inside the library: nothing of it can be ended in order.
      std::fflush(stdout);
      if (void (*giveBack)() = beforeLeaving_.load()) giveBack();
      say(again ? "\nadosql: leaving on a second Ctrl-C\n" : "\nadosql: stopped by Ctrl-C\n");
      _exit(130);
    }
    if (phase_ == Phase::Running) {
      kill(sessionId_);
      cancelled_ = true;
    } else if (phase_ == Phase::Printing) {
      // The statement's result is here already: what goes on is the printing.
      outputStop_ = true;
      cancelled_ = true;
    } else if (phase_ == Phase::Prompt) {
      const char clear = 'c';
      [[maybe_unused]] const ssize_t n = write(promptPipe_[1], &clear, 1);
    }
  }
}

// With several servers in SERVER the first that accepts may not be the session's, and there the
// same number names somebody else's session: the KILL goes to the session's own server, named
// first (the first of a key counts). The statement of the connection string is the session's,
// not the KILL's: an empty one first (the later of STMT and STMTINIT counts, and each key's
// first pair) keeps it from running a second time, as a logging statement would count two
// sessions for one.
std::string Cancel::KillerConnectionString(const std::string& server, const std::string& connectionString) {
  const std::string rest = "STMT=;" + connectionString;
  if (server.empty()) return rest;
  if (server == "localhost") return "SERVER=localhost;" + rest;
  const std::size_t colon = server.rfind(':');
  if (colon == std::string::npos) return "SERVER=" + server + ";" + rest;
  std::string host = server.substr(0, colon);
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  return "SERVER=" + host + ";PORT=" + server.substr(colon + 1) + ";" + rest;
}

void Cancel::kill(unsigned long sessionId) {
  if (sessionId == 0) return;
  if (!killer_ || killer_->State() != AdoConnection::kStateOpen || killerServer_ != server_) {
    killer_ = host::New<AdoConnection>();
    killer_->Open(host::Usual(KillerConnectionString(server_, connectionString_)), host::Usual(user_), host::Usual(password_));
    killerServer_ = server_;
  }
  if (killer_->State() == AdoConnection::kStateOpen) {
    killer_->Execute("KILL QUERY " + std::to_string(sessionId));
    if (killer_->Errors() && killer_->Errors()->Count() == 0) return;
  }
  // Said here: the session's thread is waiting for the statement.
  say("adosql: the statement could not be stopped:\n");
  if (killer_->Errors()) {
    const AdoErrors& errors = *killer_->Errors();
    for (int32_t i = 0; i < errors.Count(); ++i) {
      const host::Ref<host::Object> item = errors.Item(host::Usual(i + CollectionBase()));
      if (const auto* error = dynamic_cast<const host::Error*>(item.get()))
        say((PrintableText(error->Description) + "\n").c_str());
    }
  }
  killer_->Close();
}

}  // namespace adosql
