// What a page may send on the web view's stream, read from a WebSocket
// message's text. Pure: no socket, no state; the server and the fuzzer call
// the same function.
//
//   {"type":"motor","motor":M,"position":P}   M 0..65535, P a 32-bit integer
//   {"type":"shown","seq":N}                   N an unsigned 64-bit integer
//
// Anything else (not JSON, not an object, another type, a field missing or
// out of range) reads as TNotOurs. Never throws; the work is linear in the
// text's length, which the server bounds before it gets here.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace quillo {

struct TClientMotor {
  std::uint32_t Motor = 0;
  std::int32_t Position = 0;
};
struct TClientShown {
  std::uint64_t Seq = 0;
};
struct TNotOurs {};

using TClientMessage = std::variant<TNotOurs, TClientMotor, TClientShown>;

TClientMessage ReadClientMessage(std::string_view text);

}  // namespace quillo
