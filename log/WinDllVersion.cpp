/*
 * Registers WINDLLVERSION with the host and fills its exported version fields by calling the
 * DllGetVersion export of a module that is already loaded.
 */
#include "log/WinDllVersion.h"

using namespace host;

const ClassInfo& WinDllVersion::Class() {
  // Built once on first call; DLL is both readable and assignable, so assigning a name to the
  // object runs the lookup below.
  static const ClassInfo& info =
      ClassBuilder<WinDllVersion>("WINDLLVERSION", &Object::Class())
          .init(&WinDllVersion::Init)
          .access("DLL", [](WinDllVersion& o) { return o.DLL(); })
          .assign("DLL", [](WinDllVersion& o, std::string name) { return o.DLL(std::move(name)); })
          .access("ISWINNT", [](WinDllVersion& o) { return o.IsWinNT(); })
          .ivar("MAJORVERSION", &WinDllVersion::MajorVersion)
          .ivar("MINORVERSION", &WinDllVersion::MinorVersion)
          .ivar("BUILD", &WinDllVersion::Build)
          .ivar("PLATFORMID", &WinDllVersion::PlatformID)
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(WinDllVersion::Class);
}

void WinDllVersion::Init(std::string moduleName) { DLL(std::move(moduleName)); }

std::string WinDllVersion::DLL(std::string moduleName) {
  module_ = moduleName;
  // Held until the call below has returned, so the module cannot go away under it.
  const LoadedModule module = LoadedModule::Find(module_);
  // No loaded module or no export: the version fields keep their earlier values, so assigning an
  // unknown name leaves the previous module's numbers.
  if (!module) return moduleName;
  const auto getVersion = reinterpret_cast<DllGetVersionFunction>(module.FindSymbol("DllGetVersion"));
  if (!getVersion) return moduleName;
  // The size goes in the first field, as DllGetVersion expects before it fills the rest.
  DllVersionInfo info{sizeof(DllVersionInfo), 0, 0, 0, 0};
  // Only a zero result counts as success; any other leaves all four fields untouched.
  if (getVersion(&info) == 0) {
    MajorVersion = info.major;
    MinorVersion = info.minor;
    Build = info.build;
    PlatformID = info.platform;
  }
  return moduleName;
}
