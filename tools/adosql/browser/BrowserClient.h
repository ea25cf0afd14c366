#pragma once
// The browser's side of the data-server protocol: the client object that the browser registers
// with its AdoServer. The server sends it Notify by name; it answers the question before a move
// (code 2) with TRUE and notes what happened (a move, the top, the bottom, a new result), which
// the browser reads and clears after each command to decide what to draw again.
//
// Ownership: the server's client list holds the client; the client points at the events of the
// browser that attached it, which detaches before it goes. Used by one thread at a time.

#include "host/Host.h"

namespace adosql {

// What the server told the browser since the browser last looked.
struct ServerEvents {
  bool moved = false;   // 3: after GoTo or Skip
  bool bottom = false;  // 4: after GoBottom
  bool top = false;     // 5: after GoTop
  bool reset = false;   // 10: a new result (Requery, OrderBy, a new source)
  bool any() const noexcept { return moved || bottom || top || reset; }
};

class BrowserClient : public host::Object {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // Null detaches: notifications are then answered and forgotten.
  void Attach(ServerEvents* events) noexcept { events_ = events; }

  // Code 2 is answered TRUE (the browser never refuses a move); every other code is noted and
  // answered TRUE, which the server ignores.
  virtual bool Notify(const host::Usual& code = {}, const host::Usual& description = {});

 private:
  ServerEvents* events_ = nullptr;
};

}  // namespace adosql
