// The statement path against a MariaDB server: each case does the same work through the library
// and through the raw client library on one handle, in the same run, as Case/Ours and
// Case/Plain. scripts/bench.sh starts a throwaway server and turns the runs into ratios.
//
// The server comes from the environment that `scripts/db-server.sh env` prints
// (ADOMYSQL_TEST_SOCKET, ADOMYSQL_TEST_USER, ADOMYSQL_TEST_PASSWORD, ADOMYSQL_TEST_DB). Both
// sides connect to "localhost", that is over the unix socket, with the same client options.
//
// One benchmark iteration is one whole batch (20,000 statements, or 1,000 opens), run by a
// function of its own, Case_Side_Batch, so that callgrind can count exactly that function
// (--toggle-collect). ADOMYSQL_BENCH_STATEMENTS and ADOMYSQL_BENCH_OPENS make the batches
// smaller for a run under callgrind.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mysql.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "connection/AdoConnection.h"
#include "bench/BenchServer.h"
#include "host/Host.h"
#include "pool/AdoConnectionPool.h"
#include "recordset/AdoRecordSet.h"

namespace {

using namespace benchserver;

std::filesystem::path logFolder;  // the library's drive C: and the plain program's log
std::string insertTable;
std::string pointTable;
int statements = 20000;
int opens = 1000;

constexpr std::string_view kSelect = "SELECT 1";
constexpr std::string_view kCrLf = "\r\n";

// Raw handles --------------------------------------------------------------------------------

// The library's connections -----------------------------------------------------------------

std::string errorText(const AdoConnection& c) {
  auto e = host::dynamic_ref_cast<host::Error>(c.Error());
  return e ? e->Description : std::string("no error recorded");
}

host::Ref<AdoConnection> ourConnection(bool logQueries, std::string& failure) {
  auto c = host::New<AdoConnection>();
  std::string text = "SERVER=localhost;DATABASE=" + server->database;
  if (logQueries) text += ";LOG_QUERY=1";
  c->Open(host::Usual(text), host::Usual(server->user), host::Usual(server->password));
  if (c->State() != 1) {
    failure = "Open: " + errorText(*c);
    return {};
  }
  return c;
}

// Whether the query answered a result; the result belongs to the caller and is given back.
bool ourSelect(AdoConnection& c, std::string_view statement) {
  host::Array r = c.__Query(statement);
  auto* stored = static_cast<MYSQL_RES*>(r[0].asPtr());
  mysql_free_result(stored);
  return stored != nullptr;
}

// Whether the statement changed one row.
bool ourInsert(AdoConnection& c, std::string_view statement) { return c.__Query(statement)[2].asLong() == 1; }

bool plainSelect(MYSQL* h, std::string_view statement) {
  if (mysql_real_query(h, statement.data(), statement.size()) != 0) return false;
  MYSQL_RES* r = mysql_store_result(h);
  mysql_free_result(r);
  return r != nullptr;
}

bool ready(benchmark::State& state) {
  if (server) return true;
  state.SkipWithError("no server: run scripts/bench.sh, or eval \"$(scripts/db-server.sh env)\" first");
  return false;
}

// SELECT 1 ------------------------------------------------------------------------------------

// The warm-up before each measured batch goes around the batch functions, so that callgrind
// counts the measured statements only.
constexpr int kWarmUp = 10;

[[gnu::noinline]] int Select1_Ours_Batch(AdoConnection& c, int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i) failed += !ourSelect(c, kSelect);
  return failed;
}

[[gnu::noinline]] int Select1_Plain_Batch(MYSQL* h, int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i) failed += !plainSelect(h, kSelect);
  return failed;
}

void runOurs(benchmark::State& state, bool logQueries, int (*batch)(AdoConnection&, int)) {
  if (!ready(state)) return;
  std::string failure;
  auto c = ourConnection(logQueries, failure);
  if (!c) return state.SkipWithError(failure.c_str());
  for (int i = 0; i < kWarmUp; ++i) ourSelect(*c, kSelect);
  int failed = 0;
  for (auto _ : state) failed += batch(*c, statements);
  if (failed) state.SkipWithError(("statements failed: " + errorText(*c)).c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
  c->Destroy();
}

void Select1_Ours(benchmark::State& state) { runOurs(state, false, Select1_Ours_Batch); }

void Select1_Plain(benchmark::State& state) {
  if (!ready(state)) return;
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  for (int i = 0; i < kWarmUp; ++i) plainSelect(raw.h, kSelect);
  int failed = 0;
  for (auto _ : state) failed += Select1_Plain_Batch(raw.h, statements);
  if (failed) state.SkipWithError(mysql_error(raw.h));
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
}

// SELECT 1 with the query log: the library writes C:\MyQuery.log; the plain program writes each
// statement and CR LF to a file it opened for appending.

[[gnu::noinline]] int Select1Logged_Ours_Batch(AdoConnection& c, int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i) failed += !ourSelect(c, kSelect);
  return failed;
}

bool plainLogLine(int log, std::string& line, std::string_view statement) {
  line.assign(statement).append(kCrLf);
  return ::write(log, line.data(), line.size()) == ssize_t(line.size());
}

[[gnu::noinline]] int Select1Logged_Plain_Batch(MYSQL* h, int log, int n) {
  int failed = 0;
  std::string line;
  for (int i = 0; i < n; ++i) {
    failed += !plainLogLine(log, line, kSelect);
    failed += !plainSelect(h, kSelect);
  }
  return failed;
}

std::uintmax_t fileSize(const std::filesystem::path& path) {
  std::error_code ignored;
  const std::uintmax_t size = std::filesystem::file_size(path, ignored);
  return size == std::uintmax_t(-1) ? 0 : size;
}

void Select1Logged_Ours(benchmark::State& state) {
  const std::filesystem::path log = logFolder / "MyQuery.log";
  const std::uintmax_t before = fileSize(log);
  runOurs(state, true, Select1Logged_Ours_Batch);
  // A log that could not be opened goes to standard error instead: that is not this case.
  const std::uintmax_t lines = std::uintmax_t(state.iterations()) * statements;
  if (server && !state.error_occurred() && fileSize(log) - before < lines * (kSelect.size() + kCrLf.size()))
    state.SkipWithError(("the query log was not written to " + log.string()).c_str());
}

void Select1Logged_Plain(benchmark::State& state) {
  if (!ready(state)) return;
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  const std::string path = (logFolder / "plain-query.log").string();
  const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log < 0) return state.SkipWithError("cannot open the plain program's log");
  std::string line;
  for (int i = 0; i < kWarmUp; ++i) {
    plainLogLine(log, line, kSelect);
    plainSelect(raw.h, kSelect);
  }
  int failed = 0;
  for (auto _ : state) failed += Select1Logged_Plain_Batch(raw.h, log, statements);
  ::close(log);
  if (failed) state.SkipWithError("statements or log writes failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
}

// Small INSERTs in one transaction ------------------------------------------------------------

std::string insertStatement() { return "INSERT INTO " + insertTable + " (n, s) VALUES (42, 'a small row')"; }

// Every repetition starts from an empty table, whichever side runs.
bool emptyInsertTable() {
  RawHandle raw;
  return raw.h && rawRun(raw.h, "TRUNCATE TABLE " + insertTable);
}

[[gnu::noinline]] int Insert_Ours_Batch(AdoConnection& c, const std::string& insert, int n) {
  int failed = 0;
  c.BeginTrans();
  for (int i = 0; i < n; ++i) failed += !ourInsert(c, insert);
  c.CommitTrans();
  return failed;
}

[[gnu::noinline]] int Insert_Plain_Batch(MYSQL* h, const std::string& insert, int n) {
  int failed = mysql_real_query(h, "START TRANSACTION", 17) != 0;
  for (int i = 0; i < n; ++i)
    failed += mysql_real_query(h, insert.data(), insert.size()) != 0 || mysql_affected_rows(h) != 1;
  failed += mysql_real_query(h, "COMMIT", 6) != 0;
  return failed;
}

void Insert_Ours(benchmark::State& state) {
  if (!ready(state)) return;
  if (!emptyInsertTable()) return state.SkipWithError("cannot empty the table");
  std::string failure;
  auto c = ourConnection(false, failure);
  if (!c) return state.SkipWithError(failure.c_str());
  const std::string insert = insertStatement();
  c->BeginTrans();
  for (int i = 0; i < kWarmUp; ++i) ourInsert(*c, insert);
  c->CommitTrans();
  int failed = 0;
  for (auto _ : state) failed += Insert_Ours_Batch(*c, insert, statements);
  if (failed) state.SkipWithError(("statements failed: " + errorText(*c)).c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
  c->Destroy();
}

void Insert_Plain(benchmark::State& state) {
  if (!ready(state)) return;
  if (!emptyInsertTable()) return state.SkipWithError("cannot empty the table");
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  const std::string insert = insertStatement();
  rawRun(raw.h, "START TRANSACTION");
  for (int i = 0; i < kWarmUp; ++i) rawRun(raw.h, insert);
  rawRun(raw.h, "COMMIT");
  int failed = 0;
  for (auto _ : state) failed += Insert_Plain_Batch(raw.h, insert, statements);
  if (failed) state.SkipWithError(mysql_error(raw.h));
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
}

// Open and Close -------------------------------------------------------------------------------

struct OpenArgs {
  host::Usual text, user, password;
};

[[gnu::noinline]] int OpenClose_Ours_Batch(AdoConnection& c, const OpenArgs& a, int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    c.Open(a.text, a.user, a.password);
    failed += c.State() != 1;
    c.Close();
  }
  return failed;
}

[[gnu::noinline]] int OpenClose_Plain_Batch(int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    MYSQL* h = rawConnect();
    failed += !h;
    if (h) mysql_close(h);
  }
  return failed;
}

void OpenClose_Ours(benchmark::State& state) {
  if (!ready(state)) return;
  auto c = host::New<AdoConnection>();
  const OpenArgs args{host::Usual("SERVER=localhost;DATABASE=" + server->database), host::Usual(server->user),
                      host::Usual(server->password)};
  for (int i = 0; i < 3; ++i) {
    c->Open(args.text, args.user, args.password);
    if (c->State() != 1) return state.SkipWithError(("Open: " + errorText(*c)).c_str());
    c->Close();
  }
  int failed = 0;
  for (auto _ : state) failed += OpenClose_Ours_Batch(*c, args, opens);
  if (failed) state.SkipWithError(("Open: " + errorText(*c)).c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * opens);
  c->Destroy();
}

void OpenClose_Plain(benchmark::State& state) {
  if (!ready(state)) return;
  for (int i = 0; i < 3; ++i) {
    MYSQL* h = rawConnect();
    if (!h) return state.SkipWithError("raw connect failed");
    mysql_close(h);
  }
  int failed = 0;
  for (auto _ : state) failed += OpenClose_Plain_Batch(opens);
  if (failed) state.SkipWithError("raw connect failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * opens);
}

// Point queries through a recordset ----------------------------------------------------------

// One row by its primary key, its eight values read: the statement an application runs most.
// The keys go round the table's rows; both sides run the same texts, made before the batch.
constexpr int kPointRows = 1000;
constexpr int kPointFields = 8;

std::vector<std::string> pointStatements() {
  std::vector<std::string> texts;
  for (int id = 1; id <= kPointRows; ++id)
    texts.push_back("SELECT * FROM " + pointTable + " WHERE id = " + std::to_string(id));
  return texts;
}

// Whether the statement answered one row of eight values.
bool ourPoint(AdoRecordSet& rs, AdoConnection& c, const host::Usual& statement) {
  rs.Open(statement, host::Usual(host::Ref<host::Object>(&c)));
  bool read = rs.State() == 1 && !rs.EoF();
  for (int32_t i = 1; i <= kPointFields; ++i) read &= !rs.FIELDGET(host::Usual(i)).isNil();
  rs.Close();
  return read;
}

bool plainPoint(MYSQL* h, const std::string& statement) {
  if (mysql_real_query(h, statement.data(), statement.size()) != 0) return false;
  MYSQL_RES* r = mysql_store_result(h);
  if (!r) return false;
  MYSQL_ROW row = mysql_fetch_row(r);
  const unsigned long* lengths = row ? mysql_fetch_lengths(r) : nullptr;
  bool read = lengths && mysql_num_fields(r) == kPointFields;
  for (int i = 0; read && i < kPointFields; ++i) read = row[i] || i == kPointFields - 1;
  mysql_free_result(r);
  return read;
}

[[gnu::noinline]] int Point_Ours_Batch(AdoRecordSet& rs, AdoConnection& c, const std::vector<host::Usual>& texts,
                                       int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i) failed += !ourPoint(rs, c, texts[std::size_t(i) % texts.size()]);
  return failed;
}

[[gnu::noinline]] int Point_Plain_Batch(MYSQL* h, const std::vector<std::string>& texts, int n) {
  int failed = 0;
  for (int i = 0; i < n; ++i) failed += !plainPoint(h, texts[std::size_t(i) % texts.size()]);
  return failed;
}

void Point_Ours(benchmark::State& state) {
  if (!ready(state)) return;
  std::string failure;
  auto c = ourConnection(false, failure);
  if (!c) return state.SkipWithError(failure.c_str());
  std::vector<host::Usual> texts;
  for (const std::string& text : pointStatements()) texts.emplace_back(text);
  auto rs = host::New<AdoRecordSet>();
  for (int i = 0; i < kWarmUp; ++i) ourPoint(*rs, *c, texts[std::size_t(i)]);
  int failed = 0;
  for (auto _ : state) failed += Point_Ours_Batch(*rs, *c, texts, statements);
  if (failed) state.SkipWithError(("statements failed: " + errorText(*c)).c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
  rs->Destroy();
  c->Destroy();
}

void Point_Plain(benchmark::State& state) {
  if (!ready(state)) return;
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  const std::vector<std::string> texts = pointStatements();
  for (int i = 0; i < kWarmUp; ++i) plainPoint(raw.h, texts[std::size_t(i)]);
  int failed = 0;
  for (auto _ : state) failed += Point_Plain_Batch(raw.h, texts, statements);
  if (failed) state.SkipWithError(mysql_error(raw.h));
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
}

// A request served from a pool -----------------------------------------------------------------

// One request: take a connection, run SELECT 1, give the connection back, whose session must be
// made new (rolled back, reset, set up again) before anyone else has it. The pool does that in
// its worker, off the request's path; a pool kept by hand on the raw client library does it
// where the connection is given back, mysql_reset_connection on the request's thread. Two
// connections in the pool: one is being reset while the other serves. Between two requests the
// thread waits a little, as a server's thread waits for its next request. Besides the batch's
// wall time (gaps included, the same on both sides), each side reports the time of the three
// steps of a request and their sum, the request's own time (microseconds, the mean): what the
// request waits for when it takes and gives back is what the reset costs it.
constexpr std::chrono::microseconds kRequestGap{200};

struct RequestSteps {
  std::chrono::steady_clock::duration take{}, statement{}, giveBack{};
  void report(benchmark::State& state, int64_t requests) const {
    auto perRequest = [requests](std::chrono::steady_clock::duration d) {
      return std::chrono::duration<double, std::micro>(d).count() / double(requests);
    };
    state.counters["take_us"] = perRequest(take);
    state.counters["statement_us"] = perRequest(statement);
    state.counters["give_back_us"] = perRequest(giveBack);
    state.counters["request_us"] = perRequest(take + statement + giveBack);
  }
};

[[gnu::noinline]] int PoolRequest_Ours_Batch(AdoConnectionPool& pool, int n, RequestSteps& steps) {
  using Clock = std::chrono::steady_clock;
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    AdoConnectionLease lease = pool.Lease();
    const Clock::time_point taken = Clock::now();
    failed += !lease || !ourSelect(*lease, kSelect);
    const Clock::time_point ran = Clock::now();
    lease.Release();
    const Clock::time_point back = Clock::now();
    steps.take += taken - start;
    steps.statement += ran - taken;
    steps.giveBack += back - ran;
    std::this_thread::sleep_for(kRequestGap);
  }
  return failed;
}

[[gnu::noinline]] int PoolRequest_Plain_Batch(MYSQL* h, int n, RequestSteps& steps) {
  using Clock = std::chrono::steady_clock;
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    failed += !plainSelect(h, kSelect);
    const Clock::time_point ran = Clock::now();
    failed += mysql_reset_connection(h) != 0;
    const Clock::time_point back = Clock::now();
    steps.statement += ran - start;
    steps.giveBack += back - ran;
    std::this_thread::sleep_for(kRequestGap);
  }
  return failed;
}

void PoolRequest_Ours(benchmark::State& state) {
  if (!ready(state)) return;
  auto pool = host::New<AdoConnectionPool>();
  pool->MaxSize(2);
  pool->MinSize(2);
  if (!pool->Open(host::Usual("SERVER=localhost;DATABASE=" + server->database), host::Usual(server->user),
                  host::Usual(server->password)))
    return state.SkipWithError("the pool did not open");
  RequestSteps steps;
  PoolRequest_Ours_Batch(*pool, kWarmUp, steps);
  steps = {};
  int failed = 0;
  for (auto _ : state) failed += PoolRequest_Ours_Batch(*pool, statements, steps);
  if (failed) state.SkipWithError("requests failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
  steps.report(state, int64_t(state.iterations()) * statements);
  pool->Destroy();
}

void PoolRequest_Plain(benchmark::State& state) {
  if (!ready(state)) return;
  RawHandle raw;
  if (!raw.h) return state.SkipWithError("raw connect failed");
  RequestSteps steps;
  PoolRequest_Plain_Batch(raw.h, kWarmUp, steps);
  steps = {};
  int failed = 0;
  for (auto _ : state) failed += PoolRequest_Plain_Batch(raw.h, statements, steps);
  if (failed) state.SkipWithError(mysql_error(raw.h));
  state.SetItemsProcessed(int64_t(state.iterations()) * statements);
  steps.report(state, int64_t(state.iterations()) * statements);
}

// Set-up -------------------------------------------------------------------------------------

bool setUp() {
  if (!connect(logFolder)) return false;

  insertTable = "bench_insert_" + std::to_string(getpid());
  RawHandle raw;
  if (!raw.h ||
      !rawRun(raw.h, "CREATE TABLE " + insertTable +
                         " (id INT AUTO_INCREMENT PRIMARY KEY, n INT NOT NULL, s VARCHAR(32) NOT NULL)"
                         " ENGINE=InnoDB")) {
    std::fprintf(stderr, "cannot create the table %s\n", insertTable.c_str());
    return false;
  }
  // The shape of bench_recordset's rows, keyed.
  pointTable = "bench_point_" + std::to_string(getpid());
  if (!rawRun(raw.h, "CREATE TABLE " + pointTable +
                         " (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, price DECIMAL(10,2) NOT NULL,"
                         " qty INT NOT NULL, ratio DOUBLE NOT NULL, created DATETIME NOT NULL, day DATE NOT NULL,"
                         " note VARCHAR(100) NULL) ENGINE=InnoDB") ||
      !rawRun(raw.h, "INSERT INTO " + pointTable +
                         " SELECT seq, CONCAT('customer ', seq), seq * 37 / 100, CAST(seq % 2001 AS SIGNED) - 1000, seq / 7e0,"
                         " TIMESTAMPADD(SECOND, seq * 97, '2000-01-01 00:00:00'),"
                         " DATE_ADD('1950-01-01', INTERVAL seq DAY),"
                         " IF(seq % 10 = 0, NULL, CONCAT('note ', seq, ': ', REPEAT('lorem ipsum ', 1 + seq % 7)))"
                         " FROM seq_1_to_" + std::to_string(kPointRows))) {
    std::fprintf(stderr, "cannot create the table %s\n", pointTable.c_str());
    return false;
  }
  return true;
}

void tearDown() {
  if (server && !insertTable.empty()) {
    RawHandle raw;
    if (raw.h) rawRun(raw.h, "DROP TABLE IF EXISTS " + insertTable);
    if (raw.h && !pointTable.empty()) rawRun(raw.h, "DROP TABLE IF EXISTS " + pointTable);
  }
  removeFolder(logFolder);
}

}  // namespace

// Wall time of whole batches; the repetitions are what scripts/bench.sh compares.
#define ADOMYSQL_PAIR(name)                                                                                 \
  BENCHMARK(name##_Ours)->Name(#name "/Ours")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK(name##_Plain)->Name(#name "/Plain")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)

ADOMYSQL_PAIR(Select1);
ADOMYSQL_PAIR(Select1Logged);
ADOMYSQL_PAIR(Insert);
ADOMYSQL_PAIR(OpenClose);
ADOMYSQL_PAIR(Point);
ADOMYSQL_PAIR(PoolRequest);

int main(int argc, char** argv) {
  statements = countFromEnv("ADOMYSQL_BENCH_STATEMENTS", statements, 10'000'000);
  opens = countFromEnv("ADOMYSQL_BENCH_OPENS", opens, 10'000'000);
  return runBenchmarks(argc, argv,
                       {.setUp = setUp,
                        .noServer = "ADOMYSQL_TEST_* unset or unreachable",
                        .crossCheck = nullptr,
                        .disagree = nullptr,
                        .tearDown = tearDown});
}
