/*
 * Registers ADOCOLLECTION, a list of items reached by position or by name. Add2Cache fills the
 * list, Item looks up an entry by number, string or symbol, and Count reports the list's length.
 * Positions are taken as zero-based when CollectionBase() is 0 and as one-based otherwise.
 */
#include "core/AdoCollection.h"

#include "core/AdoCollectionBase.h"

using namespace host;

const ClassInfo& AdoCollection::Class() {
  static const ClassInfo& info = ClassBuilder<AdoCollection>("ADOCOLLECTION", &AdoObject::Class())
                                     .init(&AdoCollection::Init)
                                     .method("DESTROY", &AdoCollection::Destroy)
                                     .access("ITEM", &AdoCollection::Item)
                                     .access("COUNT", &AdoCollection::Count)
                                     .method("ADD2CACHE", &AdoCollection::Add2Cache)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoCollection::Class);
}

void AdoCollection::Init(const Usual& first, const Usual& second, const Usual& itemKind,
                         const Usual& fourth) {
  AdoObject::Init(first, second, fourth);
  // Any other type of itemKind leaves the item kind as it was.
  if (itemKind.type() == UsualType::Symbol) itemKind_ = itemKind.asSymbol();
}

void AdoCollection::Destroy() {
  AdoObject::Destroy();
  items_.reset();
}

int32_t AdoCollection::Count() const { return items_ ? int32_t(items_->size()) : 0; }

Ref<Object> AdoCollection::Item(const Usual& index) const {
  if (!items_ || items_->empty()) return {};
  static const Symbol errorKind = Symbol::Permanent("ERROR");
  std::string key;
  switch (index.type()) {
    case UsualType::Long: {
      // Example: with CollectionBase() 0, index 2 becomes position 3, the third item; with any
      // other base, index 2 is the second. Positions outside 1 to Count() find nothing.
      const int64_t position = int64_t(index.asLong()) + (CollectionBase() == 0 ? 1 : 0);
      if (position < 1 || position > Count()) return {};
      return (*items_)[std::size_t(position - 1)].asObject();
    }
    case UsualType::String:
      if (itemKind_ == errorKind) return {};  // errors are reached by position only
      // The key is trimmed and upper-cased, then compared byte for byte with each item's NAME, so
      // only a NAME stored in upper case can match.
      key = Upper(AllTrim(index.asStringView()));
      break;
    case UsualType::Symbol:
      if (itemKind_ == errorKind) return {};
      key = index.asSymbol().text();
      break;
    default:
      return {};
  }
  if (key.empty()) return {};
  static const Symbol name = Symbol::Permanent("NAME");
  for (const Usual& item : *items_) {
    const Usual itemName = IVarGet(item, name);
    if (itemName.type() == UsualType::String && itemName.asStringView() == key) return item.asObject();
  }
  return {};
}

void AdoCollection::Add2Cache(uint32_t position, Ref<Object> item) {
  // Example: with a zero base, position 5 on a two-item list is past the end, so the item is
  // appended as the third rather than left with a gap.
  const int64_t at = int64_t(position) + (CollectionBase() == 0 ? 1 : 0);
  if (!items_) items_.emplace();
  if (at > Count())
    items_->push_back(Usual(item));  // the list never has gaps: a position past the end appends
  else
    items_->at1(at) = Usual(item);
}
