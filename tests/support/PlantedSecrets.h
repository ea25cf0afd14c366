#pragma once
// Statements that take a password, with a known secret planted as the password literal and the
// gaps, letter cases, quoting and executable comments around it chosen by the caller: what the
// redaction test and the redaction fuzz target both feed RedactSecrets, which must never let
// the secret through.

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline const std::string kPlantedSecret = "Pl4nted5ecret";

// A statement of one of the password shapes; choose(n) answers a number below n.
template <class Choose>
std::string PlantedSecretStatement(Choose&& choose) {
  // Word by word; "$" stands for the password literal.
  static const std::vector<std::vector<std::string>> shapes = {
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
  static const char* const gaps[] = {" ", "\n", "\r\n", "\t", " /* c */ ", " -- c\n", " #c\n", "/**/", "--\n", "  "};
  // The ways a literal opens and closes: quotes, introducers, a hexadecimal or joined literal.
  static const char* const opens[] = {"'", "\"", "N'", "n'", "_utf8mb4'", "_binary '", "X'", "'a' '", "_utf8mb4 X'"};
  static const char* const closes[] = {"'", "\"", "'", "'", "'", "'", "'", "'", "'"};
  static_assert(std::size(opens) == std::size(closes));

  const auto& shape = shapes[choose(shapes.size())];
  const bool executable = choose(4) == 0;
  const std::size_t commentAt = choose(shape.size());
  std::string sql;
  if (choose(2)) sql += "SELECT 1; ";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (executable && i == commentAt) sql += choose(2) ? "/*!50000 " : "/*M!100100 ";
    if (shape[i] == "$") {
      const std::size_t q = choose(std::size(opens));
      sql += opens[q] + kPlantedSecret + closes[q];
    } else {
      std::string word = shape[i];
      if (choose(2))
        for (char& c : word) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
      sql += word;
    }
    sql += gaps[choose(std::size(gaps))];
  }
  if (executable) sql += " */";
  return sql;
}

}  // namespace testsupport
