// The ORDER BY rewrite on any text and order, raw or built from SQL pieces.
// - It refuses exactly what it must: an order that could reach beyond its clause, a text that is
//   not a query or holds a second statement; otherwise it refuses only a text with an executable
//   comment, whose cuts it may not be able to make soundly.
// - A text without a clause of its own comes back whole with the new clause inserted at one place
//   (unchanged when the order is empty); a text with one keeps what stands before the clause and
//   a piece of its end. The clause is never put inside a comment that the text leaves open at
//   that place, and a kept marker never ends up in one either.
// - A row limit of the statement itself (LIMIT, OFFSET n ROWS, FETCH FIRST|NEXT at the top
//   level) after the clause, or anywhere when there is none, is kept with all that follows it,
//   as statement text and not in a comment.
// - In a session with escapes it reads as below; with the mode unknown it answers the same,
//   unless a quoted text's end depends on the mode, and then it refuses.
// The reading of quotes and comments here is a separate, character-by-character one, so that the
// two readings check each other; it reads with backslash escapes. Where the shared tokenizer
// marks a reading as depending on what is not known ("..." under ANSI_QUOTES, "--" before a byte
// past ASCII, a hint with quotes), the rewrite must refuse, and no more is checked.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "connection/sqltext/Tokenizer.h"
#include "server/OrderByRewrite.h"

namespace {

constexpr std::string_view kClause = " ORDER BY ";
constexpr std::size_t kNone = std::string_view::npos;

// clang-format off
const char* const kPieces[] = {
    " ", "  ", "\n", "\t", "\r\n", "ORDER", "order", "BY", "by", "ORDER BY", " ORDER BY ", "LIMIT", " limit 1",
    "PROCEDURE", "FOR", "UPDATE", " for update", " LOCK IN SHARE MODE", "lock", "in", "share", "mode", "(", ")",
    "'", "\"", "`", "\\", "''", "--", "-- ", "-", "#", "/*", "*/", "/*!50000 ", "SELECT * FROM t", "x", "1", "_",
    "\xc3\xa9", ",", ".", "@", "\x01", "\x7f", "=",
    // Row limits, the other trailing clauses, executable comments, statements that are no query.
    "OFFSET", " OFFSET 2 ROWS", "ROWS", "row", "FETCH", " FETCH FIRST 2 ROWS ONLY", "next", "first", "?", "INTO",
    " INTO @v", "FROM", "SHARE", " FOR SHARE", ";", "/*!", "/*M!", "/*!50100 ", "/*M!100500 ", "/*!99999 ",
    "/*!80000", "/*m!", "/*!1", "SELECT", "select", "WITH", "VALUES", "TABLE", "CALL",
    "INSERT INTO t VALUES (1) RETURNING", "DELETE", " EXAMINED ", "/**/",
};
// clang-format on

const char* const kOrders[] = {"name DESC", "x",  "f(a, 'b;c')", "a -- b",    "a--b", "a /* b */",
                               "a; b",      "(a", "a)",          "'\\' -- '", "`a`"};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         u >= 0x80;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
bool dashComment(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && s[i] == '-' && s[i + 1] == '-' &&
         (i + 2 == s.size() || static_cast<unsigned char>(s[i + 2]) <= ' ' || s[i + 2] == '\x7f');
}

// Code is statement text, the inside of an executable comment that runs included; Edge is the
// opener or closer of such a comment; Block is a comment the server skips.
enum Mode : char { Code, Quoted, Line, Block, Edge };

struct Reading {
  std::vector<Mode> at;         // the mode at each position, the last entry at the end
  std::vector<int> executable;  // the executable comment (1, 2, ...) each position is in, or 0
  std::vector<bool> byVersion;  // per executable comment: runs only on servers of its version
  bool nestedOpener = false;    // an executable comment opened inside another
  bool hasExecutable() const { return byVersion.size() > 1; }
};

// MariaDB's reading: /*! and /*M! comments run unless /*!NNNNN names a version from 50700 to
// 99999; those skip one level of nested comments.
Reading read(std::string_view s) {
  Reading r;
  r.at.assign(s.size() + 1, Code);
  r.executable.assign(s.size() + 1, 0);
  r.byVersion.push_back(false);
  Mode mode = Code;
  char quote = 0;
  int inside = 0;  // the executable comment we are in
  int nested = 0;  // in a skipped executable comment: 1, and 2 inside a comment nested in it
  std::size_t i = 0;
  auto mark = [&](std::size_t count, Mode m) {
    for (std::size_t k = 0; k < count && i < s.size(); ++k) {
      r.executable[i] = inside;
      r.at[i++] = m;
    }
  };
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    switch (mode) {
      case Code:
        if (c == '\'' || c == '"' || c == '`') {
          quote = c;
          mark(1, mode = Quoted);
        } else if (c == '#') {
          mark(1, mode = Line);
        } else if (dashComment(s, i)) {
          mark(2, mode = Line);
        } else if (inside && c == '*' && next == '/') {
          mark(2, Edge);
          inside = 0;
        } else if (c == '/' && next == '*') {
          const bool maria = i + 3 < s.size() && s[i + 2] == 'M' && s[i + 3] == '!';
          const bool mysql = i + 2 < s.size() && s[i + 2] == '!';
          std::size_t len = maria ? 4 : 3;
          long version = -1;
          if (maria || mysql) {
            std::size_t digits = 0;
            while (i + len + digits < s.size() && isDigit(s[i + len + digits])) ++digits;
            if (digits >= 5) {
              digits = digits > 6 ? 6 : digits;
              version = std::stol(std::string(s.substr(i + len, digits)));
              len += digits;
            }
          }
          if ((maria || mysql) && !maria && version >= 50700 && version <= 99999) {
            mark(len, mode = Block);
            nested = 1;
          } else if ((maria || mysql) && !inside) {
            r.byVersion.push_back(version >= 100000);
            inside = int(r.byVersion.size()) - 1;
            mark(len, Edge);
          } else {
            // A plain comment, or an executable one inside another, which the rewrite refuses.
            r.nestedOpener = r.nestedOpener || maria || mysql;
            mark(2, mode = Block);
            nested = 0;
          }
        } else {
          mark(1, Code);
        }
        break;
      case Quoted:
        if (c == '\\' && quote != '`') {
          mark(2, Quoted);
        } else if (c == quote && next == quote) {
          mark(2, Quoted);
        } else if (c == quote) {
          mark(1, Quoted);
          mode = Code;
        } else {
          mark(1, Quoted);
        }
        break;
      case Line:
        // A zero byte ends the server's reading of a line comment, as a line break does.
        if (c == '\n' || c == '\0') mode = Code;
        mark(1, mode);
        break;
      case Block:
        if (c == '*' && next == '/') {
          mark(2, Block);
          if (nested == 2) {
            nested = 1;
          } else {
            mode = Code;
          }
        } else if (nested == 1 && c == '/' && next == '*') {
          mark(2, Block);
          nested = 2;
        } else {
          mark(1, Block);
        }
        break;
      case Edge:
        break;
    }
  }
  r.at[s.size()] = mode;
  r.executable[s.size()] = mode == Code ? inside : 0;
  return r;
}

bool wordAt(std::string_view s, std::size_t i, std::string_view upperWord) {
  if (s.size() - i < upperWord.size()) return false;
  for (std::size_t k = 0; k < upperWord.size(); ++k)
    if (upper(s[i + k]) != upperWord[k]) return false;
  return i + upperWord.size() == s.size() || !isWordChar(s[i + upperWord.size()]);
}

// Past blanks and skipped comments from pos, at least one of them, then the whole word
// upperWord: the position past it, or kNone.
std::size_t afterGap(std::string_view s, const Reading& r, std::size_t pos, std::string_view upperWord) {
  std::size_t start = pos;
  while (start < s.size() &&
         (r.at[start] == Line || r.at[start] == Block || (r.at[start] == Code && isSpace(s[start]))))
    ++start;
  if (start == pos || !wordAt(s, start, upperWord)) return kNone;
  return start + upperWord.size();
}

// Where each top-level word in code starts, when it can be a keyword (not after "." or "@").
struct Words {
  std::vector<std::size_t> starts;
  std::size_t firstToken = kNone;  // the first character of code that is no blank
  std::size_t endOfStatement = kNone;
  bool secondStatement = false;
};

Words topLevelWords(std::string_view s, const Reading& r) {
  Words w;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (r.at[i] != Code || isSpace(s[i])) {
      if (r.at[i] == Quoted && w.firstToken == kNone) w.firstToken = i;
      if (r.at[i] == Quoted && w.endOfStatement != kNone) w.secondStatement = true;
      continue;
    }
    if (w.firstToken == kNone) w.firstToken = i;
    if (w.endOfStatement != kNone) w.secondStatement = true;
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && depth > 0) --depth;
    if (s[i] == ';' && depth == 0) w.endOfStatement = i;
    const bool starts = isWordChar(s[i]) && (i == 0 || r.at[i - 1] != Code || !isWordChar(s[i - 1]));
    if (depth == 0 && starts && !(i > 0 && (s[i - 1] == '.' || s[i - 1] == '@'))) w.starts.push_back(i);
  }
  return w;
}

std::size_t wordEnd(std::string_view s, std::size_t i) {
  while (i < s.size() && isWordChar(s[i])) ++i;
  return i;
}

// The first ORDER BY in code outside parentheses: where ORDER starts and BY ends.
std::pair<std::size_t, std::size_t> clauseOf(std::string_view s, const Reading& r, const Words& w) {
  for (const std::size_t i : w.starts) {
    if (!wordAt(s, i, "ORDER")) continue;
    const std::size_t by = afterGap(s, r, i + 5, "BY");
    if (by != kNone) return {i, by};
  }
  return {kNone, kNone};
}

bool rowLimitAt(std::string_view s, const Reading& r, std::size_t i) {
  if (wordAt(s, i, "LIMIT")) return true;
  if (wordAt(s, i, "FETCH"))
    return afterGap(s, r, i + 5, "FIRST") != kNone || afterGap(s, r, i + 5, "NEXT") != kNone;
  if (!wordAt(s, i, "OFFSET")) return false;
  std::size_t value = i + 6;
  while (value < s.size() &&
         (r.at[value] == Line || r.at[value] == Block || (r.at[value] == Code && isSpace(s[value]))))
    ++value;
  if (value == i + 6 || value == s.size() || r.at[value] != Code) return false;
  const std::size_t valueEnd = s[value] == '?' ? value + 1 : wordEnd(s, value);
  if (valueEnd == value) return false;
  return afterGap(s, r, valueEnd, "ROWS") != kNone || afterGap(s, r, valueEnd, "ROW") != kNone;
}

bool startsQuery(std::string_view s, const Reading& r, const Words& w) {
  if (w.firstToken == kNone) return true;
  const std::size_t i = w.firstToken;
  if (r.executable[i] != 0 && r.byVersion[r.executable[i]]) return false;
  if (r.at[i] != Code) return false;
  if (s[i] == '(') return true;
  for (const std::string_view word : {"SELECT", "WITH", "VALUES", "TABLE", "ORDER"})
    if (wordAt(s, i, word) && (i == 0 || !isWordChar(s[i - 1]) || r.at[i - 1] != Code)) return true;
  return false;
}

// Whether the order could reach beyond its clause, under one reading of backslashes.
bool reachesOut(std::string_view order, bool backslashes) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const char c = order[i];
    const char next = i + 1 < order.size() ? order[i + 1] : '\0';
    if (quote) {
      if (c == '\\' && backslashes && quote != '`') {
        ++i;
      } else if (c == quote && next == quote) {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    if (c == ';' || c == '#' || dashComment(order, i) || (c == '/' && next == '*') ||
        (c == '*' && next == '/'))
      return true;
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return true;
  }
  return quote != 0 || depth != 0;
}

// Whether the code at pos stands outside executable comments or is the first thing in one, so that
// a cut can go before it or before the comment.
bool cuttableAt(std::string_view s, const Reading& r, std::size_t pos) {
  const int comment = r.executable[pos];
  if (comment == 0) return true;
  std::size_t q = pos;
  while (q > 0 && r.executable[q - 1] == comment &&
         (r.at[q - 1] == Block || r.at[q - 1] == Line || (r.at[q - 1] == Code && isSpace(s[q - 1]))))
    --q;
  return q > 0 && r.executable[q - 1] == comment && r.at[q - 1] == Edge;
}

// The unknown marks of the tokens of a text, as a session with escapes on a MariaDB server
// reads it, leaving out the version of an executable comment (the rewrite handles those).
uint8_t undecided(std::string_view s, sqltext::Backslash mode) {
  sqltext::Settings settings;
  settings.backslash = mode;
  settings.server = {sqltext::ServerKind::MariaDB, 0};
  sqltext::Tokenizer tk(s, settings);
  sqltext::Token t;
  uint8_t marks = 0;
  while (tk.next(t))
    if (t.kind != sqltext::Kind::ExecutableOpen) marks |= t.unknown;
  return marks;
}

// Whether a line comment runs at the end of piece once a blank follows it.
bool lineOpenAfter(std::string_view piece) { return read(std::string(piece) + " ").at[piece.size()] == Line; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::size_t shape = in.choose(6);
  std::string order;
  std::string base;
  if (shape < 2) {
    if (shape == 1) order = in.text();
    base = in.text();
  } else {
    if (shape == 3) order = "name DESC";
    if (shape == 4) order = kOrders[in.choose(std::size(kOrders))];
    if (shape == 5)
      for (std::size_t n = in.choose(4) + 1; n > 0; --n) order += kPieces[in.choose(std::size(kPieces))];
    while (!in.empty()) base += kPieces[in.choose(std::size(kPieces))];
  }

  using sqltext::Backslash;
  const std::optional<std::string> rewritten = RewriteOrderBy(base, order, Backslash::Escapes);
  const std::optional<std::string> unknownMode = RewriteOrderBy(base, order);
  if ((undecided(base, Backslash::Unknown) | undecided(order, Backslash::Unknown)) & sqltext::kBackslash) {
    if (unknownMode) std::abort();
  } else if (unknownMode != rewritten) {
    std::abort();
  }
  const Reading baseReading = read(base);
  const Words words = topLevelWords(base, baseReading);

  const bool badOrder = reachesOut(order, true);
  if (!badOrder && (undecided(base, Backslash::Escapes) || undecided(order, Backslash::Escapes))) {
    if (rewritten) std::abort();
    return 0;
  }
  const bool notQuery = !startsQuery(base, baseReading, words) || words.secondStatement;
  if (badOrder || notQuery) {
    if (rewritten) std::abort();
    return 0;
  }
  const std::pair<std::size_t, std::size_t> clause = clauseOf(base, baseReading, words);
  const std::size_t orderAt = clause.first, byEnd = clause.second;
  if (!rewritten) {
    if (!baseReading.hasExecutable()) std::abort();
    // Only a cut inside an executable comment can be refused: with the clause and the nearest row
    // limit each outside them or first in one, there is none.
    if (baseReading.nestedOpener || (orderAt != kNone && !cuttableAt(base, baseReading, orderAt))) return 0;
    for (const std::size_t m : words.starts) {
      if ((orderAt != kNone && m < byEnd) || !rowLimitAt(base, baseReading, m)) continue;
      if (cuttableAt(base, baseReading, m)) std::abort();
      break;
    }
    return 0;
  }
  const std::string& result = *rewritten;
  const Reading resultReading = read(result);

  // Every top-level row limit where the clause could end stays, with all that follows it, as code.
  for (const std::size_t m : words.starts) {
    if ((orderAt != kNone && m < byEnd) || !rowLimitAt(base, baseReading, m)) continue;
    const std::size_t kept = base.size() - m;
    if (result.size() < kept || result.compare(result.size() - kept, kept, base, m, kept) != 0) std::abort();
    if (resultReading.at[result.size() - kept] != Code) std::abort();
  }

  if (orderAt == kNone) {
    if (order.empty()) {
      if (result != base) std::abort();
      return 0;
    }
    // base[0, k) + optional line break + clause + optional blank + base[k, end): find k.
    const std::string inserted = std::string(kClause) + order;
    if (result.size() < base.size() + inserted.size() || result.size() > base.size() + inserted.size() + 2)
      std::abort();
    std::size_t prefix = 0;
    while (prefix < base.size() && result[prefix] == base[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < base.size() && result[result.size() - 1 - suffix] == base[base.size() - 1 - suffix])
      ++suffix;
    bool found = false;
    for (std::size_t k = base.size() > suffix ? base.size() - suffix : 0; k <= prefix && !found; ++k) {
      const bool lineOpen = lineOpenAfter(std::string_view(base).substr(0, k));
      const std::size_t at = k + (lineOpen ? 1 : 0);
      if (lineOpen && result[k] != '\n') continue;
      if (result.compare(at, inserted.size(), inserted) != 0) continue;
      std::size_t rest = at + inserted.size();
      // A blank goes between the order and a marker that had none.
      const bool blankAdded = k < base.size() && !isSpace(base[k]);
      if (blankAdded && (rest >= result.size() || result[rest] != ' ')) continue;
      rest += blankAdded ? 1 : 0;
      if (result.size() - rest != base.size() - k || result.compare(rest, base.size() - k, base, k) != 0)
        continue;
      // The cut is at the end, at the start of a run of blanks, or right before a word, a ";" or
      // an executable comment.
      if (k < base.size() && k > 0 && isSpace(base[k]) && isSpace(base[k - 1])) continue;
      if (blankAdded && !isWordChar(base[k]) && base[k] != ';' && baseReading.at[k] != Edge) continue;
      // Unless the text ends in an open quote or comment, the clause is code.
      const bool openAtEnd = k == base.size() && baseReading.at[k] != Code;
      if (!openAtEnd && resultReading.at[at + 1] != Code) continue;
      found = true;
    }
    if (!found) std::abort();
    return 0;
  }

  // head + (new clause | line break | nothing) + a piece of the base's end after the clause.
  std::size_t headEnd = orderAt;
  while (headEnd > 0 && isSpace(base[headEnd - 1])) --headEnd;
  // The head is cut before ORDER, or before the executable comment that ORDER opens.
  std::size_t head = headEnd;
  if (result.compare(0, headEnd, base, 0, headEnd) != 0) {
    const int comment = baseReading.executable[orderAt];
    std::size_t opener = orderAt;
    while (opener > 0 && baseReading.at[opener - 1] != Edge) --opener;
    while (opener > 0 && baseReading.at[opener - 1] == Edge && baseReading.executable[opener - 1] == comment)
      --opener;
    head = opener;
    while (head > 0 && isSpace(base[head - 1])) --head;
    if (comment == 0 || baseReading.executable[opener] != comment ||
        result.compare(0, head, base, 0, head) != 0)
      std::abort();
  }
  const bool lineOpen = lineOpenAfter(std::string_view(base).substr(0, head));
  std::size_t rest = head;
  if (!order.empty()) {
    if (lineOpen) {
      if (result.compare(rest, 1, "\n") != 0) std::abort();
      ++rest;
    }
    if (resultReading.at[rest + 1] != Code) std::abort();
    if (result.compare(rest, kClause.size(), kClause) != 0) std::abort();
    rest += kClause.size();
    if (result.compare(rest, order.size(), order) != 0) std::abort();
    rest += order.size();
  }
  // The rest is a piece of the base's end after BY: nothing, or (after an added blank or line
  // break, or its own blanks) a marker word, ";" or executable comment, which stays out of a
  // comment.
  auto tailFits = [&](std::size_t from, bool separated) {
    const std::size_t tailSize = result.size() - from;
    if (tailSize > base.size() - byEnd) return false;
    if (result.compare(from, tailSize, base, base.size() - tailSize, tailSize) != 0) return false;
    if (tailSize == 0) return !separated;
    if (!separated && !isSpace(result[from])) return false;
    std::size_t marker = from;
    while (marker < result.size() && isSpace(result[marker])) ++marker;
    if (marker == result.size()) return false;
    const Mode mode = resultReading.at[marker];
    return (isWordChar(result[marker]) || result[marker] == ';' || mode == Edge) &&
           (mode == Code || mode == Edge);
  };
  const bool fits =
      tailFits(rest, false) ||
      (rest < result.size() && (result[rest] == ' ' || result[rest] == '\n') && tailFits(rest + 1, true));
  if (!fits) std::abort();
  return 0;
}
