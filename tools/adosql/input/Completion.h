#pragma once
// Tab completion at adosql's prompt: SQL keywords and client commands, and the names of the
// server's databases, the current database's tables and their columns (also as table.column).
// The names are read when Tab is first pressed, not at connect, so that starting is never
// slowed by a large schema; rehash forgets them, to be read again at the next Tab.
//
// Threads: readline's hooks run on the session's thread, between statements, so the session's
// connection is free to ask. One instance at a time: readline's hooks are process-wide.

#include <string>
#include <string_view>
#include <vector>

#include "connection/AdoConnection.h"

namespace adosql {

class Completion {
 public:
  explicit Completion(host::Ref<AdoConnection> connection);
  ~Completion();
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // The words that start with the prefix, case-insensitively; a keyword in the prefix's case.
  std::vector<std::string> Matches(std::string_view prefix);
  // Forgets the names read, so that the next completion reads them afresh.
  void Forget() noexcept { loaded_ = false; }

 private:
  void load();

  host::Ref<AdoConnection> connection_;
  bool loaded_ = false;
  std::vector<std::string> names_;
};

}  // namespace adosql
