// Texture coordinates found or appended through a hash of their bit
// patterns, for readers that build a mesh's list corner by corner.
#pragma once

#include <bit>
#include <cstdint>

#include "base/hash_index.h"
#include "base/vector_geometry.h"
#include "base/vector_lists.h"

namespace quillo {

// FindOrAppend on texture coordinates through a hash of their bit patterns:
// the same first-match index as the list's linear search.
class TTexCoordIndex {
 public:
  explicit TTexCoordIndex(TAffineVectorList& list) : FList(list) {
    FIndex.Reset(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) Insert(i);  // keeps the first of equals
  }
  int FindOrAppend(const TAffineVector& v) {
    const std::int32_t found = FIndex.Find(Hash(v), [&](std::int32_t e) { return BitwiseEqual3(FList[e], v); });
    if (found >= 0) return found;
    const int index = FList.Add(v);
    Insert(index);
    return index;
  }

 private:
  // Texture coordinates are mostly short decimals and exact halves and
  // quarters: every bit is mixed into the low bits the index uses.
  static std::uint64_t Hash(const TAffineVector& v) {
    return MixHash(
        (std::uint64_t{std::bit_cast<std::uint32_t>(v.x)} | std::uint64_t{std::bit_cast<std::uint32_t>(v.y)} << 32) ^
        std::uint64_t{std::bit_cast<std::uint32_t>(v.z)} * 0x9E3779B97F4A7C15ULL);
  }
  void Insert(int index) {
    FIndex.Insert(
        index, Hash(FList[index]), [this](std::int32_t e) { return Hash(FList[e]); },
        [&](std::int32_t e) { return BitwiseEqual3(FList[e], FList[index]); });  // an earlier equal stays
  }

  TAffineVectorList& FList;
  THashIndex<2, NoProbeLimit, 64> FIndex;  // at most a quarter full: short probes
};

}  // namespace quillo
