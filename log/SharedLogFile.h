#pragma once
// One log file written by many objects of a process: the query log that every connection
// logging to the same file shares. The file is opened once, as the connections' own log
// (ktLogFile, appending, keep-open), and each line is written whole under a lock, so lines of
// different writers never interleave and no writer waits on a file that another one of this
// process holds without sharing.
//
// Safe from any thread. The file closes when its last holder lets go.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/Host.h"
#include "log/ktLogFile.h"

class SharedLogFile {
 public:
  // The writer of the log of that host path, shared with every other holder of a name that
  // maps to the same native file; opened (ktLogFile Init with append and keep-open) when nobody
  // holds it.
  static std::shared_ptr<SharedLogFile> Open(std::string_view hostPath);

  // Writes the text as one line (ktLogFile's DebugMsg), whole, under this file's lock.
  bool DebugMsg(std::string_view text);

  ~SharedLogFile();
  SharedLogFile(const SharedLogFile&) = delete;
  SharedLogFile& operator=(const SharedLogFile&) = delete;

 private:
  SharedLogFile(std::string native, host::Ref<ktLogFile> log)
      : native_(std::move(native)), log_(std::move(log)) {}
  static void Release(SharedLogFile* log) noexcept;

  const std::string native_;
  std::mutex mutex_;
  host::Ref<ktLogFile> log_;  // used under mutex_ only
};
