#include "doll/motor_recording.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "doll/motor_datagram.h"

namespace quillo {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated field of `rest`, taken off its front.
std::string_view NextField(std::string_view& rest) {
  while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !IsSpace(rest[end])) ++end;
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

// The start of a line as an error shows it.
std::string Shown(std::string_view line) {
  constexpr std::size_t kShown = 40;
  std::string shown;
  for (const char c : line.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  if (line.size() > kShown) shown += "...";
  return shown;
}

bool ParseLine(std::string_view line, TTimedMotorMessage& out) {
  std::string_view rest = line;
  const std::string_view seconds = NextField(rest), motor = NextField(rest), position = NextField(rest);
  return NextField(rest).empty() && ParseWholeNumber(seconds, out.Seconds) && std::isfinite(out.Seconds) &&
         out.Seconds >= 0 && ParseMotorNumber(motor, out.Message.Motor) &&
         ParseWholeNumber(position, out.Message.Position);
}

}  // namespace

std::vector<TTimedMotorMessage> ReadMotorRecording(std::istream& in, const std::string& name) {
  std::vector<TTimedMotorMessage> messages;
  std::string text;
  for (long number = 1; std::getline(in, text); ++number) {
    std::string_view line(text);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view blank = line;
    if (NextField(blank).empty()) continue;
    TTimedMotorMessage message;
    if (!ParseLine(line, message))
      throw Exception(name + ":" + std::to_string(number) + ": expected \"SECONDS MOTOR POSITION\", got '" +
                      Shown(line) + "'");
    messages.push_back(message);
  }
  if (in.bad()) throw Exception(name + ": the file could not be read");
  if (messages.empty()) throw Exception(name + ": holds no motor messages");
  return messages;
}

void WriteRecordingLine(std::ostream& out, double seconds, const TMotorMessage& message) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%.3f %u %d\n", seconds, message.Motor, message.Position);
  out.write(line, length);
}

}  // namespace quillo
