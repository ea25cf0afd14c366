#pragma once
// The option files of the mariadb client (my.cnf), read as it reads them: "[group]" headers,
// "name", "name = value" lines with quotes and backslash escapes, "#" and ";" comments,
// "!include FILE" and "!includedir FOLDER" (its *.cnf files, in name order). Only the lines of
// the groups asked for are kept, in the order read, so that a later one wins where applied.
//
// A file is read only when it is a regular file (a folder, a FIFO or a device is skipped, and
// never blocks the reader), not world-writable (ignored with the mariadb client's warning,
// since anyone could have put a host or a statement there), and not larger than kMaxBytes.
// Includes stop kMaxDepth deep, which ends a file that includes itself.
//
// Threads: functions of the files they read.

#include <optional>
#include <string>
#include <vector>

namespace adosql {

class OptionFiles {
 public:
  static constexpr std::size_t kMaxBytes = 1 << 20;
  static constexpr int kMaxDepth = 10;

  struct Setting {
    std::string name;                  // as written, "_" read as "-", "loose-" taken off
    std::optional<std::string> value;  // none for a bare "name" line
    std::string file;                  // where it was read
    std::string group;                 // in which of the groups asked for
  };

  explicit OptionFiles(std::vector<std::string> groups);
  ~OptionFiles();
  OptionFiles(const OptionFiles&) = delete;
  OptionFiles& operator=(const OptionFiles&) = delete;

  // Reads a file and what it includes. A missing file is passed over, unless required; then,
  // like any file that cannot be read, it sets Error.
  void Read(const std::string& path, bool required = false);

  // The files the mariadb client reads by default, in its order: /etc/my.cnf,
  // /etc/mysql/my.cnf, the extra file when given, ~/.my.cnf (HOME, else the user's home).
  static std::vector<std::string> DefaultFiles(const std::string& extraFile);

  const std::vector<Setting>& Settings() const { return settings_; }
  // Warnings to show the user, one a line, without the program's name.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Why a required file could not be read; empty when all went well.
  const std::string& Error() const { return error_; }

 private:
  void read(const std::string& path, bool required, int depth);
  void parse(const std::string& path, const std::string& text, int depth);
  void include(const std::string& path, const std::string& line, const std::string& target, bool folder,
               int lineNumber, int depth);
  bool selected(const std::string& group) const;

  std::vector<std::string> groups_;
  std::vector<Setting> settings_;
  std::vector<std::string> warnings_;
  std::string error_;
};

}  // namespace adosql
