/*
 * Tests of AdoCommand on a logging connection c over the table cmd_t, whose three rows have ids 1
 * to 3 and v summing to 60. Each test gets a fresh command from SetUp. The tests cover a new
 * command's defaults, the values CommandType and CommandText accept, and the ways ActiveConnection
 * takes a connection or a string. They then check that Execute runs the text only on an open
 * connection, leaves failures in that connection's Errors and hands its connection and string on
 * to each recordset. Tests end by comparing sent() with the statements they expect to have gone
 * out.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "LoggedConnectionFixture.h"

using namespace host;

namespace {

// A connection whose class is below AdoConnection: it counts as a connection everywhere.
class DerivedConnection : public AdoConnection {};

// Commands on a logging connection over the table cmd_t.
class CommandTest : public LoggedConnectionTest {
 protected:
  // A skipped test returns before openLogged, so neither the table nor cmd exists then.
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    openLogged("cmd_t");
    cmd = host::New<AdoCommand>();
  }
  // cmd is dropped before the fixture's own teardown, so the command lets go of c before the
  // connection is dealt with.
  void TearDown() override {
    cmd.reset();
    LoggedConnectionTest::TearDown();
  }

  Ref<AdoCommand> cmd;
};

}  // namespace

// The same checks run on a typed Ref and on an instance made by class name, so early-bound and
// late-bound access must agree.
TEST_F(CommandTest, ANewCommand) {
  const Usual byName = CreateInstance("ADOCOMMAND");
  ASSERT_TRUE(IsInstanceOf(byName, "ADOADO"));
  for (const Usual& u : {Usual(cmd), byName}) {
    auto* k = dynamic_cast<AdoCommand*>(u.objectBorrowed());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->CommandType(), 8);
    EXPECT_EQ(k->State(), 0);
    EXPECT_EQ(k->CommandText(), "");
    EXPECT_FALSE(k->ActiveConnection());
    EXPECT_EQ(k->ActiveConnectionString(), "");
    EXPECT_FALSE(k->Error());
    EXPECT_TRUE(k->Properties());
    // Execute with no connection answers no recordset and still overwrites the rows argument, here
    // "before", with 0.
    Usual rows = Usual("before");
    EXPECT_FALSE(k->Execute(&rows));
    EXPECT_EQ(rows, Usual(int32_t(0)));

    EXPECT_EQ(IVarGet(u, "COMMANDTYPE"), Usual(int32_t(8)));
    EXPECT_EQ(IVarGet(u, "STATE"), Usual(int32_t(0)));
    const Usual none = IVarGet(u, "ACTIVECONNECTION");
    EXPECT_EQ(none.type(), UsualType::Object) << "no object, not NIL";
    EXPECT_FALSE(none.asObject());
    EXPECT_TRUE(CatchRuntimeError([&] { IVarGet(u, "ACTIVECONNECTIONSTRING"); }))
        << "the connection string kept for recordsets has no access";
  }
}

// Only -1 and the powers of two from 1 to 2048 are accepted. For example, 3 is refused and the
// setter answers the value already held, 4, leaving it unchanged.
TEST_F(CommandTest, CommandTypeTakesOnlyItsList) {
  for (int32_t accepted : {-1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}) {
    EXPECT_EQ(cmd->CommandType(accepted), accepted);
    EXPECT_EQ(cmd->CommandType(), accepted);
  }
  cmd->CommandType(4);
  for (int32_t refused : {3, 0, -2, 5, 6, 4096, 8192, INT_MIN, INT_MAX}) {
    EXPECT_EQ(cmd->CommandType(refused), 4) << refused << " answers the value held";
    EXPECT_EQ(cmd->CommandType(), 4) << refused;
  }
  const Usual u(cmd);
  // A late-bound put answers the same way; a string value raises a runtime error instead of being
  // converted.
  EXPECT_EQ(IVarPut(u, "COMMANDTYPE", Usual(int32_t(3))), Usual(int32_t(4)));
  EXPECT_EQ(IVarPut(u, "COMMANDTYPE", Usual(int32_t(16))), Usual(int32_t(16)));
  EXPECT_EQ(IVarGet(u, "COMMANDTYPE"), Usual(int32_t(16)));
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(u, "COMMANDTYPE", Usual("16")); })) << "a LONG assign";
}

// Only spaces are trimmed, at both ends: a leading tab survives, and NIL becomes the empty string.
TEST_F(CommandTest, CommandTextIsStoredTrimmed) {
  EXPECT_EQ(cmd->CommandText(" SELECT 1; "), "SELECT 1;");
  EXPECT_EQ(cmd->CommandText(), "SELECT 1;");
  const Usual u(cmd);
  EXPECT_EQ(IVarPut(u, "COMMANDTEXT", Usual("\tSELECT 2  ")), Usual("\tSELECT 2")) << "blanks are spaces";
  EXPECT_EQ(IVarGet(u, "COMMANDTEXT"), Usual("\tSELECT 2"));
  EXPECT_EQ(IVarPut(u, "COMMANDTEXT", Usual()), Usual(""));
}

TEST_F(CommandTest, ActiveConnectionAssignTakesAStringOrAConnection) {
  const std::string original = c->ConnectionString();
  // Each round runs once early-bound and once through IVarPut, with a new command each time, so
  // the two paths must behave alike.
  for (bool late : {false, true}) {
    auto k = New<AdoCommand>();
    auto assign = [&](const Usual& v) {
      return late ? IVarPut(Usual(k), "ACTIVECONNECTION", v) : k->ActiveConnection(v);
    };

    const Usual answer = assign(Usual(c));
    EXPECT_EQ(answer.asObject().get(), c.get());
    EXPECT_EQ(k->ActiveConnection().get(), c.get());
    EXPECT_EQ(k->ActiveConnectionString(), original);
    // State is 1 because c is open.
    EXPECT_EQ(k->State(), 1);

    // Anything else changes nothing and answers NIL.
    Array array;
    array.push_back(Usual(int32_t(1)));
    const Usual others[] = {Usual(int32_t(5)),
                            Usual(2.5),
                            Usual(true),
                            Usual(),
                            Usual(Ref<Object>()),
                            Usual(New<AdoCommand>()),
                            Usual(New<host::Error>()),
                            Usual(Symbol("SERVER")),
                            Usual(array),
                            Usual(Date::fromYMD(2024, 1, 2))};
    for (const Usual& other : others) {
      // None of these is a connection or a string, so each answers NIL and the connection and its
      // string stay as they were.
      EXPECT_TRUE(assign(other).isNil()) << TypeString(uint32_t(other.type()));
      EXPECT_EQ(k->ActiveConnection().get(), c.get());
      EXPECT_EQ(k->ActiveConnectionString(), original);
    }

    // A string drops the connection; it is never used to connect.
    k->CommandText("SELECT 1");
    // The string is stored trimmed and the connection is dropped, so State falls to 0 and Execute
    // runs nothing.
    EXPECT_EQ(assign(Usual("  " + connectionString() + "  ")), Usual(connectionString()));
    EXPECT_FALSE(k->ActiveConnection());
    EXPECT_EQ(k->ActiveConnectionString(), connectionString());
    EXPECT_EQ(k->State(), 0);
    EXPECT_FALSE(k->Execute());

    // A connection of a class below AdoConnection counts as one.
    auto derived = New<DerivedConnection>();
    derived->ConnectionString("SERVER=derived");
    EXPECT_EQ(assign(Usual(derived)).asObject().get(), derived.get());
    EXPECT_EQ(k->ActiveConnectionString(), "SERVER=derived");
    // State is 0 because the derived connection was never opened, yet it is accepted as the
    // command's connection.
    EXPECT_EQ(k->State(), 0);
  }
  // Nothing was executed on an open connection in either round, so nothing went out.
  EXPECT_EQ(sent(), Lines{});
}

// State is read from the connection each time, so closing and reopening c shows through at once.
TEST_F(CommandTest, StateIsTheConnections) {
  cmd->ActiveConnection(Usual(c));
  EXPECT_EQ(cmd->State(), 1);
  c->Close();
  EXPECT_EQ(cmd->State(), 0);
  c->Open(Usual(connectionString()));
  EXPECT_EQ(cmd->State(), 1);
  EXPECT_EQ(IVarGet(Usual(cmd), "STATE"), Usual(int32_t(1)));
}

TEST_F(CommandTest, ExecuteRunsTheTextOnItsConnection) {
  cmd->ActiveConnection(Usual(c));
  EXPECT_EQ(cmd->CommandText("  SELECT id, v FROM cmd_t ORDER BY id;  "),
            "SELECT id, v FROM cmd_t ORDER BY id;");
  Usual rows;
  // rows is the recordset's row count, 3; Source lacks the text's trailing ";".
  Ref<AdoRecordSet> r = recordSet(cmd->Execute(&rows));
  ASSERT_TRUE(r);
  EXPECT_EQ(rows, Usual(int32_t(3)));
  EXPECT_EQ(r->State(), 1);
  EXPECT_EQ(r->RecordCount(), 3);
  EXPECT_EQ(r->Source(), "SELECT id, v FROM cmd_t ORDER BY id");
  EXPECT_EQ(r->ActiveConnection().get(), c.get());
  EXPECT_EQ(r->FIELDGET("V"), Usual(int32_t(10)));

  // Each Execute makes a recordset of its own.
  Ref<AdoRecordSet> again = recordSet(cmd->Execute());
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), r.get());
  again->MoveNext();
  again->MoveNext();
  EXPECT_EQ(again->FIELDGET(1), Usual(int32_t(3)));
  // Stepping the second recordset to row 3 leaves the first on row 1.
  EXPECT_EQ(r->FIELDGET(1), Usual(int32_t(1))) << "the first one keeps its own row";

  // The text is not trimmed again after the removals; the connection trims what it sends.
  struct Case {
    const char* text;
    const char* statement;  // sent, and the recordset's Source; null: nothing sent
  };
  // One trailing ";" and one "\g" are removed, then the connection trims blanks. So "SELECT 1;;"
  // keeps one ";" and "SELECT 1 ;" goes out as "SELECT 1". A text that is empty after removal
  // sends nothing, and rows becomes 0.
  const Case cases[] = {
      {"SELECT 1\\g", "SELECT 1"},
      {"SELECT 1\\g;", "SELECT 1"},
      {"SELECT 1 ;", "SELECT 1"},
      {"SELECT 1;;", "SELECT 1;"},
      {"SELECT 1;\\g", "SELECT 1;"},
      {";", nullptr},
      {"\\g", nullptr},
      {"\\g;", nullptr},
      {"", nullptr},
  };
  // The two statements run earlier in this test come first in the log.
  Lines expected = {"SELECT id, v FROM cmd_t ORDER BY id", "SELECT id, v FROM cmd_t ORDER BY id"};
  for (const Case& k : cases) {
    cmd->CommandText(k.text);
    rows = Usual("before");
    Ref<Object> rs = cmd->Execute(&rows);
    if (!k.statement) {
      EXPECT_FALSE(rs) << k.text;
      EXPECT_EQ(rows, Usual(int32_t(0))) << k.text;
      continue;
    }
    expected.push_back(k.statement);
    ASSERT_TRUE(recordSet(rs)) << k.text;
    EXPECT_EQ(recordSet(rs)->Source(), k.statement) << k.text;
    EXPECT_EQ(rows, Usual(int32_t(1))) << k.text;
  }
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
  EXPECT_FALSE(cmd->Error());
}

TEST_F(CommandTest, RowCountsByReferenceAndByValue) {
  cmd->ActiveConnection(Usual(c));
  struct Case {
    const char* text;
    int32_t rows;
  };
  // Trace: 60 becomes 63 after v+1 and 153 after adding 40 and 50. Copying the five rows doubles
  // it to 306, and deleting them brings it back to 153, the value checked below.
  const Case cases[] = {
      {"UPDATE cmd_t SET v = v + 1", 3},
      {"INSERT INTO cmd_t VALUES (4, 40), (5, 50)", 2},
      {"INSERT INTO cmd_t SELECT id + 10, v FROM cmd_t", 5},
      {"DELETE FROM cmd_t WHERE id > 10", 5},
      {"UPDATE cmd_t SET v = 0 WHERE id = 99", 0},
  };
  for (const Case& k : cases) {
    cmd->CommandText(k.text);
    Usual rows = Usual(int32_t(-1));
    EXPECT_FALSE(cmd->Execute(&rows)) << k.text;
    EXPECT_EQ(rows, Usual(int32_t(k.rows))) << k.text;
  }
  EXPECT_EQ(scalar(*c, "SELECT SUM(v) FROM cmd_t"), "153");

  // Late-bound: ByRef sets the variable; a value, or no argument at all, leaves it alone.
  const Usual u(cmd);
  cmd->CommandText("UPDATE cmd_t SET v = v + 1");
  Usual byRef = Usual("before"), byValue = Usual("before");
  // Only a ByRef argument receives the count. The extra arguments are accepted, and a non-query
  // answers an empty object.
  const Usual none = Send(u, "EXECUTE", {ByRef(byRef), Usual("params"), Usual("options")});
  EXPECT_EQ(none.type(), UsualType::Object);
  EXPECT_FALSE(none.asObject());
  EXPECT_EQ(byRef, Usual(int32_t(5)));
  Send(u, "EXECUTE", {byValue});
  EXPECT_EQ(byValue, Usual("before"));
  Send(u, "EXECUTE");
  // Three runs of v+1 over five rows each add 15: 153 + 15 = 168.
  EXPECT_EQ(scalar(*c, "SELECT SUM(v) FROM cmd_t"), "168") << "the statement ran each time";

  cmd->CommandText("SELECT id FROM cmd_t WHERE id > 1");
  const Usual rs = Send(u, "EXECUTE", {ByRef(byRef)});
  // Ids 2, 3, 4 and 5 are above 1, giving 4 rows.
  ASSERT_TRUE(recordSet(rs.asObject()));
  EXPECT_EQ(recordSet(rs.asObject())->RecordCount(), 4);
  EXPECT_EQ(byRef, Usual(int32_t(4)));

  // The variable may hold the only reference to the command: it ends after the call.
  Usual owner = Usual(New<AdoCommand>());
  Send(owner, "__SETACTIVECONNECTIONOBJECT", {Usual(c)});
  IVarPut(owner, "COMMANDTEXT", Usual("SELECT 5"));
  EXPECT_TRUE(Send(owner, "EXECUTE", {ByRef(owner)}).asObject());
  EXPECT_EQ(owner, Usual(int32_t(1)));
}

TEST_F(CommandTest, NothingRunsWithoutAnOpenConnection) {
  cmd->CommandText("UPDATE cmd_t SET v = 0");
  auto never = New<AdoConnection>();
  auto closed = open("LOG_QUERY=1");
  closed->Close();
  std::vector<std::pair<const char*, std::function<void()>>> setups = {
      {"no connection", [] {}},
      {"a connection string only", [&] { cmd->ActiveConnection(Usual(connectionString())); }},
      {"a closed connection", [&] { cmd->ActiveConnection(Usual(closed)); }},
      {"a connection never opened", [&] { cmd->ActiveConnection(Usual(never)); }},
      {"an object that is no connection", [&] { cmd->__SetActiveConnectionObject(New<AdoCommand>()); }},
  };
  // The setups replace one another in turn. For each, nothing is sent, no error is recorded
  // anywhere and cmd_t keeps its sum of 60.
  for (const auto& [what, setup] : setups) {
    setup();
    Usual rows = Usual("before");
    EXPECT_FALSE(cmd->Execute(&rows)) << what;
    EXPECT_EQ(rows, Usual(int32_t(0))) << what;
    EXPECT_EQ(cmd->State(), 0) << what;
    EXPECT_FALSE(cmd->Error()) << what;
  }
  for (AdoConnection* conn : {never.get(), closed.get()}) {
    EXPECT_EQ(conn->Errors()->Count(), 0);
    EXPECT_FALSE(conn->Error());
  }
  EXPECT_EQ(sent(), Lines{});
  EXPECT_EQ(scalar(*c, "SELECT SUM(v) FROM cmd_t"), "60");
}

TEST_F(CommandTest, FailuresAreTheConnectionsToRecord) {
  cmd->ActiveConnection(Usual(c));
  cmd->CommandText("SELEC * FROM cmd_t");
  Usual rows = Usual(int32_t(9));
  // A syntax error (1064) lands in c's Errors; the command's own Error stays empty and rows
  // becomes 0.
  EXPECT_FALSE(cmd->Execute(&rows));
  EXPECT_EQ(rows, Usual(int32_t(0)));
  EXPECT_EQ(lastError(*c).substr(0, 13), "Error: 1064\r\n");
  EXPECT_EQ(c->Errors()->Count(), 1);
  EXPECT_FALSE(cmd->Error());

  // A link the server ended is noticed before anything is sent, and recorded as lost.
  ASSERT_TRUE(killSession(scalar(*c, "SELECT CONNECTION_ID()")));
  cmd->CommandText("SELECT 1");
  EXPECT_FALSE(cmd->Execute(&rows));
  EXPECT_EQ(rows, Usual(int32_t(0)));
  EXPECT_EQ(c->Errors()->Count(), 2);
  EXPECT_EQ(lastError(*c).substr(0, 9), "Error: 20");
  EXPECT_FALSE(cmd->Error());
  EXPECT_EQ(sent(), (Lines{"SELEC * FROM cmd_t", "SELECT CONNECTION_ID()"}));
}

// One round trip per statement: a healthy link is checked without a ping, unless the
// connection's class has an __IsOpen of its own, which is then asked each time.
TEST_F(CommandTest, StatementsOnAHealthyLinkSendNoPing) {
  // On c, 1000 runs of each case leave adminCommands unchanged. On AskedConnection, its own
  // __IsOpen is called once per run and each call adds one admin command.
  auto asked = New<AskedConnection>();
  asked->Open(Usual(connectionString()));
  ASSERT_EQ(asked->State(), 1) << lastError(*asked);
  struct Case {
    const char* what;
    const char* text;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {"Execute", "SELECT v FROM cmd_t WHERE id = 2", [&] { return bool(cmd->Execute()); }},
      {"ExecuteParams", "SELECT v FROM cmd_t WHERE id = ?",
       [&] { return bool(cmd->ExecuteParams(Array{Usual(int32_t(2))})); }},
  };
  for (const Case& k : cases) {
    cmd->CommandText(k.text);
    cmd->ActiveConnection(Usual(c));
    const long before = adminCommands(*c);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(k.run()) << k.what << ": " << lastError(*c);
    EXPECT_EQ(adminCommands(*c), before) << k.what;

    cmd->ActiveConnection(Usual(asked));
    asked->asked = 0;
    const long askedBefore = adminCommands(*asked);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(k.run()) << k.what << ": " << lastError(*asked);
    EXPECT_EQ(asked->asked, 10) << k.what;
    EXPECT_EQ(adminCommands(*asked), askedBefore + 10) << k.what << ": its __IsOpen pings";
  }
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(CommandTest, TheConnectionStringKeptForRecordSets) {
  const std::string original = c->ConnectionString();

  // Taken with the connection, as the connection had it then.
  cmd->ActiveConnection(Usual(c));
  c->ConnectionString("SERVER=changed.later");
  EXPECT_EQ(cmd->ActiveConnectionString(), original);

  // Set by hand: trimmed, and the connection stays.
  EXPECT_EQ(cmd->__SetActiveConnectionString("  SERVER=given  "), "SERVER=given");
  EXPECT_EQ(cmd->ActiveConnectionString(), "SERVER=given");
  EXPECT_EQ(cmd->ActiveConnection().get(), c.get());

  // A connection set by hand keeps the string there was, and needs no test of its class.
  auto other = New<AdoCommand>();
  other->ActiveConnection(Usual("SERVER=assigned"));
  EXPECT_EQ(other->__SetActiveConnectionObject(c).get(), c.get());
  EXPECT_EQ(other->ActiveConnection().get(), c.get());
  EXPECT_EQ(other->ActiveConnectionString(), "SERVER=assigned");
  const Usual late(other);
  EXPECT_FALSE(Send(late, "__SETACTIVECONNECTIONOBJECT", {Usual()}).asObject()) << "NIL is no object";
  EXPECT_FALSE(other->ActiveConnection());
  EXPECT_EQ(Send(late, "__SETACTIVECONNECTIONOBJECT", {Usual(c)}).asObject().get(), c.get());
  EXPECT_EQ(Send(late, "__SETACTIVECONNECTIONSTRING", {Usual(" x ")}), Usual("x"));
  EXPECT_TRUE(CatchRuntimeError([&] { Send(late, "__SETACTIVECONNECTIONOBJECT", {Usual(int32_t(1))}); }))
      << "an OBJECT parameter";

  // Every way of pointing a command at a connection runs it there.
  auto fresh = New<AdoCommand>();
  fresh->__SetActiveConnectionObject(c);
  EXPECT_EQ(fresh->ActiveConnectionString(), "");
  // The recordset gets the command's string; the connection's own (as it is now) only when the
  // command has none.
  const std::pair<AdoCommand*, std::string> commands[] = {
      {cmd.get(), "SERVER=given"}, {other.get(), "x"}, {fresh.get(), "SERVER=changed.later"}};
  for (const auto& [k, handedOn] : commands) {
    k->CommandText("SELECT 7");
    Ref<AdoRecordSet> r = recordSet(k->Execute());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ActiveConnection().get(), c.get());
    EXPECT_EQ(r->ActiveConnectionString(), handedOn);
    EXPECT_EQ(r->FIELDGET(1), Usual(int32_t(7)));
  }
}

// Destroy clears the connection, its string, the text and Properties but keeps CommandType. c
// stays open and a second Destroy does nothing more.
TEST_F(CommandTest, DestroyLetsGoOfTheConnectionWithoutClosingIt) {
  cmd->ActiveConnection(Usual(c));
  cmd->CommandText("SELECT 1");
  cmd->CommandType(4);
  cmd->Destroy();
  EXPECT_FALSE(cmd->ActiveConnection());
  EXPECT_EQ(cmd->ActiveConnectionString(), "");
  EXPECT_EQ(cmd->CommandText(), "");
  EXPECT_EQ(cmd->CommandType(), 4);
  EXPECT_FALSE(cmd->Properties());
  EXPECT_FALSE(cmd->Execute());
  Send(Usual(cmd), "DESTROY");  // a second time is harmless
  EXPECT_EQ(c->State(), 1);

  // Dropped without Destroy: the end of life runs it, and the connection stays open.
  {
    auto dropped = New<AdoCommand>();
    dropped->ActiveConnection(Usual(c));
  }
  EXPECT_EQ(c->State(), 1);
  EXPECT_EQ(scalar(*c, "SELECT 2"), "2");
}
