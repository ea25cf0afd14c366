#pragma once
// The errors of a connection pool: what its Errors and Error answer. The latest ones are kept
// (kKept of them); a pool that runs for months must not grow with every wait that timed out.
//
// Threads: any number of threads add and read at once.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/Error.h"

class PoolErrorLog {
 public:
  static constexpr std::size_t kKept = 100;

  void Add(std::string text);
  void Add(const std::vector<std::string>& texts);
  void Clear();
  // The errors kept, oldest first.
  std::vector<host::Ref<host::Error>> Entries() const;
  // The latest; none when there is none.
  host::Ref<host::Error> Last() const;

 private:
  mutable std::mutex mutex_;
  std::deque<host::Ref<host::Error>> entries_;
};
