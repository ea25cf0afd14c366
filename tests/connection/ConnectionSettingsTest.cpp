/*
 * Tests what a new AdoConnection reports and accepts, reading and assigning each setting both
 * through the C++ methods and by name through IVarGet, IVarPut, Access and Send, which must agree.
 * Most tests need no server. The two ConnectionDefaultsTest cases open a real connection: one
 * checks that unset settings never reach the server, the other points Open at a SilentPort, a
 * loopback listener that never sends a greeting, and times how long Open waits before giving up.
 * The remaining tests cover connection string parsing, the option table, what Destroy releases,
 * and refusing numbers too wide for a 32-bit parameter.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "adomysql.h"
#include "connection/ConnectionFixture.h"

using namespace host;

namespace {

// Converts each element of the array returned by __GetParamConnStr to its string form, in order,
// so a whole result compares against one Params vector.
std::vector<std::string> params(const Array& a) {
  std::vector<std::string> out;
  for (const Usual& v : a) out.push_back(v.asString());
  return out;
}

using Params = std::vector<std::string>;

}  // namespace

// What a new connection shows of itself, each property read early-bound and by name alike.
TEST(ConnectionSettings, ANewConnectionReadsItsDefaultsThroughEveryAccess) {
  const auto c = New<AdoConnection>();
  const Usual byName(c);
  struct Case {
    const char* property;
    Usual early;
    Usual expected;
  };
  // The early values are read while this table is built, so the loop compares them with the same
  // property read by name afterwards; both paths must give the expected default.
  const Case cases[] = {
      {"CONNECTIONSTRING", Usual(c->ConnectionString()), Usual("")},
      {"CONNECTIONTIMEOUT", Usual(c->ConnectionTimeout()), Usual(int32_t(15))},
      {"CURSORLOCATION", Usual(c->CursorLocation()), Usual(int32_t(3))},
      {"DEFAULTDATABASE", Usual(c->DefaultDatabase()), Usual("")},
      {"ISOLATIONLEVEL", Usual(c->IsolationLevel()), Usual(int32_t(-1))},
      {"MODE", Usual(c->Mode()), Usual(int32_t(0))},
      {"PROVIDER", Usual(c->Provider()), Usual("")},
      {"STATE", Usual(c->State()), Usual(int32_t(0))},
      {"__MODEDATETIME", Usual(c->__ModeDateTime()), Usual(Symbol("ASDATETIME"))},
      {"__MODETIMESTAMP", Usual(c->__ModeTimeStamp()), Usual(Symbol("ASDATETIME"))},
      {"__ISOPEN", Usual(c->__IsOpen()), Usual(false)},
  };
  for (const Case& p : cases) {
    EXPECT_EQ(p.early, p.expected) << p.property;
    EXPECT_EQ(IVarGet(byName, p.property), p.expected) << p.property << " by name";
  }

  EXPECT_EQ(c->Properties()->Count(), 1) << "the connection's one property";
  EXPECT_EQ(IVarGet(IVarGet(byName, "PROPERTIES"), "COUNT").asLong(), 1);
  // __IsOpen was already called while the cases table was built, so a count of zero here shows
  // that call left no error behind.
  EXPECT_EQ(c->Errors()->Count(), 0) << "__IsOpen of a closed connection records nothing";
  EXPECT_EQ(IVarGet(IVarGet(byName, "ERRORS"), "COUNT").asLong(), 0);
  EXPECT_FALSE(c->Error());
  EXPECT_FALSE(IVarGet(byName, "ERROR").asObject());
  EXPECT_TRUE(IsInstanceOf(byName, "ADOADO"));

  // What Init keeps to itself has no name an application can read.
  for (const char* hidden : {"TRANSACTIONLEVEL", "SESSIONHANDLE", "LOGQUERIES", "QUERYLOG", "OPTIONTABLE"})
    EXPECT_TRUE(CatchRuntimeError([&] { IVarGet(byName, hidden); })) << hidden;
}

// Of the client library's 24 options only the character set (7) and reconnection (20) hold a
// value; the others, and any number past them, read NIL.
TEST(ConnectionSettings, ANewConnectionsOptionsHoldTheirDefaults) {
  const auto c = New<AdoConnection>();
  // The loop runs through kOptionCount + 1, so its last passes probe indexes past the table; like
  // every option other than the character set and reconnection, these must read NIL.
  for (uint32_t option = 0; option <= AdoConnection::kOptionCount + 1; ++option) {
    const Usual expected = option == AdoConnection::kOptionCharset     ? Usual("")
                           : option == AdoConnection::kOptionReconnect ? Usual(int32_t(0))
                                                                       : Usual();
    EXPECT_EQ(c->__Options(option), expected) << option;
    // The index travels as an int32 argument, as a late-bound caller would pass it.
    EXPECT_EQ(Access(Usual(c), "__OPTIONS", {Usual(int32_t(option))}), expected) << option << " by name";
  }
}

namespace {

// A port of 127.0.0.1 that takes connections and never answers: the system completes the
// connect, and the server's greeting that the client library then waits for never comes.
class SilentPort {
 public:
  // sin_port stays zero from value-initialisation, so bind lets the system pick a free port, and
  // getsockname reads it back. Any failed step returns early and leaves port_ at 0. The socket
  // listens but never accepts, so the kernel completes each client's connect and nothing is ever
  // written back.
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() {
    if (fd_ >= 0) close(fd_);
  }
  // Copying is deleted so that two objects never close the same descriptor.
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  uint16_t port() const { return port_; }  // 0 when it could not be made

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Uses the steady clock so that a change to the wall clock during the wait cannot skew the
// measured time.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A new connection opened as it is: nothing of the settings it was never given reaches the
// server, and a server that never answers is given up after the default 15 seconds.
class ConnectionDefaultsTest : public ConnectionTest {};

TEST_F(ConnectionDefaultsTest, OpenSendsNoIsolationLevelNoCharacterSetAndNoReconnection) {
  const auto c = New<AdoConnection>();
  c->Open(Usual(connectionString()));
  ASSERT_EQ(c->State(), 1) << lastError(*c);
  // The server answers a true comparison with "1", so this shows the session's isolation level
  // matches the global one.
  EXPECT_EQ(scalar(*c, "SELECT @@session.tx_isolation = @@global.tx_isolation"), "1")
      << "the session keeps the server's level";
  // A connection made directly through the client library, with no options set, shows the
  // library's default character set to compare against.
  testsupport::RawConnection raw(testsupport::rawConnect());
  ASSERT_TRUE(raw);
  ASSERT_EQ(mysql_query(raw.get(), "SELECT @@character_set_client"), 0);
  MYSQL_RES* res = mysql_store_result(raw.get());
  // res or its first row may be missing; either way libraryDefault falls back to an empty string.
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  const std::string libraryDefault = row && row[0] ? row[0] : "";
  mysql_free_result(res);
  EXPECT_EQ(scalar(*c, "SELECT @@character_set_client"), libraryDefault)
      << "the client library's own character set";

  ASSERT_TRUE(killSession(scalar(*c, "SELECT CONNECTION_ID()")));
  EXPECT_FALSE(c->__IsOpen()) << "a lost link stays lost: no reconnection";
  // The second probe shows the first one did not quietly reconnect. State stays 1 because the
  // liveness test does not change it.
  EXPECT_FALSE(c->__IsOpen());
  EXPECT_EQ(c->State(), 1);
}

TEST_F(ConnectionDefaultsTest, OpenGivesUpOnASilentServerAfterFifteenSeconds) {
  const SilentPort silent;
  ASSERT_NE(silent.port(), 0) << std::strerror(errno);
  const auto c = New<AdoConnection>();
  const auto start = std::chrono::steady_clock::now();
  c->Open(Usual("SERVER=127.0.0.1;PORT=" + std::to_string(silent.port()) + ";UID=nobody"));
  const double waited = secondsSince(start);
  EXPECT_EQ(c->State(), 0);
  // 2013 is the client library's lost-connection code, which it reports when the wait for the
  // greeting ends.
  EXPECT_TRUE(lastError(*c).starts_with("Error: 2013\r\n")) << lastError(*c);
  // The lower bound leaves half a second of slack below the 15-second default.
  EXPECT_GE(waited, 14.5) << "gave up before the default timeout";
  EXPECT_LT(waited, 60.0) << "waited far past the default timeout";
}

TEST(ConnectionSettings, AssignsKeepOnlyListedValues) {
  auto c = New<AdoConnection>();
  struct Case {
    const char* property;
    Usual accepted, refused;
  };
  const Case cases[] = {
      {"CURSORLOCATION", Usual(int32_t(2)), Usual(int32_t(5))},
      {"ISOLATIONLEVEL", Usual(int32_t(4096)), Usual(int32_t(16))},
      {"MODE", Usual(int32_t(12)), Usual(int32_t(64))},
      {"__MODEDATETIME", Usual(Symbol("ASSTRING")), Usual(Symbol("ASTEXT"))},
      {"__MODETIMESTAMP", Usual(Symbol("ASDATE")), Usual(Symbol("ASDATETIMES"))},
  };
  for (const Case& p : cases) {
    // IVarPut answers the value the property holds after the assign, so a refused value returns
    // the earlier accepted one and changes nothing.
    EXPECT_EQ(IVarPut(Usual(c), p.property, p.accepted), p.accepted) << p.property;
    EXPECT_EQ(IVarPut(Usual(c), p.property, p.refused), p.accepted) << p.property << " answers the old value";
    EXPECT_EQ(IVarGet(Usual(c), p.property), p.accepted) << p.property;
  }
  EXPECT_EQ(IVarPut(Usual(c), "__MODEDATETIME", Usual("asdate")), Usual(Symbol("ASDATE")))
      << "a string converts to a symbol";
  EXPECT_EQ(c->ConnectionString("  SERVER=x; "), "SERVER=x;");
  EXPECT_EQ(c->DefaultDatabase(" shop "), "shop");
  EXPECT_EQ(c->Provider(" MySQL "), "MySQL");
  EXPECT_EQ(IVarPut(Usual(c), "CONNECTIONTIMEOUT", Usual(int32_t(-1))), Usual(int32_t(-1)))
      << "stored as DWORD 4294967295, read back as LONG";
  // The unsigned 30 reads back as the signed 30, because the same bits are stored either way.
  EXPECT_EQ(IVarPut(Usual(c), "CONNECTIONTIMEOUT", Usual(uint32_t(30))), Usual(int32_t(30)));
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(Usual(c), "MODE", Usual("1")); }))
      << "a typed assign raises the conversion error";
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(Usual(c), "STATE", Usual(int32_t(1))); }))
      << "State is read only";
}

// Each result lists server, port, database, UID, password, STMT and LOG_QUERY in that order. Keys
// match in any case and the first occurrence wins. USER, PASSWORD and STMTINIT are not keys. Only
// the key is trimmed, so " Port = 3307" yields " 3307". An empty SERVER= gives an empty server,
// not localhost.
TEST(ConnectionSettings, ConnectionStringParameters) {
  auto c = New<AdoConnection>();
  struct Case {
    const char* text;
    Params expected;
  };
  const Case cases[] = {
      {"", {"localhost", "0", "", "root", "", "", ""}},
      {"DRIVER={x};server=db1;Uid=Ann;DATABASE=shop", {"db1", "0", "shop", "Ann", "", "", ""}},
      {"SERVER=db1", {"db1", "0", "", "root", "", "", ""}},
      {"USER=a;UID=b", {"localhost", "0", "", "b", "", "", ""}},
      {"UID=b;USER=a", {"localhost", "0", "", "b", "", "", ""}},
      {"SERVER=;UID=x", {"", "0", "", "x", "", "", ""}},
      {"pwd=MiXeD;PASSWORD=other", {"localhost", "0", "", "root", "MiXeD", "", ""}},
      {"STMTINIT=SET a=1;STMT=SET b=2", {"localhost", "0", "", "root", "", "SET b=2", ""}},
      {"server=a;SERVER=b", {"a", "0", "", "root", "", "", ""}},
      {" Port = 3307;LOG_QUERY=1", {"localhost", " 3307", "", "root", "", "", "1"}},
      {"PWD= spaced ", {"localhost", "0", "", "root", " spaced ", "", ""}},
      // Keys are whole keys: a key's name inside a value or a longer key changes nothing.
      {"XSERVER=a", {"localhost", "0", "", "root", "", "", ""}},
      {"PWD=xSERVER=host2;UID=u", {"localhost", "0", "", "u", "xSERVER=host2", "", ""}},
      {"DATABASE=SERVER=evil", {"localhost", "0", "SERVER=evil", "root", "", "", ""}},
  };
  for (const Case& t : cases) EXPECT_EQ(params(c->__GetParamConnStr(t.text)), t.expected) << t.text;
  // The late-bound call must return the same array; only its first element, the server, is checked
  // here.
  EXPECT_EQ(params(Send(Usual(c), "__GETPARAMCONNSTR", {Usual("SERVER=z")}).asArray())[0], "z");
}

// set reports acceptance as a logical value. Option 7 takes only strings, which it trims. Option
// 20 takes only an int32, refusing a string, a double or a uint32. Options 3 and 24 take nothing
// at all.
TEST(ConnectionSettings, OptionTable) {
  Usual c = CreateInstance("ADOCONNECTION");
  auto set = [&](int32_t option, Usual value) {
    return Send(c, "__OPTIONS", {Usual(option), value}).asLogic();
  };
  auto get = [&](int32_t option) { return Access(c, "__OPTIONS", {Usual(option)}); };

  EXPECT_EQ(get(7), Usual(""));
  EXPECT_EQ(get(20), Usual(int32_t(0)));
  EXPECT_TRUE(set(7, Usual(" cp1251 ")));
  EXPECT_EQ(get(7), Usual("cp1251"));
  struct Refused {
    int32_t option;
    Usual value;
  };
  const Refused refused[] = {{7, Usual(int32_t(1))}, {20, Usual("1")},        {20, Usual(1.0)},
                             {3, Usual("x")},        {24, Usual(int32_t(1))}, {20, Usual(uint32_t(1))}};
  for (const Refused& r : refused)
    EXPECT_FALSE(set(r.option, r.value)) << r.option << " " << AsString(r.value);
  EXPECT_TRUE(set(20, Usual(int32_t(1))));
  EXPECT_EQ(get(20), Usual(int32_t(1)));
  // An index with no slot reads NIL, whether it lies past the table (24) or inside it (5).
  EXPECT_TRUE(get(24).isNil());
  EXPECT_TRUE(get(5).isNil());
  EXPECT_EQ(get(7), Usual("cp1251")) << "refused values change nothing";
}

TEST(ConnectionSettings, DestroyDropsTheSettingsItOwns) {
  auto c = New<AdoConnection>();
  c->ConnectionString("SERVER=x");
  c->DefaultDatabase("db");
  c->Provider("p");
  c->__Options(7, Usual("latin1"));
  // After Destroy the strings are empty, Errors and Properties are gone, and options read NIL and
  // refuse new values. The second Destroy must do nothing harmful to the emptied object.
  c->Destroy();
  EXPECT_EQ(c->ConnectionString(), "");
  EXPECT_EQ(c->DefaultDatabase(), "");
  EXPECT_EQ(c->Provider(), "");
  EXPECT_FALSE(c->Errors());
  EXPECT_FALSE(c->Properties());
  EXPECT_TRUE(c->__Options(7).isNil());
  EXPECT_FALSE(c->__Options(7, Usual("x")));
  c->Destroy();
}

// A number too wide for the parameter raises the conversion error instead of wrapping round.
TEST(ConnectionSettings, LateBoundAssignRaisesInsteadOfWrapping) {
  const Usual connection(New<AdoConnection>());
  // The level is noted first so each refused assign can be shown to leave it unchanged.
  const int32_t level = IVarGet(connection, "ISOLATIONLEVEL").asLong();
  // Each value would wrap to 256, an accepted level, if cut to 32 bits. For example, 4294967552 is
  // 2^32 + 256, and -4294967040 plus 2^32 is 256. So a silent wrap would pass for a valid assign.
  for (const Usual& wide : {Usual(int64_t(4294967552)), Usual(4294967552.0), Usual(int64_t(-4294967040))}) {
    EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(connection, "ISOLATIONLEVEL", wide); }))
        << AsString(wide) << " is no LONG";
    EXPECT_EQ(IVarGet(connection, "ISOLATIONLEVEL").asLong(), level) << AsString(wide);
  }
  EXPECT_EQ(IVarPut(connection, "ISOLATIONLEVEL", Usual(int64_t(256))).asLong(), 256);
  EXPECT_EQ(IVarPut(connection, "ISOLATIONLEVEL", Usual(4096.0)).asLong(), 4096);

  const int32_t timeout = IVarGet(connection, "CONNECTIONTIMEOUT").asLong();
  EXPECT_TRUE(CatchRuntimeError([&] {
    IVarPut(connection, "CONNECTIONTIMEOUT", Usual(int64_t(4294967326)));
  })) << "a DWORD parameter wrapped 2^32 + 30 into 30";
  EXPECT_EQ(IVarGet(connection, "CONNECTIONTIMEOUT").asLong(), timeout);
  // 4000000000 exceeds a LONG but fits a DWORD, so it is stored and must be read back with
  // asDWord.
  IVarPut(connection, "CONNECTIONTIMEOUT", Usual(int64_t(4000000000)));
  EXPECT_EQ(IVarGet(connection, "CONNECTIONTIMEOUT").asDWord(), 4000000000u);
  IVarPut(connection, "CONNECTIONTIMEOUT", Usual(30.0));
  EXPECT_EQ(IVarGet(connection, "CONNECTIONTIMEOUT").asDWord(), 30u);
}
