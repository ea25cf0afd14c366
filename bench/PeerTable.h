#pragma once
// The table the peer benchmark reads, and the statements it runs on it. One table serves both
// jobs: "load" reads it whole, "point" reads single rows by their primary key.
//
// bench_peers_1m: 1,000,000 rows of INT (the key), BIGINT (beyond 32 bits), DOUBLE (full
// precision), DECIMAL(12,2), VARCHAR(40) (12 to 35 bytes), DATE, DATETIME and a nullable TEXT
// (20 to 97 bytes, every tenth NULL, never empty: the library reads a NULL in a block as an empty
// text, and no other program may then see an empty text where it sees a NULL). MyISAM, as the
// recordset benchmark's tables: the server reads the file through the page cache.

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchServer.h"

namespace peers {

constexpr int kTableRows = 1'000'000;
constexpr int kColumns = 8;
constexpr const char* kTable = "bench_peers_1m";
// Kept in the table's comment: a table of an older shape is loaded again.
constexpr const char* kTableVersion = "adomysql peer bench 1";

inline std::string createStatement() {
  return std::string("CREATE TABLE ") + kTable +
         " (id INT NOT NULL PRIMARY KEY, qty BIGINT NOT NULL, ratio DOUBLE NOT NULL,"
         " price DECIMAL(12,2) NOT NULL, name VARCHAR(40) NOT NULL, day DATE NOT NULL,"
         " created DATETIME NOT NULL, note TEXT NULL) ENGINE=MyISAM COMMENT='" +
         kTableVersion + "'";
}

inline std::string fillStatement() {
  return std::string("INSERT INTO ") + kTable +
         " SELECT seq,"
         " CAST(seq AS SIGNED) * 1000003 - 500000000000,"
         " seq / 7e0,"
         " ((seq * 7919) % 10000000000) / 100 - 25000000,"
         " CONCAT('customer ', seq, ' ', LEFT('abcdefghijklmnopqrstuvwxyz', seq % 20)),"
         " DATE_ADD('1950-01-01', INTERVAL seq % 30000 DAY),"
         " TIMESTAMPADD(SECOND, seq * 97, '2000-01-01 00:00:00'),"
         " IF(seq % 10 = 0, NULL, LEFT(CONCAT('note ', seq, ': ', REPEAT('lorem ipsum ', 1 + seq % 7)), 100))"
         " FROM seq_1_to_" +
         std::to_string(kTableRows);
}

// Loads the table unless it holds the right rows already (a MyISAM count costs nothing).
inline bool ensureTable(MYSQL* h) {
  const std::string where = std::string(" WHERE table_schema = DATABASE() AND table_name = '") + kTable + "'";
  const auto comment = benchserver::rawFirstValue(h, "SELECT table_comment FROM information_schema.tables" + where);
  if (comment && *comment == kTableVersion) {
    const auto count = benchserver::rawFirstValue(h, std::string("SELECT COUNT(*) FROM ") + kTable);
    if (count && *count == std::to_string(kTableRows)) return true;
  }
  std::fprintf(stderr, "loading %d rows into %s ... ", kTableRows, kTable);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = benchserver::rawRun(h, std::string("DROP TABLE IF EXISTS ") + kTable) &&
                  benchserver::rawRun(h, createStatement()) && benchserver::rawRun(h, fillStatement());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, ok ? "%.1f s\n" : "failed\n", took.count());
  return ok;
}

// The load job's statement over the first `rows` rows (all of them: no LIMIT).
inline std::string loadStatement(int rows) {
  std::string sql = std::string("SELECT * FROM ") + kTable;
  if (rows < kTableRows) sql += " LIMIT " + std::to_string(rows);
  return sql;
}

// The point job's statements: keys drawn from a fixed seed, the same in every run and program.
inline std::vector<std::string> pointStatements(int count) {
  std::mt19937 random(20240617);
  std::uniform_int_distribution<int> pick(1, kTableRows);
  std::vector<std::string> out;
  out.reserve(std::size_t(count));
  const std::string head = std::string("SELECT * FROM ") + kTable + " WHERE id = ";
  for (int i = 0; i < count; ++i) out.push_back(head + std::to_string(pick(random)));
  return out;
}

}  // namespace peers
