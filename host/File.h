#pragma once
// The runtime's file operations on host paths (see NativePath).
//
// A handle is a PTR; its value is the descriptor, which is never 0, 1 or 2, so that 0 can mean
// "no handle" to callers. FileError() (all bits set) is what a failed create or open answers.
//
// Files are opened without sharing: a second open of a file that is open elsewhere fails with a
// sharing violation. To that end every open takes an advisory lock on its own open file
// description (exclusive for read-write, shared for reading a copy's source); failing to get
// it is that sharing conflict, also between two opens in one process. Only opens through these
// functions, or other programs that lock, are kept out.
//
// The files opened here are log files and their backups, often in folders that others can
// write to. So a name is opened only when it is a plain file: a regular file that has no other
// name. A symbolic link at the name is never followed (dangling or not), and a FIFO, a device,
// a folder or a second name (hard link) of some other file is never opened for writing, written
// through or waited on; for each of them an open, create or copy fails, and the failure is no
// sharing conflict. Links in the folders of a path are followed. A host path holding a zero
// byte names no file: every operation on it fails, as no sharing conflict.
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

// Whether the name is taken: by a file, a folder, or anything else, a symbolic link included
// (also one that leads nowhere), so that a caller does not go on to create a file through it.
bool FileExists(std::string_view hostPath);

// Handles of FCreate and FOpen append: every write goes to the end of the file (O_APPEND), as
// the log files that use them want, so that no seek is needed and a line written while another
// program appends to the same file still lands whole at its end.
//
// Creates the file, or empties an existing plain file, and opens it for reading and writing
// without sharing. A new file gets the permissions (less the process's umask); an existing one
// keeps its own. A file open elsewhere is left untouched: the create fails with a sharing
// conflict. A link at the name fails the create; nothing is created where it points.
FileHandle FCreate(std::string_view hostPath, mode_t permissions = 0666);

// Opens an existing plain file for reading and writing without sharing.
FileHandle FOpen(std::string_view hostPath);

// Moves to the end of the file; answers the new position, or -1.
int64_t FSeekEnd(FileHandle handle);

// Writes the text followed by CR LF, in one write, at the end of the file; answers the bytes written, the
// line ending included (fewer than asked when the write failed part-way).
std::size_t FWriteLine(FileHandle handle, std::string_view text);

// Closes the handle and releases its lock. False for 0 or FileError().
bool FClose(FileHandle handle);

// Copies a plain file's content to the target name. The copy is always a new file, readable and
// writable by its owner only (less the umask), written in the target's folder under a passing
// name and then renamed to the target: whatever had that name (a file, someone else's file, a
// link) is replaced, never written into or through. Fails with a sharing conflict when the
// source is open for writing or the target is open elsewhere; the target is not touched then.
// A failed copy leaves no file behind.
bool FCopy(std::string_view fromHostPath, std::string_view toHostPath);

// Whether the last file operation of this thread failed because of a sharing conflict; false
// after a success.
bool LastFailureWasSharingConflict() noexcept;

}  // namespace host
