// The tokenizer against the server that really reads SQL: random texts built from the pieces
// that quotes and comments are made of, run as SELECT lists in both backslash modes and in gbk
// and utf8mb4. From its tokens the tokenizer predicts what the server answers — the columns and
// their values, or an error — and the server's answer must agree.
//
//   ADOMYSQL_DIFF_SEED   the seed, or "random" for a new one (printed on failure); by default
//                        the seed of the 100,000-text run in RELIABILITY.md, so that the suite's
//                        run repeats the start of that one
//   ADOMYSQL_DIFF_TEXTS  how many texts (default 2000)
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "connection/sqltext/Tokenizer.h"
#include "support/TestServer.h"

namespace {

using namespace sqltext;

struct Config {
  const char* charset;
  bool escapes;
};

// What the server answers: the values of its one row, or an error.
struct Answer {
  bool error = false;
  std::vector<std::string> values;

  bool operator==(const Answer&) const = default;
};

std::string shown(std::string_view s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string shown(const Answer& a) {
  if (a.error) return "error";
  std::string out = std::to_string(a.values.size()) + " columns:";
  for (const std::string& v : a.values) out += " [" + shown(v) + "]";
  return out;
}

class Generator {
 public:
  Generator(uint64_t seed, bool gbk) : random_(seed), gbk_(gbk) {}

  std::string query() {
    std::string q = "SELECT" + gap();
    const int items = 1 + pick(3);
    for (int i = 0; i < items; ++i) {
      if (i > 0) q += gap() + "," + gap();
      q += item();
    }
    return q + gap();
  }

 private:
  int pick(int n) { return int(random_() % uint64_t(n)); }

  // A piece of text for the inside of a quote or a comment: whatever could end either too early
  // or too late, and characters whose bytes look like a backslash or a quote.
  std::string junk() {
    static const char* const common[] = {"'",  "\"", "`",  "\\", "\\'", "''", "\"\"", "*/", "/*", "--", "-- ", "#",
                                         "\n", "?",  ",",  "x",  "1",   ";",  "*",    "/",  "!",  "M!", "\\\\", " ",
                                         "\x7f", "\\\"", "\\n", "\\0", "%", "\\%", "_"};
    static const char* const gbk[] = {"\xbf\x5c", "\x81\x60", "\x81\x27", "\xe5\x5c", "\xa1\xa1"};
    static const char* const utf8[] = {"\xe2\x82\xac", "\xc2\xa0", "\xf0\x9f\x98\x80", "\xc3\xa9"};
    std::string out;
    for (int n = pick(5); n > 0; --n) {
      if (pick(4) == 0)
        out += gbk_ ? gbk[pick(std::size(gbk))] : utf8[pick(std::size(utf8))];
      else
        out += common[pick(std::size(common))];
    }
    return out;
  }

  std::string quoted() {
    const char quote = pick(3) == 0 ? '"' : '\'';
    return quote + junk() + quote;
  }

  std::string item() {
    switch (pick(5)) {
      case 0:
      case 1:
        return quoted();
      case 2:
        return quoted() + gap() + quoted();
      case 3: {
        // "2 --1" is 3 where "--" opens no comment.
        static const char* const after[] = {" ", "\x7f", "\x01", "\t", "", "x", "\xc2\xa0", "\xa0", "\xa1\xa1", "1"};
        return std::to_string(pick(50)) + " --" + after[pick(std::size(after))] + std::to_string(pick(9)) + "\n";
      }
      default:
        return std::to_string(pick(1000));
    }
  }

  std::string gap() {
    switch (pick(14)) {
      case 0:
        return "-- " + junk() + "\n";
      case 1:
        return "#" + junk() + "\n";
      case 2:
        return "/*" + junk() + "*/";
      case 3:
        return "/*! ," + item() + " */";
      case 4:
        return "/*!50700 ," + junk() + " */";
      case 5:
        return "/*!40101 ," + item() + "*/";
      case 6:
        return "/*M! ," + item() + " */";
      case 7:
        return "/*M!999999 " + junk() + " */";
      case 8:
        return "/*m! ," + junk() + " */";
      case 9:
        return "/*+ " + junk() + " */";
      case 10:
        return "/*!100000 ," + item() + " */";
      case 11:
        return "/*!50700 /*" + junk() + "*/ " + junk() + " */";
      case 12:
        return "\n";
      default:
        return " ";
    }
  }

  std::mt19937_64 random_;
  bool gbk_;
};


// What the tokenizer's reading says the server answers, when it can say.
std::optional<Answer> predicted(std::string_view q, const Settings& settings, bool escapes) {
  Tokenizer tk(q, settings);
  std::vector<Token> tokens;
  Token t;
  while (tk.next(t)) {
    if (t.unknown) return std::nullopt;
    if (!t.closed) return Answer{true, {}};  // an open quote or comment at the end
    if (t.isGap() || t.kind == Kind::ExecutableOpen || t.kind == Kind::ExecutableClose) continue;
    tokens.push_back(t);
  }
  if (tk.state().executable) return Answer{true, {}};
  // The server takes one ";" at the end, blanks and comments after it.
  if (!tokens.empty() && tokens.back().kind == Kind::Sign && q[tokens.back().begin] == ';') tokens.pop_back();
  // A number that runs into letters is a name.
  for (const Token& n : tokens)
    if (n.kind == Kind::Number && n.text(q).find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
  Answer answer;
  std::size_t k = 1;  // past SELECT
  while (k <= tokens.size()) {
    if (k == tokens.size()) return std::nullopt;  // nothing after SELECT or after a ","
    const Token& first = tokens[k];
    if (first.kind == Kind::Quoted) {
      std::string value;
      while (k < tokens.size() && tokens[k].kind == Kind::Quoted) {
        if (tokens[k].quote == '`') return std::nullopt;
        value += QuotedValue(tk, q, tokens[k++], escapes);
      }
      answer.values.push_back(value);
    } else if (first.kind == Kind::Number) {
      // n, then "- n" or "- - n" ...: a binary minus and unary ones.
      long value = std::stol(std::string(first.text(q)));
      ++k;
      while (k < tokens.size() && tokens[k].kind == Kind::Sign && q[tokens[k].begin] == '-') {
        int minus = 0;
        while (k < tokens.size() && tokens[k].kind == Kind::Sign && q[tokens[k].begin] == '-') ++minus, ++k;
        if (k == tokens.size() || tokens[k].kind != Kind::Number) return std::nullopt;
        const long n = std::stol(std::string(tokens[k++].text(q)));
        value -= minus % 2 == 1 ? n : -n;
      }
      answer.values.push_back(std::to_string(value));
    } else {
      // A name where no table is: the server knows no such column. A placeholder or a second
      // statement is a syntax error.
      if (first.kind == Kind::Word || (first.kind == Kind::Sign && (q[first.begin] == '?' || q[first.begin] == ';')))
        return Answer{true, {}};
      return std::nullopt;
    }
    if (k == tokens.size()) return answer;
    const Token& next = tokens[k];
    if (next.kind == Kind::Word || (next.kind == Kind::Sign && (q[next.begin] == '?' || q[next.begin] == ';'))) {
      // A word after a value is its alias; a second word is an error.
      if (next.kind == Kind::Word && (k + 1 == tokens.size() || (tokens[k + 1].kind == Kind::Sign && q[tokens[k + 1].begin] == ',')))
        return std::nullopt;
      return Answer{true, {}};
    }
    if (next.kind != Kind::Sign || q[next.begin] != ',') return std::nullopt;
    ++k;
  }
  return std::nullopt;
}

Answer ask(MYSQL* mysql, const std::string& q) {
  Answer answer;
  if (mysql_real_query(mysql, q.data(), q.size()) != 0) {
    answer.error = true;
    return answer;
  }
  MYSQL_RES* result = mysql_store_result(mysql);
  if (!result) {
    answer.error = true;
    return answer;
  }
  const unsigned columns = mysql_num_fields(result);
  MYSQL_ROW row = mysql_fetch_row(result);
  const unsigned long* lengths = mysql_fetch_lengths(result);
  for (unsigned i = 0; row && i < columns; ++i)
    answer.values.emplace_back(row[i] ? row[i] : "NULL", row[i] ? lengths[i] : 4);
  mysql_free_result(result);
  return answer;
}

uint64_t seedFromEnvironment() {
  const char* s = std::getenv("ADOMYSQL_DIFF_SEED");
  if (!s) return 20240611;
  if (std::string_view(s) == "random") return std::random_device{}();
  return std::strtoull(s, nullptr, 10);
}

std::size_t textsFromEnvironment() {
  if (const char* s = std::getenv("ADOMYSQL_DIFF_TEXTS")) return std::strtoull(s, nullptr, 10);
  return 2000;
}

class SqlTokenizerServerTest : public testsupport::ServerTest {};

TEST_F(SqlTokenizerServerTest, ReadsQuotesAndCommentsAsTheServerDoes) {
  const uint64_t seed = seedFromEnvironment();
  const std::size_t texts = textsFromEnvironment();
  testsupport::RawConnection conn(testsupport::rawConnect(testsupport::Route::Socket));
  ASSERT_NE(conn, nullptr);
  MYSQL* mysql = conn.get();
  const bool mariaDb = std::string(mysql_get_server_info(mysql)).find("MariaDB") != std::string::npos;

  const Config configs[] = {{"utf8mb4", true}, {"utf8mb4", false}, {"gbk", true}, {"gbk", false}};
  std::size_t checked = 0, failures = 0;
  for (std::size_t c = 0; c < std::size(configs); ++c) {
    const Config& config = configs[c];
    ASSERT_EQ(mysql_set_character_set(mysql, config.charset), 0) << mysql_error(mysql);
    const std::string mode = config.escapes ? "''" : "'NO_BACKSLASH_ESCAPES'";
    ASSERT_EQ(mysql_query(mysql, ("SET SESSION sql_mode = " + mode).c_str()), 0) << mysql_error(mysql);

    Settings settings;
    settings.backslash = config.escapes ? Backslash::Escapes : Backslash::Literal;
    settings.ansiQuotes = AnsiQuotes::Off;
    settings.charset = CharsetByName(config.charset);
    settings.server = {mariaDb ? ServerKind::MariaDB : ServerKind::MySQL, uint32_t(mysql_get_server_version(mysql))};
    ASSERT_NE(settings.charset, nullptr);

    Generator generate(seed + c, std::string_view(config.charset) == "gbk");
    for (std::size_t i = c; i < texts; i += std::size(configs)) {
      const std::string q = generate.query();
      const std::optional<Answer> expected = predicted(q, settings, config.escapes);
      if (!expected) continue;
      ++checked;
      const Answer got = ask(mysql, q);
      if (got == *expected) continue;
      if (++failures <= 5)
        ADD_FAILURE() << "seed " << seed << " (ADOMYSQL_DIFF_SEED), " << config.charset
                      << (config.escapes ? ", escapes" : ", NO_BACKSLASH_ESCAPES") << "\ntext: " << shown(q)
                      << "\ntokenizer: " << shown(*expected) << "\nserver: " << shown(got)
                      << (got.error ? std::string(" (") + mysql_error(mysql) + ")" : "");
    }
  }
  // Most texts must be of a shape whose answer the reading predicts, or the test checks little.
  EXPECT_GT(checked, texts / 2) << "seed " << seed;
  std::printf("seed %llu: %zu of %zu texts checked, %zu disagreements\n", (unsigned long long)seed, checked, texts,
              failures);
  EXPECT_EQ(failures, 0u) << "seed " << seed;
}

}  // namespace
