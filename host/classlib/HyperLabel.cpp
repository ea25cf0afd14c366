/*
 * Registers HYPERLABEL with NAMESYM and CAPTION, which answer what Init stored.
 */
#include "host/classlib/HyperLabel.h"

namespace host {

const ClassInfo& HyperLabel::Class() {
  static const ClassInfo& info = ClassBuilder<HyperLabel>("HYPERLABEL", &Object::Class())
                                     .init(&HyperLabel::Init)
                                     .access("NAMESYM", &HyperLabel::NameSym)
                                     .access("CAPTION", &HyperLabel::Caption)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(HyperLabel::Class);
}

void HyperLabel::Init(const Usual& name, const Usual& caption) {
  // NIL gives the empty symbol; any other value goes through asSymbol.
  name_ = name.isNil() ? Symbol() : name.asSymbol();
  caption_ = caption;
}

}  // namespace host
