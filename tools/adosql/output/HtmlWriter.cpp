/*
 * Writes a result as a one-line HTML table, row by row, with AppendEscaped keeping every value and
 * name as text.
 */
#include "tools/adosql/output/HtmlWriter.h"

#include "tools/adosql/output/Escapes.h"
#include "tools/adosql/output/ResultValues.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

HtmlWriter::HtmlWriter(std::FILE* out, bool terminal, bool columnNames, std::string nullText)
    : out_(out), terminal_(terminal), columnNames_(columnNames), nullText_(std::move(nullText)) {}

void HtmlWriter::AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const char* entity = MarkupEntity(c)) {
      out += entity;
    } else if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
      char reference[8];
      std::snprintf(reference, sizeof reference, "&#x%X;", unsigned(byte));
      out += reference;
    } else {
      out += c;
    }
  }
}

int64_t HtmlWriter::Write(ResultValues& values) {
  if (values.AtEnd()) return 0;  // as the client: nothing for no rows
  auto cell = [&](std::string& line, std::string_view tag, std::string_view text) {
    line.append("<").append(tag).append(">");
    // On a terminal, PrintableText sees the escaped text, entities and all.
    if (terminal_) {
      std::string escaped;
      AppendEscaped(escaped, text);
      line += PrintableText(escaped);
    } else {
      AppendEscaped(line, text);
    }
    line.append("</").append(tag).append(">");
  };
  // The table's opening and header stay in line and go out with the first row; the early return
  // above guarantees there is one.
  std::string line = "<TABLE BORDER=1>";
  if (columnNames_) {
    line += "<TR>";
    for (const ResultValues::Column& column : values.Columns()) cell(line, "TH", column.name);
    line += "</TR>";
  }
  int64_t rows = 0;
  for (; !values.AtEnd(); values.Next()) {
    line += "<TR>";
    for (std::size_t i = 0; i < values.Columns().size(); ++i) {
      const ResultValues::Value value = values.Get(i);
      // NULL prints nullText_, escaped like any value, so a NULL and a text equal to nullText_
      // look alike.
      cell(line, "TD", value.null ? nullText_ : value.text);
    }
    line += "</TR>";
    std::fwrite(line.data(), 1, line.size(), out_);
    line.clear();
    ++rows;
  }
  std::fputs("</TABLE>", out_);
  return rows;
}

}  // namespace adosql
