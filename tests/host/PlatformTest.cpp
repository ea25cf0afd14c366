// Host paths, the registry, the system directory, the environment, sleep and the debug output.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/Platform.h"
#include "support/TempDrive.h"

namespace {

using testsupport::TempDriveTest;

// Expected C: paths are built from the fixture's root(). Passing nullptr to setEnv leaves the
// variable unset, as the E: case shows.
class PlatformTest : public TempDriveTest {};

// A drive letter maps to the root named by ADOMYSQL_DRIVE_<letter>, or to "/" when that variable
// is unset or empty. With D set to "/srv/d/", "D:\\x\\y" gives "/srv/d/x/y" with a single slash.
// "." and ".." are resolved only after a drive letter and stop at that root. Under E, which has
// the native root, "E:\\..\\..\\etc\\passwd" therefore ends up at "/etc/passwd". Paths without a
// drive letter only have their backslashes turned into slashes.
TEST_F(PlatformTest, NativePathMapsDriveLettersToTheirRoots) {
  setEnv("ADOMYSQL_DRIVE_D", "/srv/d/");  // a trailing slash must not double up
  setEnv("ADOMYSQL_DRIVE_E", nullptr);
  setEnv("ADOMYSQL_DRIVE_F", "");
  const std::string c = root().string();
  struct Case {
    const char* host;
    std::string native;
  } cases[] = {
      {"C:\\logs\\app.log", c + "/logs/app.log"},
      {"c:\\logs\\app.log", c + "/logs/app.log"},  // drive letters ignore case
      {"C:", c},
      {"C:\\", c + "/"},
      {"C:app.log", c + "/app.log"},  // no current directory per drive: from the root
      {"D:\\x\\y", "/srv/d/x/y"},
      {"E:\\x", "/x"},  // unset: the native root
      {"F:\\x", "/x"},  // empty counts as unset
      {"\\usr\\bin\\app", "/usr/bin/app"},
      {"logs\\app.log", "logs/app.log"},  // relative stays relative
      {"app.log", "app.log"},
      {"", ""},
      {"1:\\x", "1:/x"},  // not a drive letter
      // "." and ".." are resolved within the drive, and ".." never climbs above its root.
      {"C:\\..\\..\\outside\\x.log", c + "/outside/x.log"},
      {"C:..\\x.log", c + "/x.log"},
      {"C:\\logs\\..\\..\\app.log", c + "/app.log"},
      {"C:\\logs\\.\\old\\..\\app.log", c + "/logs/app.log"},
      {"C:\\logs\\\\app.log", c + "/logs/app.log"},
      {"C:\\logs\\", c + "/logs/"},
      {"C:\\logs\\..", c + "/"},
      {"C:\\..", c + "/"},
      {"C:.", c + "/"},
      {"C:\\...\\x", c + "/.../x"},  // only "." and ".." are special
      {"D:\\..\\x", "/srv/d/x"},
      {"E:\\..\\..\\etc\\passwd", "/etc/passwd"},
      {"\\var\\..\\x", "/var/../x"},  // no drive letter: unchanged
      {"..\\x", "../x"},
  };
  for (const Case& k : cases) EXPECT_EQ(host::NativePath(k.host), k.native) << k.host;
}

// The second result shows the drive root is read again on each call; a cached root would give
// "/first/a" both times.
TEST_F(PlatformTest, NativePathReadsTheDriveVariableAtEachCall) {
  setEnv("ADOMYSQL_DRIVE_C", "/first");
  EXPECT_EQ(host::NativePath("C:\\a"), "/first/a");
  setEnv("ADOMYSQL_DRIVE_C", "/second");
  EXPECT_EQ(host::NativePath("C:\\a"), "/second/a");
}

// The path is in host form: it starts with a backslash and has no slash and no drive letter.
// NativePath of such a path only turns backslashes into slashes. The result must match the
// canonical /proc/self/exe, which ties this test to Linux.
TEST_F(PlatformTest, ExecutablePathIsTheRunningProgramInHostForm) {
  const std::string exe = host::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '\\');
  EXPECT_EQ(exe.find('/'), std::string::npos);
  EXPECT_EQ(exe.find(':'), std::string::npos) << "no drive letter";
  EXPECT_EQ(std::filesystem::path(host::NativePath(exe)), std::filesystem::canonical("/proc/self/exe"));
}

// The key is opened in lower case with a trailing backslash, and value names are queried in
// another case. The size given to QueryString includes the NUL, so with 260 a string of 259
// characters fits and one of 260 does not. A stored zero byte ends the answer at "ab". After
// Close, every query answers nothing. After RegistryClear the stored values are gone, but the key
// can still be created.
TEST_F(PlatformTest, RegistryAnswersStoredStringsWithoutRegardToCase) {
  const char* key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters";
  host::RegistrySetString(key, "LogFileDirectory", "C:\\IIS");
  host::RegistrySetString(key, "Long", std::string(259, 'x'));
  host::RegistrySetString(key, "TooLong", std::string(260, 'x'));
  host::RegistrySetString(key, "Zero", std::string("ab\0cd", 5));

  auto opened = host::RegistryKey::Create(
      "hkey_local_machine\\system\\currentcontrolset\\services\\w3svc\\parameters\\");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->QueryString("LOGFILEDIRECTORY", 260), "C:\\IIS");
  EXPECT_EQ(opened->QueryString("Long", 260), std::string(259, 'x'));
  EXPECT_EQ(opened->QueryString("TooLong", 260), std::nullopt) << "does not fit with its NUL";
  EXPECT_EQ(opened->QueryString("Zero", 260), "ab");
  EXPECT_EQ(opened->QueryString("Missing", 260), std::nullopt);
  opened->Close();
  EXPECT_EQ(opened->QueryString("LogFileDirectory", 260), std::nullopt) << "closed";

  host::RegistryClear();
  auto again = host::RegistryKey::Create(key);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->QueryString("LogFileDirectory", 260), std::nullopt);
}

// The first part of the path must be a whole root key name, either alone or followed by subkeys.
// "HKEY_LOCAL_MACHINEX" does not match as a prefix, and relative or empty paths are refused.
TEST_F(PlatformTest, RegistryKeyCreationNeedsARootKey) {
  EXPECT_TRUE(host::RegistryKey::Create("HKEY_CURRENT_USER\\Software\\New"));
  EXPECT_TRUE(host::RegistryKey::Create("HKEY_USERS"));
  EXPECT_FALSE(host::RegistryKey::Create("SOFTWARE\\New"));
  EXPECT_FALSE(host::RegistryKey::Create("HKEY_LOCAL_MACHINEX\\a"));
  EXPECT_FALSE(host::RegistryKey::Create(""));
}

// The buffer size includes the NUL: "D:\\Sys" has 6 characters, so it needs a buffer of 7. An
// empty setting reads as nothing.
TEST_F(PlatformTest, SystemDirectoryIsASettingThatMustFitTheBuffer) {
  EXPECT_EQ(host::SystemDirectory(260), "C:\\Windows\\System32");
  host::SetSystemDirectory("D:\\Sys");
  EXPECT_EQ(host::SystemDirectory(260), "D:\\Sys");
  EXPECT_EQ(host::SystemDirectory(6), std::nullopt) << "no room for the NUL";
  EXPECT_EQ(host::SystemDirectory(7), "D:\\Sys");
  host::SetSystemDirectory("");
  EXPECT_EQ(host::SystemDirectory(260), std::nullopt);
}

// The same NUL rule applies: "C:\\WinRoot" has 10 characters, so a buffer of 10 is too small. An
// empty value reads the same as an unset one.
TEST_F(PlatformTest, EnvironmentVariablesMissingOrEmptyOrTooLongReadAsNothing) {
  setEnv("SystemRoot", "C:\\WinRoot");
  EXPECT_EQ(host::GetEnvironmentVariable("SystemRoot", 260), "C:\\WinRoot");
  EXPECT_EQ(host::GetEnvironmentVariable("SystemRoot", 10), std::nullopt);
  setEnv("SystemRoot", "");
  EXPECT_EQ(host::GetEnvironmentVariable("SystemRoot", 260), std::nullopt);
  setEnv("SystemRoot", nullptr);
  EXPECT_EQ(host::GetEnvironmentVariable("SystemRoot", 260), std::nullopt);
}

// steady_clock is used so a change to the wall clock cannot shorten the measured wait; only the
// lower bound is checked.
TEST_F(PlatformTest, SleepWaitsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  host::Sleep(5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

// Each message goes to the sink, empty ones included, and debugLines() holds what the sink
// installed before the test received. An empty sink sends messages to standard error, each
// followed by a newline, and nothing more reaches the old list.
TEST_F(PlatformTest, DebugOutputGoesToTheSinkAndByDefaultToStandardError) {
  host::DebugOut("first");
  host::DebugOut("");
  EXPECT_EQ(debugLines(), (std::vector<std::string>{"first", ""}));

  host::SetDebugSink({});
  testing::internal::CaptureStderr();
  host::DebugOut("to stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
  EXPECT_EQ(debugLines().size(), 2u) << "the replaced sink got nothing more";
}

// "a" runs the first sink, which installs a second sink while it is still running (calls becomes
// 1). "b" then reaches only the new sink, which adds 10, so the total is 11.
TEST_F(PlatformTest, ASinkMayReplaceItself) {
  int calls = 0;
  host::SetDebugSink([&](std::string_view) {
    ++calls;
    host::SetDebugSink([&](std::string_view) { calls += 10; });
  });
  host::DebugOut("a");
  host::DebugOut("b");
  EXPECT_EQ(calls, 11);
}

}  // namespace
