#pragma once
// One result as adosql prints it: its columns, and the values of the row the recordset is on.
//
// By default a value is exactly what the server sent (AdoRecordSet::FieldText), with NULL told
// apart from an empty text, and a column is named as the server named it, case and all. A BIT
// value is its number: the server sends its bytes. Read as an application reads them
// (Values::AsRead), values come through FIELDGET, converted as the library converts them
// (a NULL then reads as the blank of its type), and names are DbStruct's.
//
// A stop flag, when given, ends the walk between two rows once it is set (Ctrl-C).
//
// Threads: used by one thread at a time, with its recordset; the stop flag may be set from any
// thread.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "host/Host.h"

class AdoRecordSet;

namespace adosql {

class ResultValues {
 public:
  enum class Values { Exact, AsRead };

  struct Column {
    std::string name;
    bool number = false;  // digits: right-aligned in a table, a number in JSON
    bool binary = false;  // bytes rather than text
    bool bits = false;    // BIT: bytes that stand for a number
    bool year = false;    // YEAR: digits, but 0000 is no JSON number, so JSON writes text
  };

  struct Value {
    bool null = false;
    std::string text;  // empty for NULL
  };

  // Puts the recordset on its first row.
  ResultValues(AdoRecordSet& recordSet, Values values, const std::atomic<bool>* stop = nullptr);

  const std::vector<Column>& Columns() const noexcept { return columns_; }
  // Past the last row, or stopped.
  bool AtEnd();
  void Next();
  // Whether the walk ended at the stop flag rather than at the last row.
  bool Stopped() const noexcept { return stopped_; }
  // The value of column i (from 0) in the current row.
  Value Get(std::size_t i) const;
  // The same, except that a BIT is its bytes, as stored: what LOAD DATA reads back.
  Value Stored(std::size_t i) const;
  // The recordset walked.
  AdoRecordSet& RecordSet() const noexcept { return recordSet_; }

  // A value as the library reads it, in text: numbers in decimal (a FLOAT with its own
  // decimals, or the fewest that read back when the server fixed none), dates as YYYY-MM-DD,
  // an AdoDateTime as AsSQLString, no object and NIL as nothing.
  static std::string AsReadText(const host::Usual& value);

 private:
  AdoRecordSet& recordSet_;
  Values values_;
  const std::atomic<bool>* stop_;
  bool stopped_ = false;
  std::vector<Column> columns_;
};

}  // namespace adosql
