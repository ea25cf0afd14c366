// The runner the tools' tests start programs with, on the cases those tests lean on without
// showing: zero bytes, outputs and inputs larger than a pipe holds, a program that reads none
// of its input, one that never ends, and an interrupt.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tools/ProgramRun.h"

namespace {

using namespace std::chrono_literals;

TEST(ProgramRunTest, ZeroBytesAndAMillionCharactersComeBackWhole) {
  const auto o = tooltest::RunProgram("head", {"-c", "1000000", "/dev/zero"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, std::string(1000000, '\0'));
  EXPECT_EQ(o.err, "");
  EXPECT_FALSE(o.timedOut);
}

// cat writes back as it reads: neither side may wait for the other to finish first.
TEST(ProgramRunTest, LargeInputIsWrittenWhileOutputIsRead) {
  std::string input;
  for (int i = 0; input.size() < 3000000; ++i) input += std::to_string(i) + '\0' + "\n";
  tooltest::RunOptions options;
  options.input = input;
  const auto o = tooltest::RunProgram("cat", {}, options);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.out == input) << o.out.size() << " of " << input.size();
}

TEST(ProgramRunTest, InputNotReadDoesNotStopTheRun) {
  tooltest::RunOptions options;
  options.input = std::string(1000000, 'x');
  const auto o = tooltest::RunProgram("sh", {"-c", "echo done; exit 4"}, options);
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.out, "done\n");
}

TEST(ProgramRunTest, NoInputIsDevNullAndEmptyInputIsAnEmptyPipe) {
  EXPECT_EQ(tooltest::RunProgram("readlink", {"/proc/self/fd/0"}).out, "/dev/null\n");
  tooltest::RunOptions options;
  options.input = "";
  EXPECT_EQ(tooltest::RunProgram("readlink", {"/proc/self/fd/0"}, options).out.substr(0, 5), "pipe:");
}

TEST(ProgramRunTest, AProgramThatNeverEndsIsKilledAtTheDeadline) {
  tooltest::RunOptions options;
  options.deadline = 1s;
  const auto o = tooltest::RunProgram("sh", {"-c", "echo started; exec sleep 60"}, options);
  EXPECT_TRUE(o.timedOut);
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.out, "started\n");
  EXPECT_LT(o.took, 10s);
}

// Its outputs closed, the program is still waited for, up to the deadline.
TEST(ProgramRunTest, OutputsClosedEarlyStillWaitForTheExit) {
  const auto o = tooltest::RunProgram("sh", {"-c", "exec >&- 2>&-; sleep 0.3; exit 3"});
  EXPECT_EQ(o.status, 3);
  EXPECT_GE(o.took, 300ms);
  EXPECT_FALSE(o.timedOut);

  tooltest::RunOptions options;
  options.deadline = 1s;
  const auto hung = tooltest::RunProgram("sh", {"-c", "exec >&- 2>&-; exec sleep 60"}, options);
  EXPECT_TRUE(hung.timedOut);
  EXPECT_EQ(hung.status, -1);
}

TEST(ProgramRunTest, InterruptAfterSendsSigint) {
  tooltest::RunOptions options;
  options.interruptAfter = 300ms;
  const auto o = tooltest::RunProgram(
      "sh", {"-c", "trap 'kill $!; echo caught; exit 130' INT; sleep 5 >/dev/null 2>&1 & wait"}, options);
  EXPECT_TRUE(o.interrupted);
  EXPECT_EQ(o.status, 130);
  EXPECT_EQ(o.out, "caught\n");
  EXPECT_GE(o.took, 300ms);
  EXPECT_LT(o.took, 4s);
}

TEST(ProgramRunTest, TheEnvironmentIsOursChangedAsAsked) {
  setenv("PROGRAM_RUN_KEPT", "kept", 1);
  setenv("PROGRAM_RUN_GONE", "gone", 1);
  setenv("PROGRAM_RUN_OVER", "old", 1);
  tooltest::RunOptions options;
  options.unset = {"PROGRAM_RUN_GONE"};
  options.env = {"PROGRAM_RUN_OVER=new", "PROGRAM_RUN_ADDED=a=b"};
  const auto o = tooltest::RunProgram("sh", {"-c", "env | grep ^PROGRAM_RUN_ | sort"}, options);
  EXPECT_EQ(o.out, "PROGRAM_RUN_ADDED=a=b\nPROGRAM_RUN_KEPT=kept\nPROGRAM_RUN_OVER=new\n");
  for (const char* name : {"PROGRAM_RUN_KEPT", "PROGRAM_RUN_GONE", "PROGRAM_RUN_OVER"}) unsetenv(name);
}

TEST(ProgramRunTest, AProgramThatCannotStartAnswersNoStatus) {
  const auto o = tooltest::RunProgram("/nonexistent/program", {});
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.out, "");
}

}  // namespace
