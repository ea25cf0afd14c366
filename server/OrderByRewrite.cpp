#include "server/OrderByRewrite.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "connection/sqltext/Text.h"
#include "connection/sqltext/Tokenizer.h"

namespace {

using sqltext::EqualsUpper;
using sqltext::IsSpace;
using sqltext::Kind;
using sqltext::Token;
using sqltext::Tokenizer;

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::string_view kClause = " ORDER BY ";

// Whether the server runs the inside of an executable comment: always, or only some servers
// (a version that MariaDB's own decides).
enum class Run : uint8_t { Always, ByVersion };

// The reading is refused where a setting nobody knows decides a quote's or a comment's end: the
// rewrite would put its clause in a place the server does not see as the statement's.
bool undecided(const Token& t) noexcept {
  using namespace sqltext;
  if (t.unknown & (kBackslash | kAnsiQuotes | kCharset)) return true;
  return (t.unknown & kServer) && t.kind != Kind::ExecutableOpen;
}

// After at least one blank or comment from where `at` stands, the word upperWord as a whole
// word: answers the position past it, or kNone. The tokenizer is a copy: nothing is consumed.
std::size_t nextWordIs(Tokenizer at, std::string_view s, std::string_view upperWord) noexcept {
  Token t;
  bool gap = false;
  while (at.next(t)) {
    if (t.isGap()) {
      gap = true;
      continue;
    }
    return gap && t.kind == Kind::Word && EqualsUpper(t.text(s), upperWord) ? t.end : kNone;
  }
  return kNone;
}

// OFFSET is a row limit only as OFFSET n ROW or OFFSET n ROWS (n a number, a variable or "?"):
// elsewhere it may be a name.
bool offsetRowsFollow(Tokenizer at, std::string_view s) noexcept {
  Token t;
  bool gap = false;
  while (at.next(t) && t.isGap()) gap = true;
  if (!gap || at.position() == t.begin) return false;
  const bool value = t.kind == Kind::Word || t.kind == Kind::Number || (t.kind == Kind::Sign && s[t.begin] == '?');
  return value && (nextWordIs(at, s, "ROWS") != kNone || nextWordIs(at, s, "ROW") != kNone);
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
enum Marker : std::size_t { kRowLimit, kProcedure, kInto, kFor, kLock, kStatementEnd, kKinds };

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
  Scanner(std::string_view s, const sqltext::Settings& settings) noexcept : s_(s), tk_(s, settings) {}

  Layout run() noexcept {
    Token t;
    while (!layout_.refused && tk_.next(t)) step(t);
    layout_.end = cutAt(s_.size(), context());
    return layout_;
  }

 private:
  void step(const Token& t) noexcept {
    if (undecided(t)) {
      layout_.refused = true;
      return;
    }
    switch (t.kind) {
      case Kind::Blank:
      case Kind::BlockComment:
      case Kind::SkippedExecutable:
      case Kind::Hint:
        return;
      case Kind::LineComment:
        lineStart_ = t.begin;
        lineEnd_ = t.end;
        return;
      case Kind::ExecutableOpen:
        if (inExecutable_) {
          // One inside another: the server runs both and ends them at the first "*/", after
          // which the outer one's "*/" is an error. No cut relies on such a reading.
          layout_.refused = true;
          return;
        }
        outerCut_ = cutAt(blanksBefore(t.begin), kTop);
        inExecutable_ = true;
        fresh_ = true;
        run_ = t.unknown ? Run::ByVersion : Run::Always;
        ++executables_;
        return;
      case Kind::ExecutableClose:
        inExecutable_ = false;
        fresh_ = false;  // what follows is not inside it
        return;
      default: {
        const bool first = fresh_;
        fresh_ = false;
        token(t, first);
      }
    }
  }

  // Reads the word, sign or quoted text (the first thing inside an executable comment when
  // first is set).
  void token(const Token& t, bool first) noexcept {
    if (!sawToken_) {
      sawToken_ = true;
      if (!startsQuery(t)) {
        layout_.refused = true;
        return;
      }
    }
    if (ended_) {  // a second statement
      layout_.refused = true;
      return;
    }
    const std::size_t start = t.begin;
    if (t.kind == Kind::Sign) {
      const char c = s_[start];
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
      return;
    }
    // A keyword right after "." or "@" is a name.
    if (t.kind == Kind::Word && depth_ == 0 && !(start > 0 && (s_[start - 1] == '.' || s_[start - 1] == '@')))
      keyword(t, first);
  }

  // Whether the statement's first word makes it a query. A text that starts with the clause is
  // only a piece of a statement: no server runs it on its own.
  bool startsQuery(const Token& t) const noexcept {
    // Inside a comment that only some servers run, the first word depends on the server.
    if (inExecutable_ && run_ == Run::ByVersion) return false;
    return sqltext::OpensQuery(t, s_) || (t.kind == Kind::Word && EqualsUpper(t.text(s_), "ORDER"));
  }

  void keyword(const Token& t, bool first) noexcept {
    const std::size_t start = t.begin;
    const std::string_view word = t.text(s_);
    if (EqualsUpper(word, "ORDER")) {
      if (!layout_.order.found() && nextWordIs(tk_, s_, "BY") != kNone) {
        layout_.order = spotAt(start, first);
        layout_.markers.fill(Spot());  // only what follows the clause can end it
      }
      return;
    }
    Marker kind = kKinds;
    if (EqualsUpper(word, "LIMIT")) {
      kind = kRowLimit;
    } else if (EqualsUpper(word, "OFFSET")) {
      if (offsetRowsFollow(tk_, s_)) kind = kRowLimit;
    } else if (EqualsUpper(word, "FETCH")) {
      if (nextWordIs(tk_, s_, "FIRST") != kNone || nextWordIs(tk_, s_, "NEXT") != kNone) kind = kRowLimit;
    } else if (EqualsUpper(word, "PROCEDURE")) {
      kind = kProcedure;
    } else if (EqualsUpper(word, "INTO")) {
      kind = kInto;
    } else if (EqualsUpper(word, "FOR")) {
      if (nextWordIs(tk_, s_, "UPDATE") != kNone || nextWordIs(tk_, s_, "SHARE") != kNone) kind = kFor;
    } else if (EqualsUpper(word, "LOCK")) {
      if (lockInShareMode()) kind = kLock;
    } else if (EqualsUpper(word, "FROM")) {
      // SELECT a INTO @x FROM t: that INTO ends nothing.
      layout_.markers[kInto] = Spot();
    }
    if (kind != kKinds) note(kind, start, first);
  }

  // After LOCK: IN SHARE MODE, with blanks or comments between the words.
  bool lockInShareMode() const noexcept {
    Tokenizer at = tk_;
    for (const std::string_view word : {"IN", "SHARE", "MODE"}) {
      if (nextWordIs(at, s_, word) == kNone) return false;
      Token t;
      while (at.next(t) && t.kind != Kind::Word) {
      }
    }
    return true;
  }

  // The first marker of a kind is the one kept; for the row limits that is the nearest.
  void note(Marker kind, std::size_t start, bool first) noexcept {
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
  Tokenizer tk_;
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
// a quote or parenthesis open that takes in what follows. Its quotes are read as the base's.
bool staysInItsClause(std::string_view order, const sqltext::Settings& settings) noexcept {
  std::size_t depth = 0;
  Tokenizer tk(order, settings);
  Token t;
  while (tk.next(t)) {
    if (t.unknown || t.isComment() || t.kind == Kind::ExecutableOpen || (t.kind == Kind::Quoted && !t.closed))
      return false;
    if (t.kind != Kind::Sign) continue;
    const char c = order[t.begin];
    if (c == ';' || (c == '*' && t.end < order.size() && order[t.end] == '/')) return false;
    if (c == '(') {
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

std::optional<std::string> RewriteOrderBy(std::string_view base, std::string_view order,
                                          sqltext::Backslash backslash) {
  sqltext::Settings settings;
  settings.backslash = backslash;
  settings.server = {sqltext::ServerKind::MariaDB, 0};
  if (!staysInItsClause(order, settings)) return std::nullopt;
  const Layout layout = Scanner(base, settings).run();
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
