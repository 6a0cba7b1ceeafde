#include "formats/smd_line_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillo {

#if defined(__SSE2__)

namespace {

// Bit i of the result describes byte i of the 16.
inline unsigned Mask(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }
inline unsigned LineBreaks(__m128i v) {
  return Mask(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
}

// The 8 bytes that end at `stop`, the last one in the highest byte.
inline std::uint64_t EightBefore(const char* stop) {
  std::uint64_t x;
  std::memcpy(&x, stop - 8, 8);
  return x;
}

// The value of the decimal digits in the highest `length` (0 to 8) bytes of x.
inline std::uint64_t DigitRun(std::uint64_t x, int length) {
  static constexpr std::uint64_t kKeep[9] = {0,
                                             0xFF00000000000000ULL,
                                             0xFFFF000000000000ULL,
                                             0xFFFFFF0000000000ULL,
                                             0xFFFFFFFF00000000ULL,
                                             0xFFFFFFFFFF000000ULL,
                                             0xFFFFFFFFFFFF0000ULL,
                                             0xFFFFFFFFFFFFFF00ULL,
                                             0xFFFFFFFFFFFFFFFFULL};
  // The run as the last digits of eight, with zeros before it, then the
  // digits combined in pairs, fours and eights.
  x = (x & kKeep[length]) - (0x3030303030303030ULL & kKeep[length]);  // no borrow: kept bytes are digits
  x = (x * 10) + (x >> 8);
  return (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
}

// The value of `length` (0 to 16) decimal digits that end at `stop`; the
// bytes from 16 before `stop` are read.
inline std::uint64_t Digits(const char* stop, int length) {
  if (length <= 8) return DigitRun(EightBefore(stop), length);
  return DigitRun(EightBefore(stop - 8), length - 8) * 100000000 + DigitRun(EightBefore(stop), 8);
}

constexpr std::uint64_t kPowersOf10[] = {
    1,         10,         100,         1000,         10000,         100000,         1000000,         10000000,
    100000000, 1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000};

// One field of an ordinary vertex line at p: blanks other than a line break,
// then [+-]digits[.digits] (no "." when `Integer`), ending at a blank within
// the 16 bytes from p. Gives the digits as an integer and the number of
// digits after the ".", and returns the blank after the field; nullptr for
// anything else or when p is past `last` (the last byte from which 16 can be
// read). The caller sees that 16 bytes before p can be read.
template <bool Integer>
inline const char* QuickNumber(const char* p, const char* last, std::uint64_t& digits, int& fraction, bool& negative) {
  if (p > last) return nullptr;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned blank = Mask(_mm_cmpeq_epi8(_mm_and_si128(_mm_sub_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(-32)),
                                             _mm_setzero_si128()));  // bytes 1 to 32
  const unsigned lineBreak = LineBreaks(v);
  const unsigned digit =
      Mask(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1))));
  const unsigned dot = Integer ? 0u : Mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
  const int start = __builtin_ctz(~(blank & ~lineBreak));  // the field's first byte (16 when all are blanks)
  const int stop = __builtin_ctz((blank & (0xFFFFu << start)) | 0x10000u);  // the blank after it
  if (stop == 16) return nullptr;
  negative = p[start] == '-';
  const int first = start + static_cast<int>(negative || p[start] == '+');
  const unsigned field = (1u << stop) - (1u << first);
  const unsigned dots = dot & field;
  if (((digit | dots) & field) != field || (dots & (dots - 1)) != 0) return nullptr;
  if (dots == 0) {
    if (stop == first || (Integer && stop - first > 9)) return nullptr;  // no digit; beyond 32 bits
    digits = Digits(p + stop, stop - first);
    fraction = 0;
  } else {
    const int point = __builtin_ctz(dots);
    if (stop - first == 1) return nullptr;  // "." alone
    fraction = stop - point - 1;
    if (stop - first <= 8) {
      // One run of eight bytes: the bytes before the point move up over it.
      const std::uint64_t x = EightBefore(p + stop);
      const std::uint64_t below = ~0ULL >> (8 * fraction);  // the point and the bytes under it
      digits = DigitRun((x & ~below) | ((x << 8) & below), stop - first - 1);
    } else {
      digits = Digits(p + point, point - first) * kPowersOf10[fraction] + Digits(p + stop, fraction);
    }
  }
  return p + stop;
}

// A [+-]digits field at p that fits 32 bits, as StrToInt reads it.
inline const char* QuickInteger(const char* p, const char* last, std::int32_t& out) {
  std::uint64_t digits;
  int fraction;
  bool negative;
  p = QuickNumber<true>(p, last, digits, fraction, negative);
  if (p != nullptr) out = negative ? -static_cast<std::int32_t>(digits) : static_cast<std::int32_t>(digits);
  return p;
}

// A [+-]digits[.digits] field at p, as ParseFloatField reads it.
inline const char* QuickReal(const char* p, const char* last, float& out) {
  std::uint64_t digits;
  int fraction;
  bool negative;
  p = QuickNumber<false>(p, last, digits, fraction, negative);
  if (p != nullptr) {
    const float magnitude = ScaledDigits(digits, fraction);
    out = negative ? -magnitude : magnitude;
  }
  return p;
}

// A line's leading integer and `Count` reals; the byte after the last of
// them, or nullptr.
template <std::size_t Count>
inline const char* QuickLeadingFields(const char* begin, const char* line, const char* end, std::int32_t& first,
                                      float (&values)[Count]) {
  if (end - line < 16 || line - begin < 16) return nullptr;
  const char* const last = end - 16;
  const char* p = QuickInteger(line, last, first);
  for (std::size_t i = 0; i < Count && p != nullptr; ++i) p = QuickReal(p, last, values[i]);
  return p;
}

// Past the blanks at p that are not line breaks.
inline const char* SkipBlanks(const char* p, const char* end) {
  while (p != end && IsBlank(*p) && *p != '\r' && *p != '\n') ++p;
  return p;
}

inline bool AtLineEnd(const char* p, const char* end) { return p == end || *p == '\r' || *p == '\n'; }

}  // namespace

const char* QuickVertexLine(const char* begin, const char* line, const char* end, TQuickVertex& vertex) {
  const char* p = QuickLeadingFields(begin, line, end, vertex.Bone, vertex.Values);
  if (p == nullptr) return nullptr;
  vertex.LinkCount = 0;
  // Blanks may follow the last field; then the line ends.
  p = SkipBlanks(p, end);
  if (AtLineEnd(p, end)) return p;
  if (*p < '0' || *p > '9') return nullptr;
  const char* const countStart = p;
  while (p != end && *p >= '0' && *p <= '9') ++p;
  const char* const countEnd = p;
  if (p != end && !IsBlank(*p)) return nullptr;  // the field goes on ("1+7"): not a count
  p = SkipBlanks(p, end);
  if (AtLineEnd(p, end)) return p;  // ten fields: the tenth reads as nothing
  // Twelve or more: the links replace the parent bone. The count has no sign
  // and at most two digits here; the line holds exactly its pairs.
  if (countEnd - countStart > 2) return nullptr;
  const int count = countEnd - countStart == 1 ? countStart[0] - '0' : (countStart[0] - '0') * 10 + countStart[1] - '0';
  if (count < 1 || count > kQuickLinks) return nullptr;
  const char* const last = end - 16;
  p = countEnd;
  for (int i = 0; i < count; ++i) {
    if ((p = QuickInteger(p, last, vertex.LinkBones[i])) == nullptr) return nullptr;
    if ((p = QuickReal(p, last, vertex.LinkWeights[i])) == nullptr) return nullptr;
  }
  p = SkipBlanks(p, end);
  if (!AtLineEnd(p, end)) return nullptr;
  vertex.LinkCount = count;
  return p;
}

const char* QuickBoneLine(const char* begin, const char* line, const char* end, std::int32_t& bone,
                          float (&values)[6]) {
  const char* p = QuickLeadingFields(begin, line, end, bone, values);
  if (p == nullptr) return nullptr;
  p = SkipBlanks(p, end);
  return AtLineEnd(p, end) ? p : nullptr;
}

const char* LineEndAndHash(const char* line, const char* end, std::uint64_t& hash) {
  // Two lanes, one per half of each 16 bytes, so that the multiplies of the
  // halves do not wait on each other.
  std::uint64_t a = 0x243F6A8885A308D3ULL, b = 0x13198A2E03707344ULL;
  const auto mix = [&a, &b](__m128i v) {
    a = std::rotl((a ^ static_cast<std::uint64_t>(_mm_cvtsi128_si64(v))) * 0x9E3779B97F4A7C15ULL, 31);
    b = std::rotl((b ^ static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)))) * 0xC2B2AE3D27D4EB4FULL,
                  29);
  };
  for (const char* p = line; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned breaks = LineBreaks(v);
    if (breaks == 0) {
      mix(v);
      continue;
    }
    // The last 16: only the bytes before the break count.
    const int kept = __builtin_ctz(breaks);
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    mix(_mm_and_si128(v, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(kept)), index)));
    const char* stop = p + kept;
    std::uint64_t h = a ^ std::rotl(b, 32) ^ static_cast<std::uint64_t>(stop - line);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    hash = h ^ (h >> 29);
    return stop;
  }
  return nullptr;
}

#else

const char* QuickVertexLine(const char*, const char*, const char*, TQuickVertex&) { return nullptr; }
const char* QuickBoneLine(const char*, const char*, const char*, std::int32_t&, float (&)[6]) { return nullptr; }
const char* LineEndAndHash(const char*, const char*, std::uint64_t&) { return nullptr; }

#endif

}  // namespace quillo
