// The error record that DumpError appends, compared line by line.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "log/LogFile.h"
#include "log/ktLogFile.h"
#include "support/TempDrive.h"

namespace {

using host::Error;
using host::New;
using host::Ref;
using host::Symbol;
using host::Usual;
using Lines = std::vector<std::string>;

// Splits at CR LF; every line, the last included, must end with it.
Lines crlfLines(const std::string& text) {
  Lines lines;
  std::size_t from = 0;
  // from moves past each CR LF; text without any CR LF yields no lines and is then flagged unless
  // it is empty.
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
    lines.push_back(text.substr(from, end - from));
  EXPECT_EQ(from, text.size()) << "text after the last CR LF";
  return lines;
}

// Each field gets its own value, so any line in the record can be traced back to one field.
Ref<Error> sampleError() {
  auto e = New<Error>();
  e->SubSystem = "DBFCDX";
  e->SubCode = 1012;
  e->GenCode = uint32_t(host::ErrorCode::Open);
  e->OsCode = 5;
  e->ArgType = uint32_t(host::UsualType::String);
  e->FuncPtr = nullptr;
  e->ArgNum = 2;
  e->FuncSym = Symbol("DbUseArea");
  e->Severity = 2;
  e->CanDefault = true;
  e->CanRetry = false;
  e->CanSubstitute = true;
  e->Operation = "open";
  e->Description = "Cannot open";
  e->FileName = "C:\\data\\x.dbf";
  e->Tries = 3;
  e->FileHandle = 0;
  e->SubCodeText = "sub text";
  e->Arg = "arg text";
  e->ArgTypeReq = uint32_t(host::UsualType::Logic);
  e->MaxSize = 10;
  e->SubstituteType = uint32_t(host::UsualType::Date);
  e->CallFuncSym = Symbol("Start");
  return e;
}

// Lines 1 to 9 for the sample error; line 3 (date and time) is checked apart.
Lines head() {
  // GenCode is written by name, as "Open error", not as a number.
  return {"***********************ERROR********************************",
          host::Version(),
          "<date time>",
          " ",
          "Error Object created:",
          "--------------------",
          "SubSystem       :DBFCDX",
          "SubCode         :1012",
          "GenCode         :Open error"};
}

// Lines 12 to 27 for the sample error.
Lines tail() {
  // Logicals are written as .T. and .F., type codes by name and symbols in upper case; the dashed
  // line closes the record.
  return {"Severity        :2",
          "CanDefault      :.T.",
          "CanRetry        :.F.",
          "CanSubstitute   :.T.",
          "Operation       :open",
          "Description     :Cannot open",
          "FileName        :C:\\data\\x.dbf",
          "Tries           :3",
          "FileHandle      :0",
          "SubCodeText     :sub text",
          "Arg             :arg text",
          "ArgTypeReq      :LOGIC",
          "MaxSize         :10",
          "SubstituteType  :DATE",
          "CallFuncSym     :START",
          "--------------------"};
}

// These five lines sit between head and tail unless SubCode is 5333; FuncPtr is formatted through
// AsString, so the expected text follows the host's own pointer format.
Lines ordinaryForm() {
  return {"OsCode          :5", "ArgType         :STRING",
          "FuncPtr         :" + host::AsString(Usual(static_cast<void*>(nullptr))), "ArgNum          :2",
          "FuncSym         :DBUSEAREA"};
}

Lines join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class DumpErrorTest : public testsupport::TempDriveTest {
 protected:
  // The lines of the file, with line 3 of every record checked and replaced by a placeholder.
  Lines recordLines(std::string_view name) {
    // A missing file reads as empty and so yields no lines.
    Lines lines = crlfLines(read(name).value_or(""));
    const std::regex dateTime(host::DToC(host::Today()) + " [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    // Each banner line starts a record; the i + 2 bound keeps the date line inside the vector.
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
      if (lines[i] != head()[0]) continue;
      EXPECT_TRUE(std::regex_match(lines[i + 2], dateTime)) << lines[i + 2];
      lines[i + 2] = "<date time>";
    }
    return lines;
  }
};

TEST_F(DumpErrorTest, WritesTheWholeRecordInTheOrdinaryForm) {
  auto log = New<ktLogFile>("C:\\err.log");
  log->DebugMsg("before");
  // DumpError returns the log itself, and the record is appended after the earlier DebugMsg line.
  EXPECT_EQ(log->DumpError(Usual(sampleError())).get(), log.get());
  EXPECT_EQ(recordLines("C:\\err.log"), join({{"before"}, head(), ordinaryForm(), tail()}));
}

// With SubCode 5333 the five ordinary lines change: OsCode 5 is written as ExceptionCode 00000005,
// ArgType as ExceptionFlags, FuncPtr as ExceptionAddress, ArgNum as ParamNumber and FuncSym's
// number in hex as ExceptionInfo.
TEST_F(DumpErrorTest, SubCode5333WritesTheExceptionForm) {
  auto e = sampleError();
  e->SubCode = 5333;
  e->OsCode = 5;
  e->ArgType = 0xC0000005u;
  e->FuncPtr = reinterpret_cast<void*>(std::uintptr_t(0x1234ABCDu));
  e->FuncSym = Symbol("DbUseArea");
  auto log = New<ktLogFile>("C:\\err.log");
  log->DumpError(Usual(e));

  Lines expected = head();
  // Index 7 is the SubCode line of head().
  expected[7] = "SubCode         :5333";
  expected = join({expected,
                   {"ExceptionCode   :00000005", "ExceptionFlags  :C0000005", "ExceptionAddress:1234ABCD",
                    "ParamNumber     :2", "ExceptionInfo   :" + host::Hex32(Symbol("DbUseArea").number())},
                   tail()});
  EXPECT_EQ(recordLines("C:\\err.log"), expected);
}

// The first level is labelled "Stack" and later ones get a blank label of the same width, each
// quoted; only a CR LF pair splits the text, and an empty or blank piece ends the list.
TEST_F(DumpErrorTest, TheCallStackIsSplitAtCrLf) {
  struct Case {
    const char* stack;
    Lines lines;
  } cases[] = {
      {"A(10)\r\nB(20)\r\nC(30)\r\n",
       {"Stack           :'A(10)'", "                :'B(20)'", "                :'C(30)'"}},
      {"A(10)\r\nB(20)",
       {"Stack           :'A(10)'", "                :'B(20)'"}},  // last piece without CR LF
      {"A(10)\r\n\r\nB(20)\r\n", {"Stack           :'A(10)'"}},    // stops at the empty piece
      {"\r\nA(10)", {}},
      {"", {}},
      {"   ", {}},                                          // blank counts as empty
      {"one\nline\r", {"Stack           :'one\nline\r'"}},  // only the pair splits a level
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stack);
    // Removing the file first keeps the records of earlier cases out of this comparison.
    std::filesystem::remove(root() / "err.log");
    auto e = sampleError();
    e->Stack = k.stack;
    auto log = New<ktLogFile>("C:\\err.log");
    log->DumpError(Usual(e));
    EXPECT_EQ(recordLines("C:\\err.log"), join({head(), k.lines, ordinaryForm(), tail()}));
  }
}

// An error object that is no host Error: it answers every property by name but has no Stack.
class ForeignError : public host::Object {
 public:
  void Init() {}
  // Every property read by name is forwarded to a full Error whose Stack is set; the expected
  // record still has no Stack lines.
  Usual NoIVarGet(Symbol name) override { return host::IVarGet(Usual(source), name); }
  Ref<Error> source = sampleError();
};

TEST_F(DumpErrorTest, AnObjectWithoutStackGetsNoCallStackLines) {
  auto e = New<ForeignError>();
  e->source->Stack = "never read\r\n";
  auto log = New<ktLogFile>("C:\\err.log");
  log->DumpError(Usual(e));
  EXPECT_EQ(recordLines("C:\\err.log"), join({head(), ordinaryForm(), tail()}));
}

TEST_F(DumpErrorTest, GoesToTheFileWhateverLog2FileSaysAndAppendsEachRecord) {
  auto log = New<ktLogFile>("C:\\err.log");
  // Log2File(false) changes only where DebugMsg writes; both records are appended and nothing goes
  // to the debug output.
  log->Log2File(false);
  log->DumpError(Usual(sampleError()));
  log->DumpError(Usual(sampleError()));
  EXPECT_EQ(recordLines("C:\\err.log"),
            join({head(), ordinaryForm(), tail(), head(), ordinaryForm(), tail()}));
  EXPECT_TRUE(debugLines().empty());
}

TEST_F(DumpErrorTest, WithKeepOpenTheDumpUsesAndKeepsTheHandle) {
  auto log = New<ktLogFile>("C:\\err.log", false, true, true);
  const int descriptors = testsupport::OpenDescriptorCount();
  log->DumpError(Usual(sampleError()));
  // An unchanged descriptor count shows the dump reused the handle that was held open; the file is
  // read only after Close.
  EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);
  log->Close();
  EXPECT_EQ(recordLines("C:\\err.log"), join({head(), ordinaryForm(), tail()}));
}

TEST_F(DumpErrorTest, AFileThatCannotBeOpenedGetsNothing) {
  auto log = New<ktLogFile>("C:\\err.log");
  log->FName("C:\\missing\\err.log");
  // The directory does not exist; DumpError still returns the log, raises nothing and creates no
  // directory.
  EXPECT_EQ(log->DumpError(Usual(sampleError())).get(), log.get());
  EXPECT_FALSE(std::filesystem::exists(root() / "missing"));
}

// An object with only some of the properties: the dump stops where a read fails.
class PartialError : public host::Object {
 public:
  void Init() {}
  Usual NoIVarGet(Symbol name) override {
    if (name == Symbol("SUBSYSTEM")) return "PART";
    // Every name other than SUBSYSTEM goes to the base class, and the dump test expects that read
    // to raise.
    return host::Object::NoIVarGet(name);
  }
};

TEST_F(DumpErrorTest, AMissingPropertyRaisesAndTheLinesBeforeItStay) {
  for (const bool keepOpen : {false, true}) {
    SCOPED_TRACE(keepOpen ? "keep-open" : "open per write");
    std::filesystem::remove(root() / "err.log");
    auto log = New<ktLogFile>("C:\\err.log", false, true, keepOpen);
    EXPECT_THROW(log->DumpError(Usual(New<PartialError>())), host::RuntimeError);
    Lines expected = head();
    // The seven lines written before the failing SubCode read stay in the file, whether the handle
    // is kept open or not.
    expected.resize(7);
    expected[6] = "SubSystem       :PART";
    log->Close();
    EXPECT_EQ(recordLines("C:\\err.log"), expected);
  }
}

TEST_F(DumpErrorTest, LogFileWritesTheSameRecord) {
  // The ".txt" is replaced, so the record lands in C:\err.log.
  auto log = New<LogFile>("C:\\err.txt");
  log->Log2File(false);
  EXPECT_EQ(log->DumpError(Usual(sampleError())).get(), log.get());
  EXPECT_EQ(recordLines("C:\\err.log"), join({head(), ordinaryForm(), tail()}));
  EXPECT_THROW(log->DumpError(Usual(New<PartialError>())), host::RuntimeError);
}

TEST_F(DumpErrorTest, CallableByName) {
  const Usual log = host::CreateInstance("KTLOGFILE", {"C:\\err.log"});
  // The class and method are found by their upper-case names, and the result is the same log
  // object.
  EXPECT_TRUE(host::Send(log, "DUMPERROR", {Usual(sampleError())}) == log);
  EXPECT_EQ(recordLines("C:\\err.log"), join({head(), ordinaryForm(), tail()}));
}

}  // namespace
