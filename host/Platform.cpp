#include "host/Platform.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/NoDestructor.h"
#include "host/Text.h"

namespace host {

namespace {

bool isDriveLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void toSlashes(std::string& s) noexcept {
  for (char& c : s)
    if (c == '\\') c = '/';
}

// The part of a path after its drive letter, "." and ".." resolved by the text alone, starting
// with a slash. ".." stops at the drive's root, so no path that names a drive leaves the folder
// standing for it. A path that ends in a folder (a slash, "." or "..") keeps its trailing slash.
std::string withinDrive(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::string_view last;
  for (std::size_t from = 0; from <= rest.size();) {
    std::size_t end = rest.find('/', from);
    if (end == std::string_view::npos) end = rest.size();
    last = rest.substr(from, end - from);
    if (last == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!last.empty() && last != ".") {
      parts.push_back(last);
    }
    from = end + 1;
  }
  std::string inside;
  for (std::string_view part : parts) inside.append("/").append(part);
  const bool folder = last.empty() || last == "." || last == "..";
  if (inside.empty() || folder) inside += '/';
  return inside;
}

}  // namespace

std::string NativePath(std::string_view hostPath) {
  if (hostPath.size() < 2 || hostPath[1] != ':' || !isDriveLetter(hostPath[0])) {
    std::string native(hostPath);
    toSlashes(native);
    return native;
  }
  const std::string variable = std::string("ADOMYSQL_DRIVE_") + Upper(hostPath.substr(0, 1));
  const char* configured = std::getenv(variable.c_str());
  std::string root = configured && *configured ? configured : "/";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string rest(hostPath.substr(2));
  toSlashes(rest);
  if (rest.empty()) return root;  // "C:" alone is the root itself
  const std::string inside = withinDrive(rest);
  return root == "/" ? inside : root + inside;
}

std::string HostPath(std::string_view nativePath) {
  std::string host(nativePath);
  for (char& c : host)
    if (c == '/') c = '\\';
  return host;
}

std::string ExecutablePath() {
  // The program does not change while it runs; resolve it once.
  static const std::string path = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : HostPath(exe.string());
  }();
  return path;
}

// ---- Registry ----

namespace {

struct RegistryStore {
  std::mutex mutex;
  // key path (upper case) -> value name (upper case) -> value
  std::map<std::string, std::map<std::string, std::string>> keys;
};

RegistryStore& registryStore() {
  static NoDestructor<RegistryStore> store;
  return *store;
}

bool hasRootKey(std::string_view upperPath) {
  static constexpr std::array<std::string_view, 5> roots = {
      "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
  for (std::string_view root : roots)
    if (upperPath.substr(0, root.size()) == root &&
        (upperPath.size() == root.size() || upperPath[root.size()] == '\\'))
      return true;
  return false;
}

std::string normalisedKey(std::string_view path) {
  std::string key = Upper(path);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// A value as a C string in a buffer of bufferSize bytes would hold it.
std::optional<std::string> fitting(std::string_view value, std::size_t bufferSize) {
  value = value.substr(0, value.find('\0'));
  if (value.size() + 1 > bufferSize) return std::nullopt;
  return std::string(value);
}

}  // namespace

void RegistrySetString(std::string_view key, std::string_view name, std::string_view value) {
  RegistryStore& store = registryStore();
  std::lock_guard lock(store.mutex);
  store.keys[normalisedKey(key)][Upper(name)] = std::string(value);
}

void RegistryClear() {
  RegistryStore& store = registryStore();
  std::lock_guard lock(store.mutex);
  store.keys.clear();
}

std::optional<RegistryKey> RegistryKey::Create(std::string_view path) {
  std::string key = normalisedKey(path);
  if (!hasRootKey(key)) return std::nullopt;
  RegistryStore& store = registryStore();
  std::lock_guard lock(store.mutex);
  store.keys.try_emplace(key);
  return RegistryKey(std::move(key));
}

std::optional<std::string> RegistryKey::QueryString(std::string_view name, std::size_t bufferSize) const {
  if (!open_) return std::nullopt;
  RegistryStore& store = registryStore();
  std::lock_guard lock(store.mutex);
  const auto key = store.keys.find(path_);
  if (key == store.keys.end()) return std::nullopt;  // cleared while open
  const auto value = key->second.find(Upper(name));
  if (value == key->second.end()) return std::nullopt;
  return fitting(value->second, bufferSize);
}

// ---- System directory, environment, sleep ----

namespace {

struct SystemDirectorySetting {
  std::mutex mutex;
  std::string path = "C:\\Windows\\System32";
};

SystemDirectorySetting& systemDirectorySetting() {
  static NoDestructor<SystemDirectorySetting> setting;
  return *setting;
}

}  // namespace

void SetSystemDirectory(std::string hostPath) {
  SystemDirectorySetting& setting = systemDirectorySetting();
  std::lock_guard lock(setting.mutex);
  setting.path = std::move(hostPath);
}

std::optional<std::string> SystemDirectory(std::size_t bufferSize) {
  SystemDirectorySetting& setting = systemDirectorySetting();
  std::lock_guard lock(setting.mutex);
  if (setting.path.empty()) return std::nullopt;
  return fitting(setting.path, bufferSize);
}

std::optional<std::string> GetEnvironmentVariable(std::string_view name, std::size_t bufferSize) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !*value) return std::nullopt;
  return fitting(value, bufferSize);
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- Debug output ----

namespace {

using Sink = std::function<void(std::string_view)>;

struct DebugSinkSetting {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;  // null: the default
};

DebugSinkSetting& debugSinkSetting() {
  static NoDestructor<DebugSinkSetting> setting;
  return *setting;
}

void toStandardError(std::string_view line) {
  // One write per line, so that lines of several threads do not interleave.
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void SetDebugSink(std::function<void(std::string_view line)> sink) {
  auto replacement = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  DebugSinkSetting& setting = debugSinkSetting();
  std::lock_guard lock(setting.mutex);
  setting.sink = std::move(replacement);
}

void DebugOut(std::string_view line) {
  std::shared_ptr<const Sink> sink;
  {
    DebugSinkSetting& setting = debugSinkSetting();
    std::lock_guard lock(setting.mutex);
    sink = setting.sink;
  }
  // Called outside the lock: a sink may itself write debug lines or replace the sink.
  if (sink)
    (*sink)(line);
  else
    toStandardError(line);
}

}  // namespace host
