#pragma once

// A second throwaway server, speaking TLS with a certificate made for the test run by
// scripts/make-test-certs.sh: an authority of its own signs the server's certificate for
// 127.0.0.1 and localhost; another authority signs nothing. It is started through
// scripts/db-server.sh (under its own state file) on first use and destroyed when the test
// program ends. Its account, password and database are those of the main test server.

#include <string>

namespace testsupport {

struct TlsServer {
  std::string folder;  // holds ca.pem, other-ca.pem, server-cert.pem, server-key.pem
  unsigned port = 0;
  std::string socket;
  std::string file(const char* name) const { return folder + "/" + name; }
};

// Null when it cannot be started; then *problem says why.
const TlsServer* tlsServer(std::string* problem = nullptr);

}  // namespace testsupport
