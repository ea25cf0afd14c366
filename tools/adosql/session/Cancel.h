#pragma once
// Ctrl-C for adosql: a running statement is stopped on the server, not abandoned.
//
// The SIGINT handler only writes a byte to a pipe (async-signal-safe). A watcher thread reads
// it and acts on what the session is doing:
// - a result is being printed: the output stops between two rows (OutputStop), the statement is
//   reported as cancelled, and the session goes on (batch: it stops with 130);
// - a statement runs: it sends KILL QUERY <the session's id> on a connection of its own, opened
//   on the first Ctrl-C with the same settings and to the same server (the library allows one
//   thread at a time per connection, so the busy one cannot be used), and the session reports the statement as
//   aborted and goes on (batch: it stops with 130);
// - the prompt waits: the session is told through PromptFd to clear the line;
// - anything else: batch input stops at once with 130; interactive output goes on.
// A second Ctrl-C within two seconds of the first leaves adosql (with 130).
//
// Threads: Running, Idle, TakeCancelled, AtPrompt are the session's (one thread); the watcher
// never touches the session's connection. One instance at a time: the handler is process-wide.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "connection/AdoConnection.h"

namespace adosql {

class Cancel {
 public:
  // The settings of the session's connection, for the second connection the KILL goes over.
  // The password is kept (wiped when this ends) only for that.
  Cancel(std::string connectionString, std::string user, std::string password, bool batch);
  ~Cancel();
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;

  // A statement starts on the server session with that id (0: unknown, nothing is killed), on
  // that server (AdoConnection::ServerAddress; "" when unknown).
  void Running(unsigned long sessionId, std::string server);
  // A result of the running statement is being printed (true), or the statement goes on on the
  // server (false): Ctrl-C then stops the output rather than the statement.
  void Printing(bool printing);
  // Set by Ctrl-C while a result is printed; cleared by Running.
  const std::atomic<bool>& OutputStop() const noexcept { return outputStop_; }
  // The statement has ended: once this returns, no KILL for it is under way or will be sent.
  void Idle();
  // Whether a KILL was sent for the last statement; clears it.
  bool TakeCancelled();
  // The prompt waits for a line (or not any more).
  void AtPrompt(bool waiting);
  // Readable when Ctrl-C was pressed at the prompt: one byte, 'c' to clear the line, 'q' to
  // leave.
  int PromptFd() const noexcept { return promptPipe_[0]; }
  // Run on the watcher's thread right before it ends the program (a second Ctrl-C): gives back
  // what a full-screen view holds, the terminal. Only system calls may be made there; null: none.
  void BeforeLeaving(void (*giveBack)()) noexcept { beforeLeaving_ = giveBack; }

  // The connection string of the connection a KILL goes over: the session's own, with the
  // server the session is on (AdoConnection::ServerAddress) put first and no statement run at
  // connect.
  static std::string KillerConnectionString(const std::string& server, const std::string& connectionString);

 private:
  enum class Phase { Idle, Prompt, Running, Printing };
  void watch();
  void kill(unsigned long sessionId);

  std::string connectionString_, user_, password_;
  bool batch_;
  int signalPipe_[2] = {-1, -1};
  int promptPipe_[2] = {-1, -1};
  std::mutex mutex_;  // held by the watcher while it sends a KILL, and by the session to change phase
  Phase phase_ = Phase::Idle;
  unsigned long sessionId_ = 0;
  std::string server_;        // the server the session is on
  std::string killerServer_;  // the server killer_ is on
  bool cancelled_ = false;
  std::atomic<bool> outputStop_{false};
  host::Ref<AdoConnection> killer_;  // the watcher's own connection
  std::atomic<void (*)()> beforeLeaving_{nullptr};
  std::thread watcher_;
};

}  // namespace adosql
