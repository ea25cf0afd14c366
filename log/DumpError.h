#pragma once
// The record that DumpError of both log classes writes for a host error object: a banner, the
// runtime's version, date and time, and one labelled line per property, the call stack split
// over several lines.
//
// Threads: the caller's, with the log it writes to.

#include "host/File.h"
#include "host/Usual.h"

namespace logfile {

// Writes the whole record at the current position of the handle, one CR LF line at a time.
// Each property is read by name as its line is written: an object that lacks one raises the
// host's runtime error there, and the lines before it stay written.
void WriteErrorRecord(host::FileHandle handle, const host::Usual& error);

}  // namespace logfile
