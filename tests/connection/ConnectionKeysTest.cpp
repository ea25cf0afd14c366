// The connection-string keys beyond the first seven: the unix socket, TLS, and telling the keys
// Open does not read.

#include <string>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "support/TlsServer.h"

namespace {

TEST(ConnectionKeysTest, UnknownKeysAreNamedAsWritten) {
  using Keys = std::vector<std::string>;
  const struct {
    const char* text;
    Keys unknown;
  } cases[] = {
      {"", {}},
      {"SERVER=db1;PORT=3306;DATABASE=shop;UID=ann;PWD=x;STMT=SET @a=1;LOG_QUERY=1", {}},
      {"server=db1;user=ann;password=x;stmtinit=;socket=/s;ssl=1;Ssl_Ca=a;ssl_cert=b;ssl_key=c;ssl_verify=1",
       {}},
      {"SERVR=db1;UID=ann", {"SERVR"}},
      {" servr = db1 ; \"Datbase\"=x;SERVR=again", {"servr", "Datbase"}},  // as Open reads it
      {"DRIVER={MySQL};OPTION=3", {"DRIVER", "OPTION"}},
      // The end of a password cut off by the ";" it held is never repeated back, nor a value.
      {"PWD=se;cret;SERVER=a=b", {}},
      {"PWD=se;2cret=x;=y;SERVER=h", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AdoConnection::UnknownKeys(c.text), c.unknown) << c.text;
}

class ConnectionKeysServerTest : public ConnectionTest {
 protected:
  // The session status value of the connection, "" when the server has none.
  static std::string status(AdoConnection& c, const char* name) {
    return scalar(c,
                  std::string("SELECT IFNULL((SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                              "WHERE VARIABLE_NAME = '") +
                      name + "'), '')");
  }
};

TEST_F(ConnectionKeysServerTest, UnknownKeyIsIgnoredByOpen) {
  auto c = open("SERVR=elsewhere");
  EXPECT_EQ(scalar(*c, "SELECT 1"), "1");
}

TEST_F(ConnectionKeysServerTest, SocketKeyChoosesTheUnixSocket) {
  const auto& s = settings();
  const std::string login = ";UID=" + s.user + ";PWD=" + s.password;
  auto c = host::New<AdoConnection>();
  c->Open(host::Usual("SERVER=localhost;SOCKET=" + s.socket + login));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  EXPECT_EQ(scalar(*c, "SELECT @@socket"), s.socket);

  c->Open(host::Usual("SERVER=localhost;SOCKET=/nonexistent/adomysql.sock" + login));
  EXPECT_EQ(c->State(), 0);
  EXPECT_NE(lastError(*c).find("'/nonexistent/adomysql.sock'"), std::string::npos) << lastError(*c);
}

// Refused before anything of the application's went over the clear link: the statement of the
// connection string would leave a mark in tls_marks (written with comments for blanks, which
// Open drops from the string).
TEST_F(ConnectionKeysServerTest, TlsRequiredOnAServerWithoutItIsRefusedBeforeAnyStatement) {
  auto side = open();
  exec(*side, "CREATE OR REPLACE TABLE tls_marks (id INT)");
  for (const char* asked : {"SSL=1", "SSL_CA=/nonexistent/ca.pem", "SSL_CERT=/nonexistent/c.pem", "SSL_VERIFY=1"}) {
    SCOPED_TRACE(asked);
    auto c = host::New<AdoConnection>();
    c->IsolationLevel(AdoConnection::kIsolationSerializable);
    c->Open(host::Usual(connectionString(std::string(asked) + ";STMT=INSERT/**/INTO/**/tls_marks/**/VALUES(1)")));
    EXPECT_EQ(c->State(), 0);
    EXPECT_TRUE(lastError(*c).starts_with("Error: 2026\r\n")) << lastError(*c);
    EXPECT_EQ(scalar(*side, "SELECT COUNT(*) FROM tls_marks"), "0");
  }
  // A switch that says neither 0 nor 1 is refused, not read as "no TLS".
  for (const char* asked : {"SSL=yes", "SSL=true", "SSL_VERIFY=on"}) {
    SCOPED_TRACE(asked);
    auto c = host::New<AdoConnection>();
    c->Open(host::Usual(connectionString(std::string(asked) + ";STMT=INSERT/**/INTO/**/tls_marks/**/VALUES(1)")));
    EXPECT_EQ(c->State(), 0);
    EXPECT_EQ(lastError(*c),
              "Ошибка программиста: неверно заданные параметры соединения.\r\nПроверьте значения host и user.");
    EXPECT_EQ(scalar(*side, "SELECT COUNT(*) FROM tls_marks"), "0");
  }
  exec(*side, "DROP TABLE tls_marks");
}

class ConnectionTlsTest : public ConnectionKeysServerTest {
 protected:
  void SetUp() override {
    ConnectionKeysServerTest::SetUp();
    if (IsSkipped()) return;
    std::string problem;
    tls_ = testsupport::tlsServer(&problem);
    ASSERT_NE(tls_, nullptr) << problem;
  }
  // The TLS server over TCP, logged in, with the extra keys.
  std::string tlsString(const std::string& extra) const {
    const auto& s = settings();
    return "SERVER=127.0.0.1;PORT=" + std::to_string(tls_->port) + ";DATABASE=" + s.database +
           ";UID=" + s.user + ";PWD=" + s.password + (extra.empty() ? "" : ";" + extra);
  }
  const testsupport::TlsServer* tls_ = nullptr;
};

TEST_F(ConnectionTlsTest, KeysChooseWhetherAndHowTlsIsUsed) {
  const struct {
    std::string extra;
    bool encrypted;
  } cases[] = {
      {"", false},  // no key: as before, in clear text
      {"SSL=1", true},
      {"SSL_CA=" + tls_->file("ca.pem"), true},
      {"SSL_CA=" + tls_->file("ca.pem") + ";SSL_VERIFY=1", true},
      {"SSL=1;SSL_CERT=;SSL_KEY=", true},
  };
  for (const auto& c : cases) {
    auto conn = host::New<AdoConnection>();
    conn->Open(host::Usual(tlsString(c.extra)));
    ASSERT_EQ(conn->State(), 1) << c.extra << ": " << lastError(*conn);
    EXPECT_EQ(status(*conn, "Ssl_cipher").empty(), !c.encrypted) << c.extra;
  }
}

TEST_F(ConnectionTlsTest, ACertificateTheCaDidNotSignIsRefused) {
  for (const std::string& extra :
       {"SSL_CA=" + tls_->file("other-ca.pem"), "SSL_CA=" + tls_->file("other-ca.pem") + ";SSL_VERIFY=1"}) {
    auto c = host::New<AdoConnection>();
    c->Open(host::Usual(tlsString(extra)));
    EXPECT_EQ(c->State(), 0) << extra;
    // The client library's own words, after its number.
    EXPECT_TRUE(lastError(*c).starts_with("Error: 2026\r\nTLS/SSL error: ")) << lastError(*c);
  }
}

TEST_F(ConnectionTlsTest, VerifyWithoutTheCaChecksAgainstTheSystemsAuthorities) {
  // The test authority is in no system store, so verification alone must refuse the server.
  auto c = host::New<AdoConnection>();
  c->Open(host::Usual(tlsString("SSL_VERIFY=1")));
  EXPECT_EQ(c->State(), 0);
  EXPECT_TRUE(lastError(*c).starts_with("Error: 2026\r\n")) << lastError(*c);
}

TEST_F(ConnectionTlsTest, AClientCertificateIsPresented) {
  // The server's own pair stands in for a client's: it is signed by the CA the server trusts.
  auto c = host::New<AdoConnection>();
  c->Open(host::Usual(tlsString("SSL_CA=" + tls_->file("ca.pem") + ";SSL_CERT=" +
                                tls_->file("server-cert.pem") + ";SSL_KEY=" + tls_->file("server-key.pem"))));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  EXPECT_NE(status(*c, "Ssl_cipher"), "");
}

}  // namespace
