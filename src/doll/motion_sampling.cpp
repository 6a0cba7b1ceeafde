#include "doll/motion_sampling.h"

#include <algorithm>
#include <cmath>

#include "base/exceptions.h"
#include "doll/motor_link.h"
#include "model/base_mesh.h"

namespace quillo {

std::vector<TSkeletonFrame> SampleMotion(TGLBaseMesh& model, const TMotorMap& map,
                                         std::span<const TTimedMotorMessage> messages, double rate,
                                         std::size_t maxFrames) {
  if (!(rate >= 1 && rate <= 1000)) throw Exception("a sampling rate of 1 to 1000 frames a second is needed");
  double last = 0;
  for (const TTimedMotorMessage& m : messages) last = std::max(last, m.Seconds);
  const double count = std::ceil(last * rate - 1e-9) + 1;
  if (count > static_cast<double>(maxFrames))
    throw Exception(std::to_string(static_cast<long long>(count)) + " frames are too many; lower the rate");
  std::vector<TSkeletonFrame> frames(static_cast<std::size_t>(count));
  std::size_t next = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const double time = static_cast<double>(f) / rate;
    for (; next < messages.size() && messages[next].Seconds <= time + 1e-9; ++next)
      WMMotor(model, messages[next].Message, map);
    frames[f].Assign(model.Skeleton.ActiveFrame());
  }
  return frames;
}

}  // namespace quillo
