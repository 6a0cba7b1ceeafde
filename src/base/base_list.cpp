#include "base/base_list.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/exceptions.h"

namespace quillo {

TBaseList::TBaseList(int elementSize) : FElementSize(elementSize) {}

TBaseList::~TBaseList() { std::free(FStorage); }

void TBaseList::SetGrowthStep(int step) {
  QUILLO_ASSERT(step > 0);
  FGrowthStep = step;
}

int TBaseList::StepCapacity(long long needed) const {
  long long capacity = FCapacity;
  if (capacity < needed) {
    // At least half the storage again, so that a list filled an item at a
    // time is moved a logarithmic number of times, not Count / GrowthStep.
    const long long wanted = std::max(needed, capacity + capacity / 2);
    const long long steps = (wanted - capacity + FGrowthStep - 1) / FGrowthStep;
    capacity += steps * FGrowthStep;
    if (capacity > INT_MAX && needed <= INT_MAX) capacity = INT_MAX;  // the last growth takes what is left
  }
  if (capacity > INT_MAX) throw std::bad_alloc();
  return static_cast<int>(capacity);
}

void TBaseList::SetCapacity(int n) {
  QUILLO_ASSERT(n >= 0);
  if (n == FCapacity) return;
  if (n == 0) {
    std::free(FStorage);
    FStorage = nullptr;
  } else {
    void* moved = std::realloc(FStorage, static_cast<std::size_t>(n) * FElementSize);
    if (moved == nullptr) throw std::bad_alloc();
    FStorage = static_cast<std::byte*>(moved);
  }
  FCapacity = n;
  if (FCount > n) FCount = n;
}

void TBaseList::EnsureCapacity(int n) {
  if (FCapacity < n) SetCapacity(n);
}

void TBaseList::SetCount(int n) {
  QUILLO_ASSERT(n >= 0);
  if (FCapacity < n) SetCapacity(n);
  if (n > FCount && (FStorageOptions & ZeroNewItems) != 0)
    std::memset(ItemAddress(FCount), 0, static_cast<std::size_t>(n - FCount) * FElementSize);
  FCount = n;
}

void TBaseList::AddZeros(int n) {
  if (n <= 0) return;
  if (static_cast<long long>(FCount) + n > INT_MAX) throw std::bad_alloc();
  EnsureCapacity(FCount + n);
  std::memset(ItemAddress(FCount), 0, static_cast<std::size_t>(n) * FElementSize);
  FCount += n;
}

int TBaseList::RaiseCount(int n) {
  const int first = FCount;
  const long long needed = static_cast<long long>(FCount) + n;
  if (needed > INT_MAX) throw std::bad_alloc();
  if (FCapacity < needed) SetCapacity(StepCapacity(needed));
  FCount = static_cast<int>(needed);
  return first;
}

void TBaseList::ClearAndRelease() {
  SetCount(0);
  SetCapacity(0);
}

void TBaseList::Exchange(int i, int j) {
  std::byte buffer[16];  // the widest item of any list kind
  std::byte* a = ItemAddress(i);
  std::byte* b = ItemAddress(j);
  const std::size_t size = static_cast<std::size_t>(FElementSize);
  std::memcpy(buffer, a, size);
  std::memmove(a, b, size);
  std::memcpy(b, buffer, size);
}

void TBaseList::Reverse() {
  for (int k = 0; k < FCount - 1 - k; ++k) Exchange(k, FCount - 1 - k);
}

void TBaseList::CopyFrom(const TPersistentObject* source) {
  if (source == this) return;
  if (source == nullptr) {
    ClearAndRelease();
    return;
  }
  const auto* other = dynamic_cast<const TBaseList*>(source);
  if (other == nullptr) RaiseAssignError(source);
  SetCapacity(other->FCount);
  FGrowthStep = other->FGrowthStep;
  FCount = other->FCount;
  const std::size_t bytes = static_cast<std::size_t>(FCount) * FElementSize;
  if (std::strcmp(other->ClassName(), ClassName()) == 0) {  // the same typed kind
    if (bytes != 0) std::memcpy(FStorage, other->FStorage, bytes);
  } else if (bytes != 0) {
    std::memset(FStorage, 0, bytes);  // a list of another kind leaves no item to copy
  }
}

void TBaseList::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  writer.WriteInteger(FCount);
  writer.WriteInteger(FElementSize);
  writer.WriteRaw(FStorage, static_cast<std::size_t>(FCount) * FElementSize);
}

void TBaseList::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  const std::int32_t count = reader.ReadInteger();
  const std::int32_t elementSize = reader.ReadInteger();
  if (count < 0 || elementSize != FElementSize) throw EFilerError(Format("%s : broken list archive", ClassName()));
  const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(FElementSize);
  reader.RequireAvailable(bytes);
  SetCount(0);
  SetCount(count);
  reader.ReadRaw(FStorage, bytes);
}

}  // namespace quillo
