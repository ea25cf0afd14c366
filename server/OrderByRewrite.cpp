#include "server/OrderByRewrite.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "connection/SqlText.h"

namespace {

using sqltext::EqualsUpper;
using sqltext::IsSpace;
using sqltext::IsWordChar;
using sqltext::QuoteClose;
using sqltext::QuotedEnd;

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::string_view kClause = " ORDER BY ";

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// "--" opens a comment only before a blank or a control character, the end of the text included,
// as the server reads it.
bool dashesAt(std::string_view s, std::size_t pos) noexcept {
  return s[pos] == '-' && pos + 1 < s.size() && s[pos + 1] == '-' &&
         (pos + 2 == s.size() || static_cast<unsigned char>(s[pos + 2]) <= ' ' || s[pos + 2] == '\x7f');
}

bool pairAt(std::string_view s, std::size_t pos, char first, char second) noexcept {
  return s[pos] == first && pos + 1 < s.size() && s[pos + 1] == second;
}

std::size_t wordEnd(std::string_view s, std::size_t pos) noexcept {
  while (pos < s.size() && IsWordChar(s[pos])) ++pos;
  return pos;
}

// Whether the server runs the inside of an executable comment.
enum class Run : uint8_t { Always, Never, ByVersion };

struct Opener {
  std::size_t end = 0;  // past "/*!" or "/*M!" and the version
  Run run = Run::Always;
};

// The executable comment that opens at pos, if one does: "/*!" or "/*M!" (an upper-case M only),
// then a version when at least five digits follow (five, or six when a sixth follows). MariaDB
// skips /*!NNNNN with a version from 50700 to 99999, which belongs to MySQL, and runs the others
// when its own version is not below theirs. Every version below 100000 is below any server's, so
// only a larger one depends on the server.
bool openerAt(std::string_view s, std::size_t pos, Opener& opener) noexcept {
  const bool mariaDb = s.substr(pos, 4) == "/*M!";
  if (!mariaDb && s.substr(pos, 3) != "/*!") return false;
  const std::size_t from = pos + (mariaDb ? 4 : 3);
  std::size_t digits = 0;
  while (digits < 6 && from + digits < s.size() && isDigit(s[from + digits])) ++digits;
  opener = Opener{from, Run::Always};
  if (digits < 5) return true;
  uint32_t version = 0;
  for (std::size_t k = 0; k < digits; ++k) version = version * 10 + uint32_t(s[from + k] - '0');
  opener.end = from + digits;
  if (!mariaDb && version >= 50700 && version <= 99999)
    opener.run = Run::Never;
  else if (version >= 100000)
    opener.run = Run::ByVersion;
  return true;
}

// Past an executable comment that the server skips, from its inside: the server lets such a
// comment hold plain /* */ comments, one level deep, and ends it at the first "*/" outside them.
std::size_t skippedEnd(std::string_view s, std::size_t from) noexcept {
  bool nested = false;
  for (std::size_t i = from; i + 1 < s.size(); ++i) {
    if (pairAt(s, i, '*', '/')) {
      if (!nested) return i + 2;
      nested = false;
      ++i;
    } else if (!nested && pairAt(s, i, '/', '*')) {
      nested = true;
      ++i;
    }
  }
  return s.size();
}

// Past the block comment that starts at pos, which ends at the first "*/".
std::size_t blockEnd(std::string_view s, std::size_t pos) noexcept {
  const std::size_t close = s.find("*/", pos + 2);
  return close == kNone ? s.size() : close + 2;
}

// Past the comment that starts at pos and that the server skips: a line comment up to its line
// break, a block comment, an executable comment that the server does not run. pos when none
// starts there; an executable comment that runs is statement text.
std::size_t plainCommentEnd(std::string_view s, std::size_t pos) noexcept {
  if (s[pos] == '#' || dashesAt(s, pos)) {
    const std::size_t lineBreak = s.find('\n', pos);
    return lineBreak == kNone ? s.size() : lineBreak;
  }
  if (!pairAt(s, pos, '/', '*')) return pos;
  Opener opener;
  if (openerAt(s, pos, opener)) return opener.run == Run::Never ? skippedEnd(s, opener.end) : pos;
  return blockEnd(s, pos);
}

// Past the blanks and skipped comments from pos.
std::size_t gapEnd(std::string_view s, std::size_t pos) noexcept {
  while (pos < s.size()) {
    const std::size_t past = IsSpace(s[pos]) ? pos + 1 : plainCommentEnd(s, pos);
    if (past == pos) break;
    pos = past;
  }
  return pos;
}

// After a gap from pos (at least one blank or comment), the word upperWord as a whole word:
// answers the position past it, or kNone.
std::size_t nextWordIs(std::string_view s, std::size_t pos, std::string_view upperWord) noexcept {
  const std::size_t start = gapEnd(s, pos);
  if (start == pos) return kNone;
  const std::size_t end = wordEnd(s, start);
  return EqualsUpper(s.substr(start, end - start), upperWord) ? end : kNone;
}

// OFFSET is a row limit only as OFFSET n ROW or OFFSET n ROWS (n a number, a variable or "?"):
// elsewhere it may be a name.
bool offsetRowsFollow(std::string_view s, std::size_t pos) noexcept {
  const std::size_t value = gapEnd(s, pos);
  if (value == pos || value == s.size()) return false;
  const std::size_t valueEnd = s[value] == '?' ? value + 1 : wordEnd(s, value);
  if (valueEnd == value) return false;
  return nextWordIs(s, valueEnd, "ROWS") != kNone || nextWordIs(s, valueEnd, "ROW") != kNone;
}

constexpr int kTop = -1;    // outside executable comments
constexpr int kNoCut = -2;  // inside one that only some servers run: no cut there

// A place where the text is cut: the piece before it ends at `at`, the start of the blanks in
// front of a word (or the end of the text).
struct Cut {
  std::size_t at = kNone;
  bool lineOpen = false;  // a line comment runs up to `at`, so what is put there starts a line
  int context = kTop;     // kTop, the number of the executable comment that holds it, or kNoCut
};

// The clause or a marker: where its word starts, the cut in front of it and, when it is the first
// thing inside an executable comment, the cut in front of that comment.
struct Spot {
  std::size_t word = kNone;
  Cut cut;
  Cut outer;  // at == kNone when there is none

  bool found() const noexcept { return word != kNone; }
  // The cuts in the order they are tried: the one that leaves a comment whole first.
  std::array<const Cut*, 2> cuts() const noexcept { return {outer.at != kNone ? &outer : nullptr, &cut}; }
};

// The marker kinds, in their order of preference.
enum Kind : std::size_t { kRowLimit, kProcedure, kInto, kFor, kLock, kStatementEnd, kKinds };

struct Layout {
  bool refused = false;
  Spot order;  // at the O of ORDER
  std::array<Spot, kKinds> markers;
  Cut end;  // at the end of the text

  const Spot* marker() const noexcept {
    for (const Spot& m : markers)
      if (m.found()) return &m;
    return nullptr;
  }
};

// One pass over the text, as the server tokenizes it, noting the first top-level ORDER BY and
// after it (or anywhere, when there is none) the first top-level marker of each kind.
class Scanner {
 public:
  explicit Scanner(std::string_view s) noexcept : s_(s) {}

  Layout run() noexcept {
    while (i_ < s_.size() && !layout_.refused) step();
    layout_.end = cutAt(s_.size(), context());
    return layout_;
  }

 private:
  void step() noexcept {
    const char c = s_[i_];
    if (IsSpace(c)) {
      ++i_;
    } else if (c == '#' || dashesAt(s_, i_)) {
      lineStart_ = i_;
      i_ = lineEnd_ = plainCommentEnd(s_, i_);
    } else if (pairAt(s_, i_, '/', '*')) {
      Opener opener;
      if (!openerAt(s_, i_, opener)) {
        i_ = blockEnd(s_, i_);
      } else if (opener.run == Run::Never) {
        i_ = skippedEnd(s_, opener.end);
      } else if (inExecutable_) {
        // One inside another: the server runs both and ends them at the first "*/", after which
        // the outer one's "*/" is an error. No cut relies on such a reading.
        layout_.refused = true;
      } else {
        outerCut_ = cutAt(blanksBefore(i_), kTop);
        inExecutable_ = true;
        fresh_ = true;
        run_ = opener.run;
        ++executables_;
        i_ = opener.end;
      }
    } else if (inExecutable_ && pairAt(s_, i_, '*', '/')) {
      inExecutable_ = false;
      fresh_ = false;  // what follows is not inside it
      i_ += 2;
    } else {
      const bool first = fresh_;
      fresh_ = false;
      i_ = token(i_, first);
    }
  }

  // Reads the word, sign or quoted text at start (the first thing inside an executable comment
  // when first is set); answers its end.
  std::size_t token(std::size_t start, bool first) noexcept {
    if (!sawToken_) {
      sawToken_ = true;
      if (!startsQuery(start)) {
        layout_.refused = true;
        return s_.size();
      }
    }
    if (ended_) {  // a second statement
      layout_.refused = true;
      return s_.size();
    }
    const char c = s_[start];
    if (c == '\'' || c == '"' || c == '`') return QuotedEnd(s_, start);
    if (!IsWordChar(c)) {
      if (c == '(') {
        ++depth_;
      } else if (c == ')') {
        if (depth_ > 0) --depth_;
      } else if (c == ';' && depth_ == 0) {
        note(kStatementEnd, start, first);
        ended_ = true;
      } else if (c == '-') {
        if (dashEnd_ == start) dashesEnd_ = start + 1;
        dashEnd_ = start + 1;
      }
      return start + 1;
    }
    const std::size_t end = wordEnd(s_, start);
    // A keyword right after "." or "@" is a name.
    if (depth_ == 0 && !(start > 0 && (s_[start - 1] == '.' || s_[start - 1] == '@')))
      keyword(start, end, first);
    return end;
  }

  // Whether the statement's first word makes it a query. A text that starts with the clause is
  // only a piece of a statement: no server runs it on its own.
  bool startsQuery(std::size_t start) const noexcept {
    // Inside a comment that only some servers run, the first word depends on the server.
    if (inExecutable_ && run_ == Run::ByVersion) return false;
    if (s_[start] == '(') return true;
    const std::string_view word = s_.substr(start, wordEnd(s_, start) - start);
    for (const std::string_view query : {"SELECT", "WITH", "VALUES", "TABLE", "ORDER"})
      if (EqualsUpper(word, query)) return true;
    return false;
  }

  void keyword(std::size_t start, std::size_t end, bool first) noexcept {
    const std::string_view word = s_.substr(start, end - start);
    if (EqualsUpper(word, "ORDER")) {
      if (!layout_.order.found() && nextWordIs(s_, end, "BY") != kNone) {
        layout_.order = spotAt(start, first);
        layout_.markers.fill(Spot());  // only what follows the clause can end it
      }
      return;
    }
    Kind kind = kKinds;
    if (EqualsUpper(word, "LIMIT")) {
      kind = kRowLimit;
    } else if (EqualsUpper(word, "OFFSET")) {
      if (offsetRowsFollow(s_, end)) kind = kRowLimit;
    } else if (EqualsUpper(word, "FETCH")) {
      if (nextWordIs(s_, end, "FIRST") != kNone || nextWordIs(s_, end, "NEXT") != kNone) kind = kRowLimit;
    } else if (EqualsUpper(word, "PROCEDURE")) {
      kind = kProcedure;
    } else if (EqualsUpper(word, "INTO")) {
      kind = kInto;
    } else if (EqualsUpper(word, "FOR")) {
      if (nextWordIs(s_, end, "UPDATE") != kNone || nextWordIs(s_, end, "SHARE") != kNone) kind = kFor;
    } else if (EqualsUpper(word, "LOCK")) {
      const std::size_t in = nextWordIs(s_, end, "IN");
      const std::size_t share = in == kNone ? kNone : nextWordIs(s_, in, "SHARE");
      if (share != kNone && nextWordIs(s_, share, "MODE") != kNone) kind = kLock;
    } else if (EqualsUpper(word, "FROM")) {
      // SELECT a INTO @x FROM t: that INTO ends nothing.
      layout_.markers[kInto] = Spot();
    }
    if (kind != kKinds) note(kind, start, first);
  }

  // The first marker of a kind is the one kept; for the row limits that is the nearest.
  void note(Kind kind, std::size_t start, bool first) noexcept {
    if (!layout_.markers[kind].found()) layout_.markers[kind] = spotAt(start, first);
  }

  Spot spotAt(std::size_t start, bool first) const noexcept {
    Spot spot;
    spot.word = start;
    spot.cut = cutAt(blanksBefore(start), context());
    if (first) spot.outer = outerCut_;
    return spot;
  }

  int context() const noexcept {
    if (!inExecutable_) return kTop;
    return run_ == Run::ByVersion ? kNoCut : executables_;
  }

  std::size_t blanksBefore(std::size_t pos) const noexcept {
    while (pos > 0 && IsSpace(s_[pos - 1])) --pos;
    return pos;
  }

  // A cut at `at`, which is the end of the text or the start of the blanks before a word:
  // a line comment is open there when the last one seen reaches it, or when two "-" signs end
  // the piece and the blank that comes next turns them into one.
  Cut cutAt(std::size_t at, int context) const noexcept {
    const bool lineOpen = (lineStart_ != kNone && lineStart_ < at && at <= lineEnd_) || dashesEnd_ == at;
    return Cut{at, lineOpen, context};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  std::size_t dashEnd_ = kNone;    // past the last "-" sign
  std::size_t dashesEnd_ = kNone;  // past the last two "-" signs in a row
  bool sawToken_ = false;
  bool ended_ = false;                               // past a top-level ";"
  std::size_t lineStart_ = kNone, lineEnd_ = kNone;  // the last line comment, up to its line break
  bool inExecutable_ = false;
  bool fresh_ = false;  // inside an executable comment and no word or sign in it yet
  Run run_ = Run::Always;
  int executables_ = 0;  // executable comments opened so far
  Cut outerCut_;         // in front of the executable comment last opened
  Layout layout_;
};

// Whether the order stays inside its clause wherever it is put: it cannot end the statement,
// open a comment that swallows what follows, close an executable comment it is put in, or leave
// a quote or parenthesis open that takes in what follows. Backslashes in quotes are read as
// escapes or not, as the server's mode says.
bool staysInItsClause(std::string_view order, bool backslashEscapes) noexcept {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const char c = order[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = QuoteClose(order, i, backslashEscapes);
      if (i == kNone) return false;
    } else if (c == ';' || c == '#' || dashesAt(order, i) || pairAt(order, i, '/', '*') ||
               pairAt(order, i, '*', '/')) {
      return false;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return false;
      --depth;
    }
  }
  return depth == 0;
}

// head + the new clause (or nothing, when order is empty) + tail, each kept apart from the next:
// a line break closes a line comment that head leaves open, and a blank goes before a marker
// that had none.
std::string join(std::string_view head, bool lineOpen, std::string_view order, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + kClause.size() + order.size() + tail.size() + 2);
  out.append(head);
  bool apart = false;
  if (!order.empty()) {
    if (lineOpen) out.push_back('\n');
    out.append(kClause);
    out.append(order);
  } else if (lineOpen && !tail.empty()) {
    // The marker must not be drawn into a comment that the removed clause used to close.
    std::size_t blanks = 0;
    while (blanks < tail.size() && IsSpace(tail[blanks])) ++blanks;
    if (tail.substr(0, blanks).find('\n') == kNone) {
      out.push_back('\n');
      apart = true;
    }
  }
  if (!tail.empty() && !apart && !IsSpace(tail.front())) out.push_back(' ');
  out.append(tail);
  return out;
}

}  // namespace

std::optional<std::string> RewriteOrderBy(std::string_view base, std::string_view order) {
  if (!staysInItsClause(order, true) || !staysInItsClause(order, false)) return std::nullopt;
  const Layout layout = Scanner(base).run();
  if (layout.refused) return std::nullopt;

  Spot end;
  end.word = base.size();
  end.cut = layout.end;
  const Spot* const marker = layout.marker();
  const Spot& stop = marker ? *marker : end;

  if (!layout.order.found()) {
    if (order.empty()) return std::string(base);
    for (const Cut* at : stop.cuts())
      if (at && at->context != kNoCut)
        return join(base.substr(0, at->at), at->lineOpen, order, base.substr(at->at));
    return std::nullopt;
  }
  // The old clause runs from the head's cut to the marker's: both must stand outside executable
  // comments, or in the same one, so that what is dropped opens and closes none.
  for (const Cut* head : layout.order.cuts()) {
    for (const Cut* tail : stop.cuts()) {
      if (head && tail && head->context == tail->context && head->context != kNoCut)
        return join(base.substr(0, head->at), head->lineOpen, order, base.substr(tail->at));
    }
  }
  return std::nullopt;
}
