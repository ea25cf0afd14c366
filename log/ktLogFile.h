#pragma once
// ktLogFile: writes lines of text to a log file, or to the debug output when the file is not
// usable, and full dumps of host error objects. Init decides the file's name, keeps a backup
// of the previous log on request, and either keeps one handle open between writes (keep-open)
// or opens and closes the file for every write. A file that another open holds is tried again
// 10 times, 1 millisecond apart.
//
// The connection's query log is one of these. Not thread-safe: one thread at a time, as every
// object of the library.

#include <string>
#include <string_view>

#include "host/Host.h"
#include "host/OpenFile.h"

class ktLogFile : public host::Object {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }
  ~ktLogFile() override;

  // All arguments optional: the file name (a bare name goes to the executable's directory, no
  // name means the executable's name with the extension log), the server switch (put the file
  // in the web server's log directory), append (keep an existing file's content; TRUE when not
  // a LOGIC) and keep-open (FALSE when not a LOGIC).
  void Init(const host::Usual& fileName = {}, const host::Usual& server = {}, const host::Usual& append = {},
            const host::Usual& keepOpen = {});

  // Early-bound operations, in slot order. The assigns store the value as given; none of them
  // opens, renames or closes a file.
  virtual bool Append() const { return append_; }
  virtual bool Append(bool value) { return append_ = value; }
  virtual std::string BackupName() const { return backupName_; }
  virtual std::string BackupName(std::string value);
  virtual std::string FName() const { return fName_; }
  virtual std::string FName(std::string value);
  virtual bool Log2File() const { return log2File_; }
  virtual bool Log2File(bool value) { return log2File_ = value; }
  virtual std::string LogPath() const;
  virtual std::string ServerPath() const { return serverPath_; }
  // Writes the text as one line, unchanged, to the file, or to the debug output when Log2File
  // is FALSE. TRUE when something was written (the line ending counts, so an empty text in file
  // mode answers TRUE).
  virtual bool DebugMsg(std::string_view text);
  // Releases the kept handle; the next write opens the file again.
  virtual void Close();

  // Appends the full record of the error object to the file, whatever Log2File says. Answers
  // this log.
  host::Ref<ktLogFile> DumpError(const host::Usual& error);

  // End of life: releases the kept handle and forgets the names.
  void Axit() override;

 private:
  // The handle to write through: the kept one, else one opened now, which is kept when
  // keep-open asks for it (before the write: a write that raises leaves it kept, as any other)
  // and otherwise held by `opened` until the caller is done. Null when none opens.
  host::FileHandle handleForWrite(host::OpenFile& opened);

  std::string fName_;
  std::string backupName_;
  std::string serverPath_;
  bool log2File_ = false;
  bool append_ = false;
  bool keepOpen_ = false;
  host::OpenFile logHandle_;  // the kept handle; empty when none
};
