#pragma once
// Modules already loaded in the process, found by name, and the symbols they export; and the
// version record that a module's DllGetVersion fills, which this library answers for itself.
//
// Threads: lookups may run on any thread; a version record is the caller's.

#include <cstdint>
#include <string_view>

namespace host {

// The record DllGetVersion fills: five 32-bit fields, the size set by the caller.
struct DllVersionInfo {
  uint32_t size;  // set to sizeof(DllVersionInfo) by the caller
  uint32_t major;
  uint32_t minor;
  uint32_t build;
  uint32_t platform;
};
static_assert(sizeof(DllVersionInfo) == 20);

// Answers 0 when it filled the record.
using DllGetVersionFunction = int32_t (*)(DllVersionInfo*);

// The platform this library reports in its own version record: the value that
// WinDllVersion::IsWinNT reads as "the NT family".
inline constexpr uint32_t kDllPlatformNT = 2;

// A module that was already loaded when it was looked up. Holding one keeps the module loaded;
// a lookup never loads one.
class LoadedModule {
 public:
  // The module of that name: a name the dynamic loader knows (its soname or the path it was
  // loaded from), or a loaded file's base name, also without the version suffix after ".so"
  // ("libadomysql.so" finds "libadomysql.so.0"). Empty when none is loaded.
  static LoadedModule Find(std::string_view name);

  LoadedModule() noexcept = default;
  LoadedModule(LoadedModule&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  LoadedModule& operator=(LoadedModule&& other) noexcept;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule();

  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // The address of a symbol the module itself defines; null when it has none. A symbol that
  // only the module's dependencies define does not count.
  void* FindSymbol(const char* name) const;

 private:
  explicit LoadedModule(void* handle) noexcept : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace host

// This library's version, for a version query through the module lookup. Exported unmangled.
extern "C" int32_t DllGetVersion(host::DllVersionInfo* info);
