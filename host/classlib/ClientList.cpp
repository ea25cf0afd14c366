/*
 * Keeps each client object at most once, matched by identity in add and remove, and sends Notify
 * to a snapshot of the list so that clients may change the list while they are told.
 */
#include "host/classlib/ClientList.h"

#include <vector>

#include "host/ClassInfo.h"

namespace host {

bool ClientList::add(const Usual& client) {
  Object* target = client.objectBorrowed();
  if (!target) return false;
  for (const Usual& c : clients_)
    if (c.objectBorrowed() == target) return false;
  // A by-reference argument is stored as its variable's value, so the list never holds a pointer
  // to a caller's variable.
  clients_.push_back(client.byRefTarget() ? *client.byRefTarget() : client);
  return true;
}

bool ClientList::remove(const Usual& client) {
  Object* target = client.objectBorrowed();
  for (std::size_t i = 0; target && i < clients_.size(); ++i) {
    if (clients_[i].objectBorrowed() != target) continue;
    const Usual keep = clients_[i];  // the list may hold the caller's last reference
    clients_.erase(i);
    return true;
  }
  return false;
}

Array ClientList::copy() const {
  Array out;
  out.reserve(clients_.size());
  for (const Usual& c : clients_) out.push_back(c);
  return out;
}

bool ClientList::notify(const Usual& code, const Usual& description) const {
  if (clients_.empty()) return true;
  static const Symbol notifyName = Symbol::Permanent("NOTIFY");
  const std::vector<Usual> clients(clients_.begin(), clients_.end());
  auto tell = [&](const Usual& client, const Usual& what, const Usual& desc) {
    return desc.isNil() ? Send(client, notifyName, {what}) : Send(client, notifyName, {what, desc});
  };
  // The comparison is made as a double, so LONG 20 and FLOAT 20.0 both select kChanged; a code
  // that is not a number matches no case and is still sent as given.
  const double c = code.isNumeric() ? code.asFloat() : -1;  // -1: no code the protocol knows
  if (c == kChanged)
    for (const Usual& client : clients) tell(client, Usual(kReset), {});
  if (c == kBeforeMove) {
    for (const Usual& client : clients) {
      const Usual answer = tell(client, code, description);
      // Only a logic FALSE refuses; NIL or any other answer lets the asking go on.
      if (answer.type() == UsualType::Logic && !answer.asLogic()) return false;
    }
    return true;
  }
  for (const Usual& client : clients) tell(client, code, description);
  return true;
}

}  // namespace host
