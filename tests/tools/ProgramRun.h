#pragma once
// Runs a program to its end, as a shell would, and answers what it wrote: for the tests that
// drive adosql (and the mariadb client beside it) as child processes.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tooltest {

struct RunOptions {
  // Written to the program's standard input, which then ends; none: standard input is
  // /dev/null. An empty text is an empty pipe, not /dev/null.
  std::optional<std::string> input;
  // NAME=value entries over this process's environment: each replaces a variable of that name.
  std::vector<std::string> env;
  // Names of variables of this process left out of the program's environment.
  std::vector<std::string> unset;
  // SIGINT to the program once this much time has passed since it started.
  std::optional<std::chrono::milliseconds> interruptAfter;
  // A program still running then is killed, and what it wrote so far is answered.
  std::chrono::milliseconds deadline = std::chrono::seconds(120);
};

struct ProgramOutcome {
  std::string out, err;
  int status = -1;                             // the exit status; -1 when the program did not exit by itself
  bool interrupted = false;                    // SIGINT was sent
  bool timedOut = false;                       // the deadline passed before the program ended
  std::chrono::steady_clock::duration took{};  // from start to its end (or to its killing)
};

// How adosql and the programs beside it run in the tests: this process's environment, a
// character type that is not UTF-8 (a program must choose a UTF-8 one itself), a dumb terminal,
// the variables named in `unset` left out and the entries of `extra` added.
RunOptions DumbTerminalRun(std::vector<std::string> unset, const std::vector<std::string>& extra = {});

// The texts as the NULL-ended array of pointers that exec and spawn take; valid while the texts
// are.
std::vector<char*> ExecArray(std::vector<std::string>& texts);

// This process's environment with the options' changes, as the program gets it.
std::vector<std::string> ChildEnvironment(const RunOptions& options);

// Runs the program (looked up on PATH when the name has no slash) with the arguments. Both
// outputs are read while it runs, and its input is written without blocking meanwhile, so a
// program that writes much before it reads all its input does not stall.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {});

}  // namespace tooltest
