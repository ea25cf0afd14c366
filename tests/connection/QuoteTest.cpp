#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "LoggedConnectionFixture.h"
#include "values/AdoDateTime.h"

using namespace host;

namespace {

const std::string kNoLiteral = "Ошибка программиста: значение нельзя записать в текст SQL.";
const std::string kCountMismatch = "Ошибка программиста: число параметров не совпадает с числом значений.";
const std::string kAmbiguousText =
    "Ошибка программиста: границы кавычек или комментария в тексте запроса зависят от режима или версии "
    "сервера.";
const std::string kNoHandle = "Ошибка программиста: нулевой дескриптор (не могу определить код ошибки).";

std::string firstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// Texts made to break out of a quoted literal, each in several ways; all of them text that
// utf8mb4 can hold.
std::vector<std::string> hostileTexts() {
  return {"",
          "'",
          "\"",
          "`",
          "\\",
          "\\'",
          "''",
          "'\\''",
          std::string("\0", 1),
          std::string("a\0b'\0\\", 6),
          "\x1a",
          "\r\n\t",
          "'; DROP TABLE quote_t; --",
          "' OR '1'='1",
          "\\'; DROP TABLE quote_t; -- ",
          "*/ DROP TABLE quote_t; /*",
          "?",
          "'?' ?",
          "%_",
          "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"};  // é€😀
}

// Every byte value once: bytes for a binary column, no text of any character set.
std::string everyByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += char(b);
  return bytes;
}

// A logging connection over quote_t (id, v) = (1, 10), (2, 20), (3, 30), and quote_b (id, b),
// a byte store, empty; both made from the side.
class QuoteTest : public LoggedConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    openLogged("quote_t");
    testsupport::RawConnection raw(testsupport::rawConnect());
    ASSERT_TRUE(raw);
    for (const char* sql :
         {"DROP TABLE IF EXISTS quote_b", "CREATE TABLE quote_b (id INT PRIMARY KEY, b LONGBLOB)"})
      ASSERT_EQ(mysql_query(raw.get(), sql), 0) << mysql_error(raw.get());
  }

  // A connection to the test server in another character set, without the query log.
  Ref<AdoConnection> openIn(const char* charset) {
    auto conn = New<AdoConnection>();
    EXPECT_TRUE(conn->__Options(AdoConnection::kOptionCharset, Usual(charset)));
    conn->Open(Usual(connectionString()));
    EXPECT_EQ(conn->State(), 1) << lastError(*conn);
    return conn;
  }

  // Stores the bytes in quote_b under the id and reads them back, both through ExecuteParams.
  static std::string storedAndRead(AdoConnection& conn, int32_t id, const std::string& bytes) {
    Usual rows;
    EXPECT_FALSE(conn.ExecuteParams("INSERT INTO quote_b (id, b) VALUES (?, ?)",
                                    Array::Of(Usual(id), Usual(bytes)), &rows));
    EXPECT_EQ(rows, Usual(int32_t(1))) << lastError(conn);
    Ref<AdoRecordSet> rs =
        recordSet(conn.ExecuteParams("SELECT b FROM quote_b WHERE id = ?", Array::Of(Usual(id))));
    if (!rs || rs->RecordCount() != 1) return "<no row: " + lastError(conn) + ">";
    return rs->FIELDGET(1).asString();
  }

  // How many rows of quote_b hold exactly these bytes, asked with them as a parameter.
  static std::string rowsHolding(AdoConnection& conn, const std::string& bytes) {
    Ref<AdoRecordSet> rs =
        recordSet(conn.ExecuteParams("SELECT COUNT(*) FROM quote_b WHERE b = ?", Array::Of(Usual(bytes))));
    return rs ? AsString(rs->FIELDGET(1)) : "<no result: " + lastError(conn) + ">";
  }

  // The value the server makes of Quote(v) on its own.
  static Usual selected(AdoConnection& conn, const Usual& value) {
    const std::string literal = conn.Quote(value);
    Ref<AdoRecordSet> rs = recordSet(conn.Execute("SELECT " + literal));
    return rs ? rs->FIELDGET(1) : Usual("<no result: " + lastError(conn) + ">");
  }

  // quote_t as it was set up: nothing was dropped, added or changed. Asked on a connection of
  // its own, so that it neither depends on nor shows in the connection under test.
  void expectTableIntact() {
    EXPECT_EQ(scalar(*open(), "SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM quote_t"), "1:10,2:20,3:30");
  }
};

}  // namespace

TEST_F(QuoteTest, HostileStringsComeBackExactly) {
  const std::vector<std::string> texts = hostileTexts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(storedAndRead(*c, int32_t(i), texts[i]), texts[i]);
    EXPECT_EQ(rowsHolding(*c, texts[i]), "1") << testing::PrintToString(texts[i]);
    EXPECT_EQ(selected(*c, Usual(texts[i])).asString(), texts[i]);
  }
  EXPECT_EQ(storedAndRead(*c, 1000, everyByte()), everyByte());
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM quote_b"), std::to_string(texts.size() + 1));
  expectTableIntact();
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(QuoteTest, AMillionCharacterStringComesBackExactly) {
  std::string text;
  const std::string piece = std::string("x'\\\0\"`?", 7) + "\xD0\xAF";
  while (text.size() < 1000000) text += piece;
  text.resize(1000000);
  EXPECT_TRUE(storedAndRead(*c, 1, text) == text) << "not shown: a million bytes";
  EXPECT_EQ(scalar(*c, "SELECT LENGTH(b) FROM quote_b"), "1000000");
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(QuoteTest, GbkBytesThatLookLikeBackslashesOrQuotesStayInside) {
  // In GBK the second byte of a character may be 0x5C (a backslash) or 0x60 (a backtick); a
  // quote after a lone first byte must still be escaped so that the server does not pair the
  // two into one character and close the literal.
  Ref<AdoConnection> gbk = openIn("gbk");
  EXPECT_EQ(scalar(*gbk, "SELECT @@character_set_client"), "gbk");
  const std::string texts[] = {
      "\xE5\x5C' OR 1=1 -- ",                   // a whole character, then a quote
      "\xE5\x5C",                               // a character that ends in 0x5C, at the end
      "\xE5' OR 1=1 -- ",                       // a first byte, then a quote
      "\xBF\\' OR 1=1 -- ",                     // a first byte, a backslash, a quote
      "\xE5",                                   // a first byte before the closing quote
      "\x81\x60; DROP TABLE quote_t; -- \xE5",  // a character that ends in a backtick
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(storedAndRead(*gbk, int32_t(i), texts[i]), texts[i]);
    EXPECT_EQ(rowsHolding(*gbk, texts[i]), "1") << testing::PrintToString(texts[i]);
    EXPECT_EQ(selected(*gbk, Usual(texts[i])).asString(), texts[i]);
  }
  EXPECT_EQ(scalar(*gbk, "SELECT COUNT(*) FROM quote_b"), std::to_string(std::size(texts)));
  // Bytes that are no GBK text (0x80 and 0xFF start no character) go as a binary string.
  EXPECT_EQ(storedAndRead(*gbk, 1000, everyByte()), everyByte());
  EXPECT_EQ(storedAndRead(*gbk, 1001, "\xA1\xA1\x80\\"), "\xA1\xA1\x80\\");

  // The statement's own GBK characters are read whole, as the server reads them: 0xE5 0x5C
  // does not escape the quote after it, 0x81 0x60 opens no quoted name.
  Ref<AdoRecordSet> rs =
      recordSet(gbk->ExecuteParams("SELECT '\xE5\x5C', ? AS \x81\x60", Array::Of(Usual("v"))));
  ASSERT_TRUE(rs) << lastError(*gbk);
  EXPECT_EQ(rs->FIELDGET(1), Usual("\xE5\x5C"));
  EXPECT_EQ(rs->FIELDGET(2), Usual("v"));
  expectTableIntact();
  EXPECT_EQ(gbk->Errors()->Count(), 0) << lastError(*gbk);
}

TEST_F(QuoteTest, ASessionWithoutBackslashEscapesIsQuotedForItsMode) {
  // The values mean the same in this mode: no escaping rule is involved in their literals.
  EXPECT_FALSE(c->Execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
  ASSERT_NE(scalar(*c, "SELECT @@sql_mode").find("NO_BACKSLASH_ESCAPES"), std::string::npos);
  const std::vector<std::string> texts = hostileTexts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(storedAndRead(*c, int32_t(i), texts[i]), texts[i]);
    EXPECT_EQ(selected(*c, Usual(texts[i])).asString(), texts[i]);
  }
  EXPECT_EQ(storedAndRead(*c, 1000, everyByte()), everyByte());
  // A backslash in the text's own quotes is read as the server reads it in either mode.
  Ref<AdoRecordSet> rs = recordSet(c->ExecuteParams("SELECT 'C:\\\\', ?", Array::Of(Usual("v"))));
  ASSERT_TRUE(rs) << lastError(*c);
  EXPECT_EQ(rs->FIELDGET(1), Usual("C:\\\\"));
  EXPECT_EQ(rs->FIELDGET(2), Usual("v"));
  expectTableIntact();
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(QuoteTest, NumbersReadBackAsTheSameNumbers) {
  EXPECT_FALSE(c->Execute("CREATE TEMPORARY TABLE quote_n (id INT, i BIGINT, u BIGINT UNSIGNED, d DOUBLE)"));
  const Usual values[] = {
      Usual(int32_t(0)),
      Usual(int32_t(-7)),
      Usual(std::numeric_limits<int32_t>::min()),
      Usual(std::numeric_limits<int32_t>::max()),
      Usual(std::numeric_limits<uint32_t>::max()),
      Usual(std::numeric_limits<int64_t>::min()),
      Usual(std::numeric_limits<int64_t>::max()),
      Usual(0.1),
      Usual(-0.3),
      Usual(1.0 / 3.0),
      Usual(1e300),
      Usual(-2.5e-300),
      Usual(5e-324),  // the smallest subnormal
      Usual(std::numeric_limits<double>::max()),
      Usual(123456789.0),
      Usual(9007199254740992.0),  // integral, past 32 bits
  };
  int32_t id = 0;
  for (const Usual& v : values) {
    const char* column = v.type() == UsualType::Float ? "d" : v.type() == UsualType::DWord ? "u" : "i";
    const std::string insert = std::string("INSERT INTO quote_n (id, ") + column + ") VALUES (?, ?)";
    EXPECT_FALSE(c->ExecuteParams(insert, Array::Of(Usual(++id), v)));
    Ref<AdoRecordSet> rs = recordSet(c->ExecuteParams(
        std::string("SELECT ") + column + " FROM quote_n WHERE id = ?", Array::Of(Usual(id))));
    ASSERT_TRUE(rs) << lastError(*c);
    const Usual stored = rs->FIELDGET(1);
    EXPECT_EQ(stored, v) << AsString(v) << " came back as " << AsString(stored);
    const Usual alone = selected(*c, v);
    EXPECT_EQ(alone, v) << AsString(v) << " came back as " << AsString(alone);
  }
  // The server computes with them as doubles, not as exact decimals.
  EXPECT_EQ(selected(*c, Usual(0.1 + 0.2)), Usual(0.30000000000000004));
  Ref<AdoRecordSet> sum = recordSet(c->ExecuteParams("SELECT ? + ?", Array::Of(Usual(0.1), Usual(0.2))));
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->FIELDGET(1).asFloat(), 0.1 + 0.2);
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(QuoteTest, LogicValuesDatesDateTimesAndNothing) {
  EXPECT_FALSE(c->Execute("CREATE TEMPORARY TABLE quote_d (id INT, d DATE, t DATETIME, l BOOL)"));
  const Date day = Date::fromYMD(2024, 2, 29);
  auto moment = New<AdoDateTime>(Usual(Date::fromYMD(1999, 12, 31)), Usual("23:59:58"));
  EXPECT_FALSE(
      c->ExecuteParams("INSERT INTO quote_d VALUES (?, ?, ?, ?), (?, ?, ?, ?)",
                       Array::Of(Usual(int32_t(1)), Usual(day), Usual(moment), Usual(true), Usual(int32_t(2)),
                                 Usual(Date::fromYMD(1, 1, 1)), Usual(), Usual(false))));
  Ref<AdoRecordSet> rs = recordSet(c->Execute("SELECT d, t, l FROM quote_d ORDER BY id"));
  ASSERT_TRUE(rs) << lastError(*c);
  EXPECT_EQ(rs->FIELDGET(1), Usual(day));
  auto back = dynamic_ref_cast<AdoDateTime>(rs->FIELDGET(2).asObject());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AsSQLString(), "1999-12-31 23:59:58");
  EXPECT_EQ(rs->FIELDGET(3), Usual(int32_t(1)));
  rs->MoveNext();
  EXPECT_EQ(rs->FIELDGET(1), Usual(Date::fromYMD(1, 1, 1)));
  EXPECT_EQ(rs->FIELDGET(3), Usual(int32_t(0)));
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM quote_d WHERE t IS NULL"), "1");

  // What holds nothing is NULL: NIL, the empty date, a date-time without a date, no object.
  const Usual nothing[] = {Usual(), Usual(Date()), Usual(New<AdoDateTime>()), Usual(Ref<Object>())};
  for (const Usual& v : nothing) {
    Ref<AdoRecordSet> isNull = recordSet(c->ExecuteParams("SELECT ? IS NULL", Array::Of(v)));
    ASSERT_TRUE(isNull) << TypeString(uint32_t(v.type()));
    EXPECT_EQ(isNull->FIELDGET(1), Usual(int32_t(1))) << TypeString(uint32_t(v.type()));
  }
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(QuoteTest, AValueWithoutALiteralIsRefusedAndNothingRuns) {
  int marker = 0;
  const Usual refused[] = {
      Usual(std::numeric_limits<double>::quiet_NaN()),
      Usual(std::numeric_limits<double>::infinity()),
      Usual(-std::numeric_limits<double>::infinity()),
      Usual(Array::Of(Usual(int32_t(1)))),
      Usual(Array()),
      Usual(Ref<Object>(c)),
      Usual(New<host::Error>()),
      Usual(Symbol("ID")),
      Usual(static_cast<void*>(&marker)),
      Usual(Date::fromDayNumber(Date::kDay18991230 + 3000000)),  // past the year 9999
      Usual(New<AdoDateTime>(Usual(Date::fromDayNumber(Date::kDay18991230 + 3000000)))),
  };
  int32_t errors = 0;
  for (const Usual& v : refused) {
    const std::string kind = TypeString(uint32_t(v.type()));
    EXPECT_EQ(c->Quote(v), "") << kind;
    EXPECT_EQ(c->Errors()->Count(), ++errors) << kind;
    EXPECT_EQ(firstLine(lastError(*c)), kNoLiteral) << kind;
    EXPECT_NE(lastError(*c).find("\r\n"), std::string::npos) << "a second line says which value";

    // The first value quotes, the second does not: the statement is not sent at all.
    Usual rows = Usual("before");
    EXPECT_FALSE(
        c->ExecuteParams("UPDATE quote_t SET v = ? WHERE id = ?", Array::Of(Usual(int32_t(0)), v), &rows));
    EXPECT_EQ(rows, Usual(int32_t(0))) << kind;
    EXPECT_EQ(c->Errors()->Count(), ++errors) << kind;
    EXPECT_EQ(firstLine(lastError(*c)), kNoLiteral) << kind;
  }
  EXPECT_EQ(sent(), Lines{});
  expectTableIntact();
}

TEST_F(QuoteTest, ACountThatDoesNotMatchRunsNothing) {
  struct Case {
    const char* text;
    Array values;
    const char* counts;  // the second line of the error
  };
  const Case cases[] = {
      {"UPDATE quote_t SET v = ? WHERE id = ?", Array::Of(Usual(int32_t(0))), "Параметров: 2, значений: 1."},
      {"UPDATE quote_t SET v = ?", Array::Of(Usual(int32_t(0)), Usual(int32_t(1))),
       "Параметров: 1, значений: 2."},
      {"UPDATE quote_t SET v = ?", Array(), "Параметров: 1, значений: 0."},
      {"UPDATE quote_t SET v = 0", Array::Of(Usual(int32_t(1))), "Параметров: 0, значений: 1."},
      {"UPDATE quote_t SET v = '?' -- ?", Array::Of(Usual(int32_t(1))), "Параметров: 0, значений: 1."},
  };
  int32_t errors = 0;
  for (const Case& k : cases) {
    Usual rows = Usual("before");
    EXPECT_FALSE(c->ExecuteParams(k.text, k.values, &rows)) << k.text;
    EXPECT_EQ(rows, Usual(int32_t(0))) << k.text;
    EXPECT_EQ(c->Errors()->Count(), ++errors) << k.text;
    EXPECT_EQ(lastError(*c), kCountMismatch + "\r\n" + k.counts) << k.text;
  }
  EXPECT_EQ(sent(), Lines{});
  expectTableIntact();
}

TEST_F(QuoteTest, OnlyPlaceholdersOutsideQuotesAndCommentsTakeValues) {
  struct Case {
    const char* text;
    const char* statement;  // sent, with 'v' for each placeholder
    int fields;             // of the result; 0: the server refuses the statement
  };
  const Case cases[] = {
      {"SELECT ?", "SELECT 'v'", 1},
      {"SELECT '?', ?", "SELECT '?', 'v'", 2},
      {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', 'v'", 2},
      {"SELECT '\\\\', ?", "SELECT '\\\\', 'v'", 2},
      {"SELECT \"?\", ?", "SELECT \"?\", 'v'", 2},
      {"SELECT ? AS `?`, `a``?`.* FROM (SELECT 1) AS `a``?`",
       "SELECT 'v' AS `?`, `a``?`.* FROM (SELECT 1) AS `a``?`", 2},
      {"SELECT ? -- ?", "SELECT 'v' -- ?", 1},
      {"SELECT ? # ?\n, ?", "SELECT 'v' # ?\n, 'v'", 2},
      {"SELECT ?, /* ? '*/ ?", "SELECT 'v', /* ? '*/ 'v'", 2},
      {"SELECT 1--?", "SELECT 1--'v'", 1},  // "--" before no blank is two minus signs
      {"SELECT ?, 1 /*!100000 + 1 */", "SELECT 'v', 1 /*!100000 + 1 */", 2},
      {"SELECT /*+ MAX_EXECUTION_TIME(1000) */ ?", "SELECT /*+ MAX_EXECUTION_TIME(1000) */ 'v'", 1},
      {"SELECT ?, '/*', ?, '*/'", "SELECT 'v', '/*', 'v', '*/'", 4},
      // A "?" in an executable comment is sent as it stands, and the server refuses it there.
      {"SELECT ? /*! , ? */", "SELECT 'v' /*! , ? */", 0},
      {"SELECT ? /*M!100000 , ? */", "SELECT 'v' /*M!100000 , ? */", 0},
      // Executable comments and hints are read as the server the statement goes to reads them
      // (MariaDB here): /*M! runs, a MySQL version /*!50700 does not, a hint is a plain comment.
      {"SELECT 1 /*M! '*/' */, ?", "SELECT 1 /*M! '*/' */, 'v'", 2},
      {"SELECT 1 /*!50700 , 2 */, ?", "SELECT 1 /*!50700 , 2 */, 'v'", 2},
      {"SELECT /*+ BKA(`t`) */ 1, ?", "SELECT /*+ BKA(`t`) */ 1, 'v'", 2},
  };
  Lines expected;
  for (const Case& k : cases) {
    Array values;
    const std::string statement = k.statement;
    for (std::size_t at = 0; (at = statement.find("'v'", at)) != std::string::npos; at += 3)
      values.push_back(Usual("v"));
    const Ref<Object> rs = c->ExecuteParams(k.text, values);
    expected.push_back(k.statement);
    EXPECT_EQ(sent().back(), k.statement) << k.text << " " << lastError(*c);
    if (k.fields == 0) {
      EXPECT_FALSE(rs) << k.text;
      EXPECT_EQ(lastError(*c).substr(0, 11), "Error: 1064") << k.text;
      continue;
    }
    ASSERT_TRUE(recordSet(rs)) << k.text << " " << lastError(*c);
    EXPECT_EQ(int32_t(recordSet(rs)->FieldCount()), k.fields) << k.text;
    EXPECT_EQ(recordSet(rs)->Source(), k.statement) << "the recordset's Source is the statement sent";
  }
  EXPECT_EQ(sent(), expected);
}

TEST_F(QuoteTest, TextTheServerCouldReadInTwoWaysTakesNoValues) {
  // Where a quote or comment ends depends here on what the client cannot know (the backslash
  // mode, ANSI_QUOTES, the character set's blanks): a value put in could land outside its
  // quotes.
  struct Case {
    const char* text;
    std::size_t position;  // 1-based, in the second line of the error
  };
  const Case cases[] = {
      {"SELECT \"a\\\" , \" ? \"", 8},  // with ANSI_QUOTES: two names, a\ and " ? "
      // The backslash mode: the flag the server reports it by can be stale (a routine that
      // changed sql_mode leaves it wrong), so a quote that ends elsewhere without backslash
      // escapes is not read either way.
      {"SELECT 'it\\'s ?', ?", 8},
      {"SELECT 'C:\\', ?, '", 8},
  };
  int32_t errors = 0;
  for (const Case& k : cases) {
    EXPECT_FALSE(c->ExecuteParams(k.text, Array::Of(Usual("x"))));
    EXPECT_EQ(c->Errors()->Count(), ++errors) << k.text;
    EXPECT_EQ(lastError(*c), kAmbiguousText + "\r\nПозиция: " + std::to_string(k.position) + ".") << k.text;
  }
  EXPECT_EQ(sent(), Lines{});

  // With no value to put in, there is nothing to misplace: the text runs as Execute runs it.
  Ref<AdoRecordSet> rs = recordSet(c->ExecuteParams("SELECT \"a\\\"b\"", Array()));
  ASSERT_TRUE(rs) << lastError(*c);
  EXPECT_EQ(rs->FIELDGET(1), Usual("a\"b"));
}

TEST_F(QuoteTest, AClosedConnectionQuotesNothing) {
  c->Close();
  auto never = New<AdoConnection>();
  for (AdoConnection* conn : {c.get(), never.get()}) {
    EXPECT_EQ(conn->Quote(Usual("x")), "");
    EXPECT_EQ(conn->Quote(Usual(int32_t(1))), "") << "not even a number: the connection is what is missing";
    EXPECT_EQ(conn->Errors()->Count(), 2);
    EXPECT_EQ(lastError(*conn), kNoHandle);
    EXPECT_EQ(Send(Usual(Ref<Object>(conn)), "QUOTE", {Usual("x")}), Usual(""));

    // ExecuteParams does what Execute does there: nothing, and records nothing.
    conn->Errors()->Clear();
    Usual rows = Usual("before");
    EXPECT_FALSE(conn->ExecuteParams("UPDATE quote_t SET v = ?", Array::Of(Usual(int32_t(0))), &rows));
    EXPECT_EQ(rows, Usual(int32_t(0)));
    EXPECT_EQ(conn->Errors()->Count(), 0);
  }
  EXPECT_EQ(sent(), Lines{});
  expectTableIntact();
}

TEST_F(QuoteTest, CallsByName) {
  const Usual conn(c);
  const Usual literal = Send(conn, "QUOTE", {Usual("it's")});
  ASSERT_TRUE(literal.isString());
  EXPECT_EQ(scalar(*c, "SELECT " + literal.asString()), "it's");
  EXPECT_EQ(scalar(*c, "SELECT " + Send(conn, "QUOTE", {Usual()}).asString()), "NULL");

  Usual rows = Usual("before");
  EXPECT_FALSE(Send(conn, "EXECUTEPARAMS",
                    {Usual("UPDATE quote_t SET v = v + ? WHERE id IN (?, ?)"),
                     Usual(Array::Of(Usual(int32_t(1)), Usual(int32_t(1)), Usual(int32_t(3)))), ByRef(rows)})
                   .asObject());
  EXPECT_EQ(rows, Usual(int32_t(2)));
  const Usual rs =
      Send(conn, "EXECUTEPARAMS",
           {Usual("SELECT v FROM quote_t WHERE id = ?;"), Usual(Array::Of(Usual(int64_t(3)))), ByRef(rows)});
  ASSERT_TRUE(recordSet(rs));
  EXPECT_EQ(recordSet(rs)->FIELDGET(1), Usual(int32_t(31)));
  EXPECT_EQ(recordSet(rs)->Source(), "SELECT v FROM quote_t WHERE id = 3");
  EXPECT_EQ(rows, Usual(int32_t(1)));

  // The values are a typed argument: anything but an array, NIL included, is the host's
  // conversion error, and nothing runs.
  EXPECT_TRUE(CatchRuntimeError([&] {
    Send(conn, "EXECUTEPARAMS", {Usual("SELECT ?"), Usual(int32_t(5))});
  }));
  EXPECT_TRUE(CatchRuntimeError([&] { Send(conn, "EXECUTEPARAMS", {Usual("SELECT 1")}); }));
  EXPECT_TRUE(recordSet(Send(conn, "EXECUTEPARAMS", {Usual("SELECT 1"), Usual(Array())})));
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
  EXPECT_EQ(sent().back(), "SELECT 1");
}

TEST_F(QuoteTest, ACommandPutsValuesInItsText) {
  auto cmd = New<AdoCommand>();
  Usual rows = Usual("before");
  EXPECT_FALSE(cmd->ExecuteParams(Array::Of(Usual(int32_t(1))), &rows)) << "no text, no connection";
  EXPECT_EQ(rows, Usual(int32_t(0)));

  cmd->ActiveConnection(Usual(c));
  cmd->__SetActiveConnectionString("SERVER=elsewhere");
  cmd->CommandText(" SELECT id, v FROM quote_t WHERE v > ? AND 'x' <> '?' ORDER BY id; ");
  Ref<AdoRecordSet> rs = recordSet(cmd->ExecuteParams(Array::Of(Usual(int32_t(15))), &rows));
  ASSERT_TRUE(rs) << lastError(*c);
  EXPECT_EQ(rows, Usual(int32_t(2)));
  EXPECT_EQ(rs->FIELDGET("ID"), Usual(int32_t(2)));
  EXPECT_EQ(rs->Source(), "SELECT id, v FROM quote_t WHERE v > 15 AND 'x' <> '?' ORDER BY id");
  EXPECT_EQ(rs->ActiveConnectionString(), "SERVER=elsewhere");
  EXPECT_EQ(cmd->CommandText(), "SELECT id, v FROM quote_t WHERE v > ? AND 'x' <> '?' ORDER BY id;")
      << "the text keeps its placeholders";

  // By name, and a refusal: recorded on the connection, never on the command.
  cmd->CommandText("SELECT ?, COUNT(*) FROM quote_t WHERE id = ?");
  const Usual byName =
      Send(Usual(cmd), "EXECUTEPARAMS",
           {Usual(Array::Of(Usual("'; DROP TABLE quote_t; --"), Usual(int32_t(2)))), ByRef(rows)});
  ASSERT_TRUE(recordSet(byName)) << lastError(*c);
  EXPECT_EQ(recordSet(byName)->FIELDGET(1), Usual("'; DROP TABLE quote_t; --"));
  EXPECT_EQ(recordSet(byName)->FIELDGET(2), Usual(int32_t(1)));
  EXPECT_EQ(rows, Usual(int32_t(1)));
  EXPECT_FALSE(cmd->ExecuteParams(Array::Of(Usual(int32_t(1))), &rows));
  EXPECT_EQ(rows, Usual(int32_t(0)));
  EXPECT_EQ(firstLine(lastError(*c)), kCountMismatch);
  EXPECT_FALSE(cmd->Error());
  expectTableIntact();

  // A closed connection: nothing, as Execute.
  c->Close();
  cmd->CommandText("SELECT ?");
  EXPECT_FALSE(cmd->ExecuteParams(Array::Of(Usual(int32_t(1))), &rows));
  EXPECT_EQ(c->Errors()->Count(), 0);
}
