// The lookup of loaded modules and of the symbols they define themselves.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/Module.h"

namespace {

TEST(ModuleTest, FindsLoadedModulesByTheirNames) {
  EXPECT_TRUE(host::LoadedModule::Find("libc.so.6"));
  EXPECT_TRUE(host::LoadedModule::Find("libadomysql.so")) << "base name without the version suffix";
  EXPECT_FALSE(host::LoadedModule::Find("libadomysql"));
  EXPECT_FALSE(host::LoadedModule::Find("libadomysql.so.x"));
  EXPECT_FALSE(host::LoadedModule::Find(""));
  EXPECT_FALSE(host::LoadedModule::Find("libnot-loaded-anywhere.so"));
}

TEST(ModuleTest, AnswersOnlySymbolsTheModuleDefinesItself) {
  const host::LoadedModule library = host::LoadedModule::Find("libadomysql.so");
  ASSERT_TRUE(library);
  EXPECT_EQ(library.FindSymbol("DllGetVersion"), reinterpret_cast<void*>(&DllGetVersion));
  // The client library is a dependency: dlsym on the handle would find its functions.
  EXPECT_EQ(library.FindSymbol("mysql_init"), nullptr);
  EXPECT_EQ(library.FindSymbol("no_such_symbol"), nullptr);
}

TEST(ModuleTest, DllGetVersionWantsASizedRecord) {
  host::DllVersionInfo info{sizeof info, 0, 0, 0, 0};
  EXPECT_EQ(DllGetVersion(&info), 0);
  EXPECT_EQ(info.platform, host::kDllPlatformNT);
  host::DllVersionInfo unsized{0, 9, 9, 9, 9};
  EXPECT_NE(DllGetVersion(&unsized), 0);
  EXPECT_EQ(unsized.major, 9u) << "left alone";
  EXPECT_NE(DllGetVersion(nullptr), 0);
}

}  // namespace
