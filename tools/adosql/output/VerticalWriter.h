#pragma once
// Prints a result one row after another, one line a column, as the mariadb client's -E and \G
// do: a "*** 1. row ***" line, then each column's name right-aligned, a colon and the value.
// Like the table, for a person to read: texts as PrintableText makes them (a line break in a
// value shows as \n, so every column keeps to its line), NULL as the text chosen for it. Each
// row is printed as it is read.
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>

namespace adosql {

class ResultValues;

class VerticalWriter {
 public:
  VerticalWriter(std::FILE* out, std::string nullText);

  // Prints the result from its current row to its end, then the row count; answers the rows.
  int64_t Write(ResultValues& values);

 private:
  std::FILE* out_;
  std::string nullText_;
};

}  // namespace adosql
