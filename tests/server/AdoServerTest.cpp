// A data server's life: creation, the source text, running it again, closing, the clients bound
// to it and what it tells them, and the end of life of a server and of the clients that hold it.

#include <functional>
#include <string>
#include <vector>

#include "server/ServerFixture.h"
#include "support/DefaultConnectionGuard.h"

using namespace host;
using svtest::show;

namespace {

// Each test has table t with five rows and table u with three. sql reads id and name from t;
// otherSql reads only name from u, so a source change also changes the field table.
class AdoServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // Skipped: no connection, so no tables are made.
    if (IsSkipped()) return;
    makeRows("t", 5);
    makeRows("u", 3);
  }

  const std::string sql = rowsSql("t");
  const std::string otherSql = "SELECT name FROM u ORDER BY id";
};

using testsupport::DefaultConnectionGuard;

}  // namespace

// Creation -------------------------------------------------------------------------------------

TEST_F(AdoServerTest, InitWithoutArgumentsMakesAServerThatIsNotOpen) {
  // Reads each value by name, so the same checks apply to a server made in C++ and one made by
  // CreateInstance.
  auto check = [](const Usual& server) {
    EXPECT_EQ(show(IVarGet(server, "USED")), ".F.");
    EXPECT_EQ(show(IVarGet(server, "FCOUNT")), "0");
    EXPECT_EQ(show(IVarGet(server, "SOURCE")), "''");
    EXPECT_EQ(show(IVarGet(server, "NULLASBLANK")), ".F.");
    EXPECT_EQ(show(IVarGet(server, "DBSTRUCT")), "NIL");
    EXPECT_EQ(show(IVarGet(server, "RECCOUNT")), "0");
    const Usual rs = IVarGet(server, "RECORDSET");
    // Init without arguments still creates a recordset, in state 0.
    ASSERT_EQ(show(rs), "<ADORECORDSET>") << "a recordset is there, closed";
    EXPECT_EQ(IVarGet(rs, "STATE").asLong(), 0);
  };
  check(Usual(New<AdoServer>()));
  check(CreateInstance("ADOSERVER"));
  EXPECT_EQ(New<AdoServer>()->CurrentOrder(), "");
}

TEST_F(AdoServerTest, InitTakesOnlyAnAdoConnectionAndNeverTheDefaultOne) {
  // conn is made the default connection here, so each case shows that Init does not fall back to
  // it.
  DefaultConnectionGuard guard{Usual(conn)};
  struct Case {
    const char* what;
    Usual connection;
  };
  const Case cases[] = {
      {"a connection string", Usual(connectionString())},
      {"none given", Usual()},
      {"no object", Usual(Ref<Object>())},
      {"a number", Usual(1)},
      {"another object", Usual(New<AdoRecordSet>())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = New<AdoServer>(Usual(sql), c.connection);
    EXPECT_FALSE(server->Used());
    EXPECT_EQ(server->Fcount(), 0);
    EXPECT_EQ(server->Source(), "");
    ASSERT_TRUE(server->RecordSet());
    EXPECT_EQ(server->RecordSet()->State(), 0);
    // The recordset got no connection at all, not the default one.
    EXPECT_FALSE(server->RecordSet()->ActiveConnection()) << "the server passed no connection on";
    // Without a connection, a later Source assign opens nothing and returns "".
    EXPECT_EQ(server->Source(sql), "") << "nor does a later source find one";
    EXPECT_FALSE(server->Used());
  }

  // Given the connection object, Init opens the source at once.
  auto server = New<AdoServer>(Usual(sql), Usual(conn));
  EXPECT_TRUE(server->Used());
  EXPECT_EQ(server->Source(), sql);
  EXPECT_EQ(server->RecCount(), 5);
  EXPECT_EQ(server->RecordSet()->ActiveConnection().get(), conn.get());
  // The server's recordset uses cursor type 3 and lock type 1, not the recordset's own
  // forward-only default.
  EXPECT_EQ(server->RecordSet()->CursorType(), 3) << "the server's own default cursor";
  EXPECT_EQ(server->RecordSet()->LockType(), 1);

  // Construction by name with both arguments gives the same open server.
  const Usual byName = CreateInstance("ADOSERVER", {Usual(sql), Usual(conn)});
  EXPECT_TRUE(IVarGet(byName, "USED").asLogic());
  EXPECT_EQ(IVarGet(byName, "RECCOUNT").asLong(), 5);
}

// Source and Requery ---------------------------------------------------------------------------

TEST_F(AdoServerTest, SourceAssignOpensTheNewTextAndRebuildsTheFieldTable) {
  // A Source assign asks every client with code 2, reopens, then tells code 10.
  auto server = serve(sql);
  auto clients = bind(*server, "AB");
  // The returned text is trimmed of the leading blanks and the trailing semicolon.
  EXPECT_EQ(server->Source("  " + otherSql + ";"), otherSql) << "the text as the recordset keeps it";
  EXPECT_EQ(heard(), "A:2 B:2 A:10 B:10");
  EXPECT_TRUE(server->Used());
  EXPECT_EQ(server->Source(), otherSql);
  EXPECT_EQ(server->RecCount(), 3);
  EXPECT_EQ(server->Fcount(), 1);
  EXPECT_EQ(show(server->DBStruct().asArray()[0].asArray()[0]), "'NAME'");
  // 0 is FieldPos's answer for a name not in the new table, where NAME alone is field 1.
  EXPECT_EQ(server->FieldPos("ID"), 0);
  EXPECT_EQ(server->FieldPos("NAME"), 1);
  EXPECT_EQ(show(server->FIELDGET("NAME")), "'row1'");
  EXPECT_EQ(server->__Clients().size(), 2u) << "the clients stay bound";

  journal.clear();
  // IVarPut answers with the text as the recordset keeps it.
  EXPECT_EQ(show(IVarPut(Usual(server), "SOURCE", Usual(sql))), "'" + sql + "'") << "by name";
  EXPECT_EQ(heard(), "A:2 B:2 A:10 B:10");
  EXPECT_EQ(server->Fcount(), 2);
  EXPECT_EQ(server->RecCount(), 5);
}

// Each of these sources leaves the server not open. Only a source that is no text keeps the old
// field table; empty text, blanks and a failing statement clear it.
TEST_F(AdoServerTest, SourceAssignOfSomethingThatDoesNotOpen) {
  struct Case {
    const char* what;
    Usual source;
    bool keepsTable;  // the old field table stays (a source that is no text opens nothing)
  };
  const Case cases[] = {
      {"a number", Usual(5), true},
      {"NIL", Usual(), true},
      {"a symbol", Usual(Symbol("SELECT")), true},
      {"an empty text", Usual(""), false},
      {"blanks", Usual("   "), false},
      {"a text the server rejects", Usual("SELECT * FROM no_such_table"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = serve(sql);
    // An order is set first so that its clearing can be checked.
    ASSERT_TRUE(server->OrderBy("name"));
    bind(*server, "AB");
    journal.clear();
    const Ref<AdoRecordSet> rs = server->RecordSet();

    EXPECT_EQ(server->Source(c.source), "");
    // Clients are asked with code 2 while the server is open, but the code 10 that follows comes
    // after it stopped being open, and nobody hears it.
    EXPECT_EQ(heard(), "A:2 B:2") << "code 10 comes after the server stopped being open";
    EXPECT_FALSE(server->Used());
    EXPECT_EQ(server->Source(), "");
    EXPECT_EQ(server->CurrentOrder(), "") << "it was open when the source changed";
    EXPECT_EQ(rs->State(), 0);
    EXPECT_EQ(rs->ResultHandle(), nullptr);
    // The server keeps the same recordset object, only closed.
    EXPECT_EQ(server->RecordSet().get(), rs.get()) << "the same recordset, closed";
    EXPECT_EQ(show(server->FIELDGET("ID")), "NIL");
    EXPECT_EQ(server->RecCount(), 0);
    if (c.keepsTable) {
      EXPECT_EQ(server->Fcount(), 2);
      EXPECT_EQ(show(server->DBStruct()).substr(0, 13), "{{'ID', 'N', ");
      // The kept table is ID then NAME, so NAME is field 2.
      EXPECT_EQ(server->FieldPos("NAME"), 2);
      EXPECT_EQ(show(server->FieldInfo(2, "NAME")), "'C'");
    } else {
      EXPECT_EQ(server->Fcount(), 0);
      EXPECT_EQ(show(server->DBStruct()), "NIL");
      EXPECT_EQ(server->FieldPos("NAME"), 0);
      EXPECT_EQ(show(server->FieldInfo(2, "NAME")), "NIL");
    }

    // From not open, a working text opens again: nobody is asked first, everybody hears 10.
    journal.clear();
    EXPECT_EQ(server->Source(sql), sql);
    // From not open there is nothing to ask, so only code 10 is sent.
    EXPECT_EQ(heard(), "A:10 B:10");
    EXPECT_TRUE(server->Used());
    EXPECT_EQ(server->Fcount(), 2);
  }
}

// A refused code 2 leaves the old source, order and row. If A refuses, B is never asked; if B
// refuses, both have been asked.
TEST_F(AdoServerTest, AClientThatRefusesCodeTwoKeepsTheOldSource) {
  for (const char* refuser : {"A", "B"}) {
    SCOPED_TRACE(refuser);
    auto server = serve(sql);
    ASSERT_TRUE(server->OrderBy("name DESC"));
    ASSERT_TRUE(server->GoTo(4));
    auto clients = bind(*server, "AB");
    // "A" maps to client 0 and "B" to client 1.
    clients[refuser[0] - 'A']->answer = false;
    journal.clear();

    EXPECT_EQ(server->Source(otherSql), "");
    EXPECT_EQ(heard(), std::string(refuser) == "A" ? "A:2" : "A:2 B:2");
    EXPECT_TRUE(server->Used());
    EXPECT_EQ(server->Source(), sql);
    EXPECT_EQ(server->CurrentOrder(), "name DESC");
    EXPECT_EQ(server->Fcount(), 2);
    // Ordered by name DESC, the rows run row5, row4, row3, row2, row1, so row 4 holds ID 2.
    EXPECT_EQ(idAt(*server), 2) << "row 4 of the order by name DESC, where it was";
  }
}

// After Close the server has no recordset, so a Source assign, by name or not, opens nothing and
// answers "".
TEST_F(AdoServerTest, SourceAssignAfterCloseDoesNothing) {
  auto server = serve(sql);
  server->Close();
  EXPECT_EQ(server->Source(sql), "");
  EXPECT_FALSE(server->Used());
  EXPECT_FALSE(server->RecordSet());
  EXPECT_EQ(server->Fcount(), 0);
  EXPECT_EQ(show(IVarPut(Usual(server), "SOURCE", Usual(5))), "''");
}

// Requery runs the kept text again; the row inserted after opening shows in the new count.
TEST_F(AdoServerTest, RequeryRunsTheSameTextAgain) {
  auto server = serve(sql);
  auto clients = bind(*server, "AB");
  ASSERT_TRUE(server->GoBottom());
  run("INSERT INTO t VALUES (6, 'row6')");
  journal.clear();

  EXPECT_TRUE(server->Requery());
  EXPECT_EQ(heard(), "A:2 B:2 A:10 B:10");
  EXPECT_TRUE(server->Used());
  EXPECT_EQ(server->RecCount(), 6);
  EXPECT_EQ(server->RecNo(), 1) << "a new result starts on its first row";
  EXPECT_EQ(server->Source(), sql);
  EXPECT_EQ(server->RecordSet()->CursorType(), 3);

  run("INSERT INTO t VALUES (7, 'row7')");
  journal.clear();
  // The late-bound REQUERY accepts an argument and sends the same notifications.
  EXPECT_TRUE(Send(Usual(server), "REQUERY", {Usual(8)}).asLogic()) << "by name, with options";
  EXPECT_EQ(heard(), "A:2 B:2 A:10 B:10");
  EXPECT_EQ(server->RecCount(), 7);

  // A refusal keeps the old result.
  run("INSERT INTO t VALUES (8, 'row8')");
  // B refuses code 2, so row 8 is not picked up and the count stays 7.
  clients[1]->answer = false;
  journal.clear();
  EXPECT_FALSE(server->Requery());
  EXPECT_EQ(heard(), "A:2 B:2");
  EXPECT_EQ(server->RecCount(), 7);
  EXPECT_TRUE(server->Used());
}

// Dropping t makes the requery fail after the clients agreed. The server ends not open but keeps
// its field table, whose values are now NIL.
TEST_F(AdoServerTest, RequeryThatFailsLeavesTheServerNotOpenWithItsOldFieldTable) {
  auto server = serve(sql);
  bind(*server, "AB");
  run("DROP TEMPORARY TABLE t");
  journal.clear();

  EXPECT_FALSE(server->Requery());
  EXPECT_EQ(heard(), "A:2 B:2");
  EXPECT_FALSE(server->Used());
  EXPECT_NE(lastError(*conn), "") << "the connection recorded the failure";
  EXPECT_EQ(server->Fcount(), 2);
  EXPECT_EQ(server->FieldPos("NAME"), 2);
  EXPECT_EQ(show(server->FIELDGET("NAME")), "NIL");

  journal.clear();
  // A server that is not open asks nobody and does not rerun, even after t exists again below.
  EXPECT_FALSE(server->Requery()) << "a server that is not open is not run again";
  EXPECT_EQ(heard(), "");
  makeRows("t", 2);
  EXPECT_FALSE(server->Requery());
  EXPECT_FALSE(server->Used());
}

// Every way a server runs its statement costs one round trip: no ping on a healthy link.
TEST_F(AdoServerTest, StatementsOnAHealthyLinkSendNoPing) {
  Ref<AdoServer> server = serve(sql);
  struct Case {
    const char* what;
    std::function<bool()> run;
  };
  // Alternates the order each call, so every OrderBy really changes it.
  int turn = 0;
  const Case cases[] = {
      {"Init", [&] { return New<AdoServer>(Usual(sql), Usual(conn))->Used(); }},
      {"Requery", [&] { return server->Requery(); }},
      {"Source", [&] { return server->Source(Usual(sql)) == sql; }},
      {"OrderBy", [&] { return server->OrderBy(Usual(++turn % 2 ? "name DESC" : "id")); }},
  };
  for (const Case& k : cases) {
    // adminCommands counts the connection's administrative commands; 250 calls of each operation
    // must add none.
    const long before = adminCommands(*conn);
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(k.run()) << k.what << ": " << lastError(*conn);
    EXPECT_EQ(adminCommands(*conn), before) << k.what;
  }
}

// Notification --------------------------------------------------------------------------------

TEST_F(AdoServerTest, WhatEachOperationTellsTheClients) {
  struct Case {
    const char* what;
    std::function<Usual(const Usual& server)> run;
    const char* answer;
    const char* heard;
  };
  const std::string other = otherSql;
  const Case cases[] = {
      {"Source assign", [&](const Usual& s) { return IVarPut(s, "SOURCE", Usual(other)); },
       nullptr /* the text */, "A:2 B:2 A:10 B:10"},
      {"Requery", [](const Usual& s) { return Send(s, "REQUERY"); }, ".T.", "A:2 B:2 A:10 B:10"},
      {"OrderBy", [](const Usual& s) { return Send(s, "ORDERBY", {Usual("name DESC")}); }, ".T.",
       "A:10 B:10"},
      {"Commit", [](const Usual& s) { return Send(s, "COMMIT"); }, ".T.", "A:1(#COMMIT) B:1(#COMMIT)"},
      {"Notify 20",
       [](const Usual& s) {
         return Send(s, "NOTIFY", {Usual(20), Usual("x")});
       },
       ".T.", "A:10 B:10 A:20('x') B:20('x')"},
      {"Notify 20 without description", [](const Usual& s) { return Send(s, "NOTIFY", {Usual(20)}); }, ".T.",
       "A:10 B:10 A:20 B:20"},
      {"Notify 2",
       [](const Usual& s) {
         return Send(s, "NOTIFY", {Usual(2), Usual(7)});
       },
       ".T.", "A:2(7) B:2(7)"},
      {"Notify of another code",
       [](const Usual& s) {
         return Send(s, "NOTIFY", {Usual(99), Usual(Symbol("X"))});
       },
       ".T.", "A:99(#X) B:99(#X)"},
      {"Notify 0", [](const Usual& s) { return Send(s, "NOTIFY", {Usual(0)}); }, ".T.", "A:0 B:0"},
      {"Close", [](const Usual& s) { return Send(s, "CLOSE"); }, ".T.", ""},
      {"SuspendNotification", [](const Usual& s) { return Send(s, "SUSPENDNOTIFICATION"); }, "1", ""},
      {"ResetNotification", [](const Usual& s) { return Send(s, "RESETNOTIFICATION"); }, "-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = serve(sql);
    bind(*server, "AB");
    journal.clear();
    const Usual answer = c.run(Usual(server));
    EXPECT_EQ(show(answer), c.answer ? c.answer : "'" + other + "'");
    EXPECT_EQ(heard(), c.heard);
  }
}

namespace {

// A client that writes down the code exactly as it arrives, whatever its kind.
class RawClient : public Object {
 public:
  // show renders the code as written, so NIL, strings and symbols stay distinguishable from
  // numbers.
  Usual NoMethod(Symbol name, Args args) override {
    if (name != Symbol("NOTIFY")) return Object::NoMethod(name, args);
    codes += (codes.empty() ? "" : " ") + show(args[0]);
    return Usual(true);
  }
  std::string codes;
};

}  // namespace

TEST_F(AdoServerTest, ACodeThatIsNoNumberIsPassedOnUnchanged) {
  auto server = serve(sql);
  auto raw = New<RawClient>();
  ASSERT_TRUE(server->RegisterClient(Usual(raw)));
  // With no arguments the code arrives as NIL.
  EXPECT_TRUE(server->Notify());
  EXPECT_TRUE(Send(Usual(server), "NOTIFY", {Usual("x")}).asLogic());
  EXPECT_TRUE(server->Notify(Usual(Symbol("DONE")), Usual(1)));
  EXPECT_EQ(raw->codes, "NIL 'x' #DONE") << "NIL is not code 0, which tells a window that its server closed";
}

// The source fails, so the server is not open; Notify then tells nobody and answers TRUE even for
// code 2 with a vetoing client.
TEST_F(AdoServerTest, AServerThatIsNotOpenTellsNobody) {
  auto server = New<AdoServer>(Usual("SELECT * FROM no_such_table"), Usual(conn));
  ASSERT_FALSE(server->Used());
  auto clients = bind(*server, "A");
  clients[0]->answer = false;
  for (int32_t code : {0, 1, 2, 3, 10, 20}) EXPECT_TRUE(server->Notify(code, Usual("x"))) << code;
  EXPECT_TRUE(server->Commit());
  EXPECT_EQ(heard(), "");
}

// Registration rejects duplicates and non-objects, unregistration rejects what is not registered,
// and removing the last client leaves the server open.
TEST_F(AdoServerTest, ClientsRegisterOnceAndLeaveWithoutClosingTheServer) {
  auto server = serve(sql);
  auto a = client("A", &journal);
  auto b = client("B", &journal);
  EXPECT_TRUE(server->RegisterClient(Usual(a)));
  EXPECT_FALSE(server->RegisterClient(Usual(a)));
  EXPECT_TRUE(Send(Usual(server), "REGISTERCLIENT", {Usual(b)}).asLogic()) << "by name";
  for (const Usual& none : {Usual(), Usual(5), Usual("A"), Usual(Ref<Object>())})
    EXPECT_FALSE(server->RegisterClient(none)) << show(none);
  Array clients = server->__Clients();
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].objectBorrowed(), a.get());
  EXPECT_EQ(clients[1].objectBorrowed(), b.get());
  // Adding to the returned array does not reach the server's list.
  clients.push_back(Usual(client("C", &journal)));
  EXPECT_EQ(server->__Clients().size(), 2u) << "the list handed out is a copy";
  EXPECT_EQ(server->RecordSet()->ClientCount(), 0) << "the recordset's clients are another list";

  EXPECT_TRUE(server->GoTo(2));
  // A server move sends code 2, then code 1 with COMMIT, then code 3, each to both clients in
  // order.
  EXPECT_EQ(heard(), "A:2 B:2 A:1(#COMMIT) B:1(#COMMIT) A:3 B:3");

  EXPECT_TRUE(server->UnRegisterClient(Usual(a)));
  EXPECT_FALSE(server->UnRegisterClient(Usual(a)));
  EXPECT_FALSE(server->UnRegisterClient(Usual(5)));
  journal.clear();
  EXPECT_TRUE(server->GoTo(3));
  // After A leaves, only B hears the same three codes.
  EXPECT_EQ(heard(), "B:2 B:1(#COMMIT) B:3");
  EXPECT_TRUE(Send(Usual(server), "UNREGISTERCLIENT", {Usual(b)}).asLogic());
  EXPECT_EQ(server->__Clients().size(), 0u);
  EXPECT_TRUE(server->Used()) << "the last client leaving does not close the server";
  EXPECT_EQ(idAt(*server), 3);
}

// Close ---------------------------------------------------------------------------------------

TEST_F(AdoServerTest, CloseTellsNoClientAndLetsGoOfTheResult) {
  auto server = serve(sql);
  auto clients = bind(*server, "AB");
  ASSERT_TRUE(server->OrderBy("name"));
  journal.clear();
  const Ref<AdoRecordSet> rs = server->RecordSet();

  EXPECT_EQ(show(server->Close()), ".T.");
  EXPECT_EQ(heard(), "");
  EXPECT_FALSE(server->RecordSet());
  EXPECT_EQ(show(IVarGet(Usual(server), "RECORDSET")), "NULL_OBJECT");
  EXPECT_FALSE(server->Used());
  EXPECT_EQ(server->Fcount(), 0);
  EXPECT_EQ(show(IVarGet(Usual(server), "FCOUNT")), "0");
  EXPECT_EQ(show(server->DBStruct()), "NIL");
  EXPECT_EQ(server->CurrentOrder(), "");
  EXPECT_EQ(server->__Clients().size(), 0u);
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  // The connection came from outside, so closing the server does not close it.
  EXPECT_EQ(conn->State(), 1) << "the connection is not the server's";

  // Closed: every operation answers as on a server that is not open, and tells nobody.
  bind(*server, "C");
  journal.clear();
  EXPECT_FALSE(server->GoTop());
  EXPECT_FALSE(server->Skip(1));
  EXPECT_TRUE(server->EoF());
  EXPECT_EQ(server->RecNo(), 0);
  // Assigning a record number on a closed server answers 0.
  EXPECT_EQ(server->RecNo(Usual(2)), 0);
  EXPECT_EQ(show(server->FIELDGET(1)), "NIL");
  EXPECT_EQ(server->FieldPos("ID"), 0);
  EXPECT_EQ(show(server->FieldInfo(1, 1)), "NIL");
  EXPECT_EQ(server->Source(), "");
  EXPECT_FALSE(server->Requery());
  EXPECT_FALSE(server->OrderBy("id"));
  EXPECT_TRUE(server->Notify(20, Usual("x")));
  EXPECT_EQ(heard(), "");

  // A second Close answers TRUE and changes nothing.
  EXPECT_EQ(show(Send(Usual(server), "CLOSE")), ".T.") << "a second Close is harmless";
  EXPECT_FALSE(server->Used());
  EXPECT_EQ(server->__Clients().size(), 0u);
}

namespace {

// A server whose Notify and Commit are its own, registered by name as an application's
// subclass would have them: it sees every notification the server sends itself.
class ListeningServer : public AdoServer {
 public:
  // NOTIFY and COMMIT are registered by name. Each records the call in calls and then runs the
  // base C++ method, so the server's own calls show up in the log.
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<ListeningServer>("TESTLISTENINGSERVER", &AdoServer::Class())
            .method("NOTIFY",
                    [](ListeningServer& s, const Usual& code, const Usual& description) {
                      s.calls.push_back("N" + show(code) +
                                        (description.isNil() ? "" : "(" + show(description) + ")"));
                      // Refusing code 2 here returns FALSE before the clients are asked.
                      if (code.asLong() == 2 && !s.allow) return false;
                      return s.AdoServer::Notify(code, description);
                    })
            .method("COMMIT",
                    [](ListeningServer& s) {
                      s.calls.push_back("COMMIT");
                      return s.AdoServer::Commit();
                    })
            .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }

  std::string log() const {
    std::string out;
    for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }
  std::vector<std::string> calls;
  bool allow = true;
};
const ClassRegistrar listeningServerClass(ListeningServer::Class);

}  // namespace

// A move calls the server's own NOTIFY and COMMIT by name: "N2 COMMIT N1(#COMMIT) N3" per move.
// Commit itself sends code 1, and Skip with no argument shows the same sequence.
TEST_F(AdoServerTest, TheServerTellsItselfThroughItsOwnNotifyAndCommit) {
  auto server = New<ListeningServer>(Usual(sql), Usual(conn));
  ASSERT_TRUE(server->Used());
  bind(*server, "A");

  EXPECT_TRUE(server->GoTo(3));
  EXPECT_TRUE(server->Skip());
  EXPECT_EQ(server->log(), "N2 COMMIT N1(#COMMIT) N3 N2 COMMIT N1(#COMMIT) N3");
  EXPECT_EQ(heard(), "A:2 A:1(#COMMIT) A:3 A:2 A:1(#COMMIT) A:3");

  server->calls.clear();
  // A RecNo assign moves the same way as GoTo.
  EXPECT_EQ(server->RecNo(Usual(2)), 2);
  EXPECT_EQ(server->log(), "N2 COMMIT N1(#COMMIT) N3");

  // Its own refusal stops a move before anything is committed.
  server->allow = false;
  server->calls.clear();
  journal.clear();
  EXPECT_FALSE(server->GoBottom());
  // Refused at code 2: no commit, no clients told, and the record number stays 2.
  EXPECT_EQ(server->log(), "N2");
  EXPECT_EQ(heard(), "");
  EXPECT_EQ(server->RecNo(), 2);
  // A Source assign and a Requery also ask code 2 first, so the same refusal stops both.
  EXPECT_EQ(server->Source(otherSql), "");
  EXPECT_FALSE(server->Requery());
  server->allow = true;

  // Close sends Commit and code 0 after the server stopped being open: only the override
  // hears them.
  server->calls.clear();
  journal.clear();
  server->Close();
  // Close commits and sends code 0 after the server stopped being open, so the override logs them
  // and the client hears nothing.
  EXPECT_EQ(server->log(), "COMMIT N1(#COMMIT) N0");
  EXPECT_EQ(heard(), "");
}

// End of life ---------------------------------------------------------------------------------

namespace {

// Instances alive, and what Close saw: to watch servers and clients end.
class CountedServer : public AdoServer {
 public:
  CountedServer() { ++live; }
  ~CountedServer() override { --live; }
  // Counts calls and notes whether the collector was running, so tests can tell an explicit close
  // from one made while a dropped server is freed.
  Usual Close() override {
    ++closes;
    closedByCollector = CollectorRunning();
    return AdoServer::Close();
  }
  static inline int live = 0;
  static inline int closes = 0;
  static inline bool closedByCollector = false;
};

// A client that holds its server, as a window holds the server it shows. FINISH closes the
// server by name, as the window's own code would.
class HoldingClient : public rstest::RecordingClient {
 public:
  HoldingClient() { ++live; }
  ~HoldingClient() override { --live; }
  Usual NoMethod(Symbol name, Args args) override {
    // Closes its server by name, as the window's own code would.
    if (name == Symbol("FINISH")) return Send(Usual(server), "CLOSE");
    return RecordingClient::NoMethod(name, args);
  }
  Ref<AdoServer> server;
  static inline int live = 0;
};

}  // namespace

// The server holds the window as a client and the window holds the server. Close drops the client
// list, which breaks the cycle, so both end when the test's references go.
TEST_F(AdoServerTest, CloseBreaksTheCycleOfAClientThatHoldsItsServer) {
  CountedServer::live = HoldingClient::live = 0;
  {
    auto server = New<CountedServer>(Usual(sql), Usual(conn));
    auto window = New<HoldingClient>("W", &journal);
    window->server = server;
    ASSERT_TRUE(server->RegisterClient(Usual(window)));
    ASSERT_TRUE(server->GoBottom());
    EXPECT_EQ(CountedServer::live, 1);
    EXPECT_EQ(HoldingClient::live, 1);
    server->Close();
  }
  EXPECT_EQ(CountedServer::live, 0);
  EXPECT_EQ(HoldingClient::live, 0);

  // The window closes its server itself; the application holds only the window.
  {
    // The test holds only the window; the window's FINISH closes the server and empties its client
    // list.
    Ref<HoldingClient> window = New<HoldingClient>("W", &journal);
    window->server = New<CountedServer>(Usual(sql), Usual(conn));
    ASSERT_TRUE(window->server->RegisterClient(Usual(window)));
    EXPECT_EQ(show(Send(Usual(window), "FINISH")), ".T.");
    EXPECT_FALSE(window->server->Used());
    EXPECT_EQ(window->server->__Clients().size(), 0u);
  }
  EXPECT_EQ(CountedServer::live, 0);
  EXPECT_EQ(HoldingClient::live, 0);
}

TEST_F(AdoServerTest, AClientMayCloseItsServerWhileItIsBeingTold) {
  CountedServer::live = HoldingClient::live = 0;
  // The window closes its server at code 2, code 1 or code 3 of one GOTO; the move still answers
  // with a logic value.
  for (int32_t closeOn : {2, 1, 3}) {
    SCOPED_TRACE(closeOn);
    Ref<HoldingClient> window = New<HoldingClient>("W", &journal);
    window->server = New<CountedServer>(Usual(sql), Usual(conn));
    auto other = client("X", &journal);
    ASSERT_TRUE(window->server->RegisterClient(Usual(window)));
    ASSERT_TRUE(window->server->RegisterClient(Usual(other)));
    HoldingClient* self = window.get();
    // A raw pointer, so the closure stored on the window does not hold the window itself.
    window->onNotify = [self, closeOn](int32_t code) {
      if (code == closeOn) Send(*self, "FINISH");
    };
    journal.clear();
    const Usual moved = Send(Usual(window->server), "GOTO", {Usual(3)});
    EXPECT_EQ(moved.type(), UsualType::Logic);
    EXPECT_FALSE(window->server->Used());
    EXPECT_FALSE(window->server->RecordSet());
    EXPECT_EQ(heard().substr(0, 3), "W:2");
    // Dropping the window, the last outside reference, frees both objects.
    window.reset();
    EXPECT_EQ(CountedServer::live, 0);
    EXPECT_EQ(HoldingClient::live, 0);
  }
}

// The window holds the only reference and drops it at code 3 of a Skip(2). The server survives
// until the call returns, then is collected and closed once.
TEST_F(AdoServerTest, AClientMayDropTheLastReferenceToItsServerWhileItIsBeingTold) {
  CountedServer::live = HoldingClient::live = 0;
  CountedServer::closes = 0;
  Ref<HoldingClient> window = New<HoldingClient>("W", &journal);
  window->server = New<CountedServer>(Usual(sql), Usual(conn));
  ASSERT_TRUE(window->server->RegisterClient(Usual(window)));
  const Ref<AdoRecordSet> rs = window->server->RecordSet();
  HoldingClient* self = window.get();
  window->onNotify = [self](int32_t code) {
    // The "2" in "W:3(2)" below is the skip count passed as code 3's description.
    if (code == 3) self->server.reset();  // the only reference: the window lets its server go
  };
  journal.clear();
  // The call is made on the object, not through window->server, which the client resets during the
  // call.
  EXPECT_TRUE(Send(*window->server, "SKIP", {Usual(2)}).asLogic());
  EXPECT_EQ(heard(), "W:2 W:1(#COMMIT) W:3(2)");
  EXPECT_EQ(CountedServer::live, 0) << "collected once the call returned";
  EXPECT_EQ(CountedServer::closes, 1);
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  EXPECT_EQ(HoldingClient::live, 1);
  window.reset();
  EXPECT_EQ(HoldingClient::live, 0);
}

// A server dropped without Close is closed once while the collector runs. Its clients go with it
// without being told, its result is freed, and the connection stays open.
TEST_F(AdoServerTest, AServerDroppedWithoutCloseFreesItsResultAndItsClients) {
  CountedServer::live = HoldingClient::live = 0;
  CountedServer::closes = 0;
  Ref<AdoRecordSet> rs;
  {
    auto server = New<CountedServer>(Usual(sql), Usual(conn));
    rs = server->RecordSet();
    ASSERT_NE(rs->ResultHandle(), nullptr);
    ASSERT_TRUE(server->RegisterClient(Usual(New<HoldingClient>("A", &journal))));  // held by the server only
    EXPECT_EQ(HoldingClient::live, 1);
  }
  EXPECT_EQ(CountedServer::live, 0);
  EXPECT_EQ(CountedServer::closes, 1);
  // The only Close came from the collector, not from the test.
  EXPECT_TRUE(CountedServer::closedByCollector);
  EXPECT_EQ(HoldingClient::live, 0);
  EXPECT_EQ(heard(), "") << "the clients are not told";
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(conn->State(), 1);

  // Axit called by hand closes and takes the server off the collector's list: dropping it later
  // does not close it again.
  CountedServer::closes = 0;
  {
    auto server = New<CountedServer>(Usual(sql), Usual(conn));
    rs = server->RecordSet();
    // AXIT by name closes the server outside the collector.
    Send(Usual(server), "AXIT");
    EXPECT_EQ(CountedServer::closes, 1);
    EXPECT_FALSE(CountedServer::closedByCollector);
    EXPECT_FALSE(server->Used());
    EXPECT_EQ(rs->ResultHandle(), nullptr);
  }
  // Dropping after AXIT does not close again.
  EXPECT_EQ(CountedServer::closes, 1);
  EXPECT_EQ(CountedServer::live, 0);

  // A server closed before it is dropped is closed once more by the collector: harmless.
  CountedServer::closes = 0;
  {
    auto server = New<CountedServer>(Usual(sql), Usual(conn));
    server->Close();
  }
  // One explicit Close plus one by the collector.
  EXPECT_EQ(CountedServer::closes, 2);
  EXPECT_EQ(CountedServer::live, 0);
}

// A window that owns its server may, while the server tells it anything, let the server go,
// close it, run it again or give it a new source. Whatever the operation, the server lives until
// that operation returns — also when it was called in C++ through the very reference the window
// resets — and then ends, or goes on answering as what the window left.
TEST_F(AdoServerTest, AWindowThatOwnsItsServerMayLetItGoOrChangeItWhileItIsTold) {
  using Model = rstest::Counted<AdoServer>;
  using View = rstest::OwningView<AdoServer>;
  using Operation = std::function<void(Ref<AdoServer>&)>;
  struct Named {
    const char* name;
    Operation run;
  };
  const std::string other = otherSql;
  // 14 operations; with 4 acts and 7 codes that makes 392 runs. The codes start at 1, which Commit
  // sends.
  const Named operations[] = {
      {"GoTop", [](Ref<AdoServer>& m) { m->GoTop(); }},
      {"GoBottom", [](Ref<AdoServer>& m) { m->GoBottom(); }},
      {"GoTo", [](Ref<AdoServer>& m) { m->GoTo(3); }},
      {"Skip", [](Ref<AdoServer>& m) { m->Skip(1); }},
      {"RecNo assign", [](Ref<AdoServer>& m) { m->RecNo(Usual(4)); }},
      {"Close", [](Ref<AdoServer>& m) { m->Close(); }},
      {"Requery", [](Ref<AdoServer>& m) { m->Requery(); }},
      {"Source assign", [other](Ref<AdoServer>& m) { m->Source(Usual(other)); }},
      {"OrderBy", [](Ref<AdoServer>& m) { m->OrderBy("name DESC"); }},
      {"Commit", [](Ref<AdoServer>& m) { m->Commit(); }},
      {"Notify 2", [](Ref<AdoServer>& m) { m->Notify(2); }},
      {"Notify 20", [](Ref<AdoServer>& m) { m->Notify(20, "changed"); }},
      {"Notify by name", [](Ref<AdoServer>& m) { Send(Usual(m), "NOTIFY", {Usual(3)}); }},
      {"a move after SuspendNotification and ResetNotification",
       [](Ref<AdoServer>& m) {
         m->SuspendNotification();
         m->GoBottom();
         m->ResetNotification();
         m->GoTop();
       }},
  };
  const Named acts[] = {
      {"lets it go", [](Ref<AdoServer>& m) { m.reset(); }},
      {"closes it", [](Ref<AdoServer>& m) { m->Close(); }},
      {"runs it again", [](Ref<AdoServer>& m) { m->Requery(); }},
      {"gives it a new source", [other](Ref<AdoServer>& m) { m->Source(Usual(other)); }},
  };
  for (const Named& act : acts) {
    for (const Named& op : operations) {
      for (int32_t code : {1, 2, 3, 4, 5, 10, 20}) {
        SCOPED_TRACE(std::string("the window ") + act.name + " on " + std::to_string(code) + " during " + op.name);
        Model::live = 0;
        auto view = New<View>();
        // A fresh counted server per run, opened on sql, with the view as its only client.
        view->model = New<Model>(Usual(sql), Usual(conn));
        ASSERT_TRUE(view->model->Used());
        ASSERT_TRUE(view->model->RegisterClient(Usual(view)));
        view->actOn = code;
        view->act = act.run;

        // The window's act may reset view->model while this operation runs through that same
        // reference.
        op.run(view->model);  // through the window's own reference
        view->act = nullptr;

        // Empty when the act let the server go.
        if (view->model) {
          // Whatever was done to it, the server goes on answering; Close breaks the cycle.
          view->model->GoTop();
          view->model->Skip(1);
          view->model->FIELDGET(1);
          view->model->FieldInfo(2, 1);
          view->model->Close();
          // Close broke the cycle, yet the view still holds this run's one server.
          EXPECT_EQ(Model::live, 1);
        }
        view.reset();
        // Releasing the view frees the server it holds, whatever the act did.
        EXPECT_EQ(Model::live, 0) << "the server ends with its last reference";
      }
    }
  }
}
