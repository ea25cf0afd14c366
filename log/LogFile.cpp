#include "log/LogFile.h"

#include "log/DumpError.h"
#include "log/LogFileRules.h"

using namespace host;

const ClassInfo& LogFile::Class() {
  static const ClassInfo& info =
      ClassBuilder<LogFile>("LOGFILE", &Object::Class())
          .init(&LogFile::Init)
          .method("DUMPERROR", &LogFile::DumpError)
          .access("APPEND", [](LogFile& o) { return o.Append(); })
          .assign("APPEND", [](LogFile& o, Usual v) { return o.Append(v); })
          .access("BACKUPNAME", [](LogFile& o) { return o.BackupName(); })
          .assign("BACKUPNAME", [](LogFile& o, Usual v) { return o.BackupName(v); })
          .access("FNAME", [](LogFile& o) { return o.FName(); })
          .assign("FNAME", [](LogFile& o, Usual v) { return o.FName(v); })
          .access("LOG2FILE", [](LogFile& o) { return o.Log2File(); })
          .assign("LOG2FILE", [](LogFile& o, Usual v) { return o.Log2File(v); })
          .access("LOGPATH", [](LogFile& o) { return o.LogPath(); })
          .access("SERVERPATH", [](LogFile& o) { return o.ServerPath(); })
          .method("DEBUGMSG", [](LogFile& o, Usual text) { return o.DebugMsg(text); })
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(LogFile::Class);

// The file part of a name without its extension: from the last backslash up to the last "."
// after it. A "." before the last backslash belongs to a directory and does not end the file
// part.
std::string fileStem(std::string_view name) {
  const std::size_t slash = RAt("\\", name);  // 0 when none: the stem starts at the beginning
  const std::size_t dot = RAt(".", name);
  const std::size_t start = slash == 0 ? 1 : slash;
  if (dot <= slash) return SubStr(name, start);
  return SubStr(name, start, dot - start);
}
}  // namespace

void LogFile::Init(const Usual& fileName, const Usual& server, const Usual& append) {
  serverPath_ = logfile::ExecutableDirectory();
  const bool toServer = server.type() == UsualType::Logic && server.asLogic();

  std::string name = logfile::GivenName(fileName, serverPath_);
  if (name.empty()) name = ExecutablePath();
  fName_ =
      toServer ? logfile::ServerLogDirectory() + fileStem(name) + ".log" : logfile::WithLogExtension(name);
  append_ = append.type() == UsualType::Logic ? append.asLogic() : true;

  const OpenFile file = logfile::OpenForInit(fName_, append_, backupName_);
  if (!file) {
    if (LastFailureWasSharingConflict()) log2File_ = true;
    return;
  }
  log2File_ = true;
}

Usual LogFile::Append(const Usual& value) {
  if (value.type() == UsualType::Logic) append_ = value.asLogic();
  return append_;
}

Usual LogFile::BackupName(const Usual& value) {
  if (value.type() == UsualType::String) backupName_ = value.asString();
  return backupName_;
}

Usual LogFile::FName(const Usual& value) {
  if (value.type() == UsualType::String) fName_ = value.asString();
  return fName_;
}

Usual LogFile::Log2File(const Usual& value) {
  if (value.type() == UsualType::Logic) log2File_ = value.asLogic();
  return log2File_;
}

std::string LogFile::LogPath() const { return logfile::LogPath(fName_); }

bool LogFile::DebugMsg(const Usual& text) {
  // Converted before anything is opened, so a value that is no text leaves no handle behind.
  const std::string line = text.asString();
  if (!log2File_) {
    DebugOut(line);
    return !line.empty();
  }
  const OpenFile file = logfile::OpenWithRetry(fName_);
  if (!file) return false;
  return FWriteLine(file.get(), line) > 0;  // the file appends
}

Ref<LogFile> LogFile::DumpError(const Usual& error) {
  // The file appends: the record goes to the end without a seek. A property read that raises
  // leaves the lines so far written, and the file closed.
  if (const OpenFile file = logfile::OpenWithRetry(fName_)) logfile::WriteErrorRecord(file.get(), error);
  return Ref<LogFile>(this);
}
