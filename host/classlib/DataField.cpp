/*
 * Defines DATAFIELD for late binding, registered during static initialization; its Init turns the
 * label argument into a HyperLabel and keeps the fieldSpec argument only when it is a FieldSpec.
 */
#include "host/classlib/DataField.h"

namespace host {

const ClassInfo& DataField::Class() {
  static const ClassInfo& info = ClassBuilder<DataField>("DATAFIELD", &Object::Class())
                                     .init(&DataField::Init)
                                     .access("HYPERLABEL", &DataField::HyperLabel)
                                     .access("FIELDSPEC", &DataField::FieldSpec)
                                     .access("NAME", &DataField::Name)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(DataField::Class);
}

void DataField::Init(const Usual& label, const Usual& fieldSpec) {
  // Any other label (NIL, a number, or an object that is no HyperLabel) leaves label_ as it was.
  if (auto given = dynamic_ref_cast<class HyperLabel>(label.isObject() ? label.asObject() : Ref<Object>()))
    label_ = given;
  else if (label.isString() || label.type() == UsualType::Symbol)
    label_ = New<class HyperLabel>(label, label);
  // Unlike the label, spec_ is always replaced: anything but a FieldSpec object makes it null.
  spec_ = dynamic_ref_cast<class FieldSpec>(fieldSpec.isObject() ? fieldSpec.asObject() : Ref<Object>());
}

Symbol DataField::Name() const { return label_ ? label_->NameSym() : Symbol(); }

}  // namespace host
