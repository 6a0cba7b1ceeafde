#include "base/hash_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillo {
namespace {

// Keys live in a list; the index holds their positions. `hashes` stands in for
// the hash function, so that collisions can be chosen.
template <class TIndex>
struct Keys {
  std::vector<int> Values;
  std::vector<std::uint64_t> Hashes;
  TIndex Index;

  // What a linear scan of the list would answer.
  std::int32_t Scan(int value) const {
    for (std::size_t i = 0; i < Values.size(); ++i)
      if (Values[i] == value) return static_cast<std::int32_t>(i);
    return -1;
  }
  std::int32_t Find(int value, std::uint64_t hash) const {
    return Index.Find(hash, [&](std::int32_t e) { return Values[static_cast<std::size_t>(e)] == value; });
  }
  std::int32_t Add(int value, std::uint64_t hash) {
    const auto entry = static_cast<std::int32_t>(Values.size());
    Values.push_back(value);
    Hashes.push_back(hash);
    return Index.Insert(
        entry, hash, [this](std::int32_t e) { return Hashes[static_cast<std::size_t>(e)]; },
        [&](std::int32_t e) { return Values[static_cast<std::size_t>(e)] == value; });
  }
};

TEST(HashIndex, FindsTheFirstOfEqualsAcrossGrowthAndCollisions) {
  struct Case {
    const char* Name;
    std::uint64_t (*Hash)(int);
  };
  for (const Case& c : {Case{"spread", [](int v) { return MixHash(static_cast<std::uint64_t>(v)); }},
                        Case{"one slot", [](int) { return std::uint64_t{5}; }},
                        Case{"low bits equal", [](int v) { return static_cast<std::uint64_t>(v) << 40; }}}) {
    SCOPED_TRACE(c.Name);
    Keys<THashIndex<1>> keys;
    for (int round = 0; round < 3; ++round)  // each value three times: the first stays the answer
      for (int v = 0; v < 300; ++v) {
        const std::int32_t first = keys.Scan(v);
        const std::int32_t kept = keys.Add(v, c.Hash(v));
        EXPECT_EQ(kept, first >= 0 ? first : static_cast<std::int32_t>(keys.Values.size()) - 1);
      }
    EXPECT_EQ(keys.Index.Entries(), 300u);
    for (int v = -5; v < 305; ++v) EXPECT_EQ(keys.Find(v, c.Hash(v)), keys.Scan(v)) << v;
  }
}

TEST(HashIndex, AProbeLimitLeavesCrowdedKeysOut) {
  Keys<THashIndex<1, 4, 64>> keys;
  for (int v = 0; v < 10; ++v) keys.Add(v, 7);  // all on one place: four fit within the limit
  EXPECT_EQ(keys.Index.Entries(), 4u);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(keys.Find(v, 7), v);
  for (int v = 4; v < 10; ++v) EXPECT_EQ(keys.Find(v, 7), -1) << v;
  for (int v = 10; v < 200; ++v) keys.Add(v, MixHash(static_cast<std::uint64_t>(v)));  // growth keeps the four
  for (int v = 0; v < 4; ++v) EXPECT_EQ(keys.Find(v, 7), v);
  keys.Index.Clear();
  EXPECT_EQ(keys.Index.Entries(), 0u);
  EXPECT_EQ(keys.Find(0, 7), -1);
}

}  // namespace
}  // namespace quillo
