// ktLogFile against real files under a temporary drive C:.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "log/ktLogFile.h"
#include "support/TempDrive.h"

namespace {

using host::FileError;
using host::FileHandle;
using host::New;
using host::Ref;
using host::Usual;

using testsupport::kServerLogKey;

// Extends the temporary-drive fixture with a way to read a log file's permission bits by its drive
// path.
class KtLogFileTest : public testsupport::TempDriveTest {
 protected:
  // Maps the drive path to its native path and keeps only the nine rwx bits of the mode. This lets
  // 0600 or 0644 be compared directly.
  static mode_t permissions(std::string_view name) {
    struct stat st {};
    EXPECT_EQ(stat(host::NativePath(name).c_str(), &st), 0) << name;
    return st.st_mode & 0777;
  }
};

// Where Init puts the log, for each source of the name.
TEST_F(KtLogFileTest, InitChoosesTheName) {
  // Three characters of drive prefix plus 300 of name. The last case expects a value this long to
  // be treated as absent.
  const std::string tooLong = "C:\\" + std::string(300, 'd');
  struct Case {
    const char* what;
    const char* fileName;
    bool server;
    std::optional<std::string> registryValue;  // LogFileDirectory
    const char* systemRoot;                    // environment; null: unset
    const char* systemDirectory;               // null: the default
    std::string expected;
  } cases[] = {
      {"a name with a backslash stays", "C:\\logs\\app.log", false, "C:\\IIS", nullptr, nullptr,
       "C:\\logs\\app.log"},
      {"registry value as read", "C:\\logs\\app.log", true, "C:\\IIS", nullptr, nullptr, "C:\\IIS\\app.log"},
      {"%SystemRoot% expanded", "C:\\logs\\app.log", true, "%SystemRoot%\\System32\\LogFiles", "C:\\WinRoot",
       nullptr, "C:\\WinRoot\\System32\\LogFiles\\app.log"},
      {"%SystemRoot% in any case, text before it dropped", "C:\\logs\\app.log", true, "x:\\%systemROOT%\\LF",
       "C:\\WinRoot", nullptr, "C:\\WinRoot\\LF\\app.log"},
      {"%SystemRoot% without the variable", "C:\\logs\\app.log", true, "%SystemRoot%\\LF", nullptr, nullptr,
       "c:\\\\winnt\\LF\\app.log"},
      {"no value: the system directory", "C:\\logs\\app.log", true, std::nullopt, nullptr, "C:\\Sys",
       "C:\\Sys\\LogFiles\\app.log"},
      {"no value: the default system directory", "C:\\logs\\app.log", true, std::nullopt, nullptr, nullptr,
       "C:\\Windows\\System32\\LogFiles\\app.log"},
      {"an empty value counts as none", "C:\\logs\\app.log", true, "", nullptr, "C:\\Sys",
       "C:\\Sys\\LogFiles\\app.log"},
      {"a value too long to read counts as none", "C:\\logs\\app.log", true, tooLong, nullptr, "C:\\Sys",
       "C:\\Sys\\LogFiles\\app.log"},
  };
  // Each case starts from an empty registry and sets its own SystemRoot and system directory, so
  // no setting carries over from the case before.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    host::RegistryClear();
    // LogFileDirectory is written only when the case has a value. The first case shows the value
    // is ignored when the server flag is false.
    if (k.registryValue) host::RegistrySetString(kServerLogKey, "LogFileDirectory", *k.registryValue);
    setEnv("SystemRoot", k.systemRoot);
    host::SetSystemDirectory(k.systemDirectory ? k.systemDirectory : "C:\\Windows\\System32");
    // The native path of the expected name, used below to check that Init created the file.
    const auto native = prepare(k.expected);

    // With the server flag set, only the file name part of the given name is kept and joined to
    // the chosen directory. For example, C:\logs\app.log under C:\IIS gives C:\IIS\app.log.
    auto log = New<ktLogFile>(k.fileName, k.server);
    EXPECT_EQ(log->FName(), k.expected);
    EXPECT_TRUE(log->Log2File());
    EXPECT_TRUE(std::filesystem::exists(native)) << native;
    // LogPath is FName up to its last backslash, without it: C:\IIS\app.log gives C:\IIS.
    EXPECT_EQ(log->LogPath(), k.expected.substr(0, k.expected.rfind('\\')));
  }
}

TEST_F(KtLogFileTest, NamesWithoutADirectoryGoToTheExecutablesDirectory) {
  const std::string exe = host::ExecutablePath();
  // exeDir keeps its trailing backslash. ServerPath includes it and LogPath drops it, as the
  // checks below expect.
  const std::string exeDir = exe.substr(0, exe.rfind('\\') + 1);

  // The process id keeps the name unique, because this file lands beside the real executable and
  // outside the temporary drive.
  auto bare = New<ktLogFile>("adomysql-bare-" + std::to_string(getpid()) + ".log");
  EXPECT_EQ(bare->ServerPath(), exeDir);
  EXPECT_EQ(bare->LogPath(), exeDir.substr(0, exeDir.size() - 1));
  EXPECT_EQ(bare->FName(), exeDir + "adomysql-bare-" + std::to_string(getpid()) + ".log");
  // The file must sit beside the executable's real location, not in the working directory. It is
  // removed at once because it lies outside the temporary drive.
  const std::filesystem::path besideExe = std::filesystem::canonical("/proc/self/exe").parent_path() /
                                          ("adomysql-bare-" + std::to_string(getpid()) + ".log");
  EXPECT_TRUE(std::filesystem::exists(besideExe)) << "not in the current directory";
  std::filesystem::remove(besideExe);

  // No name (or one that is not a string): the executable's name with the extension log. The
  // last "." of the whole path counts, as for the backup name.
  for (const Usual& noName : {Usual(), Usual(""), Usual(int32_t(5))}) {
    auto unnamed = New<ktLogFile>(noName);
    // For a path like C:\bin\tests.exe, the dot before exe gives C:\bin\tests.log. With no dot
    // anywhere in the path, .log is appended to the whole name.
    const std::size_t dot = exe.rfind('.');
    EXPECT_EQ(unnamed->FName(), dot == std::string::npos ? exe + ".log" : exe.substr(0, dot + 1) + "log");
    EXPECT_EQ(unnamed->ServerPath(), exeDir);
    // Each unnamed log is created beside the executable, so it is removed before the next value is
    // tried.
    std::filesystem::remove(host::NativePath(unnamed->FName()));
  }
}

TEST_F(KtLogFileTest, WithoutAppendTheOldLogBecomesTheBackup) {
  struct Case {
    const char* name;
    const char* backup;
  } cases[] = {
      {"C:\\logs\\app.log", "C:\\logs\\app.bak"},
      {"C:\\logs\\app", "C:\\logs\\app.bak"},
      {"C:\\logs.d\\app", "C:\\logs.bak"},  // the last "." is the directory's
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The old log gets mode 0644, unlike the 0600 of a new one, so the check below can show that
    // the emptied log keeps its mode.
    write(k.name, "old line\r\n");
    std::filesystem::permissions(host::NativePath(k.name), std::filesystem::perms(0644));
    // The third argument turns append off. The old content ends up in the backup and the log is
    // left empty.
    auto log = New<ktLogFile>(k.name, false, false);
    // The backup name is everything before the path's last dot plus bak. C:\logs\app has no dot
    // and gets .bak appended, while C:\logs.d\app is cut at the directory's dot.
    EXPECT_EQ(log->BackupName(), k.backup);
    EXPECT_EQ(read(k.backup), "old line\r\n");
    EXPECT_EQ(read(k.name), "");
    EXPECT_EQ(permissions(k.name), 0644u) << "an existing log keeps its permissions";
    EXPECT_FALSE(log->Append());
  }
}

TEST_F(KtLogFileTest, ANewLogAndItsBackupAreReadableByTheOwnerOnly) {
  // A log the class creates gets mode 0600, and the backup made from it below keeps 0600.
  auto first = New<ktLogFile>("C:\\q.log");
  EXPECT_EQ(permissions("C:\\q.log"), 0600u);
  first->DebugMsg("SELECT secret");
  // Opening again without append moves the written line into q.bak. DebugMsg ends each line with
  // CRLF.
  auto second = New<ktLogFile>("C:\\q.log", false, false);
  EXPECT_EQ(read("C:\\q.bak"), "SELECT secret\r\n");
  EXPECT_EQ(permissions("C:\\q.bak"), 0600u);
}

TEST_F(KtLogFileTest, ABackupNameAlreadySetIsKept) {
  write("C:\\app.log", "old\r\n");
  auto log = New<ktLogFile>("C:\\app.log");
  // A backup name set before the explicit INIT below is used instead of the derived C:\app.bak.
  log->BackupName("C:\\saved\\previous.txt");
  prepare("C:\\saved\\previous.txt");
  // INIT is sent by name with append false, so the content of app.log goes to the backup name set
  // above.
  host::Send(Usual(log), "INIT", {"C:\\app.log", false, false});
  EXPECT_EQ(log->BackupName(), "C:\\saved\\previous.txt");
  EXPECT_EQ(read("C:\\saved\\previous.txt"), "old\r\n");
  EXPECT_FALSE(host::FileExists("C:\\app.bak"));
}

TEST_F(KtLogFileTest, AppendKeepsTheContentAndWritesLinesAtTheEnd) {
  write("C:\\app.log", "first\r\n");
  for (const Usual& append : {Usual(true), Usual(), Usual("yes")}) {  // TRUE unless a LOGIC says otherwise
    auto log = New<ktLogFile>("C:\\app.log", false, append);
    EXPECT_TRUE(log->Append());
  }
  auto log = New<ktLogFile>("C:\\app.log");
  // Lines are written unchanged and without a timestamp, spaces included. An empty message still
  // writes an empty CRLF line and answers true.
  EXPECT_TRUE(log->DebugMsg("second"));
  EXPECT_TRUE(log->DebugMsg(""));
  EXPECT_TRUE(log->DebugMsg("  third; no stamp  "));
  EXPECT_EQ(read("C:\\app.log"), "first\r\nsecond\r\n\r\n  third; no stamp  \r\n");
  EXPECT_FALSE(host::FileExists("C:\\app.bak"));
  // An empty debugLines shows nothing fell back to the debug output while the file worked.
  EXPECT_TRUE(debugLines().empty());
}

TEST_F(KtLogFileTest, WithoutKeepOpenEveryWriteOpensAndClosesTheFile) {
  // The fourth argument, false, keeps no handle, so the file is free before and after each write.
  auto log = New<ktLogFile>("C:\\app.log", false, true, false);
  EXPECT_TRUE(isFree("C:\\app.log"));
  EXPECT_TRUE(log->DebugMsg("one"));
  EXPECT_TRUE(isFree("C:\\app.log"));
}

TEST_F(KtLogFileTest, KeepOpenReusesOneHandleUntilClose) {
  auto log = New<ktLogFile>("C:\\app.log", false, true, true);
  EXPECT_FALSE(isFree("C:\\app.log")) << "Init keeps the handle";
  // The descriptor count is taken after Init. Two writes through the kept handle must add none.
  const int descriptors = testsupport::OpenDescriptorCount();
  EXPECT_TRUE(log->DebugMsg("one"));
  EXPECT_TRUE(log->DebugMsg("two"));
  EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors) << "the kept handle is reused";

  // Setting FName does not drop the kept handle, so writes go on reaching the first file until
  // Close.
  log->FName("C:\\other.log");  // the kept handle still writes to the first file
  EXPECT_TRUE(log->DebugMsg("three"));
  EXPECT_FALSE(host::FileExists("C:\\other.log"));

  log->Close();
  EXPECT_TRUE(isFree("C:\\app.log"));
  log->Close();  // twice: nothing more
  // After Close, the next write opens the current FName and, with keep-open on, holds that handle
  // again.
  log->FName("C:\\app.log");
  EXPECT_TRUE(log->DebugMsg("four")) << "opens the file again";
  EXPECT_FALSE(isFree("C:\\app.log")) << "and keeps that handle";
  log->Close();
  // All four lines are in app.log, including "three", which was written after the name changed.
  EXPECT_EQ(read("C:\\app.log"), "one\r\ntwo\r\nthree\r\nfour\r\n");
}

TEST_F(KtLogFileTest, KeepOpenTakesTheFirstHandleAWriteObtains) {
  // Held by another open at Init, so nothing is kept; the first write that gets the file keeps it.
  write("C:\\app.log", "");
  // This other handle holds the file during Init, so Init keeps nothing. Closing it before the
  // first write lets that write obtain the handle and keep it.
  const FileHandle other = host::FOpen("C:\\app.log");
  auto log = New<ktLogFile>("C:\\app.log", false, true, true);
  host::FClose(other);
  EXPECT_TRUE(isFree("C:\\app.log"));
  EXPECT_TRUE(log->DebugMsg("one"));
  EXPECT_FALSE(isFree("C:\\app.log"));
}

TEST_F(KtLogFileTest, AFileHeldElsewhereIsRetriedAndWrittenOnceFree) {
  write("C:\\app.log", "start\r\n");
  FileHandle other = host::FOpen("C:\\app.log");
  ASSERT_NE(other, FileError());

  auto log = New<ktLogFile>("C:\\app.log", false, true);
  // A file held elsewhere still counts as usable. Log2File stays true and lines are not sent to
  // the debug output.
  EXPECT_TRUE(log->Log2File()) << "held: stay with the file";

  const auto start = std::chrono::steady_clock::now();
  // While the file is held throughout, the write fails after its retries and the line is lost; it
  // does not fall back to the debug output.
  EXPECT_FALSE(log->DebugMsg("lost"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10))
      << "10 tries, 1 ms apart";

  // Released while the write starts or retries. Not later than that: on a busy machine a
  // pause here could outlast the ten tries, and those are timed above.
  std::atomic<bool> spinning = false, writing = false;
  // The helper spins until the main thread signals that the write is starting, then closes the
  // other handle. This places the release inside the write's retry window.
  std::thread holder([&] {
    spinning = true;
    while (!writing) {
    }
    host::FClose(other);
  });
  while (!spinning) std::this_thread::yield();
  writing = true;
  const bool written = log->DebugMsg("after release");
  holder.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(read("C:\\app.log"), "start\r\nafter release\r\n");
  // The retried write reached the file, so nothing went to the debug output.
  EXPECT_TRUE(debugLines().empty());
}

TEST_F(KtLogFileTest, AHeldFileIsNeitherBackedUpNorEmptied) {
  write("C:\\app.log", "busy\r\n");
  const FileHandle other = host::FOpen("C:\\app.log");
  // Append is off, but the held file is left alone: no backup is made, the log is not emptied, and
  // Log2File stays true.
  auto log = New<ktLogFile>("C:\\app.log", false, false);
  EXPECT_TRUE(log->Log2File());
  EXPECT_EQ(read("C:\\app.log"), "busy\r\n");
  EXPECT_FALSE(host::FileExists("C:\\app.bak"));
  host::FClose(other);
}

TEST_F(KtLogFileTest, AnUnusableFileSendsLinesToTheDebugOutput) {
  // The missing directory is not created. Log2File is false and lines go to the debug output.
  auto log = New<ktLogFile>("C:\\missing\\app.log");
  EXPECT_FALSE(log->Log2File());
  EXPECT_TRUE(log->DebugMsg("hello"));
  // The empty line still reaches the debug output, as debugLines shows, but DebugMsg answers false
  // for it.
  EXPECT_FALSE(log->DebugMsg("")) << "nothing worth showing";
  EXPECT_EQ(debugLines(), (std::vector<std::string>{"hello", ""}));
  EXPECT_FALSE(std::filesystem::exists(root() / "missing"));
}

TEST_F(KtLogFileTest, ANameWithAZeroByteIsAFileThatCannotBeOpened) {
  // Cut at the zero byte, the name would be that of another file, and FName would not say so.
  write("C:\\app.log", "other\r\n");
  // The explicit length keeps the zero byte and ".txt" in the string. FName holds the whole name,
  // and opening it fails instead of opening C:\app.log.
  auto log = New<ktLogFile>(std::string("C:\\app.log\0.txt", 15), false, true);
  EXPECT_EQ(log->FName(), std::string("C:\\app.log\0.txt", 15));
  EXPECT_FALSE(log->Log2File());
  EXPECT_TRUE(log->DebugMsg("hello"));
  EXPECT_EQ(debugLines(), (std::vector<std::string>{"hello"}));
  // Forcing Log2File to true does not make the name usable. The write fails and app.log keeps its
  // content.
  log->Log2File(true);
  EXPECT_FALSE(log->DebugMsg("to the file"));
  EXPECT_EQ(read("C:\\app.log"), "other\r\n");
}

TEST_F(KtLogFileTest, DotDotDoesNotLeaveTheDrive) {
  const std::filesystem::path drive = root() / "d1" / "d2";
  std::filesystem::create_directories(drive);
  std::filesystem::create_directories(root() / "outside");
  // This variable maps drive C: to root/d1/d2 for the rest of the test.
  setEnv("ADOMYSQL_DRIVE_C", drive.c_str());
  // Two ".." steps from the drive root stay at that root, so the name means C:\outside, which does
  // not exist inside the drive. Nothing reaches root/outside.
  auto log = New<ktLogFile>("C:\\..\\..\\outside\\x.log");
  EXPECT_FALSE(log->Log2File()) << "C:\\outside does not exist";
  EXPECT_FALSE(std::filesystem::exists(root() / "outside" / "x.log"));

  // One ".." from the root also stays at the root, so the file lands at d2/x.log.
  auto inside = New<ktLogFile>("C:\\..\\x.log");
  EXPECT_TRUE(inside->Log2File());
  EXPECT_TRUE(std::filesystem::exists(drive / "x.log"));
}

TEST_F(KtLogFileTest, Log2FileFalseBypassesAWorkingFile) {
  auto log = New<ktLogFile>("C:\\app.log", false, true, true);
  // Log2File with an argument sets the flag and returns it. False sends lines to the debug output
  // even though the file works.
  EXPECT_FALSE(log->Log2File(false));
  EXPECT_TRUE(log->DebugMsg("to debug"));
  EXPECT_EQ(read("C:\\app.log"), "");
  EXPECT_EQ(debugLines(), (std::vector<std::string>{"to debug"}));
  // Turning the flag back on writes to the file again. The earlier line went only to the debug
  // output.
  EXPECT_TRUE(log->Log2File(true));
  EXPECT_TRUE(log->DebugMsg("to file"));
  EXPECT_EQ(read("C:\\app.log"), "to file\r\n");
}

TEST_F(KtLogFileTest, AxitReleasesTheHandleAndForgetsTheNames) {
  write("C:\\app.log", "x\r\n");
  // Append is off and the file exists, so a backup name is derived before Axit clears it.
  auto log = New<ktLogFile>("C:\\app.log", false, false, true);
  ASSERT_FALSE(log->BackupName().empty());
  // Axit closes the kept handle and clears the names but leaves Log2File true. With no name, the
  // next write fails instead of reaching the debug output.
  log->Axit();
  EXPECT_TRUE(isFree("C:\\app.log"));
  EXPECT_EQ(log->FName(), "");
  EXPECT_EQ(log->BackupName(), "");
  EXPECT_EQ(log->ServerPath(), "");
  EXPECT_TRUE(log->Log2File());
  EXPECT_FALSE(log->DebugMsg("after Axit"));
  log->Close();  // nothing more
}

// Leaving this scope drops the last reference, and the object's end releases the kept handle.
TEST_F(KtLogFileTest, TheCollectorReleasesAKeptHandle) {
  {
    auto log = New<ktLogFile>("C:\\app.log", false, true, true);
    log->DebugMsg("one");
    EXPECT_FALSE(isFree("C:\\app.log"));
  }
  EXPECT_TRUE(isFree("C:\\app.log"));
}

TEST_F(KtLogFileTest, AHandleKeptAfterAnExplicitAxitIsNotLeaked) {
  {
    auto log = New<ktLogFile>("C:\\app.log", false, true, true);
    log->Axit();  // withdraws the end-of-life notification
    // After Axit, a new name and a write keep a handle again. That handle must still be released
    // when the object goes.
    log->FName("C:\\app.log");
    log->DebugMsg("kept again");
    EXPECT_FALSE(isFree("C:\\app.log"));
  }
  EXPECT_TRUE(isFree("C:\\app.log"));
}

TEST_F(KtLogFileTest, ASecondInitReleasesTheFirstHandle) {
  auto log = New<ktLogFile>("C:\\app.log", false, true, true);
  // A second INIT with keep-open releases the first kept handle before keeping a new one. After
  // it, one Close frees the file.
  host::Send(Usual(log), "INIT", {"C:\\app.log", false, true, true});
  EXPECT_TRUE(log->DebugMsg("line"));
  EXPECT_EQ(read("C:\\app.log"), "line\r\n");
  log->Close();
  EXPECT_TRUE(isFree("C:\\app.log"));
}

TEST_F(KtLogFileTest, CallableByName) {
  // CreateInstance takes the same arguments as New: the name, server false, append true and
  // keep-open true.
  const Usual log = host::CreateInstance("ktLogFile", {"C:\\named.log", false, true, true});
  EXPECT_EQ(host::IVarGet(log, "FNAME").asString(), "C:\\named.log");
  // LogPath of C:\named.log is C:, the text before the last backslash.
  EXPECT_EQ(host::IVarGet(log, "LOGPATH").asString(), "C:");
  EXPECT_EQ(host::IVarPut(log, "BACKUPNAME", " b.bak ").asString(), " b.bak ") << "stored unchanged";
  EXPECT_TRUE(host::Send(log, "DEBUGMSG", {"by name"}).asLogic());
  host::Send(log, "CLOSE");
  EXPECT_EQ(read("C:\\named.log"), "by name\r\n");
  // LOG2FILE accepts only a LOGIC, so assigning a string raises a runtime error.
  EXPECT_THROW(host::IVarPut(log, "LOG2FILE", "yes"), host::RuntimeError) << "a LOGIC assign";
  // KEEPOPEN and LOGHANDLE cannot be reached by name, so reading either one raises.
  EXPECT_THROW(host::IVarGet(log, "KEEPOPEN"), host::RuntimeError) << "hidden";
  EXPECT_THROW(host::IVarGet(log, "LOGHANDLE"), host::RuntimeError) << "hidden";
  // AXIT sent by name clears FNAME, just as the direct call does.
  host::Send(log, "AXIT");
  EXPECT_EQ(host::IVarGet(log, "FNAME").asString(), "");
}

}  // namespace
