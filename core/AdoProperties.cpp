/*
 * Registers ADOPROPERTIES as a child of AdoCollection with only its own Init. Init fixes the item
 * kind to the PROPERTY symbol and passes on the caller's two arguments.
 */
#include "core/AdoProperties.h"

using namespace host;

const ClassInfo& AdoProperties::Class() {
  static const ClassInfo& info = ClassBuilder<AdoProperties>("ADOPROPERTIES", &AdoCollection::Class())
                                     .init(&AdoProperties::Init)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoProperties::Class);
}

void AdoProperties::Init(const Usual& first, const Usual& second) {
  static const Symbol kind = Symbol::Permanent("PROPERTY");
  // The second argument goes to AdoCollection's fourth place, and its second place stays NIL.
  AdoCollection::Init(first, Usual(), Usual(kind), second);
}
