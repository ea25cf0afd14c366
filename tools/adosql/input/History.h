#pragma once
// The statements typed at adosql's prompt, kept in a file between sessions (~/.adosql_history
// unless told otherwise).
//
// An entry is a statement as it was typed, its lines kept: joining them would move what follows
// a "--" or "#" comment into the comment, so a recalled statement would run as something else.
// The file starts with kHeader and holds an entry a line, a line break in it written "\n", a
// carriage return "\r" and a backslash "\\". A file without the header (written before entries
// kept their lines) is read an entry a line, as it was written.
//
// Every save merges: under a lock on the file, what is in the file now (other sessions' entries
// included) and this session's new entries are written to a new file, which then takes the old
// one's place by rename. The file is never truncated or written in place, so a crash, a signal
// or a second session saving at the same time leaves either the old file or the new one whole.
// SIGHUP, SIGTERM and SIGQUIT that come during a save (with their default action set) take
// effect once it is done; only SIGKILL can cut one short, and then it leaves the new file
// (kTemporarySuffix), which the next save replaces.
//
// The file is the user's alone: created with mode 0600 (an older one is set to it when read),
// never reached through a symbolic link, left alone unless it is a regular file the user owns.
// A statement that may hold a password (PASSWORD or IDENTIFIED in any case, as the `mariadb`
// client's history filter) is never written to it.
//
// Threads: used by one thread at a time; any number of processes may share the file.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace adosql {

class History {
 public:
  static constexpr std::size_t kKept = 1000;  // the newest entries written back,
  static constexpr std::size_t kKeptBytes = std::size_t(8) << 20;  // as many as fit in this,
  static constexpr std::size_t kLongest = std::size_t(1) << 20;    // none longer than this
  static constexpr std::string_view kHeader = "#adosql history, version 2";
  static constexpr std::string_view kTemporarySuffix = ".new";

  // ADOSQL_HISTFILE when set (empty or /dev/null: no file), else ~/.adosql_history; empty
  // when there is no home folder.
  static std::string DefaultFile();
  // Whether a statement may be written to the file.
  static bool Keeps(std::string_view statement);
  // The entry of a statement typed over these lines: the lines as typed, joined by line
  // breaks; empty when they hold nothing but blanks.
  static std::string Entry(const std::vector<std::string>& lines);

  // The file's text for these entries, and the newest entries of a file's text (either form)
  // that are kept.
  static std::string FileText(const std::vector<std::string>& entries);
  static std::vector<std::string> Entries(std::string_view text);

  explicit History(std::string file) : file_(std::move(file)) {}

  // The entries of the file (the newest kept); none when it cannot be read safely (said on
  // standard error when it exists and is refused; it is then never written either).
  std::vector<std::string> Load();
  // Adds an entry to be written by the next Save, unless Keeps refuses it, it is longer than
  // kLongest (a pasted load of data: every save writes the file anew), or it repeats the last
  // one.
  void Add(const std::string& entry);
  // Writes the entries added since the last Save after those in the file now, keeping the
  // newest (kKept, kKeptBytes); true when they are written (or there were none). A failure is said on
  // standard error once; its entries wait for the next Save.
  bool Save();

 private:
  // How long a save waits for other sessions' saves.
  static constexpr std::chrono::seconds kPatience{5};

  // One try at the merge and rename, waiting for the lock until then; false with errno set, and
  // with retry set when the file was replaced while its lock was awaited.
  bool saveOnce(bool& retry, std::chrono::steady_clock::time_point until);

  std::string file_;
  std::string last_;                  // the newest entry known: a repeat of it is not added
  std::vector<std::string> pending_;  // added since the last Save
  bool refused_ = false;              // Load found the file unsafe: it is left alone
  bool failureSaid_ = false;
};

}  // namespace adosql
