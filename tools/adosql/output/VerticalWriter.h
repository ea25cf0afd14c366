#pragma once
// Prints a result one row after another, one line a column, as the mariadb client's -E and \G
// do: a "*** 1. row ***" line, then each column's name right-aligned, a colon and the value.
// Like the table, for a person to read, but a value is shown whole: its line breaks and tabs
// are written as they are, as the client writes them, and only what would act on the terminal
// is escaped (PrintableLines: \r, \x1B, a zero byte as \x00). NULL shows as the text chosen for
// it. Each row is printed as it is read; then the row count, unless the settings drop it or the
// output was stopped.
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/adosql/output/ResultWriter.h"

namespace adosql {

class ResultValues;

class VerticalWriter {
 public:
  VerticalWriter(std::FILE* out, const ResultWriter::Settings& settings);

  // Prints the result from its current row to its end; answers the rows.
  int64_t Write(ResultValues& values);

 private:
  std::FILE* out_;
  const ResultWriter::Settings& settings_;
};

}  // namespace adosql
