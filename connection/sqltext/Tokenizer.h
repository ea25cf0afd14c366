#pragma once
// The one reader of SQL text's quotes and comments, for every piece of code that looks into a
// statement without running it (the placeholders of Execute, the ORDER BY rewrite, the query
// log's redaction, adosql's statement reader and browser). It cuts a text into tokens the way
// the server's lexer does, with the session's settings passed in; where a setting is unknown and
// the reading depends on it, the token says so, and the caller decides (refuse, or read it every
// way). Checked against a real server by tests/connection/SqlTokenizerServerTest.cpp.
//
// The server's rules, as MariaDB 10.11 reads them:
// - "#" and "--" open a line comment, "--" only before a blank or a control byte (0x00-0x1F,
//   0x7F) or at the end of the text. A byte past ASCII after "--" is a blank when the character
//   set's own table says so (latin1 0xA0 is, utf8mb4 and gbk have none). The comment ends before
//   the line break, or before a zero byte.
// - "/* ... */" ends at the first "*/": no nesting, quotes inside mean nothing.
// - "/*!" and "/*M!" (an upper-case M; "/*m!" is a plain comment) open an executable comment,
//   whose inside is statement text up to the "*/" read outside quotes. A version may follow:
//   five digits, and a sixth when one follows (MariaDB; MySQL reads five). MariaDB runs the
//   inside when the version is not above its own, except /*!50700 to /*!99999 (MySQL's), which
//   it never runs; MySQL runs /*! by version and takes /*M! for a plain comment. A comment that
//   is not run ends at the first "*/" outside one inner /* */. An executable comment opened
//   inside a running one runs too, and the first "*/" then closes both.
// - "/*+" opens an optimizer hint. MariaDB before 12 reads it as a plain comment; a server that
//   reads hints (MySQL) knows quoted names in it, so its end may lie elsewhere.
// - '...' and "..." end at the first quote that is not doubled; a backslash takes the byte after
//   it unless the session is in NO_BACKSLASH_ESCAPES mode. Under ANSI_QUOTES "..." is a name,
//   where a backslash is itself; the server does not report that mode. `...` ends at the first
//   backtick that is not doubled; a backslash is itself there.
// - A multi-byte character of the session's character set is taken whole wherever it stands,
//   in quotes, comments and names: the GBK character 0xBF 0x5C holds no backslash, 0x81 0x60 no
//   backtick.
//
// Tokens tile the text: every byte belongs to exactly one, in order. Nothing is allocated.
// Pure: safe from any thread; a Tokenizer itself is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ma_charset_info_st;  // MARIADB_CHARSET_INFO of <mariadb_ctype.h>

namespace sqltext {

// How the session reads a backslash in '...' and "...".
enum class Backslash : uint8_t {
  Escapes,  // the server's default: it takes the next byte
  Literal,  // NO_BACKSLASH_ESCAPES: a byte like any other
  Unknown,
};

// Whether "..." is a name (ANSI_QUOTES), where a backslash is itself. Only matters with escapes.
enum class AnsiQuotes : uint8_t { Off, On, Unknown };

enum class ServerKind : uint8_t { Unknown, MariaDB, MySQL };

struct Server {
  ServerKind kind = ServerKind::Unknown;
  // As the server reports it (MariaDB 10.11.2 is 101102); 0 when unknown. A MariaDB server of
  // unknown version is taken to be 10.0 or later.
  uint32_t version = 0;
};

// Which reading a token takes when the setting that decides it is unknown. The token is marked
// unknown either way; Other lets a caller that must cover every reading (the redaction) read the
// text a second time.
enum class Lean : uint8_t {
  Usual,  // backslash escapes, "..." a string, an executable comment runs, a hint is a plain
          // comment, "--" before a byte past ASCII is no comment
  Other,  // no escapes, "..." a name, an executable comment is skipped, a hint ends where a
          // quote-aware reader ends it, "--" before a byte past ASCII is a comment
};

struct Settings {
  Backslash backslash = Backslash::Unknown;
  AnsiQuotes ansiQuotes = AnsiQuotes::Unknown;
  // The session's character set (mariadb_get_charset_by_name); null: single bytes, table unknown.
  const ma_charset_info_st* charset = nullptr;
  Server server;
  Lean lean = Lean::Usual;
};

enum class Kind : uint8_t {
  Blank,              // a run of blanks (space, tab, line breaks, \v, \f)
  LineComment,        // "# ..." or "-- ...", up to (not with) its line break
  BlockComment,       // "/* ... */"
  SkippedExecutable,  // "/*!NNNNN ... */" or "/*M!NNNNNN ... */" that the server does not run
  Hint,               // "/*+ ... */"
  ExecutableOpen,     // "/*!", "/*M!", with their version: what follows is statement text
  ExecutableClose,    // the "*/" that ends the running executable comment(s)
  Quoted,             // '...', "..." or `...`, quotes included
  Word,               // a name or keyword: letters, digits, _, $, bytes past ASCII
  Number,             // starts with a digit, or "." and a digit
  Sign,               // any other single byte: ( ) , ; ? = . @ * and so on
};

// Why a token's reading is not certain: the setting it depends on.
enum Unknown : uint8_t {
  kBackslash = 1,   // '...' or "..." ends elsewhere with escapes than without
  kAnsiQuotes = 2,  // "..." ends elsewhere as a name than as a string
  kServer = 4,      // whether an executable comment runs, or where a hint ends
  kCharset = 8,     // "--" before a byte past ASCII
};

struct Token {
  Kind kind = Kind::Sign;
  uint8_t unknown = 0;  // Unknown bits; 0 when every reading agrees
  char quote = 0;       // Quoted: the quote
  bool closed = true;   // Quoted and comments: false when the text ends first
  bool resumed = false;  // the first token after a resume inside a quote or comment
  std::size_t begin = 0, end = 0;

  std::string_view text(std::string_view s) const noexcept { return s.substr(begin, end - begin); }
  bool isComment() const noexcept {
    return kind == Kind::LineComment || kind == Kind::BlockComment || kind == Kind::SkippedExecutable ||
           kind == Kind::Hint;
  }
  // Blanks and comments: what the server skips. Executable openers and closers are not gaps.
  bool isGap() const noexcept { return kind == Kind::Blank || isComment(); }
};

// Where a text stands between tokens, to go on in another text (the next line of a script).
struct State {
  enum class In : uint8_t { Code, Quote, BlockComment, Skipped, Hint };
  In in = In::Code;
  char quote = 0;          // In::Quote
  uint8_t inner = 0;       // In::Skipped: an inner /* */ is open
  bool executable = false;  // inside a running executable comment
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text, const Settings& settings = {}, State state = {}) noexcept
      : s_(text), settings_(settings), state_(state) {}

  // The next token; false at the end of the text.
  bool next(Token& token) noexcept;

  // Where the next token starts, and the state there.
  std::size_t position() const noexcept { return pos_; }
  const State& state() const noexcept { return state_; }

  // The length of the character at pos: a multi-byte one of the character set whole, else 1.
  std::size_t charLength(std::size_t pos) const noexcept;

 private:
  void code(Token& t) noexcept;
  void quoted(Token& t, char quote, std::size_t from) noexcept;
  void slashStar(Token& t) noexcept;
  void skipped(Token& t, std::size_t from, uint8_t inner) noexcept;
  void hint(Token& t, std::size_t from) noexcept;
  void plainComment(Token& t, std::size_t from) noexcept;
  bool dashesOpenComment(Token& t) noexcept;
  // Past the quote that closes a quoted text read from `from`, or npos.
  std::size_t quoteEnd(std::size_t from, char quote, bool escapes) const noexcept;
  std::size_t wordEnd(std::size_t from) const noexcept;

  std::string_view s_;
  Settings settings_;
  State state_;
  std::size_t pos_ = 0;
};

// Whether a statement whose first token (after blanks and comments) is this one is a query,
// which can be run again and re-sorted: SELECT, WITH, VALUES, TABLE, or "(".
bool OpensQuery(const Token& token, std::string_view text) noexcept;

// The value the server makes of a quoted text that `tokens` read from `text`: doubled quotes
// taken as one and, with `escapes` (never between backticks), a backslash's escape read as the
// server reads it (\n, \t, \0 ...; \% and \_ keep their backslash). Multi-byte characters are
// taken whole, as the tokenizer reads them.
std::string QuotedValue(const Tokenizer& tokens, std::string_view text, const Token& token, bool escapes);

// The character set by its name, as the client library knows it; null when it does not.
const ma_charset_info_st* CharsetByName(const char* name) noexcept;

}  // namespace sqltext
