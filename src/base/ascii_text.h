// Comparisons and case changes of 8-bit text that touch ASCII letters only,
// and numbers read from the whole of a text.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace quillo {

// Equal lengths and equal bytes, ASCII letters compared without regard to case.
bool SameTextIgnoringAsciiCase(std::string_view a, std::string_view b);
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);

// The whole of `text` as a number of type T, in the C locale's form (no
// leading '+', no blanks). False, with `value` unspecified, for empty text,
// anything after the number, or a value beyond T's range.
template <class T>
bool ParseWholeNumber(std::string_view text, T& value) {
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace quillo
