#pragma once
// A connection's errors since its last Close; reached by position only.
//
// Threads: one thread at a time, with its connection.

#include "core/AdoCollection.h"

class AdoErrors : public AdoCollection {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  void Init(const host::Usual& first = {}, const host::Usual& second = {});

  // Forgets the errors without destroying them.
  virtual void Clear();
};
