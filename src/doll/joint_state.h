// Joint values by name, in the shape of the robotics world's joint-state
// message, as one UDP datagram of JSON text:
//   {"name": ["elbow", "wrist"], "position": [0.5, -0.25]}
// Each position is in its joint's unit: radians for a turning joint, metres
// (the figure's own units) for a sliding one. Other keys ("header",
// "velocity", "effort") are passed over, as joint-state messages carry them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillo {

struct TJointValue {
  std::string Name;
  float Value = 0;
};

// At most this many joints in one message; names are at most 256 bytes.
inline constexpr std::size_t kMaxJointValues = 1024;

// True when the datagram looks like JSON text (its first byte that is not
// a blank is "{"): it is then a joint-state message or refused as one.
bool IsJointStateDatagram(const void* data, std::size_t size);
// Appends the message's joint values to `out` in order. False (appending
// nothing) for anything else: not JSON, not an object, "name" and
// "position" missing, not lists of strings and finite numbers of one length,
// more than kMaxJointValues, an empty or over-long name; `why` then says
// what was wrong.
bool DecodeJointStateDatagram(const void* data, std::size_t size, std::vector<TJointValue>& out, std::string& why);
// The datagram's text for `values`.
std::string EncodeJointStateDatagram(std::span<const TJointValue> values);
// "NAME=VALUE" (a finite number): false, with `value` unspecified, for
// anything else.
bool ParseJointAssignment(const std::string& text, TJointValue& value);

}  // namespace quillo
