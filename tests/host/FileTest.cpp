// The runtime's file operations: what they write, and the sharing conflicts that the advisory
// locks stand in for.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/File.h"
#include "host/Platform.h"
#include "support/TempDrive.h"

namespace {

using host::FileError;
using host::FileHandle;

class FileTest : public testsupport::TempDriveTest {
 protected:
  mode_t permissions(std::string_view hostPath) const {
    struct stat st {};
    EXPECT_EQ(stat(host::NativePath(hostPath).c_str(), &st), 0) << hostPath;
    return st.st_mode & 0777;
  }
};

TEST_F(FileTest, CreateWritesLinesWithCrLfAndOpenAppendsAfterSeekingToTheEnd) {
  const char* name = "C:\\logs\\a.log";
  prepare(name);
  EXPECT_FALSE(host::FileExists(name));
  FileHandle h = host::FCreate(name, 0600);
  ASSERT_NE(h, FileError());
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(host::FWriteLine(h, "one"), 5u) << "the line ending counts";
  EXPECT_EQ(host::FWriteLine(h, ""), 2u);
  EXPECT_TRUE(host::FClose(h));
  EXPECT_TRUE(host::FileExists(name));
  EXPECT_EQ(permissions(name), 0600u);

  h = host::FOpen(name);
  ASSERT_NE(h, FileError());
  EXPECT_EQ(host::FSeekEnd(h), 7);
  host::FWriteLine(h, std::string("t\0o", 3));
  host::FClose(h);
  EXPECT_EQ(read(name), std::string("one\r\n\r\nt\0o\r\n", 12));

  h = host::FCreate(name);
  ASSERT_NE(h, FileError());
  host::FClose(h);
  EXPECT_EQ(read(name), "") << "create empties an existing file";
  EXPECT_EQ(permissions(name), 0600u) << "and leaves its permissions";
}

TEST_F(FileTest, FailuresOtherThanSharingAreNoSharingConflict) {
  EXPECT_EQ(host::FOpen("C:\\missing.log"), FileError());
  EXPECT_FALSE(host::LastFailureWasSharingConflict());
  EXPECT_EQ(host::FCreate("C:\\no\\such\\dir\\a.log"), FileError());
  EXPECT_FALSE(host::LastFailureWasSharingConflict());
  EXPECT_FALSE(host::FCopy("C:\\missing.log", "C:\\copy.log"));
  EXPECT_FALSE(host::LastFailureWasSharingConflict());
  EXPECT_FALSE(host::FClose(nullptr));
  EXPECT_FALSE(host::FClose(FileError()));
  EXPECT_EQ(host::FWriteLine(FileError(), "x"), 0u);
  EXPECT_EQ(host::FSeekEnd(nullptr), -1);
}

TEST_F(FileTest, ASecondOpenOfAHeldFileIsASharingConflictUntilItIsClosed) {
  const char* name = "C:\\held.log";
  write(name, "keep\r\n");
  const FileHandle held = host::FOpen(name);
  ASSERT_NE(held, FileError());

  EXPECT_EQ(host::FOpen(name), FileError());
  EXPECT_TRUE(host::LastFailureWasSharingConflict());

  EXPECT_EQ(host::FCreate(name), FileError());
  EXPECT_TRUE(host::LastFailureWasSharingConflict());
  EXPECT_EQ(read(name), "keep\r\n") << "a failed create must not empty the file";

  EXPECT_FALSE(host::FCopy(name, "C:\\copy.log"));
  EXPECT_TRUE(host::LastFailureWasSharingConflict());
  EXPECT_FALSE(host::FileExists("C:\\copy.log"));

  write("C:\\source.log", "new\r\n");
  EXPECT_FALSE(host::FCopy("C:\\source.log", name)) << "a held target";
  EXPECT_TRUE(host::LastFailureWasSharingConflict());
  EXPECT_EQ(read(name), "keep\r\n");

  EXPECT_TRUE(host::FileExists(name));
  EXPECT_FALSE(host::LastFailureWasSharingConflict()) << "a success clears the state";

  ASSERT_TRUE(host::FClose(held));
  const FileHandle again = host::FOpen(name);
  ASSERT_NE(again, FileError());
  host::FClose(again);
}

TEST_F(FileTest, CopyReplacesTheTargetAndPassesOnThePermissions) {
  write("C:\\src.log", "content\r\n");
  std::filesystem::permissions(host::NativePath("C:\\src.log"), std::filesystem::perms(0600));
  write("C:\\dst.bak", "a much longer previous content\r\n");
  std::filesystem::permissions(host::NativePath("C:\\dst.bak"), std::filesystem::perms(0644));

  EXPECT_TRUE(host::FCopy("C:\\src.log", "C:\\dst.bak"));
  EXPECT_EQ(read("C:\\dst.bak"), "content\r\n");
  EXPECT_EQ(permissions("C:\\dst.bak"), 0600u) << "a backup is no more readable than its log";

  EXPECT_TRUE(host::FCopy("C:\\src.log", "C:\\new.bak"));
  EXPECT_EQ(read("C:\\new.bak"), "content\r\n");
  EXPECT_EQ(permissions("C:\\new.bak"), 0600u);

  EXPECT_FALSE(host::FCopy("C:\\src.log", "C:\\src.log")) << "onto itself";
  EXPECT_EQ(read("C:\\src.log"), "content\r\n");
}

TEST_F(FileTest, HandlesAreNeverTheStandardStreams) {
  // With standard input closed, open() would answer 0, which callers take for "no handle".
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  close(STDIN_FILENO);
  const FileHandle h = host::FCreate("C:\\std.log");
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_NE(h, FileError());
  EXPECT_GT(reinterpret_cast<std::intptr_t>(h), 2);
  host::FClose(h);
}

}  // namespace
