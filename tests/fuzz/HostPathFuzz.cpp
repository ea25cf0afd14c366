// The host-path mapping: a path on a drive never leaves the drive's folder, and a path with no
// drive letter keeps its place.
#include <cstdlib>

#include "host/Host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool drive = setenv("ADOMYSQL_DRIVE_Q", "/fuzz/drive", 1) == 0;
  (void)drive;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string native = host::NativePath(path);
  const bool onDrive = path.size() >= 2 && path[1] == ':' && (path[0] == 'Q' || path[0] == 'q');
  if (onDrive) {
    if (native.rfind("/fuzz/drive", 0) != 0) std::abort();
    // No ".." part remains that could climb out.
    const std::string rest = native.substr(11);
    if (rest.size() && rest[0] != '/') std::abort();
    for (std::size_t at = 0; (at = rest.find("/..", at)) != std::string::npos; ++at)
      if (at + 3 == rest.size() || rest[at + 3] == '/') std::abort();
  }
  return 0;
}
