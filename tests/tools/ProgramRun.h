#pragma once
// Runs a program to its end, as a shell would, and answers what it wrote: for tests that compare
// adosql with the mariadb client.

#include <string>
#include <vector>

namespace tooltest {

struct ProgramOutcome {
  std::string out, err;
  int status = -1;  // the exit status; -1 when the program did not exit by itself
};

// Runs the program (looked up on PATH when the name has no slash) with the arguments, standard
// input from /dev/null, and the environment of this process plus the variables given, with a
// character type that is not UTF-8.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

}  // namespace tooltest
