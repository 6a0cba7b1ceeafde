// Growable list of fixed-size items stored back to back.
//
// Storage grows in whole GrowthSteps (16 items) when an append finds it full:
// by one step while the list is small, by at least half its capacity once it
// is larger (so filling a list is linear in its length), and to an exact
// size where an operation says so; nothing shrinks it except
// SetCapacity with a smaller value, ClearAndRelease and destruction. Pointers
// into the storage (List(), arrays handed to OpenGL) are valid only until the
// next change of capacity. Item indices are not checked: an index outside
// 0..Count-1 is the caller's error. Callers that take an index from outside
// (messages, files, user input) check it themselves first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/persistent.h"

namespace quillo {

class TBaseList : public TPersistentObject {
 public:
  // StorageOptions bit: items that SetCount adds are zero-filled (set on a new list).
  static constexpr std::uint8_t ZeroNewItems = 2;
  static constexpr int DefaultGrowthStep = 16;

  ~TBaseList() override;

  int Count() const { return FCount; }
  int Capacity() const { return FCapacity; }
  int GrowthStep() const { return FGrowthStep; }
  void SetGrowthStep(int step);
  int ElementSize() const { return FElementSize; }
  std::uint8_t StorageOptions() const { return FStorageOptions; }
  void SetStorageOptions(std::uint8_t options) { FStorageOptions = options; }

  // Resizes the storage to exactly n items, keeping the first min(n, Count);
  // Count is cut to n when larger.
  void SetCapacity(int n);
  void EnsureCapacity(int n);
  // n >= 0 (else EAssertionFailed); grows the storage to exactly n when needed.
  void SetCount(int n);
  void AddZeros(int n);
  void Clear() { SetCount(0); }  // keeps the storage
  void ClearAndRelease();
  void Exchange(int i, int j);
  void Reverse();

  // nullptr: ClearAndRelease. Another list: same count and growth step, the
  // items copied bytewise when it is of the same kind (zero-filled otherwise).
  // Anything else: EConvertError.
  void CopyFrom(const TPersistentObject* source) override;
  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

  const void* Storage() const { return FStorage; }

 protected:
  explicit TBaseList(int elementSize);

  std::byte* ItemAddress(int i) const { return FStorage + static_cast<std::size_t>(i) * FElementSize; }

  template <class T>
  T* TypedList() const {
    return reinterpret_cast<T*>(FStorage);
  }

  // Appends one item, growing by whole GrowthSteps when full; returns its index.
  template <class T>
  int AppendItem(const T& item) {
    const int index = FCount;
    if (FCount == FCapacity) SetCapacity(StepCapacity(FCount + 1));
    std::memcpy(ItemAddress(index), &item, sizeof(T));
    ++FCount;
    return index;
  }

  // Raises Count by n first, then grows by whole GrowthSteps (at least half
  // the capacity) until they fit; returns the index of the first new item
  // (not zero-filled).
  int RaiseCount(int n);

 private:
  // Current capacity plus whole growth steps, at least `needed` and at least
  // half the current capacity more (INT_MAX at most; beyond: bad_alloc).
  int StepCapacity(long long needed) const;

  std::byte* FStorage = nullptr;
  int FCount = 0;
  int FCapacity = 0;
  int FGrowthStep = DefaultGrowthStep;
  int FElementSize;
  std::uint8_t FStorageOptions = ZeroNewItems;
};

}  // namespace quillo
