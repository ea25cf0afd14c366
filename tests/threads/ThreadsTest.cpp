// The process-wide parts of the library used from many threads at once. This program also runs
// under ThreadSanitizer (scripts/test.sh), so each test makes threads meet on shared state:
// the symbol table, object reference counts, the date format, the registry, the debug sink,
// connections, and the query log that connections share.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "values/AdoDateTime.h"

using namespace host;

namespace {

constexpr int kThreads = 8;

// Runs body(t) on kThreads threads and waits for them.
template <class F>
void onThreads(F body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& th : threads) th.join();
}

class Counted : public Object {
 public:
  static std::atomic<int> axits;
  void Axit() override { ++axits; }
};
std::atomic<int> Counted::axits{0};

}  // namespace

TEST(Threads, SymbolsInternedAtOnceAreOneSymbol) {
  std::vector<std::vector<Symbol>> kept(kThreads);
  onThreads([&kept](int t) {
    for (int i = 0; i < 2000; ++i) kept[std::size_t(t)].emplace_back("thread-sym-" + std::to_string(i));
  });
  for (const auto& symbols : kept)
    for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(symbols[i], kept[0][i]);
}

// Threads that make and drop the same short-lived names race the last release of an entry
// against new lookups of it; every symbol must still read its own name.
TEST(Threads, SymbolsComeAndGo) {
  std::atomic<int> wrong{0};
  onThreads([&wrong](int t) {
    for (int i = 0; i < 20000; ++i) {
      const std::string name = "CHURN_" + std::to_string((i + t) % 16);
      Symbol s(name);
      Usual u(s);
      Symbol back = u.asSymbol();
      if (back.text() != name || back != Symbol(name) || !Symbol().empty()) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Threads, AnObjectSharedByThreadsEndsOnce) {
  Counted::axits = 0;
  for (int round = 0; round < 50; ++round) {
    auto shared = New<Counted>();
    RegisterAxit(*shared);
    Usual value(shared);
    shared.reset();
    onThreads([value](int) {
      for (int i = 0; i < 200; ++i) {
        Usual copy = value;
        EXPECT_EQ(copy.asObject()->classInfo().name(), Symbol("OBJECT"));
      }
    });
  }
  EXPECT_EQ(Counted::axits.load(), 50);
}

// One thread switches the process-wide format while the others convert: fixed-format
// conversions never see it, and a conversion in the process-wide format sees one format whole.
TEST(Threads, DateFormatSwitchedWhileOthersConvert) {
  const std::string saved = GetDateFrmt();
  const Date day = Date::fromYMD(2024, 2, 29);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread switcher([&] {
    for (int i = 0; !done; ++i) SetDateFrmt(i % 2 ? "YYYY-MM-DD" : "DD.MM.YYYY");
  });
  onThreads([&](int) {
    for (int i = 0; i < 5000; ++i) {
      if (CToD("2024-02-29", DateFormat::iso()) != day) ++wrong;
      const std::string text = DToC(day);
      if (text != "2024-02-29" && text != "29.02.2024") ++wrong;
      const std::string format = GetDateFrmt();
      if (format != "YYYY-MM-DD" && format != "DD.MM.YYYY") ++wrong;
    }
  });
  done = true;
  switcher.join();
  SetDateFrmt(saved);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Threads, RegistryWrittenAndReadAtOnce) {
  RegistryClear();
  std::atomic<int> wrong{0};
  onThreads([&wrong](int t) {
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\ThreadTest" + std::to_string(t % 2);
    for (int i = 0; i < 2000; ++i) {
      RegistrySetString(key, "Value", std::to_string(i % 7));
      std::optional<RegistryKey> open = RegistryKey::Create(key);
      if (!open) {
        ++wrong;
        continue;
      }
      const std::optional<std::string> read = open->QueryString("value", 260);
      if (!read || read->size() != 1 || (*read)[0] < '0' || (*read)[0] > '6') ++wrong;
    }
  });
  RegistryClear();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Threads, DebugSinkReplacedWhileOthersWrite) {
  std::atomic<int> lines{0};
  onThreads([&lines](int t) {
    for (int i = 0; i < 2000; ++i) {
      if (t == 0 && i % 100 == 0) SetDebugSink([&lines](std::string_view) { ++lines; });
      DebugOut("line");
    }
  });
  SetDebugSink({});
  EXPECT_GT(lines.load(), 0);
}

// Arrays made on one thread and freed on another, by threads that come and go: each thread's
// spare arrays go with it (LeakSanitizer and ThreadSanitizer watch this).
TEST(Threads, ArraysMadeHereAndFreedThere) {
  for (int round = 0; round < 20; ++round) {
    std::vector<Array> made(kThreads);
    onThreads([&made](int t) {
      Array a{Usual(int32_t(t)), Usual("made")};
      for (int i = 0; i < 100; ++i) {
        Array scratch{Usual(int32_t(i)), Usual(a)};
        (void)scratch;
      }
      made[std::size_t(t)] = a;
    });
    onThreads([&made](int t) { made[std::size_t((t + 1) % kThreads)] = Array(); });
    for (const Array& a : made) EXPECT_EQ(a.size(), 0u);
  }
}

class ThreadsOnServer : public ConnectionTest {};

TEST_F(ThreadsOnServer, ConnectionsOnSeparateThreads) {
  std::atomic<int> failures{0};
  onThreads([&](int t) {
    auto c = New<AdoConnection>();
    for (int i = 0; i < 25; ++i) {
      c->Open(Usual(connectionString()));
      if (scalar(*c, "SELECT " + std::to_string(t * 1000 + i)) != std::to_string(t * 1000 + i)) ++failures;
      c->Close();
    }
  });
  EXPECT_EQ(failures.load(), 0);
}

// Recordsets loaded on one thread and read and closed on another, while every thread goes on
// loading the same names and new ones: the names a thread keeps from its recent loads are
// shared with recordsets that other threads let go.
TEST_F(ThreadsOnServer, RecordsetsLoadedHereAndClosedThere) {
  std::vector<std::vector<Ref<AdoRecordSet>>> handed(kThreads);
  std::atomic<int> wrong{0};
  auto statement = [](int t, int i) {
    return "SELECT 1 AS id, 'x' AS name, " + std::to_string(i) + " AS n" + std::to_string(t * 1000 + i % 10);
  };
  onThreads([&](int t) {
    auto c = New<AdoConnection>();
    c->Open(Usual(connectionString()));
    for (int i = 0; i < 100; ++i) {
      auto rs = New<AdoRecordSet>();
      rs->Open(Usual(statement(t, i)), Usual(c));
      wrong += rs->State() != 1 || rs->FieldPos(Usual("NAME")) != 2;
      if (i % 2) handed[std::size_t(t)].push_back(rs);
    }
    c->Destroy();
  });
  onThreads([&](int t) {
    const int from = (t + 1) % kThreads;
    int i = 1;
    for (const Ref<AdoRecordSet>& rs : handed[std::size_t(from)]) {
      wrong += rs->FieldPos(Usual("ID")) != 1 || rs->FieldSym(3) != Symbol("N" + std::to_string(from * 1000 + i % 10));
      rs->Close();
      i += 2;
    }
    handed[std::size_t(from)].clear();
  });
  EXPECT_EQ(wrong.load(), 0);
}

// A block's values end on whichever thread lets them go last: the strings and date-time objects
// of one row share an allocation, which the last of them to end frees, here on eight threads at
// once, each holding a different column of every row.
TEST_F(ThreadsOnServer, BlockValuesEndOnManyThreadsAtOnce) {
  constexpr int kRows = 300;
  auto c = New<AdoConnection>();
  c->Open(Usual(connectionString()));
  auto rs = New<AdoRecordSet>();
  rs->Open(Usual("SELECT seq, CONCAT('the name of row number ', seq) AS name,"
                 " TIMESTAMP'2001-02-03 04:05:06' + INTERVAL seq SECOND AS created,"
                 " CONCAT('a note long enough for the heap ', seq) AS note"
                 " FROM seq_1_to_" + std::to_string(kRows)),
           Usual(c));
  std::vector<std::vector<Usual>> held(kThreads);
  {
    const Array block = rs->Data();
    ASSERT_EQ(block.size(), std::size_t(kRows));
    for (int t = 0; t < kThreads; ++t)
      for (const Usual& row : block) held[std::size_t(t)].push_back(row.asArray()[std::size_t(1 + t % 3)]);
  }
  rs->Close();
  c->Destroy();
  std::atomic<int> wrong{0};
  onThreads([&](int t) {
    int seq = 1;
    for (Usual& v : held[std::size_t(t)]) {
      const std::string n = std::to_string(seq++);
      switch (t % 3) {
        case 0:
          wrong += v.asString() != "the name of row number " + n;
          break;
        case 1: {
          const int at = 4 * 3600 + 5 * 60 + 6 + seq - 1;
          char expected[32];
          std::snprintf(expected, sizeof expected, "2001-02-03 %02d:%02d:%02d", at / 3600, at / 60 % 60, at % 60);
          const auto* date = dynamic_cast<const AdoDateTime*>(v.asObject().get());
          wrong += !date || date->AsSQLString() != expected;
          break;
        }
        default:
          wrong += v.asString() != "a note long enough for the heap " + n;
      }
      v = Usual();
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

// Every connection of the process logs to one shared writer: no line is lost, cut or mixed
// with another, whatever the threads do at once.
TEST_F(ThreadsOnServer, ConnectionsLoggingAtOnceKeepEveryLineWhole) {
  char pattern[] = "/tmp/adomysql-threads.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string drive = pattern;
  setenv("ADOMYSQL_DRIVE_C", drive.c_str(), 1);
  constexpr int kStatements = 100;
  // A long statement, so that a line cut by another thread's write would show.
  const std::string padding(2000, 'p');
  std::atomic<int> failures{0};
  onThreads([&](int t) {
    auto c = New<AdoConnection>();
    c->Open(Usual(connectionString("LOG_QUERY=1")));
    if (c->State() != 1) ++failures;
    for (int i = 0; i < kStatements; ++i) {
      Array r = c->__Query("SELECT '" + std::to_string(t) + ":" + std::to_string(i) + ":" + padding + "'");
      mysql_free_result(static_cast<MYSQL_RES*>(r[0].asPtr()));
    }
    c->Destroy();
  });
  unsetenv("ADOMYSQL_DRIVE_C");
  ASSERT_EQ(failures.load(), 0);

  std::ifstream in(drive + "/MyQuery.log", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  std::filesystem::remove_all(drive);
  // Every line is one statement, whole: its prefix names it, the rest is exactly the padding.
  std::set<std::string> seen;
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "an unterminated last line";
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    const std::size_t cut = line.find(padding);
    ASSERT_NE(cut, std::string::npos) << line.substr(0, 60);
    EXPECT_EQ(line.substr(cut), padding + "'") << line.substr(0, 60);
    EXPECT_TRUE(seen.insert(line.substr(0, cut)).second) << "twice: " << line.substr(0, cut);
  }
  EXPECT_EQ(count, std::size_t(kThreads * kStatements));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kStatements; ++i)
      EXPECT_TRUE(seen.count("SELECT '" + std::to_string(t) + ":" + std::to_string(i) + ":"))
          << t << ":" << i;
}

namespace {

// How many rounds each thread of the busy-day test runs: ADOMYSQL_THREAD_ROUNDS for a longer or
// shorter run, else 2,000 (about 40 s for the eight threads under ThreadSanitizer).
int busyDayRounds() {
  const char* given = std::getenv("ADOMYSQL_THREAD_ROUNDS");
  const int n = given ? std::atoi(given) : 0;
  return n > 0 ? n : 2000;
}

// A result of every kind a thread reads: numbers with and without decimals, text, a date, a
// date-time and a NULL, three rows; the thread and round in the text make each logged line one
// of a kind.
std::string busyStatement(const char* what, int t, int round) {
  const std::string tag = std::string(what) + ":" + std::to_string(t) + ":" + std::to_string(round);
  std::string sql;
  for (int row = 1; row <= 3; ++row) {
    if (row > 1) sql += " UNION ALL ";
    sql += "SELECT " + std::to_string(row) + " AS id, '" + tag + "' AS tag, CAST(" + std::to_string(row) +
           ".50 AS DECIMAL(10,2)) AS price, DATE '2024-02-2" + std::to_string(row + 6) +
           "' AS d, TIMESTAMP '2024-02-2" + std::to_string(row + 6) + " 13:14:15' AS dt, NULL AS nothing";
  }
  return sql;
}

}  // namespace

// A busy day: every thread opens recordsets and data servers on its own logged connection, moves
// about them and reads every value by every means, while one more thread keeps switching the
// process-wide date format. The values are right whatever the format does; a date shown in the
// process-wide format is in one of the two formats whole; the shared query log has every
// statement once, each line whole.
TEST_F(ThreadsOnServer, RecordsetsAndServersOnEveryThreadWhileTheDateFormatChanges) {
  const int rounds = busyDayRounds();
  char pattern[] = "/tmp/adomysql-threads.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string drive = pattern;
  setenv("ADOMYSQL_DRIVE_C", drive.c_str(), 1);
  const std::string saved = GetDateFrmt();
  std::atomic<bool> done{false};
  std::thread switcher([&] {
    for (int i = 0; !done; ++i) SetDateFrmt(i % 2 ? "YYYY-MM-DD" : "DD.MM.YYYY");
  });
  std::atomic<int> wrong{0}, firstWrongLine{0};
  auto expect = [&](bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    ++wrong;
    int none = 0;
    firstWrongLine.compare_exchange_strong(none, line);
  };
  // Row r holds id r, price r.5 (decimals 2), date 2024-02-(26+r), date-time that date 13:14:15.
  auto rowRight = [&](const Array& values, int r, const std::string& tag) {
    const Date day = Date::fromYMD(2024, 2, 26 + r);
    expect(values.size() == 6 && values[0] == Usual(int32_t(r)) && values[1] == Usual(tag) &&
           values[2].asFloat() == r + 0.5 && values[3] == Usual(day) && values[5] == Usual(""));
    auto dt = values.size() == 6 ? dynamic_ref_cast<AdoDateTime>(values[4].asObject()) : Ref<AdoDateTime>();
    expect(dt && dt->DateVal() == day && dt->TimeString() == "13:14:15");
    if (dt) {
      const std::string shown = dt->AsString();  // the date in the process-wide format, and the time
      expect(shown == DateFormat("YYYY-MM-DD").format(day) + " 13:14:15" ||
             shown == DateFormat("DD.MM.YYYY").format(day) + " 13:14:15");
    }
  };
  auto fields = [](auto& source) {
    Array values;
    for (int32_t f = 1; f <= 6; ++f) values.push_back(source.FIELDGET(Usual(f)));
    return values;
  };

  onThreads([&](int t) {
    auto c = New<AdoConnection>();
    c->Open(Usual(connectionString("LOG_QUERY=1")));
    expect(c->State() == 1);
    for (int round = 0; round < rounds; ++round) {
      const std::string tag = "rs:" + std::to_string(t) + ":" + std::to_string(round);
      auto rs = New<AdoRecordSet>();
      rs->Open(Usual(busyStatement("rs", t, round)), Usual(c), Usual(int32_t(1)));
      expect(rs->State() == 1 && rs->RecordCount() == 3);
      for (int r : {2, 3, 1}) {
        rs->GoTo(Usual(int32_t(r)));
        rowRight(fields(*rs), r, tag);
      }
      rs->MoveLast();
      rs->MovePrevious();
      expect(rs->RecNo() == 2 && rs->FIELDGET(Usual("ID")) == Usual(int32_t(2)));
      const Usual rows = rs->GetRows();
      expect(rows.type() == UsualType::Array && rows.asArray().size() == 2);
      if (rows.type() == UsualType::Array)
        for (std::size_t i = 0; i < rows.asArray().size(); ++i) rowRight(rows.asArray()[i].asArray(), int(i) + 2, tag);
      const Array all = rs->Data();
      expect(all.size() == 3);
      for (std::size_t i = 0; i < all.size(); ++i) rowRight(all[i].asArray(), int(i) + 1, tag);
      expect(rs->EoF() && rs->FIELDGET(Usual("D")) == Usual(Date()));
      rs->Close();

      const std::string serverTag = "srv:" + std::to_string(t) + ":" + std::to_string(round);
      auto server = New<AdoServer>(Usual(busyStatement("srv", t, round)), Usual(c));
      int seen = 0;
      for (server->GoTop(); !server->EoF(); server->Skip()) rowRight(fields(*server), ++seen, serverTag);
      expect(seen == 3);
      server->GoTo(Usual(int32_t(2)));
      expect(server->RecNo() == 2 && DToC(server->FIELDGET(Usual("D")).asDate()).size() == 10);
      server->Close();
    }
    c->Destroy();
  });
  done = true;
  switcher.join();
  SetDateFrmt(saved);
  unsetenv("ADOMYSQL_DRIVE_C");
  EXPECT_EQ(wrong.load(), 0) << "first at line " << firstWrongLine.load();

  // Every statement of every thread logged once, each line whole.
  std::ifstream in(drive + "/MyQuery.log", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  std::filesystem::remove_all(drive);
  std::multiset<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "an unterminated last line";
    lines.insert(text.substr(at, end - at));
    at = end + 2;
  }
  std::multiset<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int round = 0; round < rounds; ++round)
      for (const char* what : {"rs", "srv"}) expected.insert(busyStatement(what, t, round));
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(lines == expected) << "a line cut, mixed, lost or twice";
}
