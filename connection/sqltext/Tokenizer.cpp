#include "connection/sqltext/Tokenizer.h"

#include <mysql.h>
#include <mariadb_ctype.h>

#include <cstring>

#include "connection/sqltext/Text.h"

namespace sqltext {

namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether the server may run an executable comment, and how long its opener is.
enum class Run : uint8_t { Yes, No, Unknown };

struct Reading {
  Run run = Run::Yes;
  std::size_t digits = 0;  // the version's digits, part of the opener when it runs
  bool plain = false;      // not an executable comment at all (/*M! on MySQL)

  bool operator==(const Reading&) const = default;
};

struct Version {
  bool five = false, six = false;  // five digits follow the opener; and a sixth
  uint32_t v5 = 0, v6 = 0;
};

Reading mariaDbReading(bool mariaSyntax, const Version& v, uint32_t serverVersion) noexcept {
  if (!v.five) return {Run::Yes, 0, false};
  const std::size_t digits = v.six ? 6 : 5;
  const uint32_t version = v.six ? v.v6 : v.v5;
  // MySQL's own versions, whose syntax MariaDB may not know.
  if (!mariaSyntax && version >= 50700 && version <= 99999) return {Run::No, digits, false};
  if (serverVersion != 0) return {version <= serverVersion ? Run::Yes : Run::No, digits, false};
  return {version < 100000 ? Run::Yes : Run::Unknown, digits, false};
}

// The opener always takes five digits here, even when a sixth follows. With the server version
// unknown, a version below 50700 runs and any other is Unknown.
Reading mySqlReading(bool mariaSyntax, const Version& v, uint32_t serverVersion) noexcept {
  if (mariaSyntax) return {Run::No, 0, true};
  if (!v.five) return {Run::Yes, 0, false};
  Run run = serverVersion != 0 ? (v.v5 <= serverVersion ? Run::Yes : Run::No)
                               : (v.v5 < 50700 ? Run::Yes : Run::Unknown);
  // MySQL reads five digits; whether a sixth is still part of the version has changed with its
  // releases, so such a comment is not read with certainty.
  if (v.six) run = Run::Unknown;
  return {run, 5, false};
}

Reading readingFor(bool mariaSyntax, const Version& v, const Server& server) noexcept {
  switch (server.kind) {
    case ServerKind::MariaDB:
      return mariaDbReading(mariaSyntax, v, server.version);
    case ServerKind::MySQL:
      return mySqlReading(mariaSyntax, v, server.version);
    case ServerKind::Unknown:
      break;
  }
  const Reading maria = mariaDbReading(mariaSyntax, v, 0);
  if (maria.run != Run::Unknown && maria == mySqlReading(mariaSyntax, v, 0)) return maria;
  return {Run::Unknown, maria.digits, false};
}

// What "--" before a byte past ASCII is, by the character set's own table: 0 no blank, 1 a blank,
// 2 unknown. The sets named here were checked against the server.
int highByteBlank(const MARIADB_CHARSET_INFO* charset, unsigned char b) noexcept {
  // Without a set or its name the byte's meaning is unknown (2).
  if (!charset || !charset->csname) return 2;
  const char* name = charset->csname;
  // These sets have no blank past ASCII; latin1 has only 0xA0; any other set is left to the
  // caller's lean.
  for (const char* none : {"utf8mb4", "utf8mb3", "utf8", "gbk", "binary"})
    if (std::strcmp(name, none) == 0) return 0;
  if (std::strcmp(name, "latin1") == 0) return b == 0xA0 ? 1 : 0;
  return 2;
}

}  // namespace

// Single-byte sets, sets with no validator and ASCII bytes give 1. A byte that mb_valid does not
// accept as the start of a multi-byte character (0 or 1) also counts as 1, so a stray lead byte
// never stalls a loop.
std::size_t Tokenizer::charLength(std::size_t pos) const noexcept {
  const MARIADB_CHARSET_INFO* cs = settings_.charset;
  if (!cs || cs->char_maxlen < 2 || !cs->mb_valid || static_cast<unsigned char>(s_[pos]) < 0x80) return 1;
  const unsigned n = cs->mb_valid(s_.data() + pos, s_.data() + s_.size());
  return n > 1 ? n : 1;
}

// The multi-byte check comes first, so a trailing byte such as GBK's 0x5C is never taken for a
// backslash or a quote. A backslash skips itself and the next byte; a doubled quote is skipped as
// a pair. The result is the index just past the closing quote, or npos when the text ends first.
std::size_t Tokenizer::quoteEnd(std::size_t from, char quote, bool escapes) const noexcept {
  for (std::size_t j = from; j < s_.size();) {
    if (const std::size_t n = charLength(j); n > 1) {
      j += n;
    } else if (escapes && s_[j] == '\\') {
      j += 2;
    } else if (s_[j] != quote) {
      ++j;
    } else if (j + 1 < s_.size() && s_[j + 1] == quote) {
      j += 2;
    } else {
      return j + 1;
    }
  }
  return npos;
}

std::size_t Tokenizer::wordEnd(std::size_t from) const noexcept {
  std::size_t j = from;
  while (j < s_.size() && IsWordChar(s_[j])) j += charLength(j);
  // The loop can step past the end only by whole characters, which charLength bounds by the text;
  // the result is clamped to the size either way.
  return j < s_.size() ? j : s_.size();
}

bool Tokenizer::next(Token& t) noexcept {
  if (pos_ >= s_.size()) return false;
  // Reset the token so flags such as unknown, closed and resumed never carry over from the
  // previous call.
  t = Token{};
  t.begin = pos_;
  switch (state_.in) {
    case State::In::Code:
      code(t);
      break;
    case State::In::Quote:
      // Resuming inside a quote: the opening quote lies in the earlier text, so reading starts
      // right at pos_.
      quoted(t, state_.quote, pos_);
      t.resumed = true;
      break;
    case State::In::BlockComment:
      plainComment(t, pos_);
      t.resumed = true;
      break;
    case State::In::Skipped:
      skipped(t, pos_, state_.inner);
      t.resumed = true;
      break;
    case State::In::Hint:
      // plainComment sets the state to BlockComment when the hint stays open, so it is put back to
      // Hint for the next text.
      plainComment(t, pos_);
      t.kind = Kind::Hint;
      if (!t.closed) state_.in = State::In::Hint;
      t.resumed = true;
      break;
  }
  // Tokens tile the text, so the next one starts exactly where this one ended.
  pos_ = t.end;
  return true;
}

void Tokenizer::code(Token& t) noexcept {
  const std::size_t i = t.begin;
  const char c = s_[i];
  const char next = i + 1 < s_.size() ? s_[i + 1] : '\0';
  if (IsSpace(c)) {
    std::size_t j = i + 1;
    while (j < s_.size() && IsSpace(s_[j])) ++j;
    t.kind = Kind::Blank;
    t.end = j;
    return;
  }
  // The "--" test runs only after both dashes are seen, and it may mark the token with kCharset.
  if (c == '#' || (c == '-' && next == '-' && dashesOpenComment(t))) {
    // Up to the line break; a zero byte ends the server's reading of a line comment too.
    std::size_t j = i + 1;
    while (j < s_.size() && s_[j] != '\n' && s_[j] != '\0') ++j;
    t.kind = Kind::LineComment;
    t.end = j;
    return;
  }
  if (c == '/' && next == '*') return slashStar(t);
  if (c == '*' && next == '/' && state_.executable) {
    t.kind = Kind::ExecutableClose;
    t.end = i + 2;
    state_.executable = false;
    return;
  }
  if (c == '\'' || c == '"' || c == '`') return quoted(t, c, i + 1);
  // Example: "1e-5" is one number, since "-" follows "e" and precedes a digit; in "1-5" the "-"
  // follows "1", so the number ends there and "-" becomes a Sign.
  if (isDigit(c) || (c == '.' && isDigit(next))) {
    // Digits, letters (0x1F, 1e5, 2abc, which the server may take for a name), a point, and the
    // sign of an exponent.
    std::size_t j = i + 1;
    while (j < s_.size()) {
      const char d = s_[j];
      if (IsWordChar(d) || d == '.') {
        j += charLength(j);
      } else if ((d == '+' || d == '-') && (s_[j - 1] == 'e' || s_[j - 1] == 'E') && j + 1 < s_.size() &&
                 isDigit(s_[j + 1])) {
        ++j;
      } else {
        break;
      }
    }
    t.kind = Kind::Number;
    t.end = j < s_.size() ? j : s_.size();
    return;
  }
  // A byte past ASCII counts as a word character, so a multi-byte name starts a Word here and not
  // a Sign.
  if (IsWordChar(c)) {
    t.kind = Kind::Word;
    t.end = wordEnd(i);
    return;
  }
  t.kind = Kind::Sign;
  t.end = i + 1;
}

// At "--": whether it opens a comment. Where only the character set's table knows, the token
// is marked and the lean decides.
bool Tokenizer::dashesOpenComment(Token& t) noexcept {
  // At the end of the text, or before a blank or control byte, the dashes open a comment; before a
  // printable ASCII byte ("--1") they are two Signs. A byte past ASCII goes to the set's table,
  // and when that table is unknown the token gets kCharset and lean Other reads a comment.
  const std::size_t at = t.begin + 2;
  if (at == s_.size()) return true;
  const unsigned char b = static_cast<unsigned char>(s_[at]);
  if (b <= 0x20 || b == 0x7F) return true;
  if (b < 0x80) return false;
  const int blank = highByteBlank(settings_.charset, b);
  if (blank != 2) return blank == 1;
  t.unknown |= kCharset;
  return settings_.lean == Lean::Other;
}

void Tokenizer::quoted(Token& t, char quote, std::size_t from) noexcept {
  t.kind = Kind::Quoted;
  t.quote = quote;
  std::size_t end;
  // Backticks never take escapes in any mode.
  if (quote == '`') {
    end = quoteEnd(from, quote, false);
  } else {
    // Which readings are possible: with escapes, without.
    const Backslash bs = settings_.backslash;
    const AnsiQuotes ansi = quote == '"' ? settings_.ansiQuotes : AnsiQuotes::Off;
    // mayEscape: some possible reading takes escapes; mayNot: some possible reading does not.
    // Example: 'a\'b' with the backslash mode unknown ends after "b'" with escapes but after "a\'"
    // without, so the token gets kBackslash and lean Usual takes the escaped end.
    const bool mayEscape = bs != Backslash::Literal && ansi != AnsiQuotes::On;
    const bool mayNot = bs != Backslash::Escapes || ansi != AnsiQuotes::Off;
    if (mayEscape && mayNot) {
      const std::size_t escaped = quoteEnd(from, quote, true);
      const std::size_t literal = quoteEnd(from, quote, false);
      if (escaped != literal) {
        if (bs == Backslash::Unknown) t.unknown |= kBackslash;
        if (ansi == AnsiQuotes::Unknown && bs != Backslash::Literal) t.unknown |= kAnsiQuotes;
      }
      end = settings_.lean == Lean::Usual ? escaped : literal;
    } else {
      // Only one reading is possible, so no flag is set.
      end = quoteEnd(from, quote, mayEscape);
    }
  }
  // An unclosed quote runs to the end of the text and leaves the state In::Quote with its quote,
  // for the next text.
  if (end == npos) {
    t.end = s_.size();
    t.closed = false;
    state_.in = State::In::Quote;
    state_.quote = quote;
  } else {
    t.end = end;
    state_.in = State::In::Code;
  }
}

void Tokenizer::slashStar(Token& t) noexcept {
  const std::size_t i = t.begin;
  const char c2 = i + 2 < s_.size() ? s_[i + 2] : '\0';
  const bool mariaSyntax = c2 == 'M' && i + 3 < s_.size() && s_[i + 3] == '!';
  if (c2 == '+') return hint(t, i + 2);
  if (c2 != '!' && !mariaSyntax) return plainComment(t, i + 2);

  const std::size_t body = i + (mariaSyntax ? 4 : 3);
  Version v;
  std::size_t digits = 0;
  while (digits < 6 && body + digits < s_.size() && isDigit(s_[body + digits])) ++digits;
  for (std::size_t k = 0; k < digits; ++k) {
    const uint32_t d = uint32_t(s_[body + k] - '0');
    if (k < 5) v.v5 = v.v5 * 10 + d;
    v.v6 = v.v6 * 10 + d;
  }
  v.five = digits >= 5;
  v.six = digits == 6;

  const Reading reading = readingFor(mariaSyntax, v, settings_.server);
  if (reading.plain) return plainComment(t, i + 2);
  bool runs = reading.run == Run::Yes;
  if (reading.run == Run::Unknown) {
    t.unknown |= kServer;
    runs = settings_.lean == Lean::Usual;
  }
  // A comment that does not run is skipped from its body, version digits included.
  if (!runs) return skipped(t, body, 0);
  // One inside another: MariaDB runs it as well, and the first "*/" closes both.
  if (state_.executable && settings_.server.kind != ServerKind::MariaDB) t.unknown |= kServer;
  t.kind = Kind::ExecutableOpen;
  // The opener includes the version digits only when there are at least five; shorter digit runs
  // stay statement text.
  t.end = body + reading.digits;
  state_.executable = true;
}

void Tokenizer::plainComment(Token& t, std::size_t from) noexcept {
  t.kind = Kind::BlockComment;
  const std::size_t close = s_.find("*/", from);
  if (close == npos) {
    t.end = s_.size();
    t.closed = false;
    state_.in = State::In::BlockComment;
  } else {
    t.end = close + 2;
    state_.in = State::In::Code;
  }
}

// The server skips such a comment byte by byte up to its "*/", allowing one inner /* */.
void Tokenizer::skipped(Token& t, std::size_t from, uint8_t inner) noexcept {
  t.kind = Kind::SkippedExecutable;
  for (std::size_t j = from; j + 1 < s_.size();) {
    if (!inner && s_[j] == '/' && s_[j + 1] == '*') {
      inner = 1;
      j += 2;
    } else if (s_[j] == '*' && s_[j + 1] == '/') {
      j += 2;
      if (!inner) {
        t.end = j;
        state_.in = State::In::Code;
        return;
      }
      inner = 0;
    } else {
      ++j;
    }
  }
  t.end = s_.size();
  t.closed = false;
  state_.in = State::In::Skipped;
  state_.inner = inner;
}

void Tokenizer::hint(Token& t, std::size_t from) noexcept {
  // The plain reading comes first; it is the result unless a quote-aware reading ends elsewhere.
  plainComment(t, from);
  t.kind = Kind::Hint;
  if (!t.closed) state_.in = State::In::Hint;
  const Server& server = settings_.server;
  // A known MariaDB server before 12 reads the hint as a plain comment, so nothing more is needed.
  if (server.kind == ServerKind::MariaDB && server.version != 0 && server.version < 120000) return;
  // A reader of hints skips quoted names in them: where that ends the hint elsewhere, the
  // server decides.
  std::size_t end = npos;
  for (std::size_t j = from; j < s_.size();) {
    const char c = s_[j];
    if (c == '\'' || c == '"' || c == '`') {
      j = quoteEnd(j + 1, c, false);
      if (j == npos) break;
    } else if (c == '*' && j + 1 < s_.size() && s_[j + 1] == '/') {
      end = j + 2;
      break;
    } else {
      ++j;
    }
  }
  if (end == (t.closed ? t.end : npos)) return;
  t.unknown |= kServer;
  // Lean Usual keeps the plain reading; Other takes the quote-aware end and its state.
  if (settings_.lean == Lean::Usual) return;
  t.closed = end != npos;
  t.end = t.closed ? end : s_.size();
  state_.in = t.closed ? State::In::Code : State::In::Hint;
}

bool OpensQuery(const Token& token, std::string_view text) noexcept {
  // A Sign is a single byte, so its first byte is the whole token.
  if (token.kind == Kind::Sign) return text[token.begin] == '(';
  if (token.kind != Kind::Word) return false;
  const std::string_view word = token.text(text);
  for (const std::string_view query : {"SELECT", "WITH", "VALUES", "TABLE"})
    if (EqualsUpper(word, query)) return true;
  return false;
}

const ma_charset_info_st* CharsetByName(const char* name) noexcept {
  // A null name yields null without asking the client library.
  return name ? mariadb_get_charset_by_name(name) : nullptr;
}

std::string QuotedValue(const Tokenizer& tokens, std::string_view text, const Token& token, bool escapes) {
  escapes = escapes && token.quote != '`';
  // The value starts after the opening quote and ends before a closing quote when there is one.
  const std::size_t end = token.closed ? token.end - 1 : token.end;
  std::string out;
  for (std::size_t j = token.begin + 1; j < end;) {
    const std::size_t n = tokens.charLength(j);
    if (n > 1) {
      out.append(text.substr(j, n));
      j += n;
    } else if (escapes && text[j] == '\\' && j + 1 < end) {
      const char c = text[j + 1];
      switch (c) {
        case '0': out += '\0'; break;
        case 'b': out += '\b'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'Z': out += '\x1a'; break;
        case '%':
        case '_':
          out += '\\';
          out += c;
          break;
        default: out += c;
      }
      j += 2;
    } else if (text[j] == token.quote && j + 1 < end) {
      out += text[j];
      j += 2;
    } else {
      out += text[j++];
    }
  }
  return out;
}

}  // namespace sqltext
