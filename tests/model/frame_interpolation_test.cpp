/*
 * Checks how a skeleton mixes its stored frames into the active frame, by interpolating two of
 * them or by blending several entries. Euler frames and quaternion frames take separate paths, and
 * both must turn along the shorter arc. The fixture adds its frames in declaration order, so f0,
 * f1 and f2 are indices 0, 1 and 2. Results replace the active frame, and the tests read them from
 * there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/skeleton.h"

namespace quillo {
namespace {

// Compares bit for bit, since frames that are merely copied must come out without any rounding.
// The counts are compared first, so memcmp cannot read past the shorter list.
bool SameItems(const TAffineVectorList& a, const TAffineVectorList& b) {
  return a.Count() == b.Count() &&
         std::memcmp(a.List(), b.List(), static_cast<std::size_t>(a.Count()) * sizeof(TAffineVector)) == 0;
}

// Three two-entry frames: 0 at rest, 1 moved and turned, 2 moved further.
struct Frames : ::testing::Test {
  TSkeleton skeleton;
  TSkeletonFrame* Add(const TAffineVector& translation, const TAffineVector& angles) {
    auto* frame = new TSkeletonFrame(&skeleton.FrameList);
    frame->Translations.Add(translation);
    frame->Translations.Add(1, 1, 1);
    frame->EulerAngles.Add(angles);
    // The second entry is the same in every frame, which lets the tests see that equal angles pass
    // through interpolation unchanged.
    frame->EulerAngles.Add(0.1f, 0.2f, 0.3f);
    return frame;
  }
  TSkeletonFrame* f0 = Add({0, 0, 0}, {0, 0, 0});
  TSkeletonFrame* f1 = Add({2, 4, 6}, {0, 0, std::numbers::pi_v<float> / 2});
  TSkeletonFrame* f2 = Add({4, 4, 4}, {0.5f, 0, 0});
};

TEST_F(Frames, InterpolateAtTheEndsAndBetween) {
  skeleton.ActiveFrame().EulerAngles[0].x = 3;  // an edit that interpolation discards
  skeleton.InterpolateFrames(0, 1, 0);
  EXPECT_TRUE(SameItems(skeleton.ActiveFrame().Translations, f0->Translations));
  EXPECT_TRUE(SameItems(skeleton.ActiveFrame().EulerAngles, f0->EulerAngles));
  EXPECT_TRUE(skeleton.ActiveFrame().FrameName.empty());
  EXPECT_EQ(skeleton.ActiveFrame().OwnerList(), nullptr);
  skeleton.InterpolateFrames(0, 1, 1);
  EXPECT_TRUE(SameItems(skeleton.ActiveFrame().EulerAngles, f1->EulerAngles));
  // With the same frame on both sides the fraction does not matter and the angles are copied
  // exactly.
  skeleton.InterpolateFrames(1, 1, 0.3f);
  EXPECT_TRUE(SameItems(skeleton.ActiveFrame().EulerAngles, f1->EulerAngles));

  skeleton.InterpolateFrames(0, 1, 0.5f);
  const TSkeletonFrame& half = skeleton.ActiveFrame();
  EXPECT_TRUE(BitwiseEqual3(half.Translations[0], {1, 2, 3}));
  EXPECT_NEAR(half.EulerAngles[0].z, std::numbers::pi_v<float> / 4, 1e-6f);
  EXPECT_TRUE(BitwiseEqual3(half.EulerAngles[1], {0.1f, 0.2f, 0.3f}));  // equal triples copied
  EXPECT_EQ(half.Orientations.Count(), 0);
}

// The rotation part of an Euler triple, as posing builds it.
TMatrix Rotation(const TAffineVector& angles) { return EulerLocalMatrix(angles, {0, 0, 0}); }

// For a rotation by an angle t this is 1 + 2 cos t, which gives the size of a turn without its
// axis.
float Trace3(const TMatrix& m) { return m.m[0][0] + m.m[1][1] + m.m[2][2]; }

void ExpectSameRotation(const TMatrix& a, const TMatrix& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 2e-6f) << i << "," << j;
}

// Halfway between two Euler triples lies the rotation halfway along the
// shorter arc between them: across the +-pi wrap, and about two axes at once.
TEST(FrameInterpolation, AnglesTakeTheShorterArc) {
  constexpr float kPi = std::numbers::pi_v<float>;
  struct Case {
    const char* Name;
    TAffineVector From, To;
  };
  // Going from 3.0 to -3.0 about z is a turn of only 2 pi - 6, about 0.28, through pi. Averaging
  // the numbers would give 0, nearly a half turn away.
  for (const Case& c :
       {Case{"across the wrap", {0, 0, 3.0f}, {0, 0, -3.0f}}, Case{"two axes", {0, 0, 0}, {kPi / 2, kPi / 2, 0}},
        Case{"three axes past a half turn", {0, 0, 0}, {2.5f, -1.0f, 0.5f}}}) {
    SCOPED_TRACE(c.Name);
    TSkeleton skeleton;
    for (const TAffineVector& angles : {c.From, c.To}) {
      auto* frame = new TSkeletonFrame(&skeleton.FrameList);
      frame->Translations.Add(0, 0, 0);
      frame->EulerAngles.Add(angles);
    }
    skeleton.InterpolateFrames(0, 1, 0.5f);
    const TMatrix half = Rotation(skeleton.ActiveFrame().EulerAngles[0]);
    // The step from the first rotation to the half-way one, taken twice,
    // reaches the second; and it turns by half the angle between them (at
    // most a half turn), not by the other root.
    TMatrix fromInverse = Rotation(c.From);
    // For a pure rotation the transpose is the inverse, so the products below measure turns
    // relative to the first frame.
    Transposed(fromInverse);
    const TMatrix step = MatrixProduct(fromInverse, half);
    const TMatrix whole = MatrixProduct(fromInverse, Rotation(c.To));
    ExpectSameRotation(MatrixProduct(step, step), whole);
    // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
    const float angle = std::acos(std::clamp((Trace3(whole) - 1) / 2, -1.0f, 1.0f));
    // Squaring alone cannot tell a step from the same step plus a half turn. The trace can,
    // because cos(angle / 2) changes sign between the two.
    EXPECT_NEAR(Trace3(step), 1 + 2 * std::cos(angle / 2), 1e-5f);
  }
}

TEST_F(Frames, QuaternionFramesSlerp) {
  f0->RotationKind = f1->RotationKind = frkQuaternions;
  for (TSkeletonFrame* f : {f0, f1}) f->Orientations.SetCount(2);
  f0->Orientations[0] = IdentityQuaternion;
  f0->Orientations[1] = IdentityQuaternion;
  f1->Orientations[0] = QuatFromAxisAngle(ZVector, 90);
  f1->Orientations[1] = IdentityQuaternion;
  skeleton.InterpolateFrames(0, 1, 0.5f);
  const TSkeletonFrame& half = skeleton.ActiveFrame();
  EXPECT_EQ(half.RotationKind, frkQuaternions);
  // The source frames still hold Euler angles, but the rotation kind decides which list is mixed
  // and the other is left empty.
  EXPECT_EQ(half.EulerAngles.Count(), 0);
  const TQuaternion eighth = QuatFromAxisAngle(ZVector, 45);
  EXPECT_NEAR(half.Orientations[0].z, eighth.z, 1e-6f);
  EXPECT_NEAR(half.Orientations[0].w, eighth.w, 1e-6f);
}

TEST_F(Frames, BlendWeightsOnlyTheFirstEntrysTranslations) {
  TFrameBlendEntry one{0, 1, 0.5f, 0.5f};
  skeleton.BlendFrames({&one, 1}, 0);  // one entry: plain interpolation, weight unused
  EXPECT_TRUE(BitwiseEqual3(skeleton.ActiveFrame().Translations[0], {1, 2, 3}));

  // The call takes the index of the last entry, so 1 means two entries. The second weight, 0.25,
  // has no effect on the translations.
  const TFrameBlendEntry two[] = {{0, 1, 0.5f, 0.5f}, {0, 2, 1.0f, 0.25f}};
  skeleton.BlendFrames(two, 1);
  const TSkeletonFrame& blend = skeleton.ActiveFrame();
  // (1, 2, 3) * 0.5 + (4, 4, 4) unscaled.
  EXPECT_TRUE(BitwiseEqual3(blend.Translations[0], {4.5f, 5, 5.5f}));
  // Angles add up without weights: pi/4 about z plus 0.5 about x.
  EXPECT_NEAR(blend.EulerAngles[0].z, std::numbers::pi_v<float> / 4, 1e-6f);
  EXPECT_NEAR(blend.EulerAngles[0].x, 0.5f, 1e-6f);
  // The unchanging second entry is added as well: 0.1 from each of the two blend entries gives
  // 0.2.
  EXPECT_NEAR(blend.EulerAngles[1].x, 0.2f, 1e-6f);

  TAffineVectorList extra;
  extra.Add(10, 0, 0);
  extra.Add(0, 0, 0);
  TFrameBlendEntry withExtra[] = {{0, 0, 0, 1}, {0, 2, 1, 1}};
  // Extra translations replace those of the entry's own frames: frame 2 would have given (4, 4,
  // 4), yet the result is exactly (10, 0, 0).
  withExtra[1].ExtraTranslations = &extra;
  skeleton.BlendFrames(withExtra, 1);
  EXPECT_TRUE(BitwiseEqual3(skeleton.ActiveFrame().Translations[0], {10, 0, 0}));
}

TEST_F(Frames, BadIndicesAndCountsAreReported) {
  // A marker value: the failing calls must throw before they overwrite the active frame.
  skeleton.ActiveFrame().EulerAngles[0].x = 3;
  EXPECT_THROW(skeleton.InterpolateFrames(0, 3, 0.5f), EListError);
  EXPECT_THROW(skeleton.InterpolateFrames(-1, 0, 0.5f), EListError);
  // Frame 2 now has three translations against two in frame 0, and lists of unequal length cannot
  // be paired.
  f2->Translations.Add(0, 0, 0);
  EXPECT_THROW(skeleton.InterpolateFrames(0, 2, 0.5f), Exception);
  EXPECT_EQ(skeleton.ActiveFrame().EulerAngles[0].x, 3);  // the active frame stays
  // A last index of -1 means no entries, and a blend needs at least one.
  EXPECT_THROW(skeleton.BlendFrames({}, -1), EAssertionFailed);
  const TFrameBlendEntry entries[] = {{0, 1, 0.5f, 1}};
  // Last index 1 asks for two entries where the span holds one.
  EXPECT_THROW(skeleton.BlendFrames(entries, 1), Exception);
}

}  // namespace
}  // namespace quillo
