#pragma once
// Prints a result as an aligned table for a person to read, row by row while it is walked:
// nothing but a bounded look-ahead is held.
//
// Widths come from the header and the first kLookAhead rows, which are held until the widths
// are known and printed then; every later row is printed as soon as it is read. A later value
// wider than its column is printed whole, so it shifts the rest of its own line but no text is
// ever cut. Number columns are right-aligned. Every text goes out as PrintableText makes it
// (a blob's zero byte as \x00, a byte that starts no character as U+FFFD), and NULL as the
// text chosen for it. Without column names (-N) there is neither header nor rule; the row
// count follows unless the settings drop it or the output was stopped.
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adosql/output/ResultWriter.h"

class AdoRecordSet;

namespace adosql {

class ResultValues;

class TableWriter {
 public:
  static constexpr std::size_t kLookAhead = 200;

  TableWriter(std::FILE* out, const ResultWriter::Settings& settings);

  // Prints the result from its current row to its end, then the row count; answers the rows.
  int64_t Write(ResultValues& values);
  // The columns a table of the recordset's stored result would take at most, by the longest
  // value of each column as the client library measured it (in bytes, as the mariadb client's
  // --auto-vertical-output measures), its name, and NULL's text where it may be NULL.
  static std::size_t StoredWidth(const AdoRecordSet& recordSet, std::string_view nullText);

 private:
  struct Cell {
    std::string text;
    std::size_t width;
  };

  Cell cellOf(std::string_view text) const;
  std::vector<Cell> readRow(const ResultValues& values) const;
  void writeLine(const std::vector<Cell>& cells);

  // Reads the header and the first kLookAhead rows into ahead, and the widths.
  void lookAhead(ResultValues& values, std::vector<Cell>& header, std::vector<std::vector<Cell>>& ahead);

  std::FILE* out_;
  const ResultWriter::Settings& settings_;
  std::vector<std::size_t> widths_;
  std::vector<bool> rightAligned_;
};

}  // namespace adosql
