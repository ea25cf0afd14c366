// The recordset against a MariaDB server: a result of 1,000,000 rows of eight columns read whole
// and converted, walked row by row, and moved about at random, each beside a plain program
// written directly on the client library, in the same run. scripts/bench.sh starts a throwaway
// server and turns the runs into ratios.
//
// The server comes from the environment that `scripts/db-server.sh env` prints, as for
// bench_connection. The program loads its two tables itself when they are missing (a few
// seconds, from MariaDB's sequence engine): bench_recordset_1m with 1,000,000 rows and
// bench_recordset_1k with 1,000 rows of the same shape, INT, VARCHAR(40), DECIMAL(10,2), INT,
// DOUBLE, DATETIME, DATE and VARCHAR(100) with every tenth value NULL. Before measuring, it
// compares what the library and the plain program make of the small table, value by value: a
// plain side that converts less than ours, or differently, would make the ratios meaningless.
//
// Cases (one benchmark iteration is one whole batch, run by a function Case_Side_Batch of its
// own, so that callgrind can count exactly that function with --toggle-collect; noipa keeps the
// compiler from inlining it or folding two identical ones into one):
//   Data/Ours          Open (SELECT * FROM bench_recordset_1m, cursor type 1), Data(), drop both
//   Data/PlainParse    the query, the stored result fetched, every value converted and dropped
//   Data/PlainVariant  the same, every value kept as a std::variant in a vector of rows
//   Walk/Ours          Open, then FIELDGET of every field by number and Skip, up to EoF
//   Walk/Plain         the query, the stored result fetched, every value converted and dropped
//   GoTo/Rows1M        100,000 GoTo to random rows of an open 1,000,000-row recordset
//   GoTo/Rows1k        the same on the 1,000-row recordset
//
// Environment:
//   ADOMYSQL_BENCH_ROWS    rows that Data and Walk read (SELECT ... LIMIT n; default all)
//   ADOMYSQL_BENCH_GOTOS   GoTo calls per batch (default 100,000)
//   ADOMYSQL_BENCH_MEMORY  1: Data also reports the process's peak memory growth over the batch
//                          (VmHWM) and the live heap the converted block holds (mallinfo2); run
//                          one side per process for figures that mean something

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "bench/BenchServer.h"
#include "connection/AdoConnection.h"
#include "host/Host.h"
#include "host/Pack.h"
#include "recordset/AdoRecordSet.h"
#include "values/AdoDateTime.h"

namespace {

using namespace benchserver;

std::filesystem::path driveFolder;  // the library's drive C:, should anything write there

constexpr int kLargeRows = 1'000'000;
constexpr int kSmallRows = 1'000;
constexpr int kFields = 8;
constexpr const char* kLargeTable = "bench_recordset_1m";
constexpr const char* kSmallTable = "bench_recordset_1k";
// Kept in the tables' comment: a table of an older shape is loaded again.
constexpr const char* kTableVersion = "adomysql recordset bench 1";

int rows = kLargeRows;  // read by Data and Walk
int gotos = 100'000;
bool measureMemory = false;

// Raw handles --------------------------------------------------------------------------------

// The tables ----------------------------------------------------------------------------------

// Eight columns of the kinds an application reads most; the texts vary in length (names 12 to
// 35 bytes, notes 20 to 97), and every tenth note is NULL. MyISAM: the server reads the file
// through the page cache, which keeps its part of each batch short and steady.
std::string createStatement(const char* table) {
  return std::string("CREATE TABLE ") + table +
         " (id INT NOT NULL, name VARCHAR(40) NOT NULL, price DECIMAL(10,2) NOT NULL, qty INT NOT NULL,"
         " ratio DOUBLE NOT NULL, created DATETIME NOT NULL, day DATE NOT NULL, note VARCHAR(100) NULL)"
         " ENGINE=MyISAM COMMENT='" +
         kTableVersion + "'";
}

std::string fillStatement(const char* table, int n) {
  return std::string("INSERT INTO ") + table +
         " SELECT seq,"
         " CONCAT('customer ', seq, ' ', LEFT('abcdefghijklmnopqrstuvwxyz', seq % 20)),"
         " ((seq * 37) % 10000000) / 100,"
         " CAST(seq % 2001 AS SIGNED) - 1000,"
         " seq / 7e0,"
         " TIMESTAMPADD(SECOND, seq * 97, '2000-01-01 00:00:00'),"
         " DATE_ADD('1950-01-01', INTERVAL seq % 30000 DAY),"
         " IF(seq % 10 = 0, NULL, LEFT(CONCAT('note ', seq, ': ', REPEAT('lorem ipsum ', 1 + seq % 7)), 100))"
         " FROM seq_1_to_" +
         std::to_string(n);
}

// Loads the table unless it holds the right rows already (a MyISAM count costs nothing).
bool ensureTable(MYSQL* h, const char* table, int n) {
  const std::string where = std::string(" WHERE table_schema = DATABASE() AND table_name = '") + table + "'";
  const auto comment = rawFirstValue(h, "SELECT table_comment FROM information_schema.tables" + where);
  if (comment && *comment == kTableVersion) {
    const auto count = rawFirstValue(h, std::string("SELECT COUNT(*) FROM ") + table);
    if (count && *count == std::to_string(n)) return true;
  }
  std::fprintf(stderr, "loading %d rows into %s ... ", n, table);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = rawRun(h, std::string("DROP TABLE IF EXISTS ") + table) &&
                  rawRun(h, createStatement(table)) && rawRun(h, fillStatement(table, n));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, ok ? "%.1f s\n" : "failed\n", took.count());
  return ok;
}

std::string largeSelect() {
  std::string sql = std::string("SELECT * FROM ") + kLargeTable;
  if (rows < kLargeRows) sql += " LIMIT " + std::to_string(rows);
  return sql;
}

std::string smallSelect() { return std::string("SELECT * FROM ") + kSmallTable; }

// The plain program's conversions ----------------------------------------------------------------

// What the plain program makes of each column, from the column's type.
enum class Kind : uint8_t { Integer, Real, Day, Stamp, Text };

Kind kindOf(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return Kind::Integer;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return Kind::Real;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return Kind::Day;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return Kind::Stamp;
    default:
      return Kind::Text;
  }
}

std::vector<Kind> kindsOf(MYSQL_RES* r) {
  std::vector<Kind> kinds;
  const unsigned n = mysql_num_fields(r);
  const MYSQL_FIELD* fields = mysql_fetch_fields(r);
  for (unsigned i = 0; i < n; ++i) kinds.push_back(kindOf(fields[i].type));
  return kinds;
}

struct Day {
  int32_t number;
};
struct Stamp {
  int32_t day;
  int32_t seconds;
};

// Every value of one row, converted by its column's kind and handed to the sink; NULL is a value
// of its own.
template <class Sink>
inline void convertRow(MYSQL_ROW row, const unsigned long* lengths, const std::vector<Kind>& kinds,
                       Sink& sink) {
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const char* p = row[i];
    const std::size_t n = lengths[i];
    if (!p) {
      sink.null();
      continue;
    }
    switch (kinds[i]) {
      case Kind::Integer: {
        int64_t v = 0;
        std::from_chars(p, p + n, v);
        sink.integer(v);
        break;
      }
      case Kind::Real: {
        double v = 0;
        std::from_chars(p, p + n, v);
        sink.real(v);
        break;
      }
      case Kind::Day:
        sink.day(Day{isoDayNumber(p, n)});
        break;
      case Kind::Stamp:
        sink.stamp(Stamp{isoDayNumber(p, n), isoSecondOfDay(p, n)});
        break;
      case Kind::Text:
        sink.text(std::string_view(p, n));
        break;
    }
  }
}

// Converts and drops: strings are copied into strings of their own, then let go.
struct DiscardSink {
  int64_t sum = 0;
  double realSum = 0;
  void null() {}
  void integer(int64_t v) { sum += v; }
  void real(double v) { realSum += v; }
  void day(Day d) { sum += d.number; }
  void stamp(Stamp s) { sum += s.day + s.seconds; }
  void text(std::string_view s) {
    std::string copy(s);
    benchmark::DoNotOptimize(copy);
    sum += int64_t(copy.size());
  }
};

// Keeps every value, each in a cell of its own.
using Cell = std::variant<std::monostate, int64_t, double, std::string, Day, Stamp>;
using Row = std::vector<Cell>;

struct KeepSink {
  Row* row = nullptr;
  void null() { row->emplace_back(); }
  void integer(int64_t v) { row->emplace_back(v); }
  void real(double v) { row->emplace_back(v); }
  void day(Day d) { row->emplace_back(d); }
  void stamp(Stamp s) { row->emplace_back(s); }
  void text(std::string_view s) { row->emplace_back(std::in_place_type<std::string>, s); }
};

// Runs the statement and converts every value of its stored result into the sink; the number of
// values, or -1 when the statement failed.
template <class Sink>
int64_t plainConvertAll(MYSQL* h, const std::string& sql, Sink& sink) {
  if (mysql_real_query(h, sql.data(), sql.size()) != 0) return -1;
  MYSQL_RES* r = mysql_store_result(h);
  if (!r) return -1;
  const std::vector<Kind> kinds = kindsOf(r);
  int64_t values = 0;
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    convertRow(row, mysql_fetch_lengths(r), kinds, sink);
    values += int64_t(kinds.size());
  }
  mysql_free_result(r);
  return values;
}

// Memory ------------------------------------------------------------------------------------------

// Bytes the allocator has handed out and not taken back (small blocks and mapped ones).
std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// What a batch learns of the block it converts, taken with the stored result held: the live
// heap just before and just after the block is built, the peak resident size then, and what its
// strings and objects cost. Those last two are measured by making as many again, of the same
// lengths, the way each side makes them (host strings and TextToAdoDateTime in a pack per row;
// a std::string), and are therefore what such values cost, not an inventory of the block.
struct BlockProbe {
  std::size_t heapBefore = 0, heapAfter = 0;
  int64_t hwmAfter = 0;
  int64_t strings = 0, stringBytes = 0, stringHeap = 0, objects = 0, objectHeap = 0;

  void before() { heapBefore = heapInUse(); }
  void after() {
    heapAfter = heapInUse();
    hwmAfter = residentPeakBytes();
  }
};

// The heap that the given texts take when each is made a Value of its own; the container's own
// storage left out.
template <class Value, class Texts>
int64_t heapOfCopies(const Texts& texts) {
  std::vector<Value> copies;
  copies.reserve(texts.size());
  const std::size_t before = heapInUse();
  for (std::string_view text : texts) copies.emplace_back(text);
  return int64_t(heapInUse()) - int64_t(before);
}

// The block makes each row's long strings and AdoDateTime objects in one pack (host/Pack.h):
// they are made again so, the strings alone first, then strings and objects together; the
// objects' share is the difference.
void probeBlock(BlockProbe& probe, const host::Array& block) {
  probe.after();
  struct RowBodies {
    std::vector<std::string_view> texts;
    int objects = 0;
  };
  std::vector<RowBodies> rows;
  rows.reserve(block.size());
  for (const host::Usual& row : block) {
    RowBodies& bodies = rows.emplace_back();
    for (const host::Usual& value : row.asArray()) {
      if (value.isString()) {
        ++probe.strings;
        probe.stringBytes += int64_t(value.asStringView().size());
        bodies.texts.push_back(value.asStringView());
      }
      if (value.objectBorrowed()) ++bodies.objects;
    }
    probe.objects += bodies.objects;
  }
  auto heapOfRows = [&](bool withObjects) {
    std::vector<host::Usual> copies;
    copies.reserve(std::size_t(probe.strings + probe.objects));
    const std::size_t before = heapInUse();
    for (const RowBodies& bodies : rows) {
      std::size_t room = withObjects ? std::size_t(bodies.objects) * AdoDateTimePackRoom() : 0;
      for (std::string_view text : bodies.texts) room += host::Usual::PackRoom(text.size());
      host::Pack pack(room);
      for (std::string_view text : bodies.texts) copies.emplace_back(text, pack);
      for (int i = 0; withObjects && i < bodies.objects; ++i)
        copies.emplace_back(TextToAdoDateTime("2000-01-01 00:01:37", pack));
    }
    return int64_t(heapInUse()) - int64_t(before);
  };
  probe.stringHeap = heapOfRows(false);
  probe.objectHeap = heapOfRows(true) - probe.stringHeap;
}

void probeBlock(BlockProbe& probe, const std::vector<Row>& table) {
  probe.after();
  std::vector<std::string_view> texts;
  for (const Row& cells : table)
    for (const Cell& cell : cells) {
      if (const auto* s = std::get_if<std::string>(&cell)) {
        ++probe.strings;
        probe.stringBytes += int64_t(s->size());
        texts.push_back(*s);
      }
    }
  // A std::string in a cell holds up to 15 bytes in place: only longer ones cost heap.
  probe.stringHeap = heapOfCopies<std::string>(texts);
}

// The whole result kept as rows of cells; the stored result freed once the rows are made.
std::vector<Row> plainTable(MYSQL* h, const std::string& sql, BlockProbe* probe) {
  std::vector<Row> table;
  if (mysql_real_query(h, sql.data(), sql.size()) != 0) return table;
  MYSQL_RES* r = mysql_store_result(h);
  if (!r) return table;
  const std::vector<Kind> kinds = kindsOf(r);
  if (probe) probe->before();
  table.reserve(mysql_num_rows(r));
  KeepSink sink;
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    sink.row = &table.emplace_back();
    sink.row->reserve(kinds.size());
    convertRow(row, mysql_fetch_lengths(r), kinds, sink);
  }
  if (probe) probeBlock(*probe, table);
  mysql_free_result(r);
  return table;
}

// The library ---------------------------------------------------------------------------------

std::string errorText(const host::Ref<host::Object>& error) {
  auto e = host::dynamic_ref_cast<host::Error>(error);
  return e ? e->Description : std::string("no error recorded");
}

host::Ref<AdoConnection> ourConnection(std::string& failure) {
  auto c = host::New<AdoConnection>();
  c->Open(host::Usual("SERVER=localhost;DATABASE=" + server->database), host::Usual(server->user),
          host::Usual(server->password));
  if (c->State() != 1) {
    failure = "Open: " + errorText(c->Error());
    return {};
  }
  return c;
}

// A recordset open on the statement with a free cursor (type 1), or null.
host::Ref<AdoRecordSet> ourOpen(const host::Usual& connection, const host::Usual& sql) {
  auto rs = host::New<AdoRecordSet>();
  rs->Open(sql, connection, host::Usual(int32_t(1)));
  if (rs->State() != 1) return {};
  return rs;
}

// Why a recordset did not open: its own error, else the connection's.
std::string openFailure(const host::Usual& sql, AdoConnection& c) {
  auto rs = host::New<AdoRecordSet>();
  rs->Open(sql, host::Usual(host::Ref<AdoConnection>(&c)), host::Usual(int32_t(1)));
  if (rs->State() == 1) return "the recordset opened the second time";
  return "the recordset does not open: " + (rs->Error() ? errorText(rs->Error()) : errorText(c.Error()));
}

bool ready(benchmark::State& state) {
  if (server) return true;
  state.SkipWithError("no server: run scripts/bench.sh, or eval \"$(scripts/db-server.sh env)\" first");
  return false;
}

// The warm-up before the measured batches reads a few rows through the same paths, outside the
// batch functions (a whole warm-up batch would double the run).
constexpr int kWarmUpRows = 1000;

std::string warmUpSelect() {
  return std::string("SELECT * FROM ") + kLargeTable + " LIMIT " + std::to_string(kWarmUpRows);
}

// Data: every value converted and kept ------------------------------------------------------------

// The number of values in the block, or -1.
[[gnu::noipa]] int64_t Data_Ours_Batch(const host::Usual& connection, const host::Usual& sql,
                                       BlockProbe* probe) {
  auto rs = ourOpen(connection, sql);
  if (!rs) return -1;
  if (probe) probe->before();
  host::Array block = rs->Data();
  if (probe) probeBlock(*probe, block);
  // The stored result goes first, then the block, as on the plain side: the allocator's work on
  // freeing depends on the order.
  rs = {};
  return int64_t(block.size()) * (block.empty() ? 0 : int64_t(block[0].asArray().size()));
}

[[gnu::noipa]] int64_t Data_PlainParse_Batch(MYSQL* h, const std::string& sql) {
  DiscardSink sink;
  const int64_t values = plainConvertAll(h, sql, sink);
  benchmark::DoNotOptimize(sink);
  return values;
}

[[gnu::noipa]] int64_t Data_PlainVariant_Batch(MYSQL* h, const std::string& sql, BlockProbe* probe) {
  const std::vector<Row> table = plainTable(h, sql, probe);
  return int64_t(table.size()) * (table.empty() ? 0 : int64_t(table[0].size()));
}

// In memory mode: the process's peak resident growth over the batch (up to the moment the block
// is complete, when there is one) and the heap the block holds.
struct MemoryReport {
  int64_t hwmBefore = 0;
  BlockProbe probe;

  BlockProbe* start() {
    if (!measureMemory) return nullptr;
    hwmBefore = residentPeakBytes();
    return &probe;
  }
  void finish(benchmark::State& state, int64_t values) {
    if (!measureMemory) return;
    const int64_t hwm = probe.hwmAfter ? probe.hwmAfter : residentPeakBytes();
    const double block = double(probe.heapAfter) - double(probe.heapBefore);
    state.counters["peak_bytes"] = double(hwm - hwmBefore);
    state.counters["block_bytes"] = block;
    state.counters["values"] = double(values);
    state.counters["strings"] = double(probe.strings);
    state.counters["string_bytes"] = double(probe.stringBytes);
    state.counters["string_heap_bytes"] = double(probe.stringHeap);
    state.counters["objects"] = double(probe.objects);
    state.counters["object_heap_bytes"] = double(probe.objectHeap);
  }
};

void checkValues(benchmark::State& state, int64_t values) {
  if (!state.error_occurred() && values != int64_t(rows) * kFields)
    state.SkipWithError(
        ("expected " + std::to_string(int64_t(rows) * kFields) + " values, got " + std::to_string(values))
            .c_str());
}

void Data_Ours(benchmark::State& state) {
  if (!ready(state)) return;
  std::string failure;
  auto c = ourConnection(failure);
  if (!c) return state.SkipWithError(failure.c_str());
  const host::Usual connection(c);
  benchmark::DoNotOptimize(Data_Ours_Batch(connection, host::Usual(warmUpSelect()), nullptr));
  const host::Usual sql(largeSelect());
  MemoryReport memory;
  int64_t values = 0;
  for (auto _ : state) values = Data_Ours_Batch(connection, sql, memory.start());
  memory.finish(state, values);
  if (values < 0) state.SkipWithError(openFailure(sql, *c).c_str());
  checkValues(state, values);
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
  c->Destroy();
}

void Data_PlainParse(benchmark::State& state) {
  if (!ready(state)) return;
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  benchmark::DoNotOptimize(Data_PlainParse_Batch(raw.h, warmUpSelect()));
  const std::string sql = largeSelect();
  MemoryReport memory;
  int64_t values = 0;
  for (auto _ : state) {
    memory.start();
    values = Data_PlainParse_Batch(raw.h, sql);
  }
  memory.finish(state, values);
  checkValues(state, values);
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}

void Data_PlainVariant(benchmark::State& state) {
  if (!ready(state)) return;
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  benchmark::DoNotOptimize(Data_PlainVariant_Batch(raw.h, warmUpSelect(), nullptr));
  const std::string sql = largeSelect();
  MemoryReport memory;
  int64_t values = 0;
  for (auto _ : state) values = Data_PlainVariant_Batch(raw.h, sql, memory.start());
  memory.finish(state, values);
  checkValues(state, values);
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}

// Walk: the current row's values one by one, row after row ------------------------------------------

[[gnu::noipa]] int64_t Walk_Ours_Batch(const host::Usual& connection, const host::Usual& sql) {
  auto rs = ourOpen(connection, sql);
  if (!rs) return -1;
  const int32_t fields = int32_t(rs->FieldCount());
  int64_t values = 0;
  while (!rs->EoF()) {
    for (int32_t i = 1; i <= fields; ++i) {
      host::Usual value = rs->FIELDGET(host::Usual(i));
      benchmark::DoNotOptimize(value);
    }
    values += fields;
    rs->Skip();
  }
  return values;
}

[[gnu::noipa]] int64_t Walk_Plain_Batch(MYSQL* h, const std::string& sql) {
  DiscardSink sink;
  const int64_t values = plainConvertAll(h, sql, sink);
  benchmark::DoNotOptimize(sink);
  return values;
}

void Walk_Ours(benchmark::State& state) {
  if (!ready(state)) return;
  std::string failure;
  auto c = ourConnection(failure);
  if (!c) return state.SkipWithError(failure.c_str());
  const host::Usual connection(c);
  benchmark::DoNotOptimize(Walk_Ours_Batch(connection, host::Usual(warmUpSelect())));
  const host::Usual sql(largeSelect());
  int64_t values = 0;
  for (auto _ : state) values = Walk_Ours_Batch(connection, sql);
  if (values < 0) state.SkipWithError(openFailure(sql, *c).c_str());
  checkValues(state, values);
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
  c->Destroy();
}

void Walk_Plain(benchmark::State& state) {
  if (!ready(state)) return;
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  benchmark::DoNotOptimize(Walk_Plain_Batch(raw.h, warmUpSelect()));
  const std::string sql = largeSelect();
  int64_t values = 0;
  for (auto _ : state) values = Walk_Plain_Batch(raw.h, sql);
  checkValues(state, values);
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}

// GoTo: random rows of a large and of a small recordset -------------------------------------------

// The same sequence in every run; GoTo answers TRUE for every row of the result.
std::vector<int32_t> targets(int32_t rowCount) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int32_t> pick(1, rowCount);
  std::vector<int32_t> out(static_cast<std::size_t>(gotos));
  for (int32_t& n : out) n = pick(random);
  return out;
}

// The untimed first pass: a function of its own, so that callgrind does not count it.
[[gnu::noipa]] int GoTo_FirstPass(AdoRecordSet& rs, const std::vector<int32_t>& to) {
  int failed = 0;
  for (int32_t n : to) failed += !rs.GoTo(n);
  return failed;
}

[[gnu::noipa]] int GoTo_Rows1M_Batch(AdoRecordSet& rs, const std::vector<int32_t>& to) {
  int failed = 0;
  for (int32_t n : to) failed += !rs.GoTo(n);
  return failed;
}

[[gnu::noipa]] int GoTo_Rows1k_Batch(AdoRecordSet& rs, const std::vector<int32_t>& to) {
  int failed = 0;
  for (int32_t n : to) failed += !rs.GoTo(n);
  return failed;
}

// One recordset per program, walked once by the same moves before the timing: what is timed is
// positioning in steady state. (The first move to a row not yet seen walks the stored result's
// row list up to it, once: a cost of loading, paid by the first pass.)
void runGoTo(benchmark::State& state, const char* table, int32_t rowCount,
             int (*batch)(AdoRecordSet&, const std::vector<int32_t>&)) {
  if (!ready(state)) return;
  std::string failure;
  auto c = ourConnection(failure);
  if (!c) return state.SkipWithError(failure.c_str());
  const std::vector<int32_t> to = targets(rowCount);
  auto rs = ourOpen(host::Usual(c), host::Usual(std::string("SELECT * FROM ") + table));
  if (!rs || rs->RecordCount() != rowCount) {
    state.SkipWithError((rs ? "the recordset has " + std::to_string(rs->RecordCount()) + " rows"
                            : openFailure(host::Usual(std::string("SELECT * FROM ") + table), *c))
                            .c_str());
    c->Destroy();
    return;
  }
  int failed = GoTo_FirstPass(*rs, to);
  for (auto _ : state) failed += batch(*rs, to);
  if (failed) state.SkipWithError((std::to_string(failed) + " GoTo calls answered FALSE").c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * gotos);
  rs = {};
  c->Destroy();
}

void GoTo_Rows1M(benchmark::State& state) { runGoTo(state, kLargeTable, kLargeRows, GoTo_Rows1M_Batch); }
void GoTo_Rows1k(benchmark::State& state) { runGoTo(state, kSmallTable, kSmallRows, GoTo_Rows1k_Batch); }

// The same values on both sides ----------------------------------------------------------------------

// What the library made of one value beside what the plain program made of it; empty when they
// agree.
std::string compareValue(const host::Usual& ours, const Cell& plain) {
  auto differ = [&](const std::string& what) {
    return "ours " + host::TypeString(uint32_t(ours.type())) + " " + host::AsString(ours) + ", plain " + what;
  };
  if (std::holds_alternative<std::monostate>(plain))
    return ours.isString() && ours.asStringView().empty() ? "" : differ("NULL");
  if (const auto* s = std::get_if<std::string>(&plain))
    return ours.isString() && ours.asStringView() == *s ? "" : differ(*s);
  if (const auto* i = std::get_if<int64_t>(&plain))
    return ours.isNumeric() && ours.asInt64() == *i ? "" : differ(std::to_string(*i));
  if (const auto* d = std::get_if<double>(&plain))
    return ours.isNumeric() && std::fabs(ours.asFloat() - *d) <= 1e-9 * std::max(1.0, std::fabs(*d))
               ? ""
               : differ(std::to_string(*d));
  if (const auto* day = std::get_if<Day>(&plain))
    return ours.type() == host::UsualType::Date && ours.asDate().dayNumber() == day->number
               ? ""
               : differ("day " + std::to_string(day->number));
  const Stamp& stamp = std::get<Stamp>(plain);
  const std::string expected =
      "day " + std::to_string(stamp.day) + " second " + std::to_string(stamp.seconds);
  auto dateTime =
      host::dynamic_ref_cast<AdoDateTime>(ours.isObject() ? ours.asObject() : host::Ref<host::Object>());
  if (!dateTime) return "ours no AdoDateTime, plain " + expected;
  const int32_t seconds = int32_t(std::lround(dateTime->TimeVal() * 86400));
  if (dateTime->DateVal().dayNumber() == stamp.day && seconds == stamp.seconds) return "";
  return "ours day " + std::to_string(dateTime->DateVal().dayNumber()) + " second " +
         std::to_string(seconds) + ", plain " + expected;
}

bool crossCheck() {
  std::string failure;
  auto c = ourConnection(failure);
  if (!c) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return false;
  }
  auto rs = ourOpen(host::Usual(c), host::Usual(smallSelect()));
  if (!rs) {
    std::fprintf(stderr, "cross-check: the recordset does not open: %s\n", errorText(c->Error()).c_str());
    c->Destroy();
    return false;
  }
  const host::Array ours = rs->Data();
  rs = {};
  c->Destroy();
  RawHandle raw;
  if (!raw.h) return false;
  const std::vector<Row> plain = plainTable(raw.h, smallSelect(), nullptr);
  if (ours.size() != plain.size() || plain.size() != std::size_t(kSmallRows)) {
    std::fprintf(stderr, "cross-check: ours %zu rows, plain %zu, expected %d\n", ours.size(), plain.size(),
                 kSmallRows);
    return false;
  }
  for (std::size_t r = 0; r < plain.size(); ++r) {
    const host::Array row = ours[r].asArray();
    if (row.size() != plain[r].size()) {
      std::fprintf(stderr, "cross-check: row %zu: ours %zu values, plain %zu\n", r + 1, row.size(),
                   plain[r].size());
      return false;
    }
    for (std::size_t f = 0; f < row.size(); ++f)
      if (const std::string d = compareValue(row[f], plain[r][f]); !d.empty()) {
        std::fprintf(stderr, "cross-check: row %zu field %zu: %s\n", r + 1, f + 1, d.c_str());
        return false;
      }
  }
  return true;
}

// Set-up ---------------------------------------------------------------------------------------------

bool setUp() {
  if (!connect(driveFolder)) return false;
  RawHandle raw;
  return raw.h && ensureTable(raw.h, kLargeTable, kLargeRows) && ensureTable(raw.h, kSmallTable, kSmallRows);
}

void tearDown() {
  removeFolder(driveFolder);
}

}  // namespace

// Wall time of whole batches; the repetitions are what scripts/bench.sh compares.
#define ADOMYSQL_SIDE(function, name) \
  BENCHMARK(function)->Name(name)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)

ADOMYSQL_SIDE(Data_Ours, "Data/Ours");
ADOMYSQL_SIDE(Data_PlainParse, "Data/PlainParse");
ADOMYSQL_SIDE(Data_PlainVariant, "Data/PlainVariant");
ADOMYSQL_SIDE(Walk_Ours, "Walk/Ours");
ADOMYSQL_SIDE(Walk_Plain, "Walk/Plain");
ADOMYSQL_SIDE(GoTo_Rows1M, "GoTo/Rows1M");
ADOMYSQL_SIDE(GoTo_Rows1k, "GoTo/Rows1k");

int main(int argc, char** argv) {
  rows = std::min(countFromEnv("ADOMYSQL_BENCH_ROWS", rows, 100'000'000), kLargeRows);
  gotos = countFromEnv("ADOMYSQL_BENCH_GOTOS", gotos, 100'000'000);
  measureMemory = env("ADOMYSQL_BENCH_MEMORY") == "1";
  return runBenchmarks(argc, argv,
                       {.setUp = setUp,
                        .noServer = "ADOMYSQL_TEST_* unset, unreachable or the tables not loaded",
                        .crossCheck = crossCheck,
                        .disagree = "the library and the plain program disagree on the values",
                        .tearDown = tearDown});
}
