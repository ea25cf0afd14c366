// Moving the current row: the position rules, forward-only cursors, the notifications around a
// move, vetoes, errors raised by clients, and overrides reached by the Move family.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "recordset/RecordSetFixture.h"

using namespace host;
using rstest::Heard;
using rstest::transcript;

namespace {

constexpr int32_t kFree = 1;     // any cursor type but 0 moves freely
constexpr int32_t kForward = 0;  // forward-only

using Move = std::function<bool(AdoRecordSet&)>;

class NavigationTest : public RecordSetTest {
 protected:
  void SetUp() override {
    // When the base fixture has marked the test skipped, return before makeRows so a skipped test
    // creates no tables.
    RecordSetTest::SetUp();
    if (IsSkipped()) return;
    // Each test gets two tables, one of five rows and one of ten; the position strings show the
    // row with id N standing at RecNo N.
    makeRows("nav", 5);
    makeRows("nav10", 10);
  }

  // Open the five-row or ten-row table with the given cursor type; with kForward only single
  // forward steps are accepted.
  Ref<AdoRecordSet> five(int32_t cursor) { return openRs(rowsSql("nav"), cursor); }
  Ref<AdoRecordSet> ten(int32_t cursor) { return openRs(rowsSql("nav10"), cursor); }

  // Where the recordset stands: "RecNo bof/eof row", row 0 when the buffer is empty.
  static std::string where(AdoRecordSet& rs) {
    // Examples: "3 - - row 3" stands on row 3 with neither flag set; "6 - EOF row 0" is one past
    // the last of five rows with nothing buffered.
    return std::to_string(rs.RecNo()) + (rs.BoF() ? " BOF" : " -") + (rs.EoF() ? " EOF" : " -") + " row " +
           std::to_string(currentId(rs));
  }
};

// Moves as the C++ application calls them.
Move goTop() {
  // The factories wrap a call into a Move so one case table can hold any kind of move; the Move
  // returns the move's own result.
  return [](AdoRecordSet& rs) { return rs.GoTop(); };
}
Move goBottom() {
  return [](AdoRecordSet& rs) { return rs.GoBottom(); };
}
Move goTo(Usual row) {
  // The row is captured by value, so a case built with an empty Usual keeps its "no argument" form
  // until it runs.
  return [row](AdoRecordSet& rs) { return rs.GoTo(row); };
}
Move skip(Usual n) {
  return [n](AdoRecordSet& rs) { return rs.Skip(n); };
}
Move family(std::function<void(AdoRecordSet&)> f) {
  // The Move family returns nothing here, so this wrapper reports true every time; tests check
  // position and notifications instead of its result.
  return [f](AdoRecordSet& rs) {
    f(rs);
    return true;
  };
}

}  // namespace

TEST_F(NavigationTest, PositionRules) {
  struct Case {
    const char* what;
    int32_t from;  // reached with GoTo first
    Move move;
    bool result;
    std::string after;
  };
  // Each case starts from GoTo(from); from 6 stands after the last row. GoTo outside 1..5 sets
  // both flags, while Skip past the end sets only EoF and Skip before row 1 sets only BoF and
  // still reads row 1. Skip 0 and Skip with no argument step one row forward, as Skip 1 does.
  // Trace for "Skip 1 on the last row": GoTo 5, Skip 1 returns false, RecNo becomes 6, EoF is set
  // and no row is current.
  const Case cases[] = {
      {"GoTop from row 3", 3, goTop(), true, "1 - - row 1"},
      {"GoTop after the last row", 6, goTop(), true, "1 - - row 1"},
      {"GoBottom from row 1", 1, goBottom(), true, "5 - - row 5"},
      {"GoTo a row", 1, goTo(4), true, "4 - - row 4"},
      {"GoTo without an argument is row 1", 4, goTo({}), true, "1 - - row 1"},
      {"GoTo 0", 3, goTo(0), false, "1 BOF EOF row 0"},
      {"GoTo below 0", 3, goTo(-3), false, "1 BOF EOF row 0"},
      {"GoTo just after the last row", 3, goTo(6), false, "6 BOF EOF row 0"},
      {"GoTo far after the last row", 3, goTo(10), false, "6 BOF EOF row 0"},
      {"Skip 2", 1, skip(2), true, "3 - - row 3"},
      {"Skip 1", 2, skip(1), true, "3 - - row 3"},
      {"Skip 0 steps forward", 2, skip(0), true, "3 - - row 3"},
      {"Skip without an argument steps forward", 2, skip({}), true, "3 - - row 3"},
      {"Skip -1", 3, skip(-1), true, "2 - - row 2"},
      {"Skip -1 on row 1 reads row 1 all the same", 1, skip(-1), false, "1 BOF - row 1"},
      {"Skip far back", 3, skip(-10), false, "1 BOF - row 1"},
      {"Skip 1 on the last row", 5, skip(1), false, "6 - EOF row 0"},
      {"Skip past the end", 4, skip(3), false, "6 - EOF row 0"},
      {"Skip back from after the last row", 6, skip(-1), true, "5 - - row 5"},
      {"Skip 1 after the last row", 6, skip(1), false, "6 - EOF row 0"},
      {"Skip 2 back from after the last row", 6, skip(-2), true, "4 - - row 4"},
  };
  // One recordset serves every case, because each case sets its own start with GoTo.
  auto rs = five(kFree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs->GoTo(c.from);
    EXPECT_EQ(c.move(*rs), c.result);
    EXPECT_EQ(where(*rs), c.after);
    // While a row is current the buffer holds two entries; with no current row it is empty.
    EXPECT_EQ(rs->RowBuffer().size(), c.after.ends_with("row 0") ? 0u : 2u);
  }
}

TEST_F(NavigationTest, PositionAccessors) {
  auto rs = five(kFree);
  EXPECT_TRUE(rs->Used());
  // Row 6 lies past the end, yet the counts stay 5 and Deleted stays false at every position.
  for (int32_t row = 1; row <= 6; ++row) {
    rs->GoTo(row);
    EXPECT_FALSE(rs->Deleted()) << row;
    EXPECT_EQ(rs->RecordCount(), 5);
    EXPECT_EQ(rs->LastRec(), 5);
    EXPECT_EQ(rs->RecCount(), 5);
  }
  // After the loop the recordset stands on row 6; the late-bound names give the same answers as
  // the C++ calls.
  EXPECT_EQ(Send(Usual(rs), "RECNO").asLong(), 6);
  EXPECT_TRUE(Send(Usual(rs), "EOF").asLogic()) << "EOF is the late-bound name of EoF";
  // After Close, Used is false and LastRec falls to 0.
  rs->Close();
  EXPECT_FALSE(rs->Used());
  EXPECT_EQ(rs->LastRec(), 0);
}

TEST_F(NavigationTest, ArgumentsThatAreNoIntegerAreRefusedBeforeAnyNotification) {
  auto rs = five(kFree);
  rs->GoTo(3);
  // The client is registered after GoTo(3), so its transcript holds only what the refused moves
  // cause.
  auto c = client();
  rs->RegisterClient(Usual(c));
  const std::pair<const char*, Move> refused[] = {
      {"GoTo a string", goTo("2")},     {"GoTo a float", goTo(2.5)},
      {"GoTo a logic", goTo(true)},     {"GoTo a date", goTo(Date::fromYMD(2020, 1, 1))},
      {"Skip a string", skip("1")},     {"Skip a float", skip(1.5)},
      {"Skip an array", skip(Array{})}, {"Skip no object", skip(Ref<Object>())},
  };
  for (const auto& [what, move] : refused) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(move(*rs));
    EXPECT_EQ(where(*rs), "3 - - row 3");
  }
  // An empty transcript shows the argument check comes before even the before-move notification.
  EXPECT_EQ(transcript(*c), "");
}

TEST_F(NavigationTest, AForwardOnlyCursorOnlyStepsForward) {
  // No cursor argument is passed, so the assertion below checks that a new recordset defaults to
  // forward-only.
  auto rs = openRs(rowsSql("nav"));  // a new recordset's cursor type
  ASSERT_EQ(rs->CursorType(), kForward);
  auto c = client();
  rs->RegisterClient(Usual(c));

  // GoTo(1) is refused even though row 1 is current, and Skip 2 is refused too: only steps of
  // exactly one row forward are allowed.
  const std::pair<const char*, Move> refused[] = {
      {"GoTop", goTop()},
      {"GoBottom", goBottom()},
      {"GoTo the current row", goTo(1)},
      {"GoTo a later row", goTo(3)},
      {"GoTo without an argument", goTo({})},
      {"Skip -1", skip(-1)},
      {"Skip 2", skip(2)},
      {"MoveFirst", family([](AdoRecordSet& r) { r.MoveFirst(); })},
      {"MoveLast", family([](AdoRecordSet& r) { r.MoveLast(); })},
      {"MovePrevious", family([](AdoRecordSet& r) { r.MovePrevious(); })},
      {"Move relative", family([](AdoRecordSet& r) { r.Move(1, 0); })},
      {"Move from the start", family([](AdoRecordSet& r) { r.Move(3, 1); })},
      {"Move from the end", family([](AdoRecordSet& r) { r.Move(1, 2); })},
  };
  for (const auto& [what, move] : refused) {
    SCOPED_TRACE(what);
    // Move-family entries go through the family wrapper, which always returns true, so only the
    // other moves have their result checked.
    if (std::string(what).starts_with("Move")) {
      move(*rs);
    } else {
      EXPECT_FALSE(move(*rs));
    }
    EXPECT_EQ(where(*rs), "1 - - row 1");
  }
  EXPECT_EQ(transcript(*c), "") << "a refused move asks no client";

  // Skip 1, Skip 0 and Skip() are each accepted and each advance one row.
  EXPECT_TRUE(rs->Skip(1));
  EXPECT_EQ(where(*rs), "2 - - row 2");
  EXPECT_TRUE(rs->Skip(0));
  EXPECT_EQ(where(*rs), "3 - - row 3");
  EXPECT_TRUE(rs->Skip());
  EXPECT_EQ(where(*rs), "4 - - row 4");
  rs->MoveNext();
  EXPECT_EQ(where(*rs), "5 - - row 5");
  // The client records notification codes: 2 comes before each move, and 3 follows it with the
  // step count in parentheses, so four single steps give four "2 3(1)" pairs.
  EXPECT_EQ(transcript(*c), "2 3(1) 2 3(1) 2 3(1) 2 3(1)");
  rs->MoveNext();
  // MoveNext from row 5 goes past the end, after which Skip 1 is refused and the position stays
  // put.
  EXPECT_EQ(where(*rs), "6 - EOF row 0");
  EXPECT_FALSE(rs->Skip(1));
  EXPECT_EQ(where(*rs), "6 - EOF row 0");
}

TEST_F(NavigationTest, TheMoveFamilyOnAFreeCursor) {
  struct Case {
    const char* what;
    std::function<void(AdoRecordSet&)> call;
    std::string after;  // from row 3 of 10
  };
  // From row 3 of 10, the second argument picks the origin: 0 is the current row (3+2=5), 1 is the
  // start (row 2), and 2 counts back from the end (10-2=8). A target outside 1..10 leaves RecNo at
  // 11 or 1 with both flags set. A start of 3, a missing start or a string start moves nothing.
  const Case cases[] = {
      {"Move 2 from the current row", [](AdoRecordSet& r) { r.Move(2, 0); }, "5 - - row 5"},
      {"Move -1 from the current row", [](AdoRecordSet& r) { r.Move(-1, 0); }, "2 - - row 2"},
      {"Move 0 from the current row", [](AdoRecordSet& r) { r.Move(0, 0); }, "3 - - row 3"},
      {"Move 2 from the start", [](AdoRecordSet& r) { r.Move(2, 1); }, "2 - - row 2"},
      {"Move 2 from the end", [](AdoRecordSet& r) { r.Move(2, 2); }, "8 - - row 8"},
      {"Move past the end", [](AdoRecordSet& r) { r.Move(12, 1); }, "11 BOF EOF row 0"},
      {"Move before the start", [](AdoRecordSet& r) { r.Move(-5, 0); }, "1 BOF EOF row 0"},
      {"Move with start 3", [](AdoRecordSet& r) { r.Move(2, 3); }, "3 - - row 3"},
      {"Move without a start", [](AdoRecordSet& r) { r.Move(2); }, "3 - - row 3"},
      {"Move with a string start", [](AdoRecordSet& r) { r.Move(2, "1"); }, "3 - - row 3"},
      {"MoveFirst", [](AdoRecordSet& r) { r.MoveFirst(); }, "1 - - row 1"},
      {"MoveLast", [](AdoRecordSet& r) { r.MoveLast(); }, "10 - - row 10"},
      {"MovePrevious", [](AdoRecordSet& r) { r.MovePrevious(); }, "2 - - row 2"},
      {"MoveNext", [](AdoRecordSet& r) { r.MoveNext(); }, "4 - - row 4"},
  };
  auto rs = ten(kFree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case resets to row 3, so each expected position is measured from the same place.
    rs->GoTo(3);
    c.call(*rs);
    EXPECT_EQ(where(*rs), c.after);
  }
  rs->GoTo(3);
  // A send by name reaches the same Move: from row 3, two rows on gives row 5.
  Send(Usual(rs), "MOVE", {Usual(2), Usual(0)});
  EXPECT_EQ(where(*rs), "5 - - row 5") << "by name";
}

// Counts and rows of any integer kind and size: positions far outside the result are the ends.
TEST_F(NavigationTest, CountsAndRowsFarOutsideTheResult) {
  // Extreme counts land on the ends and never wrap: Skip by kMax from row 3 ends past row 10 with
  // EoF, and Skip by kMin ends on row 1 with BoF and the row read.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Moving from the end by kMax aims far below row 1 and gives "1 BOF EOF"; by kMin it aims far
  // past row 10 and gives "11 BOF EOF". With kMax as the start, nothing moves.
  const std::tuple<const char*, Move, const char*> cases[] = {
      {"Skip the largest INT64", skip(Usual(kMax)), "11 - EOF row 0"},
      {"Skip the smallest INT64", skip(Usual(kMin)), "1 BOF - row 1"},
      {"Skip the largest LONG", skip(Usual(std::numeric_limits<int32_t>::max())), "11 - EOF row 0"},
      {"Skip the smallest LONG", skip(Usual(std::numeric_limits<int32_t>::min())), "1 BOF - row 1"},
      {"Skip the largest DWORD", skip(Usual(std::numeric_limits<uint32_t>::max())), "11 - EOF row 0"},
      {"Skip an INT64 step", skip(Usual(int64_t(2))), "5 - - row 5"},
      {"GoTo the largest INT64", goTo(Usual(kMax)), "11 BOF EOF row 0"},
      {"GoTo the smallest INT64", goTo(Usual(kMin)), "1 BOF EOF row 0"},
      {"GoTo a DWORD row", goTo(Usual(uint32_t(4))), "4 - - row 4"},
      {"GoTo an INT64 row", goTo(Usual(int64_t(4))), "4 - - row 4"},
      {"Move on by the largest INT64", family([](AdoRecordSet& r) { r.Move(Usual(kMax), 0); }),
       "11 BOF EOF row 0"},
      {"Move on by the smallest INT64", family([](AdoRecordSet& r) { r.Move(Usual(kMin), 0); }),
       "1 BOF EOF row 0"},
      {"Move from the start by the largest INT64", family([](AdoRecordSet& r) { r.Move(Usual(kMax), 1); }),
       "11 BOF EOF row 0"},
      {"Move from the end by the largest INT64", family([](AdoRecordSet& r) { r.Move(Usual(kMax), 2); }),
       "1 BOF EOF row 0"},
      {"Move from the end by the smallest INT64", family([](AdoRecordSet& r) { r.Move(Usual(kMin), 2); }),
       "11 BOF EOF row 0"},
      {"Move with the largest INT64 as start", family([](AdoRecordSet& r) { r.Move(1, Usual(kMax)); }),
       "3 - - row 3"},
  };
  auto rs = ten(kFree);
  for (const auto& [what, move, after] : cases) {
    SCOPED_TRACE(what);
    rs->GoTo(3);
    move(*rs);
    EXPECT_EQ(where(*rs), after);
  }
  // On a forward-only cursor a one-row step of any integer kind is accepted, but kMax is more than
  // one step, so it is refused and the cursor stays on row 2.
  auto forward = openRs(rowsSql("nav10"));
  EXPECT_TRUE(forward->Skip(Usual(int64_t(1)))) << "one step of any integer kind";
  EXPECT_FALSE(forward->Skip(Usual(kMax)));
  EXPECT_EQ(where(*forward), "2 - - row 2");
}

TEST_F(NavigationTest, AnEmptyResult) {
  // The table has columns but no rows, so every position is at once BoF and EoF.
  makeTable("navempty", "id INT, name VARCHAR(20)");
  auto rs = openRs(rowsSql("navempty"), kFree);
  auto c = client();
  rs->RegisterClient(Usual(c));
  // GoTop and GoBottom still return true on no rows, while GoTo and Skip return false. Every case
  // sends the before-move notification and an after-move one: 5 for GoTop, 4 for GoBottom and 3
  // for the rest, with Skip's count attached.
  const std::tuple<const char*, Move, bool, const char*> cases[] = {
      {"GoTop", goTop(), true, "2 5"},         {"GoBottom", goBottom(), true, "2 4"},
      {"GoTo 1", goTo(1), false, "2 3"},       {"Skip 1", skip(1), false, "2 3(1)"},
      {"Skip -1", skip(-1), false, "2 3(-1)"}, {"GoTo 0", goTo(0), false, "2 3"},
  };
  for (const auto& [what, move, result, heard] : cases) {
    SCOPED_TRACE(what);
    // The client's record is cleared before each case so a transcript holds one move only.
    c->forget();
    EXPECT_EQ(move(*rs), result);
    EXPECT_EQ(transcript(*c), heard);
    EXPECT_EQ(rs->RecNo(), 1);
    EXPECT_TRUE(rs->BoF());
    EXPECT_TRUE(rs->EoF());
    EXPECT_EQ(rs->RowBuffer().size(), 0u);
  }
}

TEST_F(NavigationTest, AClosedRecordSetMovesAsAnEmptyOne) {
  // The recordset is never opened, so it keeps a new recordset's forward-only type and GoTop is
  // refused.
  auto never = New<AdoRecordSet>();
  EXPECT_FALSE(never->GoTop()) << "forward-only, as a new recordset is";
  EXPECT_FALSE(never->Skip(1));
  never->MoveNext();
  EXPECT_EQ(never->RecNo(), 1);

  auto rs = five(kFree);
  rs->GoTo(3);
  // Once closed, the recordset behaves as an empty free cursor: unlike the never-opened one, GoTop
  // and GoBottom succeed while GoTo and Skip fail.
  rs->Close();
  EXPECT_TRUE(rs->GoTop());
  EXPECT_TRUE(rs->GoBottom());
  EXPECT_FALSE(rs->GoTo(1));
  EXPECT_FALSE(rs->Skip(1));
  EXPECT_FALSE(rs->Skip(-1));
  EXPECT_EQ(rs->RecNo(), 1);
  EXPECT_TRUE(rs->BoF() && rs->EoF());
  EXPECT_EQ(rs->State(), 0);
}

TEST_F(NavigationTest, NotificationsAroundEachMove) {
  struct Case {
    const char* what;
    int32_t from;
    Move move;
    const char* heard;
  };
  // GoTo 0 and GoTo past the end still notify "2 3". Skip 0 and Skip() report a step of 1. Move(2,
  // 0) reports a plain 3 as GoTo does, and Move with start 7 notifies no one.
  const Case cases[] = {
      {"GoTop", 3, goTop(), "2 5"},
      {"GoBottom", 3, goBottom(), "2 4"},
      {"GoTo", 1, goTo(3), "2 3"},
      {"GoTo 0", 3, goTo(0), "2 3"},
      {"GoTo after the end", 3, goTo(9), "2 3"},
      {"Skip 2", 1, skip(2), "2 3(2)"},
      {"Skip -1 on row 1", 1, skip(-1), "2 3(-1)"},
      {"Skip 1 on the last row", 5, skip(1), "2 3(1)"},
      {"Skip 0", 2, skip(0), "2 3(1)"},
      {"Skip without an argument", 2, skip({}), "2 3(1)"},
      {"MoveFirst", 3, family([](AdoRecordSet& r) { r.MoveFirst(); }), "2 5"},
      {"MoveLast", 3, family([](AdoRecordSet& r) { r.MoveLast(); }), "2 4"},
      {"MovePrevious", 3, family([](AdoRecordSet& r) { r.MovePrevious(); }), "2 3(-1)"},
      {"MoveNext", 3, family([](AdoRecordSet& r) { r.MoveNext(); }), "2 3(1)"},
      {"Move", 1, family([](AdoRecordSet& r) { r.Move(2, 0); }), "2 3"},
      {"Move with a start that does nothing", 1, family([](AdoRecordSet& r) { r.Move(2, 7); }), ""},
  };
  auto rs = five(kFree);
  // Both clients write into one shared journal, so the order between them can be checked as well
  // as each one's own transcript.
  std::vector<Heard> journal;
  auto a = client("A", &journal);
  auto b = client("B", &journal);
  ASSERT_TRUE(rs->RegisterClient(Usual(a)));
  ASSERT_TRUE(rs->RegisterClient(Usual(b)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs->GoTo(c.from);
    journal.clear();
    c.move(*rs);
    EXPECT_EQ(transcript(*a), c.heard);
    EXPECT_EQ(transcript(*b), c.heard);
  }
  rs->GoTo(1);
  journal.clear();
  rs->Skip(2);
  // Every client hears the before-move code before any client hears the after-move code.
  EXPECT_EQ(transcript(journal, true), "A:2 B:2 A:3(2) B:3(2)") << "each in registration order";
}

TEST_F(NavigationTest, AVetoStopsTheMoveAndTheClientsAfterIt) {
  auto rs = five(kFree);
  std::vector<Heard> journal;
  auto first = client("first", &journal);
  auto veto = client("veto", &journal);
  auto last = client("last", &journal);
  for (auto& c : {first, veto, last}) rs->RegisterClient(Usual(c));
  // A freshly opened recordset stands on row 1, so this first vetoed GoTo(2) leaves it there.
  veto->answer = false;
  rs->GoTo(2);  // vetoed too: the recordset still stands on row 1
  EXPECT_EQ(where(*rs), "1 - - row 1");
  veto->answer = true;
  ASSERT_TRUE(rs->GoTo(2));
  veto->answer = false;

  // Each of these moves is vetoed from row 2: first and veto hear code 2, last hears nothing, and
  // no after-move code is sent.
  const std::pair<const char*, Move> moves[] = {
      {"GoTop", goTop()},
      {"GoBottom", goBottom()},
      {"GoTo a row", goTo(4)},
      {"GoTo 0", goTo(0)},
      {"Skip 1", skip(1)},
      {"Skip -1", skip(-1)},
      {"Skip past the end", skip(9)},
      {"MoveNext", family([](AdoRecordSet& r) { r.MoveNext(); })},
      {"Move", family([](AdoRecordSet& r) { r.Move(1, 1); })},
  };
  for (const auto& [what, move] : moves) {
    SCOPED_TRACE(what);
    journal.clear();
    const bool result = move(*rs);
    // Move-family entries pass through the family wrapper, which always returns true, so their
    // result is not checked.
    if (!std::string(what).starts_with("Move")) {
      EXPECT_FALSE(result);
    }
    EXPECT_EQ(where(*rs), "2 - - row 2");
    EXPECT_EQ(transcript(journal, true), "first:2 veto:2");
  }

  // Once the veto client answers NIL, all three clients hear 2 and then 3(1), and the step reads
  // row 3.
  veto->answer = Usual();  // NIL is no veto
  journal.clear();
  EXPECT_TRUE(rs->Skip(1));
  EXPECT_EQ(where(*rs), "3 - - row 3") << "the next step reads the next row";
  EXPECT_EQ(transcript(journal, true), "first:2 veto:2 last:2 first:3(1) veto:3(1) last:3(1)");
}

TEST_F(NavigationTest, SuspendedNotificationsLetEveryMoveThrough) {
  auto rs = five(kFree);
  auto veto = client();
  veto->answer = false;
  rs->RegisterClient(Usual(veto));
  // SuspendNotification returns the suspension count; while it is 1, moves skip every client, so
  // the veto is never asked.
  EXPECT_EQ(rs->SuspendNotification(), 1);
  EXPECT_TRUE(rs->GoBottom());
  EXPECT_TRUE(rs->Skip(-2));
  rs->MoveFirst();
  EXPECT_EQ(where(*rs), "1 - - row 1");
  EXPECT_EQ(transcript(*veto), "");
  // After ResetNotification brings the count back to 0, the veto applies again: GoBottom is
  // refused and the client hears code 2.
  EXPECT_EQ(rs->ResetNotification(), 0);
  EXPECT_FALSE(rs->GoBottom());
  EXPECT_EQ(transcript(*veto), "2");
}

TEST_F(NavigationTest, ARuntimeErrorOfAClientAfterTheMoveIsCaughtIntoError) {
  struct Case {
    const char* what;
    Move move;
    int32_t code;
    bool result;
    const char* after;
    const char* heard;
  };
  // The code is the after-move notification of each move: 3 for GoTo and Skip, 5 for GoTop and 4
  // for GoBottom. The client raises while handling it, after the move has taken place.
  const Case cases[] = {
      {"GoTo", goTo(3), 3, true, "3 - - row 3", "failing:2 later:2 failing:3"},
      {"GoTo after the end", goTo(8), 3, false, "6 BOF EOF row 0", "failing:2 later:2 failing:3"},
      {"Skip", skip(1), 3, true, "2 - - row 2", "failing:2 later:2 failing:3(1)"},
      {"Skip -1 on row 1", skip(-1), 3, false, "1 BOF - row 1", "failing:2 later:2 failing:3(-1)"},
      {"GoTop", goTop(), 5, true, "1 - - row 1", "failing:2 later:2 failing:5"},
      {"GoBottom", goBottom(), 4, true, "5 - - row 5", "failing:2 later:2 failing:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens a fresh recordset, so Error cannot carry over from an earlier case.
    auto rs = five(kFree);
    std::vector<Heard> journal;
    auto failing = client("failing", &journal);
    auto later = client("later", &journal);
    rs->RegisterClient(Usual(failing));
    rs->RegisterClient(Usual(later));
    failing->raiseOn = c.code;
    // The result starts as the opposite of what is expected, so a call that throws before
    // assigning it fails the check.
    bool result = !c.result;
    EXPECT_NO_THROW(result = c.move(*rs));
    EXPECT_EQ(result, c.result) << "the result as it stood";
    EXPECT_EQ(where(*rs), c.after) << "the move itself took place";
    // The raised error object itself is kept in Error instead of being thrown, and "later" never
    // hears the after-move code.
    EXPECT_EQ(rs->Error().get(), failing->raised.get());
    EXPECT_EQ(errorOf(*rs), "a client failed");
    EXPECT_EQ(transcript(journal, true), c.heard) << "the after-move notification stops at the error";
  }
}

TEST_F(NavigationTest, ARuntimeErrorOfAClientBeforeTheMoveReachesTheCaller) {
  auto rs = five(kFree);
  std::vector<Heard> journal;
  auto failing = client("failing", &journal);
  auto later = client("later", &journal);
  rs->RegisterClient(Usual(failing));
  rs->RegisterClient(Usual(later));
  // When the error is raised during the before-move notification, it reaches the caller as a
  // RuntimeError, the move does not happen, "later" is not asked and Error stays empty.
  failing->raiseOn = AdoRecordSet::kNotifyBeforeMove;
  try {
    rs->GoTo(4);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.error().get(), failing->raised.get());
  }
  EXPECT_EQ(where(*rs), "1 - - row 1");
  EXPECT_EQ(transcript(journal, true), "failing:2");
  EXPECT_EQ(errorOf(*rs), "");
  // Once the client stops raising, moves go through as usual.
  failing->raiseOn.reset();
  EXPECT_TRUE(rs->Skip(1));
  EXPECT_EQ(where(*rs), "2 - - row 2");
}

// A row read always delivers the row at RecNo, whatever was fetched before.
TEST_F(NavigationTest, EveryReadDeliversTheRowAtRecNo) {
  struct Case {
    const char* what;
    int32_t cursor;
    std::vector<Move> moves;
    const char* after;
  };
  // __ReadRow(false) reads the current row again without seeking; block fetches count rows from
  // start through __Data and reports whether any came back.
  auto readRow = [](bool seek) { return [seek](AdoRecordSet& rs) { return rs.__ReadRow(seek); }; };
  auto block = [](int32_t start, uint32_t count) {
    return [start, count](AdoRecordSet& rs) {
      return rs.__Data(start, count, Array{Usual(1), Usual(2)}).size() > 0;
    };
  };
  // After GoTo 0 or -1 the recordset stands on row 1 with nothing buffered, so a single forward
  // step reads row 2. The block cases show that a block leaves RecNo just after its last row:
  // block(1,2) then Skip 1 ends on row 4, and GoTo 4, block(1,1), Skip 1 ends on row 3.
  const Case cases[] = {
      {"GoTo 0 then Skip 1", kFree, {goTo(3), goTo(0), skip(1)}, "2 - - row 2"},
      {"GoTo -1 then Skip", kFree, {goTo(4), goTo(-1), skip({})}, "2 - - row 2"},
      {"GoTo 0 then two steps", kFree, {goTo(5), goTo(0), skip(1), skip(1)}, "3 - - row 3"},
      {"GoTo 0 then MoveNext",
       kFree,
       {goTo(2), goTo(0), family([](AdoRecordSet& r) { r.MoveNext(); })},
       "2 - - row 2"},
      {"GoTo 0, Skip -1, Skip 1", kFree, {goTo(4), goTo(0), skip(-1), skip(1)}, "2 - - row 2"},
      {"after the end and back", kFree, {goTo(2), goTo(9), skip(-2), skip(1)}, "5 - - row 5"},
      {"a read without seek of the current row", kForward, {readRow(false), readRow(false)}, "1 - - row 1"},
      {"a step after reading the current row again",
       kForward,
       {readRow(false), skip(1), skip(1)},
       "3 - - row 3"},
      {"a short block from the current row", kForward, {block(1, 2), skip(1)}, "4 - - row 4"},
      {"a block from a later row", kForward, {block(3, 1), skip(1)}, "5 - - row 5"},
      {"a block from an earlier row", kFree, {goTo(4), block(1, 1), skip(1)}, "3 - - row 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rs = five(c.cursor);
    // The moves run in order on a fresh recordset per case; only the final position is checked.
    for (const Move& m : c.moves) m(*rs);
    EXPECT_EQ(where(*rs), c.after);
  }
}

TEST_F(NavigationTest, DataRightAfterGoToZeroGivesEveryRow) {
  auto rs = five(kFree);
  rs->GoTo(3);
  rs->GoTo(0);  // stands on row 1, both flags TRUE, nothing buffered
  ASSERT_EQ(rs->RowBuffer().size(), 0u);
  // With no buffered row after GoTo 0, Data delivers rows 1 to 5 and leaves the recordset past the
  // end; from there it delivers all five again.
  EXPECT_EQ(idsOf(rs->Data()), range(1, 5));
  EXPECT_EQ(where(*rs), "6 - EOF row 0");
  EXPECT_EQ(idsOf(rs->Data()), range(1, 5)) << "again, from after the end";

  rs->GoTo(0);
  // GoTo 0 sets EoF, so GetRows returns NIL, while Data reached by name still returns every row.
  EXPECT_TRUE(rs->GetRows().isNil()) << "GetRows asks EoF, which GoTo 0 sets";
  EXPECT_EQ(idsOf(Send(Usual(rs), "DATA")), range(1, 5));
}

TEST_F(NavigationTest, GetRowsAfterMovesInAnyOrder) {
  struct Case {
    const char* what;
    int32_t cursor;
    std::vector<Move> moves;
    std::vector<Usual> args;   // of GetRows
    std::vector<int32_t> ids;  // {-1}: NIL
  };
  // getRows and data are used as moves so that an earlier read can come before the moves under
  // test.
  auto getRows = [](AdoRecordSet& rs) { return !rs.GetRows().isNil(); };
  auto data = [](AdoRecordSet& rs) { return rs.Data().size() > 0; };
  // The first argument is a row count and the second an origin; -1 with 1 reads everything from
  // the start. Trace "steps back and forth": Skip 1, Skip 1, Skip -1 stands on row 2, and a count
  // of 50 returns rows 2 to 5. A count of 2 with three rows left returns NIL. A forward-only
  // cursor refuses the end origin, and refuses the start origin once it has stepped.
  const Case cases[] = {
      {"at the start", kFree, {}, {}, range(1, 5)},
      {"after GoTo", kFree, {goTo(3)}, {}, range(3, 5)},
      {"after GoBottom, GoTop and Skip", kFree, {goBottom(), goTop(), skip(2)}, {}, range(3, 5)},
      {"from the start after moving back", kFree, {goTo(4), skip(-2)}, {-1, 1}, range(1, 5)},
      {"from the end", kFree, {goTo(2)}, {-1, 2}, {5}},
      {"after GoTo 0 and a step", kFree, {goTo(3), goTo(0), skip(1)}, {}, range(2, 5)},
      {"after the end and back", kFree, {goTo(9), skip(-2)}, {}, range(4, 5)},
      {"after Data and a step", kFree, {data, goTop(), skip(1)}, {}, range(2, 5)},
      {"after GetRows and GoTo", kFree, {getRows, goTo(2)}, {}, range(2, 5)},
      {"steps back and forth", kFree, {skip(1), skip(1), skip(-1)}, {50}, range(2, 5)},
      {"exactly the rows left", kFree, {goTo(3)}, {3}, range(3, 5)},
      {"fewer rows than are left", kFree, {goTo(3)}, {2}, {-1}},
      {"forward-only after steps", kForward, {skip(1), skip(1)}, {}, range(3, 5)},
      {"forward-only from the start", kForward, {}, {-1, 1}, range(1, 5)},
      {"forward-only from the start after a step", kForward, {skip(1)}, {-1, 1}, {-1}},
      {"forward-only from the end", kForward, {}, {-1, 2}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rs = five(c.cursor);
    for (const Move& m : c.moves) m(*rs);
    // The position is recorded first so a refused GetRows can be shown to leave it alone.
    const std::string before = where(*rs);
    const Usual rows =
        rs->GetRows(c.args.size() > 0 ? c.args[0] : Usual(), c.args.size() > 1 ? c.args[1] : Usual());
    EXPECT_EQ(idsOf(rows), c.ids);
    if (rows.isNil()) {
      EXPECT_EQ(where(*rs), before) << "a refused GetRows leaves the position";
    } else {
      // A successful GetRows leaves the recordset past the end, so a second call returns NIL.
      EXPECT_EQ(where(*rs), "6 - EOF row 0");
      EXPECT_TRUE(rs->GetRows().isNil());
    }
  }
}

namespace {

// A subclass with its own class and C++ overrides of the moves, registering none of their
// names: the library may call them directly.
class OverridingRecordSet : public AdoRecordSet {
 public:
  static const ClassInfo& Class() {
    // The class info is built once on first use, with AdoRecordSet's class as parent and no
    // methods registered by name.
    static const ClassInfo& info =
        ClassBuilder<OverridingRecordSet>("TESTNAVOVERRIDINGRECORDSET", &AdoRecordSet::Class()).build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }

  // note always returns true, so the result comes from the base move; each call is recorded before
  // the base runs.
  bool GoTop() override { return note("GOTOP") && AdoRecordSet::GoTop(); }
  bool GoBottom() override { return note("GOBOTTOM") && AdoRecordSet::GoBottom(); }
  bool GoTo(const Usual& row) override {
    note("GOTO " + std::to_string(row.asLong()));
    // A row above limit is noted and then refused without calling the base, so the position does
    // not change.
    return row.asLong() <= limit && AdoRecordSet::GoTo(row);
  }
  bool Skip(const Usual& n) override {
    return note("SKIP " + std::to_string(n.asLong())) && AdoRecordSet::Skip(n);
  }

  bool note(std::string call) {
    calls.push_back(std::move(call));
    return true;
  }
  std::vector<std::string> calls;
  // At INT32_MAX nothing is refused, so only a test that lowers it sees a refusal.
  int32_t limit = INT32_MAX;  // GoTo refuses rows above it
};
// The registrar is a namespace-scope object, so the class is registered during static
// initialisation, before any test runs.
const ClassRegistrar overridingClass(OverridingRecordSet::Class);

// A subclass that registers the names with functions of its own and overrides nothing in C++:
// only a send by name reaches them.
class RegisteringRecordSet : public AdoRecordSet {
 public:
  static const ClassInfo& Class() {
    // Each registered method records its name and then calls the base move by qualified name, so
    // the call runs AdoRecordSet's version directly.
    static const ClassInfo& info =
        ClassBuilder<RegisteringRecordSet>("TESTNAVREGISTERINGRECORDSET", &AdoRecordSet::Class())
            .method("GOTOP",
                    [](RegisteringRecordSet& r) { return r.note("GOTOP") && r.AdoRecordSet::GoTop(); })
            .method("GOBOTTOM",
                    [](RegisteringRecordSet& r) { return r.note("GOBOTTOM") && r.AdoRecordSet::GoBottom(); })
            .method("GOTO",
                    [](RegisteringRecordSet& r, const Usual& row) {
                      r.note("GOTO " + std::to_string(row.asLong()));
                      return row.asLong() <= r.limit && r.AdoRecordSet::GoTo(row);
                    })
            .method("SKIP",
                    [](RegisteringRecordSet& r, const Usual& n) {
                      return r.note("SKIP " + std::to_string(n.asLong())) && r.AdoRecordSet::Skip(n);
                    })
            .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }

  bool note(std::string call) {
    calls.push_back(std::move(call));
    return true;
  }
  std::vector<std::string> calls;
  int32_t limit = INT32_MAX;
};
const ClassRegistrar registeringClass(RegisteringRecordSet::Class);

template <class R>
Ref<R> openSub(AdoConnection& conn, const std::string& sql, int32_t cursor) {
  // The subclass is opened on the fixture's connection with the given cursor type; State 1
  // confirms the open succeeded.
  auto rs = New<R>();
  rs->Open(Usual(sql), Usual(Ref<AdoConnection>(&conn)), Usual(cursor));
  EXPECT_EQ(rs->State(), 1);
  return rs;
}

}  // namespace

TEST_F(NavigationTest, TheMoveFamilyReachesOverridesOfTheMoves) {
  struct Case {
    const char* what;
    std::function<void(AdoRecordSet&)> call;
    const char* reached;
    int32_t row;  // from row 3 of 10
  };
  // Each entry expects exactly one noted call. Move(2, 2) from row 3 of 10 reaches GoTo with 10-2
  // = 8, while MoveFirst and MoveLast reach GoTop and GoBottom.
  const Case cases[] = {
      {"Move from the current row", [](AdoRecordSet& r) { r.Move(2, 0); }, "GOTO 5", 5},
      {"Move from the start", [](AdoRecordSet& r) { r.Move(2, 1); }, "GOTO 2", 2},
      {"Move from the end", [](AdoRecordSet& r) { r.Move(2, 2); }, "GOTO 8", 8},
      {"MoveFirst", [](AdoRecordSet& r) { r.MoveFirst(); }, "GOTOP", 1},
      {"MoveLast", [](AdoRecordSet& r) { r.MoveLast(); }, "GOBOTTOM", 10},
      {"MovePrevious", [](AdoRecordSet& r) { r.MovePrevious(); }, "SKIP -1", 2},
      {"MoveNext", [](AdoRecordSet& r) { r.MoveNext(); }, "SKIP 1", 4},
      {"Move by name",
       [](AdoRecordSet& r) {
         Send(r, "MOVE", {Usual(1), Usual(1)});
       },
       "GOTO 1", 1},
      {"MoveNext by name", [](AdoRecordSet& r) { Send(r, "MOVENEXT"); }, "SKIP 1", 4},
  };
  // The check is generic so the same cases run against both subclasses, each with its own calls
  // vector.
  auto check = [&](auto rs, std::vector<std::string>& calls) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The reset calls the base GoTo by qualified name, so it bypasses the C++ override and the
      // log is cleared right after.
      rs->AdoRecordSet::GoTo(3);
      calls.clear();
      c.call(*rs);
      EXPECT_EQ(calls, std::vector<std::string>{c.reached});
      EXPECT_EQ(rs->RecNo(), c.row);
      EXPECT_EQ(currentId(*rs), c.row);
    }
    // The override decides: one that refuses leaves the row where it was.
    rs->AdoRecordSet::GoTo(3);
    // With limit 6, Move(2, 2) asks for row 8; the override records the call, refuses the row, and
    // RecNo stays 3.
    rs->limit = 6;
    calls.clear();
    rs->Move(2, 2);
    EXPECT_EQ(calls, std::vector<std::string>{"GOTO 8"});
    EXPECT_EQ(rs->RecNo(), 3);
  };
  {
    SCOPED_TRACE("C++ overrides");
    auto rs = openSub<OverridingRecordSet>(*conn, rowsSql("nav10"), kFree);
    check(rs, rs->calls);
  }
  {
    SCOPED_TRACE("methods registered by name");
    auto rs = openSub<RegisteringRecordSet>(*conn, rowsSql("nav10"), kFree);
    check(rs, rs->calls);
  }
}

TEST_F(NavigationTest, OnAForwardOnlyCursorOnlyMoveNextReachesTheOverride) {
  auto rs = openSub<RegisteringRecordSet>(*conn, rowsSql("nav10"), kForward);
  // On a forward-only cursor these four are refused before any registered method runs, so nothing
  // is recorded.
  rs->Move(2, 0);
  rs->MoveFirst();
  rs->MoveLast();
  rs->MovePrevious();
  EXPECT_TRUE(rs->calls.empty());
  // MoveNext is the one member that reaches the registered SKIP, with a step of 1, moving to row
  // 2.
  rs->MoveNext();
  EXPECT_EQ(rs->calls, std::vector<std::string>{"SKIP 1"});
  EXPECT_EQ(currentId(*rs), 2);
}
