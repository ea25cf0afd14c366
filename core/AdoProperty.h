#pragma once
// The one kind of property the library makes: named PROMPT, its value written but never read.
//
// Threads: one thread at a time, as every object of the library.

#include <cstdint>

#include "core/AdoObject.h"

class AdoProperty : public AdoObject {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // Both arguments do nothing; callers pass them, so Init takes them.
  void Init(const host::Usual& = {}, const host::Usual& = {});

  // Early-bound operations, in slot order (after Error and Destroy).
  virtual uint32_t Value(uint32_t value);
  virtual std::string Name() const;

 private:
  host::Symbol name_;
  uint32_t value_ = 0;
};
