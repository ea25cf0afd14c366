/*
 * Wraps a stored query result in a new recordset created by class name. The recordset is given the
 * connection, the connection string and the source text before the result is handed over.
 */
#include "connection/ResultHandOver.h"

#include <mysql.h>

#include "connection/ClientHandles.h"

using namespace host;

Ref<Object> RecordSetForResult(const Ref<Object>& connection, std::string_view connectionString,
                               std::string_view source, const Array& result) {
  static const Symbol recordSet = Symbol::Permanent("ADORECORDSET");
  static const Symbol setObject = Symbol::Permanent("__SETACTIVECONNECTIONOBJECT");
  static const Symbol setString = Symbol::Permanent("__SETACTIVECONNECTIONSTRING");
  static const Symbol sourceName = Symbol::Permanent("SOURCE");
  static const Symbol useData = Symbol::Permanent("__USEDATA");

  // Until the recordset takes it over, the result is still ours to free.
  StoredResult pending(result.size() < 3 ? nullptr : static_cast<MYSQL_RES*>(result[0].asPtr()));
  // A short array or a null result gives no object. With zero fields, the pending owner frees the
  // result on return.
  if (!pending || result[1].asLong() == 0) return {};
  const Usual rs = CreateInstance(recordSet);
  Send(rs, setObject, {Usual(connection)});
  Send(rs, setString, {Usual(connectionString)});
  IVarPut(rs, sourceName, Usual(source));
  // Releasing the result just before __USEDATA leaves the recordset as its only owner.
  pending.release();
  Send(rs, useData, {result[0], result[1], result[2]});
  return rs.asObject();
}
