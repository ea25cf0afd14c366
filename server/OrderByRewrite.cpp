#include "server/OrderByRewrite.h"

#include <array>
#include <cstddef>
#include <initializer_list>

#include "connection/SqlText.h"

namespace {

using sqltext::EqualsUpper;
using sqltext::IsSpace;
using sqltext::IsWordChar;
using sqltext::QuotedEnd;

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::string_view kClause = " ORDER BY ";

// When a quoted text or a comment starts at pos, answers the position past it, with a line
// comment ending before its line break (lineComment is set then); otherwise answers pos.
// "--" opens a comment only before a blank or a control character, the end of the text
// included, as the server reads it; an executable comment (/*! ... */) is skipped like any other.
std::size_t opaqueEnd(std::string_view s, std::size_t pos, bool& lineComment) noexcept {
  lineComment = false;
  const char c = s[pos];
  if (c == '\'' || c == '"' || c == '`') return QuotedEnd(s, pos);
  const bool dashes = c == '-' && pos + 1 < s.size() && s[pos + 1] == '-' &&
                      (pos + 2 == s.size() || static_cast<unsigned char>(s[pos + 2]) <= ' ' ||
                       s[pos + 2] == '\x7f');
  if (c == '#' || dashes) {
    lineComment = true;
    const std::size_t lineBreak = s.find('\n', pos);
    return lineBreak == kNone ? s.size() : lineBreak;
  }
  if (c == '/' && pos + 1 < s.size() && s[pos + 1] == '*') {
    const std::size_t close = s.find("*/", pos + 2);
    return close == kNone ? s.size() : close + 2;
  }
  return pos;
}

// Whether a line comment still runs at the end of s, so that text appended to s would be part
// of it.
bool endsInLineComment(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    bool lineComment = false;
    const std::size_t past = opaqueEnd(s, i, lineComment);
    if (past == i) {
      ++i;
    } else {
      if (lineComment && past == s.size()) return true;
      i = past;
    }
  }
  return false;
}

// After at least one blank from pos, the word upperWord as a whole word: answers the position
// past it, or kNone.
std::size_t nextWordIs(std::string_view s, std::size_t pos, std::string_view upperWord) noexcept {
  std::size_t start = pos;
  while (start < s.size() && IsSpace(s[start])) ++start;
  if (start == pos) return kNone;
  std::size_t end = start;
  while (end < s.size() && IsWordChar(s[end])) ++end;
  return EqualsUpper(s.substr(start, end - start), upperWord) ? end : kNone;
}

std::size_t nextWordsAre(std::string_view s, std::size_t pos,
                         std::initializer_list<std::string_view> upperWords) noexcept {
  for (const std::string_view word : upperWords) {
    pos = nextWordIs(s, pos, word);
    if (pos == kNone) break;
  }
  return pos;
}

// Where the clause and the end markers stand: the first top-level ORDER BY, and after it (or
// anywhere, when there is none) the first top-level occurrence of each marker kind, in their
// fixed order of preference.
struct Layout {
  std::size_t orderAt = kNone;  // the O of ORDER
  std::array<std::size_t, 4> markerAt{kNone, kNone, kNone, kNone};  // LIMIT, PROCEDURE, FOR, LOCK

  std::size_t marker() const noexcept {
    for (const std::size_t at : markerAt)
      if (at != kNone) return at;
    return kNone;
  }
};

Layout scan(std::string_view s) noexcept {
  Layout layout;
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    bool lineComment = false;
    const std::size_t past = opaqueEnd(s, i, lineComment);
    if (past != i) {
      i = past;
      continue;
    }
    const char c = s[i];
    if (!IsWordChar(c)) {
      if (c == '(') ++depth;
      if (c == ')' && depth > 0) --depth;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && IsWordChar(s[end])) ++end;
    if (depth == 0) {
      const std::string_view word = s.substr(i, end - i);
      // A marker needs a blank before it: the new clause goes in front of that blank.
      const bool markerPlace = i > 0 && IsSpace(s[i - 1]);
      std::size_t kind = kNone;
      std::size_t wordsEnd = kNone;
      if (layout.orderAt == kNone && EqualsUpper(word, "ORDER")) {
        wordsEnd = nextWordIs(s, end, "BY");
        if (wordsEnd != kNone) {
          layout.orderAt = i;
          layout.markerAt.fill(kNone);  // only what follows the clause counts
          end = wordsEnd;
        }
      } else if (markerPlace) {
        if (EqualsUpper(word, "LIMIT")) {
          kind = 0;
        } else if (EqualsUpper(word, "PROCEDURE")) {
          kind = 1;
        } else if (EqualsUpper(word, "FOR")) {
          wordsEnd = nextWordIs(s, end, "UPDATE");
          if (wordsEnd != kNone) kind = 2;
        } else if (EqualsUpper(word, "LOCK")) {
          wordsEnd = nextWordsAre(s, end, {"IN", "SHARE", "MODE"});
          if (wordsEnd != kNone) kind = 3;
        }
      }
      if (kind != kNone && layout.markerAt[kind] == kNone) {
        layout.markerAt[kind] = i;
        end = wordsEnd == kNone ? end : wordsEnd;
        // Nothing can change the answer any more.
        if (kind == 0 && layout.orderAt != kNone) break;
      }
    }
    i = end;
  }
  return layout;
}

// The start of the run of blanks that ends at pos.
std::size_t blanksBefore(std::string_view s, std::size_t pos) noexcept {
  while (pos > 0 && IsSpace(s[pos - 1])) --pos;
  return pos;
}

// piece + the new clause, on a line of its own when piece ends in a line comment.
void appendClause(std::string& out, std::string_view piece, std::string_view order) {
  out.append(piece);
  if (endsInLineComment(piece)) out.push_back('\n');
  out.append(kClause);
  out.append(order);
}

}  // namespace

std::string RewriteOrderBy(std::string_view base, std::string_view order) {
  const Layout layout = scan(base);
  const std::size_t marker = layout.marker();
  const std::string_view tail = marker == kNone ? std::string_view() : base.substr(blanksBefore(base, marker));

  if (layout.orderAt == kNone && order.empty()) return std::string(base);

  std::string out;
  out.reserve(base.size() + kClause.size() + order.size() + 1);
  if (layout.orderAt == kNone) {
    appendClause(out, base.substr(0, base.size() - tail.size()), order);
    out.append(tail);
    return out;
  }

  const std::string_view head = base.substr(0, blanksBefore(base, layout.orderAt));
  if (!order.empty()) {
    appendClause(out, head, order);
  } else {
    out.append(head);
    // The marker must not be drawn into a comment that the removed clause used to close.
    std::size_t blanks = 0;
    while (blanks < tail.size() && IsSpace(tail[blanks])) ++blanks;
    if (!tail.empty() && tail.substr(0, blanks).find('\n') == kNone && endsInLineComment(head))
      out.push_back('\n');
  }
  out.append(tail);
  return out;
}
