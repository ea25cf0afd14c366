#pragma once
// The runtime's operating-system services, on Linux: host paths and their native form, the
// executable's path, a registry of string values, the system directory, the environment, a
// millisecond sleep and the debug output.
//
// Host paths use backslashes and may start with a drive letter; a caller finds a file's folder
// and extension at the path's last backslash and last ".". NativePath is the one place where
// they become native paths.
//
// Every function may be called from any thread; the registry, the system directory and the
// debug sink are process-wide and guarded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace host {

// The native path of a host path. A drive letter X: (either case) stands for the directory named
// by the environment variable ADOMYSQL_DRIVE_X, read at each call, or for "/" when that is unset
// or empty; the rest of the path is taken from there, as if from the drive's root, with "." and
// ".." resolved by the text alone and ".." stopping at the drive's root: "C:\..\x" is "x" in the
// drive's directory, never beside it. "C:x" counts from the drive's root too: there is no current
// directory per drive. A path without a drive letter keeps its place and its "..": "\x" is below
// "/", a relative path stays relative. Backslashes become slashes. A zero byte is kept; the file
// functions refuse such a path.
std::string NativePath(std::string_view hostPath);

// The host form of a native path: slashes become backslashes; no drive letter is added.
std::string HostPath(std::string_view nativePath);

// The resolved path of the running program in host form, e.g. "\usr\bin\app"; it carries no
// drive letter, so NativePath takes it back to the same file.
std::string ExecutablePath();

// The registry: string values under full key paths such as
// "HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\W3SVC\Parameters". Key paths and value
// names compare without regard to case. The store lives in the process and starts empty;
// applications and tests fill it.
void RegistrySetString(std::string_view key, std::string_view name, std::string_view value);
void RegistryClear();

// A key opened for reading its values; closed by Close or when it goes away.
class RegistryKey {
 public:
  // Opens the key, creating it when it does not exist. Nothing when the path does not start
  // with one of the root keys (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT,
  // HKEY_USERS, HKEY_CURRENT_CONFIG).
  static std::optional<RegistryKey> Create(std::string_view path);

  RegistryKey(RegistryKey&& other) noexcept : path_(std::move(other.path_)), open_(other.open_) {
    other.open_ = false;
  }
  RegistryKey& operator=(RegistryKey&&) = delete;
  RegistryKey(const RegistryKey&) = delete;
  ~RegistryKey() { Close(); }

  // The string value read into a buffer of bufferSize bytes: nothing when the key is closed,
  // the value is missing, or the value with its terminating NUL does not fit. A value holding
  // a zero byte reads up to it, as a C string would.
  std::optional<std::string> QueryString(std::string_view name, std::size_t bufferSize) const;
  void Close() noexcept { open_ = false; }

 private:
  explicit RegistryKey(std::string path) : path_(std::move(path)) {}
  std::string path_;  // normalised: upper case
  bool open_ = true;
};

// The system directory, a host path; "C:\Windows\System32" until set.
void SetSystemDirectory(std::string hostPath);
// The system directory read into a buffer of bufferSize bytes: nothing when it is empty or does
// not fit with its terminating NUL.
std::optional<std::string> SystemDirectory(std::size_t bufferSize);

// An environment variable read into a buffer of bufferSize bytes: nothing when it is unset,
// empty, or does not fit with its terminating NUL.
std::optional<std::string> GetEnvironmentVariable(std::string_view name, std::size_t bufferSize);

// Waits at least the given number of milliseconds.
void Sleep(uint32_t milliseconds);

// The debug output. By default each line goes to standard error, followed by a line feed. A
// sink replaces that for the whole process; an empty function restores the default. The sink
// is called on the writer's thread, outside any lock of this layer.
void SetDebugSink(std::function<void(std::string_view line)> sink);
void DebugOut(std::string_view line);

}  // namespace host
