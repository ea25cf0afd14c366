/*
 * Registers the ADOADO class, derived from the object base, whose instances each create a property
 * collection in Init, hand it out through PROPERTIES, and destroy it on DESTROY.
 */
#include "core/AdoAdo.h"

using namespace host;

const ClassInfo& AdoAdo::Class() {
  static const ClassInfo& info = ClassBuilder<AdoAdo>("ADOADO", &AdoObject::Class())
                                     .init(&AdoAdo::Init)
                                     .method("DESTROY", &AdoAdo::Destroy)
                                     .access("PROPERTIES", &AdoAdo::Properties)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoAdo::Class);
}

void AdoAdo::Init() {
  AdoObject::Init();
  properties_ = New<AdoProperties>();
}

Ref<AdoProperties> AdoAdo::Properties() const { return properties_; }

// The null check lets Destroy run more than once; the collection is destroyed before the reference
// is dropped.
void AdoAdo::Destroy() {
  AdoObject::Destroy();
  if (properties_) {
    properties_->Destroy();
    properties_.reset();
  }
}
