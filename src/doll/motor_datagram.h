// Motor messages as they arrive over the loopback network: one datagram is
// either exactly 8 bytes (motor number as an unsigned 32-bit integer, then
// the position as a signed one, both little-endian) or ASCII lines of
// "MOTOR POSITION" in decimal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "doll/motor_link.h"

namespace quillo {

// The default port (5121: the number the motor report had as a window message).
inline constexpr int DefaultMotorPort = 0x1401;

// Appends the datagram's messages to `out`. Returns false (and appends
// nothing) when the datagram is neither form; `why` then says what was wrong.
bool DecodeMotorDatagram(const void* data, std::size_t size, std::vector<TMotorMessage>& out, std::string& why);

// The 8-byte form of one message.
std::string EncodeMotorDatagram(std::uint32_t motor, std::int32_t position);

}  // namespace quillo
