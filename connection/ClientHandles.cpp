/*
 * Gives each owning handle type's deleter its client-library call: mysql_close or
 * mysql_free_result.
 */
#include "connection/ClientHandles.h"

#include <mysql.h>

void SessionClose::operator()(st_mysql* handle) const noexcept { mysql_close(handle); }

void StoredResultFree::operator()(st_mysql_res* result) const noexcept { mysql_free_result(result); }
