/*
 * Registers the root data-access class ADOOBJECT under Object, so late-bound calls can reach Axit,
 * DESTROY, the ERROR access and the OWNER field. Init enrolls each instance for Axit. Axit,
 * whether the application or the collector calls it, ends in the most derived Destroy, which here
 * drops the last error and Owner.
 */
#include "core/AdoObject.h"

using namespace host;

const ClassInfo& AdoObject::Class() {
  static const ClassInfo& info = ClassBuilder<AdoObject>("ADOOBJECT", &Object::Class())
                                     .init(&AdoObject::Init)
                                     .method("AXIT", &AdoObject::Axit)
                                     .access("ERROR", &AdoObject::Error)
                                     .method("DESTROY", &AdoObject::Destroy)
                                     .ivar("OWNER", &AdoObject::Owner)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoObject::Class);
}

void AdoObject::Init(const Usual&, const Usual&, const Usual&) { RegisterAxit(*this); }

void AdoObject::Axit() {
  // Called by the application rather than the collector: make sure the collector will not
  // call it a second time.
  if (!CollectorRunning()) UnRegisterAxit(*this);
  Destroy();
}

Ref<Object> AdoObject::Error() const { return lastError_; }

// Replaces any earlier error, so Error answers only the latest one.
Ref<host::Error> AdoObject::recordError(std::string text) {
  auto error = New<host::Error>();
  error->Description = std::move(text);
  lastError_ = error;
  return error;
}

void AdoObject::Destroy() {
  lastError_.reset();
  Owner.reset();
}
