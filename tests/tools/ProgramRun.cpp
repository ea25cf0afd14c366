#include "tools/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

extern char** environ;

namespace tooltest {

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

}  // namespace

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  ProgramOutcome o;
  // Files rather than pipes: the outputs may be large, and nothing needs reading while it runs.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out && err && in >= 0) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry = *e;
      if (!entry.starts_with("LC_ALL=") && !entry.starts_with("LANG=")) envp.emplace_back(entry);
    }
    envp.emplace_back("LC_ALL=C");
    envp.insert(envp.end(), env.begin(), env.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, pointers(argv).data(),
                     pointers(envp).data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      o.out = readAll(out);
      o.err = readAll(err);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  if (in >= 0) close(in);
  if (out) std::fclose(out);
  if (err) std::fclose(err);
  return o;
}

}  // namespace tooltest
