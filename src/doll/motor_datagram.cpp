#include "doll/motor_datagram.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/ascii_text.h"

namespace quillo {

namespace {

std::uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsTextByte(unsigned char c) { return c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F); }

}  // namespace

bool ParseMotorNumber(std::string_view text, std::uint32_t& motor) {
  std::int64_t value = 0;
  if (!ParseWholeNumber(text, value) || value < INT32_MIN || value > UINT32_MAX) return false;
  motor = static_cast<std::uint32_t>(value);  // modulo 2^32: the pattern of a negative number
  return true;
}

bool ParseMotorAssignment(std::string_view text, TMotorMessage& message) {
  const std::size_t eq = text.find('=');
  return eq != std::string_view::npos && ParseMotorNumber(text.substr(0, eq), message.Motor) &&
         ParseWholeNumber(text.substr(eq + 1), message.Position);
}

bool DecodeMotorDatagram(const void* data, std::size_t size, std::vector<TMotorMessage>& out, std::string& why) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  bool text = size > 0;
  for (std::size_t i = 0; i < size && text; ++i) text = IsTextByte(bytes[i]);
  if (!text) {
    if (size != 8) {
      why = "a datagram of " + std::to_string(size) + " bytes is neither 8 bytes nor text";
      return false;
    }
    TMotorMessage message;
    message.Motor = LittleEndian32(bytes);
    message.Position = static_cast<std::int32_t>(LittleEndian32(bytes + 4));
    out.push_back(message);
    return true;
  }
  // Text: every non-empty line "MOTOR POSITION"; the whole datagram is refused if one is not.
  std::vector<TMotorMessage> parsed;
  const std::string_view all(reinterpret_cast<const char*>(bytes), size);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const bool lastLine = end == all.size();
    if (line.empty()) {
      if (!lastLine) {
        why = "an empty line in a text datagram";
        return false;
      }
    } else {
      const std::size_t gap = line.find_first_of(" \t");
      std::string_view rest = gap == std::string_view::npos ? std::string_view() : line.substr(gap);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      TMotorMessage message;
      if (gap == std::string_view::npos || !ParseMotorNumber(line.substr(0, gap), message.Motor) ||
          !ParseWholeNumber(rest, message.Position)) {
        why = "the line '" + std::string(line.substr(0, 40)) + "' is not \"MOTOR POSITION\" in 32-bit decimals";
        return false;
      }
      parsed.push_back(message);
    }
    if (lastLine) break;
    start = end + 1;
  }
  if (parsed.empty()) {
    why = "an empty text datagram";
    return false;
  }
  out.insert(out.end(), parsed.begin(), parsed.end());
  return true;
}

std::string EncodeMotorDatagram(std::uint32_t motor, std::int32_t position) {
  const auto p = static_cast<std::uint32_t>(position);
  const char bytes[8] = {static_cast<char>(motor & 0xFF),
                         static_cast<char>((motor >> 8) & 0xFF),
                         static_cast<char>((motor >> 16) & 0xFF),
                         static_cast<char>(motor >> 24),
                         static_cast<char>(p & 0xFF),
                         static_cast<char>((p >> 8) & 0xFF),
                         static_cast<char>((p >> 16) & 0xFF),
                         static_cast<char>(p >> 24)};
  return std::string(bytes, 8);
}

}  // namespace quillo
