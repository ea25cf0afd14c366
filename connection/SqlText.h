#pragma once
// Moved to connection/sqltext/Text.h; this name stays only until every include says so.
#include "connection/sqltext/Text.h"
