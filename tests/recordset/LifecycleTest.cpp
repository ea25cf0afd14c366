// Opening, closing and destroying a recordset: the arguments of Open, the statement text, the
// connection it runs on, what Close keeps, UnRegisterClient, and a recordset after Destroy.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "recordset/RecordSetFixture.h"
#include "support/DefaultConnectionGuard.h"

using namespace host;
using rstest::Heard;
using rstest::transcript;

namespace {

// Fixture for the lifecycle tests that gives each test a five-row table "life" and a session
// counter @hits set to zero. A test can then use hits() to tell whether a statement really reached
// the server.
class LifecycleTest : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    // When the base setup skipped the test, neither the table nor the counter is made.
    if (IsSkipped()) return;
    makeRows("life", 5);
    // @hits is a variable of conn's session, so only statements run on conn raise it. Resetting it
    // here lets every test start counting from zero.
    run("SET @hits = 0");
  }

  // A statement that counts its runs in a variable of the fixture's session.
  static constexpr const char* kCounted = "SELECT @hits := @hits + 1 AS hits";
  // Reads the counter through conn itself, because another session would see its own @hits.
  int hits() { return std::stoi(scalar(*conn, "SELECT @hits")); }

  // Opens a recordset with arguments as given; answers it.
  Ref<AdoRecordSet> openWith(std::initializer_list<Usual> args) {
    auto rs = New<AdoRecordSet>();
    std::vector<Usual> a(args);
    // Pads the list to the five parameters of Open with absent values, so {text, conn} becomes
    // text, conn and three absent arguments. A list longer than five would be cut to five.
    a.resize(5);
    rs->Open(a[0], a[1], a[2], a[3], a[4]);
    return rs;
  }
};

using testsupport::DefaultConnectionGuard;

}  // namespace

// A fresh recordset is closed, has cursor type 0 and lock type 1, and has no source, connection or
// result. It sits at record 1 with both BoF and EoF set.
TEST_F(LifecycleTest, ANewRecordSet) {
  auto rs = New<AdoRecordSet>();
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(rs->CursorType(), 0);
  EXPECT_EQ(rs->LockType(), 1);
  EXPECT_EQ(rs->Source(), "");
  EXPECT_FALSE(rs->ActiveConnection());
  EXPECT_EQ(rs->RecNo(), 1);
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->BoF() && rs->EoF());
  EXPECT_EQ(rs->FieldCount(), 0u);
  EXPECT_EQ(rs->ClientCount(), 0);
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  EXPECT_FALSE(rs->Error());
  // The class can also be made from its name as text, and the result matches the instance check.
  EXPECT_TRUE(IsInstanceOf(CreateInstance("AdoRecordSet"), "ADOADO"));
}

// Each case gives the text passed to Open, the State that follows and the Source stored. The text
// is trimmed of spaces, then loses one trailing ";", then one trailing "\g". Traced for "SELECT
// 1\g;": the ";" goes, then the "\g", which leaves "SELECT 1". For " SELECT 1 ; ": trimming gives
// "SELECT 1 ;", and dropping the ";" leaves "SELECT 1 " with its inner space.
TEST_F(LifecycleTest, TheStatementTextIsTrimmedAndLosesOneSemicolonThenOneBackslashG) {
  struct Case {
    std::string text;
    int32_t state;
    std::string source;
  };
  const Case cases[] = {
      {"SELECT 1", 1, "SELECT 1"},
      {"SELECT 1;", 1, "SELECT 1"},
      {"SELECT 1\\g", 1, "SELECT 1"},
      {"SELECT 1;\\g", 1, "SELECT 1;"},  // the semicolon test comes first
      {"SELECT 1\\g;", 1, "SELECT 1"},
      {"SELECT 1;;", 1, "SELECT 1;"},
      {"SELECT 1\\g\\g", 0, ""},  // one removal each: "SELECT 1\g" fails on the server
      {"   SELECT 1   ", 1, "SELECT 1"},
      {"\tSELECT 1\n", 1, "\tSELECT 1\n"},  // blanks are spaces
      {" SELECT 1 ; ", 1, "SELECT 1 "},     // trimmed before the removals, not after
      {"", 0, ""},
      {"   ", 0, ""},
      {";", 0, ""},
      {"\\g", 0, ""},
      {";\\g", 0, ""},  // ";" runs and fails on the server
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    // Cursor type 1 is passed on every Open, so CursorType shows whether the Open loaded a result.
    auto rs = openWith({Usual(c.text), Usual(conn), Usual(1)});
    EXPECT_EQ(rs->State(), c.state);
    EXPECT_EQ(rs->Source(), c.source);
    EXPECT_EQ(rs->CursorType(), c.state == 1 ? 1 : 0) << "stored only when a result was loaded";
    if (c.state == 1) {
      // After a successful Open the current row is the first, and SELECT 1 puts 1 in field 1.
      EXPECT_EQ(rs->FIELDGET(1).asLong(), 1);
    }
  }
}

// A NIL first argument makes Open run the stored Source. Any other non-text first argument runs
// nothing and leaves Source as it was.
TEST_F(LifecycleTest, OpenWithoutTextRunsSourceAndAnythingButTextRunsNothing) {
  auto rs = New<AdoRecordSet>();
  // The setter trims the surrounding spaces and answers the stored text, which is then the same
  // text the getter gives.
  EXPECT_EQ(rs->Source("  " + std::string(kCounted) + "   "), kCounted);
  EXPECT_EQ(rs->Source(), kCounted);
  // A number, a symbol, an array holding the statement, a logic value and a null object: none of
  // them is text.
  const Usual notText[] = {Usual(5), Usual(Symbol("SELECT")), Usual(Array{Usual(kCounted)}), Usual(true),
                           Usual(Ref<Object>())};
  for (const Usual& arg : notText) {
    rs->Open(arg, Usual(conn));
    EXPECT_EQ(rs->State(), 0);
  }
  // The counter still at zero proves that none of those five Opens reached the server.
  EXPECT_EQ(hits(), 0);
  EXPECT_EQ(rs->Source(), kCounted);

  // The NIL text falls back to Source, which runs once and is kept, because the recordset was
  // never closed after a load.
  rs->Open(Usual(), Usual(conn));
  EXPECT_EQ(rs->State(), 1);
  EXPECT_EQ(hits(), 1);
  EXPECT_EQ(rs->Source(), kCounted);
}

// Open on an open recordset only closes it and runs nothing. Close empties Source but keeps the
// cursor type, and the next Open runs again.
TEST_F(LifecycleTest, ASecondOpenOnlyCloses) {
  // The number given to openRs becomes the cursor type, so CursorType reads 1 here.
  auto rs = openRs(kCounted, 1);
  EXPECT_EQ(hits(), 1);
  rs->Open(Usual(kCounted), Usual(conn));
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(hits(), 1) << "no statement ran";
  EXPECT_EQ(rs->Source(), "");
  EXPECT_EQ(rs->CursorType(), 1);
  rs->Open(Usual(kCounted), Usual(conn));
  EXPECT_EQ(rs->State(), 1);
  EXPECT_EQ(hits(), 2);
}

// One round trip per Open: a healthy link is checked without a ping, unless the connection's
// class has an __IsOpen of its own, which is then asked each time.
TEST_F(LifecycleTest, OpensOnAHealthyLinkSendNoPing) {
  auto rs = New<AdoRecordSet>();
  // adminCommands(*conn) is sampled before and after 1000 open-and-close cycles, and must be
  // unchanged.
  const long before = adminCommands(*conn);
  for (int i = 0; i < 1000; ++i) {
    rs->Open(Usual(rowsSql("life")), Usual(conn));
    ASSERT_EQ(rs->State(), 1) << lastError(*conn);
    rs->Close();
  }
  EXPECT_EQ(adminCommands(*conn), before);

  // AskedConnection counts its __IsOpen calls in asked. Ten Opens give exactly ten calls and ten
  // more admin commands.
  auto asked = New<AskedConnection>();
  asked->Open(Usual(connectionString()));
  ASSERT_EQ(asked->State(), 1) << lastError(*asked);
  const long askedBefore = adminCommands(*asked);
  for (int i = 0; i < 10; ++i) {
    rs->Open(Usual("SELECT 1"), Usual(asked));
    ASSERT_EQ(rs->State(), 1) << lastError(*asked);
    rs->Close();
  }
  EXPECT_EQ(asked->asked, 10);
  EXPECT_EQ(adminCommands(*asked), askedBefore + 10) << "its __IsOpen pings";
}

// In these cases cursor types -1 to 3 and lock types -1 to 4 other than 0 are kept as given. The
// pairs 4/0, 5/5 and -2/-2, numeric text, a logic value and an array all give cursor 0 and lock 1.
TEST_F(LifecycleTest, CursorAndLockTypesAreNormalised) {
  struct Case {
    Usual cursor, lock;
    int32_t cursorType, lockType;
  };
  const Case cases[] = {
      {Usual(-1), Usual(-1), -1, -1},      {Usual(0), Usual(1), 0, 1},   {Usual(1), Usual(2), 1, 2},
      {Usual(2), Usual(3), 2, 3},          {Usual(3), Usual(4), 3, 4},   {Usual(4), Usual(0), 0, 1},
      {Usual(5), Usual(5), 0, 1},          {Usual(-2), Usual(-2), 0, 1}, {Usual("1"), Usual("2"), 0, 1},
      {Usual(true), Usual(Array{}), 0, 1},
  };
  for (const Case& c : cases) {
    // The trace names the expected pair, since some inputs are not numbers.
    SCOPED_TRACE(std::to_string(c.cursorType) + "/" + std::to_string(c.lockType));
    auto rs = openWith({Usual(rowsSql("life")), Usual(conn), c.cursor, c.lock});
    EXPECT_EQ(rs->State(), 1);
    EXPECT_EQ(rs->CursorType(), c.cursorType);
    EXPECT_EQ(rs->LockType(), c.lockType);
  }

  // Options have no effect, whatever they are.
  for (const Usual& options : {Usual(8), Usual(3), Usual("x"), Usual(-1)}) {
    // With cursor 2 and lock 3, every options value still loads all five rows.
    auto rs = openWith({Usual(rowsSql("life")), Usual(conn), Usual(2), Usual(3), options});
    EXPECT_EQ(rs->State(), 1);
    EXPECT_EQ(rs->RecordCount(), 5);
  }

  // Absent types keep the current ones; an Open that runs nothing keeps them too.
  auto rs = openWith({Usual(rowsSql("life")), Usual(conn)});
  // These are the defaults of a new recordset, which an Open without types leaves alone.
  EXPECT_EQ(rs->CursorType(), 0);
  EXPECT_EQ(rs->LockType(), 1);
  rs->Close();
  // Types 2 and 3 stored here survive Close and the following Open, which gives no types.
  rs->Open(Usual(rowsSql("life")), Usual(conn), Usual(2), Usual(3));
  rs->Close();
  rs->Open(Usual(rowsSql("life")), Usual(conn));
  EXPECT_EQ(rs->State(), 1);
  EXPECT_EQ(rs->CursorType(), 2);
  EXPECT_EQ(rs->LockType(), 3);
  rs->Close();
  // Blank text runs nothing, so the 3 and 4 given with it are not stored.
  rs->Open(Usual("   "), Usual(conn), Usual(3), Usual(4));
  EXPECT_EQ(rs->CursorType(), 2);
  EXPECT_EQ(rs->LockType(), 3);
}

TEST_F(LifecycleTest, OpenRunsNothingWithoutAnOpenConnection) {
  // The guard makes conn the default connection, and the assertion checks that AdoGetConnection
  // answers it. The cases then show Open never falling back on it.
  DefaultConnectionGuard guard{Usual(conn)};
  ASSERT_EQ(AdoGetConnection().objectBorrowed(), conn.get());

  auto closed = New<AdoConnection>();
  auto other = New<AdoRecordSet>();
  struct Case {
    const char* what;
    Usual connection;
  };
  const Case cases[] = {
      {"no connection argument, even with a default connection", Usual()},
      {"a connection string", Usual(connectionString())},
      {"a number", Usual(1)},
      {"no object", Usual(Ref<Object>())},
      {"a recordset", Usual(other)},
      {"a connection that is not open", Usual(closed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rs = New<AdoRecordSet>();
    // Every case also passes types 2 and 3. No case stores them, a Source or a connection.
    rs->Open(Usual(kCounted), c.connection, Usual(2), Usual(3));
    EXPECT_EQ(rs->State(), 0);
    EXPECT_EQ(rs->Source(), "");
    EXPECT_EQ(rs->CursorType(), 0);
    EXPECT_EQ(rs->LockType(), 1);
    EXPECT_FALSE(rs->ActiveConnection());
  }
  // None of the six Opens ran the counting statement.
  EXPECT_EQ(hits(), 0);

  // A connection that was open and then closed is refused just like one never opened.
  auto once = open();
  once->Close();
  auto rs = New<AdoRecordSet>();
  rs->Open(Usual("SELECT 1"), Usual(once));
  EXPECT_EQ(rs->State(), 0) << "a connection that was closed";
}

// The connection given to Open becomes ActiveConnection and is kept by Close. A later Open without
// a connection uses it, and an Open with another connection replaces it.
TEST_F(LifecycleTest, TheConnectionOfOpenBecomesTheActiveConnection) {
  auto rs = New<AdoRecordSet>();
  rs->Open(Usual(kCounted), Usual(conn));
  EXPECT_EQ(rs->ActiveConnection().get(), conn.get());
  rs->Close();
  EXPECT_EQ(rs->ActiveConnection().get(), conn.get()) << "Close keeps it";
  rs->Open();
  EXPECT_EQ(rs->State(), 0) << "Close emptied Source: nothing to run";
  rs->Open(Usual(kCounted));
  EXPECT_EQ(rs->State(), 1) << "the active connection serves when none is given";
  // Two runs: the Open at the start and the one after Close, which used the kept connection.
  EXPECT_EQ(hits(), 2);

  auto second = open();
  rs->Close();
  rs->Open(Usual("SELECT CONNECTION_ID()"), Usual(second));
  ASSERT_EQ(rs->State(), 1);
  EXPECT_EQ(rs->ActiveConnection().get(), second.get());
  // The session id the recordset read equals second's own, so the statement ran on second and not
  // on conn.
  EXPECT_EQ(rs->FIELDGET(1).asInt64(), std::stoll(scalar(*second, "SELECT CONNECTION_ID()")));
}

// The setter stores a connection object and answers it. Any other non-text value is ignored and
// answers NIL. A connection string is trimmed, answered and clears the stored object.
TEST_F(LifecycleTest, AssigningTheActiveConnection) {
  auto rs = New<AdoRecordSet>();
  const Usual answer = rs->ActiveConnection(Usual(conn));
  EXPECT_EQ(answer.objectBorrowed(), conn.get());
  EXPECT_EQ(rs->ActiveConnection().get(), conn.get());
  // Reading the property by name through IVarGet reaches the same stored connection.
  EXPECT_EQ(IVarGet(Usual(rs), "ACTIVECONNECTION").objectBorrowed(), conn.get()) << "by name";

  const Usual ignored[] = {
      Usual(), Usual(5), Usual(true), Usual(Ref<Object>()), Usual(New<AdoRecordSet>()), Usual(Array{})};
  for (const Usual& value : ignored) {
    // Each of these values answers NIL and leaves conn in place: NIL, a number, a logic value, a
    // null object, another recordset and an empty array.
    EXPECT_TRUE(rs->ActiveConnection(value).isNil());
    EXPECT_EQ(rs->ActiveConnection().get(), conn.get());
  }
  // conn still serves as the active connection, so hits becomes 1.
  rs->Open(Usual(kCounted));
  EXPECT_EQ(rs->State(), 1);
  rs->Close();

  const Usual text = rs->ActiveConnection(Usual("  " + connectionString() + "  "));
  EXPECT_EQ(text.asString(), connectionString());
  // Storing text dropped the object, so ActiveConnection() is now empty.
  EXPECT_FALSE(rs->ActiveConnection());
  rs->Open(Usual(kCounted));
  EXPECT_EQ(rs->State(), 0) << "a connection string does not connect";
  EXPECT_EQ(hits(), 1);

  // Assigning by name through IVarPut takes the same path and answers the connection.
  EXPECT_EQ(IVarPut(Usual(rs), "ACTIVECONNECTION", Usual(conn)).objectBorrowed(), conn.get());
  EXPECT_EQ(rs->ActiveConnection().get(), conn.get());
}

// The internal setters skip the type checks of the public one. A recordset is stored as the
// connection object, and the string setter trims "  x=1; " to "x=1;", keeping the ";".
TEST_F(LifecycleTest, TheInternalSettersStoreWithoutChecks) {
  auto rs = New<AdoRecordSet>();
  auto other = New<AdoRecordSet>();
  EXPECT_EQ(rs->__SetActiveConnectionObject(other).get(), other.get());
  EXPECT_EQ(rs->ActiveConnection().get(), other.get());
  EXPECT_EQ(rs->__SetActiveConnectionString("  x=1; "), "x=1;");
  EXPECT_EQ(rs->__SetActiveConnectionObject(conn).get(), conn.get());
  // Once conn is stored again, an Open without a connection runs on it.
  rs->Open(Usual(kCounted));
  EXPECT_EQ(rs->State(), 1);
}

// Close gives each registered client one journal entry, in registration order, and then empties
// the client list. It resets the row state and keeps the connection and the types.
TEST_F(LifecycleTest, CloseTellsTheClientsAndKeepsTheConnectionAndTypes) {
  auto rs = openRs(rowsSql("life"), 2);
  // Moving to row 3 first makes the RecNo reset to 1 visible.
  rs->GoTo(3);
  std::vector<Heard> journal;
  auto a = client("A", &journal);
  auto b = client("B", &journal);
  rs->RegisterClient(Usual(a));
  rs->RegisterClient(Usual(b));
  ASSERT_NE(rs->ResultHandle(), nullptr);

  rs->Close();
  EXPECT_EQ(transcript(journal, true), "A:0 B:0");
  EXPECT_EQ(rs->ClientCount(), 0);
  EXPECT_EQ(rs->Clients().size(), 0u);
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(rs->Source(), "");
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  EXPECT_EQ(rs->RecNo(), 1);
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->BoF() && rs->EoF());
  EXPECT_EQ(rs->FieldCount(), 0u);
  EXPECT_EQ(rs->DbStruct().size(), 0u);
  EXPECT_EQ(rs->RowBuffer().size(), 0u);
  EXPECT_FALSE(rs->Error());
  EXPECT_EQ(rs->ActiveConnection().get(), conn.get());
  EXPECT_EQ(rs->CursorType(), 2);
  // openRs set only the cursor type, so the lock type is still the default 1.
  EXPECT_EQ(rs->LockType(), 1);

  journal.clear();
  // A second Close, and CLOSE sent by name, on a recordset that is already closed and has no
  // clients.
  rs->Close();
  Send(Usual(rs), "CLOSE");
  EXPECT_EQ(transcript(journal, true), "") << "no clients, nothing sent";
  EXPECT_EQ(rs->State(), 0);
}

// UnRegisterClient answers whether the client was registered. Removing the last client closes the
// recordset unless the second argument is FALSE. Clients still registered keep hearing later
// moves.
TEST_F(LifecycleTest, UnRegisterClient) {
  struct Case {
    const char* what;
    std::string registered;                       // letters of the clients
    std::vector<std::pair<char, Usual>> leaving;  // who leaves, with the second argument
    std::vector<bool> answers;
    int32_t state;
    std::string left;
  };
  // "one after the other" removes B and then A. The second removal empties the list and so closes
  // the recordset. "twice" answers false the second time.
  const Case cases[] = {
      {"the only client", "A", {{'A', Usual()}}, {true}, 0, ""},
      {"the only client, TRUE", "A", {{'A', Usual(true)}}, {true}, 0, ""},
      {"the only client, FALSE", "A", {{'A', Usual(false)}}, {true}, 1, ""},
      {"one of two", "AB", {{'A', Usual()}}, {true}, 1, "B"},
      {"the middle one", "ABC", {{'B', Usual()}}, {true}, 1, "AC"},
      {"twice", "AB", {{'B', Usual()}, {'B', Usual()}}, {true, false}, 1, "A"},
      {"one after the other", "AB", {{'B', Usual()}, {'A', Usual()}}, {true, true}, 0, ""},
      {"one not registered", "A", {{'Z', Usual()}}, {false}, 1, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rs = openRs(rowsSql("life"), 1);
    std::vector<Heard> journal;
    std::map<char, Ref<rstest::RecordingClient>> clients;
    // Z is made for every case but never registered, so it serves as the unknown client.
    for (char n : std::string("ABCZ")) clients[n] = client(std::string(1, n), &journal);
    for (char n : c.registered) rs->RegisterClient(Usual(clients[n]));
    // The index i is streamed so a failure names which removal answered wrongly.
    for (std::size_t i = 0; i < c.leaving.size(); ++i)
      EXPECT_EQ(rs->UnRegisterClient(Usual(clients[c.leaving[i].first]), c.leaving[i].second), c.answers[i])
          << i;
    EXPECT_EQ(rs->State(), c.state);
    EXPECT_EQ(rs->ClientCount(), int32_t(c.left.size()));
    std::string left;
    // Maps Clients() back to letters in list order, so "AC" also checks that removing B kept the
    // order.
    for (const Usual& u : rs->Clients())
      for (auto& [n, cl] : clients)
        if (u.objectBorrowed() == cl.get()) left += n;
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(transcript(journal), "") << "leaving, even closing, tells no one";
    // Only an open recordset can move. GoTo(2) notifies, and told collects each client once, in
    // the order first heard.
    if (c.state == 1) {
      rs->GoTo(2);
      std::string told;
      for (const Heard& h : journal)
        if (told.find(h.client) == std::string::npos) told += h.client;
      EXPECT_EQ(told, c.left) << "only the clients left are told";
    }
  }
  auto rs = openRs(rowsSql("life"), 1);
  // NIL and text are never registered clients: both answer false and the recordset stays open.
  EXPECT_FALSE(rs->UnRegisterClient(Usual()));
  EXPECT_FALSE(rs->UnRegisterClient(Usual("A")));
  EXPECT_EQ(rs->State(), 1);
}

// A statement without rows is run (row 2 changes) but leaves the recordset closed, with no Source,
// no types and no error recorded on the recordset or the connection.
TEST_F(LifecycleTest, OpenOfAStatementWithoutRowsRunsItAndStaysClosed) {
  auto rs = New<AdoRecordSet>();
  const auto errors = conn->Errors()->Count();
  rs->Open(Usual("UPDATE life SET name = 'changed' WHERE id = 2"), Usual(conn), Usual(2), Usual(3));
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(scalar(*conn, "SELECT name FROM life WHERE id = 2"), "changed");
  EXPECT_EQ(rs->Source(), "");
  EXPECT_EQ(rs->CursorType(), 0);
  EXPECT_EQ(rs->LockType(), 1);
  EXPECT_FALSE(rs->Error());
  EXPECT_EQ(conn->Errors()->Count(), errors) << "nothing is recorded";

  // A syntax error fails the Open. Its error is recorded on the connection, not on the recordset.
  rs->Open(Usual("SELEC 1"), Usual(conn));
  EXPECT_EQ(rs->State(), 0);
  EXPECT_FALSE(rs->Error()) << "the connection records a failing statement";
  EXPECT_EQ(lastError(*conn).substr(0, 11), "Error: 1064");
}

// Destroy frees the result and drops the connection, Source, error, properties, row buffer,
// structure and client list without notifying anyone.
TEST_F(LifecycleTest, DestroyFreesTheResultAndTellsNoOne) {
  auto rs = openRs(rowsSql("life"), 1);
  rs->GoTo(3);
  auto a = client();
  rs->RegisterClient(Usual(a));
  rs->Destroy();
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  EXPECT_EQ(transcript(*a), "");
  EXPECT_FALSE(rs->ActiveConnection());
  EXPECT_EQ(rs->Source(), "");
  EXPECT_FALSE(rs->Error());
  EXPECT_FALSE(rs->Properties());
  EXPECT_EQ(rs->RowBuffer().size(), 0u);
  EXPECT_EQ(rs->DbStruct().size(), 0u);
  EXPECT_EQ(rs->Clients().size(), 0u);
  // The counters are left as they were.
  EXPECT_EQ(rs->State(), 1);
  EXPECT_EQ(rs->RecNo(), 3);
  EXPECT_EQ(rs->RecordCount(), 5);
  EXPECT_FALSE(rs->EoF());
  EXPECT_EQ(rs->FieldCount(), 2u);
  // ClientCount stays 1 even though Clients() is empty.
  EXPECT_EQ(rs->ClientCount(), 1);
  // A second Destroy finds nothing left to free.
  rs->Destroy();
  EXPECT_EQ(rs->ResultHandle(), nullptr);
}

// After Destroy nothing reaches the freed result: every read answers as on a closed recordset.
TEST_F(LifecycleTest, AfterDestroyEveryCallAnswersAsOnAClosedRecordSet) {
  // Each call turns its answer into text, so a destroyed and a closed recordset can be compared
  // with one EXPECT_EQ.
  struct Call {
    const char* what;
    std::function<std::string(AdoRecordSet&)> call;
  };
  auto logic = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
  auto kind = [](const Usual& u) {
    // Non-NIL answers are reduced to their type number, so only their kind is compared, not their
    // value.
    return u.isNil() ? std::string("NIL") : "kind " + std::to_string(int(u.type()));
  };
  const Call calls[] = {
      {"GoTop", [&](AdoRecordSet& r) { return logic(r.GoTop()); }},
      {"GoBottom", [&](AdoRecordSet& r) { return logic(r.GoBottom()); }},
      {"GoTo 2", [&](AdoRecordSet& r) { return logic(r.GoTo(2)); }},
      {"Skip 1", [&](AdoRecordSet& r) { return logic(r.Skip(1)); }},
      {"Skip -1", [&](AdoRecordSet& r) { return logic(r.Skip(-1)); }},
      {"FIELDGET by number", [&](AdoRecordSet& r) { return kind(r.FIELDGET(1)); }},
      {"FIELDGET by name", [&](AdoRecordSet& r) { return kind(r.FIELDGET("NAME")); }},
      {"FieldSym", [&](AdoRecordSet& r) { return r.FieldSym(2).text(); }},
      {"FieldSpec", [&](AdoRecordSet& r) { return logic(bool(r.FieldSpec("ID"))); }},
      {"Data", [&](AdoRecordSet& r) { return std::to_string(r.Data().size()); }},
      {"GetRows", [&](AdoRecordSet& r) { return kind(r.GetRows()); }},
      {"GetRows from the start", [&](AdoRecordSet& r) { return kind(r.GetRows(-1, 1)); }},
      {"a row read",
       [&](AdoRecordSet& r) {
         // The row read answers nothing to compare, so the size of the row buffer afterwards is
         // used instead.
         r.__ReadRow(true);
         return std::to_string(r.RowBuffer().size());
       }},
      {"a block read",
       [&](AdoRecordSet& r) {
         // A block read of rows 1 to 5 for fields 1 and 2, compared by how many rows it gives.
         return std::to_string(r.__Data(1, 5, Array{Usual(1), Usual(2)}).size());
       }},
      {"DbStruct", [&](AdoRecordSet& r) { return std::to_string(r.DbStruct().size()); }},
  };
  // Each call gets a fresh pair of recordsets that both moved to row 3: one closed, one destroyed.
  // Both must answer the same, and the destroyed one must hold no result.
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    auto closed = openRs(rowsSql("life"), 1);
    closed->GoTo(3);
    closed->Close();
    auto destroyed = openRs(rowsSql("life"), 1);
    destroyed->GoTo(3);
    destroyed->Destroy();
    EXPECT_EQ(c.call(*destroyed), c.call(*closed));
    EXPECT_EQ(destroyed->ResultHandle(), nullptr);
  }

  // Moves of every kind in a row, and the calls that end the object's use, do not crash.
  auto rs = openRs(rowsSql("life"), 1);
  rs->Destroy();
  rs->MoveNext();
  rs->MovePrevious();
  rs->MoveFirst();
  rs->MoveLast();
  rs->Move(2, 0);
  // Notify still answers TRUE on a destroyed recordset.
  EXPECT_TRUE(rs->Notify(3));
  rs->RegisterClient(Usual(client()));
  rs->UnRegisterClient(Usual());
  rs->FieldPos(1);
  rs->Close();
  rs->Destroy();
  EXPECT_EQ(rs->ResultHandle(), nullptr);
}

TEST_F(LifecycleTest, ADroppedRecordSetFreesItsResultAndLetsItsClientsGo) {
  // The leak checker of the sanitised build sees a result or client that is not freed.
  auto a = client();
  {
    auto rs = openRs(rowsSql("life"), 1);
    rs->RegisterClient(Usual(a));
    rs->GoTo(2);
  }
  // The two entries come from GoTo(2) before the scope ended. The drop added none.
  EXPECT_EQ(transcript(*a), "2 3") << "dropping tells no one";
  {
    // A recordset made by class name and opened by message is dropped at the end of the scope
    // while still open.
    Usual byName = CreateInstance("ADORECORDSET");
    Send(byName, "OPEN", {Usual(rowsSql("life")), Usual(conn)});
    EXPECT_EQ(IVarGet(byName, "STATE").asLong(), 1);
  }
}
