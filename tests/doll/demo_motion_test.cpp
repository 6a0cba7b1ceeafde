#include "doll/demo_motion.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "../support/recording_owner.h"
#include "doll/doll_skeleton.h"
#include "doll/motor_link.h"

namespace quillo {
namespace {

// The doll faces -y: a person's elbow brings the hand forward (-y), a knee
// takes the foot back (+y).
struct DemoPose : ::testing::Test {
  testing::TRecordingOwner doll;
  DemoPose() { BuildDollSkeleton(doll.Skeleton); }

  float Y(std::int32_t bone) { return doll.Skeleton.FindBone(bone)->AbsoluteMatrix.m[3][1]; }
  // How far the child's origin lies behind the joint's (+y), less the same at rest.
  float Behind(std::int32_t joint, std::int32_t child, float atRest) { return Y(child) - Y(joint) - atRest; }
  // The demo's positions for these motors only, the rest at the reference
  // pose: each pair of joints is judged in the frame its bones have at rest.
  void Pose(double seconds, std::initializer_list<std::uint32_t> motors) {
    doll.Skeleton.SetActiveFrame(*doll.Skeleton.FrameList.Items(0));
    for (const std::uint32_t motor : motors) WMMotor(doll, {motor, DemoPosition(motor, seconds)});
  }
};

TEST_F(DemoPose, BothSidesBendAsAPersonDoes) {
  doll.Skeleton.ApplyPose(true);
  const float restLeftElbow = Y(18) - Y(17), restRightElbow = Y(22) - Y(21);
  const float restLeftKnee = Y(7) - Y(6), restRightKnee = Y(12) - Y(11);
  int kneesBent = 0, elbowsBent = 0, stepping = 0;
  for (int tenth = 0; tenth < 40; ++tenth) {
    SCOPED_TRACE(::testing::Message() << tenth / 10.0 << " s");
    Pose(tenth / 10.0, {0, 8, 5, 13});
    // Forearms come forward, lower legs go back, on both sides.
    EXPECT_LE(Behind(17, 18, restLeftElbow), 0.01f);
    EXPECT_LE(Behind(21, 22, restRightElbow), 0.01f);
    EXPECT_GE(Behind(6, 7, restLeftKnee), -0.01f);
    EXPECT_GE(Behind(11, 12, restRightKnee), -0.01f);
    kneesBent += Behind(6, 7, restLeftKnee) > 10 || Behind(11, 12, restRightKnee) > 10;
    elbowsBent += Behind(17, 18, restLeftElbow) < -10 && Behind(21, 22, restRightElbow) < -10;
    // The legs step: one knee ahead of the hips while the other is behind.
    Pose(tenth / 10.0, {7, 15});
    EXPECT_LE(Y(6) * Y(11), 0.01f);
    stepping += Y(6) * Y(11) < -100;
  }
  EXPECT_GT(kneesBent, 10);  // the checks above were not met by standing still
  EXPECT_GT(elbowsBent, 10);
  EXPECT_GT(stepping, 10);
}

TEST(DemoMotion, MirroredServosTakeTheOtherSignAndOthersStayCentred) {
  for (const std::uint32_t motor : {4u, 16u, 17u, 18u, 22u}) EXPECT_EQ(DemoPosition(motor, 1.3), 127) << motor;
  // Elbows bend alike: 127 + d on the right, 127 - d on the mirrored left.
  for (const double t : {0.0, 0.7, 2.9}) EXPECT_EQ(DemoPosition(0, t) - 127, 127 - DemoPosition(8, t)) << t;
}

}  // namespace
}  // namespace quillo
