#pragma once
// The root of the data-access objects: the last recorded error, a free Owner field, and a
// uniform end of life that runs the most derived Destroy.
//
// Threads: one thread at a time, as every object of the library.

#include <string>

#include "host/Host.h"

class AdoObject : public host::Object {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // The three arguments do nothing; callers pass them, so Init takes them.
  void Init(const host::Usual& = {}, const host::Usual& = {}, const host::Usual& = {});
  void Axit() override;

  // Early-bound operations, in slot order.
  virtual host::Ref<host::Object> Error() const;
  virtual void Destroy();

  host::Ref<host::Object> Owner;  // the application's; the library never reads it

 protected:
  // A failure: a new host Error whose Description is the text (nothing else of it set), kept as
  // the one Error answers. Nothing is raised. Answers the error, for a caller that also files it
  // elsewhere (a connection's Errors).
  host::Ref<host::Error> recordError(std::string text);

  host::Ref<host::Object> lastError_;  // what Error answers
};
