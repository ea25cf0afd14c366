#pragma once
// The full-screen data browser of adosql: a bound client of an AdoServer over one statement's
// result, moving only through the server's movers and redrawing on what the server tells it.
//
// Threads: adosql's one thread.

#include <string>

#include "connection/AdoConnection.h"

namespace adosql {

class Cancel;

// Runs the browser on the terminal until the user quits; answers the program's exit status
// (0, or non-zero when the statement gave no result to browse, with the connection's errors
// printed to standard error).
//
// Statuses: 0 after q, Esc or Ctrl-C; 1 when the statement failed or gave no result set
// (nothing is drawn; an empty result is browsed), or when the terminal went away; 2 when there
// is no usable terminal or no statement (nothing is run); 128 + the signal's number after a
// hangup, interrupt, quit or termination signal; 130 when Ctrl-C stopped the statement's first
// run.
// Every way out unregisters the browser's client and closes its server first.
//
// While the statement runs (first, and again on r) Ctrl-C stops it on the server through the
// cancel, which sends KILL QUERY for the connection's session (none: the statement runs to its
// end); any other of those signals stops it too, and then ends the browser. The cancel's SIGINT
// handler must be in place when this is called.
int RunBrowser(const host::Ref<AdoConnection>& connection, const std::string& sql, Cancel* cancel = nullptr);

}  // namespace adosql
