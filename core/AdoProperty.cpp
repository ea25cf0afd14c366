/*
 * Registers ADOPROPERTY under AdoObject, with VALUE as an assign and NAME as an access. Init gives
 * every instance the name PROMPT.
 */
#include "core/AdoProperty.h"

using namespace host;

const ClassInfo& AdoProperty::Class() {
  static const ClassInfo& info = ClassBuilder<AdoProperty>("ADOPROPERTY", &AdoObject::Class())
                                     .init(&AdoProperty::Init)
                                     .assign("VALUE", &AdoProperty::Value)
                                     .access("NAME", &AdoProperty::Name)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoProperty::Class);
}

void AdoProperty::Init(const Usual&, const Usual&) {
  AdoObject::Init();
  static const Symbol prompt = Symbol::Permanent("PROMPT");
  name_ = prompt;
  value_ = 4;
}

// Stores the value and answers it, as the assignment's result.
uint32_t AdoProperty::Value(uint32_t value) { return value_ = value; }

// Answers the symbol's text. The name is set only in Init.
std::string AdoProperty::Name() const { return name_.text(); }
