#include "log/SharedLogFile.h"

#include <map>

#include "host/NoDestructor.h"

using namespace host;

namespace {

// The open shared logs by native path. An entry goes with the last holder of its log.
struct OpenLogs {
  std::mutex mutex;
  std::condition_variable closed;
  std::map<std::string, std::weak_ptr<SharedLogFile>, std::less<>> byPath;
};

OpenLogs& openLogs() {
  static NoDestructor<OpenLogs> logs;
  return *logs;
}

}  // namespace

std::shared_ptr<SharedLogFile> SharedLogFile::Open(std::string_view hostPath) {
  OpenLogs& logs = openLogs();
  std::string native = NativePath(hostPath);
  std::unique_lock lock(logs.mutex);
  for (;;) {
    auto it = logs.byPath.find(native);
    if (it == logs.byPath.end()) break;
    if (std::shared_ptr<SharedLogFile> open = it->second.lock()) return open;
    // Its last holder is closing it: a new open now would meet that unshared handle.
    logs.closed.wait(lock);
  }
  // Opened under the table's lock, so a second opener of the same file waits for this one.
  auto log = New<ktLogFile>(Usual(hostPath), Usual(false), Usual(true), Usual(true));
  std::shared_ptr<SharedLogFile> shared(new SharedLogFile(native, std::move(log)), &SharedLogFile::Release);
  logs.byPath.emplace(std::move(native), shared);
  return shared;
}

void SharedLogFile::Release(SharedLogFile* log) noexcept {
  OpenLogs& logs = openLogs();
  {
    std::lock_guard lock(logs.mutex);
    logs.byPath.erase(log->native_);
    delete log;
  }
  logs.closed.notify_all();
}

bool SharedLogFile::DebugMsg(std::string_view text) {
  std::lock_guard lock(mutex_);
  return log_->DebugMsg(text);
}

SharedLogFile::~SharedLogFile() { log_->Close(); }
