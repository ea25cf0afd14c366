/*
 * Registers the error collection as ADOERRORS, a child of AdoCollection, with its own Init and a
 * CLEAR method. Init fixes the item kind to the ERROR symbol.
 */
#include "core/AdoErrors.h"

using namespace host;

const ClassInfo& AdoErrors::Class() {
  static const ClassInfo& info = ClassBuilder<AdoErrors>("ADOERRORS", &AdoCollection::Class())
                                     .init(&AdoErrors::Init)
                                     .method("CLEAR", &AdoErrors::Clear)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoErrors::Class);
}

void AdoErrors::Init(const Usual& first, const Usual& second) {
  static const Symbol kind = Symbol::Permanent("ERROR");
  // The caller's second argument goes to AdoCollection's fourth place, and its second place stays
  // NIL.
  AdoCollection::Init(first, Usual(), Usual(kind), second);
}

// Only the collection's array of references goes, so an error lives on wherever else it is held.
void AdoErrors::Clear() { items_.reset(); }
