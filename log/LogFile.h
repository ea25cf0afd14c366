#pragma once
// LogFile: the older form of ktLogFile, reached by name only; nothing in the library creates
// one. It writes the same lines and error records, with these differences: the name always
// gets the extension log, no handle is ever kept (every write opens and closes the file), no
// end-of-life notification, and assigns that keep the field unchanged when given a value of the
// wrong kind.
//
// Threads: one thread at a time, as every object of the library.

#include <string>

#include "host/Host.h"

class LogFile : public host::Object {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // All arguments optional: the file name, the server switch, append; as for ktLogFile.
  void Init(const host::Usual& fileName = {}, const host::Usual& server = {}, const host::Usual& append = {});

  // Each assign stores the value only when it has the field's kind (STRING or LOGIC) and
  // answers the field's value afterwards.
  bool Append() const { return append_; }
  host::Usual Append(const host::Usual& value);
  std::string BackupName() const { return backupName_; }
  host::Usual BackupName(const host::Usual& value);
  std::string FName() const { return fName_; }
  host::Usual FName(const host::Usual& value);
  bool Log2File() const { return log2File_; }
  host::Usual Log2File(const host::Usual& value);
  std::string LogPath() const;
  std::string ServerPath() const { return serverPath_; }

  // A string is expected; any other value goes through the host's conversion to text.
  bool DebugMsg(const host::Usual& text);
  host::Ref<LogFile> DumpError(const host::Usual& error);

 private:
  std::string fName_;
  std::string backupName_;
  std::string serverPath_;
  bool log2File_ = false;
  bool append_ = false;
};
