// WinDllVersion reading this library's own version through the module lookup.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "log/WinDllVersion.h"

namespace {

using host::Usual;

// Holds what builtLibrary reads about the loaded library: the file name the loader reports, and
// three numbers parsed from the real file's name. The numbers stay zero when that name does not
// match the pattern.
struct BuiltLibrary {
  std::string soname;  // the name the loader knows it by, e.g. libadomysql.so.0
  uint32_t major = 0, minor = 0, patch = 0;
};

// The library as loaded, and its version from the real file's name (libadomysql.so.X.Y.Z),
// which the build names independently of the version compiled into the code.
BuiltLibrary builtLibrary() {
  // dladdr on the address of host::NativePath finds the shared object that defines it, so
  // dli_fname names the library as the loader opened it.
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&host::NativePath), &info), 0);
  BuiltLibrary lib;
  lib.soname = std::filesystem::path(info.dli_fname).filename().string();
  // canonical follows the soname's symbolic link to the real file. A real file named
  // libadomysql.so.1.2.3 would give major 1, minor 2 and patch 3.
  const std::string file = std::filesystem::canonical(info.dli_fname).filename().string();
  std::smatch m;
  EXPECT_TRUE(std::regex_match(file, m, std::regex(R"(libadomysql\.so\.(\d+)\.(\d+)\.(\d+))"))) << file;
  // Four submatches are the whole name plus three groups. A failed match, already reported above,
  // skips this block and leaves zeros rather than reading empty submatches.
  if (m.size() == 4) {
    lib.major = uint32_t(std::stoul(m[1]));
    lib.minor = uint32_t(std::stoul(m[2]));
    lib.patch = uint32_t(std::stoul(m[3]));
  }
  return lib;
}

TEST(WinDllVersionTest, ReadsTheLibrarysOwnVersion) {
  const BuiltLibrary lib = builtLibrary();
  // The soname and the unversioned name must both resolve to the one loaded module and report the
  // file's version. BUILD is compared with the patch number.
  for (const std::string& name : {lib.soname, std::string("libadomysql.so")}) {
    SCOPED_TRACE(name);
    const Usual v = host::CreateInstance("WinDllVersion", {name});
    EXPECT_EQ(host::IVarGet(v, "DLL"), Usual(name));
    EXPECT_EQ(host::IVarGet(v, "MAJORVERSION"), Usual(lib.major));
    EXPECT_EQ(host::IVarGet(v, "MINORVERSION"), Usual(lib.minor));
    EXPECT_EQ(host::IVarGet(v, "BUILD"), Usual(lib.patch));
    EXPECT_EQ(host::IVarGet(v, "PLATFORMID"), Usual(uint32_t(2)));
    EXPECT_EQ(host::IVarGet(v, "ISWINNT"), Usual(true));
  }
}

TEST(WinDllVersionTest, ModulesThatAreNotLoadedOrAnswerNoVersionLeaveZeros) {
  // libc is loaded but exports no DllGetVersion.
  for (const char* name : {"libc.so.6", "libadomysql-not-loaded.so", "", "/no/such/lib.so"}) {
    SCOPED_TRACE(name);
    const Usual v = host::CreateInstance("WINDLLVERSION", {name});
    EXPECT_EQ(host::IVarGet(v, "DLL"), Usual(name));
    // Every numeric field stays zero and ISWINNT false in each case: a module loaded without the
    // export, one not loaded, an empty name, and a path that does not exist.
    for (const char* field : {"MAJORVERSION", "MINORVERSION", "BUILD", "PLATFORMID"})
      EXPECT_EQ(host::IVarGet(v, field), Usual(uint32_t(0))) << field;
    EXPECT_EQ(host::IVarGet(v, "ISWINNT"), Usual(false));
  }
}

TEST(WinDllVersionTest, ALookupNeverLoadsAModule) {
  const char* candidate = "libutil.so.1";
  // RTLD_NOLOAD only reports a library already in the process. If it is there, a lookup could not
  // be told from a load, so the test skips after dropping the reference it just took.
  if (void* already = dlopen(candidate, RTLD_LAZY | RTLD_NOLOAD)) {
    dlclose(already);
    GTEST_SKIP() << candidate << " is loaded already";
  }
  const Usual v = host::CreateInstance("WINDLLVERSION", {candidate});
  // A second NOLOAD probe after the lookup must still find nothing. Any handle found is closed so
  // the reference count stays balanced.
  void* after = dlopen(candidate, RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_EQ(after, nullptr);
  if (after) dlclose(after);
}

TEST(WinDllVersionTest, AssigningAnotherModuleKeepsTheFieldsWhenItAnswersNothing) {
  const BuiltLibrary lib = builtLibrary();
  // Starts from the test library's real version, so the values left after switching to libc, which
  // answers nothing, are known and nonzero.
  auto v = host::New<WinDllVersion>(lib.soname);
  // DLL with an argument stores the new name and returns it, even though the module yields no
  // version.
  EXPECT_EQ(v->DLL("libc.so.6"), "libc.so.6");
  EXPECT_EQ(v->DLL(), "libc.so.6");
  EXPECT_EQ(v->MajorVersion, lib.major);
  EXPECT_EQ(v->MinorVersion, lib.minor);
}

}  // namespace
