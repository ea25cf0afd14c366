#include "connection/DefaultConnection.h"

#include <mutex>

#include "connection/AdoConnection.h"
#include "host/NoDestructor.h"

using namespace host;

namespace {

struct DefaultConnection {
  std::mutex mutex;
  Ref<AdoConnection> connection;
};

// Releasing a connection during static teardown would close it after the client library may
// already be gone.
DefaultConnection& slot() {
  static NoDestructor<DefaultConnection> d;
  return *d;
}

}  // namespace

Usual AdoSetConnection(const Usual& connection) {
  // A typed parameter: anything but a connection or none raises the conversion error, as every
  // typed argument does.
  Ref<AdoConnection> next = detail::Param<Ref<AdoConnection>>::get(connection);
  DefaultConnection& d = slot();
  std::lock_guard lock(d.mutex);
  Ref<AdoConnection> previous = std::exchange(d.connection, std::move(next));
  return Usual(previous);
}

Usual AdoGetConnection() {
  DefaultConnection& d = slot();
  std::lock_guard lock(d.mutex);
  return Usual(d.connection);
}
