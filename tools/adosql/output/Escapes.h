#pragma once
// Small pieces of escaping that several writers share, so that each is written once.
//
// Threads: no state.

#include <string>
#include <string_view>

namespace adosql {

// Appends the bytes as upper-case hexadecimal digits, two a byte.
void AppendHex(std::string& out, std::string_view bytes);

// The entity of a character that HTML and XML give a meaning ("&amp;" for '&', and '<', '>',
// '"'); none for any other.
const char* MarkupEntity(char c);

}  // namespace adosql
