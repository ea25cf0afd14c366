#pragma once
// Where a lent connection's session goes when the connection is done with it. A pool lends its
// sessions inside connections of their own (AdoConnection::LendTo); whatever ends such a
// connection's use of the session -- Close, the Close that Open runs first, the end of the
// connection's life -- hands the session to its home instead of ending it, so that a session is
// never closed under its pool nor lost with a connection nobody closed.
//
// Threads: TakeBack is called on whichever thread closes or drops the lent connection; a home
// takes sessions back from any number of threads at once.

class AdoConnection;

class SessionHome {
 public:
  virtual ~SessionHome();

  // Takes the session out of `holder` (AdoConnection::TakeSession), which is then left with
  // none. Called once per lending, on the holder's thread; it must not wait on the server.
  virtual void TakeBack(AdoConnection& holder) noexcept = 0;
};
