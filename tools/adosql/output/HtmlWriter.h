#pragma once
// Prints a result as an HTML table, as the mariadb client's -H writes it, byte for byte: one
// <TABLE BORDER=1> on one line, a <TH> row of the names (none without column names), a <TR> of
// <TD>s a row, NULL as NULL, and no line break after it; nothing for a result without rows.
//
// Values are escaped so that no value can become markup: &, <, > and " as entities, and the
// control characters the client writes raw (a zero byte, ESC; all but tab, line feed and
// carriage return) as character references, &#x1B;. On a terminal every value is also made
// printable (PrintableText).
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace adosql {

class ResultValues;

class HtmlWriter {
 public:
  HtmlWriter(std::FILE* out, bool terminal, bool columnNames, std::string nullText);

  // Prints the result from its current row to its end; answers the rows.
  int64_t Write(ResultValues& values);

  // Appends text with what HTML would read as markup, and control characters, escaped.
  static void AppendEscaped(std::string& out, std::string_view text);

 private:
  std::FILE* out_;
  bool terminal_;
  bool columnNames_;
  std::string nullText_;
};

}  // namespace adosql
