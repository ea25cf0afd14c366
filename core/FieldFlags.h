#pragma once
// Decoding of a MySQL field's flag word.
//
// Threads: functions of their arguments.

#include <cstdint>

#include "host/Host.h"

// Thirteen logic values: element k (0-based here) is TRUE when bit k of the flags is set
// (NOT_NULL, PRI_KEY, UNIQUE_KEY, MULTIPLE_KEY, BLOB, UNSIGNED, ZEROFILL, BINARY, ENUM,
// AUTO_INCREMENT, TIMESTAMP, SET, NO_DEFAULT_VALUE); higher bits are ignored.
host::Array GetMySQL_Field_Flag(uint32_t flags);
