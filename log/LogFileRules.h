#pragma once
// The rules both log classes share: where a log goes, how its backup is named, and how a file
// that another open holds is waited for. Names are host paths (see host/Platform.h).
//
// A log often lives in a folder that other users can write to, while the program writing it
// may run as root. So a log and its backup are only ever opened as plain files (host/File.h):
// a symbolic link, a FIFO, a device, a folder or a second name of another file at the log's
// name is a file that cannot be opened, and not a sharing conflict. Init then falls back to
// the debug output, a write answers FALSE at once, and nothing is written through the name,
// copied from it or waited on.
//
// Threads: functions of their arguments and of the files they name; a file that two threads
// write through one log class is kept whole by the file's own rules (host/File.h).

#include <sys/types.h>

#include <string>
#include <string_view>

#include "host/File.h"
#include "host/OpenFile.h"
#include "host/Usual.h"

namespace logfile {

// New log files are readable and writable by their owner only: the query log holds every
// statement an application sends, data included. Backups are new files of the same kind
// (host::FCopy), whatever the log's own permissions.
inline constexpr mode_t kLogPermissions = 0600;

// The executable's directory: its full path up to and including the last backslash.
std::string ExecutableDirectory();

// The web server's log directory: the registry value "LogFileDirectory", with "%SystemRoot%"
// expanded, or the system directory's "\LogFiles" when there is no value; empty when the
// registry key or the system directory cannot be had.
std::string ServerLogDirectory();

// `name` from its last backslash on (that backslash included); all of it when it has none.
std::string FromLastBackslash(std::string_view name);

// The backup name of a log: up to and including the last "." followed by "bak", or the name
// followed by ".bak" when it has no ".". The last "." may be in a directory name.
std::string BackupNameFor(std::string_view name);

// The file name an Init was given, a bare name (no backslash) put in `directory`; empty when
// none was given (no text, or an empty one).
std::string GivenName(const host::Usual& fileName, const std::string& directory);

// `name` up to and including its last "." followed by "log", or followed by ".log" when it has
// no ".".
std::string WithLogExtension(std::string_view name);

// Opens a log as Init does: creates a file when nothing has the name; opens an existing one
// with retry when appending; otherwise copies it to the backup (named from the log when
// backupName is empty, and stored there) and creates it anew. The backup replaces whatever had
// its name; a name that is no plain file is neither copied nor created through. FileError()
// empty when that fails.
host::OpenFile OpenForInit(const std::string& name, bool append, std::string& backupName);

// `name` up to, not including, its last backslash; all of it when it has none.
std::string LogPath(std::string_view name);

// Opens the file for reading and writing; while another open holds it, tries again after 1
// millisecond, 10 times in all. Empty when that does not succeed, or at once for any other
// failure, such as a name that is no plain file.
host::OpenFile OpenWithRetry(std::string_view name);

}  // namespace logfile
