// The process-wide parts of the library used from many threads at once. This program also runs
// under ThreadSanitizer (scripts/test.sh), so each test makes threads meet on shared state:
// the symbol table, object reference counts, the date format, the registry, the debug sink,
// connections, and the query log that connections share.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/ConnectionFixture.h"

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
