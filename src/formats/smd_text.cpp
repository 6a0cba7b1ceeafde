#include "formats/smd_text.h"

#include <array>
#include <cmath>
#include <iterator>

#include "base/exceptions.h"

namespace quillo {

namespace {

bool IsBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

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

long double PowerOfTen(long long k) {
  if (k >= -kPowerRange && k <= kPowerRange) return PowerTable()[static_cast<std::size_t>(k + kPowerRange)];
  return std::exp(static_cast<long double>(k) * 2.302585092994045684017991454684364208L);
}

}  // namespace

// ---- Lines

TTextLines::TTextLines(std::istream& stream) {
  const std::streampos here = stream.tellg();
  if (here != std::streampos(-1)) {
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(here);
    if (end != std::streampos(-1) && end > here) FText.reserve(static_cast<std::size_t>(end - here));
  }
  stream.clear();
  FText.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  Split();
}

TTextLines::TTextLines(std::string text) : FText(std::move(text)) { Split(); }

void TTextLines::Split() {
  const std::size_t nul = FText.find('\0');
  if (nul != std::string::npos) FText.resize(nul);
  const char* text = FText.data();
  const std::size_t n = FText.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\r') {
      FLines.emplace_back(text + start, i - start);
      if (i + 1 < n && text[i + 1] == '\n') ++i;
      start = i + 1;
    } else if (c == '\n') {
      FLines.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  if (start < n) FLines.emplace_back(text + start, n - start);
}

std::string_view TTextLines::Line(int i) const {
  if (i < 0 || i >= Count()) throw EListError::IndexOutOfBounds(i);
  return FLines[static_cast<std::size_t>(i)];
}

// ---- Fields

void TFieldSplitter::Split(std::string_view line) {
  FFields.clear();
  FUnquoted.clear();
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
        std::string& text = FUnquoted.emplace_back();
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

std::string_view TFieldSplitter::Field(int i) const {
  if (i < 0 || i >= Count()) throw EListError::IndexOutOfBounds(i);
  return FFields[static_cast<std::size_t>(i)];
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
  long double v = 0;
  bool separator = false;
  long long fraction = 0;  // characters after the separator
  long long exponent = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (separator) ++fraction;
    } else if (c == '.' || c == ',') {
      if (separator) return false;
      separator = true;
    } else if (c == ' ') {
      if (v != 0) return false;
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
  long double result = v * PowerOfTen(exponent - fraction);
  if (text[0] == '-') result = -result;
  value = result;
  return true;
}

long double ParseFloatOr(std::string_view text, long double fallback) {
  long double value;
  return TryParseFloat(text, value) ? value : fallback;
}

}  // namespace quillo
