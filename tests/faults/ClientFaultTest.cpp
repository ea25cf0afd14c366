// Every failure of the client library that a healthy server never causes, made to happen on the
// n-th call (ClientFaults) for each n that the operation reaches: what the library answers, what
// it records, where it leaves the recordset, and that the next call works again. The program
// runs under LeakSanitizer: a handle, result or row lost on a failure path fails it at exit.
//
// Each case runs its operation once per n, from 1 up, until the armed call is no longer reached
// (the operation then succeeds): the number of failing n is part of what is checked, so a call
// that the library stopped making, or one more it started making, shows.

#include <functional>
#include <string>
#include <vector>

#include "faults/ClientFaults.h"
#include "recordset/RecordSetFixture.h"

using namespace host;
using faults::Call;
using faults::ClientFaults;

namespace {

const std::string kCrLf = "\r\n";
const std::string kNoHandle =
    "Не могу создать дескриптор подключения !" + kCrLf + "Возможно, не хватает памяти.";
const std::string kOptionRefused = "Ошибка программиста: используется неизвестная опция для подключения.";
const std::string kOutOfMemory = "Error: 2008" + kCrLf + "MySQL client ran out of memory";
const std::string kNullHandle = "Ошибка программиста: нулевой дескриптор (не могу определить код ошибки).";
const std::string kBadFieldCount = "Ошибка программиста: неверно определено число полей.";
const std::string kBadRowCount = "Ошибка программиста: неверно определено число строк.";

// Disarms the seam whatever a test left armed.
class FaultTest : public RecordSetTest {
 protected:
  void TearDown() override { ClientFaults::Reset(); }

  // Runs `attempt(n)` with the n-th call of `call` failing, for n = 1, 2, ... until the call
  // is no longer reached; answers how many n failed. `setup` runs before the arming, so its
  // calls are not counted; `attempt` checks the failure; `healthy` checks the run in which
  // nothing failed, whatever it has to look at.
  static int everyN(Call call, const std::function<void()>& setup,
                    const std::function<void(int64_t n)>& attempt, const std::function<void()>& healthy) {
    for (int64_t n = 1; n < 100; ++n) {
      SCOPED_TRACE(std::string(ClientFaults::NameOf(call)) + " failing on call " + std::to_string(n));
      if (setup) setup();
      ClientFaults::FailOn(call, n);
      attempt(n);
      const bool fired = ClientFaults::Fired(call);
      ClientFaults::Reset();
      if (!fired) {
        healthy();
        return int(n - 1);
      }
    }
    ADD_FAILURE() << "the call never stopped failing";
    return -1;
  }
};

std::vector<std::string> descriptions(const AdoConnection& c) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= c.Errors()->Count(); ++i)
    out.push_back(IVarGet(c.Errors()->Item(Usual(i)), "DESCRIPTION").asString());
  return out;
}

}  // namespace

// Open with every option that reaches the client library set, each call of it failing in turn.
TEST_F(FaultTest, OpenAnswersEachClientLibraryFailureAndTheNextOpenWorks) {
  struct Case {
    Call call;
    int failures;  // how many calls of it one Open makes
    std::string recorded;
  };
  const Case cases[] = {
      {Call::Init, 1, kNoHandle},
      // Timeout, character set, local files (off). The statements of the connect are the
      // library's own, sent after the TLS check; reconnection is the library's own too.
      {Call::Options, 3, kOptionRefused},
      {Call::RealConnect, 1, kOutOfMemory},
  };
  for (const Case& c : cases) {
    auto connection = New<AdoConnection>();
    connection->IsolationLevel(4096);
    connection->ConnectionTimeout(7);
    connection->__Options(AdoConnection::kOptionCharset, Usual("latin1"));
    connection->__Options(AdoConnection::kOptionReconnect, Usual(int32_t(1)));
    const std::string text = connectionString("STMT=SET @at_connect = 'ran'");
    const int failures = everyN(
        c.call, {},
        [&](int64_t) {
          connection->Open(Usual(text));
          if (!ClientFaults::Fired(c.call)) return;
          EXPECT_EQ(connection->State(), 0);
          EXPECT_EQ(descriptions(*connection), std::vector<std::string>{c.recorded}) << "Open starts afresh";
          EXPECT_FALSE(connection->__IsOpen());
          EXPECT_EQ(connection->Errors()->Count(), 1) << "a closed connection is not pinged";
          EXPECT_EQ(connection->__Query("SELECT 1")[0].asPtr(), nullptr);
        },
        [&] {
          ASSERT_EQ(connection->State(), 1) << lastError(*connection);
          EXPECT_EQ(connection->Errors()->Count(), 0);
          EXPECT_EQ(scalar(*connection, "SELECT @at_connect"), "ran");
          EXPECT_EQ(scalar(*connection, "SELECT @@tx_isolation"), "READ-COMMITTED");
          EXPECT_EQ(scalar(*connection, "SELECT @@character_set_client"), "latin1");
        });
    EXPECT_EQ(failures, c.failures) << ClientFaults::NameOf(c.call);
  }
}

// Without a handle the client library cannot say what went wrong; the connection says so.
TEST_F(FaultTest, NoHandleAtAll) {
  auto connection = New<AdoConnection>();
  ClientFaults::FailOn(Call::Init, 1);
  connection->Open(Usual(connectionString()));
  ASSERT_TRUE(ClientFaults::Fired(Call::Init));
  connection->__ErrorMsg();
  EXPECT_EQ(descriptions(*connection), (std::vector<std::string>{kNoHandle, kNullHandle}));
  EXPECT_EQ(connection->Quote(Usual("x")), "");
  connection->Close();
  EXPECT_EQ(connection->State(), 0);
}

// A connection left holding the handle of a refused option or a failed connect gives it back
// at its end of life, and a failure in the middle of a later Open loses nothing either.
TEST_F(FaultTest, HandlesKeptByAFailedOpenAreGivenBack) {
  for (Call call : {Call::Options, Call::RealConnect}) {
    {
      auto dropped = New<AdoConnection>();
      dropped->ConnectionTimeout(3);
      ClientFaults::FailOn(call, 1);
      dropped->Open(Usual(connectionString()));
      EXPECT_TRUE(ClientFaults::Fired(call));
      EXPECT_EQ(dropped->State(), 0);
    }  // LeakSanitizer sees the handle if it is lost here
    auto destroyed = open();
    ClientFaults::FailOn(call, 1);
    destroyed->Open(Usual(connectionString()));  // closes the open link first
    EXPECT_EQ(destroyed->State(), 0);
    destroyed->Destroy();
  }
}

// The stored result cannot be taken: the statement answers nothing, the connection records the
// client library's error and stays in step with the server (the next statement is not out of
// sync). A CALL that fails on a later result keeps its first one.
TEST_F(FaultTest, AStoredResultThatCannotBeTaken) {
  run("DROP PROCEDURE IF EXISTS faults_two_results");
  run("CREATE PROCEDURE faults_two_results() BEGIN SELECT 1 AS a; SELECT 2 AS b; END");
  makeRows("t", 3);
  struct Case {
    std::string statement;
    bool recordSet;                 // through AdoRecordSet:Open, else through Execute
    std::vector<int32_t> rowsKept;  // per failing n: rows of the recordset made anyway, -1 none
  };
  const Case cases[] = {
      {rowsSql("t"), false, {-1}},
      {rowsSql("t"), true, {-1}},
      // The procedure's first result, its second, and the closing status after them.
      {"CALL faults_two_results()", false, {-1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    std::vector<int32_t> kept;
    everyN(
        Call::StoreResult, {},
        [&](int64_t) {
          Ref<Object> made;
          if (c.recordSet) {
            auto rs = New<AdoRecordSet>();
            rs->Open(Usual(c.statement), Usual(conn), Usual(int32_t(1)));
            if (rs->State() == 1) made = rs;
          } else {
            made = conn->Execute(c.statement);
          }
          if (!ClientFaults::Fired(Call::StoreResult)) return;
          auto rs = dynamic_ref_cast<AdoRecordSet>(made);
          kept.push_back(rs ? rs->RecordCount() : -1);
          EXPECT_EQ(descriptions(*conn), std::vector<std::string>{kOutOfMemory});
          EXPECT_EQ(conn->State(), 1);
          conn->Errors()->Clear();
          EXPECT_EQ(scalar(*conn, "SELECT 41 + 1"), "42") << "the link is in step";
        },
        [&] { EXPECT_EQ(conn->Errors()->Count(), 0) << lastError(*conn); });
    EXPECT_EQ(kept, c.rowsKept);
  }
  run("DROP PROCEDURE faults_two_results");
}

// A load whose field descriptions or first row cannot be read fails whole: closed, result freed,
// the reason on the recordset (not on the connection), and the next load works.
TEST_F(FaultTest, ALoadThatCannotReadItsFieldsOrFirstRow) {
  makeRows("t", 6);
  const std::string sql = "SELECT id, name, id * 2 AS twice FROM t ORDER BY id";
  struct Case {
    Call call;
    int failures;
    std::string recorded;
  };
  const Case cases[] = {
      {Call::FetchField, 3, kBadFieldCount},
      {Call::FetchRow, 1, kBadRowCount},
      {Call::FetchLengths, 1, kBadRowCount},
  };
  for (const Case& c : cases) {
    auto rs = New<AdoRecordSet>();
    auto client = this->client();
    const int failures = everyN(
        c.call, {},
        [&](int64_t) {
          rs->Open(Usual(sql), Usual(conn), Usual(int32_t(1)));
          if (!ClientFaults::Fired(c.call)) return;
          EXPECT_EQ(rs->State(), 0);
          EXPECT_EQ(errorOf(*rs), c.recorded);
          EXPECT_EQ(rs->ResultHandle(), nullptr);
          EXPECT_EQ(rs->FieldCount(), 0u);
          EXPECT_EQ(rs->RecordCount(), 0);
          EXPECT_TRUE(rs->EoF());
          EXPECT_EQ(rs->RowBuffer().size(), 0u);
          EXPECT_EQ(conn->Errors()->Count(), 0) << "the statement itself ran";
        },
        [&] {
          ASSERT_EQ(rs->State(), 1) << errorOf(*rs);
          EXPECT_EQ(errorOf(*rs), "");
          EXPECT_EQ(rs->RecordCount(), 6);
          EXPECT_EQ(rs->FIELDGET("TWICE").asLong(), 2);
        });
    EXPECT_EQ(failures, c.failures) << ClientFaults::NameOf(c.call);
    rs->Close();
  }
}

// A row, or its lengths, missing part-way through a move or a block read. Each case starts
// from a fresh recordset over six rows (IDs 1 to 6) and lists, for each failing n, the RecNo it
// must be left on: a move stands on its target with no row read; a block read stops on the row
// it could not read, or, when the block was read whole and only the row after it (read as the
// new current row) is missing, answers the block and stands there. The reason is on the
// recordset, the clients still hear the end of a move, and afterwards the recordset reads the
// right rows again.
TEST_F(FaultTest, ARowMissingPartWayThroughAMoveOrABlockRead) {
  makeRows("t", 6);
  struct Case {
    const char* operation;
    Call call;
    int32_t cursorType;
    std::function<void(AdoRecordSet&)> prepare;
    std::function<Usual(AdoRecordSet&)> run;
    bool block;  // answers rows (else a move's logic answer)
    // For n = 1, 2, ...: the RecNo left on and, for a block, the rows answered.
    std::vector<std::pair<int32_t, std::size_t>> stops;
  };
  auto none = [](AdoRecordSet&) {};
  auto skipForward = [](AdoRecordSet& rs) { return Usual(rs.Skip(1)); };
  auto goTo5 = [](AdoRecordSet& rs) { return Usual(rs.GoTo(5)); };
  auto goBottom = [](AdoRecordSet& rs) { return Usual(rs.GoBottom()); };
  auto skipBack = [](AdoRecordSet& rs) { return Usual(rs.Skip(-1)); };
  auto toRow3 = [](AdoRecordSet& rs) { rs.GoTo(3); };
  auto toRow2 = [](AdoRecordSet& rs) { rs.Skip(1); };
  auto data = [](AdoRecordSet& rs) { return Usual(rs.Data()); };
  auto getRows = [](AdoRecordSet& rs) { return rs.GetRows(); };
  auto block4and5 = [](AdoRecordSet& rs) {
    return Usual(rs.__Data(4, 2, Array{Usual(int32_t(1)), Usual(int32_t(2))}));
  };
  const Case cases[] = {
      // Forward-only: one step on reads the next row without positioning.
      {"Skip(1), forward-only", Call::FetchRow, 0, none, skipForward, false, {{2, 0}}},
      {"Skip(1), forward-only", Call::FetchLengths, 0, none, skipForward, false, {{2, 0}}},
      // A jump walks the rows not seen yet, noting where each starts, then reads its row.
      {"GoTo(5)", Call::FetchRow, 1, none, goTo5, false, {{5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}}},
      {"GoTo(5)", Call::FetchLengths, 1, none, goTo5, false, {{5, 0}}},
      {"GoBottom",
       Call::FetchRow,
       1,
       none,
       goBottom,
       false,
       {{6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}}},
      {"GoBottom", Call::FetchLengths, 1, none, goBottom, false, {{6, 0}}},
      // Back to a row seen before: a seek and one read.
      {"Skip(-1) from row 3", Call::FetchRow, 1, toRow3, skipBack, false, {{2, 0}}},
      {"Skip(-1) from row 3", Call::FetchLengths, 1, toRow3, skipBack, false, {{2, 0}}},
      // Blocks: the first row from the current one, then a read per row.
      {"Data", Call::FetchRow, 1, none, data, true, {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
      {"Data", Call::FetchLengths, 1, none, data, true, {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
      {"GetRows from row 2", Call::FetchRow, 1, toRow2, getRows, true, {{3, 0}, {4, 0}, {5, 0}, {6, 0}}},
      {"GetRows from row 2", Call::FetchLengths, 1, toRow2, getRows, true, {{3, 0}, {4, 0}, {5, 0}, {6, 0}}},
      // A block elsewhere: the walk to it, its two rows, then row 6 as the current row.
      {"__Data(4, 2)",
       Call::FetchRow,
       1,
       none,
       block4and5,
       true,
       {{4, 0}, {4, 0}, {4, 0}, {4, 0}, {5, 0}, {6, 2}}},
      {"__Data(4, 2)", Call::FetchLengths, 1, none, block4and5, true, {{4, 0}, {5, 0}, {6, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Ref<AdoRecordSet> rs;
    Ref<rstest::RecordingClient> heard;
    std::vector<std::pair<int32_t, std::size_t>> stops;
    everyN(
        c.call,
        [&] {
          rs = openRs(rowsSql("t"), Usual(c.cursorType));
          c.prepare(*rs);
          heard = client();
          rs->RegisterClient(Usual(heard));
        },
        [&](int64_t) {
          const Usual answer = c.run(*rs);
          if (!ClientFaults::Fired(c.call)) return;
          const bool rows = answer.type() == UsualType::Array;
          stops.emplace_back(rs->RecNo(), rows ? answer.asArray().size() : 0);
          EXPECT_EQ(errorOf(*rs), kBadRowCount);
          EXPECT_EQ(rs->RowBuffer().size(), 0u);
          EXPECT_EQ(rs->State(), 1);
          if (c.block) {
            EXPECT_TRUE(rows);
            EXPECT_EQ(rstest::transcript(*heard), "");
          } else {
            EXPECT_TRUE(answer == Usual(false));
            const std::vector<int32_t> codes = heard->codes();
            EXPECT_EQ(codes.size(), 2u) << "told before and after the move";
            EXPECT_EQ(codes.empty() ? -1 : codes.front(), AdoRecordSet::kNotifyBeforeMove);
          }
          // Read again, the rows are the right ones: the failed read left no stale cursor.
          if (c.cursorType == 0) {
            const int32_t next = rs->RecNo() + 1;
            EXPECT_TRUE(rs->Skip(1));
            EXPECT_EQ(currentId(*rs), next);
          } else {
            EXPECT_TRUE(rs->GoTo(2));
            EXPECT_EQ(currentId(*rs), 2);
            EXPECT_EQ(idsOf(rs->Data()), range(1, 6));
            EXPECT_TRUE(rs->GoTo(5));
            EXPECT_EQ(currentId(*rs), 5);
          }
        },
        [&] { EXPECT_EQ(errorOf(*rs), "") << "nothing failed"; });
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(conn->Errors()->Count(), 0) << lastError(*conn);
  }
}
