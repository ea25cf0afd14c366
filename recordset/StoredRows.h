#pragma once
// The rows of a stored result, read in any order, and the row read last.
//
// The client library hands a stored result's rows out one after another from its own cursor.
// Every read here delivers the row asked for: the cursor is tracked, and moved (in constant
// time, through the offsets of the rows seen so far) whenever the next row it would deliver is
// not that one. Rows beyond those seen are reached by reading on from the last one seen.
//
// Ownership: owns the stored result (StoredResult) from Take until Reset or the next Take. The
// current row is views into it, valid until the next read or Reset.
//
// Threads: one thread at a time, with the recordset that holds it.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "connection/ClientHandles.h"

struct st_mysql_rows;  // one row of a stored result; its address is a MYSQL_ROW_OFFSET

class StoredRows {
 public:
  // Takes a result over; where its cursor stands is not known (whoever had it may have read).
  void Take(StoredResult result) noexcept;
  // Frees the result; no current row, no offsets.
  void Reset() noexcept;

  explicit operator bool() const noexcept { return bool(result_); }
  st_mysql_res* Result() const noexcept { return result_.get(); }

  // Makes row `index` (from 0) the current row; false, with no current row, when the result
  // has no such row or the client library cannot give it.
  bool Read(uint32_t index);
  bool HasRow() const noexcept { return row_ != nullptr; }
  void ClearRow() noexcept {
    row_ = nullptr;
    lengths_ = nullptr;
  }
  // A field of the current row (from 0): SQL NULL, or its text (empty for NULL). Inline: a walk
  // reads every value through them.
  bool IsNull(std::size_t field) const noexcept {
    assert(row_ && field < fields_);
    return row_[field] == nullptr;
  }
  std::string_view Cell(std::size_t field) const noexcept {
    assert(row_ && field < fields_);
    const char* text = row_[field];
    return text ? std::string_view(text, lengths_[field]) : std::string_view();
  }

 private:
  // Moves the cursor so that the next fetch delivers row `index`; false when there is none.
  bool positionAt(uint32_t index);
  // The row at the cursor, and its lengths; null when there is none.
  char** fetch(unsigned long*& lengths);

  static constexpr uint32_t kCursorUnknown = UINT32_MAX;

  StoredResult result_;
  std::size_t fields_ = 0;
  char** row_ = nullptr;
  unsigned long* lengths_ = nullptr;
  // Where each row seen so far starts, and the index of the row the next fetch delivers
  // (kCursorUnknown after a fetch that failed, or before the first read).
  std::vector<st_mysql_rows*> offsets_;
  uint32_t cursor_ = kCursorUnknown;
};
