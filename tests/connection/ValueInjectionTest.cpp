// Values from outside never become SQL, whatever the session turns out to be when the statement
// arrives: a mode set in SQL, a routine that changed the mode on its way out, a link made again
// in a new session or on the next server of a list, a character set the server lacks.
// Each case asks for a name that is stored once, among others, with texts made to break out of
// their literal in the mode the client believed in: exactly that one row must come back.

#include <functional>
#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "support/TcpRelay.h"

using namespace host;

namespace {

// Texts that close a literal written for one mode when the server reads it in another:
// backslash escapes against NO_BACKSLASH_ESCAPES, gbk's BF 5C against a set without it.
const std::vector<std::string>& hostileNames() {
  static const std::vector<std::string> names = {
      "\\' OR 1=1 -- ",
      "\\\\' OR 1=1 -- ",
      "'' OR 1=1 -- ",
      "\" OR 1=1 -- ",
      "\xBF\x5C' OR 1=1 -- ",
      "\xE5\x5C' OR 1=1 -- ",
  };
  return names;
}

std::string hexOf(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char ch : bytes) {
    hex += digits[static_cast<unsigned char>(ch) >> 4];
    hex += digits[static_cast<unsigned char>(ch) & 15];
  }
  return hex;
}

class ValueInjectionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    std::string insert = "INSERT INTO inj_t (name) VALUES ('alice'), ('bob')";
    for (const std::string& name : hostileNames()) insert += ", (X'" + hexOf(name) + "')";
    auto side = open();
    exec(*side, "CREATE OR REPLACE TABLE inj_t (name VARBINARY(64)) ENGINE=InnoDB");
    exec(*side, insert);
    exec(*side, "CREATE OR REPLACE PROCEDURE inj_p() SET sql_mode = ''");
    ASSERT_EQ(side->Errors()->Count(), 0) << lastError(*side);
  }

  // The names that `select` finds for each hostile name, through every way a value goes in:
  // ExecuteParams on the connection and on a command, and Quote in the text. `before` runs
  // first each time (it sets the session up as the case needs).
  void expectEachNameFoundAlone(AdoConnection& c, const std::function<void()>& before) {
    static const char* kSelect = "SELECT name FROM inj_t WHERE name = ?";
    for (const std::string& name : hostileNames()) {
      const std::vector<std::pair<const char*, std::function<Ref<Object>()>>> ways = {
          {"connection", [&] { return c.ExecuteParams(kSelect, Array::Of(Usual(name))); }},
          {"command",
           [&] {
             auto command = New<AdoCommand>();
             command->ActiveConnection(Usual(Ref<Object>(&c)));
             command->CommandText(kSelect);
             return command->ExecuteParams(Array::Of(Usual(name)));
           }},
          {"Quote", [&] { return c.Execute("SELECT name FROM inj_t WHERE name = " + c.Quote(Usual(name))); }},
      };
      for (const auto& [way, run] : ways) {
        SCOPED_TRACE(std::string(way) + ": " + name);
        before();
        auto rs = dynamic_ref_cast<AdoRecordSet>(run());
        ASSERT_TRUE(rs) << lastError(c);
        EXPECT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->FIELDGET(1), Usual(name));
        rs->Close();
      }
    }
    EXPECT_EQ(c.Errors()->Count(), 0) << lastError(c);
  }
};

}  // namespace

TEST_F(ValueInjectionTest, EveryModeOfTheSessionReadsTheValueItself) {
  const struct {
    const char* name;
    const char* setUp;  // run once on the connection
    const char* before;  // run before each statement, or none
  } sessions[] = {
      {"default", "SET sql_mode = DEFAULT", nullptr},
      {"no backslash escapes", "SET sql_mode = 'NO_BACKSLASH_ESCAPES'", nullptr},
      {"ANSI_QUOTES", "SET sql_mode = 'ANSI_QUOTES'", nullptr},
      {"ANSI", "SET sql_mode = 'ANSI,NO_BACKSLASH_ESCAPES'", nullptr},
      // The routine's SET leaves the status flag saying "backslash escapes" while the session
      // itself stays without them.
      {"after a routine that changed the mode", "SET sql_mode = 'NO_BACKSLASH_ESCAPES'", "CALL inj_p()"},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    auto c = open();
    exec(*c, session.setUp);
    expectEachNameFoundAlone(*c, [&] {
      if (session.before) exec(*c, session.before);
    });
  }
}

TEST_F(ValueInjectionTest, ALinkMadeAgainInANewSessionReadsTheValueItself) {
  auto c = reconnecting(connectionString());
  expectEachNameFoundAlone(*c, [&] {
    // Each statement meets a new session in the server's default mode, the old one having
    // been without backslash escapes.
    exec(*c, "SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
    ASSERT_TRUE(killSession(std::to_string(c->SessionId())));
  });
}

TEST_F(ValueInjectionTest, ALinkMovedToTheNextServerReadsTheValueItself) {
  const auto& s = settings();
  const uint16_t port = uint16_t(s.port);
  std::vector<std::unique_ptr<testsupport::TcpRelay>> relays;
  auto c = New<AdoConnection>();
  expectEachNameFoundAlone(*c, [&] {
    // A list of a relay that dies, then the server itself.
    relays.push_back(std::make_unique<testsupport::TcpRelay>(port));
    c->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
    c->Open(Usual("SERVER=127.0.0.1:" + std::to_string(relays.back()->Port()) + ",127.0.0.1:" + std::to_string(port) +
                  ";DATABASE=" + s.database + ";UID=" + s.user + ";PWD=" + s.password));
    ASSERT_EQ(c->State(), 1) << lastError(*c);
    exec(*c, "SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
    relays.back()->Stop();
  });
}

// A character set the server lacks would be replaced by the server's own without a word, and
// every value written for the one asked for.
TEST_F(ValueInjectionTest, ACharacterSetTheServerLacksIsRefusedAtOpen) {
  auto c = New<AdoConnection>();
  ASSERT_TRUE(c->__Options(AdoConnection::kOptionCharset, Usual("gb18030")));
  c->Open(Usual(connectionString()));
  EXPECT_EQ(c->State(), 0);
  ASSERT_EQ(c->Errors()->Count(), 1);
  EXPECT_TRUE(lastError(*c).starts_with("Error: 2019\r\nCan't initialize character set gb18030")) << lastError(*c);
  EXPECT_EQ(c->Quote(Usual("x")), "");

  // One the server has opens, and its multi-byte values read back whole.
  for (const char* charset : {"gbk", "big5", "sjis", "latin1", "utf8"}) {
    SCOPED_TRACE(charset);
    auto in = New<AdoConnection>();
    ASSERT_TRUE(in->__Options(AdoConnection::kOptionCharset, Usual(charset)));
    in->Open(Usual(connectionString()));
    ASSERT_EQ(in->State(), 1) << lastError(*in);
    expectEachNameFoundAlone(*in, [] {});
  }
}

// The client library follows SET NAMES through the server's session tracking; with tracking
// turned off it goes on believing in the old set. A text whose reading then depends on the set
// (a byte past ASCII before a backslash or a backtick: one character in gbk or big5) takes
// values only once the server confirms the set; text that no set reads otherwise needs no
// confirmation.
TEST_F(ValueInjectionTest, ATextReadInACharacterSetTheServerNoLongerUsesTakesNoValues) {
  const struct {
    const char* asked;  // at Open, or none
    const char* names;  // SET NAMES behind the client's back
    const char* text;
  } cases[] = {
      {"gbk", "latin1", "SELECT '\xBF\\' AS a, ? AS b, '#' AS c"},
      {nullptr, "big5", "SELECT 1 AS `\xA4`, ? AS b"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    auto c = New<AdoConnection>();
    if (k.asked) c->__Options(AdoConnection::kOptionCharset, Usual(k.asked));
    c->Open(Usual(connectionString()));
    ASSERT_EQ(c->State(), 1) << lastError(*c);
    exec(*c, "SET session_track_system_variables = ''");
    exec(*c, std::string("SET NAMES ") + k.names);
    ASSERT_EQ(c->Errors()->Count(), 0) << lastError(*c);
    EXPECT_FALSE(c->ExecuteParams(k.text, Array::Of(Usual("x`, CURRENT_USER() AS injected, '"))));
    ASSERT_EQ(c->Errors()->Count(), 1);
    EXPECT_TRUE(lastError(*c).starts_with("Ошибка программиста: границы кавычек")) << lastError(*c);

    // The same text in the set the server confirms is read whole, as the server reads it.
    if (!k.asked) continue;
    exec(*c, std::string("SET NAMES ") + k.asked);
    auto rs = dynamic_ref_cast<AdoRecordSet>(c->ExecuteParams(k.text, Array::Of(Usual("x"))));
    ASSERT_TRUE(rs) << lastError(*c);
    EXPECT_EQ(rs->FIELDGET(2), Usual("x"));
  }
}

// A literal compares as any literal of the session does: under the connection's collation.
TEST_F(ValueInjectionTest, ValuesCompareUnderTheConnectionsCollation) {
  auto c = open();
  for (const auto& [names, same] : {std::pair{"utf8mb4 COLLATE utf8mb4_bin", "0"},
                                    std::pair{"utf8mb4 COLLATE utf8mb4_unicode_ci", "1"},
                                    std::pair{"utf8mb4", "1"}}) {
    SCOPED_TRACE(names);
    exec(*c, std::string("SET NAMES ") + names);
    for (const char* text : {"SELECT ? = 'É'", "SELECT 'É' = ?", "SELECT ? IN ('x', 'É')"}) {
      auto rs = dynamic_ref_cast<AdoRecordSet>(c->ExecuteParams(text, Array::Of(Usual("é"))));
      ASSERT_TRUE(rs) << text << ": " << lastError(*c);
      EXPECT_EQ(AsString(rs->FIELDGET(1)), same) << text;
    }
  }
}

// A literal never joins what stands beside it in the text: no name with the introducer, no
// number with its neighbour, no doubled quote with a quoted text.
TEST_F(ValueInjectionTest, ALiteralStandsApartFromItsNeighbours) {
  auto c = open();
  const struct {
    const char* text;
    Array values;
    const char* statement;
  } cases[] = {
      {"SELECT ??", Array::Of(Usual(1), Usual(5)), "SELECT 1 5"},
      {"SELECT 'a'?", Array::Of(Usual("b")), "SELECT 'a' 'b'"},
      {"SELECT ?'a'", Array::Of(Usual("b")), "SELECT 'b' 'a'"},
      {"SELECT 1.?", Array::Of(Usual(5)), "SELECT 1. 5"},
      {"SELECT ?e1", Array::Of(Usual(2)), "SELECT 2 e1"},
      {"SELECT @?", Array::Of(Usual(2)), "SELECT @ 2"},
      {"SELECT name LIKE?", Array::Of(Usual("a\\")), "SELECT name LIKE _utf8mb4 X'615C'"},
      {"SELECT 0-?, (?)", Array::Of(Usual(-5), Usual("x")), "SELECT 0--5, ('x')"},
  };
  for (const auto& k : cases) EXPECT_EQ(c->BindValues(k.text, k.values).value_or("<none>"), k.statement) << k.text;
}

// Bytes that are no text of the connection's set (an emoji in a utf8mb3 session, a lone 0xFF)
// go as a binary string, not as quoted text the server would validate or convert: a strict
// session refused them, a lax one stored question marks.
TEST_F(ValueInjectionTest, BytesThatAreNoTextOfTheSetArriveExactly) {
  auto c = New<AdoConnection>();
  ASSERT_TRUE(c->__Options(AdoConnection::kOptionCharset, Usual("utf8")));
  c->Open(Usual(connectionString()));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  exec(*c, "CREATE OR REPLACE TABLE inj_bytes (id INT, t VARCHAR(20) CHARACTER SET utf8mb4, b VARBINARY(20))");
  const std::string values[] = {"a\xF0\x9F\x98\x80" "b", "\xFF", "caf\xC3\xA9 'x'"};
  for (const char* mode : {"STRICT_ALL_TABLES", ""}) {
    exec(*c, std::string("SET sql_mode = '") + mode + "'");
    exec(*c, "DELETE FROM inj_bytes");
    for (std::size_t i = 0; i < std::size(values); ++i) {
      SCOPED_TRACE(std::string(mode) + " " + values[i]);
      const bool text = i != 1;  // 0xFF is no text of utf8mb4 either: the binary column only
      Usual rows;
      c->ExecuteParams(text ? "INSERT INTO inj_bytes VALUES (?, ?, ?)" : "INSERT INTO inj_bytes (id, b) VALUES (?, ?)",
                       text ? Array::Of(Usual(int32_t(i)), Usual(values[i]), Usual(values[i]))
                            : Array::Of(Usual(int32_t(i)), Usual(values[i])),
                       &rows);
      EXPECT_EQ(rows, Usual(int32_t(1))) << lastError(*c);
      const std::string where = " FROM inj_bytes WHERE id = " + std::to_string(i);
      EXPECT_EQ(scalar(*c, "SELECT HEX(b)" + where), hexOf(values[i]));
      EXPECT_EQ(scalar(*c, "SELECT HEX(b) = HEX(CONVERT(t USING binary))" + where), text ? "1" : "NULL");
    }
  }
  EXPECT_EQ(c->Quote(Usual("caf\xC3\xA9 'x'")), "'caf\xC3\xA9 ''x'''") << "text of the set stays quoted";
  EXPECT_EQ(c->Quote(Usual("\xF0\x9F\x98\x80")), "X'F09F9880'") << "no text of utf8mb3";
}
