#pragma once
// Prints results as JSON (RFC 8259) for programs to read: one document for the whole run, an
// array with an object for each result, {"columns":["a","b"],"rows":[{"a":1,"b":"x"},...]},
// a row a line; or (Lines) one object a line and nothing else, as JSON Lines has it. Each row
// is printed as it is read. The document is valid whatever number of results it holds, none
// included, once Finish has closed it.
//
// The keys are the column names. A number column's value is a JSON number with the server's own
// digits (DECIMAL, BIGINT UNSIGNED and DOUBLE keep every digit they have), unless its text is
// no JSON number (a ZEROFILL column's 007): then it is a string. A YEAR is a string, "2024",
// since its 0000 is no JSON number and a column keeps one form. NULL is null. Text is a string,
// escaped as RFC 8259 asks (quote, backslash, and control characters, a zero byte as \u0000);
// a byte that starts no valid UTF-8 character becomes U+FFFD, so the output is always valid
// JSON. A binary column's value (BLOB, VARBINARY, GEOMETRY) is a string of its bytes in hex,
// "0x00FF", as the mariadb client's --binary-as-hex shows them: bytes that are not text have no
// exact JSON string, and one form for the whole column is what a program can rely on. On a
// terminal, every character that PrintableText would escape is written as a \u escape.
//
// Threads: used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace adosql {

class ResultValues;

class JsonWriter {
 public:
  enum class Kind { Document, Lines };

  JsonWriter(Kind kind, std::FILE* out, bool terminal);

  // Prints the result from its current row to its end; answers the rows.
  int64_t Write(ResultValues& values);
  // Closes the document; nothing for Lines.
  void Finish();

  // Appends text as a JSON string, quotes included; terminal: see above.
  static void AppendString(std::string& out, std::string_view text, bool terminal);
  // Whether the text is a number as JSON writes one.
  static bool IsNumber(std::string_view text);

 private:
  Kind kind_;
  std::FILE* out_;
  bool terminal_;
  bool started_ = false;  // the document's array is open
  bool finished_ = false;
};

}  // namespace adosql
