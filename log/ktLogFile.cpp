#include "log/ktLogFile.h"

#include "log/DumpError.h"
#include "log/LogFileRules.h"

using namespace host;

const ClassInfo& ktLogFile::Class() {
  static const ClassInfo& info =
      ClassBuilder<ktLogFile>("KTLOGFILE", &Object::Class())
          .init(&ktLogFile::Init)
          .method("AXIT", &ktLogFile::Axit)
          .method("DUMPERROR", &ktLogFile::DumpError)
          .access("APPEND", [](ktLogFile& o) { return o.Append(); })
          .assign("APPEND", [](ktLogFile& o, bool v) { return o.Append(v); })
          .access("BACKUPNAME", [](ktLogFile& o) { return o.BackupName(); })
          .assign("BACKUPNAME", [](ktLogFile& o, std::string v) { return o.BackupName(std::move(v)); })
          .access("FNAME", [](ktLogFile& o) { return o.FName(); })
          .assign("FNAME", [](ktLogFile& o, std::string v) { return o.FName(std::move(v)); })
          .access("LOG2FILE", [](ktLogFile& o) { return o.Log2File(); })
          .assign("LOG2FILE", [](ktLogFile& o, bool v) { return o.Log2File(v); })
          .access("LOGPATH", [](ktLogFile& o) { return o.LogPath(); })
          .access("SERVERPATH", [](ktLogFile& o) { return o.ServerPath(); })
          .method("DEBUGMSG", [](ktLogFile& o, std::string_view text) { return o.DebugMsg(text); })
          .method("CLOSE", [](ktLogFile& o) { o.Close(); })
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(ktLogFile::Class);
}

// Reached with a kept handle when the application withdrew the object from end-of-life
// notification (an explicit Axit) and then wrote again: the handle closes with the object.
ktLogFile::~ktLogFile() = default;

void ktLogFile::Init(const Usual& fileName, const Usual& server, const Usual& append, const Usual& keepOpen) {
  RegisterAxit(*this);
  // A second Init on the same object must not leave the first one's handle open: its lock
  // would keep this Init from opening the file.
  logHandle_.Close();
  serverPath_ = logfile::ExecutableDirectory();
  const bool toServer = server.type() == UsualType::Logic && server.asLogic();

  std::string name = logfile::GivenName(fileName, serverPath_);
  if (name.empty()) name = logfile::WithLogExtension(ExecutablePath());
  if (toServer) name = logfile::ServerLogDirectory() + logfile::FromLastBackslash(name);
  fName_ = name;
  append_ = append.type() == UsualType::Logic ? append.asLogic() : true;

  OpenFile file = logfile::OpenForInit(fName_, append_, backupName_);
  keepOpen_ = keepOpen.type() == UsualType::Logic && keepOpen.asLogic();

  if (!file) {
    // Held by another open: stay with the file, later writes try again. Any other failure
    // leaves the target as it was, the debug output for a new log.
    if (LastFailureWasSharingConflict()) log2File_ = true;
    return;
  }
  log2File_ = true;
  if (keepOpen_) logHandle_ = std::move(file);
}

std::string ktLogFile::BackupName(std::string value) { return backupName_ = std::move(value); }

std::string ktLogFile::FName(std::string value) { return fName_ = std::move(value); }

std::string ktLogFile::LogPath() const { return logfile::LogPath(fName_); }

FileHandle ktLogFile::handleForWrite(OpenFile& opened) {
  if (keepOpen_ && logHandle_) return logHandle_.get();
  opened = logfile::OpenWithRetry(fName_);
  if (!keepOpen_ || !opened) return opened.get();
  logHandle_ = std::move(opened);
  return logHandle_.get();
}

bool ktLogFile::DebugMsg(std::string_view text) {
  if (!log2File_) {
    DebugOut(text);
    return !text.empty();
  }
  OpenFile opened;
  const FileHandle handle = handleForWrite(opened);
  // The handle appends (O_APPEND): every line goes to the end without a seek first.
  return handle && FWriteLine(handle, text) > 0;
}

void ktLogFile::Close() { logHandle_.Close(); }

Ref<ktLogFile> ktLogFile::DumpError(const Usual& error) {
  // A property read that raises leaves the lines so far written, and the handle kept or closed
  // as after any write.
  OpenFile opened;
  if (const FileHandle handle = handleForWrite(opened)) logfile::WriteErrorRecord(handle, error);
  return Ref<ktLogFile>(this);
}

void ktLogFile::Axit() {
  if (!CollectorRunning()) UnRegisterAxit(*this);
  logHandle_.Close();
  fName_.clear();
  backupName_.clear();
  serverPath_.clear();
}
