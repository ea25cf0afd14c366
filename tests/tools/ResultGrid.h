#pragma once
// Results read back from what a client printed, so that tests compare values rather than
// layouts: the mariadb client's --batch output and adosql's tsv, csv, json, jsonl and vertical
// formats each become the same grid of names and values, NULL as no value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tooltest {

struct ResultGrid {
  using Row = std::vector<std::optional<std::string>>;
  std::vector<std::string> names;
  std::vector<Row> rows;
  // JSON only: whether each value was written as a JSON number.
  std::vector<std::vector<bool>> numbers;
  // Why the text could not be read; empty when it could.
  std::string error;
  // The names came with the result (JSON's "columns"), not from its first row.
  bool named = false;
};

// Tab-separated lines, \0 \t \n \\ escaped; nullWord is how NULL is written ("NULL" by the
// mariadb client, "\N" by adosql).
ResultGrid FromBatch(std::string_view text, std::string_view nullWord);
// RFC 4180, records ended by CR LF; an unquoted empty field is NULL.
ResultGrid FromCsv(std::string_view text);
// adosql's JSON document, [{"columns":[...],"rows":[{...},...]},...], of which the result given
// (from 0) is answered, or (lines) one object a line; strict: anything RFC 8259 does not allow,
// such as a raw control character or invalid UTF-8 in a string, is an error.
ResultGrid FromJson(std::string_view text, bool lines, std::size_t result = 0);
// "*** 1. row ***" blocks of "name: value" lines; nullWord is how NULL is written.
ResultGrid FromVertical(std::string_view text, std::string_view nullWord);

}  // namespace tooltest
