#pragma once
// What the server-backed benchmarks share: the throwaway server's settings from the environment
// that `scripts/db-server.sh env` prints, raw handles opened as AdoConnection::Open opens its
// own, a temporary folder standing for drive C:, the plain programs' date parser, and the steps
// of every program's main. Header-only; each benchmark is one program.

#include <benchmark/benchmark.h>
#include <mysql.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "CivilDay.h"

namespace benchserver {

struct Server {
  std::string socket, user, password, database;
};

// Set by connect(); empty when there is no server to measure against.
inline std::optional<Server> server;

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A positive count from the environment, at most `most`; otherwise the fallback.
inline int countFromEnv(const char* name, int fallback, long most) {
  const std::string text = env(name);
  if (text.empty()) return fallback;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  return n > 0 && n <= most ? int(n) : fallback;
}

// Reads the server's settings and makes the folder that stands for drive C:
// (ADOMYSQL_DRIVE_C); false, with `server` left empty, when either is missing.
inline bool connect(std::filesystem::path& driveFolder) {
  Server s{env("ADOMYSQL_TEST_SOCKET"), env("ADOMYSQL_TEST_USER"), env("ADOMYSQL_TEST_PASSWORD"),
           env("ADOMYSQL_TEST_DB")};
  if (s.socket.empty() || s.user.empty() || s.database.empty()) return false;
  // "localhost" means the socket the client library reads from MYSQL_UNIX_PORT, once, before
  // its first handle: it must name the server's.
  if (env("MYSQL_UNIX_PORT") != s.socket) setenv("MYSQL_UNIX_PORT", s.socket.c_str(), 1);
  mysql_library_init(0, nullptr, nullptr);
  // Whatever the library writes there lands in a folder of this run's own, never in a log
  // somebody keeps.
  std::string pattern = (std::filesystem::temp_directory_path() / "adomysql-bench.XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  driveFolder = pattern;
  setenv("ADOMYSQL_DRIVE_C", pattern.c_str(), 1);
  server = s;
  return true;
}

inline void removeFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// What AdoConnection::Open asks of the client library: the default 15 s connect timeout and
// CLIENT_REMEMBER_OPTIONS, host "localhost", no port, no socket name (MYSQL_UNIX_PORT).
inline MYSQL* rawConnect() {
  MYSQL* h = mysql_init(nullptr);
  if (!h) return nullptr;
  const unsigned int timeout = 15;
  mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (!mysql_real_connect(h, "localhost", server->user.c_str(), server->password.c_str(),
                          server->database.c_str(), 0, nullptr, CLIENT_REMEMBER_OPTIONS)) {
    std::fprintf(stderr, "raw connect: %s\n", mysql_error(h));
    mysql_close(h);
    return nullptr;
  }
  return h;
}

struct RawHandle {
  MYSQL* h = rawConnect();
  ~RawHandle() {
    if (h) mysql_close(h);
  }
  RawHandle() = default;
  RawHandle(const RawHandle&) = delete;
};

// Runs a statement for its effect; false, with the reason on standard error, when it fails.
inline bool rawRun(MYSQL* h, std::string_view statement) {
  if (mysql_real_query(h, statement.data(), statement.size()) != 0) {
    std::fprintf(stderr, "%.*s: %s\n", int(std::min<std::size_t>(statement.size(), 200)), statement.data(),
                 mysql_error(h));
    return false;
  }
  if (MYSQL_RES* r = mysql_store_result(h)) mysql_free_result(r);
  return mysql_errno(h) == 0;
}

// The first column of the first row of a statement's result, or nullopt.
inline std::optional<std::string> rawFirstValue(MYSQL* h, std::string_view statement) {
  if (mysql_real_query(h, statement.data(), statement.size()) != 0) return std::nullopt;
  MYSQL_RES* r = mysql_store_result(h);
  if (!r) return std::nullopt;
  std::optional<std::string> value;
  if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) value = row[0];
  mysql_free_result(r);
  return value;
}

// The process's peak resident size so far (VmHWM), in bytes; -1 when it cannot be read.
inline int64_t residentPeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
  return -1;
}

// n digits at s as a number, or -1.
inline int fixedDigits(const char* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned d = unsigned(s[i] - '0');
    if (d > 9) return -1;
    v = v * 10 + int(d);
  }
  return v;
}

// YYYY-MM-DD (the start of a DATE or DATETIME text) as a day number; 0 for no valid date.
inline int32_t isoDayNumber(const char* s, std::size_t length) {
  if (length < 10 || s[4] != '-' || s[7] != '-') return 0;
  return civilDayNumber(fixedDigits(s, 4), fixedDigits(s + 5, 2), fixedDigits(s + 8, 2));
}

// HH:MM:SS at position 11 of YYYY-MM-DD HH:MM:SS, in seconds; 0 when it is not there.
inline int32_t isoSecondOfDay(const char* s, std::size_t length) {
  if (length < 19 || s[13] != ':' || s[16] != ':') return 0;
  const int h = fixedDigits(s + 11, 2), m = fixedDigits(s + 14, 2), sec = fixedDigits(s + 17, 2);
  if (h < 0 || m < 0 || sec < 0) return 0;
  return h * 3600 + m * 60 + sec;
}

// The steps of a server-backed benchmark's main around its cases.
struct BenchMain {
  // Finds the server and prepares what the cases need; false when there is nothing to measure
  // against, which `noServer` says why (in parentheses) before every case is skipped.
  bool (*setUp)();
  const char* noServer;
  // Compares what the sides read before anything is measured, when given; false ends the
  // program with `disagree` said and nothing measured.
  bool (*crossCheck)();
  const char* disagree;
  // Gives back what setUp made; runs at the end whatever happened before.
  void (*tearDown)();
};

// The whole of a benchmark program's main once its settings are read: the cases can be listed
// without a server, and the program fails only on unknown arguments or sides that disagree.
inline int runBenchmarks(int argc, char** argv, const BenchMain& steps) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--benchmark_list_tests"))
      listing = arg == "--benchmark_list_tests" || arg == "--benchmark_list_tests=true" ||
                arg == "--benchmark_list_tests=1";
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!listing) {
    if (!steps.setUp()) {
      std::fprintf(stderr, "no server to measure against (%s): every case is skipped\n", steps.noServer);
      server.reset();
    } else if (steps.crossCheck && !steps.crossCheck()) {
      std::fprintf(stderr, "%s: nothing measured\n", steps.disagree);
      steps.tearDown();
      return 1;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  steps.tearDown();
  return 0;
}

}  // namespace benchserver
