#pragma once
// DataField: the host class library's field of a data server: its label and its FieldSpec.
// Used by one thread at a time.

#include "host/ClassInfo.h"
#include "host/classlib/FieldSpec.h"
#include "host/classlib/HyperLabel.h"

namespace host {

class DataField : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& classInfo() const override { return Class(); }

  // The label is a HyperLabel, or a name (text or symbol) that becomes one captioned with the
  // name itself.
  void Init(const Usual& label = {}, const Usual& fieldSpec = {});

  virtual Ref<class HyperLabel> HyperLabel() const { return label_; }
  virtual Ref<class FieldSpec> FieldSpec() const { return spec_; }
  // The label's name; the empty symbol without a label.
  virtual Symbol Name() const;

 private:
  Ref<class HyperLabel> label_;
  Ref<class FieldSpec> spec_;
};

}  // namespace host
