#pragma once
// The order the browser shows a result's rows in: the server's, or the rows held on the client
// sorted by one column. Sorting here never runs the statement again, so a query that calls a
// function with side effects, or takes long, runs once however often its rows are sorted.
//
// Values compare by the column's type: integers, DECIMAL and BIT (given as their number) as
// exact numbers, FLOAT and DOUBLE as numbers, TIME by its length of time, DATE, DATETIME and
// TIMESTAMP in time order (their text, fixed-width, is), and everything else, text, bytes, ENUM,
// JSON, in byte order, which for UTF-8 text is the order of code points ("B" before "a", "z"
// before "é"): no collation is guessed. NULL comes first, as the server's ORDER BY puts it;
// descending is the exact reverse. Equal values keep the statement's order either way.
//
// Positions (the numbers the browser shows) and record numbers (the server's) count from 1.
//
// Threads: a plain value.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace adosql {

class RowOrder {
 public:
  // How the values of a column compare.
  enum class Kind { Exact, Real, Time, Bytes };
  // The kind of a column of a MySQL type number (enum_field_types); a BIT column is Exact, for
  // its values come as their number.
  static Kind KindOf(int32_t mysqlType);
  // Compares two values of a kind (none: NULL) as the sort does: negative, 0 or positive.
  static int Compare(Kind kind, std::optional<std::string_view> a, std::optional<std::string_view> b);

  // A record's value in the column sorted by; none for NULL. Valid until the next call.
  using Reader = std::function<std::optional<std::string_view>(int32_t recno)>;
  // Told every `every` records read (records read, records in all); answers false to stop.
  using Progress = std::function<bool(int32_t done, int32_t total)>;

  // Sorts records 1 to count by their values; answers false, the order left as it was, when
  // progress stopped it.
  bool Sort(int32_t count, Kind kind, bool descending, const Reader& read, const Progress& progress,
            int32_t every);
  // The server's order again.
  void Clear() noexcept;
  bool Sorted() const noexcept { return !records_.empty(); }

  // The record shown at a position, and the position a record is shown at; the same number
  // when not sorted.
  int32_t RecNo(int32_t position) const noexcept;
  int32_t Position(int32_t recno) const noexcept;

 private:
  std::vector<int32_t> records_;    // by position - 1
  std::vector<int32_t> positions_;  // by record number - 1
};

}  // namespace adosql
