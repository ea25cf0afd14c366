/*
 * Streams a ResultValues result as CSV or TSV lines: an optional header of column names, then one
 * line per row. Each line goes out with fwrite as soon as it is built. Names and values both pass
 * through the same appendField.
 */
#include "tools/adosql/output/DelimitedWriter.h"

#include "tools/adosql/output/CsvField.h"
#include "tools/adosql/output/ResultValues.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

DelimitedWriter::DelimitedWriter(Kind kind, std::FILE* out, bool terminal,
                                 const ResultWriter::Settings& settings)
    : kind_(kind), out_(out), terminal_(terminal), settings_(settings) {}

int64_t DelimitedWriter::Write(ResultValues& values) {
  const bool csv = kind_ == Kind::Csv;
  // The mariadb client prints nothing at all for a result without rows, not even its header.
  if (!csv && values.AtEnd()) return 0;
  const char separator = csv ? ',' : '\t';
  const std::string_view lineEnd = csv ? "\r\n" : "\n";  // RFC 4180 ends records with CR LF
  const std::size_t count = values.Columns().size();
  std::string line;
  // The TSV header also depends on settings_.tsvHeader, while CSV writes it whenever column names
  // are on, even for a result without rows.
  if (settings_.columnNames && (csv || settings_.tsvHeader)) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i) line += separator;
      appendField(line, values.Columns()[i].name, false);
    }
    line += lineEnd;
    std::fwrite(line.data(), 1, line.size(), out_);
  }

  int64_t rows = 0;
  for (; !values.AtEnd(); values.Next()) {
    line.clear();
    for (std::size_t i = 0; i < count; ++i) {
      if (i) line += separator;
      // The two kinds read each value through different ResultValues calls: Get for CSV and Stored
      // for TSV.
      const ResultValues::Value value = csv ? values.Get(i) : values.Stored(i);
      appendField(line, value.text, value.null);
    }
    line += lineEnd;
    std::fwrite(line.data(), 1, line.size(), out_);
    ++rows;
  }
  return rows;
}

void DelimitedWriter::appendField(std::string& line, std::string_view value, bool null) const {
  if (kind_ == Kind::Tsv) {
    if (null) {
      line += "\\N";
      return;
    }
    if (settings_.raw) {
      // Raw skips the escapes, but a terminal still gets PrintableText.
      line += terminal_ ? PrintableText(value) : std::string(value);
      return;
    }
    std::string text;
    text.reserve(value.size());
    for (const char c : value) {
      switch (c) {
        case '\0':
          text += "\\0";
          break;
        case '\\':
          text += "\\\\";
          break;
        case '\t':
          text += "\\t";
          break;
        case '\n':
          text += "\\n";
          break;
        default:
          text += c;
      }
    }
    // Escaping comes first, so PrintableText sees the escapes: a value a<TAB>b becomes a\tb, four
    // characters, before it is made printable.
    line += terminal_ ? PrintableText(text) : text;
    return;
  }

  if (null) {
    // NULL appends nothing, which leaves an empty field between its separators.
    AppendCsvField(line, std::nullopt);
  } else if (terminal_) {
    const std::string printable = PrintableText(value);
    AppendCsvField(line, printable);
  } else {
    AppendCsvField(line, value);
  }
}

}  // namespace adosql
