// The SQL tokenizer's own promises, on any text under settings the first bytes choose:
// - the tokens tile the text, each at least one byte long, in order;
// - each token's kind agrees with its first bytes;
// - a setting that is known is never the reason for an unknown mark;
// - with the backslash mode unknown, the reading agrees with both known modes up to the first
//   token marked for it, and is the escaping one (the usual lean) all through;
// - going on from any token boundary with the state there gives the same tokens;
// - a word never ends inside a character of a multi-byte character set.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "connection/sqltext/Text.h"
#include "connection/sqltext/Tokenizer.h"

namespace {

using namespace sqltext;

struct Read {
  Token token;
  State before;  // the state where it starts
};

std::vector<Read> readAll(std::string_view text, const Settings& settings, State state = {}) {
  std::vector<Read> out;
  Tokenizer tk(text, settings, state);
  Read r;
  r.before = tk.state();
  while (tk.next(r.token)) {
    out.push_back(r);
    r.before = tk.state();
  }
  return out;
}

bool same(const Token& a, const Token& b, std::size_t shift = 0) {
  return a.kind == b.kind && a.begin == b.begin + shift && a.end == b.end + shift && a.quote == b.quote &&
         a.closed == b.closed && a.unknown == b.unknown;
}

bool startsWith(std::string_view s, std::size_t at, std::string_view prefix) { return s.substr(at).starts_with(prefix); }

void checkKind(std::string_view s, const Read& r) {
  const Token& t = r.token;
  const char c = s[t.begin];
  switch (t.kind) {
    case Kind::Blank:
      for (std::size_t i = t.begin; i < t.end; ++i) check(IsSpace(s[i]));
      break;
    case Kind::LineComment:
      check(c == '#' || startsWith(s, t.begin, "--"));
      check(s.substr(t.begin, t.end - t.begin).find('\n') == std::string_view::npos);
      break;
    case Kind::BlockComment:
      check(t.resumed || startsWith(s, t.begin, "/*"));
      break;
    case Kind::SkippedExecutable:
      check(t.resumed || startsWith(s, t.begin, "/*!") || startsWith(s, t.begin, "/*M!"));
      break;
    case Kind::Hint:
      check(t.resumed || startsWith(s, t.begin, "/*+"));
      break;
    case Kind::ExecutableOpen:
      check(startsWith(s, t.begin, "/*!") || startsWith(s, t.begin, "/*M!"));
      break;
    case Kind::ExecutableClose:
      check(r.before.executable && t.end - t.begin == 2 && startsWith(s, t.begin, "*/"));
      break;
    case Kind::Quoted:
      check(t.resumed || (c == t.quote && (c == '\'' || c == '"' || c == '`')));
      check(!t.closed || (t.end - t.begin >= (t.resumed ? 1u : 2u) && s[t.end - 1] == t.quote));
      break;
    case Kind::Word:
      check(IsWordChar(c) && !(c >= '0' && c <= '9'));
      break;
    case Kind::Number:
      check((c >= '0' && c <= '9') || c == '.');
      break;
    case Kind::Sign:
      check(t.end - t.begin == 1);
      break;
  }
  if (t.kind != Kind::Quoted && !t.isComment()) check(t.closed);
  if (!t.resumed) check(r.before.in == State::In::Code);
}

constexpr const char* kCharsets[] = {nullptr, "utf8mb4", "gbk", "latin1", "big5", "sjis"};
constexpr Server kServers[] = {{}, {ServerKind::MariaDB, 0}, {ServerKind::MariaDB, 101100},
                               {ServerKind::MySQL, 0}, {ServerKind::MySQL, 80036}, {ServerKind::MariaDB, 120100}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  Settings settings;
  settings.backslash = static_cast<Backslash>(in.choose(3));
  settings.ansiQuotes = static_cast<AnsiQuotes>(in.choose(3));
  settings.server = kServers[in.choose(std::size(kServers))];
  settings.charset = CharsetByName(kCharsets[in.choose(std::size(kCharsets))]);
  settings.lean = in.choose(2) ? Lean::Other : Lean::Usual;
  const std::string_view text = in.text();

  const std::vector<Read> reads = readAll(text, settings);
  std::size_t at = 0;
  for (const Read& r : reads) {
    check(r.token.begin == at && r.token.end > at && r.token.end <= text.size());
    at = r.token.end;
    checkKind(text, r);
    if (settings.backslash != Backslash::Unknown) check(!(r.token.unknown & kBackslash));
    if (settings.backslash == Backslash::Literal || settings.ansiQuotes != AnsiQuotes::Unknown)
      check(!(r.token.unknown & kAnsiQuotes));
    if (settings.server.kind == ServerKind::MariaDB && settings.server.version != 0)
      check(!(r.token.unknown & kServer) || r.token.kind == Kind::Hint);
  }
  check(at == text.size());

  // Going on from each boundary (all of them in a short text, a sample in a long one).
  const std::size_t step = reads.size() > 64 ? reads.size() / 16 : 1;
  for (std::size_t k = 0; k < reads.size(); k += step) {
    const std::size_t from = reads[k].token.begin;
    const std::vector<Read> rest = readAll(text.substr(from), settings, reads[k].before);
    check(rest.size() == reads.size() - k);
    for (std::size_t j = 0; j < rest.size(); ++j) check(same(reads[k + j].token, rest[j].token, from));
  }

  // The unknown backslash mode against both known ones.
  if (settings.backslash == Backslash::Unknown && settings.ansiQuotes == AnsiQuotes::Off) {
    Settings known = settings;
    known.backslash = Backslash::Escapes;
    const std::vector<Read> escapes = readAll(text, known);
    known.backslash = Backslash::Literal;
    const std::vector<Read> literal = readAll(text, known);
    const std::vector<Read>& lean = settings.lean == Lean::Usual ? escapes : literal;
    check(lean.size() == reads.size());
    for (std::size_t j = 0; j < reads.size(); ++j) {
      Token t = reads[j].token;
      t.unknown &= uint8_t(~kBackslash);
      check(same(lean[j].token, t));
    }
    for (std::size_t j = 0; j < reads.size() && !(reads[j].token.unknown & kBackslash); ++j) {
      check(j < escapes.size() && j < literal.size());
      check(same(escapes[j].token, literal[j].token));
    }
  }

  // A word walked character by character lands on its end.
  if (settings.charset) {
    Tokenizer walker(text, settings);
    for (const Read& r : reads) {
      if (r.token.kind != Kind::Word) continue;
      std::size_t j = r.token.begin;
      while (j < r.token.end) j += walker.charLength(j);
      check(j == r.token.end);
    }
  }
  return 0;
}
