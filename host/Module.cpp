#include "host/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace host {

namespace {

std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether a loaded file's base name answers to the name asked for: the same, or the name
// followed by a version suffix (".0", ".0.1.0").
bool answersTo(std::string_view loaded, std::string_view name) {
  if (loaded == name) return true;
  if (loaded.size() <= name.size() + 1 || loaded.substr(0, name.size()) != name || loaded[name.size()] != '.')
    return false;
  for (char c : loaded.substr(name.size())) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

struct Search {
  std::string_view name;
  std::string path;  // of the first loaded file that answers
};

int visit(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (!info->dlpi_name || !*info->dlpi_name) return 0;  // the program itself
  if (!answersTo(baseName(info->dlpi_name), search->name)) return 0;
  search->path = info->dlpi_name;
  return 1;
}

}  // namespace

LoadedModule LoadedModule::Find(std::string_view name) {
  if (name.empty()) return {};
  const std::string wanted(name);
  // RTLD_NOLOAD: answer only what is loaded already, and count one more user of it.
  if (void* handle = ::dlopen(wanted.c_str(), RTLD_LAZY | RTLD_NOLOAD)) return LoadedModule(handle);
  // The loader knows a module by its soname and the path it was loaded from; a base name such
  // as "libadomysql.so" is found among the loaded files.
  if (wanted.find('/') != std::string::npos) return {};
  Search search{name, {}};
  if (::dl_iterate_phdr(visit, &search) == 0) return {};
  return LoadedModule(::dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD));
}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

LoadedModule::~LoadedModule() {
  if (handle_) ::dlclose(handle_);
}

void* LoadedModule::FindSymbol(const char* name) const {
  if (!handle_) return nullptr;
  void* address = ::dlsym(handle_, name);
  if (!address) return nullptr;
  // dlsym also searches the module's dependencies; a module that links this library must not
  // answer with this library's DllGetVersion.
  link_map* own = nullptr;
  if (::dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
  Dl_info where{};
  link_map* definer = nullptr;
  if (::dladdr1(address, &where, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) == 0) return nullptr;
  return definer == own ? address : nullptr;
}

}  // namespace host

extern "C" __attribute__((visibility("default"))) int32_t DllGetVersion(host::DllVersionInfo* info) {
  // E_INVALIDARG, as a caller of this entry point expects for a record it did not size.
  constexpr int32_t kInvalidArgument = int32_t(0x80070057u);
  if (!info || info->size < sizeof(host::DllVersionInfo)) return kInvalidArgument;
  info->major = ADOMYSQL_VERSION_MAJOR;
  info->minor = ADOMYSQL_VERSION_MINOR;
  info->build = ADOMYSQL_VERSION_PATCH;
  info->platform = host::kDllPlatformNT;
  return 0;
}
