#include "tools/adosql/browser/BrowserClient.h"

#include <cmath>

namespace adosql {

using host::ClassBuilder;
using host::ClassInfo;
using host::Usual;

const ClassInfo& BrowserClient::Class() {
  static const ClassInfo& info = ClassBuilder<BrowserClient>("ADOSQLBROWSERCLIENT", &host::Object::Class())
                                     .method("NOTIFY", &BrowserClient::Notify)
                                     .build();
  return info;
}

namespace {
const host::ClassRegistrar registrar(BrowserClient::Class);
}

bool BrowserClient::Notify(const Usual& code, const Usual& /*description*/) {
  if (!events_ || !code.isNumeric()) return true;
  // Any number type may carry the code; a fraction is no code of the server's.
  const double c = code.asFloat();
  if (!(c >= 0 && c <= 100) || c != std::floor(c)) return true;
  switch (int(c)) {
    case 3:
      events_->moved = true;
      break;
    case 4:
      events_->bottom = true;
      break;
    case 5:
      events_->top = true;
      break;
    case 10:
      events_->reset = true;
      break;
    default:  // 1 (commit) and 2 (may I move?) change nothing on the screen
      break;
  }
  return true;
}

}  // namespace adosql
