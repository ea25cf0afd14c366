#include "tools/adosql/output/ResultWriter.h"

#include "host/Text.h"
#include "tools/adosql/output/DelimitedWriter.h"
#include "tools/adosql/output/JsonWriter.h"
#include "tools/adosql/output/TableWriter.h"
#include "tools/adosql/output/VerticalWriter.h"

namespace adosql {

std::string ResultWriter::RowsText(int64_t rows, std::string_view after) {
  // Appended piece by piece: GCC 12 warns (falsely, -Wrestrict) about the chain of operator+.
  std::string text = "(";
  text += std::to_string(rows);
  text += rows == 1 ? " row" : " rows";
  text += after;
  text += ")\n";
  return text;
}

std::optional<ResultWriter::Format> ResultWriter::FormatNamed(std::string_view name) {
  const std::string upper = host::Upper(name);
  if (upper == "TABLE") return Format::Table;
  if (upper == "VERTICAL") return Format::Vertical;
  if (upper == "CSV") return Format::Csv;
  if (upper == "TSV") return Format::Tsv;
  if (upper == "JSON") return Format::Json;
  if (upper == "JSONL") return Format::JsonLines;
  return std::nullopt;
}

ResultWriter::ResultWriter(Format format, std::FILE* out, bool terminal, Values values, std::string nullText)
    : format_(format), out_(out), terminal_(terminal), values_(values), nullText_(std::move(nullText)) {}

int64_t ResultWriter::Write(AdoRecordSet& recordSet) {
  ResultValues values(recordSet, values_);
  switch (format_) {
    case Format::Table:
      return TableWriter(out_, nullText_).Write(values);
    case Format::Vertical:
      return VerticalWriter(out_, nullText_).Write(values);
    case Format::Csv:
      return DelimitedWriter(DelimitedWriter::Kind::Csv, out_, terminal_).Write(values);
    case Format::Tsv:
      return DelimitedWriter(DelimitedWriter::Kind::Tsv, out_, terminal_).Write(values);
    case Format::Json:
      return JsonWriter(JsonWriter::Kind::Array, out_, terminal_).Write(values);
    case Format::JsonLines:
      return JsonWriter(JsonWriter::Kind::Lines, out_, terminal_).Write(values);
  }
  return 0;
}

}  // namespace adosql
