/*
 * Prints each row as a block under a numbered star line, one "label: value" line per column. The
 * labels are built and right-aligned once, before the first row, and each block goes out in one
 * fwrite as soon as its row is read.
 */
#include "tools/adosql/output/VerticalWriter.h"

#include <algorithm>
#include <vector>

#include "tools/adosql/output/ResultValues.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

VerticalWriter::VerticalWriter(std::FILE* out, const ResultWriter::Settings& settings)
    : out_(out), settings_(settings) {}

int64_t VerticalWriter::Write(ResultValues& values) {
  // The names, each padded on the left to the widest.
  std::vector<std::string> labels;
  std::size_t widest = 0;
  for (const ResultValues::Column& column : values.Columns()) {
    labels.push_back(PrintableText(column.name));
    widest = std::max(widest, DisplayWidth(labels.back()));
  }
  // Names "id" and "name" give widest 4, so "id" becomes "  id"; padding at the front is what
  // right-aligns the labels.
  for (std::string& label : labels) label.insert(0, widest - DisplayWidth(label), ' ');

  int64_t rows = 0;
  std::string text;
  for (; !values.AtEnd(); values.Next()) {
    // One buffer is reused and reset for each row, so only the current block is held.
    text = "*************************** ";
    text += std::to_string(++rows);
    text += ". row ***************************\n";
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const ResultValues::Value value = values.Get(i);
      text.append(labels[i]).append(": ").append(
          PrintableLines(value.null ? settings_.nullText : value.text)) += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), out_);
  }
  // A stopped walk prints no count, because the number would be partial.
  if (settings_.rowCounts && !values.Stopped()) std::fputs(ResultWriter::RowsText(rows).c_str(), out_);
  return rows;
}

}  // namespace adosql
