// The password redaction. Two checks on every input: any text is handled and a text that cannot
// hold a password comes back unchanged; and a known secret planted in a statement of one of the
// password shapes, with the input choosing the gaps, cases and quoting, never comes back.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "connection/SecretRedaction.h"

namespace {

const std::string kSecret = "Pl4nted5ecret";

const std::vector<std::vector<std::string>> kShapes = {
    {"CREATE", "USER", "u", "IDENTIFIED", "BY", "$"},
    {"ALTER", "USER", "'u'@'h'", "IDENTIFIED", "VIA", "ed25519", "USING", "PASSWORD", "(", "$", ")"},
    {"GRANT", "ALL", "ON", "db.t", "TO", "u", "IDENTIFIED", "BY", "PASSWORD", "$"},
    {"SET", "PASSWORD", "FOR", "u", "=", "$"},
    {"SET", "PASSWORD", "=", "OLD_PASSWORD", "(", "$", ")"},
    {"CHANGE", "MASTER", "TO", "MASTER_HOST", "=", "'h'", ",", "MASTER_PASSWORD", "=", "$"},
    {"CHANGE", "REPLICATION", "SOURCE", "TO", "SOURCE_PASSWORD", "$"},
    {"CREATE", "SERVER", "s", "OPTIONS", "(", "USER", "'u'", ",", "PASSWORD", "$", ")"},
    {"CREATE", "USER", "u", "IDENTIFIED", "WITH", "p", "AS", "$"},
};
const char* const kGaps[] = {" ", "\n", "\r\n", "\t", " /* c */ ", " -- c\n", " #c\n", "/**/", "--\n", "  "};
const char* const kOpen[] = {"'", "\"", "N'", "n'", "_utf8mb4'", "_binary '", "X'", "'a' '"};
const char* const kClose[] = {"'", "\"", "'", "'", "'", "'", "'", "'"};

std::string planted(FuzzInput& in) {
  const auto& shape = kShapes[in.choose(kShapes.size())];
  const bool executable = in.choose(4) == 0;
  const std::size_t commentAt = in.choose(shape.size());
  std::string sql;
  if (in.choose(2)) sql += "SELECT 1; ";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (executable && i == commentAt) sql += in.choose(2) ? "/*!50000 " : "/*M!100100 ";
    if (shape[i] == "$") {
      const std::size_t q = in.choose(std::size(kOpen));
      sql += kOpen[q] + kSecret + kClose[q];
    } else {
      std::string word = shape[i];
      if (in.choose(2))
        for (char& c : word) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
      sql += word;
    }
    sql += kGaps[in.choose(std::size(kGaps))];
  }
  if (executable) sql += " */";
  return sql;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string redacted = RedactSecrets(text);
  if (!MayHoldSecret(text) && redacted != text) std::abort();

  FuzzInput in(data, size);
  const std::string sql = planted(in);
  if (RedactSecrets(sql).find(kSecret) != std::string::npos) std::abort();
  return 0;
}
