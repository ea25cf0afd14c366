/*
 * Shared byte-level escapes: hexadecimal digits for binary values, and the entities for markup's
 * four special characters.
 */
#include "tools/adosql/output/Escapes.h"

namespace adosql {

void AppendHex(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + 2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The high nibble comes first: byte 'A' (0x41) appends "41".
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

const char* MarkupEntity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return nullptr;
  }
}

}  // namespace adosql
