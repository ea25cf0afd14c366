#pragma once
// HyperLabel: the host class library's name of a field and the caption shown for it. Used by
// one thread at a time.

#include "host/ClassInfo.h"
#include "host/Usual.h"

namespace host {

class HyperLabel : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& classInfo() const override { return Class(); }

  // A name given as text becomes its symbol; the caption is kept as given.
  void Init(const Usual& name = {}, const Usual& caption = {});

  virtual Symbol NameSym() const { return name_; }
  virtual Usual Caption() const { return caption_; }

 private:
  Symbol name_;
  Usual caption_;
};

}  // namespace host
