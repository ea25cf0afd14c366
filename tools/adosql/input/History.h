#pragma once
// The statements typed at adosql's prompt, kept in a file between sessions (~/.adosql_history
// unless told otherwise), one a line.
//
// The file is the user's alone: created with mode 0600 (an older one is set to it), never
// reached through a symbolic link, left alone unless it is a regular file the user owns. A
// statement that may hold a password (PASSWORD or IDENTIFIED in any case, as the `mariadb`
// client's history filter) is never written to it.
//
// Threads: used by one thread at a time.

#include <string>
#include <string_view>
#include <vector>

namespace adosql {

class History {
 public:
  static constexpr std::size_t kKept = 1000;  // the newest entries written back

  // ADOSQL_HISTFILE when set (empty or /dev/null: no file), else ~/.adosql_history; empty
  // when there is no home folder.
  static std::string DefaultFile();
  // Whether a statement may be written to the file.
  static bool Keeps(std::string_view statement);
  // One entry of a statement typed over several lines: its lines joined by blanks, since the
  // file holds an entry a line.
  static std::string Entry(const std::vector<std::string>& lines);

  explicit History(std::string file) : file_(std::move(file)) {}

  // The entries of the file; none when it cannot be read safely (said on standard error once
  // when it exists and is refused).
  std::vector<std::string> Load();
  // Adds an entry to be written, unless Keeps refuses it or it repeats the last one.
  void Add(const std::string& entry);
  // Writes the loaded and added entries (the newest kKept); false when the file was refused.
  bool Save();

 private:
  std::string file_;
  std::vector<std::string> entries_;
};

}  // namespace adosql
