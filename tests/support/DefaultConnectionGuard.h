#pragma once
// Sets the process-wide default connection for a test's scope and puts the previous one back at
// its end.

#include "adomysql.h"

namespace testsupport {

struct DefaultConnectionGuard {
  explicit DefaultConnectionGuard(const host::Usual& connection) : previous(AdoSetConnection(connection)) {}
  ~DefaultConnectionGuard() { AdoSetConnection(previous); }
  DefaultConnectionGuard(const DefaultConnectionGuard&) = delete;
  DefaultConnectionGuard& operator=(const DefaultConnectionGuard&) = delete;
  host::Usual previous;
};

}  // namespace testsupport
