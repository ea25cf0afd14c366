/*
 * Turns names into log paths, finds the web server's log directory in the registry, and opens logs
 * with a bounded retry. OpenForInit chooses between create, append, and backup then recreate. RAt
 * and AtC give 1-based positions, with 0 meaning not found, and each function tests for 0 before
 * cutting with Left or SubStr.
 */
#include "log/LogFileRules.h"

#include "host/Platform.h"
#include "host/Text.h"

using namespace host;

namespace logfile {

namespace {

// The size of the buffer each of these values is read into: a value that does not fit with its
// terminating NUL reads as missing.
constexpr std::size_t kPathBuffer = 260;

constexpr std::string_view kServerKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters";
// Counts opens: ten attempts in all, with a pause after every sharing conflict, the tenth
// included, before giving up.
constexpr int kOpenTries = 10;
constexpr uint32_t kOpenRetryPauseMs = 1;

}  // namespace

std::string ExecutableDirectory() {
  const std::string exe = ExecutablePath();
  const std::size_t slash = RAt("\\", exe);
  return slash == 0 ? exe : Left(exe, slash);
}

std::string ServerLogDirectory() {
  std::string configured;
  {
    std::optional<RegistryKey> key = RegistryKey::Create(kServerKey);
    if (!key) return {};
    configured = key->QueryString("LogFileDirectory", kPathBuffer).value_or("");
    key->Close();
  }
  if (configured.empty()) {
    const std::optional<std::string> system = SystemDirectory(kPathBuffer);
    return system ? *system + "\\LogFiles" : std::string();
  }
  static constexpr std::string_view kSystemRoot = "%SystemRoot%";
  // Only the first occurrence is replaced. For %SystemRoot%\System32\LogFiles, at is 1, and the
  // text from position 13 on is appended to the root.
  if (const std::size_t at = AtC(kSystemRoot, configured); at != 0) {
    const std::string root = GetEnvironmentVariable("SystemRoot", kPathBuffer).value_or("c:\\\\winnt");
    return root + SubStr(configured, at + kSystemRoot.size());
  }
  return configured;
}

std::string FromLastBackslash(std::string_view name) {
  const std::size_t slash = RAt("\\", name);
  return slash == 0 ? std::string(name) : SubStr(name, slash);
}

std::string BackupNameFor(std::string_view name) {
  const std::size_t dot = RAt(".", name);
  // For app.txt the dot is at 4, giving app. followed by bak; app with no dot becomes app.bak.
  return dot == 0 ? std::string(name) + ".bak" : Left(name, dot) + "bak";
}

std::string GivenName(const Usual& fileName, const std::string& directory) {
  if (fileName.type() != UsualType::String || fileName.asStringView().empty()) return "";
  std::string name = fileName.asString();
  // A bare name is appended to directory unchanged, so directory must already end with its
  // backslash, as ExecutableDirectory's result does.
  return RAt("\\", name) == 0 ? directory + name : name;
}

std::string WithLogExtension(std::string_view name) {
  const std::size_t dot = RAt(".", name);
  return dot == 0 ? std::string(name) + ".log" : Left(name, dot) + "log";
}

OpenFile OpenWithRetry(std::string_view name) {
  for (int attempt = 1;; ++attempt) {
    OpenFile file(FOpen(name));
    if (file) return file;
    if (!LastFailureWasSharingConflict()) return {};
    Sleep(kOpenRetryPauseMs);
    if (attempt == kOpenTries) return {};
  }
}

OpenFile OpenForInit(const std::string& name, bool append, std::string& backupName) {
  if (!FileExists(name)) return OpenFile(FCreate(name, kLogPermissions));
  if (append) return OpenWithRetry(name);
  // The copy is taken before the log is created anew, while it still holds its old lines, and the
  // chosen name is written back through backupName.
  if (backupName.empty()) backupName = BackupNameFor(name);
  FCopy(name, backupName);  // a failed copy does not keep the log from starting afresh
  return OpenFile(FCreate(name, kLogPermissions));
}

std::string LogPath(std::string_view name) {
  const std::size_t slash = RAt("\\", name);
  // Subtracting 1 drops the backslash itself: c:\logs\a.log gives c:\logs.
  return slash == 0 ? std::string(name) : Left(name, slash - 1);
}

}  // namespace logfile
