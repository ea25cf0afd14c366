// The SQL tokenizer on its own: the server's rules one case each, written as the token list the
// tokenizer answers ("kind:text" per token, "?" after one whose reading is not certain).
// tests/connection/SqlTokenizerServerTest.cpp checks the same rules against the server itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/sqltext/Tokenizer.h"

namespace {

using namespace sqltext;

// Gives one letter per kind, so the expected token lists stay short; '!' is returned only for a
// value outside the listed kinds.
char code(Kind k) {
  switch (k) {
    case Kind::Blank: return 'b';
    case Kind::LineComment: return 'l';
    case Kind::BlockComment: return 'c';
    case Kind::SkippedExecutable: return 's';
    case Kind::Hint: return 'h';
    case Kind::ExecutableOpen: return 'x';
    case Kind::ExecutableClose: return 'X';
    case Kind::Quoted: return 'q';
    case Kind::Word: return 'w';
    case Kind::Number: return 'n';
    case Kind::Sign: return 'p';
  }
  return '!';
}

// Every token as "k:text", blanks left out (they are checked by the tiling test), joined by " ".
std::string tokens(std::string_view text, const Settings& settings, State state = {}) {
  Tokenizer tk(text, settings, state);
  Token t;
  std::string out;
  while (tk.next(t)) {
    if (t.kind == Kind::Blank) continue;
    if (!out.empty()) out += ' ';
    out += code(t.kind);
    out += ':';
    out.append(t.text(text));
    // An unclosed token is marked before an uncertain one, so the unknown-mode quote in the cases
    // below ends as x…?: the quote runs to the end of the text, and where it ends is not certain.
    if (!t.closed) out += "…";
    if (t.unknown) out += '?';
  }
  return out;
}

// Cases that give no charset expect high bytes to be read as if no table were known, for example
// "--" before 0xA0 is marked uncertain.
Settings with(Backslash b, AnsiQuotes a = AnsiQuotes::Off, Server server = {ServerKind::MariaDB, 0},
              const char* charset = nullptr) {
  Settings s;
  s.backslash = b;
  s.ansiQuotes = a;
  s.server = server;
  s.charset = CharsetByName(charset);
  return s;
}

constexpr Server kMaria{ServerKind::MariaDB, 0};
constexpr Server kMaria1011{ServerKind::MariaDB, 101100};
constexpr Server kMySql80{ServerKind::MySQL, 80036};
constexpr Server kAnyServer{};

struct Case {
  const char* name;
  std::string text;
  Settings settings;
  std::string expected;
};

TEST(SqlTokenizer, ReadsAsTheServerDoes) {
  // E, L and U keep the case table narrow: the backslash is an escape, a literal byte, or not
  // known.
  const Backslash E = Backslash::Escapes, L = Backslash::Literal, U = Backslash::Unknown;
  const Case cases[] = {
      {"words signs numbers", "SELECT a.b,1.5e-3,.5,0x1F,?;", with(E), "w:SELECT w:a p:. w:b p:, n:1.5e-3 p:, n:.5 p:, n:0x1F p:, p:? p:;"},
      {"a doubled quote stays inside", "'it''s' \"a\"\"b\" `c``d`", with(E), "q:'it''s' q:\"a\"\"b\" q:`c``d`"},
      {"escaped quote with escapes", R"('a\'b' x)", with(E), R"(q:'a\'b' w:x)"},
      {"backslash literal", R"('a\' b')", with(L), R"(q:'a\' w:b q:'…)"},
      {"unknown mode, ends differ", R"('C:\' x)", with(U), R"(q:'C:\' x…?)"},
      {"unknown mode, same end", R"('C:\\' x)", with(U), R"(q:'C:\\' w:x)"},
      {"unknown mode, no backslash", "'abc' x", with(U), "q:'abc' w:x"},
      {"backtick never escapes", R"(`a\` x)", with(U), R"(q:`a\` w:x)"},
      {"ANSI_QUOTES unknown with escapes", R"("a\" x)", with(E, AnsiQuotes::Unknown), R"(q:"a\" x…?)"},
      {"ANSI_QUOTES on: a name", R"("a\" x)", with(E, AnsiQuotes::On), R"(q:"a\" w:x)"},
      {"ANSI_QUOTES off: a string", R"("a\" x")", with(E, AnsiQuotes::Off), R"(q:"a\" x")"},
      {"literal mode: ANSI_QUOTES cannot matter", R"("a\" x)", with(L, AnsiQuotes::Unknown), R"(q:"a\" w:x)"},
      {"-- before a blank", "1 -- c\n2", with(E), "n:1 l:-- c n:2"},
      {"-- before a control byte", "1 --\x01x\n2", with(E), "n:1 l:--\x01x n:2"},
      {"-- before 0x7F", "1 --\x7fx\n2", with(E), "n:1 l:--\x7fx n:2"},
      {"-- at the end", "1 --", with(E), "n:1 l:--"},
      {"-- before a letter: two minus signs", "1 --x", with(E), "n:1 p:- p:- w:x"},
      {"-- before a digit", "1--2", with(E), "n:1 p:- p:- n:2"},
      {"-- before a high byte, table unknown", "1 --\xa0x", with(E), "n:1 p:-? p:- w:\xa0x"},
      {"-- before a high byte in utf8mb4", "1 --\xc2\xa0x", with(E, AnsiQuotes::Off, kMaria, "utf8mb4"),
       "n:1 p:- p:- w:\xc2\xa0x"},
      {"-- before 0xA0 in latin1", "1 --\xa0x", with(E, AnsiQuotes::Off, kMaria, "latin1"), "n:1 l:--\xa0x"},
      {"# to the line break", "1 # a 'b\n2", with(E), "n:1 l:# a 'b n:2"},
      {"a zero byte ends a line comment", std::string("# a\0b", 5), with(E), std::string("l:# a p:\0 w:b", 13)},
      {"block comment ends at the first */", "/* a /* 'b */ c */", with(E), "c:/* a /* 'b */ w:c p:* p:/"},
      {"unclosed block comment", "/* a", with(E), "c:/* a…"},
      {"/*m! is a plain comment", "/*m! 1 */", with(E), "c:/*m! 1 */"},
      {"executable comment", "/*! 1 */ 2", with(E), "x:/*! n:1 X:*/ n:2"},
      {"MariaDB executable", "/*M!100500 ORDER */", with(E, AnsiQuotes::Off, kMaria1011), "x:/*M!100500 w:ORDER X:*/"},
      {"quote inside executable", "/*! '*/' */", with(E), "x:/*! q:'*/' X:*/"},
      {"MySQL's versions skipped", "/*!50700 a /* b */ c */ d", with(E), "s:/*!50700 a /* b */ c */ w:d"},
      {"old version runs", "/*!40101 a */", with(E), "x:/*!40101 w:a X:*/"},
      {"version above the server's", "/*!999999 a */", with(E, AnsiQuotes::Off, kMaria1011), "s:/*!999999 a */"},
      {"version of unknown server", "/*!100500 a */", with(E), "x:/*!100500? w:a X:*/"},
      {"seventh digit is text", "/*!1000000 */", with(E, AnsiQuotes::Off, kMaria1011), "x:/*!100000 n:0 X:*/"},
      {"four digits are text", "/*!1234 */", with(E), "x:/*! n:1234 X:*/"},
      {"/*M! on MySQL is plain", "/*M! 'x */", with(E, AnsiQuotes::Off, kMySql80), "c:/*M! 'x */"},
      {"/*M! on an unknown server", "/*M! a */", with(E, AnsiQuotes::Off, kAnyServer), "x:/*M!? w:a X:*/"},
      {"/*! on an unknown server runs anyway", "/*! a */", with(E, AnsiQuotes::Off, kAnyServer), "x:/*! w:a X:*/"},
      {"MySQL version 50700 on MySQL runs", "/*!50700 a */", with(E, AnsiQuotes::Off, kMySql80), "x:/*!50700 w:a X:*/"},
      {"nested executable: first */ closes both", "/*! 1 /*! 2 */ 3 */", with(E),
       "x:/*! n:1 x:/*! n:2 X:*/ n:3 p:* p:/"},
      {"*/ outside comments", "1 */ 2", with(E), "n:1 p:* p:/ n:2"},
      {"hint on MariaDB 10.11", "/*+ 'a */ b", with(E, AnsiQuotes::Off, kMaria1011), "h:/*+ 'a */ w:b"},
      {"hint, quotes may matter", "/*+ 'a */' */ b", with(E, AnsiQuotes::Off, kAnyServer), "h:/*+ 'a */? q:' */ b…"},
      {"hint without quotes", "/*+ NO_ICP(t) */ b", with(E, AnsiQuotes::Off, kAnyServer), "h:/*+ NO_ICP(t) */ w:b"},
      {"gbk: 0xBF 0x5C holds no backslash", "'\xbf\\' x", with(E, AnsiQuotes::Off, kMaria, "gbk"), "q:'\xbf\\' w:x"},
      {"gbk: 0x81 0x60 holds no backtick", "a\x81`b", with(E, AnsiQuotes::Off, kMaria, "gbk"), "w:a\x81`b"},
      {"single-byte: 0x5C is a backslash", "'\xbf\\' x", with(E, AnsiQuotes::Off, kMaria, "latin1"), "q:'\xbf\\' x…"},
      {"escape takes one byte, even a lead byte", "'\\\xbf\\' x", with(E, AnsiQuotes::Off, kMaria, "gbk"),
       "q:'\\\xbf\\' x…"},
      {"utf8mb4 character in a word", "a\xe2\x82\xac;", with(E, AnsiQuotes::Off, kMaria, "utf8mb4"), "w:a\xe2\x82\xac p:;"},
  };
  // Each case reports its own name on failure, so one wrong reading does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text, c.settings), c.expected) << c.name;
}

TEST(SqlTokenizer, TheOtherLeanReadsUnknownsTheOtherWay) {
  Settings s = with(Backslash::Unknown, AnsiQuotes::Unknown, kAnyServer);
  s.lean = Lean::Other;
  EXPECT_EQ(tokens(R"('C:\' x)", s), R"(q:'C:\'? w:x)");
  EXPECT_EQ(tokens("/*!100500 a */ b", s), "s:/*!100500 a */? w:b");
  EXPECT_EQ(tokens("/*+ 'a */' */ b", s), "h:/*+ 'a */' */? w:b");
  EXPECT_EQ(tokens("1 --\xa0x\n2", s), "n:1 l:--\xa0x? n:2");
}

// Every token, blanks included, must start where the previous one ended and must not be empty, and
// the last must end at the text's end, so the tokens tile the text with no gap or overlap.
TEST(SqlTokenizer, TilesTheTextAndGoesOnFromAState) {
  const std::string text = "SELECT 'a\\'b' -- c\n, /*! x /* y */ */ `q` ;";
  Tokenizer tk(text, with(Backslash::Escapes));
  Token t;
  std::size_t at = 0;
  while (tk.next(t)) {
    // Uses ASSERT rather than EXPECT because after one misplaced token every later position would
    // fail as well.
    ASSERT_EQ(t.begin, at);
    ASSERT_GT(t.end, t.begin);
    at = t.end;
  }
  EXPECT_EQ(at, text.size());

  // A script read line by line: the quote, the comment and the executable comment go on.
  const Settings s = with(Backslash::Escapes);
  // Reading stops inside the quote; passing its state to a new tokenizer continues the quote, so
  // "b'" closes it rather than opening one.
  Tokenizer first("SELECT 'a", s);
  while (first.next(t)) {
  }
  ASSERT_EQ(first.state().in, State::In::Quote);
  EXPECT_EQ(tokens("b' x", s, first.state()), "q:b' w:x");

  Tokenizer comment("x /*! a /* b", s);
  while (comment.next(t)) {
  }
  EXPECT_EQ(comment.state().in, State::In::BlockComment);
  EXPECT_TRUE(comment.state().executable);
  EXPECT_EQ(tokens("c */ d */ e", s, comment.state()), "c:c */ w:d X:*/ w:e");

  Tokenizer skippedOne("/*!50700 a /* b", s);
  while (skippedOne.next(t)) {
  }
  EXPECT_EQ(skippedOne.state().in, State::In::Skipped);
  EXPECT_EQ(tokens("c */ d */ e", s, skippedOne.state()), "s:c */ d */ w:e");
}

// Only the first token decides: the quoted forms and a longer word are not openers.
TEST(SqlTokenizer, QueryOpeners) {
  const std::pair<const char*, bool> cases[] = {
      {"select", true}, {"With", true}, {"VALUES", true}, {"table", true}, {"(", true},
      {"UPDATE", false}, {"selects", false}, {"'SELECT'", false}, {"`select`", false}, {"", false},
  };
  for (const auto& [text, query] : cases) {
    Tokenizer tk(text);
    Token t;
    // For the empty text next finds no token, and the && keeps OpensQuery from seeing one.
    EXPECT_EQ(tk.next(t) && OpensQuery(t, text), query) << text;
  }
}

}  // namespace
