/*
 * Registers FIELDSPEC with three read-only properties, VALTYPE, LENGTH and DECIMALS, each
 * answering exactly what Init stored.
 */
#include "host/classlib/FieldSpec.h"

namespace host {

const ClassInfo& FieldSpec::Class() {
  static const ClassInfo& info = ClassBuilder<FieldSpec>("FIELDSPEC", &Object::Class())
                                     .init(&FieldSpec::Init)
                                     .access("VALTYPE", &FieldSpec::ValType)
                                     .access("LENGTH", &FieldSpec::Length)
                                     .access("DECIMALS", &FieldSpec::Decimals)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(FieldSpec::Class);
}

// Values are stored unchecked, NIL included, and the first argument is ignored.
void FieldSpec::Init(const Usual&, const Usual& typeLetter, const Usual& length, const Usual& decimals) {
  valType_ = typeLetter;
  length_ = length;
  decimals_ = decimals;
}

}  // namespace host
