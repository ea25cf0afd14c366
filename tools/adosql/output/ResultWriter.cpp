/*
 * Sends each result to the writer for the chosen format. Write builds a ResultValues over the
 * recordset, which puts it on its first row, and passes it to a writer made for that one call.
 * JSON is the exception: its writer is kept across calls, so the run's results share one document.
 * A Table may be printed as Vertical when its stored width is too large, and whether the walk
 * stopped is recorded after each result. Finish must come last, because it closes the JSON
 * document.
 */
#include "tools/adosql/output/ResultWriter.h"

#include "host/Text.h"
#include "tools/adosql/output/ColumnTypeInfo.h"
#include "tools/adosql/output/DelimitedWriter.h"
#include "tools/adosql/output/HtmlWriter.h"
#include "tools/adosql/output/JsonWriter.h"
#include "tools/adosql/output/TableWriter.h"
#include "tools/adosql/output/VerticalWriter.h"
#include "tools/adosql/output/XmlWriter.h"

namespace adosql {

// Traced: RowsText(1) gives "(1 row)\n", RowsText(0) gives "(0 rows)\n", and RowsText(3, "
// affected") gives "(3 rows affected)\n"; after is appended as it is, so it must bring its own
// leading space.
std::string ResultWriter::RowsText(int64_t rows, std::string_view after) {
  // Appended piece by piece: GCC 12 warns (falsely, -Wrestrict) about the chain of operator+.
  std::string text = "(";
  text += std::to_string(rows);
  text += rows == 1 ? " row" : " rows";
  text += after;
  text += ")\n";
  return text;
}

// The name is compared upper-cased, so "json", "Json" and "JSON" all match; "jsonl" is JSON Lines,
// and anything else, the empty name included, gives nullopt.
std::optional<ResultWriter::Format> ResultWriter::FormatNamed(std::string_view name) {
  const std::string upper = host::Upper(name);
  if (upper == "TABLE") return Format::Table;
  if (upper == "VERTICAL") return Format::Vertical;
  if (upper == "CSV") return Format::Csv;
  if (upper == "TSV") return Format::Tsv;
  if (upper == "JSON") return Format::Json;
  if (upper == "JSONL") return Format::JsonLines;
  if (upper == "HTML") return Format::Html;
  if (upper == "XML") return Format::Xml;
  return std::nullopt;
}

ResultWriter::ResultWriter(Format format, std::FILE* out, bool terminal, Settings settings)
    : format_(format), out_(out), terminal_(terminal), settings_(std::move(settings)) {}

ResultWriter::~ResultWriter() = default;
ResultWriter::ResultWriter(ResultWriter&&) noexcept = default;

int64_t ResultWriter::Write(AdoRecordSet& recordSet, std::string_view statement) {
  ResultValues values(recordSet, settings_.values, settings_.stop);
  int64_t rows = 0;
  // A local copy, so the switch to Vertical applies to this result only; the next Write starts
  // again from format_.
  Format format = format_;
  if (format == Format::Table && settings_.autoVerticalWidth > 0 &&
      TableWriter::StoredWidth(recordSet, settings_.nullText) > settings_.autoVerticalWidth)
    format = Format::Vertical;
  // This runs after the Table/Vertical choice and before any row, so the column descriptions
  // precede whichever of the two is printed.
  if (settings_.columnTypeInfo && (format == Format::Table || format == Format::Vertical))
    ColumnTypeInfo::Write(out_, recordSet);
  switch (format) {
    case Format::Table:
      rows = TableWriter(out_, settings_).Write(values);
      break;
    case Format::Vertical:
      rows = VerticalWriter(out_, settings_).Write(values);
      break;
    case Format::Csv:
      rows = DelimitedWriter(DelimitedWriter::Kind::Csv, out_, terminal_, settings_).Write(values);
      break;
    case Format::Tsv:
      rows = DelimitedWriter(DelimitedWriter::Kind::Tsv, out_, terminal_, settings_).Write(values);
      break;
    case Format::Json:
    case Format::JsonLines:
      // The writer is made once, on the first JSON result, with its kind fixed then, and every
      // later result goes into the same document.
      if (!json_)
        json_ = std::make_unique<JsonWriter>(
            format == Format::Json ? JsonWriter::Kind::Document : JsonWriter::Kind::Lines, out_, terminal_);
      rows = json_->Write(values);
      break;
    case Format::Html:
      rows = HtmlWriter(out_, terminal_, settings_.columnNames, settings_.nullText).Write(values);
      break;
    case Format::Xml:
      rows = XmlWriter(out_, terminal_).Write(values, statement);
      break;
  }
  // Overwritten on each Write, so it speaks only for the last result.
  stopped_ = values.Stopped();
  return rows;
}

void ResultWriter::Finish() {
  // With no result written, a Document writer is made here so there is still a document to close;
  // JSON Lines with no result prints nothing.
  if (format_ == Format::Json && !json_)
    json_ = std::make_unique<JsonWriter>(JsonWriter::Kind::Document, out_, terminal_);
  if (json_) json_->Finish();
}

}  // namespace adosql
