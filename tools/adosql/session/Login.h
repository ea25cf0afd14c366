#pragma once
// How adosql reaches its server and sets up each session there, kept for as long as the
// program runs: the first connect, `connect` at the prompt, and the new session after a lost
// link all go through Connect, so every session gets the same guards (--safe-updates), character
// set and --init-command, never only the first.
//
// The password is kept in memory for that (as the mariadb client keeps it) and overwritten when
// the object goes.
//
// Threads: used by one thread at a time.

#include <string>
#include <vector>

#include "connection/AdoConnection.h"

namespace adosql {

class Login {
 public:
  struct Settings {
    std::string connectionString;  // what Open gets
    std::string user, password;    // Open's own arguments
    std::string characterSet;      // empty: the library's
    unsigned connectTimeout = 0;   // seconds; 0: the library's
    std::string modeDateTime, modeTimeStamp;
    // Run in this order on each new session; the first that fails fails the connect.
    std::vector<std::string> setup;
  };

  explicit Login(Settings settings);
  ~Login();
  Login(const Login&) = delete;
  Login& operator=(const Login&) = delete;

  // Makes a new connection in `connection`, opens it and sets it up. False when that failed:
  // its Errors then hold why, and the caller closes it once they are shown.
  bool Connect(host::Ref<AdoConnection>& connection) const;
  // Points the next connects at another database, and another host when not empty; false (and
  // nothing changed) for a name a connection string cannot carry.
  bool Retarget(const std::string& database, const std::string& host);

  const std::string& ConnectionString() const { return settings_.connectionString; }
  const std::string& User() const { return settings_.user; }
  const std::string& Password() const { return settings_.password; }

 private:
  Settings settings_;
};

}  // namespace adosql
