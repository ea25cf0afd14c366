#pragma once
// What both statement-execution operations (the connection's and the command's) do with a
// statement's result: a new recordset around a result that has rows, no object otherwise.
//
// Threads: the caller's, with its connection.

#include <string_view>

#include "host/Host.h"

// The recordset is made by name: the connection layer sits below the recordset and does not
// know its class. `result` is a query result {stored result, field count, row count}; its stored
// result is the callee's from here on: handed to the recordset, or freed when it has no fields.
host::Ref<host::Object> RecordSetForResult(const host::Ref<host::Object>& connection,
                                           std::string_view connectionString, std::string_view source,
                                           const host::Array& result);
