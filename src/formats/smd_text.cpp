#include "formats/smd_text.h"

#include <array>
#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/exceptions.h"
#include "base/memory_stream.h"

namespace quillo {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(static_cast<unsigned char>(c) - 1) < 32; }

// 10^k as exp(k ln 10) in extended precision, computed once per exponent.
constexpr int kPowerRange = 64;
const std::array<long double, 2 * kPowerRange + 1>& PowerTable() {
  static const std::array<long double, 2 * kPowerRange + 1> table = [] {
    std::array<long double, 2 * kPowerRange + 1> t{};
    for (int k = -kPowerRange; k <= kPowerRange; ++k)
      t[static_cast<std::size_t>(k + kPowerRange)] = std::exp(k * 2.302585092994045684017991454684364208L);
    return t;
  }();
  return table;
}

// The table's powers split into a 64-bit significand and a binary exponent
// (value = significand * 2^exponent), for the integer path below.
struct TSplitPower {
  std::uint64_t Significand;
  int Exponent;
};
const std::array<TSplitPower, 2 * kPowerRange + 1>& SplitPowerTable() {
  static const std::array<TSplitPower, 2 * kPowerRange + 1> table = [] {
    std::array<TSplitPower, 2 * kPowerRange + 1> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      int exponent = 0;
      const long double fraction = std::frexp(PowerTable()[i], &exponent);  // in [0.5, 1)
      t[i] = {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64};
    }
    return t;
  }();
  return table;
}

__extension__ typedef unsigned __int128 TUInt128;

// digits * 10^-fraction rounded first to the 64-bit significand of extended
// precision and then to a float, exactly as the extended multiply followed by
// the store would round it, but in integer arithmetic. digits > 0 and
// fraction in 0..19: the result is always a normal float.
float ScaledDigits(std::uint64_t digits, int fraction) {
  const TSplitPower& power = SplitPowerTable()[static_cast<std::size_t>(kPowerRange - fraction)];
  const TUInt128 product = static_cast<TUInt128>(digits) * power.Significand;
  const auto high = static_cast<std::uint64_t>(product >> 64);
  const int top = high != 0 ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll(static_cast<std::uint64_t>(product));
  // To 64 significant bits, ties to even (the conditions are computed, not branched on).
  int shift = top - 63;  // the significand is at least 2^63, so the product at least 2^63
  std::uint64_t m = static_cast<std::uint64_t>(product >> shift);
  if (shift > 0) {
    const TUInt128 rest = product & ((static_cast<TUInt128>(1) << shift) - 1);
    const TUInt128 half = static_cast<TUInt128>(1) << (shift - 1);
    m += static_cast<std::uint64_t>((rest > half) | ((rest == half) & ((m & 1) != 0)));
    if (m == 0) {  // rounded up to 2^64
      m = 1ULL << 63;
      ++shift;
    }
  }
  // To 24 significant bits, ties to even.
  std::uint64_t f = m >> 40;
  const std::uint64_t rest = m & ((1ULL << 40) - 1);
  int exponent = power.Exponent + shift + 40;  // value = f * 2^exponent
  f += static_cast<std::uint64_t>((rest > (1ULL << 39)) | ((rest == (1ULL << 39)) & ((f & 1) != 0)));
  if (f == (1ULL << 24)) {
    f = 1ULL << 23;
    ++exponent;
  }
  const std::uint32_t bits = (static_cast<std::uint32_t>(exponent + 23 + 127) << 23) | static_cast<std::uint32_t>(f - (1ULL << 23));
  return std::bit_cast<float>(bits);
}

// Model files repeat their numbers (a corner shared by several triangles is
// written each time, normals and texture coordinates recur): the last results
// are kept by their digits and scale, so most numbers skip the rounding work.
float ScaledDigitsCached(std::uint64_t digits, int fraction) {
  struct TEntry {
    std::uint64_t Digits;  // 0: empty (zero never comes here)
    int Fraction;
    float Value;
  };
  static thread_local TEntry cache[4096];  // zero-filled: no initialization on access
  const std::uint64_t key = digits * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(fraction);
  TEntry& entry = cache[(key >> 40) & 4095];
  if (entry.Digits == digits && entry.Fraction == fraction) return entry.Value;
  entry = {digits, fraction, ScaledDigits(digits, fraction)};
  return entry.Value;
}

long double PowerOfTen(long long k) {
  if (k >= -kPowerRange && k <= kPowerRange) return PowerTable()[static_cast<std::size_t>(k + kPowerRange)];
  return std::exp(static_cast<long double>(k) * 2.302585092994045684017991454684364208L);
}

}  // namespace

// ---- Lines

void RaiseIndex(int i) { throw EListError::IndexOutOfBounds(i); }

TTextLines::TTextLines(std::istream& stream) {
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
  Split();
}

TTextLines::TTextLines(std::string text) : FOwned(new char[text.size() + 1]), FText(FOwned.get()), FSize(text.size()) {
  std::memcpy(FOwned.get(), text.data(), text.size());
  Split();
}

void TTextLines::Split() {
  if (FSize == 0) return;
  if (const void* nul = std::memchr(FText, '\0', FSize))
    FSize = static_cast<std::size_t>(static_cast<const char*>(nul) - FText);
  const char* text = FText;
  const char* const end = text + FSize;
  FLines.reserve(FSize / 48);
  const char* start = text;
  while (start < end) {
    // The next LF, then any CR before it: CR, LF and CR LF each end a line.
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    const char* stop = lf != nullptr ? lf : end;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<std::size_t>(stop - start)));
    if (cr != nullptr) {
      FLines.emplace_back(start, static_cast<std::size_t>(cr - start));
      start = (cr + 1 == lf) ? lf + 1 : cr + 1;  // CR LF is one break
      continue;
    }
    FLines.emplace_back(start, static_cast<std::size_t>(stop - start));
    if (lf == nullptr) break;  // a last line without a break
    start = lf + 1;
  }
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

namespace {

// The run of decimal digits at q (at most 7 of the 8 bytes that must be
// readable there): its length and its value, several digits at a time.
inline int DigitRun(const char* q, std::uint64_t& value) {
  std::uint64_t v;
  std::memcpy(&v, q, 8);  // the first character in the lowest byte
  const std::uint64_t digits = v - 0x3030303030303030ULL;
  // A byte is a digit when it is 0x30..0x39: no borrow out of it and below 10.
  const std::uint64_t notDigit = ((v & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL) |
                                 (((v + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL);
  if (notDigit == 0) return 8;  // eight digits or more: the caller reads them one by one
  const int run = __builtin_ctzll(notDigit) / 8;
  if (run == 0) {
    value = 0;
    return 0;
  }
  // Keep the run's bytes, as the most significant end of eight digits.
  std::uint64_t x = (digits << (8 * (8 - run)));
  x = (x * 10) + (x >> 8);
  x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
  value = x;
  return run;
}

constexpr std::uint64_t kPowers10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

}  // namespace

namespace {

inline bool QuickDecimal(const char*& p, const char* end, float& value);

}  // namespace

bool QuickDecimalField(const char*& p, const char* end, float& value) { return QuickDecimal(p, end, value); }

bool QuickVertexLine(std::string_view line, std::int32_t& bone, float (&values)[8]) {
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p != end && IsBlank(*p)) ++p;
  if (!QuickIntegerField(p, end, bone)) return false;
  for (float& value : values)
    if (!QuickDecimal(p, end, value)) return false;
  return p == end;  // exactly nine fields
}

namespace {

inline bool QuickDecimal(const char*& p, const char* end, float& value) {
  const char* q = p;
  const bool negative = q != end && *q == '-';
  if (q != end && (*q == '-' || *q == '+')) ++q;
  std::uint64_t digits = 0;
  int count = 0, fraction = 0;
  std::uint64_t part;
  int run;
  if (end - q >= 8 && (run = DigitRun(q, part)) < 8) {
    digits = part;
    count = run;
    q += run;
  } else {
    for (; q != end && static_cast<unsigned>(*q - '0') < 10; ++q, ++count)
      digits = digits * 10 + static_cast<unsigned>(*q - '0');
  }
  if (q != end && *q == '.') {
    ++q;
    if (count < 12 && end - q >= 8 && (run = DigitRun(q, part)) < 8) {
      digits = digits * kPowers10[run] + part;
      count += run;
      fraction = run;
      q += run;
    } else {
      for (; q != end && static_cast<unsigned>(*q - '0') < 10; ++q, ++count, ++fraction)
        digits = digits * 10 + static_cast<unsigned>(*q - '0');
    }
  }
  if (count == 0 || count > 19 || (q != end && !IsBlank(*q))) return false;
  const float magnitude = digits == 0 ? 0.0f : ScaledDigitsCached(digits, fraction);
  value = negative ? -magnitude : magnitude;
  while (q != end && IsBlank(*q)) ++q;
  p = q;
  return true;
}

}  // namespace

bool QuickIntegerField(const char*& p, const char* end, std::int32_t& value) {
  const char* q = p;
  const bool negative = q != end && *q == '-';
  if (q != end && (*q == '-' || *q == '+')) ++q;
  long long magnitude = 0;
  const char* first = q;
  for (; q != end && static_cast<unsigned>(*q - '0') < 10 && q - first < 11; ++q) magnitude = magnitude * 10 + (*q - '0');
  const long long result = negative ? -magnitude : magnitude;
  if (q == first || (q != end && !IsBlank(*q)) || result > INT32_MAX || result < INT32_MIN) return false;
  value = static_cast<std::int32_t>(result);
  while (q != end && IsBlank(*q)) ++q;
  p = q;
  return true;
}

float ParseFloatField(std::string_view text) {
  // The usual shape, [+-]digits[.digits] with at most 19 digits, is read here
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
  if (p == end && count <= 19 && p != digitsStart) {
    const float value = digits == 0 ? 0.0f : ScaledDigitsCached(digits, fraction);
    return text[0] == '-' ? -value : value;
  }
  return static_cast<float>(ParseFloatOr(text, 0));
}

}  // namespace quillo
