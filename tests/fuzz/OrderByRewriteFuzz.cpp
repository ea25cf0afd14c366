// The ORDER BY rewrite on any text, raw or built from SQL pieces. A text without a clause of its
// own comes back whole with the new clause inserted at one place (unchanged when the order is
// empty); a text with one keeps what stands before the clause and a piece of its end. The
// clause is never put inside a comment that the text leaves open at that place, and a kept
// marker never ends up in one either. The reading of quotes and comments here is a separate,
// character-by-character one, so that the two readings check each other.
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "server/OrderByRewrite.h"

namespace {

constexpr std::string_view kClause = " ORDER BY ";
constexpr std::size_t kNone = std::string_view::npos;

const char* const kPieces[] = {
    " ",     "  ",    "\n",         "\t",       "\r\n",   "ORDER",       "order",   "BY",       "by",
    "ORDER BY", " ORDER BY ", "LIMIT", " limit 1", "PROCEDURE", "FOR", "UPDATE", " for update",
    " LOCK IN SHARE MODE", "lock", "in", "share", "mode", "(", ")", "'", "\"", "`", "\\", "''", "--",
    "-- ",   "-",     "#",          "/*",       "*/",     "/*!50000 ",   "SELECT * FROM t", "x",
    "1",     "_",     "\xc3\xa9",   ",",        ".",      "@",           "\x01",    "\x7f",     "=",
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         u >= 0x80;
}
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

enum Mode : char { Code, Quoted, Line, Block };

// The mode in force at each position (the last entry: at the end of the text).
std::vector<Mode> modes(std::string_view s) {
  std::vector<Mode> at(s.size() + 1, Code);
  Mode mode = Code;
  char quote = 0;
  std::size_t i = 0;
  auto mark = [&](std::size_t count, Mode m) {
    for (std::size_t k = 0; k < count && i < s.size(); ++k) at[i++] = m;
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
        } else if (c == '-' && next == '-' &&
                   (i + 2 == s.size() || static_cast<unsigned char>(s[i + 2]) <= ' ' || s[i + 2] == '\x7f')) {
          mark(2, mode = Line);
        } else if (c == '/' && next == '*') {
          mark(2, mode = Block);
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
        if (c == '\n') mode = Code;
        mark(1, mode);
        break;
      case Block:
        if (c == '*' && next == '/') {
          mark(2, Block);
          mode = Code;
        } else {
          mark(1, Block);
        }
        break;
    }
  }
  at[s.size()] = mode;
  return at;
}

// Whether a line comment is still open just before pos.
bool lineOpenAt(const std::vector<Mode>& at, std::size_t pos) { return pos > 0 && at[pos - 1] == Line; }

// After blanks (at least one) from pos, the whole word upperWord: the position past it.
std::size_t wordAfterBlanks(std::string_view s, std::size_t pos, std::string_view upperWord) {
  std::size_t start = pos;
  while (start < s.size() && isSpace(s[start])) ++start;
  if (start == pos || s.size() - start < upperWord.size()) return kNone;
  for (std::size_t k = 0; k < upperWord.size(); ++k)
    if (upper(s[start + k]) != upperWord[k]) return kNone;
  const std::size_t end = start + upperWord.size();
  return end < s.size() && isWordChar(s[end]) ? kNone : end;
}

// The first ORDER BY in code outside parentheses: where ORDER starts and BY ends.
std::pair<std::size_t, std::size_t> clauseOf(std::string_view s, const std::vector<Mode>& at) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (at[i] != Code) continue;
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && depth > 0) --depth;
    if (depth == 0 && (i == 0 || !isWordChar(s[i - 1]))) {
      std::size_t end = i;
      while (end < s.size() && isWordChar(s[end])) ++end;
      std::string word(s.substr(i, end - i));
      for (char& c : word) c = upper(c);
      if (word != "ORDER") continue;
      const std::size_t by = wordAfterBlanks(s, end, "BY");
      if (by != kNone) return {i, by};
    }
  }
  return {kNone, kNone};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::size_t shape = in.choose(4);
  std::string order;
  std::string base;
  if (shape < 2) {
    if (shape == 1) order = in.text();
    base = in.text();
  } else {
    if (shape == 3) order = "name DESC";
    while (!in.empty()) base += kPieces[in.choose(std::size(kPieces))];
  }

  const std::string result = RewriteOrderBy(base, order);
  const std::vector<Mode> baseModes = modes(base);
  const std::vector<Mode> resultModes = modes(result);
  const std::pair<std::size_t, std::size_t> clause = clauseOf(base, baseModes);
  const std::size_t orderAt = clause.first, byEnd = clause.second;

  if (orderAt == kNone) {
    if (order.empty()) {
      if (result != base) std::abort();
      return 0;
    }
    // base[0, k) + optional line break + clause + base[k, end): find k.
    const std::string inserted = std::string(kClause) + order;
    if (result.size() != base.size() + inserted.size() && result.size() != base.size() + inserted.size() + 1)
      std::abort();
    const std::size_t added = result.size() - base.size() - inserted.size();
    std::size_t prefix = 0;
    while (prefix < base.size() && result[prefix] == base[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < base.size() && result[result.size() - 1 - suffix] == base[base.size() - 1 - suffix]) ++suffix;
    bool found = false;
    for (std::size_t k = base.size() - suffix; k <= prefix && !found; ++k) {
      if (added == 1 && result[k] != '\n') continue;
      if (result.compare(k + added, inserted.size(), inserted) != 0) continue;
      // The cut is at the end, or at the start of a run of blanks.
      if (k < base.size() && !(isSpace(base[k]) && (k == 0 || !isSpace(base[k - 1])))) continue;
      // A line comment open at the cut is closed first, and only then.
      if (lineOpenAt(baseModes, k) != (added == 1)) continue;
      // Unless the text ends in an open quote or block comment, the clause is code.
      const bool openAtEnd = k == base.size() && (baseModes[k] == Quoted || baseModes[k] == Block);
      if (!openAtEnd && resultModes[k + added] != Code) continue;
      found = true;
    }
    if (!found) std::abort();
    return 0;
  }

  // head + (new clause | line break | nothing) + a piece of the base's end after the clause.
  std::size_t headEnd = orderAt;
  while (headEnd > 0 && isSpace(base[headEnd - 1])) --headEnd;
  if (result.compare(0, headEnd, base, 0, headEnd) != 0) std::abort();
  // Read on its own: a "--" that ORDER followed directly opens a comment once a blank follows.
  const bool lineOpen = modes(std::string_view(base).substr(0, headEnd)).back() == Line;
  std::size_t rest = headEnd;
  if (!order.empty()) {
    if (lineOpen) {
      if (result.compare(rest, 1, "\n") != 0) std::abort();
      ++rest;
    }
    if (resultModes[rest] != Code) std::abort();
    if (result.compare(rest, kClause.size(), kClause) != 0) std::abort();
    rest += kClause.size();
    if (result.compare(rest, order.size(), order) != 0) std::abort();
    rest += order.size();
  }
  // The rest is a piece of the base's end after BY: nothing, or blanks and a marker word, which
  // stays out of the comment when no new clause comes between.
  auto tailFits = [&](std::size_t from) {
    const std::size_t tailSize = result.size() - from;
    if (tailSize > base.size() - byEnd) return false;
    if (result.compare(from, tailSize, base, base.size() - tailSize, tailSize) != 0) return false;
    if (tailSize == 0) return true;
    if (!isSpace(result[from])) return false;
    std::size_t marker = from;
    while (marker < result.size() && isSpace(result[marker])) ++marker;
    if (marker == result.size() || !isWordChar(result[marker])) return false;
    return !order.empty() || resultModes[marker] == Code;
  };
  const bool lineBreakAdded = order.empty() && lineOpen && result.compare(rest, 1, "\n") == 0 && tailFits(rest + 1);
  if (!lineBreakAdded && !tailFits(rest)) std::abort();
  return 0;
}
