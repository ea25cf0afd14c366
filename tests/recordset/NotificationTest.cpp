// The bound clients of a recordset: registration, what Notify passes on, vetoes, suspension,
// overrides of Notify, and clients that change the recordset while they are being told.

#include <functional>
#include <string>
#include <vector>

#include "recordset/RecordSetFixture.h"

using namespace host;
using rstest::Heard;
using rstest::transcript;

namespace {

// Every test here starts with a five-row temporary table "note" and a recordset opened on it with
// cursor type 1. Clients bound through bind all write to the shared journal, so a transcript shows
// the order across clients as well as within one.
class NotificationTest : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    // A skipped base leaves no usable connection, so no table is made and no recordset is opened.
    if (IsSkipped()) return;
    makeRows("note", 5);
    rs = openRs(rowsSql("note"), 1);
  }

  // Registers clients named by the letters, all writing to `journal`.
  std::vector<Ref<rstest::RecordingClient>> bind(const std::string& names) {
    // Each character of names becomes one client named by it. The returned references let a test
    // set answer, raiseOn or onNotify on each client afterwards.
    std::vector<Ref<rstest::RecordingClient>> out;
    for (char n : names) {
      out.push_back(client(std::string(1, n), &journal));
      // A failed registration is reported but does not stop the loop, so later clients are still
      // bound.
      EXPECT_TRUE(rs->RegisterClient(Usual(out.back())));
    }
    return out;
  }

  // Reopened per test by SetUp; tests that close or reload it still use the same object.
  Ref<AdoRecordSet> rs;
  // Shared by every client from bind, and by any client made with &journal; tests clear it before
  // the call whose transcript they check.
  std::vector<Heard> journal;
};

}  // namespace

// Registration rejects a second registration of the same object, whether called in C++ or by name,
// and keeps clients in registration order.
TEST_F(NotificationTest, AClientIsRegisteredOnce) {
  auto a = client("A", &journal);
  auto b = client("B", &journal);
  EXPECT_TRUE(rs->RegisterClient(Usual(a)));
  EXPECT_FALSE(rs->RegisterClient(Usual(a)));
  EXPECT_EQ(rs->ClientCount(), 1);
  // The late-bound REGISTERCLIENT applies the same duplicate rule as the C++ call.
  EXPECT_FALSE(Send(Usual(rs), "REGISTERCLIENT", {Usual(a)}).asLogic()) << "by name";
  EXPECT_TRUE(Send(Usual(rs), "REGISTERCLIENT", {Usual(b)}).asLogic());
  EXPECT_EQ(rs->ClientCount(), 2);
  Array clients = rs->Clients();
  ASSERT_EQ(clients.size(), 2u);
  // objectBorrowed compares identity, so the list holds the very objects registered and not copies
  // of their state.
  EXPECT_EQ(clients[0].objectBorrowed(), a.get());
  EXPECT_EQ(clients[1].objectBorrowed(), b.get());
  rs->Notify(3);
  EXPECT_EQ(transcript(journal, true), "A:3 B:3") << "told once each, in registration order";

  // Only an object can answer Notify: anything else is not taken.
  for (const Usual& none : {Usual(), Usual(5), Usual("A"), Usual(Ref<Object>()), Usual(Array{})})
    EXPECT_FALSE(rs->RegisterClient(none));
  // None of the five rejected values was added, so the count is still the two objects.
  EXPECT_EQ(rs->ClientCount(), 2);
}

// One table covers what each code and description reach the clients as. Code 20 is preceded by a
// code 10 to every client, and code 2 is the only code whose FALSE answer stops the round and
// becomes Notify's result.
TEST_F(NotificationTest, WhatNotifyPassesOn) {
  struct Case {
    int32_t code;
    Usual description;
    const char* heard;
  };
  // For example, code 20 with "changed" yields "A:10 B:10 A:20('changed') B:20('changed')": every
  // client gets code 10 with no description first. Negative and unknown codes are passed on
  // unchanged.
  const Case cases[] = {
      {0, {}, "A:0 B:0"},
      {3, {}, "A:3 B:3"},
      {3, Usual(7), "A:3(7) B:3(7)"},
      {4, {}, "A:4 B:4"},
      {5, Usual("top"), "A:5('top') B:5('top')"},
      {10, {}, "A:10 B:10"},
      {20, Usual("changed"), "A:10 B:10 A:20('changed') B:20('changed')"},
      {20, {}, "A:10 B:10 A:20 B:20"},
      {2, Usual("ask"), "A:2('ask')"},  // A's FALSE vetoes: B is not asked
      {99, Usual(-1), "A:99(-1) B:99(-1)"},
      {-7, {}, "A:-7 B:-7"},
  };
  auto clients = bind("AB");
  for (auto& c : clients) c->answer = false;  // ignored for every code but 2
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Cleared per case so the transcript holds only this call's notifications.
    journal.clear();
    const bool result = rs->Notify(c.code, c.description);
    // Every client answers FALSE, yet Notify reports true for every code except 2, whose answer is
    // the only one it returns.
    EXPECT_EQ(result, c.code != 2);
    EXPECT_EQ(transcript(journal, true), c.heard);
  }
  journal.clear();
  // Through late binding, Notify with a code and no description behaves as the C++ call with a NIL
  // description.
  EXPECT_TRUE(Send(Usual(rs), "NOTIFY", {Usual(20)}).asLogic());
  EXPECT_EQ(transcript(journal, true), "A:10 B:10 A:20 B:20") << "by name";
}

// With no clients, nobody can veto, so even code 2 answers true.
TEST_F(NotificationTest, WithoutClientsNotifyAnswersTrue) {
  for (int32_t code : {0, 2, 3, 20}) EXPECT_TRUE(rs->Notify(code, Usual("x"))) << code;
}

// The suspension count starts at 0. SuspendNotification adds one and ResetNotification subtracts
// one, each returning the new count. Any count other than 0 makes Notify tell nobody and answer
// true.
TEST_F(NotificationTest, SuspensionCountsUpAndDownWithoutLimit) {
  auto clients = bind("A");
  clients[0]->answer = false;
  EXPECT_EQ(rs->SuspendNotification(), 1);
  // A is set to veto, yet code 2 is answered true because A is never asked while suspended.
  for (int32_t code : {0, 2, 3, 10, 20}) EXPECT_TRUE(rs->Notify(code)) << code;
  EXPECT_EQ(transcript(journal), "");
  EXPECT_EQ(rs->ResetNotification(), 0);
  // There is no floor: a second reset from 0 gives -1.
  EXPECT_EQ(rs->ResetNotification(), -1);
  for (int32_t code : {2, 3, 20}) EXPECT_TRUE(rs->Notify(code)) << code;
  EXPECT_EQ(transcript(journal), "") << "a negative count suppresses as well";
  // Suspending from -1 returns the count to 0, so notifications flow again.
  EXPECT_EQ(Send(Usual(rs), "SUSPENDNOTIFICATION").asLong(), 0);
  // Now A is asked and its FALSE becomes Notify's result.
  EXPECT_FALSE(rs->Notify(2));
  EXPECT_EQ(transcript(journal), "2");
  EXPECT_EQ(rs->SuspendNotification(), 1);
  EXPECT_EQ(rs->SuspendNotification(), 2);
}

// Close drops all clients and resets the suspension count, and every load does the same.
TEST_F(NotificationTest, CloseAndEveryLoadStartAgainWithNoClientsAndNoSuspension) {
  auto clients = bind("AB");
  rs->SuspendNotification();
  rs->SuspendNotification();
  // The count is 2 here, so the close is silent, although clients A and B are still registered at
  // that moment.
  rs->Close();
  EXPECT_EQ(transcript(journal, true), "") << "a suspended recordset closes silently";
  EXPECT_EQ(rs->ClientCount(), 0);
  EXPECT_EQ(rs->Clients().size(), 0u);
  EXPECT_EQ(rs->SuspendNotification(), 1) << "the count was 0 again";

  rs->Open(Usual(rowsSql("note")), Usual(conn));
  ASSERT_EQ(rs->State(), 1);
  // A reset right after Open returns -1, so the count was 0 after the load.
  EXPECT_EQ(rs->ResetNotification(), -1) << "the load started the count at 0";
  // C is bound while the count is -1, that is, while notifications are suppressed.
  bind("C");
  // This load begins by closing; that close drops C without telling it because the count is still
  // -1. The load then starts the count at 0 again, as the next SuspendNotification returning 1
  // shows.
  rs->__UseData(conn->__Query(rowsSql("note"))[0].asPtr(), 2, 5);
  EXPECT_EQ(transcript(journal, true), "") << "suspended: the load's close told no one";
  EXPECT_EQ(rs->ClientCount(), 0);
  EXPECT_EQ(rs->SuspendNotification(), 1);
  EXPECT_EQ(rs->State(), 1);

  // This brings the count from 1 back to 0, so the next load's close is heard.
  rs->ResetNotification();
  bind("D");
  rs->__UseData(conn->__Query(rowsSql("note"))[0].asPtr(), 2, 5);
  // D hears code 0 from the load's close, then is dropped with the other clients.
  EXPECT_EQ(transcript(journal, true), "D:0") << "the load closes first";
  EXPECT_EQ(rs->ClientCount(), 0);
}

// A client raising inside Notify stops the round: C is never told. The error object reaches the
// caller as raised, and the recordset records no error of its own.
TEST_F(NotificationTest, ARuntimeErrorOfAClientInNotifyReachesTheCaller) {
  auto clients = bind("ABC");
  clients[1]->raiseOn = 4;
  // CatchRuntimeError returns the object that was raised, compared by identity below.
  const Ref<Object> error = CatchRuntimeError([&] { rs->Notify(4, Usual("bottom")); });
  EXPECT_EQ(error.get(), clients[1]->raised.get());
  EXPECT_EQ(transcript(journal, true), "A:4('bottom') B:4('bottom')");
  EXPECT_EQ(errorOf(*rs), "") << "Notify installs no handler";
  journal.clear();
  clients[1]->raiseOn.reset();
  // Once the client stops raising, the same recordset tells all three clients again.
  EXPECT_TRUE(rs->Notify(4));
  EXPECT_EQ(transcript(journal, true), "A:4 B:4 C:4");
}

// A load begins by closing, and a client told of that close may raise: the result the load was
// handed is its own all the same, and freed (LeakSanitizer sees it otherwise).
TEST_F(NotificationTest, AResultHandedToALoadIsFreedWhenAClientRaisesAtItsClose) {
  auto clients = bind("A");
  // The client raises at the code sent by the close that starts the load.
  clients[0]->raiseOn = AdoRecordSet::kNotifyClose;
  const Array query = conn->__Query(rowsSql("note"));
  // The handle must be valid before it is handed over, or a leak check afterwards would prove
  // nothing.
  ASSERT_NE(query[0].asPtr(), nullptr) << lastError(*conn);
  const Ref<Object> error =
      CatchRuntimeError([&] { rs->__UseData(query[0].asPtr(), uint32_t(query[1].asLong()), uint32_t(query[2].asLong())); });
  EXPECT_EQ(error.get(), clients[0]->raised.get());
  clients[0]->raiseOn.reset();
  // With raiseOn cleared, this close completes, and the recordset ends closed after the
  // interrupted load.
  rs->Close();
  EXPECT_EQ(rs->State(), AdoRecordSet::kStateClosed);
}

namespace {

// Subclasses whose Notify answers the recordset's own notifications: one overrides the C++
// function under a class of its own, one registers NOTIFY by name.
class NotifyOverride : public AdoRecordSet {
 public:
  // The class description is built once, derived from AdoRecordSet's, so late-bound lookups and
  // classInfo report the subclass.
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<NotifyOverride>("TESTNOTIFYOVERRIDERECORDSET", &AdoRecordSet::Class()).build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  // Records each call as client "self", then vetoes kNotifyBeforeMove while allow is false. It
  // returns FALSE before calling the base, so no client hears that code; otherwise the base tells
  // the clients.
  bool Notify(const Usual& code, const Usual& description) override {
    heard.push_back({"self", code.asLong(), description});
    if (code.asLong() == kNotifyBeforeMove && !allow) return false;
    return AdoRecordSet::Notify(code, description);
  }
  std::vector<Heard> heard;
  bool allow = true;
};
// Registers the class description during static initialization, before any test runs.
const ClassRegistrar notifyOverrideClass(NotifyOverride::Class);

// Same behaviour as NotifyOverride, but with no C++ override of Notify. The recordset reaches this
// NOTIFY only by dispatching on the name.
class NotifyByName : public AdoRecordSet {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<NotifyByName>("TESTNOTIFYBYNAMERECORDSET", &AdoRecordSet::Class())
            .method("NOTIFY",
                    [](NotifyByName& r, const Usual& code, const Usual& description) {
                      r.heard.push_back({"self", code.asLong(), description});
                      if (code.asLong() == kNotifyBeforeMove && !r.allow) return false;
                      // The qualified call goes straight to AdoRecordSet's C++ Notify, which tells
                      // the clients.
                      return r.AdoRecordSet::Notify(code, description);
                    })
            .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  std::vector<Heard> heard;
  bool allow = true;
};
const ClassRegistrar notifyByNameClass(NotifyByName::Class);

}  // namespace

// Both subclasses must hear their own notifications for moves and closes. Expected: GoTo(3) gives
// "2 3", Skip(-1) gives "2 3(-1)" and MoveLast gives "2 4", even with no clients bound.
TEST_F(NotificationTest, TheRecordSetTellsItselfThroughItsOwnNotify) {
  // A generic lambda, so one body checks both subclasses through their own heard and allow fields.
  auto check = [&](auto sub) {
    sub->Open(Usual(rowsSql("note")), Usual(conn), Usual(1));
    ASSERT_EQ(sub->State(), 1);
    // Cleared after Open so only the moves below are recorded.
    sub->heard.clear();

    EXPECT_TRUE(sub->GoTo(3));
    EXPECT_TRUE(sub->Skip(-1));
    sub->MoveLast();
    EXPECT_EQ(transcript(sub->heard), "2 3 2 3(-1) 2 4") << "moves tell the recordset itself, clients or not";

    sub->allow = false;
    sub->heard.clear();
    // The recordset is on row 5 after MoveLast; only the veto at code 2 is heard and the cursor
    // stays there.
    EXPECT_FALSE(sub->GoTop());
    EXPECT_EQ(sub->RecNo(), 5) << "its own veto stops the move";
    EXPECT_EQ(transcript(sub->heard), "2");
    sub->allow = true;

    auto c = client("C", &journal);
    sub->RegisterClient(Usual(c));
    sub->heard.clear();
    journal.clear();
    // With a client bound, Close tells both the recordset itself and the client code 0.
    sub->Close();
    EXPECT_EQ(transcript(sub->heard), "0");
    EXPECT_EQ(transcript(journal), "0");
    sub->heard.clear();
    // The first Close dropped C. Without clients, even the recordset's own Notify is not called.
    sub->Close();
    EXPECT_EQ(transcript(sub->heard), "") << "without clients Close tells no one";
  };
  {
    SCOPED_TRACE("C++ override");
    // New returns a Ref to the concrete subclass, so check sees its heard and allow members.
    check(New<NotifyOverride>());
  }
  {
    SCOPED_TRACE("registered by name");
    check(New<NotifyByName>());
  }
}

// Clients may act on the recordset while it tells them something; whatever they do, the
// recordset stays sound and the caller gets an answer.
TEST_F(NotificationTest, ClientsThatChangeTheRecordSetWhileBeingToldLeaveItSound) {
  // One case per action that client A takes at code `on` while the recordset moves to row 3, with
  // the state that must hold afterwards.
  struct Case {
    const char* what;
    int32_t on;  // the code at which A acts
    std::function<void(AdoRecordSet&, rstest::RecordingClient& a, rstest::RecordingClient& b)> act;
    std::function<void(AdoRecordSet&)> check;
  };
  const Case cases[] = {
      {"A leaves before the move", 2,
       [](AdoRecordSet& r, rstest::RecordingClient& a, rstest::RecordingClient&) {
         // A unregisters itself at code 2, before the move; the second argument is passed as
         // FALSE.
         r.UnRegisterClient(Usual(Ref<Object>(&a)), Usual(false));
       },
       [](AdoRecordSet& r) {
         EXPECT_EQ(r.ClientCount(), 1);
         // The move still happens after a client left mid-round.
         EXPECT_EQ(r.RecNo(), 3);
       }},
      {"A leaves after the move", 3,
       [](AdoRecordSet& r, rstest::RecordingClient& a, rstest::RecordingClient&) {
         r.UnRegisterClient(Usual(Ref<Object>(&a)));
       },
       [](AdoRecordSet& r) {
         EXPECT_EQ(r.ClientCount(), 1);
         EXPECT_EQ(r.RecNo(), 3);
       }},
      {"A takes B away", 2,
       [](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient& b) {
         // A removes B during the round that would tell B next.
         r.UnRegisterClient(Usual(Ref<Object>(&b)));
       },
       [](AdoRecordSet& r) { EXPECT_EQ(r.ClientCount(), 1); }},
      {"A brings a new client", 2,
       [](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient&) {
         // A registers a fresh client mid-round; afterwards three clients are registered.
         r.RegisterClient(Usual(New<rstest::RecordingClient>()));
       },
       [](AdoRecordSet& r) { EXPECT_EQ(r.ClientCount(), 3); }},
      {"A closes the recordset before the move", 2,
       [](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient&) { r.Close(); },
       [](AdoRecordSet& r) {
         // Closed before the move: no result and an empty row buffer, and the outer GoTo does not
         // reopen anything.
         EXPECT_EQ(r.State(), 0);
         EXPECT_EQ(r.ResultHandle(), nullptr);
         EXPECT_EQ(r.RowBuffer().size(), 0u);
       }},
      {"A closes the recordset after the move", 3,
       [](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient&) { r.Close(); },
       [](AdoRecordSet& r) {
         EXPECT_EQ(r.State(), 0);
         EXPECT_EQ(r.ResultHandle(), nullptr);
       }},
      {"A destroys the recordset before the move", 2,
       [](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient&) { r.Destroy(); },
       [](AdoRecordSet& r) {
         EXPECT_EQ(r.ResultHandle(), nullptr);
         // After Destroy, field access answers NIL instead of reading a freed result.
         EXPECT_TRUE(r.FIELDGET(1).isNil());
       }},
      {"A destroys the recordset after the move", 3,
       [](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient&) { r.Destroy(); },
       [](AdoRecordSet& r) { EXPECT_EQ(r.ResultHandle(), nullptr); }},
      {"A moves the recordset before the move", 2,
       [](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient&) { r.GoBottom(); },
       [](AdoRecordSet& r) { EXPECT_EQ(r.RecNo(), 3) << "the outer move comes last"; }},
      {"A reloads the recordset before the move", 2,
       [this](AdoRecordSet& r, rstest::RecordingClient&, rstest::RecordingClient&) {
         // Reloads at code 2; the outer move then lands on row 3 of the new result.
         r.__UseData(conn->__Query(rowsSql("note"))[0].asPtr(), 2, 5);
       },
       [](AdoRecordSet& r) {
         EXPECT_EQ(r.State(), 1);
         EXPECT_EQ(r.RecNo(), 3);
         // currentId also checks that ID and NAME come from the same row of the new result.
         EXPECT_EQ(currentId(r), 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh recordset per case, so no case sees another's closes or destroys.
    auto r = openRs(rowsSql("note"), 1);
    auto a = client("A", &journal);
    auto b = client("B", &journal);
    r->RegisterClient(Usual(a));
    r->RegisterClient(Usual(b));
    // Raw pointers keep the closure from holding references. A Ref to a inside a's own onNotify
    // would keep a alive through itself.
    rstest::RecordingClient* pa = a.get();
    rstest::RecordingClient* pb = b.get();
    AdoRecordSet* pr = r.get();
    bool acted = false;  // once: a client that moves is told of its own move too
    a->onNotify = [&c, &acted, pr, pa, pb](int32_t code) {
      if (code != c.on || acted) return;
      acted = true;
      c.act(*pr, *pa, *pb);
    };
    // From row 1, this move sends code 2 before it and code 3 after it, the two codes the cases
    // act on.
    r->GoTo(3);
    c.check(*r);
    // Whatever happened, the recordset goes on answering.
    r->GoTop();
    r->Skip(1);
    r->Data();
    r->GetRows();
    r->Close();
    // Proves the case's code actually reached A, so the check above ran after the act.
    EXPECT_TRUE(acted);
    // The closure refers to this iteration's locals c and acted, so it is cleared before they go
    // out of scope.
    a->onNotify = nullptr;
  }
}

// A client may drop the last reference to the recordset while a late-bound move tells it: the
// recordset lives until the move returns, then ends as a dropped recordset does.
TEST_F(NotificationTest, AClientMayDropTheLastReferenceDuringAMove) {
  // Once for the code sent before the move and once for the code sent after it.
  for (int32_t code : {AdoRecordSet::kNotifyBeforeMove, AdoRecordSet::kNotifyMoved}) {
    SCOPED_TRACE(code);
    auto c = client();
    // held is the only reference to the recordset; the client does not hold it.
    Usual held(openRs(rowsSql("note"), 1));
    ASSERT_TRUE(Send(held, "REGISTERCLIENT", {Usual(c)}).asLogic());
    c->onNotify = [&held, code](int32_t told) {
      // Resets the last reference in the middle of the GOTO dispatched on held.
      if (told == code) held = Usual();
    };
    // The move completes and returns TRUE although its receiver lost its last reference during the
    // call.
    EXPECT_EQ(Send(held, "GOTO", {Usual(3)}).asLogic(), true);
    EXPECT_TRUE(held.isNil());
    // Both codes are heard even when the reference went at code 2, so the move was not cut short.
    EXPECT_EQ(transcript(*c), "2 3") << "dropping tells no one";
    c->onNotify = nullptr;
  }
}

// A window that owns its recordset may, while the recordset tells it anything, let the
// recordset go, close it, reload it or destroy it. Whatever the operation, the recordset lives
// until that operation returns — also when it was called in C++ through the very reference the
// window resets — and then ends, or goes on answering as what the window left.
TEST_F(NotificationTest, AWindowThatOwnsItsRecordSetMayLetItGoOrChangeItWhileItIsTold) {
  using Model = rstest::Counted<AdoRecordSet>;
  using View = rstest::OwningView<AdoRecordSet>;
  using Operation = std::function<void(Ref<AdoRecordSet>&)>;
  const std::string text = rowsSql("note");
  struct Named {
    const char* name;
    Operation run;
  };
  const Named operations[] = {
      {"GoTop", [](Ref<AdoRecordSet>& m) { m->GoTop(); }},
      {"GoBottom", [](Ref<AdoRecordSet>& m) { m->GoBottom(); }},
      {"GoTo", [](Ref<AdoRecordSet>& m) { m->GoTo(3); }},
      {"Skip", [](Ref<AdoRecordSet>& m) { m->Skip(1); }},
      {"Skip back", [](Ref<AdoRecordSet>& m) { m->Skip(-1); }},
      {"Move", [](Ref<AdoRecordSet>& m) { m->Move(2, 1); }},
      {"MoveFirst", [](Ref<AdoRecordSet>& m) { m->MoveFirst(); }},
      {"MoveLast", [](Ref<AdoRecordSet>& m) { m->MoveLast(); }},
      {"MoveNext", [](Ref<AdoRecordSet>& m) { m->MoveNext(); }},
      {"MovePrevious", [](Ref<AdoRecordSet>& m) { m->MovePrevious(); }},
      {"Close", [](Ref<AdoRecordSet>& m) { m->Close(); }},
      {"Open of an open recordset", [](Ref<AdoRecordSet>& m) { m->Open(); }},
      {"a load", [this, text](Ref<AdoRecordSet>& m) { m->__UseData(conn->__Query(text)[0].asPtr(), 2, 5); }},
      {"UnRegisterClient of the last", [](Ref<AdoRecordSet>& m) { m->UnRegisterClient(m->Clients()[0]); }},
      {"Destroy", [](Ref<AdoRecordSet>& m) { m->Destroy(); }},
      {"Notify 0", [](Ref<AdoRecordSet>& m) { m->Notify(0); }},
      {"Notify 2", [](Ref<AdoRecordSet>& m) { m->Notify(2); }},
      {"Notify 20", [](Ref<AdoRecordSet>& m) { m->Notify(20, "changed"); }},
      {"Notify by name", [](Ref<AdoRecordSet>& m) { Send(Usual(m), "NOTIFY", {Usual(3)}); }},
      {"a move after SuspendNotification and ResetNotification",
       [](Ref<AdoRecordSet>& m) {
         m->SuspendNotification();
         m->GoBottom();
         m->ResetNotification();
         m->GoTop();
       }},
  };
  const Named acts[] = {
      {"lets it go", [](Ref<AdoRecordSet>& m) { m.reset(); }},
      {"closes it", [](Ref<AdoRecordSet>& m) { m->Close(); }},
      {"reopens it",
       [text](Ref<AdoRecordSet>& m) {
         m->Close();
         m->Open(Usual(text));
       }},
      {"destroys it", [](Ref<AdoRecordSet>& m) { m->Destroy(); }},
  };
  // 4 acts × 20 operations × 7 codes make 560 runs, each with a fresh view and model.
  for (const Named& act : acts) {
    for (const Named& op : operations) {
      for (int32_t code : {0, 2, 3, 4, 5, 10, 20}) {
        SCOPED_TRACE(std::string("the window ") + act.name + " on " + std::to_string(code) + " during " + op.name);
        // Reset per run so the counter sees only this run's model.
        Model::live = 0;
        auto view = New<View>();
        view->model = New<Model>();
        view->model->Open(Usual(text), Usual(conn), Usual(1));
        ASSERT_EQ(view->model->State(), 1);
        // Moves before the view is registered, so this move cannot trigger act, and the cursor
        // starts inside the rows.
        view->model->GoTo(2);
        ASSERT_TRUE(view->model->RegisterClient(Usual(view)));
        // acted is per view, and a fresh view is made each run, so act fires at most once per run.
        view->actOn = code;
        view->act = act.run;

        op.run(view->model);  // through the window's own reference
        // Cleared so a later notification, such as from the Close below, cannot run the act again.
        view->act = nullptr;

        // Empty when the act let the model go; the view then holds no reference.
        if (view->model) {
          // Whatever was done to it, the recordset goes on answering; Close breaks the cycle.
          view->model->GoTop();
          view->model->Skip(1);
          view->model->FIELDGET(1);
          view->model->Data();
          view->model->Close();
          // Only this run's model exists, still held by the view after Close broke the client
          // cycle.
          EXPECT_EQ(Model::live, 1);
        }
        view.reset();
        // Dropping the view drops the last reference, whichever act ran.
        EXPECT_EQ(Model::live, 0) << "the recordset ends with its last reference";
      }
    }
  }
}
