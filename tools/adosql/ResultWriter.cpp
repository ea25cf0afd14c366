/*
 * Formats a recordset for output. Write takes the field list from DbStruct, rewinds to the first
 * row and hands both to writeTable or writeDelimited, which read every value through ValueText.
 * The table path holds up to kLookAhead rows to size its columns in widths_ and rightAligned_,
 * which writeTableLine then uses for each line; these members are reset at the start of every
 * table. The delimited path writes each row as soon as it reads it, passing every field through
 * delimitedField.
 */
#include "tools/adosql/ResultWriter.h"

#include <algorithm>

#include "recordset/AdoRecordSet.h"
#include "tools/adosql/DisplayWidth.h"
#include "values/AdoDateTime.h"

namespace {

// The decimals the server reports for a FLOAT or DOUBLE column declared without any: more than
// a value can have, so showing that many would only add zeros.
constexpr int kUnfixedDecimals = 31;

}  // namespace

// RowsText(3, " affected") gives "(3 rows affected)\n"; only exactly 1 takes the singular, so 0
// reads "(0 rows)".
std::string ResultWriter::RowsText(int64_t rows, std::string_view after) {
  // Appended piece by piece: GCC 12 warns (falsely, -Wrestrict) about the chain of operator+.
  std::string text = "(";
  text += std::to_string(rows);
  text += rows == 1 ? " row" : " rows";
  text += after;
  text += ")\n";
  return text;
}

ResultWriter::ResultWriter(Format format, std::FILE* out, bool terminal)
    : format_(format), out_(out), terminal_(terminal) {}

std::string ResultWriter::ValueText(const host::Usual& value) {
  using host::UsualType;
  switch (value.type()) {
    case UsualType::Nil:
      return {};
    case UsualType::Date:
      return host::DToC(value.asDate(), host::DateFormat::iso());
    case UsualType::Float:
      // A FLOAT carrying the unfixed decimal count is rebuilt as a plain float so that no fixed
      // decimals are printed; one with real decimals, say 2, prints with those.
      if (value.floatDecimals() >= kUnfixedDecimals) return host::AsString(host::Usual(value.asFloat()));
      return host::AsString(value);
    case UsualType::Object: {
      const host::Ref<host::Object> object = value.asObject();
      // A null object reference shows as empty, like NIL.
      if (!object) return {};
      if (const auto* dateTime = dynamic_cast<const AdoDateTime*>(object.get()))
        return dateTime->AsSQLString();
      return host::AsString(value);
    }
    default:
      return host::AsString(value);
  }
}

int64_t ResultWriter::Write(AdoRecordSet& recordSet) {
  const host::Array fields = recordSet.DbStruct();
  // Rewinds first, so a recordset that has already been moved still prints from its first row.
  recordSet.GoTop();
  return format_ == Format::Table ? writeTable(recordSet, fields) : writeDelimited(recordSet, fields);
}

void ResultWriter::put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

int64_t ResultWriter::writeTable(AdoRecordSet& recordSet, const host::Array& fields) {
  const std::size_t count = fields.size();
  // Width is measured on the escaped text, since that is what is printed: a newline inside a value
  // becomes "\n", two columns.
  auto cellOf = [](std::string_view text) {
    std::string shown = PrintableText(text);
    const std::size_t width = DisplayWidth(shown);
    return Cell{std::move(shown), width};
  };
  auto readRow = [&] {
    std::vector<Cell> row;
    row.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      row.push_back(cellOf(ValueText(recordSet.FIELDGET(int32_t(i + 1)))));
    return row;
  };

  std::vector<Cell> header;
  widths_.clear();
  rightAligned_.clear();
  for (const host::Usual& field : fields) {
    const host::Array entry = field.asArray();
    // Each DbStruct entry holds the field name first and its type letter second.
    header.push_back(cellOf(entry[0].asStringView()));
    widths_.push_back(header.back().width);
    rightAligned_.push_back(entry[1].asStringView() == "N");
  }

  std::vector<std::vector<Cell>> ahead;
  // Only the first kLookAhead rows feed the widths; later rows are printed as soon as they are
  // read.
  for (; !recordSet.EoF() && ahead.size() < kLookAhead; recordSet.Skip()) {
    ahead.push_back(readRow());
    for (std::size_t i = 0; i < count; ++i) widths_[i] = std::max(widths_[i], ahead.back()[i].width);
  }

  writeTableLine(header);
  std::string rule;
  // "-+-" under each " | " separator; widths 2 and 5 give "---+------".
  for (std::size_t i = 0; i < count; ++i) rule.append(i ? "-+-" : "").append(widths_[i], '-');
  put(rule + "\n");
  int64_t rows = 0;
  for (const auto& row : ahead) {
    writeTableLine(row);
    ++rows;
  }
  ahead.clear();
  for (; !recordSet.EoF(); recordSet.Skip()) {
    writeTableLine(readRow());
    ++rows;
  }
  put(RowsText(rows));
  return rows;
}

void ResultWriter::writeTableLine(const std::vector<Cell>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line += " | ";
    // A cell wider than its column, possible only after the look-ahead, gets no padding and pushes
    // the rest of its line to the right.
    const std::size_t pad = widths_[i] > cells[i].width ? widths_[i] - cells[i].width : 0;
    if (rightAligned_[i]) line.append(pad, ' ');
    line += cells[i].text;
    if (!rightAligned_[i]) line.append(pad, ' ');
  }
  // No blanks at the end of a line: a left-aligned last column is not padded.
  line.erase(line.find_last_not_of(' ') + 1);
  put(line + "\n");
}

int64_t ResultWriter::writeDelimited(AdoRecordSet& recordSet, const host::Array& fields) {
  const bool csv = format_ == Format::Csv;
  const char* separator = csv ? "," : "\t";
  const char* lineEnd = csv ? "\r\n" : "\n";  // RFC 4180 ends records with CR LF
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i)
    line.append(i ? separator : "").append(delimitedField(fields[i].asArray()[0].asStringView()));
  put(line + lineEnd);

  int64_t rows = 0;
  for (; !recordSet.EoF(); recordSet.Skip()) {
    line.clear();
    for (std::size_t i = 0; i < fields.size(); ++i)
      line.append(i ? separator : "").append(delimitedField(ValueText(recordSet.FIELDGET(int32_t(i + 1)))));
    put(line + lineEnd);
    ++rows;
  }
  return rows;
}

std::string ResultWriter::delimitedField(std::string_view value) const {
  std::string text;
  if (format_ == Format::Tsv) {
    // Tab-separated values have no quoting: what would end a field or a line is escaped, and so
    // is the escape character itself.
    for (const char c : value) {
      switch (c) {
        case '\\':
          text += "\\\\";
          break;
        case '\t':
          text += "\\t";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\r':
          text += "\\r";
          break;
        default:
          text += c;
      }
    }
  } else {
    text = value;
  }
  // On a terminal this runs after TSV escaping, so backslashes that were already doubled stay as
  // they are.
  if (terminal_) text = PrintableText(text);
  // CSV quotes a field only when it holds a comma, quote, CR or LF, doubling inner quotes: a"b,c
  // becomes "a""b,c".
  if (format_ != Format::Csv || text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted.append(c == '"' ? "\"\"" : std::string_view(&c, 1));
  return quoted + "\"";
}
