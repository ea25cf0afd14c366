#pragma once
// The SQL literal of a host value, written so that the server reads exactly that value whatever
// the session's sql_mode, backslash mode or character set turns out to be when the statement
// arrives: no escaping rule of the session is involved at all.
//
// A string is quoted text, its quotes doubled (which every mode reads as one quote), when it
// holds no control byte, no backslash (whose meaning depends on the backslash mode) and no
// backtick, and is text of the connection's character set (or plain ASCII): then where it ends
// does not depend on the mode or the character set (no set takes a quote as part of a
// character), and the server takes it as any literal of the session (converted to the
// connection's set, compared under its collation, coercible). Other text is a hexadecimal
// literal with its character set named (_utf8mb4 X'5C6E'): the same string, but compared under
// the set's default collation and not converted. Bytes that are no text of the set (the server
// would refuse them with the set named) are a plain hexadecimal literal, a binary string, which
// a BLOB column stores exactly.
//
// Threads: functions of their arguments. An AdoDateTime's text is asked of the object, which
// must not be used by another thread meanwhile.

#include <string>
#include <string_view>

#include "host/Usual.h"

struct ma_charset_info_st;  // MARIADB_CHARSET_INFO

class SqlLiteral {
 public:
  // Appends the literal of value to out, strings for `charset` (the client library's
  // description of the connection's set; the bytes are taken to be text of it). On a value that has no literal,
  // appends nothing and answers why (a line for the recorded error); else "".
  //
  // NIL, the empty date, an AdoDateTime without a date and no object are NULL; LONG, DWORD and
  // INT64 integers; a FLOAT a DOUBLE literal that reads back as the same number (1e-01, never
  // 0.1, which the server would take as an exact DECIMAL); a logic value TRUE or FALSE; a DATE
  // 'YYYY-MM-DD'; an AdoDateTime its SQL text as a string. No literal: arrays, other objects,
  // code blocks, symbols, pointers, a NaN or an infinity, a date outside years 1 to 9999.
  static std::string Append(std::string& out, const host::Usual& value, const ma_charset_info_st& charset);

  // Appends a string literal of bytes in `charset`.
  static void AppendString(std::string& out, std::string_view bytes, const ma_charset_info_st& charset);

  // Whether bytes are well-formed text of `charset`, as the server checks a literal that
  // names its set.
  static bool IsText(std::string_view bytes, const ma_charset_info_st& charset) noexcept;
};
