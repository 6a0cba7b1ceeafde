/*
 * Turns arbitrary bytes into well-formed UTF-8. JsonSafeText walks the input from the front and
 * asks Utf8SequenceLength about each byte above ASCII: a sequence it recognises is copied whole,
 * otherwise that one byte is re-encoded and the walk goes on with the next. Quotes and control
 * characters pass unchanged, so escaping is left to the writer.
 */
#include "base/json_text.h"

namespace quillo {

namespace {

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 could only start overlong forms of ASCII, hence the start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first because b(1) must not read past the end.
  if (text.size() < length || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!Continuation(b(i))) return 0;
  return length;
}

std::string JsonSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else if (const std::size_t length = Utf8SequenceLength(text.substr(i))) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Byte E9 gives C0|3 = C3 and 80|29 = A9.
      out += static_cast<char>(0xC0 | (byte >> 6));  // U+0080..U+00FF in two bytes
      out += static_cast<char>(0x80 | (byte & 0x3F));
      ++i;
    }
  }
  return out;
}

}  // namespace quillo
