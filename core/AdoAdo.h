#pragma once
// The base of connections, commands and recordsets: an object with a property collection.
//
// Threads: one thread at a time, as every object of the library.

#include "core/AdoObject.h"
#include "core/AdoProperties.h"

class AdoAdo : public AdoObject {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  void Init();

  // Early-bound operations, in slot order (after Error).
  void Destroy() override;
  virtual host::Ref<AdoProperties> Properties() const;

 protected:
  host::Ref<AdoProperties> properties_;  // none after Destroy
};
