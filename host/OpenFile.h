#pragma once
// An open file of FCreate or FOpen, owned: closed, and its lock released, when its owner lets
// it go. Moves only. Empty when the open failed (FileError() is never held).
//
// Threads: as the object that holds one.

#include <utility>

#include "host/File.h"

namespace host {

class OpenFile {
 public:
  OpenFile() noexcept = default;
  explicit OpenFile(FileHandle handle) noexcept : handle_(handle == FileError() ? nullptr : handle) {}
  ~OpenFile() { Close(); }
  OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  explicit operator bool() const noexcept { return handle_ != nullptr; }
  FileHandle get() const noexcept { return handle_; }
  // False when there was nothing to close or closing failed.
  bool Close() noexcept { return handle_ && FClose(std::exchange(handle_, nullptr)); }

 private:
  FileHandle handle_ = nullptr;
};

}  // namespace host
