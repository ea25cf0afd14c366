#include "connection/SecretRedaction.h"

#include <cstdint>

#include "connection/SqlText.h"

namespace {

using sqltext::EqualsUpper;
using sqltext::IsSpace;
using sqltext::IsWordChar;
using sqltext::QuotedEnd;

constexpr std::string_view kSecret = "<secret>";

bool endsWithPassword(std::string_view word) noexcept {
  static constexpr std::string_view kPassword = "PASSWORD";
  return word.size() >= kPassword.size() && EqualsUpper(word.substr(word.size() - kPassword.size()), kPassword);
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isQuote(char c) noexcept { return c == '\'' || c == '"'; }

// One pass over the statement. Only the last two words or signs matter, with a few flags for
// the clauses that make a literal a password.
class Redactor {
 public:
  explicit Redactor(std::string_view sql) : sql_(sql) { out_.reserve(sql.size()); }

  std::string run() {
    while (i_ < sql_.size()) step();
    return std::move(out_);
  }

 private:
  enum class Kind : uint8_t { None, Word, Literal, Sign };
  struct Token {
    Kind kind = Kind::None;
    std::string_view text;
  };

  void step() {
    const char c = sql_[i_];
    if (IsSpace(c)) return copy(i_ + 1);
    if (c == '#') return copy(lineEnd());
    if (c == '-' && at("--") && (i_ + 2 == sql_.size() || static_cast<unsigned char>(sql_[i_ + 2]) <= ' '))
      return copy(lineEnd());
    if (c == '/' && at("/*")) return comment();
    if (c == '*' && at("*/") && inExecutable_) {
      inExecutable_ = false;
      return copy(i_ + 2);
    }
    if (isQuote(c)) return literal(i_, QuotedEnd(sql_, i_));
    if (c == '`') {
      const std::size_t end = QuotedEnd(sql_, i_);
      const std::string_view name =
          sql_.substr(i_ + 1, end - i_ - 1 - (end > i_ + 1 && sql_[end - 1] == '`'));
      copy(end);
      return word(name);
    }
    if (IsWordChar(c)) return wordOrLiteral();
    sign();
  }

  bool at(std::string_view s) const noexcept { return sql_.substr(i_, s.size()) == s; }
  std::size_t lineEnd() const noexcept {
    const std::size_t end = sql_.find('\n', i_);
    return end == std::string_view::npos ? sql_.size() : end;
  }
  void copy(std::size_t end) {
    out_.append(sql_.substr(i_, end - i_));
    i_ = end;
  }

  // A comment is skipped like a blank; an executable one is opened and its inside read.
  void comment() {
    std::size_t j = i_ + 2;
    if (j < sql_.size() && host::UpperChar(sql_[j]) == 'M' && j + 1 < sql_.size() && sql_[j + 1] == '!') ++j;
    if (j < sql_.size() && sql_[j] == '!' && !inExecutable_) {
      ++j;
      while (j < sql_.size() && isDigit(sql_[j])) ++j;
      inExecutable_ = true;
      return copy(j);
    }
    const std::size_t close = sql_.find("*/", i_ + 2);
    copy(close == std::string_view::npos ? sql_.size() : close + 2);
  }

  void wordOrLiteral() {
    std::size_t end = i_;
    while (end < sql_.size() && IsWordChar(sql_[end])) ++end;
    const std::string_view text = sql_.substr(i_, end - i_);
    // N'..', X'..', B'..': one literal with its prefix.
    if (text.size() == 1 && end < sql_.size() && sql_[end] == '\'' &&
        (host::UpperChar(text[0]) == 'N' || host::UpperChar(text[0]) == 'X' ||
         host::UpperChar(text[0]) == 'B'))
      return literal(i_, QuotedEnd(sql_, end));
    // A character-set introducer belongs to the literal after it, blanks between allowed.
    if (text.front() == '_') {
      std::size_t next = end;
      while (next < sql_.size() && IsSpace(sql_[next])) ++next;
      if (next < sql_.size() && isQuote(sql_[next])) return literal(i_, QuotedEnd(sql_, next));
    }
    if (isDigit(text.front())) return literal(i_, end);
    copy(end);
    word(text);
  }

  void literal(std::size_t begin, std::size_t end) {
    const bool secret = isSecretHere();
    if (secret)
      out_.append(kSecret);
    else
      out_.append(sql_.substr(begin, end - begin));
    i_ = end;
    push({Kind::Literal, {}});
    afterSecret_ = secret;
  }

  bool isSecretHere() const noexcept {
    if (secretParens_ > 0 || afterSecret_) return true;
    if (prev_.kind == Kind::Word && endsWithPassword(prev_.text)) return true;
    if (prev_.kind == Kind::Sign && prev_.text == "=") {
      if (prev2_.kind == Kind::Word && endsWithPassword(prev2_.text)) return true;
      if (setPassword_) return true;
    }
    if (identified_ && prev_.kind == Kind::Word &&
        (EqualsUpper(prev_.text, "BY") || EqualsUpper(prev_.text, "USING") || EqualsUpper(prev_.text, "AS")))
      return true;
    return false;
  }

  void word(std::string_view text) {
    if (EqualsUpper(text, "IDENTIFIED")) identified_ = true;
    if (wordsInStatement_ == 1 && EqualsUpper(text, "PASSWORD") && prev_.kind == Kind::Word &&
        EqualsUpper(prev_.text, "SET"))
      setPassword_ = true;
    ++wordsInStatement_;
    push({Kind::Word, text});
  }

  void sign() {
    const char c = sql_[i_];
    std::size_t end = i_ + 1;
    std::string_view text = sql_.substr(i_, 1);
    if (c == ':' && end < sql_.size() && sql_[end] == '=') {
      text = "=";  // := assigns like =
      ++end;
    }
    if (c == '(') {
      if (secretParens_ > 0 || (prev_.kind == Kind::Word && endsWithPassword(prev_.text))) ++secretParens_;
    } else if (c == ')') {
      if (secretParens_ > 0) --secretParens_;
    } else if (c == ',' && secretParens_ == 0) {
      identified_ = false;
    } else if (c == ';') {
      identified_ = setPassword_ = false;
      secretParens_ = 0;
      wordsInStatement_ = 0;
    }
    copy(end);
    push({Kind::Sign, text});
  }

  void push(Token t) {
    prev2_ = prev_;
    prev_ = t;
    afterSecret_ = false;
  }

  std::string_view sql_;
  std::string out_;
  std::size_t i_ = 0;
  Token prev_, prev2_;
  bool inExecutable_ = false;  // inside /*! ... */: read as the statement
  bool identified_ = false;    // inside an IDENTIFIED clause, until "," or the statement's end
  bool setPassword_ = false;   // the statement is SET PASSWORD
  bool afterSecret_ = false;   // the last token was a password literal
  int wordsInStatement_ = 0;
  int secretParens_ = 0;  // depth inside the parentheses of PASSWORD(...)
};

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
  return Redactor(sql).run();
}
