// The runtime's file operations: what they write, and the sharing conflicts that the advisory
// locks stand in for.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/File.h"
#include "host/Platform.h"
#include "support/PlantedNames.h"
#include "support/TempDrive.h"

namespace {

namespace fs = std::filesystem;
using host::FileError;
using host::FileHandle;

// Fixture on a temporary drive C:, with helpers to read a file's mode, list the drive's top-level
// names and read a file outside the drive byte for byte.
class FileTest : public testsupport::TempDriveTest {
 protected:
  mode_t permissions(std::string_view hostPath) const {
    struct stat st {};
    EXPECT_EQ(stat(host::NativePath(hostPath).c_str(), &st), 0) << hostPath;
    // Masking with 0777 drops the file-type bits, so a regular file made with 0600 compares equal
    // to 0600u; if stat fails, the zero-initialised st makes the result 0.
    return st.st_mode & 0777;
  }
  // The names directly in drive C:.
  std::set<std::string> driveNames() const {
    std::set<std::string> names;
    // Only the drive root is listed, not subdirectories, so a leftover temporary file beside a
    // copy's target would show up here.
    for (const auto& entry : fs::directory_iterator(root())) names.insert(entry.path().filename().string());
    return names;
  }
  // Reads native paths such as files under outside(); a file that cannot be opened yields an empty
  // string.
  static std::string content(const fs::path& native) {
    std::ifstream in(native, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Each FWriteLine adds CRLF and counts it: "one" gives 3+2=5 bytes and "" gives 2, so the file is
// 7 bytes long. Appending "t\0o" (3 bytes, zero kept) plus CRLF brings it to 12.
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

  // Creating an existing file truncates it but applies no mode, so the 0600 set at first creation
  // stays.
  h = host::FCreate(name);
  ASSERT_NE(h, FileError());
  host::FClose(h);
  EXPECT_EQ(read(name), "") << "create empties an existing file";
  EXPECT_EQ(permissions(name), 0600u) << "and leaves its permissions";
}

// FClose and FWriteLine reject both nullptr and FileError(), and FSeekEnd answers -1, so a
// caller's unchecked failed handle does no I/O.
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

// The held handle's advisory lock turns every later open, create or copy of that name, as source
// or target, into a sharing conflict. The flag describes only the last call.
TEST_F(FileTest, ASecondOpenOfAHeldFileIsASharingConflictUntilItIsClosed) {
  const char* name = "C:\\held.log";
  write(name, "keep\r\n");
  const FileHandle held = host::FOpen(name);
  ASSERT_NE(held, FileError());

  EXPECT_EQ(host::FOpen(name), FileError());
  EXPECT_TRUE(host::LastFailureWasSharingConflict());

  EXPECT_EQ(host::FCreate(name), FileError());
  EXPECT_TRUE(host::LastFailureWasSharingConflict());
  // The conflict must be found before truncation, or the failed create would empty the held file.
  EXPECT_EQ(read(name), "keep\r\n") << "a failed create must not empty the file";

  EXPECT_FALSE(host::FCopy(name, "C:\\copy.log"));
  EXPECT_TRUE(host::LastFailureWasSharingConflict());
  EXPECT_FALSE(host::FileExists("C:\\copy.log"));

  write("C:\\source.log", "new\r\n");
  EXPECT_FALSE(host::FCopy("C:\\source.log", name)) << "a held target";
  EXPECT_TRUE(host::LastFailureWasSharingConflict());
  EXPECT_EQ(read(name), "keep\r\n");

  // A successful call, even FileExists, resets the sharing-conflict flag.
  EXPECT_TRUE(host::FileExists(name));
  EXPECT_FALSE(host::LastFailureWasSharingConflict()) << "a success clears the state";

  ASSERT_TRUE(host::FClose(held));
  const FileHandle again = host::FOpen(name);
  ASSERT_NE(again, FileError());
  host::FClose(again);
}

// Whatever the source's mode (0644, then 0777) and whatever the target had, the copy ends up 0600.
// The longer old target content must disappear entirely, not be partly overwritten.
TEST_F(FileTest, CopyReplacesTheTargetWithAFileOnlyItsOwnerMayRead) {
  write("C:\\src.log", "content\r\n");
  std::filesystem::permissions(host::NativePath("C:\\src.log"), std::filesystem::perms(0644));
  write("C:\\dst.bak", "a much longer previous content\r\n");
  std::filesystem::permissions(host::NativePath("C:\\dst.bak"), std::filesystem::perms(0644));

  EXPECT_TRUE(host::FCopy("C:\\src.log", "C:\\dst.bak"));
  EXPECT_EQ(read("C:\\dst.bak"), "content\r\n");
  EXPECT_EQ(permissions("C:\\dst.bak"), 0600u) << "a backup is no more readable than its log";

  EXPECT_TRUE(host::FCopy("C:\\src.log", "C:\\new.bak"));
  EXPECT_EQ(read("C:\\new.bak"), "content\r\n");
  EXPECT_EQ(permissions("C:\\new.bak"), 0600u);

  // Copying a file onto itself fails and leaves its content intact.
  EXPECT_FALSE(host::FCopy("C:\\src.log", "C:\\src.log")) << "onto itself";
  EXPECT_EQ(read("C:\\src.log"), "content\r\n");

  std::filesystem::permissions(host::NativePath("C:\\src.log"), std::filesystem::perms(0777));
  EXPECT_TRUE(host::FCopy("C:\\src.log", "C:\\dst.bak"));
  EXPECT_EQ(permissions("C:\\dst.bak"), 0600u) << "never the source's mode";
  EXPECT_EQ(driveNames(), (std::set<std::string>{"src.log", "dst.bak", "new.bak"})) << "no leftover";
}

TEST_F(FileTest, CopyPutsANewFileInPlaceOfTheTargetInsteadOfWritingIntoIt) {
  // A target that is a link to a file outside, or a file whose other name someone keeps to
  // read what lands in it: either way the copy is a file of its own.
  const fs::path secret = outside() / "secret";
  std::ofstream(secret) << "root only\n";
  const fs::path theirView = outside() / "their-view";
  { std::ofstream empty(theirView); }
  // The link and the hard link are made at the drive names so that writing through them would
  // change files outside the drive.
  fs::create_symlink(secret, prepare("C:\\link.bak"));
  fs::create_hard_link(theirView, prepare("C:\\shared.bak"));
  write("C:\\src.log", "content\r\n");

  for (const char* target : {"C:\\link.bak", "C:\\shared.bak"}) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(host::FCopy("C:\\src.log", target));
    // symlink_status does not follow links, so regular type and a link count of 1 show that the
    // name now points to a new file rather than to the one written through.
    EXPECT_EQ(fs::symlink_status(host::NativePath(target)).type(), fs::file_type::regular);
    EXPECT_EQ(fs::hard_link_count(host::NativePath(target)), 1u);
    EXPECT_EQ(read(target), "content\r\n");
    EXPECT_EQ(permissions(target), 0600u);
  }
  EXPECT_EQ(content(secret), "root only\n");
  EXPECT_EQ(content(theirView), "");
}

// What may sit at a name in place of a regular file with that one name. None of them is opened
// for writing, written through, copied or waited on; each is a failure, not a sharing conflict.
TEST_F(FileTest, NothingButARegularFileWithOneNameIsOpened) {
  std::set<std::string> planted;
  int n = 0;
  // Plant may fail for a kind this host cannot make; that kind is skipped and kept out of the
  // expected leftovers.
  for (const testsupport::PlantedName& k : testsupport::PlantedNames()) {
    SCOPED_TRACE(k.what);
    const std::string name = "C:\\planted" + std::to_string(++n);
    const fs::path secret = outside() / ("secret" + std::to_string(n));
    if (!testsupport::Plant(k, prepare(name), secret)) continue;
    planted.insert("planted" + std::to_string(n));

    // A deadline surrounds the operations, since none of them may wait on what is planted.
    testsupport::Deadline deadline("a file operation on a planted name", 10);
    EXPECT_TRUE(host::FileExists(name)) << "the name is taken";
    EXPECT_EQ(host::FOpen(name), FileError());
    EXPECT_FALSE(host::LastFailureWasSharingConflict());
    EXPECT_EQ(host::FCreate(name, 0600), FileError());
    EXPECT_FALSE(host::LastFailureWasSharingConflict());
    EXPECT_FALSE(host::FCopy(name, "C:\\copy.bak"));
    EXPECT_FALSE(host::LastFailureWasSharingConflict());
    // symlink_status also counts a dangling link, so no entry of any kind may be left at copy.bak.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "copy.bak")));

    testsupport::ExpectSecretUntouched(k, secret);
  }
  EXPECT_EQ(driveNames(), planted) << "nothing left behind";
}

TEST_F(FileTest, ANameWithAZeroByteIsRefused) {
  // Cut at the zero byte, the name would be that of a file that exists and is held.
  write("C:\\a.log", "keep\r\n");
  const FileHandle held = host::FOpen("C:\\a.log");
  ASSERT_NE(held, FileError());
  // 13 bytes: cut at the zero it is C:\a.log, which is held, so a plain failure rather than a
  // sharing conflict shows the whole name was refused.
  const std::string withZero("C:\\a.log\0.txt", 13);

  EXPECT_FALSE(host::FileExists(withZero));
  EXPECT_EQ(host::FOpen(withZero), FileError());
  EXPECT_FALSE(host::LastFailureWasSharingConflict());
  EXPECT_EQ(host::FCreate(withZero), FileError());
  EXPECT_FALSE(host::LastFailureWasSharingConflict());
  EXPECT_FALSE(host::FCopy(withZero, "C:\\b.bak"));
  EXPECT_FALSE(host::LastFailureWasSharingConflict());
  host::FClose(held);

  // Zero bytes are refused in a copy target and at the end of a name too; the drive then contains
  // a.log alone.
  EXPECT_FALSE(host::FCopy("C:\\a.log", std::string("C:\\b.bak\0x", 10)));
  EXPECT_FALSE(host::LastFailureWasSharingConflict());
  EXPECT_EQ(host::FCreate(std::string("C:\\new.log\0", 11)), FileError());
  EXPECT_EQ(read("C:\\a.log"), "keep\r\n");
  EXPECT_EQ(driveNames(), (std::set<std::string>{"a.log"}));
}

TEST_F(FileTest, DotDotStopsAtTheDrivesRoot) {
  const fs::path drive = root() / "d1" / "d2";
  fs::create_directories(drive);
  // Drive C: now maps to d1/d2 under root(), so escaping it would land x.log in d1 or root().
  setEnv("ADOMYSQL_DRIVE_C", drive.c_str());
  // Too many ".." segments, through a subdirectory or after the drive-relative "C:", stop at the
  // drive root.
  for (const char* name : {"C:\\..\\..\\x.log", "C:\\sub\\..\\..\\..\\x.log", "C:..\\..\\x.log"}) {
    SCOPED_TRACE(name);
    const FileHandle h = host::FCreate(name);
    ASSERT_NE(h, FileError());
    host::FClose(h);
    EXPECT_TRUE(fs::exists(drive / "x.log"));
    EXPECT_FALSE(fs::exists(root() / "x.log")) << "left the drive";
    EXPECT_FALSE(fs::exists(root() / "d1" / "x.log")) << "left the drive";
    // Removing the file lets the next name's existence check test its own create.
    fs::remove(drive / "x.log");
  }
}

TEST_F(FileTest, HandlesAreNeverTheStandardStreams) {
  // With standard input closed, open() would answer 0, which callers take for "no handle".
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  // With descriptor 0 free, a plain open() would take it.
  close(STDIN_FILENO);
  const FileHandle h = host::FCreate("C:\\std.log");
  // Stdin is restored before any assertion, so a failure cannot leave it closed for later tests.
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_NE(h, FileError());
  // Read as an integer, the handle must be above the three standard descriptors 0, 1 and 2.
  EXPECT_GT(reinterpret_cast<std::intptr_t>(h), 2);
  host::FClose(h);
}

}  // namespace
