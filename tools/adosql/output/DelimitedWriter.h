#pragma once
// Prints a result as CSV (RFC 4180) or as tab-separated values, for programs to read: a header
// line of the column names, then a line a row, each printed as it is read. Values are written
// exactly, bytes and all (a blob's zero bytes too), unless the output is a terminal, where they
// go out only as PrintableText makes them.
//
// CSV: fields separated by ",", lines ended by CR LF; a field holding a comma, a quote or a line
// break is quoted, its quotes doubled. NULL is an empty field and an empty text is "", so the
// two read back apart. A BIT is its number, as a CSV reader wants it.
//
// TSV: as the mariadb client prints a result to a pipe (its --batch) — nothing for a result
// without rows; a zero byte, tab, line feed and backslash written \0, \t, \n and \\ (none of it
// when raw, as its -r); a BIT as its bytes — except that NULL is \N (as SELECT ... INTO OUTFILE
// writes it and LOAD DATA reads it), where the client writes NULL, which a text 'NULL' also
// reads as. So LOAD DATA reads an export back exactly.
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/adosql/output/ResultWriter.h"

namespace adosql {

class ResultValues;

class DelimitedWriter {
 public:
  enum class Kind { Csv, Tsv };

  DelimitedWriter(Kind kind, std::FILE* out, bool terminal, const ResultWriter::Settings& settings);

  // Prints the header and the result from its current row to its end; answers the rows.
  int64_t Write(ResultValues& values);

 private:
  // Appends one field: a value, a column name, or NULL.
  void appendField(std::string& line, std::string_view text, bool null) const;

  Kind kind_;
  std::FILE* out_;
  bool terminal_;
  const ResultWriter::Settings& settings_;
};

}  // namespace adosql
