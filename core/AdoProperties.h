#pragma once
// The property collection of every AdoAdo; reached by position or by property name.
//
// Threads: one thread at a time, with the object that holds it.

#include "core/AdoCollection.h"

class AdoProperties : public AdoCollection {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  void Init(const host::Usual& first = {}, const host::Usual& second = {});
};
