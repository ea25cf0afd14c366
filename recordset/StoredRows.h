#pragma once
// The rows of a stored result, read in any order.
//
// The client library hands a stored result's rows out one after another from its own cursor.
// Every read here delivers the row asked for: the cursor is tracked, and moved (in constant
// time, through the offsets of the rows seen so far) whenever the next row it would deliver is
// not that one. Rows beyond those seen are reached by reading on from the last one seen.
//
// Ownership: owns the stored result (StoredResult) from Take until Reset or the next Take. A
// row read is views into it, valid until the next read or Reset.
//
// Threads: one thread at a time, with the recordset that holds it.

#include <cstdint>
#include <vector>

#include "connection/ClientHandles.h"

struct st_mysql_rows;  // one row of a stored result; its address is a MYSQL_ROW_OFFSET

class StoredRows {
 public:
  // Takes a result over; where its cursor stands is not known (whoever had it may have read).
  void Take(StoredResult result) noexcept;
  // Frees the result; no offsets.
  void Reset() noexcept;

  explicit operator bool() const noexcept { return bool(result_); }
  st_mysql_res* Result() const noexcept { return result_.get(); }

  // Row `index` (from 0): the texts of its fields (null for NULL), their lengths in `lengths`.
  // Null, and `lengths` null, when the result has no such row or the client library cannot
  // give it.
  char** Read(uint32_t index, unsigned long*& lengths);

 private:
  // Moves the cursor so that the next fetch delivers row `index`; false when there is none.
  bool positionAt(uint32_t index);
  // The row at the cursor, and its lengths; null when there is none.
  char** fetch(unsigned long*& lengths);

  static constexpr uint32_t kCursorUnknown = UINT32_MAX;

  StoredResult result_;
  // Where each row seen so far starts, and the index of the row the next fetch delivers
  // (kCursorUnknown after a fetch that failed, or before the first read).
  std::vector<st_mysql_rows*> offsets_;
  uint32_t cursor_ = kCursorUnknown;
};
