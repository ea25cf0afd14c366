// Both log classes against names that someone else prepared: a link, a FIFO, a device, a folder
// or a second name of a file where the log or its backup should be. Nothing is written through
// them, nothing waits on them, and the log falls back as for any file it cannot open.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "log/LogFile.h"
#include "log/ktLogFile.h"
#include "support/PlantedNames.h"
#include "support/TempDrive.h"

namespace {

namespace fs = std::filesystem;
using host::Usual;

using testsupport::PlantedName;
using testsupport::PlantedNames;

constexpr const char* kClasses[] = {"KTLOGFILE", "LOGFILE"};

class PlantedLogNameTest : public testsupport::TempDriveTest {
 protected:
  // Each case gets a drive C: and an outside folder of its own, and a fresh look at the debug
  // output.
  void newCase() {
    ++cases_;
    drive_ = root() / ("case" + std::to_string(cases_));
    const fs::path away = outside() / ("case" + std::to_string(cases_));
    fs::create_directories(drive_);
    fs::create_directories(away);
    setEnv("ADOMYSQL_DRIVE_C", drive_.c_str());
    secret_ = away / "secret";
    theirView_ = away / "their-view";
    debugSeen_ = debugLines().size();
  }

  // False when the kind cannot be made here; the case is then skipped.
  bool plant(const PlantedName& p, std::string_view hostPath) const {
    return testsupport::Plant(p, prepare(hostPath), secret_);
  }
  // The names in this case's drive C:.
  std::set<std::string> driveNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive_)) names.insert(entry.path().filename().string());
    return names;
  }
  std::vector<std::string> newDebugLines() const {
    return {debugLines().begin() + std::ptrdiff_t(debugSeen_), debugLines().end()};
  }

  fs::path secret_;
  fs::path theirView_;

 private:
  int cases_ = 0;
  fs::path drive_;
  std::size_t debugSeen_ = 0;
};

Usual sampleError() { return Usual(host::New<host::Error>()); }

TEST_F(PlantedLogNameTest, InitFallsBackToTheDebugOutputAndWritesNothingThroughTheName) {
  for (const PlantedName& p : PlantedNames())
    for (const char* cls : kClasses)
      for (const bool append : {true, false}) {
        SCOPED_TRACE(std::string(p.what) + ", " + cls + (append ? ", append" : ", no append"));
        newCase();
        if (!plant(p, "C:\\app.log")) continue;
        {
          testsupport::Deadline deadline("Init of a log whose name is planted", 10);
          const Usual log = host::CreateInstance(cls, {"C:\\app.log", false, append});
          EXPECT_FALSE(host::IVarGet(log, "LOG2FILE").asLogic()) << "as for a file that cannot be opened";
          EXPECT_TRUE(host::Send(log, "DEBUGMSG", {"to debug"}).asLogic());
          host::Send(log, "DUMPERROR", {sampleError()});  // goes to the file whatever Log2File says
        }
        EXPECT_EQ(newDebugLines(), (std::vector<std::string>{"to debug"}));
        testsupport::ExpectSecretUntouched(p, secret_);
        EXPECT_EQ(driveNames(), (std::set<std::string>{"app.log"})) << "no backup, no leftover";
      }
}

TEST_F(PlantedLogNameTest, ALogReplacedBetweenTwoWritesIsNotWrittenThrough) {
  for (const PlantedName& p : PlantedNames())
    for (const char* cls : kClasses) {
      SCOPED_TRACE(std::string(p.what) + ", " + cls);
      newCase();
      const Usual log = host::CreateInstance(cls, {"C:\\app.log", false, true});
      ASSERT_TRUE(host::Send(log, "DEBUGMSG", {"one"}).asLogic());
      fs::remove(prepare("C:\\app.log"));
      if (!plant(p, "C:\\app.log")) continue;
      {
        testsupport::Deadline deadline("a write to a log whose name is planted", 10);
        EXPECT_FALSE(host::Send(log, "DEBUGMSG", {"two"}).asLogic());
        host::Send(log, "DUMPERROR", {sampleError()});
      }
      EXPECT_TRUE(newDebugLines().empty());
      testsupport::ExpectSecretUntouched(p, secret_);
    }
}

TEST_F(PlantedLogNameTest, AnExistingBackupIsReplacedNeverWrittenInto) {
  // The backup name is a link to a file outside, or a file of someone else's that they kept a
  // second name of to read what lands in it.
  for (const char* cls : kClasses)
    for (const bool link : {true, false}) {
      SCOPED_TRACE(std::string(cls) + (link ? ", link" : ", second name"));
      newCase();
      testsupport::MakeSecret(secret_);
      write("C:\\app.log", "previous log\r\n");
      fs::permissions(prepare("C:\\app.log"), fs::perms(0777));
      const fs::path backup = prepare("C:\\app.bak");
      if (link) {
        fs::create_symlink(secret_, backup);
      } else {
        { std::ofstream empty(theirView_); }
        fs::create_hard_link(theirView_, backup);
      }

      const Usual log = host::CreateInstance(cls, {"C:\\app.log", false, false});
      EXPECT_TRUE(host::IVarGet(log, "LOG2FILE").asLogic());
      EXPECT_EQ(host::IVarGet(log, "BACKUPNAME").asString(), "C:\\app.bak");

      const fs::file_status st = fs::symlink_status(backup);
      EXPECT_EQ(st.type(), fs::file_type::regular);
      EXPECT_EQ(st.permissions(), fs::perms(0600)) << "never the log's mode";
      EXPECT_EQ(fs::hard_link_count(backup), 1u);
      EXPECT_EQ(read("C:\\app.bak"), "previous log\r\n");
      EXPECT_EQ(read("C:\\app.log"), "");
      testsupport::ExpectSecretAsMade(secret_);
      if (!link) {
        EXPECT_EQ(fs::file_size(theirView_), 0u) << "the old backup was written into";
      }
      EXPECT_EQ(driveNames(), (std::set<std::string>{"app.log", "app.bak"})) << "no leftover";
    }
}

}  // namespace
