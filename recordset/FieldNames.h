#pragma once
// The symbols of a result's column names, in result order, upper-cased: what FieldPos,
// FieldSym and DbStruct of a recordset read.
//
// An application runs the same few statements again and again, and each load would otherwise
// make its names' symbols anew and free them again at Close (interning takes the symbol
// table's lock). So each thread keeps the lists it made last — a few, of a bounded size — and a
// load whose names equal one of them shares it. Names from outside stay alive only while their
// list is among those few: a stream of ever new names does not grow memory.
//
// Threads: a list never changes once made, so recordsets on any thread may share it; the lists
// kept are the calling thread's own, and are let go when it ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/Symbol.h"

struct st_mysql_field;  // the client library's field description, MYSQL_FIELD

class FieldNames {
 public:
  // The names of the first `count` fields, from this thread's recent lists when one matches.
  static std::shared_ptr<const FieldNames> Of(const st_mysql_field* fields, uint32_t count);

  std::size_t size() const noexcept { return symbols_.size(); }
  const host::Symbol& operator[](std::size_t i) const noexcept { return symbols_[i]; }
  // The field number (from 1) of the name, or 0.
  int32_t find(const host::Symbol::Entry* name) const noexcept;

  explicit FieldNames(std::vector<host::Symbol> symbols) : symbols_(std::move(symbols)) {}

 private:
  bool matches(const st_mysql_field* fields, uint32_t count) const noexcept;

  std::vector<host::Symbol> symbols_;
};
