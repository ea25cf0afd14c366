#pragma once
// A small ordered list of objects, reached by position (from the collection base) or by the
// items' Name.
//
// Threads: one thread at a time, as every object of the library.

#include <optional>

#include "core/AdoObject.h"

class AdoCollection : public AdoObject {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // The first, second and fourth arguments go to AdoObject; a symbol third argument is the
  // item kind.
  void Init(const host::Usual& first = {}, const host::Usual& second = {}, const host::Usual& itemKind = {},
            const host::Usual& fourth = {});

  // Early-bound operations, in slot order (after Error).
  void Destroy() override;
  // A LONG position, or a name (string: trimmed, any case; symbol: exact); no object otherwise.
  virtual host::Ref<host::Object> Item(const host::Usual& index) const;
  virtual int32_t Count() const;
  // Replaces the item at the position, or appends it when the position is past the end.
  virtual void Add2Cache(uint32_t position, host::Ref<host::Object> item);

  host::Symbol ItemKind() const noexcept { return itemKind_; }

 protected:
  host::Symbol itemKind_;
  std::optional<host::Array> items_;  // none until the first Add2Cache, and after Clear/Destroy
};
