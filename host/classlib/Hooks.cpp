/*
 * Defines each hook as a function holding a static Hook made on its first call, so any class can
 * fetch it while it builds its ClassInfo.
 */
#include "host/classlib/Hooks.h"

namespace host::hooks {

#define ADOMYSQL_HOOK(function, name)    \
  const Hook& function() {               \
    static const Hook hook(name);        \
    return hook;                         \
  }

ADOMYSQL_HOOK(Notify, "NOTIFY")
ADOMYSQL_HOOK(FieldPos, "FIELDPOS")
ADOMYSQL_HOOK(GoTop, "GOTOP")
ADOMYSQL_HOOK(GoBottom, "GOBOTTOM")
ADOMYSQL_HOOK(GoTo, "GOTO")
ADOMYSQL_HOOK(Skip, "SKIP")
ADOMYSQL_HOOK(Commit, "COMMIT")
ADOMYSQL_HOOK(FieldInfo, "FIELDINFO")

#undef ADOMYSQL_HOOK

}  // namespace host::hooks
