// Teaching by moving the doll: a recording of motor messages reduced to a
// motion of few keys.
#pragma once

#include <span>
#include <string>

#include "doll/motion.h"
#include "doll/motor_recording.h"

namespace quillo {

// A motion of linear keys, one track per motor of `messages` (in the order
// the motors first appear), such that at every message's time its motor's
// track is within `tolerance` positions of the message's position (a motor's
// messages at the same time: the last one counts). Keys go where a straight
// line from the key before can no longer pass within `tolerance` of every
// message since (swing door); positions are kept to 1/1000. `tolerance` is
// finite and 0 or more (0 keeps a key at every change of slope); O(messages)
// time. The motion's length is the last message's time; its name is `name`.
TMotion ReduceRecording(std::span<const TTimedMotorMessage> messages, double tolerance, const std::string& name);

// The same, with what the reduction did: the keys kept, and how many
// messages a later message of their motor at the same time superseded.
struct TReducedRecording {
  TMotion Motion;
  std::size_t Keys = 0, Superseded = 0;
};
TReducedRecording ReduceRecordingReport(std::span<const TTimedMotorMessage> messages, double tolerance,
                                        const std::string& name);

}  // namespace quillo
