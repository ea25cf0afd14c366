#pragma once
// The process-wide default connection: stored and handed back, never opened or tested.
//
// Threads: the slot is guarded, so any thread may set or read it; the connection in it is used
// by one thread at a time, as any.

#include "host/Host.h"

// Stores a connection (or none) as the default and answers the one stored before.
host::Usual AdoSetConnection(const host::Usual& connection);
host::Usual AdoGetConnection();
