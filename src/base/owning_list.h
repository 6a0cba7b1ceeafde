// A persistent object list that owns items which point back at it.
//
// Item must be a persistent class with a field `FOwner` of type List*
// (List being the derived list class) and befriend TOwningList<List, Item>.
// Clearing detaches every item (so that none removes itself while the list
// is being emptied) and frees it; items made by the archive reader get the
// list as owner before they read themselves; the reader accepts only Items.
#pragma once

#include "base/persistent_object_list.h"

namespace quillo {

template <class List, class Item>
class TOwningList : public TPersistentObjectList {
 public:
  ~TOwningList() override { TOwningList::Clear(); }

  Item* Items(int i) const { return static_cast<Item*>(TPersistentObjectList::Items(i)); }

  // Makes an item of kind T at the end of this list, which owns it (and
  // frees it with itself), and returns it.
  template <class T = Item>
  T& Make() {
    return *new T(static_cast<List*>(this));  // the item appends itself
  }

  void Clear() override {
    for (int i = 0; i < Count(); ++i)
      if (Item* item = Items(i)) item->FOwner = nullptr;
    FreeAndClear();
  }

 protected:
  void AfterObjectCreatedByReader(TPersistentObject* item) override {
    static_cast<Item*>(item)->FOwner = static_cast<List*>(this);
  }
  bool AcceptsItem(const TPersistentObject* item) const override { return dynamic_cast<const Item*>(item) != nullptr; }
};

}  // namespace quillo
