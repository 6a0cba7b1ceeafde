// Comparisons and case changes of 8-bit text that touch ASCII letters only.
#pragma once

#include <string>
#include <string_view>

namespace quillo {

// Equal lengths and equal bytes, ASCII letters compared without regard to case.
bool SameTextIgnoringAsciiCase(std::string_view a, std::string_view b);
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);

}  // namespace quillo
