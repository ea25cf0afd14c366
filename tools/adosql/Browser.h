#pragma once
// The full-screen data browser of adosql: a bound client of an AdoServer over one statement's
// result, moving only through the server's movers and redrawing on what the server tells it.

#include <string>

#include "connection/AdoConnection.h"

// Runs the browser on the terminal until the user quits; answers the program's exit status
// (0, or non-zero when the statement gave no result to browse, with the connection's errors
// printed to standard error).
int RunBrowser(const host::Ref<AdoConnection>& connection, const std::string& sql);
