/*
 * Tests the connection's life against the test server: Open with good and bad text, reopening,
 * Close, Destroy, the shared default connection and calls made by name. Each test builds its text
 * from the fixture's settings. It then checks State, the Errors collection and what the server
 * itself reports through scalar queries.
 */
#include <unistd.h>

#include "ConnectionFixture.h"

using namespace host;

namespace {
// The whole description expected when there is no text, or when the text is only blanks and
// quotes; kBadParams covers an empty host or user, a port out of range and a zero byte inside a
// value.
const std::string kNoText = "Ошибка программиста: не задана строка соединения.";
const std::string kBadParams =
    "Ошибка программиста: неверно заданные параметры соединения.\r\nПроверьте значения host и user.";
}  // namespace

TEST_F(ConnectionTest, OpenFailuresRecordOneErrorAndLeaveItClosed) {
  // Puts one chosen host, user or database into an otherwise working string, so each zero-byte
  // case spoils a single field; an empty database argument falls back to the settings' database.
  auto text = [&](const std::string& host, const std::string& user, const std::string& database = "") {
    return "SERVER=" + host + ";PORT=" + std::to_string(settings().port) +
           ";DATABASE=" + (database.empty() ? settings().database : database) + ";UID=" + user +
           ";PWD=" + settings().password;
  };
  struct Case {
    const char* what;
    Usual text;
    std::string expected;  // the whole text, or the start of it
  };
  // The port case adds 65536 to the working port, so it lands past 65535 whatever that port is:
  // 3306 would give 68842.
  const Case cases[] = {
      {"no connection text", Usual(), kNoText},
      {"blanks and quotes only", Usual("  \" \"  "), kNoText},
      {"empty host", Usual("SERVER=;DATABASE=x"), kBadParams},
      {"empty user", Usual("SERVER=127.0.0.1;UID="), kBadParams},
      {"port past 65535",
       Usual("SERVER=127.0.0.1;PORT=" + std::to_string(settings().port + 65536) + ";UID=" + settings().user +
             ";PWD=" + settings().password),
       kBadParams},
      {"refused login", Usual(withPassword("wrong-password")), "Error: 1045\r\n"},
      // The client library would read these only up to the zero byte: the right password with
      // junk after it would log in, and the host would be 127.0.0.1.
      {"zero byte in the password", Usual(withPassword(settings().password + std::string("\0junk", 5))),
       kBadParams},
      {"zero byte in the host",
       Usual(text(settings().host + std::string("\0evil.example", 13), settings().user)), kBadParams},
      {"zero byte in the user", Usual(text(settings().host, settings().user + std::string("\0x", 2))),
       kBadParams},
      {"zero byte in the database", Usual(text(settings().host, settings().user, std::string("x\0y", 3))),
       kBadParams},
  };
  // A fresh connection per case, so no error from an earlier case is counted in this one.
  for (const Case& c : cases) {
    auto conn = New<AdoConnection>();
    conn->Open(c.text);
    EXPECT_EQ(conn->State(), 0) << c.what;
    EXPECT_EQ(conn->Errors()->Count(), 1) << c.what;
    // Comparing only the prefix the size of the expectation lets the fixed messages match whole,
    // while "Error: 1045\r\n" checks just the server's number.
    EXPECT_EQ(lastError(*conn).substr(0, c.expected.size()), c.expected) << c.what;
    // Errors is indexed from 1, and its first item carries the same description as Error().
    EXPECT_EQ(IVarGet(Usual(conn->Errors()->Item(Usual(int32_t(1)))), "DESCRIPTION").asString(),
              lastError(*conn));
    EXPECT_FALSE(conn->__IsOpen()) << c.what;
  }
}

TEST_F(ConnectionTest, OpenConnectsAndKeepsWhatItUsed) {
  auto c = New<AdoConnection>();
  const std::string text = "  SERVER = " + settings().host + " ; PORT=" + std::to_string(settings().port) +
                           "; UID=\"" + settings().user + "\";PWD=" + settings().password + "  ";
  // The text has no DATABASE key, so the database the session reports can only come from this
  // property set before Open.
  c->DefaultDatabase(settings().database);
  c->Open(Usual(text));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  // AllTrim strips only the outer blanks; the blanks around "=" and the quotes around the user
  // stay in the kept string.
  EXPECT_EQ(c->ConnectionString(), AllTrim(text)) << "kept with its inner blanks and quotes";
  EXPECT_EQ(c->DefaultDatabase(), settings().database);
  EXPECT_TRUE(c->__IsOpen());
  EXPECT_EQ(scalar(*c, "SELECT DATABASE()"), settings().database);
  // CURRENT_USER() gives user@host, so only the user and the "@" are compared.
  EXPECT_EQ(scalar(*c, "SELECT CURRENT_USER()").substr(0, settings().user.size() + 1), settings().user + "@");

  // A reopen with no text uses the connection string kept by the last successful Open.
  c->Open();
  EXPECT_EQ(c->State(), 1) << lastError(*c);
}

TEST_F(ConnectionTest, UserAndPasswordArgumentsWinUnlessBlank) {
  auto c = New<AdoConnection>();
  // The string's password is wrong, so this open succeeds only because the arguments take its
  // place.
  c->Open(Usual(withPassword("wrong")), Usual(settings().user), Usual(settings().password));
  EXPECT_EQ(c->State(), 1) << lastError(*c);
  c->Open(Usual(connectionString()), Usual(" "), Usual(""));
  EXPECT_EQ(c->State(), 1) << "a blank user argument gives way to the string's";
}

TEST_F(ConnectionTest, LocalhostGoesThroughTheSocketWhateverItsCaseAndPort) {
  // The client library's default socket comes from MYSQL_UNIX_PORT, which the test run exports.
  for (const char* host : {"localhost", "LocalHost"}) {
    auto c = New<AdoConnection>();
    // Port 1 has no server behind it, so an open that succeeds shows the port was not used for
    // localhost.
    c->Open(Usual(std::string("SERVER=") + host + ";PORT=1;UID=" + settings().user +
                  ";PWD=" + settings().password));
    ASSERT_EQ(c->State(), 1) << host << ": " << lastError(*c);
    // The server reports a socket session's host as plain "localhost"; a TCP session would show an
    // address with a port.
    EXPECT_EQ(scalar(*c, "SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()"),
              "localhost")
        << host << " connected over TCP";
  }
}

// Reopening drops the session with its open transaction and the recorded error: BeginTrans gives 1
// again and the server hands out a new session id.
TEST_F(ConnectionTest, OpenOverAnOpenConnectionStartsAfresh) {
  auto c = open();
  EXPECT_EQ(c->BeginTrans(), 1);
  c->__Query("SELEC broken");
  EXPECT_EQ(c->Errors()->Count(), 1);
  const std::string before = scalar(*c, "SELECT CONNECTION_ID()");
  c->Open(Usual(connectionString()));
  EXPECT_EQ(c->State(), 1);
  EXPECT_EQ(c->Errors()->Count(), 0);
  EXPECT_EQ(c->BeginTrans(), 1) << "the level starts from 0 again";
  EXPECT_NE(scalar(*c, "SELECT CONNECTION_ID()"), before);
}

TEST_F(ConnectionTest, CloseAndAFailedOpenThenASuccessfulOne) {
  auto never = New<AdoConnection>();
  // Closing a connection never opened is a quiet no-op: no error is recorded.
  never->Close();
  EXPECT_EQ(never->State(), 0);
  EXPECT_EQ(never->Errors()->Count(), 0);

  auto c = New<AdoConnection>();
  c->Open(Usual(withPassword("wrong")));
  EXPECT_EQ(c->State(), 0);
  c->Close();
  c->Open(Usual(connectionString()));
  EXPECT_EQ(c->State(), 1) << lastError(*c);
  c->Close();
  EXPECT_EQ(c->State(), 0);
  EXPECT_FALSE(c->__IsOpen());
  EXPECT_EQ(c->Errors()->Count(), 0) << "a closed connection's liveness test records nothing";
}

TEST_F(ConnectionTest, InitCommandsAndOptionsReachTheServer) {
  auto c = New<AdoConnection>();
  // 4096 is expected to come out as READ-COMMITTED, and the charset " latin1 " as latin1 with its
  // blanks dropped.
  c->IsolationLevel(4096);
  c->__Options(AdoConnection::kOptionCharset, Usual(" latin1 "));
  c->Open(Usual(connectionString("STMT=SET @started = 'yes'")));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  EXPECT_EQ(scalar(*c, "SELECT @@tx_isolation"), "READ-COMMITTED");
  EXPECT_EQ(scalar(*c, "SELECT @@character_set_client"), "latin1");
  EXPECT_EQ(scalar(*c, "SELECT @started"), "yes");

  // A plain connection shows that none of these settings leak from the other session.
  auto plain = open();
  EXPECT_EQ(scalar(*plain, "SELECT @@tx_isolation"), "REPEATABLE-READ") << "the server's default";
  EXPECT_EQ(scalar(*plain, "SELECT @started"), "NULL");
}

TEST_F(ConnectionTest, DefaultConnection) {
  auto a = New<AdoConnection>();
  auto b = New<AdoConnection>();
  // AdoSetConnection returns the previous default: nothing at first, then a.
  EXPECT_FALSE(AdoSetConnection(Usual(a)).asObject());
  EXPECT_EQ(AdoSetConnection(Usual(b)).asObject(), Ref<Object>(a));
  EXPECT_EQ(AdoGetConnection().asObject(), Ref<Object>(b));
  // Anything other than a connection raises a runtime error; an empty Usual clears the default.
  EXPECT_TRUE(CatchRuntimeError([] { AdoSetConnection(Usual("not a connection")); }));
  AdoSetConnection(Usual());
  EXPECT_FALSE(AdoGetConnection().asObject());
}

TEST_F(ConnectionTest, CalledByName) {
  Usual c = CreateInstance("ADOCONNECTION");
  Send(c, "OPEN", {Usual(connectionString())});
  EXPECT_EQ(IVarGet(c, "STATE").asLong(), 1);
  EXPECT_TRUE(IVarGet(c, "__ISOPEN").asLogic());
  // The first element is a MYSQL_RES the caller must free, as the next lines do.
  Array r = Send(c, "__QUERY", {Usual("SELECT 1, 2")}).asArray();
  EXPECT_EQ(r[1].asLong(), 2);
  mysql_free_result(static_cast<MYSQL_RES*>(r[0].asPtr()));
  EXPECT_EQ(Send(c, "BEGINTRANS").asLong(), 1);
  Send(c, "ROLLBACKTRANS");
  Send(c, "CLOSE");
  EXPECT_EQ(IVarGet(c, "STATE").asLong(), 0);
  Send(c, "DESTROY");
}

TEST_F(ConnectionTest, DestroyClosesAndGivesEverythingBack) {
  auto c = open();
  c->Destroy();
  EXPECT_EQ(c->State(), 0);
  // Destroy also gives back the Errors and Properties objects; a second Destroy and an Open after
  // it are only expected not to crash.
  EXPECT_FALSE(c->Errors());
  EXPECT_FALSE(c->Properties());
  c->Destroy();
  // Not to be used again, but used anyway it must not crash.
  c->Open(Usual(connectionString()));
  c->Destroy();
}
