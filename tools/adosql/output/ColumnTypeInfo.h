#pragma once
// The description of each column of a result, as the mariadb client's --column-type-info prints
// it before a table: name, original name, catalog, database, table, type (with the extended
// type's name or format, "(type=inet6)"), collation, length, the longest value's length,
// decimals and flags, a block of lines a column.
//
// Threads: no state.

#include <cstdio>
#include <string>

class AdoRecordSet;

namespace adosql {

class ColumnTypeInfo {
 public:
  // The blocks of the recordset's columns, and the blank line after them; nothing when the
  // recordset holds no stored result. Names made printable.
  static std::string Text(const AdoRecordSet& recordSet);
  static void Write(std::FILE* out, const AdoRecordSet& recordSet);
};

}  // namespace adosql
