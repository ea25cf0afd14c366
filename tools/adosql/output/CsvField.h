#pragma once
// One CSV field as RFC 4180 writes it, for every CSV adosql writes (the line mode's output and
// the browser's export), so that both read back the same way.
//
// Threads: no state.

#include <optional>
#include <string>
#include <string_view>

namespace adosql {

// Appends the field to line: quoted when it holds a comma, a quote or a line break (its quotes
// then doubled) and when it is an empty text, so that NULL (nullopt, an empty field) and ''
// read back apart.
void AppendCsvField(std::string& line, std::optional<std::string_view> value);

}  // namespace adosql
