// Moving a data server: the notifications around every move, refusals, suspension, the cursor
// the recordset is opened with, and the answers of a server that is not open.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "server/ServerFixture.h"

using namespace host;
using svtest::show;

namespace {

// Each test gets a fresh ten-row table "nav" from makeRows, so row numbers and ids both run from 1
// to 10. A skipped test returns before the table is made.
class ServerNavigationTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (IsSkipped()) return;
    makeRows("nav", 10);
  }

  // Every test opens its server on this text, so RecNo n sits on the row whose id is n until a
  // test reorders the rows.
  const std::string sql = rowsSql("nav");

  // Puts the server on a row without telling anyone.
  static void quietlyGoTo(AdoServer& server, int32_t row) {
    // Suspending and resetting once brings the count back to where it was, 0 in these tests, so
    // the caller's next move is heard again. The caller still clears the journal itself.
    server.SuspendNotification();
    ASSERT_TRUE(server.GoTo(row));
    server.ResetNotification();
  }
};

// The same messages told to A and then B, one after the other: "2 3(2)" gives
// "A:2 B:2 A:3(2) B:3(2)".
std::string toBoth(const std::string& messages) {
  // The stream splits on white space, so a message such as "3(2)" stays whole only because it
  // holds no space.
  std::istringstream in(messages);
  std::string out, m;
  while (in >> m) out += (out.empty() ? "" : " ") + ("A:" + m) + " B:" + m;
  return out;
}

// A move as a window makes it: by name.
struct Mover {
  const char* what;
  std::function<Usual(const Usual& server)> run;
};
// The list is built once and shared by the refusal test and the not-open test. Its one entry whose
// name starts with "Recno" is an assignment, which answers a number rather than a logical, and
// those tests check for it with rfind("Recno", 0) == 0.
const std::vector<Mover>& movers() {
  static const std::vector<Mover> all = {
      {"GoTop", [](const Usual& s) { return Send(s, "GOTOP"); }},
      {"GoBottom", [](const Usual& s) { return Send(s, "GOBOTTOM"); }},
      {"GoTo 3", [](const Usual& s) { return Send(s, "GOTO", {Usual(3)}); }},
      {"Skip 2", [](const Usual& s) { return Send(s, "SKIP", {Usual(2)}); }},
      {"Skip", [](const Usual& s) { return Send(s, "SKIP"); }},
      {"Recno assign 9", [](const Usual& s) { return IVarPut(s, "RECNO", Usual(9)); }},
  };
  return all;
}

}  // namespace

// Every move first asks each client with 2, then sends 1(#COMMIT), then tells what moved: 5 for
// GoTop, 4 for GoBottom, and 3 with the count as given for GoTo, Skip and a RecNo assignment.
TEST_F(ServerNavigationTest, EveryMoveAsksCommitsMovesAndTells) {
  struct Case {
    const char* what;
    std::function<Usual(const Usual& server)> run;
    const char* answer;
    const char* told;  // to A, then B, message by message
    int32_t recNo;
    int32_t id;  // of the current row, 0 for none
  };
  // Each case starts on row 5. For example, "Skip 2" goes from 5 to 7. "Skip past the end" and
  // "GoTo 15" both leave RecNo at 11, one past the ten rows, with no current row. A refused Skip
  // '2' stays on 5.
  const Case cases[] = {
      {"GoTop", [](const Usual& s) { return Send(s, "GOTOP"); }, ".T.", "2 1(#COMMIT) 5", 1, 1},
      {"GoBottom", [](const Usual& s) { return Send(s, "GOBOTTOM"); }, ".T.", "2 1(#COMMIT) 4", 10, 10},
      {"GoTo 3", [](const Usual& s) { return Send(s, "GOTO", {Usual(3)}); }, ".T.", "2 1(#COMMIT) 3", 3, 3},
      {"GoTo 0", [](const Usual& s) { return Send(s, "GOTO", {Usual(0)}); }, ".F.", "2 1(#COMMIT) 3", 1, 0},
      {"GoTo past the end", [](const Usual& s) { return Send(s, "GOTO", {Usual(15)}); }, ".F.",
       "2 1(#COMMIT) 3", 11, 0},
      {"Skip 2", [](const Usual& s) { return Send(s, "SKIP", {Usual(2)}); }, ".T.", "2 1(#COMMIT) 3(2)", 7,
       7},
      {"Skip -1", [](const Usual& s) { return Send(s, "SKIP", {Usual(-1)}); }, ".T.", "2 1(#COMMIT) 3(-1)", 4,
       4},
      {"Skip without a count", [](const Usual& s) { return Send(s, "SKIP"); }, ".T.", "2 1(#COMMIT) 3", 6, 6},
      {"Skip NIL", [](const Usual& s) { return Send(s, "SKIP", {Usual()}); }, ".T.", "2 1(#COMMIT) 3", 6, 6},
      {"Skip 0", [](const Usual& s) { return Send(s, "SKIP", {Usual(0)}); }, ".T.", "2 1(#COMMIT) 3(0)", 6,
       6},
      // The recordset refuses a count that is not an integer; the clients hear it as given.
      {"Skip '2'", [](const Usual& s) { return Send(s, "SKIP", {Usual("2")}); }, ".F.", "2 1(#COMMIT) 3('2')",
       5, 5},
      {"Skip past the end", [](const Usual& s) { return Send(s, "SKIP", {Usual(100)}); }, ".F.",
       "2 1(#COMMIT) 3(100)", 11, 0},
      {"Recno assign", [](const Usual& s) { return IVarPut(s, "RECNO", Usual(9)); }, "9", "2 1(#COMMIT) 3", 9,
       9},
  };
  auto server = serve(sql);
  bind(*server, "AB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The positioning is silent, and clearing the journal drops the previous case's messages, so
    // heard() holds only this case's messages.
    quietlyGoTo(*server, 5);
    journal.clear();
    // show prints a logical as ".T." or ".F." and a number as its digits.
    EXPECT_EQ(show(c.run(Usual(server))), c.answer);
    EXPECT_EQ(heard(), toBoth(c.told));
    EXPECT_EQ(server->RecNo(), c.recNo);
    EXPECT_EQ(idAt(*server), c.id);
  }

  // The C++ calls make the same sequence.
  quietlyGoTo(*server, 5);
  journal.clear();
  // From row 5, Skip(-2) lands on 3. RecNo(Usual(8)) assigns and answers 8 and, like the
  // assignment through IVarPut, is told as a bare 3.
  EXPECT_TRUE(server->Skip(-2));
  EXPECT_EQ(server->RecNo(Usual(8)), 8);
  EXPECT_TRUE(server->GoBottom());
  EXPECT_EQ(heard(), toBoth("2 1(#COMMIT) 3(-2) 2 1(#COMMIT) 3 2 1(#COMMIT) 4"));
}

// Clients are asked in order and the first "no" ends the move. When A refuses, B is never asked
// ("A:2"). When B refuses, A has already been asked ("A:2 B:2"). In both cases nothing is
// committed and the row stays 5.
TEST_F(ServerNavigationTest, ARefusalStopsTheMoveBeforeAnythingIsCommitted) {
  auto server = serve(sql);
  auto clients = bind(*server, "AB");
  for (const char* refuser : {"A", "B"}) {
    for (const Mover& m : movers()) {
      SCOPED_TRACE(std::string(refuser) + " refuses " + m.what);
      // Exactly one of the two clients answers no in each round.
      clients[0]->answer = std::string(refuser) != "A";
      clients[1]->answer = std::string(refuser) != "B";
      quietlyGoTo(*server, 5);
      journal.clear();
      const Usual answer = m.run(Usual(server));
      // A refused RecNo assignment answers the unchanged position 5 instead of .F.
      EXPECT_EQ(show(answer), std::string(m.what).rfind("Recno", 0) == 0 ? "5" : ".F.");
      EXPECT_EQ(heard(), std::string(refuser) == "A" ? "A:2" : "A:2 B:2");
      EXPECT_EQ(server->RecNo(), 5);
      EXPECT_EQ(idAt(*server), 5);
    }
  }
}

TEST_F(ServerNavigationTest, SuspendedNotificationsAreNeitherSentNorAsked) {
  auto server = serve(sql);
  auto clients = bind(*server, "A");
  clients[0]->answer = false;

  // SuspendNotification answers the count after the change, so 0 becomes 1.
  EXPECT_EQ(server->SuspendNotification(), 1);
  // While the count is above zero, clients are neither asked nor told. The refusing client
  // therefore cannot stop GoBottom, and Notify answers true without anyone hearing it.
  EXPECT_TRUE(server->GoBottom()) << "nobody can refuse";
  EXPECT_EQ(server->RecNo(), 10);
  EXPECT_TRUE(server->Skip(-3));
  EXPECT_EQ(server->RecNo(Usual(2)), 2);
  EXPECT_TRUE(server->Notify(2));
  EXPECT_TRUE(server->Notify(20, Usual("x")));
  // The message form raises the count to 2, and the reset brings it back to 1, so Requery is still
  // silent.
  EXPECT_EQ(Send(Usual(server), "SUSPENDNOTIFICATION").asLong(), 2);
  EXPECT_EQ(server->ResetNotification(), 1);
  EXPECT_TRUE(server->Requery());
  EXPECT_EQ(heard(), "");

  EXPECT_EQ(server->ResetNotification(), 0);
  // With the count at 0, A is asked again and refuses. RecNo 1 shows that Requery left the server
  // on row 1 and the refused GoBottom kept it there.
  EXPECT_FALSE(server->GoBottom());
  EXPECT_EQ(heard(), "A:2");
  EXPECT_EQ(server->RecNo(), 1);

  // Below zero stays silent: only the count 0 lets notifications through.
  clients[0]->answer = true;
  journal.clear();
  // A reset at 0 takes the count to -1. Every count other than 0 is silent: GoTo, Notify and Skip
  // pass unheard until two suspends bring the count back up to 0.
  EXPECT_EQ(Send(Usual(server), "RESETNOTIFICATION").asLong(), -1);
  EXPECT_TRUE(server->GoTo(4));
  EXPECT_TRUE(server->Notify(20, Usual("x")));
  EXPECT_TRUE(server->Notify(3));
  EXPECT_EQ(server->ResetNotification(), -2);
  EXPECT_EQ(server->SuspendNotification(), -1);
  EXPECT_TRUE(server->Skip());
  EXPECT_EQ(heard(), "");
  EXPECT_EQ(server->RecNo(), 5);
  EXPECT_EQ(server->SuspendNotification(), 0);
  EXPECT_TRUE(server->Skip());
  EXPECT_EQ(heard(), "A:2 A:1(#COMMIT) A:3");
}

// None of the four servers is open. Each answers EOF and BOF true, zero counts and Deleted false.
// Every move answers .F. and a RecNo assignment answers 0, and not even the question 2 is sent.
TEST_F(ServerNavigationTest, AServerThatIsNotOpenDoesNotMoveAndTellsNobody) {
  struct Case {
    const char* what;
    // The lambdas capture by reference because they use the fixture's conn and sql.
    std::function<Ref<AdoServer>()> make;
  };
  const Case cases[] = {
      {"created without arguments", [] { return New<AdoServer>(); }},
      {"whose text failed",
       [&] { return New<AdoServer>(Usual("SELECT * FROM no_such_table"), Usual(conn)); }},
      {"whose source became a number",
       [&] {
         auto s = serve(sql);
         s->Source(Usual(1));
         return s;
       }},
      {"closed",
       [&] {
         auto s = serve(sql);
         s->Close();
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = c.make();
    ASSERT_FALSE(server->Used());
    bind(*server, "A");
    journal.clear();
    const Usual s(server);
    EXPECT_EQ(show(IVarGet(s, "EOF")), ".T.");
    EXPECT_EQ(show(IVarGet(s, "BOF")), ".T.");
    EXPECT_EQ(show(IVarGet(s, "RECNO")), "0");
    EXPECT_EQ(show(IVarGet(s, "RECCOUNT")), "0");
    EXPECT_EQ(show(IVarGet(s, "LASTREC")), "0");
    EXPECT_EQ(show(IVarGet(s, "DELETED")), ".F.");
    for (const Mover& m : movers())
      EXPECT_EQ(show(m.run(s)), std::string(m.what).rfind("Recno", 0) == 0 ? "0" : ".F.") << m.what;
    EXPECT_EQ(heard(), "");
  }
}

// The server reports the recordset's own position. A Skip(-1) from row 1 fails and sets BoF but
// keeps row 1 current. A Skip(1) from row 10 fails with EoF and RecNo 11 on both the server and
// the recordset.
TEST_F(ServerNavigationTest, PositionsAreTheRecordSets) {
  auto server = serve(sql);
  const Ref<AdoRecordSet> rs = server->RecordSet();
  EXPECT_EQ(server->RecCount(), 10);
  EXPECT_EQ(server->LastRec(), 10);
  EXPECT_EQ(show(IVarGet(Usual(server), "RECCOUNT")), "10");
  EXPECT_FALSE(server->BoF());
  EXPECT_FALSE(server->EoF());

  EXPECT_FALSE(server->Skip(-1));
  EXPECT_TRUE(server->BoF());
  EXPECT_FALSE(server->EoF());
  EXPECT_EQ(server->RecNo(), 1);
  EXPECT_EQ(idAt(*server), 1) << "the first row is read all the same";

  EXPECT_TRUE(server->GoBottom());
  EXPECT_FALSE(server->Skip(1));
  EXPECT_TRUE(server->EoF());
  EXPECT_FALSE(server->BoF());
  EXPECT_EQ(server->RecNo(), 11);
  EXPECT_EQ(show(IVarGet(Usual(server), "EOF")), ".T.");
  EXPECT_EQ(rs->RecNo(), 11);

  for (int32_t row = 1; row <= 10; ++row) {
    ASSERT_TRUE(server->GoTo(row));
    EXPECT_FALSE(server->Deleted()) << row;
    EXPECT_EQ(server->RecNo(), rs->RecNo());
    EXPECT_EQ(idAt(*server), row);
  }
}

// The cursor type passed to Init reaches the recordset: none gives 3, while 5 and the text "3"
// both become 0. With 0, GoBottom fails and any other stored value lets it through.
TEST_F(ServerNavigationTest, TheCursorComesFromInitAndStaysThroughLaterOpens) {
  struct Case {
    const char* what;
    Usual cursorType;
    int32_t stored;
  };
  const Case cases[] = {
      {"none given", Usual(), 3},       {"1", Usual(1), 1},        {"0", Usual(0), 0},
      {"5, not accepted", Usual(5), 0}, {"a text", Usual("3"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = serve(sql, c.cursorType);
    EXPECT_EQ(server->RecordSet()->CursorType(), c.stored);
    EXPECT_EQ(server->GoBottom(), c.stored != 0);
  }

  // A first open that succeeded: the cursor 3 of Init lasts through later opens.
  auto server = serve(sql);
  // Source answers the new text and reopens. Source, Requery and OrderBy all keep Init's cursor 3,
  // so jumping and skipping back still work afterwards.
  EXPECT_EQ(server->Source(sql + " DESC"), sql + " DESC");
  EXPECT_EQ(server->RecordSet()->CursorType(), 3);
  EXPECT_TRUE(server->Requery());
  EXPECT_EQ(server->RecordSet()->CursorType(), 3);
  EXPECT_TRUE(server->OrderBy("name"));
  EXPECT_EQ(server->RecordSet()->CursorType(), 3);
  EXPECT_TRUE(server->GoBottom());
  EXPECT_TRUE(server->Skip(-1));
}

// When the first open failed, as here, or when its source is empty or blank, a later Source opens
// with the recordset's cursor 0. Only forward single steps then work, and clients are still asked
// and told around each refused move.
TEST_F(ServerNavigationTest, AFirstOpenThatStoppedEarlyLeavesLaterOpensForwardOnly) {
  auto server = New<AdoServer>(Usual("SELECT * FROM no_such_table"), Usual(conn));
  auto check = [&](AdoServer& server) {
    ASSERT_EQ(server.Source(sql), sql);
    ASSERT_TRUE(server.Used());
    EXPECT_EQ(server.RecordSet()->CursorType(), 0) << "the recordset's own, never Init's";
    bind(server, "A");
    journal.clear();
    EXPECT_FALSE(server.GoTop());
    EXPECT_EQ(heard(), "A:2 A:1(#COMMIT) A:5")
        << "the server tells its clients even when the recordset refuses";
    EXPECT_FALSE(server.GoBottom());
    EXPECT_FALSE(server.GoTo(3));
    EXPECT_FALSE(server.Skip(-1));
    EXPECT_FALSE(server.Skip(2));
    EXPECT_EQ(server.RecNo(), 1);
    // From row 1, Skip(1) and then Skip() land on row 3.
    EXPECT_TRUE(server.Skip(1));
    EXPECT_TRUE(server.Skip());
    EXPECT_EQ(idAt(server), 3);
  };
  check(*server);
  for (const char* source : {"", "   "}) {
    SCOPED_TRACE(source);
    auto empty = New<AdoServer>(Usual(source), Usual(conn));
    ASSERT_FALSE(empty->Used());
    check(*empty);
  }
}

// The two client lists are separate. The server asks its clients and commits, the recordset asks
// and tells its own client during the move, and the server then tells its clients the move.
TEST_F(ServerNavigationTest, TheRecordSetsOwnClientsAreAnotherList) {
  auto server = serve(sql);
  auto s = client("S", &journal);
  auto r = client("R", &journal);
  ASSERT_TRUE(server->RegisterClient(Usual(s)));
  const Ref<AdoRecordSet> rs = server->RecordSet();
  ASSERT_TRUE(rs->RegisterClient(Usual(r)));

  EXPECT_TRUE(server->GoTo(3));
  EXPECT_TRUE(server->Skip(2));
  EXPECT_EQ(heard(), "S:2 S:1(#COMMIT) R:2 R:3 S:3 S:2 S:1(#COMMIT) R:2 R:3(2) S:3(2)");
  EXPECT_EQ(rs->ClientCount(), 1) << "the server never registers with its recordset";

  // The recordset's client refuses: the recordset stays, and the server still tells its own
  // clients, with the recordset's answer.
  r->answer = false;
  journal.clear();
  EXPECT_FALSE(server->GoTop());
  EXPECT_EQ(heard(), "S:2 S:1(#COMMIT) R:2 S:5");
  EXPECT_EQ(server->RecNo(), 5);
}

TEST_F(ServerNavigationTest, ClientsThatLeaveOrFailWhileTheyAreTold) {
  auto server = serve(sql);
  auto clients = bind(*server, "AB");

  // A leaves when it is asked: the move goes on, and A hears nothing more.
  AdoServer* raw = server.get();
  rstest::RecordingClient* a = clients[0].get();
  // Raw pointers are enough here because the server and the clients outlive every move in this
  // test.
  clients[0]->onNotify = [raw, a](int32_t code) {
    if (code == 2) Send(*raw, "UNREGISTERCLIENT", {Usual(Ref<Object>(a))});
  };
  EXPECT_TRUE(server->GoTo(4));
  EXPECT_EQ(svtest::transcript(clients[0]->heard()), "A:2");
  const std::string b = svtest::transcript(clients[1]->heard());
  // "B:1(#COMMIT) B:3" is 16 characters, so only the tail of B's transcript, this move's messages,
  // is compared.
  EXPECT_EQ(b.substr(b.size() - 16), "B:1(#COMMIT) B:3") << b;
  EXPECT_EQ(server->__Clients().size(), 1u);
  EXPECT_EQ(idAt(*server), 4);

  // B brings C while it is asked: C is bound from then on.
  auto c = client("C", &journal);
  // C is registered while B is being asked during GoTo(5). From the next move on, each message
  // goes to B and then C before the next message is sent.
  clients[1]->onNotify = [raw, c = c.get()](int32_t code) {
    if (code == 2) Send(*raw, "REGISTERCLIENT", {Usual(Ref<Object>(c))});
  };
  EXPECT_TRUE(server->GoTo(5));
  // Clearing the hook stops B from registering C again on every later move.
  clients[1]->onNotify = nullptr;
  journal.clear();
  EXPECT_TRUE(server->GoTo(4));
  EXPECT_EQ(heard(), "B:2 C:2 B:1(#COMMIT) C:1(#COMMIT) B:3 C:3");
  ASSERT_TRUE(server->UnRegisterClient(Usual(c)));

  // A runtime error of a client reaches the caller; the server goes on working.
  clients[1]->raiseOn = 3;
  journal.clear();
  const Ref<Object> error = CatchRuntimeError([&] { server->Skip(2); });
  EXPECT_EQ(error.get(), clients[1]->raised.get());
  EXPECT_EQ(heard(), "B:2 B:1(#COMMIT) B:3(2)");
  EXPECT_EQ(server->RecNo(), 6) << "the error came after the move";
  // Raising on the question 2 stops GoTop before the commit, so the row stays 6. After raiseOn is
  // cleared, only B hears the next move, because A left and C was unregistered.
  clients[1]->raiseOn = 2;
  EXPECT_TRUE(CatchRuntimeError([&] { server->GoTop(); }));
  EXPECT_EQ(server->RecNo(), 6) << "the error came before the move";
  clients[1]->raiseOn.reset();
  journal.clear();
  EXPECT_TRUE(server->GoTop());
  EXPECT_EQ(heard(), "B:2 B:1(#COMMIT) B:5");
}
