# The headers an application compiles against: adomysql.h and every header it includes, followed
# through the library's folders. Only these are installed; the rest are the library's own. The
# install test (scripts/install-test.sh) checks the list against what the compiler reads for
# adomysql.h: a header added to that closure must be added here, and one that leaves it taken out.
set(ADOMYSQL_PUBLIC_HEADERS
  connection/AdoCommand.h
  connection/AdoConnection.h
  connection/DefaultConnection.h
  core/AdoAdo.h
  core/AdoCollection.h
  core/AdoCollectionBase.h
  core/AdoErrors.h
  core/AdoObject.h
  core/AdoProperties.h
  core/AdoProperty.h
  core/FieldFlags.h
  host/Array.h
  host/ClassInfo.h
  host/Date.h
  host/Error.h
  host/File.h
  host/FoldedName.h
  host/Host.h
  host/Module.h
  host/NameTable.h
  host/Object.h
  host/OpenFile.h
  host/Platform.h
  host/Ref.h
  host/Symbol.h
  host/Text.h
  host/Usual.h
  host/classlib/ClientList.h
  host/classlib/DataField.h
  host/classlib/DataServer.h
  host/classlib/FieldSpec.h
  host/classlib/HyperLabel.h
  log/ktLogFile.h
  pool/AdoConnectionLease.h
  pool/AdoConnectionPool.h
  pool/PoolStatistics.h
  recordset/AdoRecordSet.h
  server/AdoServer.h
  values/AdoDateTime.h
)
