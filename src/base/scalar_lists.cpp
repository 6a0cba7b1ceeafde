/*
 * Registers the four list classes by name so that archives can recreate them, and appends pairs
 * and triples of integers by raising the count once and then filling the new slots.
 */
#include "base/scalar_lists.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TTexPointList);
QUILLO_REGISTER_PERSISTENT_CLASS(TIntegerList);
QUILLO_REGISTER_PERSISTENT_CLASS(TSingleList);
QUILLO_REGISTER_PERSISTENT_CLASS(TByteList);

void TIntegerList::AddPair(std::int32_t a, std::int32_t b) {
  const int first = RaiseCount(2);
  std::int32_t* items = List() + first;
  items[0] = a;
  items[1] = b;
}

void TIntegerList::AddTriple(std::int32_t a, std::int32_t b, std::int32_t c) {
  const int first = RaiseCount(3);
  std::int32_t* items = List() + first;
  items[0] = a;
  items[1] = b;
  items[2] = c;
}

}  // namespace quillo
