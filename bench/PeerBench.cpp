// The library beside the C++ client libraries an application would otherwise use, doing the same
// two jobs against a MariaDB server in the same run: the raw client library with conversions
// written by hand (the floor), SOCI 4 (MySQL backend), MySQL Connector/C++ 1.1 and adomysql.
// scripts/bench.sh starts a throwaway server and turns the runs into a table of ratios to raw.
//
// Jobs (bench/PeerTable.h holds the table and the statements):
//   Load/<side>   SELECT * FROM bench_peers_1m: 1,000,000 rows of eight columns, every value
//                 converted and folded into a checksum
//   Point/<side>  20,000 SELECT * FROM bench_peers_1m WHERE id = <n>, n from a fixed seed, each
//                 row read whole the same way
// Sides: Raw, Soci, CppConn, Ours (bench/PeerSide.h). One benchmark iteration is one whole
// batch, run by a function Job_Side_Batch of its own so that callgrind can count exactly that
// (--toggle-collect); connecting and a small warm-up come before it.
//
// Every side reports the checksum of what it read (counter "checksum", its low 52 bits) and the
// number of values (counter "values"); before measuring, the program runs every side over a
// part of both jobs and refuses to go on when their checksums differ.
//
// The server comes from the environment that `scripts/db-server.sh env` prints; the program
// loads its table when it is missing (a few seconds, from MariaDB's sequence engine).
//
// Environment:
//   ADOMYSQL_BENCH_ROWS        rows that Load reads (SELECT ... LIMIT n; default all)
//   ADOMYSQL_BENCH_STATEMENTS  statements of a Point batch (default 20,000)
//   ADOMYSQL_BENCH_MEMORY      1: each case also reports the growth of the process's peak
//                              resident size over the batch (counter "peak_bytes"); run one
//                              side per process for figures that mean something

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchServer.h"
#include "bench/PeerSide.h"
#include "bench/PeerTable.h"

namespace peers {

using SideMaker = std::unique_ptr<PeerSide> (*)();

int rows = kTableRows;
int statements = 20'000;
bool measureMemory = false;

// Before the measured batch, outside it: a few rows through the same paths.
constexpr int kWarmUpRows = 1'000;
constexpr int kWarmUpStatements = 100;
// The part of both jobs every side runs before anything is measured, to compare their sums:
// enough rows for a few hundred NULLs.
constexpr int kCrossCheckRows = 2'000;
constexpr int kCrossCheckStatements = 200;

// The batches -----------------------------------------------------------------------------------

#define ADOMYSQL_PEER_BATCHES(Peer)                                                                  \
  [[gnu::noipa]] void Load_##Peer##_Batch(PeerSide& side, const std::string& sql, Checksum& sum) {   \
    side.load(sql, sum);                                                                             \
  }                                                                                                  \
  [[gnu::noipa]] void Point_##Peer##_Batch(PeerSide& side, const std::vector<std::string>& sqls,    \
                                           Checksum& sum) {                                          \
    side.point(sqls, sum);                                                                           \
  }

ADOMYSQL_PEER_BATCHES(Raw)
ADOMYSQL_PEER_BATCHES(Soci)
ADOMYSQL_PEER_BATCHES(CppConn)
ADOMYSQL_PEER_BATCHES(Ours)

// The cases --------------------------------------------------------------------------------------

std::unique_ptr<PeerSide> connected(benchmark::State& state, SideMaker make) {
  if (!benchserver::server) {
    state.SkipWithError("no server: run scripts/bench.sh, or eval \"$(scripts/db-server.sh env)\" first");
    return nullptr;
  }
  std::unique_ptr<PeerSide> side = make();
  std::string failure;
  if (!side->connect(failure)) {
    state.SkipWithError(failure.c_str());
    return nullptr;
  }
  return side;
}

// One batch per iteration; the checksum, the values and, in memory mode, the peak growth reported.
template <class Input, class Warm>
void runCase(benchmark::State& state, SideMaker make, const Input& input, int64_t expectedValues,
             void (*batch)(PeerSide&, const Input&, Checksum&), Warm warmUp) {
  std::unique_ptr<PeerSide> side = connected(state, make);
  if (!side) return;
  try {
    warmUp(*side);
    Checksum sum;
    int64_t peakBefore = 0;
    for (auto _ : state) {
      sum = Checksum();
      if (measureMemory) peakBefore = benchserver::residentPeakBytes();
      batch(*side, input, sum);
    }
    if (measureMemory) state.counters["peak_bytes"] = double(benchserver::residentPeakBytes() - peakBefore);
    state.counters["checksum"] = sum.counterValue();
    state.counters["values"] = double(sum.values());
    if (sum.values() != expectedValues)
      state.SkipWithError(("expected " + std::to_string(expectedValues) + " values, got " +
                           std::to_string(sum.values()))
                              .c_str());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void runLoad(benchmark::State& state, SideMaker make, void (*batch)(PeerSide&, const std::string&, Checksum&)) {
  const std::string sql = loadStatement(rows);
  const std::string warmUp = loadStatement(kWarmUpRows);
  runCase(state, make, sql, int64_t(rows) * kColumns, batch, [&](PeerSide& side) {
    Checksum ignored;
    side.load(warmUp, ignored);
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}

void runPoint(benchmark::State& state, SideMaker make,
              void (*batch)(PeerSide&, const std::vector<std::string>&, Checksum&)) {
  const std::vector<std::string> sqls = pointStatements(statements);
  const std::vector<std::string> warmUp(sqls.begin(), sqls.begin() + std::min(statements, kWarmUpStatements));
  runCase(state, make, sqls, int64_t(statements) * kColumns, batch, [&](PeerSide& side) {
    Checksum ignored;
    side.point(warmUp, ignored);
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
}

// Every side's sums over the same part of both jobs; false, with every side's sum shown, when
// they are not all the same.
bool crossCheck() {
  struct Named {
    const char* name;
    SideMaker make;
  };
  const Named sides[] = {{"Raw", makeRawSide}, {"Soci", makeSociSide}, {"CppConn", makeCppConnSide},
                         {"Ours", makeOursSide}};
  const std::string load = loadStatement(kCrossCheckRows);
  const std::vector<std::string> point = pointStatements(kCrossCheckStatements);
  std::vector<std::pair<Checksum, Checksum>> sums;
  for (const Named& s : sides) {
    std::unique_ptr<PeerSide> side = s.make();
    std::string failure;
    if (!side->connect(failure)) {
      std::fprintf(stderr, "cross-check: %s: %s\n", s.name, failure.c_str());
      return false;
    }
    Checksum loadSum, pointSum;
    try {
      side->load(load, loadSum);
      side->point(point, pointSum);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cross-check: %s: %s\n", s.name, e.what());
      return false;
    }
    sums.emplace_back(loadSum, pointSum);
  }
  bool same = true;
  for (const auto& [loadSum, pointSum] : sums)
    same = same && loadSum.value() == sums[0].first.value() && loadSum.values() == sums[0].first.values() &&
           pointSum.value() == sums[0].second.value() && pointSum.values() == sums[0].second.values();
  if (!same)
    for (std::size_t i = 0; i < sums.size(); ++i)
      std::fprintf(stderr, "cross-check: %-8s load %016" PRIx64 " (%" PRId64 " values), point %016" PRIx64
                           " (%" PRId64 " values)\n",
                   sides[i].name, sums[i].first.value(), sums[i].first.values(), sums[i].second.value(),
                   sums[i].second.values());
  return same;
}

}  // namespace peers

namespace {

std::filesystem::path driveFolder;  // the library's drive C:, should anything write there

#define ADOMYSQL_PEER_CASES(Peer)                                                                     \
  void Load_##Peer(benchmark::State& state) {                                                        \
    peers::runLoad(state, peers::make##Peer##Side, peers::Load_##Peer##_Batch);                     \
  }                                                                                                   \
  void Point_##Peer(benchmark::State& state) {                                                       \
    peers::runPoint(state, peers::make##Peer##Side, peers::Point_##Peer##_Batch);                   \
  }                                                                                                   \
  BENCHMARK(Load_##Peer)->Name("Load/" #Peer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK(Point_##Peer)->Name("Point/" #Peer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

ADOMYSQL_PEER_CASES(Raw)
ADOMYSQL_PEER_CASES(Soci)
ADOMYSQL_PEER_CASES(CppConn)
ADOMYSQL_PEER_CASES(Ours)

bool setUp() {
  if (!benchserver::connect(driveFolder)) return false;
  benchserver::RawHandle raw;
  return raw.h && peers::ensureTable(raw.h);
}

}  // namespace

int main(int argc, char** argv) {
  peers::rows = std::min(benchserver::countFromEnv("ADOMYSQL_BENCH_ROWS", peers::rows, 100'000'000), peers::kTableRows);
  peers::statements = benchserver::countFromEnv("ADOMYSQL_BENCH_STATEMENTS", peers::statements, 10'000'000);
  peers::measureMemory = benchserver::env("ADOMYSQL_BENCH_MEMORY") == "1";
  return benchserver::runBenchmarks(
      argc, argv,
      {.setUp = setUp,
       .noServer = "ADOMYSQL_TEST_* unset, unreachable or the table not loaded",
       .crossCheck = peers::crossCheck,
       .disagree = "the programs disagree on the values they read",
       .tearDown = [] { benchserver::removeFolder(driveFolder); }});
}
