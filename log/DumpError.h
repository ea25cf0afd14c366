#pragma once
// The record that DumpError of both log classes writes for a host error object: a banner, the
// runtime's version, date and time, and one labelled line per property, the call stack split
// over several lines.

#include "host/File.h"
#include "host/Usual.h"

namespace logfile {

// Writes the whole record at the current position of the handle, one CR LF line at a time.
// Each property is read by name as its line is written: an object that lacks one raises the
// host's runtime error there, and the lines before it stay written.
void WriteErrorRecord(host::FileHandle handle, const host::Usual& error);

// Appends the record at the end of the file, then releases the handle (closes or keeps it, as
// the log class does after any write), also when a property read raises: the lines so far
// stay, and the error goes on to the caller.
template <class Release>
void AppendErrorRecord(host::FileHandle handle, const host::Usual& error, Release release) {
  // The handle appends (O_APPEND): the record goes to the end without a seek.
  try {
    WriteErrorRecord(handle, error);
  } catch (...) {
    release(handle);
    throw;
  }
  release(handle);
}

}  // namespace logfile
