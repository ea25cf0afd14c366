#pragma once
// WinDllVersion: the version of a module already loaded in the process, read through the
// module's DllGetVersion export. Reached by name only; nothing in the library creates one. The
// module is looked up among the loaded ones and never loaded by this class.
//
// Threads: one thread at a time, as every object of the library.

#include <cstdint>
#include <string>

#include "host/Host.h"

class WinDllVersion : public host::Object {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  void Init(std::string moduleName = {});

  // The module name. Assigning it looks the module up and, when it is loaded and answers its
  // version, fills the four version fields; otherwise they keep their values. Answers the
  // name given.
  std::string DLL() const { return module_; }
  std::string DLL(std::string moduleName);
  // Whether the module reports the NT platform (PlatformID 2).
  bool IsWinNT() const { return PlatformID == host::kDllPlatformNT; }

  // Exported; 0 until a module answered.
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t Build = 0;
  uint32_t PlatformID = 0;

 private:
  std::string module_;
};
