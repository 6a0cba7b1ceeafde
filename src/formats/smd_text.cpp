#include "formats/smd_text.h"

#include <array>
#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/exceptions.h"
#include "base/memory_stream.h"

namespace quillo {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(static_cast<unsigned char>(c) - 1) < 32; }

// 10^k as exp(k ln 10) in extended precision, computed once per exponent.
constexpr long double kLn10 = 2.302585092994045684017991454684364208L;
constexpr int kPowerRange = 64;
const std::array<long double, 2 * kPowerRange + 1>& PowerTable() {
  static const std::array<long double, 2 * kPowerRange + 1> table = [] {
    std::array<long double, 2 * kPowerRange + 1> t{};
    for (int k = -kPowerRange; k <= kPowerRange; ++k)
      t[static_cast<std::size_t>(k + kPowerRange)] = std::exp(k * kLn10);
    return t;
  }();
  return table;
}

long double PowerOfTen(long long k) {
  if (k >= -kPowerRange && k <= kPowerRange) return PowerTable()[static_cast<std::size_t>(k + kPowerRange)];
  return std::exp(static_cast<long double>(k) * kLn10);
}

// digits * 10^-fraction as the full scan computes it: the extended multiply,
// then the store to a float. digits < 2^63.
inline float ScaledDigits(std::uint64_t digits, int fraction) {
  return static_cast<float>(static_cast<long double>(static_cast<std::int64_t>(digits)) * PowerOfTen(-fraction));
}

}  // namespace

// ---- Lines

void RaiseIndex(int i) { throw EListError::IndexOutOfBounds(i); }

TStreamText::TStreamText(std::istream& stream) {
  std::streambuf* buffer = stream.rdbuf();
  if (auto* memory = dynamic_cast<TMemoryStreamBuf*>(buffer)) {
    // Text already in memory is read where it is: nothing is copied or touched twice.
    const std::string_view text = memory->Remaining();
    FText = text.data();
    FSize = text.size();
    memory->ConsumeAll();
  } else if (buffer != nullptr) {
    // Read in large blocks straight into the text; the size, when the stream
    // can tell it, saves the regrowing.
    const std::streamoff here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    std::streamoff end = -1;
    if (here >= 0) {
      end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
      buffer->pubseekpos(here, std::ios::in);
    }
    std::size_t capacity = end > here ? static_cast<std::size_t>(end - here) + 1 : 65536;
    FOwned.reset(new char[capacity]);
    for (;;) {
      const std::streamsize got = buffer->sgetn(FOwned.get() + FSize, static_cast<std::streamsize>(capacity - FSize));
      FSize += static_cast<std::size_t>(std::max<std::streamsize>(got, 0));
      if (FSize < capacity) break;
      std::unique_ptr<char[]> larger(new char[2 * capacity]);
      std::memcpy(larger.get(), FOwned.get(), FSize);
      FOwned = std::move(larger);
      capacity *= 2;
    }
    FText = FOwned.get();
  }
  stream.setstate(std::ios::eofbit);
  CutAtNul();
}

void TStreamText::CutAtNul() {
  if (FSize == 0) return;
  if (const void* nul = std::memchr(FText, '\0', FSize))
    FSize = static_cast<std::size_t>(static_cast<const char*>(nul) - FText);
}

void TLineCursor::FindStop() {
  if (FStart == FEnd) RaiseIndex(FIndex);
  // The next LF, then any CR before it: CR, LF and CR LF each end a line.
  const auto rest = static_cast<std::size_t>(FEnd - FStart);
  const char* lf = static_cast<const char*>(std::memchr(FStart, '\n', rest));
  const char* stop = lf != nullptr ? lf : FEnd;
  const char* cr = static_cast<const char*>(std::memchr(FStart, '\r', static_cast<std::size_t>(stop - FStart)));
  FStop = cr != nullptr ? cr : stop;
}

// ---- Fields

void TFieldSplitter::Split(std::string_view line) {
  FFields.clear();
  FUnquotedUsed = 0;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n && IsBlank(line[i])) ++i;
  if (i == n) return;
  for (;;) {
    if (line[i] == '"') {
      std::size_t j = i + 1;
      bool doubled = false;
      for (;;) {
        const std::size_t quote = line.find('"', j);
        if (quote == std::string_view::npos)
          throw Exception("Quoted field without its closing quote: " + std::string(line));
        if (quote + 1 < n && line[quote + 1] == '"') {
          doubled = true;
          j = quote + 2;
          continue;
        }
        j = quote;
        break;
      }
      const std::string_view raw = line.substr(i + 1, j - i - 1);
      if (doubled) {
        if (FUnquotedUsed == FUnquoted.size()) FUnquoted.emplace_back();
        std::string& text = FUnquoted[FUnquotedUsed++];
        text.clear();
        for (std::size_t k = 0; k < raw.size(); ++k) {
          text += raw[k];
          if (raw[k] == '"') ++k;  // the second quote of a pair
        }
        FFields.emplace_back(text);
      } else {
        FFields.push_back(raw);
      }
      i = j + 1;
    } else {
      std::size_t j = i;
      while (j < n && !IsBlank(line[j]) && line[j] != ',') ++j;
      FFields.push_back(line.substr(i, j - i));
      i = j;
    }
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n && line[i] == ',') {
      ++i;
      while (i < n && IsBlank(line[i])) ++i;
      if (i == n) {
        FFields.emplace_back();  // a comma at the end: one more, empty field
        return;
      }
    }
    if (i == n) return;
  }
}

// ---- Numbers

std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  const std::size_t digits = i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) break;
  }
  const long long result = negative ? -value : value;
  if (i != text.size() || i == digits || result > INT32_MAX || result < INT32_MIN)
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return static_cast<std::int32_t>(result);
}

bool TryParseFloat(std::string_view text, long double& value) {
  if (text.empty()) return false;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) {  // spaces only
    value = 0;
    return true;
  }
  // Digits gather in an integer while it holds them exactly (then v * 10 + d
  // in extended precision gives the same value) and in extended precision after.
  std::uint64_t digits = 0;
  long double v = 0;
  bool wide = false;
  bool separator = false;
  long long fraction = 0;  // characters after the separator
  long long exponent = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      const unsigned d = static_cast<unsigned>(c - '0');
      if (!wide && digits <= (UINT64_MAX - d) / 10) {
        digits = digits * 10 + d;
      } else {
        if (!wide) v = static_cast<long double>(digits);
        wide = true;
        v = v * 10 + d;
      }
      if (separator) ++fraction;
    } else if (c == '.' || c == ',') {
      if (separator) return false;
      separator = true;
    } else if (c == ' ') {
      if (digits != 0 || wide) return false;
      if (separator) ++fraction;
    } else if (c == '+' || c == '-') {
      if (i != 0) return false;
    } else if (c == 'E' || c == 'e') {
      if (i + 1 == text.size()) return false;
      std::size_t k = i + 1;
      bool negative = false;
      if (text[k] == '+' || text[k] == '-') negative = text[k++] == '-';
      for (; k < text.size(); ++k) {
        const char d = text[k];
        if (d < '0' || d > '9') return false;
        if (exponent < 1000000) exponent = exponent * 10 + (d - '0');  // far past any float: saturate
      }
      if (negative) exponent = -exponent;
      break;
    } else {
      return false;
    }
  }
  if (!wide) v = static_cast<long double>(digits);
  long double result = v * PowerOfTen(exponent - fraction);
  if (text[0] == '-') result = -result;
  value = result;
  return true;
}

long double ParseFloatOr(std::string_view text, long double fallback) {
  long double value;
  return TryParseFloat(text, value) ? value : fallback;
}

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
          (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
}

// The value of `length` (0 to 16) decimal digits that end at `stop`; the
// bytes from 16 before `stop` are read.
inline std::uint64_t Digits(const char* stop, int length) {
  if (length <= 8) return DigitRun(EightBefore(stop), length);
  return DigitRun(EightBefore(stop - 8), length - 8) * 100000000 + DigitRun(EightBefore(stop), 8);
}

constexpr std::uint64_t kPowersOf10[] = {1,         10,         100,         1000,         10000,        100000,
                                         1000000,   10000000,   100000000,   1000000000,   10000000000,  100000000000,
                                         1000000000000, 10000000000000, 100000000000000, 1000000000000000};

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
  const unsigned digit = Mask(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1))));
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

}  // namespace

const char* QuickVertexLine(const char* begin, const char* line, const char* end, std::int32_t& bone,
                            float (&values)[8]) {
  if (end - line < 16 || line - begin < 16) return nullptr;
  const char* const last = end - 16;
  std::uint64_t digits;
  int fraction;
  bool negative;
  const char* p = QuickNumber<true>(line, last, digits, fraction, negative);
  if (p == nullptr) return nullptr;
  bone = negative ? -static_cast<std::int32_t>(digits) : static_cast<std::int32_t>(digits);
  for (float& value : values) {
    if ((p = QuickNumber<false>(p, last, digits, fraction, negative)) == nullptr) return nullptr;
    const float magnitude = ScaledDigits(digits, fraction);
    value = negative ? -magnitude : magnitude;
  }
  // Blanks may follow the last field; then the line ends.
  while (p != end && IsBlank(*p) && *p != '\r' && *p != '\n') ++p;
  return p == end || *p == '\r' || *p == '\n' ? p : nullptr;
}

const char* LineEndAndHash(const char* line, const char* end, std::uint64_t& hash) {
  // Two lanes, one per half of each 16 bytes, so that the multiplies of the
  // halves do not wait on each other.
  std::uint64_t a = 0x243F6A8885A308D3ULL, b = 0x13198A2E03707344ULL;
  const auto mix = [&a, &b](__m128i v) {
    a = std::rotl((a ^ static_cast<std::uint64_t>(_mm_cvtsi128_si64(v))) * 0x9E3779B97F4A7C15ULL, 31);
    b = std::rotl((b ^ static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)))) * 0xC2B2AE3D27D4EB4FULL, 29);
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

const char* QuickVertexLine(const char*, const char*, const char*, std::int32_t&, float (&)[8]) { return nullptr; }
const char* LineEndAndHash(const char*, const char*, std::uint64_t&) { return nullptr; }

#endif

float ParseFloatField(std::string_view text) {
  // The usual shape, [+-]digits[.digits] with at most 18 digits, is read here
  // directly; everything else (spaces, commas, exponents, long digit runs, bad
  // text) goes through the full scan. Both give the same value.
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const digitsStart = p;
  std::uint64_t digits = 0;
  int count = 0, fraction = 0;
  for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p, ++count) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  if (p != end && *p == '.') {
    for (++p; p != end && static_cast<unsigned>(*p - '0') < 10; ++p, ++count, ++fraction)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p == end && count <= 18 && p != digitsStart) {
    const float value = ScaledDigits(digits, fraction);
    return text[0] == '-' ? -value : value;
  }
  return static_cast<float>(ParseFloatOr(text, 0));
}

}  // namespace quillo
