#pragma once
// A fixture for tests that work with real files: drive C: points to a fresh temporary folder,
// a second one stands for a place outside every drive, the registry is empty, the system
// directory is at its default, and the debug output is captured. It checks at the end that the
// test left no descriptor open.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The descriptors this process has open.
int OpenDescriptorCount();

// The registry key under which the log classes look for the web server's log directory.
inline constexpr const char* kServerLogKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters";

// Ends the process with a message when the scope is not left within the time, so that a call
// that blocks for ever (an open of a FIFO) fails the run instead of hanging it.
class Deadline {
 public:
  Deadline(const char* what, unsigned seconds);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
};

class TempDriveTest : public ::testing::Test {
 protected:
  // Whether no open holds the file: another open of it succeeds.
  static bool isFree(std::string_view hostPath);

  void SetUp() override;
  void TearDown() override;

  // The folder drive C: stands for.
  const std::filesystem::path& root() const { return root_; }
  // A fresh folder outside the drive, for files that nothing done through drive C: may reach.
  const std::filesystem::path& outside() const { return outside_; }
  // The native path of a host path, with its parent folders created.
  std::filesystem::path prepare(std::string_view hostPath) const;
  // A file's whole content; nothing when it does not exist.
  std::optional<std::string> read(std::string_view hostPath) const;
  void write(std::string_view hostPath, std::string_view content) const;
  // The lines that went to the debug output since SetUp.
  const std::vector<std::string>& debugLines() const { return *debugLines_; }

  // Sets an environment variable for this test only; nothing unsets it.
  void setEnv(const char* name, const char* value);

 private:
  std::filesystem::path root_;
  std::filesystem::path outside_;
  std::shared_ptr<std::vector<std::string>> debugLines_;
  std::map<std::string, std::optional<std::string>> savedEnv_;
  int descriptorsAtStart_ = 0;
};

}  // namespace testsupport
