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

ktLogFile::~ktLogFile() {
  // Only reached with a handle when the application withdrew the object from end-of-life
  // notification (an explicit Axit) and then wrote again: do not leak the descriptor and its
  // lock.
  closeKept();
}

void ktLogFile::Init(const Usual& fileName, const Usual& server, const Usual& append, const Usual& keepOpen) {
  RegisterAxit(*this);
  // A second Init on the same object must not leave the first one's handle open: its lock
  // would keep this Init from opening the file.
  closeKept();
  serverPath_ = logfile::ExecutableDirectory();
  const bool toServer = server.type() == UsualType::Logic && server.asLogic();

  std::string name;
  if (fileName.type() == UsualType::String && !fileName.asStringView().empty()) {
    name = fileName.asString();
    if (RAt("\\", name) == 0) name = serverPath_ + name;
  } else {
    name = logfile::WithLogExtension(ExecutablePath());
  }
  if (toServer) name = logfile::ServerLogDirectory() + logfile::FromLastBackslash(name);
  fName_ = name;
  append_ = append.type() == UsualType::Logic ? append.asLogic() : true;

  const FileHandle handle = logfile::OpenForInit(fName_, append_, backupName_);
  keepOpen_ = keepOpen.type() == UsualType::Logic && keepOpen.asLogic();

  if (handle == FileError()) {
    // Held by another open: stay with the file, later writes try again. Any other failure
    // leaves the target as it was, the debug output for a new log.
    if (LastFailureWasSharingConflict()) log2File_ = true;
    logHandle_ = nullptr;
    return;
  }
  log2File_ = true;
  if (keepOpen_)
    logHandle_ = handle;
  else
    FClose(handle);
}

std::string ktLogFile::BackupName(std::string value) { return backupName_ = std::move(value); }

std::string ktLogFile::FName(std::string value) { return fName_ = std::move(value); }

std::string ktLogFile::LogPath() const { return logfile::LogPath(fName_); }

FileHandle ktLogFile::acquireHandle() {
  if (keepOpen_) {
    if (logHandle_ == FileError()) logHandle_ = nullptr;
    if (logHandle_) return logHandle_;
  }
  return logfile::OpenWithRetry(fName_);
}

void ktLogFile::keepOrClose(FileHandle handle) {
  if (!keepOpen_)
    FClose(handle);
  else if (!logHandle_)
    logHandle_ = handle;
}

bool ktLogFile::DebugMsg(std::string_view text) {
  if (!log2File_) {
    DebugOut(text);
    return !text.empty();
  }
  const FileHandle handle = acquireHandle();
  if (handle == FileError()) return false;
  // The handle appends (O_APPEND): every line goes to the end without a seek first.
  const std::size_t written = FWriteLine(handle, text);
  keepOrClose(handle);
  return written > 0;
}

void ktLogFile::Close() { closeKept(); }

void ktLogFile::closeKept() noexcept {
  if (logfile::IsNoHandle(logHandle_)) {
    logHandle_ = nullptr;
    return;
  }
  FClose(logHandle_);
  logHandle_ = nullptr;
}

Ref<ktLogFile> ktLogFile::DumpError(const Usual& error) {
  const FileHandle handle = acquireHandle();
  if (handle != FileError())
    logfile::AppendErrorRecord(handle, error, [this](FileHandle h) { keepOrClose(h); });
  return Ref<ktLogFile>(this);
}

void ktLogFile::Axit() {
  if (!CollectorRunning()) UnRegisterAxit(*this);
  closeKept();
  fName_.clear();
  backupName_.clear();
  serverPath_.clear();
}
