#pragma once
// The root of the data-access objects: the last recorded error, a free Owner field, and a
// uniform end of life that runs the most derived Destroy.

#include "host/Host.h"

class AdoObject : public host::Object {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // The three arguments are accepted for compatibility and not used.
  void Init(const host::Usual& = {}, const host::Usual& = {}, const host::Usual& = {});
  void Axit() override;

  // Early-bound operations, in slot order.
  virtual host::Ref<host::Object> Error() const;
  virtual void Destroy();

  host::Ref<host::Object> Owner;  // the application's; the library never reads it

 protected:
  host::Ref<host::Object> lastError_;  // what Error answers; subclasses record into it
};
