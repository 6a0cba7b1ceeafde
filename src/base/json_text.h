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

// `text` as well-formed UTF-8 that a JSON writer takes: well-formed UTF-8
// as it is, every byte that is not part of it as the character of that
// value (as if it were Latin-1: byte E9 becomes U+00E9). Nothing is lost:
// the characters say which bytes there were.
std::string JsonSafeText(std::string_view text);

}  // namespace quillo
