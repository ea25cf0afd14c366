/*
 * Starts a second database server with certificates made for the run the first time tlsServer is
 * called, and tears it down when the program exits. The constructor of Owner makes a temporary
 * folder and runs make-test-certs.sh from the control script's folder. It then starts the server
 * with its state file and certificates in that folder and reads the port and socket back from the
 * script's env output. A failing step leaves a problem message and no server. The destructor
 * undoes the steps that got far enough to set script_ or the folder.
 */
#include "support/TlsServer.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace testsupport {
namespace {

// Runs a shell command, appending its standard output to out; false when it fails.
bool runShell(const std::string& command, std::string& out) {
  // pclose as the deleter closes the pipe on an early exit; release below hands it over so its
  // exit status can be read without a second close.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return false;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return pclose(pipe.release()) == 0;
}

// The value of one `export NAME=value` line that db-server.sh env prints (values there are
// plain paths and numbers).
std::string exported(const std::string& env, const std::string& name) {
  const std::string key = "export " + name + "=";
  const std::size_t at = env.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  // Without a following newline, find answers npos and substr takes the rest of the text.
  return env.substr(start, env.find('\n', start) - start);
}

class Owner {
 public:
  Owner() {
    const char* script = std::getenv("ADOMYSQL_DB_SCRIPT");
    if (!script) {
      problem_ = "ADOMYSQL_DB_SCRIPT is not set";
      return;
    }
    char pattern[] = "/tmp/adomysql-tls.XXXXXX";
    if (!mkdtemp(pattern)) {
      problem_ = "cannot make a folder in /tmp";
      return;
    }
    server_.folder = pattern;
    script_ = script;
    const std::string dir = script_.substr(0, script_.rfind('/'));
    std::string out;
    if (!runShell("'" + dir + "/make-test-certs.sh' '" + server_.folder + "' 2>&1", out)) {
      problem_ = "make-test-certs.sh failed: " + out;
      return;
    }
    out.clear();
    // Only start gets the certificate folder; both commands share the state file so env describes
    // the server just started.
    if (!runShell(prefix(true) + " start 2>&1 && " + prefix(false) + " env", out)) {
      problem_ = "the TLS server did not start: " + out;
      return;
    }
    // A missing port line gives "", which strtoul reads as 0, so the server counts as not started.
    server_.port = unsigned(std::strtoul(exported(out, "ADOMYSQL_TEST_PORT").c_str(), nullptr, 10));
    server_.socket = exported(out, "ADOMYSQL_TEST_SOCKET");
    started_ = server_.port != 0;
    if (!started_) problem_ = "no port in: " + out;
  }
  ~Owner() {
    std::string out;
    // destroy runs even when start failed, because script_ is set before the certificates are
    // made.
    if (!script_.empty()) runShell(prefix(false) + " destroy 2>&1", out);
    if (!server_.folder.empty()) runShell("rm -rf -- '" + server_.folder + "'", out);
  }
  const TlsServer* server() const { return started_ ? &server_ : nullptr; }
  const std::string& problem() const { return problem_; }

 private:
  std::string prefix(bool withCertificates) const {
    return "ADOMYSQL_DB_STATE='" + server_.folder + "/state' " +
           (withCertificates ? "ADOMYSQL_DB_SSL_DIR='" + server_.folder + "' " : std::string()) + "'" +
           script_ + "'";
  }

  TlsServer server_;
  std::string script_;
  std::string problem_;
  bool started_ = false;
};

}  // namespace

const TlsServer* tlsServer(std::string* problem) {
  // Constructed on the first call and destroyed at program exit, which runs the teardown.
  static const Owner owner;
  // The problem text is empty when the server started.
  if (problem) *problem = owner.problem();
  return owner.server();
}

}  // namespace testsupport
