#pragma once
// Prints a result as XML, as the mariadb client's -X writes it, byte for byte wherever the
// client's output is well-formed XML: each result a document of its own,
//
//   <?xml version="1.0"?>
//
//   <resultset statement="SELECT ..." xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
//
//     <row>
//   	<field name="a">1</field>
//   	<field name="b" xsi:nil="true" />
//     </row>
//   </resultset>
//
// (a blank line before each row) with &, <, > and " written as entities. Where the client's output would not
// read back as the value (it writes a zero byte as a blank, and control characters and bytes that are not
// UTF-8 raw, which no XML parser takes), this writes:
// - a value holding a character XML 1.0 cannot carry, or a byte that starts no UTF-8
//   character, as its bytes in hex, marked as XML Schema's hexBinary:
//   <field name="d" xmlns:xs="http://www.w3.org/2001/XMLSchema" xsi:type="xs:hexBinary">00FF</field>
// - a carriage return as &#13; (a parser would read a raw one as a line feed), and in the
//   attributes (the statement, the names) tab and line feed as &#9; and &#10; too (a parser
//   would read them as blanks);
// - a name or statement holding what XML cannot carry as PrintableText shows it (\x1B).
// On a terminal every value is also made printable (PrintableText).
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace adosql {

class ResultValues;

class XmlWriter {
 public:
  XmlWriter(std::FILE* out, bool terminal);

  // Prints the result from its current row to its end as one document; answers the rows.
  int64_t Write(ResultValues& values, std::string_view statement);

  // Whether XML 1.0 carries the text as it is: valid UTF-8 of characters XML allows.
  static bool Carries(std::string_view text);
  // Appends the text escaped for an element's content (attribute: for an attribute's value).
  static void AppendEscaped(std::string& out, std::string_view text, bool attribute);

 private:
  std::FILE* out_;
  bool terminal_;
};

}  // namespace adosql
