#pragma once
// The runtime's file operations on host paths (see NativePath).
//
// A handle is a PTR, as in the host; its value is the descriptor, which is never 0, 1 or 2, so
// that 0 can mean "no handle" to callers. FileError() (all bits set) is what a failed create or
// open answers.
//
// The host opened files without sharing: a second open of a file that is open elsewhere failed
// with a sharing violation. Here every open takes an advisory lock on its own open file
// description (exclusive for read-write, shared for reading a copy's source); failing to get
// it is that sharing conflict, also between two opens in one process. Only opens through these
// functions, or other programs that lock, are kept out.
//
// Each operation records on the calling thread whether it failed and why, so that
// LastFailureWasSharingConflict answers for the last one.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host {

using FileHandle = void*;

inline FileHandle FileError() noexcept { return reinterpret_cast<FileHandle>(~std::uintptr_t(0)); }

// Whether a file (or directory) of that name exists.
bool FileExists(std::string_view hostPath);

// Creates the file, or empties an existing one, and opens it for reading and writing without
// sharing. A new file gets the permissions (less the process's umask); an existing one keeps
// its own. A file open elsewhere is left untouched: the create fails with a sharing conflict.
FileHandle FCreate(std::string_view hostPath, mode_t permissions = 0666);

// Opens an existing file for reading and writing without sharing.
FileHandle FOpen(std::string_view hostPath);

// Moves to the end of the file; answers the new position, or -1.
int64_t FSeekEnd(FileHandle handle);

// Writes the text followed by CR LF at the current position; answers the bytes written, the
// line ending included (fewer than asked when the write failed part-way).
std::size_t FWriteLine(FileHandle handle, std::string_view text);

// Closes the handle and releases its lock. False for 0 or FileError().
bool FClose(FileHandle handle);

// Copies a file's content over a new or existing target, which gets the source's permissions.
// Fails with a sharing conflict when the source is open for writing or the target is open
// elsewhere; the target is not touched then.
bool FCopy(std::string_view fromHostPath, std::string_view toHostPath);

// Whether the last file operation of this thread failed because of a sharing conflict; false
// after a success.
bool LastFailureWasSharingConflict() noexcept;

}  // namespace host
