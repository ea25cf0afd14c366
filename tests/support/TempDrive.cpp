#include "support/TempDrive.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "host/File.h"
#include "host/Platform.h"

namespace testsupport {

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count - 1;  // the iterator's own descriptor
}

void TempDriveTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "adomysql-drive-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  setEnv("ADOMYSQL_DRIVE_C", root_.c_str());
  setEnv("SystemRoot", nullptr);
  host::RegistryClear();
  host::SetSystemDirectory("C:\\Windows\\System32");
  debugLines_ = std::make_shared<std::vector<std::string>>();
  host::SetDebugSink([lines = debugLines_](std::string_view line) { lines->emplace_back(line); });
  descriptorsAtStart_ = OpenDescriptorCount();
}

void TempDriveTest::TearDown() {
  EXPECT_EQ(OpenDescriptorCount(), descriptorsAtStart_) << "a descriptor was left open";
  host::SetDebugSink({});
  host::RegistryClear();
  host::SetSystemDirectory("C:\\Windows\\System32");
  for (const auto& [name, value] : savedEnv_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempDriveTest::setEnv(const char* name, const char* value) {
  if (!savedEnv_.count(name)) {
    const char* old = std::getenv(name);
    savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

std::filesystem::path TempDriveTest::prepare(std::string_view hostPath) const {
  const std::filesystem::path native = host::NativePath(hostPath);
  std::filesystem::create_directories(native.parent_path());
  return native;
}

std::optional<std::string> TempDriveTest::read(std::string_view hostPath) const {
  std::ifstream in(host::NativePath(hostPath), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempDriveTest::write(std::string_view hostPath, std::string_view content) const {
  std::ofstream out(prepare(hostPath), std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
}

bool TempDriveTest::isFree(std::string_view hostPath) {
  const host::FileHandle h = host::FOpen(hostPath);
  if (h == host::FileError()) return false;
  host::FClose(h);
  return true;
}

}  // namespace testsupport
