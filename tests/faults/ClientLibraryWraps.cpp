// The wrappers that -Wl,--wrap=<call> puts between every caller in the test program (the
// library's objects included) and the client library. Each asks ClientFaults whether this call
// is to fail; if not, it passes the call on unchanged.
//
// A failure looks as the client library's own would: a null answer, and where the library
// records an error on the handle (connect, store) the error it gives when memory runs out. A
// stored result or a row that fails is first taken for real and then withheld, so the link
// stays in step with the server and the result's cursor has moved, as it has when the library
// loses a row on the way.

#include <errmsg.h>
#include <mysql.h>

#include <cstdio>

#include "faults/ClientFaults.h"

using faults::Call;
using faults::ClientFaults;

namespace {
// What the client library records on a handle when an allocation fails.
void outOfMemory(MYSQL* mysql) {
  mysql->net.last_errno = CR_OUT_OF_MEMORY;
  std::snprintf(mysql->net.sqlstate, sizeof mysql->net.sqlstate, "%s", "HY000");
  std::snprintf(mysql->net.last_error, sizeof mysql->net.last_error, "%s", "MySQL client ran out of memory");
}
}  // namespace

extern "C" {

MYSQL* __real_mysql_init(MYSQL* mysql);
int __real_mysql_options(MYSQL* mysql, enum mysql_option option, const void* arg);
MYSQL* __real_mysql_real_connect(MYSQL* mysql, const char* host, const char* user, const char* passwd,
                                 const char* db, unsigned int port, const char* unix_socket,
                                 unsigned long clientflag);
MYSQL_RES* __real_mysql_store_result(MYSQL* mysql);
MYSQL_FIELD* __real_mysql_fetch_field(MYSQL_RES* result);
MYSQL_ROW __real_mysql_fetch_row(MYSQL_RES* result);
unsigned long* __real_mysql_fetch_lengths(MYSQL_RES* result);

MYSQL* __wrap_mysql_init(MYSQL* mysql) {
  if (ClientFaults::Enter(Call::Init)) return nullptr;
  return __real_mysql_init(mysql);
}

int __wrap_mysql_options(MYSQL* mysql, enum mysql_option option, const void* arg) {
  if (ClientFaults::Enter(Call::Options)) return 1;
  return __real_mysql_options(mysql, option, arg);
}

MYSQL* __wrap_mysql_real_connect(MYSQL* mysql, const char* host, const char* user, const char* passwd,
                                 const char* db, unsigned int port, const char* unix_socket,
                                 unsigned long clientflag) {
  if (ClientFaults::Enter(Call::RealConnect)) {
    outOfMemory(mysql);
    return nullptr;
  }
  return __real_mysql_real_connect(mysql, host, user, passwd, db, port, unix_socket, clientflag);
}

MYSQL_RES* __wrap_mysql_store_result(MYSQL* mysql) {
  if (!ClientFaults::Enter(Call::StoreResult)) return __real_mysql_store_result(mysql);
  mysql_free_result(__real_mysql_store_result(mysql));
  outOfMemory(mysql);
  return nullptr;
}

MYSQL_FIELD* __wrap_mysql_fetch_field(MYSQL_RES* result) {
  if (ClientFaults::Enter(Call::FetchField)) return nullptr;
  return __real_mysql_fetch_field(result);
}

MYSQL_ROW __wrap_mysql_fetch_row(MYSQL_RES* result) {
  if (!ClientFaults::Enter(Call::FetchRow)) return __real_mysql_fetch_row(result);
  __real_mysql_fetch_row(result);
  return nullptr;
}

unsigned long* __wrap_mysql_fetch_lengths(MYSQL_RES* result) {
  if (ClientFaults::Enter(Call::FetchLengths)) return nullptr;
  return __real_mysql_fetch_lengths(result);
}

}  // extern "C"
