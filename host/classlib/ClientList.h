#pragma once
// The data-aware clients bound to a data server or a recordset (windows, browsers: any object
// that answers Notify), in registration order, each at most once, and the Notify protocol they
// are told through. Holds a reference to each client; used by one thread at a time.

#include <cstddef>
#include <cstdint>

#include "host/Array.h"
#include "host/Usual.h"

namespace host {

class ClientList {
 public:
  // The codes the protocol itself gives a meaning to.
  static constexpr int32_t kBeforeMove = 2;  // asked: a client may refuse with FALSE
  static constexpr int32_t kReset = 10;      // sent to every client before a kChanged
  static constexpr int32_t kChanged = 20;

  // FALSE when the client is there already, or is no object (only an object answers Notify).
  bool add(const Usual& client);
  // FALSE when the client is not there.
  bool remove(const Usual& client);
  bool empty() const noexcept { return clients_.empty(); }
  std::size_t size() const noexcept { return clients_.size(); }
  Array copy() const;
  void clear() { clients_ = Array(); }

  // Tells the clients registered when it begins, each kept alive until it has answered, so that
  // a client may leave the list (or end its server) while it is told. The code goes on as the
  // caller gave it: kChanged reaches every client as kReset without description first;
  // kBeforeMove is asked of each in turn and the first FALSE answer (a logic value) stops the
  // asking and is answered; every other answer is ignored. Answers TRUE otherwise.
  bool notify(const Usual& code, const Usual& description) const;

 private:
  Array clients_;
};

}  // namespace host
