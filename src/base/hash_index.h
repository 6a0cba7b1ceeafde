// An index by hash over entries that live elsewhere, and the one hash mixer
// the readers use.
//
// The index stores entry numbers (0..2^31-1), not keys: the caller says how to
// hash an entry and when two are equal. Slots are a power of two, probed
// linearly, and kept at most 1 / 2^LoadShift full; growth doubles them and
// places every entry again (no allocation otherwise). Among equal entries the
// first inserted is the one found, so a lookup answers what a scan of the
// caller's list from its start would. A probe limit bounds the work of one
// lookup or insertion: an entry whose place lies further is simply not
// indexed (lookups then miss it), so keys made to collide cost lookups no
// more than the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillo {

// Spreads every bit of `h` over all 64 (the finalizer of MurmurHash3).
inline std::uint64_t MixHash(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

inline constexpr int NoProbeLimit = 0;

// LoadShift 1 keeps the slots at most half full, 2 a quarter; ProbeLimit is
// NoProbeLimit or the number of slots one lookup or insertion looks at;
// MinSlots (a power of two) is the size of the first allocation. As template
// arguments they cost the probing loops nothing.
template <int LoadShift, int ProbeLimit = NoProbeLimit, std::size_t MinSlots = 16>
class THashIndex {
 public:
  static_assert(LoadShift >= 1 && ProbeLimit >= 0 && MinSlots >= 2 && (MinSlots & (MinSlots - 1)) == 0);

  // Forgets every entry (keeps the slots' storage).
  void Clear() {
    FSlots.assign(FSlots.size(), kEmpty);
    FEntries = 0;
  }
  // Sizes the slots for `entries` entries at once and forgets the present ones.
  void Reset(std::size_t entries) {
    std::size_t size = MinSlots;
    while (size < ((entries + 1) << LoadShift)) size *= 2;
    FSlots.assign(size, kEmpty);
    FEntries = 0;
  }
  std::size_t Entries() const { return FEntries; }

  // The first inserted entry on `hash`'s probe path for which same(entry) is
  // true, or -1.
  template <class Same>
  std::int32_t Find(std::uint64_t hash, Same&& same) const {
    if (FSlots.empty()) return -1;
    const std::size_t mask = FSlots.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (int probe = 0; ProbeLimit == NoProbeLimit || probe < ProbeLimit; ++probe, at = (at + 1) & mask) {
      const std::int32_t e = FSlots[at];
      if (e == kEmpty) return -1;
      if (same(e)) return e;
    }
    return -1;
  }

  // Indexes `entry` (hashing to `hash`) unless an equal one is indexed:
  // same(e) says whether indexed entry e equals it. Growing rehashes the
  // indexed entries through hashOf(e). Returns the entry that stays indexed
  // for the key (the earlier one, or `entry`), or -1 when the probe limit
  // left it out.
  template <class HashOf, class Same>
  std::int32_t Insert(std::int32_t entry, std::uint64_t hash, HashOf&& hashOf, Same&& same) {
    if (((FEntries + 1) << LoadShift) > FSlots.size()) Grow(hashOf);
    const std::size_t mask = FSlots.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (int probe = 0; ProbeLimit == NoProbeLimit || probe < ProbeLimit; ++probe, at = (at + 1) & mask) {
      const std::int32_t e = FSlots[at];
      if (e == kEmpty) {
        FSlots[at] = entry;
        ++FEntries;
        return entry;
      }
      if (same(e)) return e;
    }
    return -1;
  }

 private:
  static constexpr std::int32_t kEmpty = -1;

  template <class HashOf>
  void Grow(HashOf& hashOf) {
    std::vector<std::int32_t> old(FSlots.empty() ? MinSlots : 2 * FSlots.size(), kEmpty);
    old.swap(FSlots);
    FEntries = 0;
    const std::size_t mask = FSlots.size() - 1;
    // The indexed entries are distinct keys: each needs only an empty slot.
    for (const std::int32_t e : old) {
      if (e == kEmpty) continue;
      std::size_t at = static_cast<std::size_t>(hashOf(e)) & mask;
      for (int probe = 0; ProbeLimit == NoProbeLimit || probe < ProbeLimit; ++probe, at = (at + 1) & mask) {
        if (FSlots[at] == kEmpty) {
          FSlots[at] = e;
          ++FEntries;
          break;
        }
      }
    }
  }

  std::vector<std::int32_t> FSlots;
  std::size_t FEntries = 0;
};

}  // namespace quillo
