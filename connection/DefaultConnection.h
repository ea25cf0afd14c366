#pragma once
// The process-wide default connection: stored and handed back, never opened or tested.

#include "host/Host.h"

// Stores a connection (or none) as the default and answers the one stored before.
host::Usual AdoSetConnection(const host::Usual& connection);
host::Usual AdoGetConnection();
