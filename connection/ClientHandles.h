#pragma once
// Owners of what the client library hands out: a connection handle (MYSQL), given back with
// mysql_close, and a stored result (MYSQL_RES), freed with mysql_free_result. Whoever holds one
// of these owns it; nothing else closes or frees it by hand.
//
// Threads: as the object that holds one.

#include <memory>

struct st_mysql;      // MYSQL
struct st_mysql_res;  // MYSQL_RES

struct SessionClose {
  void operator()(st_mysql* handle) const noexcept;
};
using SessionHandle = std::unique_ptr<st_mysql, SessionClose>;

struct StoredResultFree {
  void operator()(st_mysql_res* result) const noexcept;
};
using StoredResult = std::unique_ptr<st_mysql_res, StoredResultFree>;
