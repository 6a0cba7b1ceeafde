// Motor messages as they arrive over the loopback network: one datagram is
// either exactly 8 bytes (motor number as an unsigned 32-bit integer, then
// the position as a signed one, both little-endian) or ASCII lines of
// "MOTOR POSITION" in decimal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "doll/motor_link.h"

namespace quillo {

// The default port (5121: the number the motor report had as a window message).
inline constexpr int DefaultMotorPort = 0x1401;

// Appends the datagram's messages to `out`. Returns false (and appends
// nothing) when the datagram is neither form; `why` then says what was wrong.
bool DecodeMotorDatagram(const void* data, std::size_t size, std::vector<TMotorMessage>& out, std::string& why);

// A motor number as text: a decimal integer from -2147483648 to 4294967295,
// kept as its 32-bit pattern (so "-1" is motor 4294967295, which no motor
// has and which is ignored). False for anything else.
bool ParseMotorNumber(std::string_view text, std::uint32_t& motor);
// "M=P": a motor number (as ParseMotorNumber) and a 32-bit position. False,
// with `message` unspecified, for anything else.
bool ParseMotorAssignment(std::string_view text, TMotorMessage& message);

// The 8-byte form of one message.
std::string EncodeMotorDatagram(std::uint32_t motor, std::int32_t position);

}  // namespace quillo
