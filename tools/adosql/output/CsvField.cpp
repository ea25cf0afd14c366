/*
 * Writes one field into a CSV line, quoting it whenever a reader could misread the bare text.
 */
#include "tools/adosql/output/CsvField.h"

namespace adosql {

void AppendCsvField(std::string& line, std::optional<std::string_view> value) {
  if (!value) return;
  if (!value->empty() && value->find_first_of(",\"\r\n") == std::string_view::npos) {
    line += *value;
    return;
  }
  line += '"';
  for (const char c : *value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace adosql
