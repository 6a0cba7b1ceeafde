// A recording of motor messages replayed on a model and sampled into skeleton
// frames: what the viewer showed at each sampling time.
#pragma once

#include <span>
#include <vector>

#include "doll/motor_map.h"
#include "doll/motor_recording.h"
#include "model/skeleton_frame.h"

namespace quillo {

class TGLBaseMesh;

// Applies `messages` (in time order) to `model` through `map` as the link
// does, and after every 1/rate second (from 0 to the last message's time,
// both included) copies the active frame: the pose at that time, each
// message applied when its time has come. `rate` is in frames per second,
// 1..1000; at most `maxFrames` frames (Exception "... frames are too many").
// Errors of the messages themselves (a bone the model lacks) are raised.
std::vector<TSkeletonFrame> SampleMotion(TGLBaseMesh& model, const TMotorMap& map,
                                         std::span<const TTimedMotorMessage> messages, double rate,
                                         std::size_t maxFrames = 1000000);

}  // namespace quillo
