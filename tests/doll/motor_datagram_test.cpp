#include "doll/motor_datagram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/recording_owner.h"
#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "doll/doll_skeleton.h"

namespace quillo {
namespace {

std::vector<TMotorMessage> Decode(const std::string& datagram, bool expected = true) {
  std::vector<TMotorMessage> out;
  std::string why;
  EXPECT_EQ(DecodeMotorDatagram(datagram.data(), datagram.size(), out, why), expected) << why;
  if (!expected) {
    EXPECT_FALSE(why.empty());
  }
  return out;
}

TEST(MotorDatagram, BinaryAndTextForms) {
  std::vector<TMotorMessage> m = Decode(EncodeMotorDatagram(12, 255));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Motor, 12u);
  EXPECT_EQ(m[0].Position, 255);
  m = Decode(EncodeMotorDatagram(4294967295u, -2147483647 - 1));
  EXPECT_EQ(m[0].Motor, 4294967295u);
  EXPECT_EQ(m[0].Position, INT32_MIN);

  m = Decode("11 200\r\n12 -5\n 3 127 ");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1].Position, -5);
  EXPECT_EQ(m[2].Motor, 3u);

  for (const std::string& bad :
       {std::string("1 2\n\n3 4"), std::string("1 x"), std::string("5"), std::string("1 99999999999"),
        std::string("-2147483649 5"), std::string("4294967296 5"), std::string("\x01\x02\x03", 3), std::string(9, '\0'),
        std::string("")})
    EXPECT_TRUE(Decode(bad, false).empty()) << bad;
}

// Motor numbers in text take the whole signed and unsigned 32-bit ranges and
// keep the bit pattern; positions are signed 32-bit.
TEST(MotorDatagram, MotorNumbersInTextKeepTheirBitPattern) {
  struct Case {
    const char* Text;
    bool Valid;
    std::uint32_t Motor;
  };
  for (const Case& c :
       {Case{"0", true, 0}, Case{"21", true, 21}, Case{"-1", true, 4294967295u}, Case{"-2147483648", true, 2147483648u},
        Case{"4294967295", true, 4294967295u}, Case{"+7", false, 0}, Case{"-2147483649", false, 0},
        Case{"4294967296", false, 0}, Case{"", false, 0}, Case{"1.0", false, 0}, Case{"0x10", false, 0}}) {
    std::uint32_t motor = 12345;
    EXPECT_EQ(ParseMotorNumber(c.Text, motor), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(motor, c.Motor) << c.Text;
    }
    // The same number in a text datagram and in "M=P".
    const std::vector<TMotorMessage> decoded = Decode(std::string(c.Text) + " 200", c.Valid);
    TMotorMessage assigned;
    EXPECT_EQ(ParseMotorAssignment(std::string(c.Text) + "=200", assigned), c.Valid) << c.Text;
    if (c.Valid) {
      ASSERT_EQ(decoded.size(), 1u);
      EXPECT_EQ(decoded[0].Motor, c.Motor);
      EXPECT_EQ(assigned.Motor, c.Motor);
      EXPECT_EQ(assigned.Position, 200);
    }
  }
  TMotorMessage m;
  for (const char* bad : {"1", "=5", "1=", "1=2147483648", "1=5=6", "1 =5"})
    EXPECT_FALSE(ParseMotorAssignment(bad, m)) << bad;
  EXPECT_TRUE(ParseMotorAssignment("-1=-2147483648", m));
  EXPECT_EQ(m.Position, INT32_MIN);
}

// A batch gives the very result of one message at a time, errors included.
TEST(MotorDatagram, BatchesPoseLikeSingleMessages) {
  testing::TRecordingOwner single, batched;
  for (TGLBaseMesh* doll : {static_cast<TGLBaseMesh*>(&single), static_cast<TGLBaseMesh*>(&batched)})
    BuildDollSkeleton(doll->Skeleton);
  std::mt19937 random(7);
  std::vector<TMotorMessage> messages;
  for (int i = 0; i < 500; ++i) {
    TMotorMessage m;
    m.Motor = random() % 24;
    m.Position = static_cast<std::int32_t>(random() % 400) - 50;
    messages.push_back(m);
  }
  for (TMotorMessage m : messages) WMMotor(single, m);
  int errors = 0;
  WMMotorBatch(batched, messages, [&errors](const std::exception&) { ++errors; });
  EXPECT_EQ(errors, 0);
  const TAffineVectorList& a = single.Skeleton.ActiveFrame().EulerAngles;
  const TAffineVectorList& b = batched.Skeleton.ActiveFrame().EulerAngles;
  ASSERT_EQ(a.Count(), b.Count());
  EXPECT_EQ(std::memcmp(a.List(), b.List(), sizeof(TAffineVector) * static_cast<std::size_t>(a.Count())), 0);
  EXPECT_TRUE(BitwiseEqual3(single.Position.AsAffineVector(), batched.Position.AsAffineVector()));
  EXPECT_EQ(batched.Mesh->PoseCount, 1);
  EXPECT_GT(single.Mesh->PoseCount, 1);
  // The posed bones too, after the whole batch: a short batch that ends on a
  // joint edit, then the long one.
  const auto expectSamePose = [&] {
    for (const TDollBone& bone : DollBones) {
      const TMatrix& one = single.Skeleton.FindBone(bone.Number)->AbsoluteMatrix;
      const TMatrix& all = batched.Skeleton.FindBone(bone.Number)->AbsoluteMatrix;
      EXPECT_EQ(std::memcmp(&one, &all, sizeof(TMatrix)), 0) << "bone " << bone.Number;
    }
  };
  expectSamePose();
  const std::vector<TMotorMessage> endsOnAJoint = {{16, 90}, {19, 200}, {11, 60}};
  for (const TMotorMessage& m : endsOnAJoint) WMMotor(single, m);
  WMMotorBatch(batched, endsOnAJoint, [&errors](const std::exception&) { ++errors; });
  EXPECT_EQ(errors, 0);
  expectSamePose();

  // A model without bone 25: each head message fails alone, the rest still apply.
  testing::TRecordingOwner small;
  (new TSkeletonBone(&small.Skeleton.RootBoneList))->BoneNumber = 0;
  auto* frame = new TSkeletonFrame(&small.Skeleton.FrameList);
  for (int i = 0; i < 22; ++i) {
    frame->Translations.Add(NullVector);
    frame->EulerAngles.Add(NullVector);
  }
  std::vector<TMotorMessage> mixed = {{11, 200}, {19, 200}, {12, 0}};
  std::vector<std::string> reported;
  WMMotorBatch(small, mixed, [&reported](const std::exception& e) { reported.emplace_back(e.what()); });
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], "Bone 25 has no entry in the active frame (22 entries)");
  EXPECT_NE(small.Skeleton.ActiveFrame().EulerAngles[1].x, 0.0f);
}

}  // namespace
}  // namespace quillo
