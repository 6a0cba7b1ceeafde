// A sender's burst of motor messages gathered into one batch. dollmotor (and
// any program that sends a whole pose) sends every motor of a moment as a
// datagram of its own; a reader that handed on whatever one wake-up finds
// would pass on part of the pose and, a rate-limited frame slot later, the
// rest. The burst ends when the link has been quiet for `quiet`, or at the
// latest `longest` after its first read.
// Pure: the caller reads the datagrams, keeps the timer and gives the clock.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "doll/motor_link.h"

namespace quillo {

class TMotorBurst {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TMotorBurst(TClock::duration quiet = std::chrono::microseconds(500),
                       TClock::duration longest = std::chrono::milliseconds(2));

  // Datagrams were read at `now`, their messages appended to Batch. Returns
  // when to hand the batch on: `now` itself once the burst is `longest` old,
  // otherwise `quiet` from now (a later read moves it).
  TClock::time_point Read(TClock::time_point now);
  // The time of the burst's first read; nothing between bursts.
  std::optional<TClock::time_point> First() const { return FFirst; }
  // The batch was handed on: the next read starts a new burst.
  void Clear();

  std::vector<TMotorMessage> Batch;  // the burst's messages, in the order read

 private:
  TClock::duration FQuiet, FLongest;
  std::optional<TClock::time_point> FFirst;
};

}  // namespace quillo
