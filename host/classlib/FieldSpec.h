#pragma once
// FieldSpec: the host class library's description of a field's value: its type letter, length
// and decimals, kept as they were given. Used by one thread at a time.

#include "host/ClassInfo.h"
#include "host/Usual.h"

namespace host {

class FieldSpec : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& classInfo() const override { return Class(); }

  // The name does nothing and is not kept; callers pass one, so Init takes it.
  void Init(const Usual& name = {}, const Usual& typeLetter = {}, const Usual& length = {},
            const Usual& decimals = {});

  virtual Usual ValType() const { return valType_; }
  virtual Usual Length() const { return length_; }
  virtual Usual Decimals() const { return decimals_; }

 private:
  Usual valType_, length_, decimals_;
};

}  // namespace host
