#pragma once
// Prints results in the format chosen, one after another as they come, each with its own header
// (JSON: one array per result): a table or one line a column (vertical) for a person to read;
// CSV, TSV, JSON or JSON Lines for programs to read. TableWriter, VerticalWriter,
// DelimitedWriter and JsonWriter say how each looks.
//
// Values are printed exactly as the server sent them, NULL told apart (as the text chosen for
// it in the table and vertical formats, an empty field in CSV, \N in TSV, null in JSON), and
// columns are named as the server named them. Values::AsRead prints what an application reads
// through FIELDGET instead, converted by the library, with DbStruct's names.
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/adosql/output/ResultValues.h"

class AdoRecordSet;

namespace adosql {

class ResultWriter {
 public:
  enum class Format { Table, Vertical, Csv, Tsv, Json, JsonLines };
  using Values = ResultValues::Values;

  // terminal: the output is a terminal, so values go out only in a form safe there, whatever
  // the format (CSV, TSV and JSON are otherwise written exactly, for programs to read).
  // nullText: how the table and vertical formats show NULL.
  ResultWriter(Format format, std::FILE* out, bool terminal, Values values = Values::Exact,
               std::string nullText = "NULL");

  Format format() const noexcept { return format_; }
  // Whether the output is for a person (table, vertical): row counts and notes may go with it.
  // Otherwise standard output carries nothing but the results.
  bool ForPeople() const noexcept { return format_ == Format::Table || format_ == Format::Vertical; }

  // Walks the recordset from its first row to its end and prints it; answers the rows printed.
  int64_t Write(AdoRecordSet& recordSet);
  // A writer with this one's settings onto another output (a pager) or in another format
  // (\G's vertical form).
  ResultWriter Onto(std::FILE* out, Format format) const {
    return ResultWriter(format, out, terminal_, values_, nullText_);
  }

  // The format of a name on the command line (table, vertical, csv, tsv, json, jsonl; in any
  // case), or none.
  static std::optional<Format> FormatNamed(std::string_view name);
  // "(1 row)", "(3 rows)", with the words given after them: "(3 rows affected)"; ends a line.
  static std::string RowsText(int64_t rows, std::string_view after = {});

 private:
  Format format_;
  std::FILE* out_;
  bool terminal_;
  Values values_;
  std::string nullText_;
};

}  // namespace adosql
