/*
 * Provides the fixture for tests that use real files, plus a watchdog. SetUp makes two fresh
 * temporary folders, points drive C: at the first through ADOMYSQL_DRIVE_C, unsets SystemRoot,
 * clears the registry, captures debug output and counts the open descriptors. TearDown compares
 * that count and then undoes the rest. setEnv records each variable's value before its first
 * change, so TearDown can restore it. Deadline arms SIGALRM and ends the process if its scope is
 * not left within the given time.
 */
#include "support/TempDrive.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

namespace {

// The handler reads this pointer, so the text given to Deadline must outlive the Deadline.
const char* deadlineWhat = "";

// _exit ends the process without running destructors or gtest's own reporting, after writing the
// message directly to stderr.
extern "C" void deadlinePassed(int) {
  static const char prefix[] = "\nDeadline passed, still blocked in: ";
  (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
  (void)!::write(STDERR_FILENO, deadlineWhat, std::strlen(deadlineWhat));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(1);
}

std::filesystem::path freshFolder(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  // mkdtemp fills in the six X characters in place. An empty path signals failure, which SetUp
  // asserts against.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

// The process has only one alarm, so a second Deadline replaces the first one's time and message.
// The destructor cancels the alarm and restores the default action for SIGALRM.
Deadline::Deadline(const char* what, unsigned seconds) {
  deadlineWhat = what;
  struct sigaction action {};
  action.sa_handler = deadlinePassed;
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

Deadline::~Deadline() {
  ::alarm(0);
  ::signal(SIGALRM, SIG_DFL);
}

void TempDriveTest::SetUp() {
  root_ = freshFolder("adomysql-drive-");
  outside_ = freshFolder("adomysql-outside-");
  ASSERT_FALSE(root_.empty() || outside_.empty());
  setEnv("ADOMYSQL_DRIVE_C", root_.c_str());
  // Passing nullptr saves SystemRoot's original value and then unsets the variable for the test.
  setEnv("SystemRoot", nullptr);
  host::RegistryClear();
  host::SetSystemDirectory("C:\\Windows\\System32");
  debugLines_ = std::make_shared<std::vector<std::string>>();
  host::SetDebugSink([lines = debugLines_](std::string_view line) { lines->emplace_back(line); });
  // The count is taken after the folders and the debug sink are set up, so only descriptors the
  // test itself opens affect the check in TearDown.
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
  std::filesystem::remove_all(outside_, ignored);
}

void TempDriveTest::setEnv(const char* name, const char* value) {
  // Only the first change to a name saves its value, so TearDown restores what the variable held
  // before the test, however many times the test set it.
  if (!savedEnv_.count(name)) {
    const char* old = std::getenv(name);
    savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// Only the parent folders are created, not the file itself.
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

// The file counts as free only when FOpen succeeds. It is closed again right away.
bool TempDriveTest::isFree(std::string_view hostPath) {
  const host::FileHandle h = host::FOpen(hostPath);
  if (h == host::FileError()) return false;
  host::FClose(h);
  return true;
}

}  // namespace testsupport
