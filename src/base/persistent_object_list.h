// Growable list of references to persistent objects.
//
// The base class does not own its objects: Clear forgets them and only
// FreeAndClear frees them. Owning lists (bones, frames, mesh objects ...)
// override Clear and free their objects. Indices are not checked.
#pragma once

#include "base/persistent.h"

namespace quillo {

class TPersistentObjectList : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TPersistentObjectList)
  static constexpr int DefaultGrowthStep = 16;

  TPersistentObjectList() = default;
  ~TPersistentObjectList() override;

  int Count() const { return FCount; }
  int Capacity() const { return FCapacity; }
  int GrowthStep() const { return FGrowthStep; }

  int Add(TPersistentObject* item);
  void Insert(int i, TPersistentObject* item);
  void Delete(int i);  // the object is not freed
  int IndexOf(const TPersistentObject* item) const;
  int Remove(const TPersistentObject* item);  // index it had, or -1
  TPersistentObject* Items(int i) const { return FItems[i]; }
  void SetItems(int i, TPersistentObject* item) { FItems[i] = item; }
  void SetCount(int n);  // new references are null
  void SetCapacity(int n);

  // Forgets every reference and releases the array.
  virtual void Clear();
  // Frees the objects from the last to the first (an object freed may remove
  // itself and others from the list), then clears.
  void FreeAndClear();

  // Items are written as their class name on first occurrence, later as the
  // number of that class; a null item as a null marker. Reading frees the
  // present items first and recreates the stored ones through the class
  // registry; a malformed archive raises EFilerError "Broken ObjectList archive".
  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 protected:
  // Called for each item the reader makes, before the item reads itself.
  virtual void AfterObjectCreatedByReader(TPersistentObject* item);
  // Whether the reader may put `item` (possibly null) into this list; typed
  // lists accept only their own item classes.
  virtual bool AcceptsItem(const TPersistentObject* item) const;

 private:
  void Grow();

  TPersistentObject** FItems = nullptr;
  int FCount = 0;
  int FCapacity = 0;
  int FGrowthStep = DefaultGrowthStep;
};

}  // namespace quillo
