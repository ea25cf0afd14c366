#include "connection/SecretRedaction.h"

#include <algorithm>
#include <cstdint>

#include <utility>
#include <vector>

#include "connection/sqltext/Text.h"
#include "connection/sqltext/Tokenizer.h"

namespace {

using sqltext::EqualsUpper;
using sqltext::Kind;
using sqltext::Tokenizer;

constexpr std::string_view kSecret = "<secret>";

bool endsWithPassword(std::string_view word) noexcept {
  static constexpr std::string_view kPassword = "PASSWORD";
  return word.size() >= kPassword.size() && EqualsUpper(word.substr(word.size() - kPassword.size()), kPassword);
}

bool isStringQuote(char c) noexcept { return c == '\'' || c == '"'; }

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// One pass over the statement, as the tokenizer reads it with the settings given, noting where
// the password literals are. Only the last two words or signs matter, with a few flags for the
// clauses that make a literal a password.
class Redactor {
 public:
  Redactor(std::string_view sql, const sqltext::Settings& settings) : sql_(sql), tk_(sql, settings) {}

  // The secrets' places, in order; *undecided (when given) tells whether some token's reading
  // depends on a setting that is not known.
  Ranges run(bool* undecided = nullptr) {
    sqltext::Token t;
    bool unknown = false;
    while (tk_.next(t)) {
      unknown = unknown || t.unknown;
      step(t);
    }
    if (undecided) *undecided = unknown;
    return std::move(secrets_);
  }

 private:
  enum class TokenKind : uint8_t { None, Word, Literal, Sign };
  struct Seen {
    TokenKind kind = TokenKind::None;
    std::string_view text;
  };

  void step(const sqltext::Token& t) {
    if (skipUntil_ > t.begin) return;  // part of a literal already taken
    switch (t.kind) {
      case Kind::Blank:
      case Kind::LineComment:
      case Kind::BlockComment:
      case Kind::SkippedExecutable:
      case Kind::Hint:
      case Kind::ExecutableOpen:  // its inside is read as a statement
      case Kind::ExecutableClose:
        return;
      case Kind::Quoted:
        if (t.quote == '`') {
          std::string_view name = t.text(sql_).substr(1);
          if (t.closed && !name.empty()) name.remove_suffix(1);
          return word(name);
        }
        return literal(t.begin, t.end);
      case Kind::Number:
        return literal(t.begin, t.end);
      case Kind::Word:
        return wordOrLiteral(t);
      case Kind::Sign:
        return sign(t);
    }
  }

  // The quoted text that follows the token just read, after `blanks` blanks or none: its end.
  // After an introducer, the text may be hexadecimal or binary (_utf8mb4 X'61', as Quote
  // writes a text it cannot leave as it is).
  std::size_t quotedAfter(bool blanks) const {
    Tokenizer at = tk_;
    sqltext::Token t;
    while (at.next(t)) {
      if (t.kind == Kind::Blank && blanks) continue;
      if (blanks && t.kind == Kind::Word && t.end - t.begin == 1 && t.end < sql_.size() && sql_[t.end] == '\'' &&
          (host::UpperChar(sql_[t.begin]) == 'X' || host::UpperChar(sql_[t.begin]) == 'B')) {
        blanks = false;
        continue;
      }
      return t.kind == Kind::Quoted && isStringQuote(t.quote) ? t.end : 0;
    }
    return 0;
  }

  void wordOrLiteral(const sqltext::Token& t) {
    const std::string_view text = t.text(sql_);
    // N'..', X'..', B'..': one literal with its prefix.
    if (text.size() == 1 && t.end < sql_.size() && sql_[t.end] == '\'' &&
        (host::UpperChar(text[0]) == 'N' || host::UpperChar(text[0]) == 'X' || host::UpperChar(text[0]) == 'B'))
      if (const std::size_t end = quotedAfter(false)) return literal(t.begin, end);
    // A character-set introducer belongs to the literal after it, blanks between allowed.
    if (text.front() == '_')
      if (const std::size_t end = quotedAfter(true)) return literal(t.begin, end);
    word(text);
  }

  void literal(std::size_t begin, std::size_t end) {
    const bool secret = isSecretHere();
    if (secret) secrets_.emplace_back(begin, end);
    skipUntil_ = end;
    push({TokenKind::Literal, {}});
    afterSecret_ = secret;
  }

  bool isSecretHere() const noexcept {
    if (secretParens_ > 0 || afterSecret_) return true;
    if (prev_.kind == TokenKind::Word && endsWithPassword(prev_.text)) return true;
    if (prev_.kind == TokenKind::Sign && prev_.text == "=") {
      if (prev2_.kind == TokenKind::Word && endsWithPassword(prev2_.text)) return true;
      if (setPassword_) return true;
    }
    if (identified_ && prev_.kind == TokenKind::Word &&
        (EqualsUpper(prev_.text, "BY") || EqualsUpper(prev_.text, "USING") || EqualsUpper(prev_.text, "AS")))
      return true;
    return false;
  }

  void word(std::string_view text) {
    if (EqualsUpper(text, "IDENTIFIED")) identified_ = true;
    if (wordsInStatement_ == 1 && EqualsUpper(text, "PASSWORD") && prev_.kind == TokenKind::Word &&
        EqualsUpper(prev_.text, "SET"))
      setPassword_ = true;
    ++wordsInStatement_;
    push({TokenKind::Word, text});
  }

  void sign(const sqltext::Token& t) {
    const char c = sql_[t.begin];
    std::string_view text = t.text(sql_);
    if (c == ':' && t.end < sql_.size() && sql_[t.end] == '=') {
      text = "=";  // := assigns like =
      skipUntil_ = t.end + 1;
    }
    if (c == '(') {
      if (secretParens_ > 0 || (prev_.kind == TokenKind::Word && endsWithPassword(prev_.text))) ++secretParens_;
    } else if (c == ')') {
      if (secretParens_ > 0) --secretParens_;
    } else if (c == ',' && secretParens_ == 0) {
      identified_ = false;
    } else if (c == ';') {
      identified_ = setPassword_ = false;
      secretParens_ = 0;
      wordsInStatement_ = 0;
    }
    push({TokenKind::Sign, text});
  }

  void push(Seen t) {
    prev2_ = prev_;
    prev_ = t;
    afterSecret_ = false;
  }

  std::string_view sql_;
  Tokenizer tk_;
  Ranges secrets_;
  std::size_t skipUntil_ = 0;
  Seen prev_, prev2_;
  bool identified_ = false;   // inside an IDENTIFIED clause, until "," or the statement's end
  bool setPassword_ = false;  // the statement is SET PASSWORD
  bool afterSecret_ = false;  // the last token was a password literal
  int wordsInStatement_ = 0;
  int secretParens_ = 0;  // depth inside the parentheses of PASSWORD(...)
};

// The secrets of every reading the settings left open: the backslash mode and ANSI_QUOTES each
// way, and each way for the rest (the server's version, a character set's blanks). What any
// reading takes for a password is hidden.
Ranges everyReading(std::string_view sql) {
  using namespace sqltext;
  Ranges all;
  const std::pair<Backslash, AnsiQuotes> quotes[] = {
      {Backslash::Escapes, AnsiQuotes::Off}, {Backslash::Escapes, AnsiQuotes::On}, {Backslash::Literal, AnsiQuotes::Off}};
  for (const auto& [backslash, ansi] : quotes) {
    for (const Lean lean : {Lean::Usual, Lean::Other}) {
      Settings settings;
      settings.backslash = backslash;
      settings.ansiQuotes = ansi;
      settings.lean = lean;
      const Ranges some = Redactor(sql, settings).run();
      all.insert(all.end(), some.begin(), some.end());
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace

bool MayHoldSecret(std::string_view sql) noexcept {
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char u = host::UpperChar(sql[i]);
    if (u == 'P' && EqualsUpper(sql.substr(i, 8), "PASSWORD")) return true;
    if (u == 'I' && EqualsUpper(sql.substr(i, 10), "IDENTIFIED")) return true;
  }
  return false;
}

std::string RedactSecrets(std::string_view sql) {
  if (!MayHoldSecret(sql)) return std::string(sql);
  bool undecided = false;
  Ranges secrets = Redactor(sql, sqltext::Settings{}).run(&undecided);
  if (undecided) secrets = everyReading(sql);
  // Overlapping places (from readings that differ) become one.
  std::string out;
  out.reserve(sql.size());
  std::size_t copied = 0;
  for (std::size_t k = 0; k < secrets.size();) {
    const std::size_t begin = secrets[k].first;
    std::size_t end = secrets[k].second;
    for (++k; k < secrets.size() && secrets[k].first < end; ++k) end = std::max(end, secrets[k].second);
    if (begin < copied) {  // inside what an earlier one hid
      copied = std::max(copied, end);
      continue;
    }
    out.append(sql.substr(copied, begin - copied));
    out.append(kSecret);
    copied = end;
  }
  out.append(sql.substr(copied));
  return out;
}
