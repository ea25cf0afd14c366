/*
 * Keeps the latest kKept error texts as Error objects in a deque under one mutex, dropping the
 * oldest as new ones come; Entries and Last copy out under that lock.
 */
#include "pool/PoolErrorLog.h"

using namespace host;

void PoolErrorLog::Add(std::string text) {
  // Made before the lock: readers are never kept waiting on an allocation.
  Ref<Error> error = New<Error>();
  error->Description = std::move(text);
  const std::lock_guard lock(mutex_);
  entries_.push_back(std::move(error));
  // With kKept at 100, the 101st entry pushes the oldest out, so the size never passes 100.
  if (entries_.size() > kKept) entries_.pop_front();
}

void PoolErrorLog::Add(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) Add(text);
}

void PoolErrorLog::Clear() {
  // Declared before the lock, so the lock is released before the swapped-out entries are
  // destroyed.
  std::deque<Ref<Error>> dropped;
  const std::lock_guard lock(mutex_);
  dropped.swap(entries_);
}

std::vector<Ref<Error>> PoolErrorLog::Entries() const {
  const std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

Ref<Error> PoolErrorLog::Last() const {
  const std::lock_guard lock(mutex_);
  return entries_.empty() ? Ref<Error>() : entries_.back();
}
