// Strings as JSON text, for output that must stay valid whatever bytes a
// file name or a model holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillo {

// The length (2 to 4) of the well-formed UTF-8 sequence of two or more bytes
// at the start of `text`, or 0 (ASCII, a stray byte, an overlong form, a
// surrogate, beyond U+10FFFF, or cut short).
std::size_t Utf8SequenceLength(std::string_view text);

// Appends `text` as a quoted JSON string: well-formed UTF-8 as it is, '"' and
// '\' escaped, control characters as \u00XX, and every byte that is not part
// of well-formed UTF-8 as \u00XX of its value (as if it were Latin-1), so
// that the result is valid UTF-8 and valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace quillo
