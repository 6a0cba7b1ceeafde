#include "doll/motor_link.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "../support/recording_owner.h"
#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "doll/doll_skeleton.h"

namespace quillo {
namespace {

using testing::TRecordingOwner;

// The doll in its reference pose with a mesh object that records posing.
struct Doll : ::testing::Test {
  TRecordingOwner owner;
  TSkeleton& skeleton = owner.Skeleton;
  Doll() { BuildDollSkeleton(skeleton); }

  TAffineVectorList& Angles() { return skeleton.ActiveFrame().EulerAngles; }

  void Send(std::uint32_t motor, std::int32_t position) {
    TMotorMessage message;
    message.Motor = motor;
    message.Position = position;
    WMMotor(owner, message);
  }
};

TEST(MotorAngle, ValuesAtTheNamedPositions) {
  EXPECT_EQ(MotorAngle(127), 0.0f);
  EXPECT_EQ(MotorAngle(255), 1.5707964f);
  EXPECT_EQ(MotorAngle(0), -1.5585245f);
  EXPECT_EQ(MotorAngle(383), 3.1415927f);  // positions are not limited
  // Every 32-bit position is computed without overflow.
  EXPECT_FLOAT_EQ(MotorAngle(INT_MIN), static_cast<float>((-2147483648.0 - 127) / 128 * M_PI / 2));
  EXPECT_FLOAT_EQ(MotorAngle(INT_MAX), static_cast<float>((2147483647.0 - 127) / 128 * M_PI / 2));
  EXPECT_EQ(DollMotorMap().Find(16)->Value(INT_MIN), -4294967550.0f);
  EXPECT_EQ(DollMotorMap().Find(16)->Value(INT_MAX), 4294967040.0f);
}

// How a motor's value follows from the motor position p and its angle f.
enum TJointValue {
  jvAngle,             // f
  jvDoubleAngle,       // 2 f
  jvAnglePlusHalfPi,   // f + pi/2
  jvNegatedAngle,      // -f
  jvMinusHalfPiMinus,  // -pi/2 - f
  jvPosition,          // 2 p - 254
};

// The motor table read by motor number: which bone component each motor
// writes and how the value follows from the angle f.
struct MotorRow {
  std::uint32_t Motor;
  std::int32_t Bone;
  int Component;
  TJointValue Value;
};
constexpr MotorRow kMotorRows[] = {
    {0, 21, 1, jvNegatedAngle}, {1, 20, 2, jvAnglePlusHalfPi}, {2, 19, 0, jvDoubleAngle},
    {3, 13, 0, jvAngle},        {5, 11, 1, jvAngle},           {6, 10, 2, jvAngle},
    {7, 8, 0, jvAngle},         {8, 17, 1, jvAngle},           {9, 16, 2, jvMinusHalfPiMinus},
    {10, 15, 0, jvDoubleAngle}, {11, 25, 0, jvAngle},          {12, 25, 1, jvAngle},
    {13, 6, 1, jvNegatedAngle}, {14, 5, 2, jvAngle},           {15, 3, 0, jvAngle},
    {19, 1, 0, jvDoubleAngle},  {20, 1, 1, jvDoubleAngle},     {21, 1, 2, jvDoubleAngle},
};

// The value the table prescribes, computed here in double from the rounded angle.
float Expected(TJointValue value, std::int32_t p) {
  const double f = MotorAngle(p);
  switch (value) {
    case jvAngle: return static_cast<float>(f);
    case jvDoubleAngle: return static_cast<float>(2 * f);
    case jvAnglePlusHalfPi: return static_cast<float>(f + M_PI / 2);
    case jvNegatedAngle: return static_cast<float>(-f);
    case jvMinusHalfPiMinus: return static_cast<float>(-M_PI / 2 - f);
    case jvPosition: break;
  }
  return NAN;
}

// The value as the table states it: from the rounded angle, in extended
// precision, rounded to float once more.
float TableValue(TJointValue value, std::int32_t p) {
  const long double f = MotorAngle(p);
  const long double halfPi = 1.57079632679489661923132169163975144L;
  switch (value) {
    case jvAngle: return static_cast<float>(f);
    case jvDoubleAngle: return static_cast<float>(2 * f);
    case jvAnglePlusHalfPi: return static_cast<float>(f + halfPi);
    case jvNegatedAngle: return static_cast<float>(-f);
    case jvMinusHalfPiMinus: return static_cast<float>(-halfPi - f);
    case jvPosition: return static_cast<float>(2 * (static_cast<long long>(p) - 127));
  }
  return NAN;
}

// The built-in map lists exactly the table's motors, each with its bone,
// component and, for every position, its value bit for bit.
TEST(MotorLink, TheDollsMapIsTheTable) {
  std::vector<std::int32_t> positions = {INT_MIN, INT_MIN + 1, -100000, -1, 256, 383, 100000, INT_MAX - 1, INT_MAX};
  for (std::int32_t p = 0; p <= 255; ++p) positions.push_back(p);
  std::vector<MotorRow> rows(std::begin(kMotorRows), std::end(kMotorRows));
  for (int axis = 0; axis < 3; ++axis) rows.push_back({static_cast<std::uint32_t>(16 + axis), -1, axis, jvPosition});
  ASSERT_EQ(DollMotorMap().Entries().size(), rows.size());
  for (const MotorRow& row : rows) {
    const TMotorMapEntry* entry = DollMotorMap().Find(row.Motor);
    ASSERT_NE(entry, nullptr) << "motor " << row.Motor;
    EXPECT_EQ(entry->Target == TMotorTarget::Position, row.Value == jvPosition);
    EXPECT_EQ(entry->BoneNumber, row.Bone) << "motor " << row.Motor;
    EXPECT_EQ(entry->Component, row.Component) << "motor " << row.Motor;
    for (std::int32_t p : positions)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(entry->Value(p)), std::bit_cast<std::uint32_t>(TableValue(row.Value, p)))
          << "motor " << row.Motor << " position " << p;
  }
}

TEST_F(Doll, EachMotorWritesOneComponentOfOneBone) {
  for (const MotorRow& row : kMotorRows) {
    for (std::int32_t p : {0, 127, 255}) {
      SCOPED_TRACE(::testing::Message() << "motor " << row.Motor << " position " << p);
      TAffineVectorList before;
      before.CopyFrom(&Angles());
      const int poses = owner.Mesh->PoseCount;
      Send(row.Motor, p);
      TAffineVector expected = before[row.Bone];
      expected[row.Component] = Expected(row.Value, p);
      EXPECT_TRUE(BitwiseEqual3(Angles()[row.Bone], expected));
      for (int b = 0; b < Angles().Count(); ++b) {
        if (b != row.Bone) {
          EXPECT_TRUE(BitwiseEqual3(Angles()[b], before[b])) << "bone " << b;
        }
      }
      EXPECT_EQ(owner.Mesh->PoseCount, poses + 1);
      EXPECT_TRUE(owner.Mesh->LastNormalize);
    }
  }
  // The stored frame is never edited.
  for (const TDollBone& bone : DollBones)
    EXPECT_TRUE(BitwiseEqual3(skeleton.FrameList.Items(0)->EulerAngles[bone.Number], bone.Rotation));
}

TEST_F(Doll, NamedValuesOfTheSpecialSlots) {
  Send(1, 127);
  EXPECT_EQ(Angles()[20].z, 1.5707964f);
  Send(9, 127);
  EXPECT_EQ(Angles()[16].z, -1.5707964f);
  Send(2, 255);
  EXPECT_EQ(Angles()[19].x, 3.1415927f);
  Send(19, 0);
  EXPECT_EQ(Angles()[1].x, -3.117049f);
  Send(0, 255);
  EXPECT_EQ(Angles()[21].y, -1.5707964f);
}

TEST_F(Doll, EditsAccumulateAndReachTheBoneMatrices) {
  Send(19, 200);
  Send(20, 60);
  EXPECT_EQ(Angles()[1].x, Expected(jvDoubleAngle, 200));
  EXPECT_EQ(Angles()[1].y, Expected(jvDoubleAngle, 60));
  const TAffineVector neck = {skeleton.FindBone(26)->AbsoluteMatrix.m[3][0],
                              skeleton.FindBone(26)->AbsoluteMatrix.m[3][1],
                              skeleton.FindBone(26)->AbsoluteMatrix.m[3][2]};
  EXPECT_GT(std::fabs(neck.x) + std::fabs(neck.y), 10.0f);  // the whole upper body turned
}

TEST_F(Doll, PositionMotorsMoveTheModel) {
  struct Case {
    std::uint32_t Motor;
    std::int32_t Position;
    int Axis;
    float Expected;
  };
  for (const Case& c : {Case{16, 0, 0, -254}, Case{16, 255, 0, 256}, Case{16, 127, 0, 0}, Case{17, 10, 1, -234},
                        Case{18, 300, 2, 346}}) {
    Send(c.Motor, c.Position);
    EXPECT_EQ(owner.Position.AsAffineVector()[c.Axis], c.Expected) << "motor " << c.Motor << " position " << c.Position;
  }
  EXPECT_EQ(owner.Position.Y(), -234);  // other axes keep their values
  EXPECT_EQ(owner.Mesh->PoseCount, 0);
}

// A map's position values are in the figure's own units, whatever scale it
// is drawn at; the doll's own map keeps its values in the scene's units.
TEST_F(Doll, PositionValuesAreInTheFiguresUnits) {
  owner.Scale.SetAsVector({0.05f, 0.05f, 0.05f, 0});
  const char* const figure = R"({"motors": [{"motor": 3, "position": "x", "step": 0.1}]})";
  const char* const scene = R"({"motors": [{"motor": 3, "position": "x", "step": 0.1}], "units": "scene"})";
  for (const auto& [json, moved] : {std::pair{figure, 0.05f}, {scene, 1.0f}}) {
    SCOPED_TRACE(json);
    WMMotor(owner, {3, 137}, ParseMotorMap(json, "map.json"));  // ten steps of 0.1: one figure unit
    EXPECT_NEAR(owner.Position.X(), moved, 1e-6f);
  }
  Send(16, 255);
  EXPECT_EQ(owner.Position.X(), 256);  // the doll's map: as it always was
}

TEST_F(Doll, UnknownMotorsAndMotorFourChangeNothing) {
  TAffineVectorList before;
  before.CopyFrom(&Angles());
  for (std::uint32_t motor : {4u, 22u, 4294967295u, 1000u}) Send(motor, 200);
  EXPECT_EQ(std::memcmp(before.List(), Angles().List(), sizeof(TAffineVector) * 28), 0);
  EXPECT_EQ(owner.Mesh->PoseCount, 0);
  EXPECT_TRUE(BitwiseEqual3(owner.Position.AsAffineVector(), NullVector));
}

TEST(MotorLink, MotorsWithoutJointNameWhatAModelLacks) {
  TRecordingOwner doll;
  BuildDollSkeleton(doll.Skeleton);
  EXPECT_TRUE(MotorsWithoutJoint(doll.Skeleton).empty());

  // Bones 0 to 12 with a 20-entry frame: the motors of bones 13 and up
  // (and not the position motors 16-18, nor motor 4) have no joint.
  TRecordingOwner small;
  TSkeletonBoneList* parent = &small.Skeleton.RootBoneList;
  for (int b = 0; b <= 12; ++b) {
    auto* bone = new TSkeletonBone(parent);
    bone->BoneNumber = b;
    parent = bone;
  }
  auto* frame = new TSkeletonFrame(&small.Skeleton.FrameList);
  for (int i = 0; i < 20; ++i) {
    frame->Translations.Add(NullVector);
    frame->EulerAngles.Add(NullVector);
  }
  const std::vector<std::uint32_t> expected = {0, 1,  2,  3, 8,
                                               9, 10, 11, 12};  // bones 21, 20, 19, 13, 17, 16, 15, 25, 25
  EXPECT_EQ(MotorsWithoutJoint(small.Skeleton), expected);
  EXPECT_EQ(MotorsWithoutJointNote(small.Skeleton, DollMotorMap()),
            "the model has no joint for motors 0, 1, 2, 3, 8, 9, 10, 11, 12: their messages will be reported as errors");
  EXPECT_EQ(MotorsWithoutJointNote(doll.Skeleton, DollMotorMap()), "");
  TRecordingOwner none;
  EXPECT_EQ(MotorsWithoutJoint(none.Skeleton).size(), 18u);  // no frame at all: every joint motor
}

TEST(MotorLink, ASmallerModelReportsTheMissingBone) {
  TRecordingOwner owner;
  auto* bone = new TSkeletonBone(&owner.Skeleton.RootBoneList);
  bone->BoneNumber = 0;
  auto* frame = new TSkeletonFrame(&owner.Skeleton.FrameList);
  for (int i = 0; i < 10; ++i) {
    frame->Translations.Add(NullVector);
    frame->EulerAngles.Add(NullVector);
  }
  TMotorMessage message;
  message.Motor = 11;  // bone 25
  message.Position = 200;
  try {
    WMMotor(owner, message);
    FAIL() << "bone 25 written into a ten-entry frame";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bone 25 has no entry in the active frame (10 entries)");
  }
  EXPECT_EQ(owner.Skeleton.ActiveFrame().EulerAngles.Count(), 10);
  EXPECT_EQ(owner.Mesh->PoseCount, 0);
  EXPECT_THROW(owner.Skeleton.SetJointRotation(0, 3, 1.0f), Exception);
  EXPECT_THROW(owner.Skeleton.SetJointRotation(-1, 0, 1.0f), Exception);
}

}  // namespace
}  // namespace quillo
