/*
 * Keeps a growable array of object pointers and archives the objects behind them. Adding grows the
 * array by a fixed step, while Delete and Remove only forget a pointer. Writing and reading mirror
 * each other: both build the same table of class names in order of first occurrence, so a number
 * in the archive means the same class on both sides. Objects are freed only through FreeAndClear,
 * which reading also calls before it fills the list.
 */
#include "base/persistent_object_list.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/exceptions.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TPersistentObjectList);

namespace {

// These values are part of the archive format; changing one makes existing archives unreadable.
constexpr std::uint8_t kNullMarker = 0;
constexpr std::uint8_t kClassNameMarker = 1;
constexpr std::uint8_t kClassNumberMarker = 2;

[[noreturn]] void RaiseBroken() { throw EFilerError("Broken ObjectList archive"); }

}  // namespace

// Forgets the references without freeing the objects; an owning list must free them in its own
// destructor, as TOwningList does.
TPersistentObjectList::~TPersistentObjectList() { TPersistentObjectList::Clear(); }

void TPersistentObjectList::Grow() {
  // Tested by subtraction, since the sum itself could overflow.
  if (FCapacity > INT_MAX - FGrowthStep) throw std::bad_alloc();
  SetCapacity(FCapacity + FGrowthStep);
}

int TPersistentObjectList::Add(TPersistentObject* item) {
  if (FCount == FCapacity) Grow();
  FItems[FCount] = item;
  return FCount++;
}

void TPersistentObjectList::Insert(int i, TPersistentObject* item) {
  if (FCount == FCapacity) Grow();
  // Inserting at 1 in a list of 3 moves 2 pointers up. The index must lie between 0 and the count;
  // at the count this is an append.
  if (i < FCount) std::memmove(FItems + i + 1, FItems + i, static_cast<std::size_t>(FCount - i) * sizeof *FItems);
  FItems[i] = item;
  ++FCount;
}

void TPersistentObjectList::Delete(int i) {
  // Lowered first, so that FCount - i is the number of pointers behind the deleted one: deleting
  // index 1 of 4 moves 2.
  --FCount;
  if (i < FCount) std::memmove(FItems + i, FItems + i + 1, static_cast<std::size_t>(FCount - i) * sizeof *FItems);
}

int TPersistentObjectList::IndexOf(const TPersistentObject* item) const {
  for (int i = 0; i < FCount; ++i)
    if (FItems[i] == item) return i;
  return -1;
}

int TPersistentObjectList::Remove(const TPersistentObject* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void TPersistentObjectList::SetCapacity(int n) {
  QUILLO_ASSERT(n >= 0);
  if (n == FCapacity) return;
  // Shrinking drops the references past the new end; their objects are not freed.
  if (FCount > n) FCount = n;
  if (n == 0) {
    std::free(FItems);
    FItems = nullptr;
  } else {
    void* moved = std::realloc(FItems, static_cast<std::size_t>(n) * sizeof *FItems);
    // A failed realloc leaves the old block valid, so FItems is replaced only after this test.
    if (moved == nullptr) throw std::bad_alloc();
    FItems = static_cast<TPersistentObject**>(moved);
  }
  FCapacity = n;
}

void TPersistentObjectList::SetCount(int n) {
  QUILLO_ASSERT(n >= 0);
  if (n > FCapacity) SetCapacity(n);
  for (int i = FCount; i < n; ++i) FItems[i] = nullptr;
  FCount = n;
}

void TPersistentObjectList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TPersistentObjectList::FreeAndClear() {
  for (int i = FCount - 1; i >= 0; --i) {
    if (i >= FCount) continue;  // an earlier free removed this index
    TPersistentObject* item = FItems[i];
    FItems[i] = nullptr;  // never left pointing at a freed object
    delete item;
  }
  // Called by its qualified name because an override may itself call FreeAndClear, as
  // TOwningList's does; a virtual call would recurse.
  TPersistentObjectList::Clear();
}

void TPersistentObjectList::AfterObjectCreatedByReader(TPersistentObject*) {}

bool TPersistentObjectList::AcceptsItem(const TPersistentObject*) const { return true; }

void TPersistentObjectList::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  writer.WriteInteger(FCount);
  std::vector<std::string> classes;
  for (int i = 0; i < FCount; ++i) {
    const TPersistentObject* item = FItems[i];
    if (item == nullptr) {
      writer.WriteByte(kNullMarker);
      continue;
    }
    const std::string name = item->ClassName();
    // For items of classes A, B, A this writes name A, name B, then number 0.
    std::size_t number = 0;
    while (number < classes.size() && classes[number] != name) ++number;
    if (number == classes.size()) {
      classes.push_back(name);
      writer.WriteByte(kClassNameMarker);
      writer.WriteString(name);
    } else {
      writer.WriteByte(kClassNumberMarker);
      writer.WriteInteger(static_cast<std::int32_t>(number));
    }
    item->WriteToArchive(writer);
  }
}

void TPersistentObjectList::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  // Follows the version check, so an archive of unknown version leaves the present items alone.
  FreeAndClear();
  const std::int32_t count = reader.ReadInteger();
  if (count < 0) RaiseBroken();
  reader.RequireAvailable(static_cast<std::size_t>(count));  // one marker byte per item at least
  std::vector<std::string> classes;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t marker = reader.ReadByte();
    std::string name;
    if (marker == kNullMarker) {
      // A list that tests with dynamic_cast, such as TOwningList, refuses null items here.
      if (!AcceptsItem(nullptr)) RaiseBroken();
      Add(nullptr);
      continue;
    }
    if (marker == kClassNameMarker) {
      name = reader.ReadString();
      classes.push_back(name);
    } else if (marker == kClassNumberMarker) {
      const std::int32_t number = reader.ReadInteger();
      if (number < 0 || static_cast<std::size_t>(number) >= classes.size()) RaiseBroken();
      name = classes[static_cast<std::size_t>(number)];
    } else {
      RaiseBroken();
    }
    std::unique_ptr<TPersistentObject> item = TPersistentClassRegistry::Instance().Create(name);
    if (!item) throw EFilerError(Format("Class %s not found", name.c_str()));
    // Must precede AfterObjectCreatedByReader, where TOwningList casts the item without a check.
    if (!AcceptsItem(item.get())) RaiseBroken();
    AfterObjectCreatedByReader(item.get());
    item->ReadFromArchive(reader);
    Add(item.get());
    // Released only after Add, which can throw while growing; until then the pointer frees the
    // item on an exception.
    item.release();
  }
}

}  // namespace quillo
