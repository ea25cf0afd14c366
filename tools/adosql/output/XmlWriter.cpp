/*
 * Writes a result in the mariadb client's -X form: a resultset element whose statement attribute
 * holds the statement, then a row element for each row with a field element for each column. A
 * value Carries accepts goes out as escaped text; any other value goes out in hex as xs:hexBinary,
 * and NULL as xsi:nil. Output is built up a row at a time and written with one fwrite, so the XML
 * declaration and opening tag go out with the first row, or with the closing tag when there are no
 * rows.
 */
#include "tools/adosql/output/XmlWriter.h"

#include <vector>

#include "tools/adosql/output/Escapes.h"
#include "tools/adosql/output/ResultValues.h"
#include "tools/adosql/terminal/Characters.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

namespace {

// XML 1.0's Char production.
bool xmlChar(char32_t c) {
  // This leaves out the control characters other than tab, newline and carriage return, as well as
  // the surrogates D800-DFFF and FFFE/FFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// An attribute's value: what XML cannot carry shown as the terminal shows it.
std::string attribute(std::string_view text) {
  std::string out;
  // An attribute has no hex form to fall back on, so text XML cannot carry is swapped for
  // PrintableText's version first; tabs and newlines become references, because attribute
  // normalisation would otherwise turn them into spaces.
  XmlWriter::AppendEscaped(out, XmlWriter::Carries(text) ? std::string(text) : PrintableText(text), true);
  return out;
}

}  // namespace

XmlWriter::XmlWriter(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

bool XmlWriter::Carries(std::string_view text) {
  // Empty text carries: the loop never runs and the answer is true.
  while (!text.empty()) {
    const char32_t c = DecodeUtf8(text);
    if (c == kNotUtf8 || !xmlChar(c)) return false;
  }
  return true;
}

void XmlWriter::AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    if (const char* entity = MarkupEntity(c)) {
      out += entity;
      continue;
    }
    switch (c) {
      // A bare carriage return would be turned into a newline by XML's line-end handling, so it is
      // always written as a reference, in content as well.
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      default:
        out += c;
    }
  }
}

int64_t XmlWriter::Write(ResultValues& values, std::string_view statement) {
  std::string line = "<?xml version=\"1.0\"?>\n\n<resultset statement=\"";
  line += attribute(statement);
  line += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  std::vector<std::string> names;
  for (const ResultValues::Column& column : values.Columns()) names.push_back(attribute(column.name));

  int64_t rows = 0;
  for (; !values.AtEnd(); values.Next()) {
    line += "\n  <row>\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      line.append("\t<field name=\"").append(names[i]);
      const ResultValues::Value value = values.Get(i);
      if (value.null) {
        line += "\" xsi:nil=\"true\" />\n";
        continue;
      }
      if (Carries(value.text)) {
        line += "\">";
        // Only on a terminal does the escaped value pass through PrintableText as well; otherwise
        // it is escaped straight into line.
        if (terminal_) {
          std::string escaped;
          AppendEscaped(escaped, value.text, false);
          line += PrintableText(escaped);
        } else {
          AppendEscaped(line, value.text, false);
        }
      } else {
        // The xs prefix is declared on the field itself, because only fields holding hex use it.
        line += "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"xs:hexBinary\">";
        AppendHex(line, value.text);
      }
      line += "</field>\n";
    }
    line += "  </row>\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    // Cleared after each row, so the buffer holds one row at most.
    line.clear();
    ++rows;
  }
  // With no rows, this write also carries the declaration and the opening tag.
  line += "</resultset>\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  return rows;
}

}  // namespace adosql
