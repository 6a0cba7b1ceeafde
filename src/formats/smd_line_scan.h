// The SMD reader's own scanning helpers: they walk raw bytes of a text held
// in memory, 16 at a time where the processor has SSE2 (elsewhere they decline
// every line, and the reader takes the field rule of smd_text.h). Internal to
// the formats layer: nothing outside the reader (and its tests) includes this.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace quillo {

// Bytes 1 to 32 are blanks (the field rule's definition).
inline bool IsBlank(char c) { return static_cast<unsigned char>(static_cast<unsigned char>(c) - 1) < 32; }

// 10^k as exp(k ln 10) in extended precision, computed once per exponent in
// -64..64 (the real scan's powers).
inline long double PowerOfTen(long long k) {
  constexpr long double kLn10 = 2.302585092994045684017991454684364208L;
  constexpr int kRange = 64;
  static const std::array<long double, 2 * kRange + 1> table = [] {
    std::array<long double, 2 * kRange + 1> t{};
    for (int e = -kRange; e <= kRange; ++e) t[static_cast<std::size_t>(e + kRange)] = std::exp(e * kLn10);
    return t;
  }();
  if (k >= -kRange && k <= kRange) return table[static_cast<std::size_t>(k + kRange)];
  return std::exp(static_cast<long double>(k) * kLn10);
}

// digits * 10^-fraction as the full real scan computes it: the extended
// multiply by exp(-fraction ln 10), then the store to a float. digits < 2^63.
inline float ScaledDigits(std::uint64_t digits, int fraction) {
  return static_cast<float>(static_cast<long double>(static_cast<std::int64_t>(digits)) * PowerOfTen(-fraction));
}

// Links a vertex line may carry for the quick path to read them; lines with
// more take the field rule.
constexpr int kQuickLinks = 8;

// One vertex line as the quick path reads it.
struct TQuickVertex {
  std::int32_t Bone;       // the parent bone, the vertex's one influence when LinkCount is 0
  float Values[8];         // position, normal, texture coordinates
  std::int32_t LinkCount;  // 0, or 1..kQuickLinks bone links that replace the parent bone
  std::int32_t LinkBones[kQuickLinks];
  float LinkWeights[kQuickLinks];
};

// The reader's quick path through an ordinary vertex line: nine plain fields
// (bone, position, normal, texture coordinates) separated by blanks, the bone
// [+-]digits, the others [+-]digits[.digits], then either nothing, a tenth
// field of digits alone (such as a link count of 0, passed over as the format
// does on a line of fewer than twelve fields), or a link count of 1 to
// kQuickLinks followed by exactly that many pairs of bone ([+-]digits) and
// weight ([+-]digits[.digits]). A field with the blanks before it and one
// after spans at most 16 bytes.
// `line` is the line's first byte in a text that runs from `begin` to `end`;
// nothing outside the text is read (a field within 16 bytes of either end of
// the text is declined). Returns where the line ends (its break, or the end
// of the text) with the values the field rule and ParseFloatField give, or
// nullptr for any other line, which then takes the field rule.
const char* QuickVertexLine(const char* begin, const char* line, const char* end, TQuickVertex& vertex);

// The quick path through a frame's bone line: [+-]digits for the bone, then
// six [+-]digits[.digits] fields (translation, rotation) and nothing else,
// under the same rules as QuickVertexLine. Returns where the line ends, or
// nullptr for any other line, which then takes the field rule.
const char* QuickBoneLine(const char* begin, const char* line, const char* end, std::int32_t& bone, float (&values)[6]);

// The end of the line that starts at `line` (its first CR or LF) and a hash
// of the line's bytes, read 16 at a time; nullptr when no break comes before
// the last 16 bytes of the text (which ends at `end`).
const char* LineEndAndHash(const char* line, const char* end, std::uint64_t& hash);

}  // namespace quillo
