#include "formats/smd_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "formats/smd_line_scan.h"

namespace quillo {

// ---- Lines

void RaiseIndex(int i) { throw EListError::IndexOutOfBounds(i); }

TStreamText::TStreamText(std::istream& stream) : FBytes(stream), FSize(FBytes.Bytes().size()) { CutAtNul(); }

void TStreamText::CutAtNul() {
  if (FSize == 0) return;
  const char* text = FBytes.Bytes().data();
  if (const void* nul = std::memchr(text, '\0', FSize)) FSize = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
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

namespace {

// The value as a 32-bit float: rounded as the processor rounds, and past the
// float's range an infinity of its sign (said outright: converting a value
// beyond the range is not defined).
float ToFloat(long double value) {
  constexpr long double kBeyond = 2.0L * std::numeric_limits<float>::max();
  if (value >= kBeyond) return std::numeric_limits<float>::infinity();
  if (value <= -kBeyond) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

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
  for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p, ++count)
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
  if (p != end && *p == '.') {
    for (++p; p != end && static_cast<unsigned>(*p - '0') < 10; ++p, ++count, ++fraction)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p == end && count <= 18 && p != digitsStart) {
    const float value = ScaledDigits(digits, fraction);
    return text[0] == '-' ? -value : value;
  }
  return ToFloat(ParseFloatOr(text, 0));
}

TAffineVector ParseVectorFields(const TFieldSplitter& fields, int first) {
  return {ParseFloatField(fields.Field(first)), ParseFloatField(fields.Field(first + 1)),
          ParseFloatField(fields.Field(first + 2))};
}

float ParseFloatField(std::string_view text, TFieldCheck check) {
  if (check == TFieldCheck::Exact) return ParseFloatField(text);
  long double value;
  if (!TryParseFloat(text, value) || !std::isfinite(ToFloat(value)))
    throw EConvertError("'" + std::string(text) + "' is not a valid number");
  return ToFloat(value);  // the value ParseFloatField gives: its quick path agrees with the full scan
}

TAffineVector ParseVectorFields(const TFieldSplitter& fields, int first, TFieldCheck check) {
  return {ParseFloatField(fields.Field(first), check), ParseFloatField(fields.Field(first + 1), check),
          ParseFloatField(fields.Field(first + 2), check)};
}

void RequireFields(const TFieldSplitter& fields, int count, const char* what, TFieldCheck check) {
  if (check == TFieldCheck::Checked && fields.Count() < count)
    throw Exception(Format("a %s needs %d fields, found %d", what, count, fields.Count()));
}

}  // namespace quillo
