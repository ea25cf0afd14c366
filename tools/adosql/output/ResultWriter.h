#pragma once
// Prints results in the format chosen, one after another as they come: a table or one line a
// column (vertical) for a person to read; tab-separated values as the mariadb client prints them
// to a pipe; CSV, JSON, JSON Lines, or HTML and XML as the mariadb client's -H and -X write them,
// for programs to read. TableWriter, VerticalWriter, DelimitedWriter, JsonWriter, HtmlWriter
// and XmlWriter say how each looks. JSON is one document for the whole run, closed by Finish.
//
// Values are printed exactly as the server sent them, NULL told apart (as the text chosen for
// it in the table and vertical formats, an empty field in CSV, \N in TSV, null in JSON, xsi:nil
// in XML), and columns are named as the server named them. Values::AsRead prints what an
// application reads through FIELDGET instead, converted by the library, with DbStruct's names.
//
// Output stops between two rows once the stop flag given is set (Ctrl-C): Stopped says so.
//
// Threads: used by one thread at a time; the stop flag may be set from any thread.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/adosql/output/ResultValues.h"

class AdoRecordSet;

namespace adosql {

class JsonWriter;

class ResultWriter {
 public:
  enum class Format { Table, Vertical, Csv, Tsv, Json, JsonLines, Html, Xml };
  using Values = ResultValues::Values;

  struct Settings {
    Values values = Values::Exact;
    std::string nullText = "NULL";      // how the table and vertical formats show NULL
    bool columnNames = true;            // the header (tsv, csv, table, html)
    bool tsvHeader = true;              // tsv's header too (the mariadb client's -s -s drops it)
    bool raw = false;                   // tsv values unescaped
    bool rowCounts = true;              // the table's and vertical's "(3 rows)"
    bool columnTypeInfo = false;        // each column's description before a table or vertical result
    std::size_t autoVerticalWidth = 0;  // a table wider than this is printed vertically; 0: never
    const std::atomic<bool>* stop = nullptr;
  };

  // terminal: the output is a terminal, so values go out only in a form safe there, whatever
  // the format (the formats for programs are otherwise written exactly).
  ResultWriter(Format format, std::FILE* out, bool terminal, Settings settings);
  ~ResultWriter();
  ResultWriter(ResultWriter&&) noexcept;

  Format format() const noexcept { return format_; }
  const Settings& settings() const noexcept { return settings_; }
  // Whether the output is for a person (table, vertical): row counts and notes may go with it.
  bool ForPeople() const noexcept { return format_ == Format::Table || format_ == Format::Vertical; }
  // Whether it is one of the forms the mariadb client prints in batch (tsv, html, xml), which
  // print results and nothing else.
  bool MariadbBatchForm() const noexcept {
    return format_ == Format::Tsv || format_ == Format::Html || format_ == Format::Xml;
  }

  // Walks the recordset from its first row to its end (or the stop) and prints it; answers the
  // rows printed. statement: the one whose result it is, which XML names.
  int64_t Write(AdoRecordSet& recordSet, std::string_view statement = {});
  // Whether the last Write stopped before the result's end.
  bool Stopped() const noexcept { return stopped_; }
  // Ends the run's output: JSON's document is closed (an empty array when it had no result).
  // Nothing may be written after it.
  void Finish();
  // A writer with this one's settings onto another output (a pager) or in another format
  // (\G's vertical form); whatever it writes is complete when it is finished.
  ResultWriter Onto(std::FILE* out, Format format) const {
    return ResultWriter(format, out, terminal_, settings_);
  }

  // The format of a name on the command line (table, vertical, csv, tsv, json, jsonl, html,
  // xml; in any case), or none.
  static std::optional<Format> FormatNamed(std::string_view name);
  // "(1 row)", "(3 rows)", with the words given after them: "(3 rows affected)"; ends a line.
  static std::string RowsText(int64_t rows, std::string_view after = {});

 private:
  Format format_;
  std::FILE* out_;
  bool terminal_;
  Settings settings_;
  bool stopped_ = false;
  std::unique_ptr<JsonWriter> json_;  // the document's writer, from the first JSON result on
};

}  // namespace adosql
