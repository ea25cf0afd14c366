#pragma once
// The members the library's own classes call on themselves and a subclass may override: one
// Hook a name, shared by every class that declares it (see Hook in host/ClassInfo.h and CallOwn
// in host/SelfCall.h). Each exists before any class registers it.
//
// Threads: any (made once, then read).

#include "host/ClassInfo.h"

namespace host::hooks {

const Hook& Notify();     // NOTIFY: recordset, data server
const Hook& FieldPos();   // FIELDPOS: recordset, data server
const Hook& GoTop();      // GOTOP: recordset
const Hook& GoBottom();   // GOBOTTOM: recordset
const Hook& GoTo();       // GOTO: recordset, data server
const Hook& Skip();       // SKIP: recordset
const Hook& Commit();     // COMMIT: data server
const Hook& FieldInfo();  // FIELDINFO: data server

}  // namespace host::hooks
