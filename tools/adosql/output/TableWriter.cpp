/*
 * Lays a result out as an aligned table. Write first calls lookAhead, which fills widths_ and
 * rightAligned_ from the header and at most kLookAhead rows, each held as a Cell of printable text
 * and its display width. It then prints the header and rule, the held rows, and the rest of the
 * rows as they are read, all through writeLine. writeLine uses widths_ and rightAligned_, so
 * lookAhead must run first. StoredWidth stands apart: it needs no rows, only the client library's
 * field metadata.
 */
#include "tools/adosql/output/TableWriter.h"

#include <mysql.h>

#include <algorithm>

#include "recordset/AdoRecordSet.h"
#include "tools/adosql/output/ResultValues.h"
#include "tools/adosql/output/ResultWriter.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

TableWriter::TableWriter(std::FILE* out, const ResultWriter::Settings& settings)
    : out_(out), settings_(settings) {}

// The width is measured on the escaped text, since that is what gets printed and so what the
// columns must fit.
TableWriter::Cell TableWriter::cellOf(std::string_view text) const {
  std::string shown = PrintableText(text);
  const std::size_t width = DisplayWidth(shown);
  return Cell{std::move(shown), width};
}

std::vector<TableWriter::Cell> TableWriter::readRow(const ResultValues& values) const {
  const std::size_t count = values.Columns().size();
  std::vector<Cell> row;
  row.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ResultValues::Value value = values.Get(i);
    // NULL is replaced by nullText before it is measured, so a column holding a NULL is at least
    // as wide as nullText.
    row.push_back(cellOf(value.null ? settings_.nullText : value.text));
  }
  return row;
}

void TableWriter::lookAhead(ResultValues& values, std::vector<Cell>& header,
                            std::vector<std::vector<Cell>>& ahead) {
  const std::size_t count = values.Columns().size();
  widths_.clear();
  rightAligned_.clear();
  for (const ResultValues::Column& column : values.Columns()) {
    // Without column names every header cell is empty, of width 0, so the widths come from the
    // values alone; a cell is still made for each column, giving widths_ one entry per column.
    header.push_back(cellOf(settings_.columnNames ? column.name : std::string_view()));
    widths_.push_back(header.back().width);
    rightAligned_.push_back(column.number);
  }
  // Rows after the first kLookAhead (200), or after a stop, never widen a column.
  for (; !values.AtEnd() && ahead.size() < kLookAhead; values.Next()) {
    ahead.push_back(readRow(values));
    for (std::size_t i = 0; i < count; ++i) widths_[i] = std::max(widths_[i], ahead.back()[i].width);
  }
}

std::size_t TableWriter::StoredWidth(const AdoRecordSet& recordSet, std::string_view nullText) {
  MYSQL_RES* result = recordSet.ResultHandle();
  if (!result) return 0;
  const unsigned count = mysql_num_fields(result);
  // Each " | " between two columns takes 3: three columns whose longest values are 5, 2 and 4 give
  // 3*2 + 11 = 17. With no columns the result is 0, and count - 1 is never computed.
  std::size_t width = count ? 3 * (count - 1) : 0;
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD* f = mysql_fetch_field_direct(result, i);
    std::size_t column = std::max<std::size_t>(
        f->max_length, DisplayWidth(PrintableText(std::string_view(f->name, f->name_length))));
    // Only a column without NOT NULL can show nullText, so only such a column is widened to it.
    if (!(f->flags & NOT_NULL_FLAG)) column = std::max(column, DisplayWidth(nullText));
    width += column;
  }
  return width;
}

int64_t TableWriter::Write(ResultValues& values) {
  const std::size_t count = values.Columns().size();
  std::vector<Cell> header;
  std::vector<std::vector<Cell>> ahead;
  lookAhead(values, header, ahead);

  if (settings_.columnNames) {
    writeLine(header);
    std::string rule;
    // With widths 3 and 5 the rule is "----+------": dashes take the place of the spaces in " | ",
    // so the '+' sits under each '|'.
    for (std::size_t i = 0; i < count; ++i) rule.append(i ? "-+-" : "").append(widths_[i], '-');
    rule += '\n';
    std::fwrite(rule.data(), 1, rule.size(), out_);
  }
  int64_t rows = 0;
  for (const auto& row : ahead) {
    writeLine(row);
    ++rows;
  }
  // The held rows are dropped before the remaining rows are streamed, so no more than the
  // look-ahead is ever held.
  ahead.clear();
  for (; !values.AtEnd(); values.Next()) {
    writeLine(readRow(values));
    ++rows;
  }
  // A stopped walk prints no count, because the number would be partial.
  if (settings_.rowCounts && !values.Stopped()) std::fputs(ResultWriter::RowsText(rows).c_str(), out_);
  return rows;
}

void TableWriter::writeLine(const std::vector<Cell>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line += " | ";
    // A cell wider than its column gets no padding, so it is printed whole and shifts the rest of
    // its line.
    const std::size_t pad = widths_[i] > cells[i].width ? widths_[i] - cells[i].width : 0;
    if (rightAligned_[i]) line.append(pad, ' ');
    line += cells[i].text;
    if (!rightAligned_[i]) line.append(pad, ' ');
  }
  // No blanks at the end of a line: a left-aligned last column is not padded.
  line.erase(line.find_last_not_of(' ') + 1);
  // A line of blanks only, such as a single empty cell, makes find_last_not_of return npos; npos +
  // 1 wraps to 0, so the whole line is erased and only the newline is written.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
}

}  // namespace adosql
