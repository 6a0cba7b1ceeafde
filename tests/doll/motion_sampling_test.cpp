#include "doll/motion_sampling.h"

#include <gtest/gtest.h>

#include "../support/recording_owner.h"
#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "doll/doll_skeleton.h"
#include "doll/motor_link.h"

namespace quillo {
namespace {

using testing::TRecordingOwner;

// The sampled frames are the poses a replay shows at those times: a second
// doll takes the same messages one by one, and at each sampling time its
// active frame equals the frame written.
TEST(MotionSampling, FramesArePosesOfTheReplay) {
  const std::vector<TTimedMotorMessage> messages = {{0.0, {12, 127}}, {0.05, {19, 200}}, {0.25, {12, 255}},
                                                    {0.25, {11, 30}}, {0.31, {16, 10}},  {0.6, {0, 90}}};
  TRecordingOwner sampled;
  BuildDollSkeleton(sampled.Skeleton);
  const std::vector<TSkeletonFrame> frames = SampleMotion(sampled, DollMotorMap(), messages, 10);
  ASSERT_EQ(frames.size(), 7u);  // 0, 0.1 ... 0.6 s

  TRecordingOwner replay;
  BuildDollSkeleton(replay.Skeleton);
  std::size_t next = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    while (next < messages.size() && messages[next].Seconds <= f / 10.0 + 1e-9)
      WMMotor(replay, messages[next++].Message);
    const TSkeletonFrame& shown = replay.Skeleton.ActiveFrame();
    ASSERT_EQ(frames[f].EulerAngles.Count(), shown.EulerAngles.Count());
    for (int b = 0; b < shown.EulerAngles.Count(); ++b)
      ASSERT_TRUE(BitwiseEqual3(frames[f].EulerAngles[b], shown.EulerAngles[b])) << "frame " << f << " bone " << b;
  }
  // The head turned at 0.25 s shows from the frame at 0.3 s on.
  EXPECT_NE(frames[2].EulerAngles[25].y, frames[3].EulerAngles[25].y);
  EXPECT_EQ(frames[3].EulerAngles[25].y, frames[6].EulerAngles[25].y);
  EXPECT_THROW(SampleMotion(sampled, DollMotorMap(), messages, 0), Exception);
  EXPECT_THROW(SampleMotion(sampled, DollMotorMap(), messages, 1000, 100), Exception);  // 601 frames
}

}  // namespace
}  // namespace quillo
