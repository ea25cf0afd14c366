// LogFile, the older log class: its differences from ktLogFile.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log/LogFile.h"
#include "support/TempDrive.h"

namespace {

using host::FileError;
using host::FileHandle;
using host::New;
using host::Usual;

using testsupport::kServerLogKey;

class LogFileTest : public testsupport::TempDriveTest {};

// Without server the text after the last "." of the whole path becomes "log"; with server the
// directory comes from LogFileDirectory and only the file name's extension changes; Init creates
// the file and closes it.
TEST_F(LogFileTest, TheNameAlwaysGetsTheExtensionLog) {
  host::RegistrySetString(kServerLogKey, "LogFileDirectory", "C:\\IIS");
  struct Case {
    const char* fileName;
    bool server;
    const char* expected;
  } cases[] = {
      {"C:\\logs\\app.txt", false, "C:\\logs\\app.log"},
      {"C:\\logs\\app", false, "C:\\logs\\app.log"},
      {"C:\\logs\\app.log", false, "C:\\logs\\app.log"},
      {"C:\\logs.d\\app", false, "C:\\logs.log"},  // the last "." of the whole name
      {"C:\\logs\\app.txt", true, "C:\\IIS\\app.log"},
      {"C:\\logs\\app", true, "C:\\IIS\\app.log"},
      {"C:\\logs\\a.b.txt", true, "C:\\IIS\\a.b.log"},
      {"C:\\logs.d\\app", true, "C:\\IIS\\app.log"},  // a directory's "." does not cut the file name
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fileName + std::string(k.server ? " to the server directory" : ""));
    const auto native = prepare(k.expected);
    auto log = New<LogFile>(k.fileName, k.server);
    EXPECT_EQ(log->FName(), k.expected);
    EXPECT_TRUE(log->Log2File());
    EXPECT_TRUE(std::filesystem::exists(native));
    EXPECT_TRUE(isFree(k.expected)) << "Init closes its handle";
  }
}

TEST_F(LogFileTest, NoNameMeansTheExecutablesNameWithTheExtensionLog) {
  // Without a name, the executable's path with its extension replaced is used, and ServerPath is
  // the executable's directory with a trailing backslash.
  const std::string exe = host::ExecutablePath();
  auto log = New<LogFile>();
  const std::size_t dot = exe.rfind('.');
  EXPECT_EQ(log->FName(), dot == std::string::npos ? exe + ".log" : exe.substr(0, dot + 1) + "log");
  EXPECT_EQ(log->ServerPath(), exe.substr(0, exe.rfind('\\') + 1));
  std::filesystem::remove(host::NativePath(log->FName()));
}

TEST_F(LogFileTest, EveryWriteOpensAndClosesTheFile) {
  write("C:\\app.log", "old\r\n");
  // Append false moves the existing log to .bak and starts it empty; each DebugMsg opens and
  // closes the file.
  auto log = New<LogFile>("C:\\app.log", false, false);
  EXPECT_EQ(read("C:\\app.bak"), "old\r\n");
  EXPECT_TRUE(log->DebugMsg(Usual("one")));
  EXPECT_TRUE(isFree("C:\\app.log"));
  EXPECT_TRUE(log->DebugMsg(Usual()));  // NIL writes an empty line
  EXPECT_EQ(read("C:\\app.log"), "one\r\n\r\n");

  const FileHandle other = host::FOpen("C:\\app.log");
  // While another handle holds the file, DebugMsg returns false and writes nothing.
  EXPECT_FALSE(log->DebugMsg(Usual("while held")));
  host::FClose(other);
  EXPECT_EQ(read("C:\\app.log"), "one\r\n\r\n");
}

TEST_F(LogFileTest, AssignsKeepTheFieldForAValueOfTheWrongKind) {
  auto log = New<LogFile>("C:\\app.log");
  // A value of the wrong kind leaves the field unchanged and returns its current value; BackupName
  // is still empty here, and setting through IVarPut keeps the same rule.
  EXPECT_EQ(log->FName(Usual(int32_t(1))), Usual("C:\\app.log"));
  EXPECT_EQ(log->FName(Usual("C:\\b.log")), Usual("C:\\b.log"));
  EXPECT_EQ(log->BackupName(Usual(true)), Usual(""));
  EXPECT_EQ(log->BackupName(Usual("C:\\b.bak")), Usual("C:\\b.bak"));
  EXPECT_EQ(log->Append(Usual("no")), Usual(true));
  EXPECT_EQ(log->Append(Usual(false)), Usual(false));
  EXPECT_EQ(log->Log2File(Usual()), Usual(true));
  EXPECT_EQ(log->Log2File(Usual(false)), Usual(false));

  const Usual byName(log);
  EXPECT_EQ(host::IVarPut(byName, "FNAME", int32_t(7)), Usual("C:\\b.log"));
  EXPECT_EQ(host::IVarPut(byName, "LOG2FILE", "x"), Usual(false));
}

TEST_F(LogFileTest, WithoutTheFileLinesGoToTheDebugOutput) {
  auto log = New<LogFile>("C:\\missing\\app.log");
  // The directory is missing, so Log2File is false and lines go to the debug output while DebugMsg
  // still returns true.
  EXPECT_FALSE(log->Log2File());
  EXPECT_TRUE(log->DebugMsg(Usual("hello")));
  EXPECT_EQ(debugLines(), (std::vector<std::string>{"hello"}));
}

TEST_F(LogFileTest, HasNoCloseNoAxitAndNoKeepOpen) {
  const Usual log = host::CreateInstance("LOGFILE", {"C:\\app.log", false, true, true});
  // The fourth argument is ignored, and Close and Axit are not methods of this class, so sending
  // them raises.
  EXPECT_TRUE(isFree("C:\\app.log")) << "a fourth argument keeps nothing open";
  EXPECT_THROW(host::Send(log, "CLOSE"), host::RuntimeError);
  EXPECT_THROW(host::Send(log, "AXIT"), host::RuntimeError);
  EXPECT_TRUE(host::Send(log, "DEBUGMSG", {"by name"}).asLogic());
  EXPECT_EQ(host::IVarGet(log, "LOGPATH").asString(), "C:");
  EXPECT_EQ(read("C:\\app.log"), "by name\r\n");
}

}  // namespace
