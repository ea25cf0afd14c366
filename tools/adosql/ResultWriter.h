#pragma once
// Prints a recordset as an aligned table, as CSV (RFC 4180) or as tab-separated values, row by
// row while the recordset is walked: nothing but a bounded look-ahead of the table is held.
//
// Table widths come from the header and the first kLookAhead rows, which are held until the
// widths are known and printed then; every later row is printed as soon as it is read. A later
// value wider than its column is printed whole, so it shifts the rest of its own line but no
// text is ever cut. Numeric columns (DbStruct letter "N") are right-aligned.
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"

class AdoRecordSet;

class ResultWriter {
 public:
  enum class Format { Table, Csv, Tsv };
  static constexpr std::size_t kLookAhead = 200;

  // terminal: the output is a terminal, so values go out only as PrintableText makes them,
  // whatever the format (CSV and TSV are otherwise written exactly, for programs to read).
  ResultWriter(Format format, std::FILE* out, bool terminal);

  Format format() const noexcept { return format_; }

  // Walks the recordset from its first row to its end and prints it; answers the rows printed.
  int64_t Write(AdoRecordSet& recordSet);

  // A value as adosql shows it: numbers in decimal (a FLOAT with its own decimals, or the
  // fewest that read back when the server fixed none), dates as YYYY-MM-DD, an AdoDateTime as
  // AsSQLString, no object and NIL as nothing.
  static std::string ValueText(const host::Usual& value);
  // "(1 row)", "(3 rows)", with the words given after them: "(3 rows affected)"; ends a line.
  static std::string RowsText(int64_t rows, std::string_view after = {});

 private:
  struct Cell {
    std::string text;
    std::size_t width;
  };

  int64_t writeTable(AdoRecordSet& recordSet, const host::Array& fields);
  int64_t writeDelimited(AdoRecordSet& recordSet, const host::Array& fields);
  void writeTableLine(const std::vector<Cell>& cells);
  std::string delimitedField(std::string_view value) const;
  void put(const std::string& text);

  Format format_;
  std::FILE* out_;
  bool terminal_;
  std::vector<std::size_t> widths_;
  std::vector<bool> rightAligned_;
};
