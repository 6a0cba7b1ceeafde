#include "base/vector_geometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "base/exceptions.h"

namespace quillo {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance = 1e-6f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectMatrixNear(const TMatrix& a, const TMatrix& b, float tolerance = 1e-6f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

bool SameBits(const TMatrix& a, const TMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TMatrix Translation(float x, float y, float z) {
  TMatrix m = IdentityMatrix;
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// A general, well-conditioned affine transform.
TMatrix SampleMatrix() {
  TMatrix m = MatrixProduct(EulerLocalMatrix({0.3f, -0.7f, 1.1f}, {4, -5, 6}), IdentityMatrix);
  ScaleMatrixBy(m, 1.5f);
  m.m[3][3] = 1;
  return m;
}

TEST(VectorGeometry, ConstantsHaveTheirStoredPatterns) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(PlusInfinity), 0x7F800000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(MinusInfinity), 0xFF800000u);
  EXPECT_FLOAT_EQ(SingularityTolerance, 9.99994610111476e-41f);
  EXPECT_TRUE(std::fpclassify(SingularityTolerance) == FP_SUBNORMAL);
  const TAffineVector filled = FillAffine(0x7F800000, 0xFF800000, 0x80000000);
  EXPECT_TRUE(std::isinf(filled.x) && filled.x > 0);
  EXPECT_TRUE(std::isinf(filled.y) && filled.y < 0);
  EXPECT_TRUE(std::signbit(filled.z) && filled.z == 0);
}

TEST(VectorGeometry, RotationBuildersUseTheRowVectorConvention) {
  for (const TMatrix& m : {RotationAboutX(0, 1), RotationAboutY(0, 1), RotationAboutZ(0, 1)})
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], IdentityMatrix.m[i][j]);  // -0 == 0
  const TMatrix rz = RotationAboutZ(1, 0);
  ExpectNear(TransformPoint3(XVector, rz), YVector);
  ExpectNear(TransformPoint3(YVector, rz), {-1, 0, 0});
  // Rotation about x turns y toward z, about y turns z toward x.
  ExpectNear(TransformPoint3(YVector, RotationAboutX(1, 0)), ZVector);
  ExpectNear(TransformPoint3(ZVector, RotationAboutY(1, 0)), XVector);
}

TEST(VectorGeometry, ProductAppliesTheLeftMatrixFirst) {
  const TMatrix a = SampleMatrix();
  EXPECT_TRUE(SameBits(MatrixProduct(a, IdentityMatrix), a));
  ExpectNear(TransformPoint3({1, 2, 3}, Translation(10, 20, 30)), {11, 22, 33});
  // Turn (1, 0, 0) about z, then move it: (0, 1, 0) + (5, 0, 0).
  const TMatrix turnThenMove = MatrixProduct(RotationAboutZ(1, 0), Translation(5, 0, 0));
  ExpectNear(TransformPoint3(XVector, turnThenMove), {5, 1, 0});
  const TMatrix moveThenTurn = MatrixProduct(Translation(5, 0, 0), RotationAboutZ(1, 0));
  ExpectNear(TransformPoint3(XVector, moveThenTurn), {0, 6, 0});
  const TVector4f direction = TransformVector4({1, 0, 0, 0}, turnThenMove);
  EXPECT_NEAR(direction.x, 0, 1e-7f);
  EXPECT_NEAR(direction.y, 1, 1e-7f);
  EXPECT_EQ(direction.w, 0);
}

TEST(VectorGeometry, InverseOfRegularAndSingularMatrices) {
  TMatrix zero = ZeroMatrix;
  Inverse4(zero);
  EXPECT_TRUE(SameBits(zero, IdentityMatrix));

  TMatrix tiny = IdentityMatrix;  // determinant 1e-42, below the tolerance
  tiny.m[0][0] = tiny.m[1][1] = tiny.m[2][2] = 1e-14f;
  EXPECT_LT(std::fabs(Determinant4(tiny)), SingularityTolerance);
  Inverse4(tiny);
  EXPECT_TRUE(SameBits(tiny, IdentityMatrix));

  TMatrix move = Translation(3, -4, 5);
  Inverse4(move);
  ExpectMatrixNear(move, Translation(-3, 4, -5));

  const TMatrix m = SampleMatrix();
  TMatrix inverse = m;
  Inverse4(inverse);
  ExpectMatrixNear(MatrixProduct(m, inverse), IdentityMatrix, 2e-6f);
}

TEST(VectorGeometry, DeterminantAndAdjugate) {
  TMatrix scale = IdentityMatrix;
  scale.m[0][0] = 2;
  scale.m[1][1] = 3;
  scale.m[2][2] = 4;
  EXPECT_EQ(Determinant4(scale), 24.0f);
  const TMatrix m = SampleMatrix();
  TMatrix adj = m;
  Adjugate4(adj);
  TMatrix expected = IdentityMatrix;
  ScaleMatrixBy(expected, Determinant4(m));
  ExpectMatrixNear(MatrixProduct(adj, m), expected, 1e-4f);
  TMatrix t = m;
  Transposed(t);
  EXPECT_EQ(t.m[3][0], m.m[0][3]);
  EXPECT_EQ(t.m[1][2], m.m[2][1]);
}

TEST(VectorGeometry, BitwiseComparisonsAndClamp) {
  EXPECT_FALSE(BitwiseEqual3({0, 0, 0}, {-0.0f, 0, 0}));
  EXPECT_TRUE(BitwiseEqual3({1, 2, 3}, {1, 2, 3}));
  const float nan = std::nanf("");
  EXPECT_TRUE(BitwiseEqual3({nan, 0, 0}, {nan, 0, 0}));
  EXPECT_FALSE(BitwiseEqual4({0, 0, 0, 1}, {0, 0, 0, -1}));

  struct Case {
    float v, expected;
  };
  for (const Case& c : {Case{nan, 0}, Case{-1, 0}, Case{2, 1}, Case{0.25f, 0.25f}})
    EXPECT_EQ(Clamp(c.v, 0, 1), c.expected) << c.v;
}

TEST(VectorGeometry, NormalizeArrayHasNoZeroTest) {
  TAffineVector items[3] = {{0, 0, 1}, {3, 4, 0}, {0, 0, 0}};
  NormalizeArray(items, 3);
  ExpectNear(items[0], {0, 0, 1});
  ExpectNear(items[1], {0.6f, 0.8f, 0});
  EXPECT_TRUE(std::isnan(items[2].x) && std::isnan(items[2].y) && std::isnan(items[2].z));
}

TEST(VectorGeometry, VectorArithmetic) {
  TAffineVector a{1, 2, 3};
  AddTo(a, TVector4f{1, 1, 1, 100});
  ExpectNear(a, {2, 3, 4});
  AddScaledTo(a, {1, 0, -1}, 2);
  ExpectNear(a, {4, 3, 2});
  ExpectNear(AngleSum({1, 1, 1}, {1, 2, 3}, 0.5f), {1.5f, 2, 2.5f});
  ExpectNear(Cross3(XVector, YVector), ZVector);
  EXPECT_EQ(Cross3(TVector4f{1, 0, 0, 7}, TVector4f{0, 1, 0, 7}).w, 0);
  EXPECT_FLOAT_EQ(Length3({3, 4, 12}), 13);
  EXPECT_FLOAT_EQ(DistanceSquared({1, 1, 1}, {2, 3, 4}), 14);
  TAffineVector items[2] = {{0, 0, 0}, {1, 1, 1}};
  AddToArray(items, 2, {1, 2, 3});
  ExpectNear(items[1], {2, 3, 4});
  TAffineVector out[2];
  const TAffineVector from[2] = {{0, 0, 0}, {2, 2, 2}}, to[2] = {{4, 4, 4}, {2, 0, 2}};
  LerpArray(from, to, 2, out, 0.25f);
  ExpectNear(out[0], {1, 1, 1});
  ExpectNear(out[1], {2, 1.5f, 2});
}

TEST(VectorGeometry, SineCosineRoundsOneEvaluation) {
  for (float angle : {0.0f, 0.5f, -1.3f, kPi / 2, 100.0f}) {
    float s, c;
    SineCosine(angle, s, c);
    EXPECT_EQ(s, static_cast<float>(std::sin(static_cast<long double>(angle))));
    EXPECT_EQ(c, static_cast<float>(std::cos(static_cast<long double>(angle))));
  }
}

TEST(VectorGeometry, QuaternionNormalizeSlerpAndMatrix) {
  TQuaternion zero{0, 0, 0, 0};
  QuatNormalize(zero);
  EXPECT_EQ(zero.w, 1);
  EXPECT_EQ(zero.x, 0);

  TQuaternion a{0.1f, 0.2f, 0.3f, 0.9f};
  TQuaternion normalized = a;
  QuatNormalize(normalized);
  EXPECT_NEAR(QuatLength(normalized), 1, 1e-7f);
  for (float t : {0.0f, 0.3f, 1.0f}) {
    const TQuaternion r = QuatSlerp(a, a, t);
    EXPECT_NEAR(r.x, normalized.x, 1e-7f);
    EXPECT_NEAR(r.w, normalized.w, 1e-7f);
  }
  const TQuaternion flipped = QuatSlerp(a, {-a.x, -a.y, -a.z, -a.w}, 0.5f);
  EXPECT_NEAR(flipped.x, normalized.x, 1e-7f);
  EXPECT_NEAR(flipped.w, normalized.w, 1e-7f);

  const float theta = 0.8f;
  const TMatrix fromQuat = QuatToMatrix({0, 0, std::sin(theta / 2), std::cos(theta / 2)});
  ExpectMatrixNear(fromQuat, RotationAboutZ(std::sin(theta), std::cos(theta)));

  // Halfway between no turn and a quarter turn about z is an eighth turn.
  const TQuaternion quarter = QuatFromAxisAngle(ZVector, 90);
  const TQuaternion eighth = QuatSlerp(IdentityQuaternion, quarter, 0.5f);
  ExpectMatrixNear(QuatToMatrix(eighth), RotationAboutZ(std::sin(kPi / 4), std::cos(kPi / 4)));
  // The product applies the right-hand rotation first.
  const TQuaternion q = QuatProduct(QuatFromAxisAngle(ZVector, 90), QuatFromAxisAngle(XVector, 90));
  ExpectNear(TransformPoint3(YVector, QuatToMatrix(q)), {0, 0, 1}, 1e-6f);
}

TEST(VectorGeometry, EulerQuaternionMatchesTheLocalMatrixOrder) {
  const TAffineVector angles{0.4f, -0.9f, 1.7f};
  const TQuaternion q =
      QuatFromEulerDegrees(5, RadiansToDegrees(angles.x), RadiansToDegrees(angles.y), RadiansToDegrees(angles.z));
  ExpectMatrixNear(QuatToMatrix(q), EulerLocalMatrix(angles, NullVector), 2e-6f);
  // Every order code builds a unit quaternion; an unknown code is an assertion.
  for (int order = 0; order <= 5; ++order) EXPECT_NEAR(QuatLength(QuatFromEulerDegrees(order, 10, 20, 30)), 1, 1e-6f);
  try {
    QuatFromEulerDegrees(6, 0, 0, 0);
    FAIL() << "order 6 accepted";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Assertion failure (src/base/vector_geometry.cpp, line "))
        << e.what();
  }
}

TEST(VectorGeometry, EulerQuaternionStepsAroundGimbalLock) {
  const TQuaternion below =
      QuatProduct(QuatFromAxisAngle(ZVector, 0),
                  QuatProduct(QuatFromAxisAngle(YVector, 90 - 0.001f), QuatFromAxisAngle(XVector, 0)));
  const TQuaternion above =
      QuatProduct(QuatFromAxisAngle(ZVector, 0),
                  QuatProduct(QuatFromAxisAngle(YVector, 90 + 0.001f), QuatFromAxisAngle(XVector, 0)));
  const TQuaternion expected = QuatSlerp(below, above, 0.5f);
  const TQuaternion q = QuatFromEulerDegrees(5, 0, 90, 0);
  EXPECT_EQ(std::memcmp(&q, &expected, sizeof q), 0);
}

TEST(VectorGeometry, EulerAngleLerp) {
  const TAffineVector a{0.3f, -1.2f, 2.9f};
  for (float t : {0.0f, 0.7f, 1.0f}) {
    const TAffineVector r = EulerAngleLerp(a, a, t);
    EXPECT_TRUE(BitwiseEqual3(r, a));
  }
  ExpectNear(EulerAngleLerp({0, 0, 0}, {0, 0, kPi / 2}, 0.5f), {0, 0, kPi / 4});
}

TEST(VectorGeometry, SplitMatrixRecoversRotationAngles) {
  const TAffineVector angles{0.5f, -1.0f, 2.5f};
  TMatrixParts parts{};
  ASSERT_TRUE(SplitMatrix(EulerLocalMatrix(angles, {1, 2, 3}), parts));
  ExpectNear(parts.Rotation, angles, 2e-6f);
  ExpectNear(parts.Translation, {1, 2, 3});
  ExpectNear(parts.Scale, {1, 1, 1});

  parts.Rotation = {9, 9, 9};
  EXPECT_FALSE(SplitMatrix(ZeroMatrix, parts));
  TMatrix flat = IdentityMatrix;
  flat.m[2][2] = 0;
  EXPECT_FALSE(SplitMatrix(flat, parts));
  EXPECT_EQ(parts.Rotation.x, 9);  // outputs untouched on failure
}

TEST(VectorGeometry, LocalMatrixTurnsXThenYThenZ) {
  const float half = kPi / 2;
  ExpectNear(TransformPoint3(YVector, EulerLocalMatrix({half, 0, 0}, NullVector)), ZVector);
  ExpectNear(TransformPoint3(ZVector, EulerLocalMatrix({0, half, 0}, NullVector)), XVector);
  ExpectNear(TransformPoint3(XVector, EulerLocalMatrix({0, 0, half}, NullVector)), YVector);
  ExpectNear(TransformPoint3(YVector, EulerLocalMatrix({half, half, 0}, NullVector)), XVector);
  // Zero angles are skipped exactly: only the translation remains.
  EXPECT_TRUE(SameBits(EulerLocalMatrix({0, 0, 0}, {10, 0, 0}), Translation(10, 0, 0)));
  EXPECT_TRUE(SameBits(EulerLocalMatrix({-0.0f, 0, 0}, NullVector), IdentityMatrix));
}

TEST(VectorGeometry, DivisionByZeroGivesInfinitiesNotTraps) {
  MaskFloatingPointExceptions();
  TQuaternion q = QuatFromAxisAngle(NullVector, 90);  // 0 * (sin / 0)
  EXPECT_TRUE(std::isnan(q.x));
  EXPECT_FLOAT_EQ(DegreesToRadians(180), kPi);
  EXPECT_FLOAT_EQ(RadiansToDegrees(kPi), 180);
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

// A node's translation, rotation and scale make scale, then rotation, then
// translation; the rotation is the one QuatToMatrix gives.
TEST(ModelTransforms, ComposeMatrixScalesRotatesThenMoves) {
  const TQuaternion q = QuatFromAxisAngle({0, 0, 1}, 90);
  const TMatrix m = ComposeMatrix({1, 2, 3}, q, {2, 2, 2});
  ExpectNear(TransformPoint3({1, 0, 0}, m), {1, 4, 3}, 1e-5f);  // (2, 0, 0) turned to (0, 2, 0), moved
  TMatrix rotation = QuatToMatrix(q);
  ScaleMatrixBy(rotation, 1);  // same rotation block
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], 2 * rotation.m[i][j], 1e-6f);
  // A quaternion without length is no rotation.
  ExpectMatrixNear(ComposeMatrix({0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1}), IdentityMatrix);
}

TEST(ModelTransforms, RigidInverseAndQuaternionOfARotation) {
  const TQuaternion q = QuatFromAxisAngle({1, 2, 3}, 70);
  const TMatrix m = ComposeMatrix({4, -5, 6}, q, {1, 1, 1});
  ExpectMatrixNear(MatrixProduct(m, RigidInverse(m)), IdentityMatrix, 1e-5f);
  const TQuaternion back = QuatFromRotationMatrix(m);
  EXPECT_NEAR(back.x, q.x, 1e-6f);
  EXPECT_NEAR(back.y, q.y, 1e-6f);
  EXPECT_NEAR(back.z, q.z, 1e-6f);
  EXPECT_NEAR(back.w, q.w, 1e-6f);
  // Half turns take the other branches; w comes out not negative.
  for (const TAffineVector& axis : {TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0}, TAffineVector{0, 0, 1}}) {
    const TQuaternion half = QuatFromRotationMatrix(QuatToMatrix(QuatFromAxisAngle(axis, 180)));
    EXPECT_GE(half.w, 0);
    EXPECT_NEAR(std::fabs(half.x * axis.x + half.y * axis.y + half.z * axis.z), 1, 1e-6f);
  }
}

TEST(ModelTransforms, SplitUniformScaleTakesOnlyRigidTimesOneScale) {
  const TQuaternion q = QuatFromAxisAngle({0, 1, 1}, 30);
  struct Case {
    const char* What;
    TMatrix M;
    bool Splits;
  };
  TMatrix shear = ComposeMatrix({0, 0, 0}, q, {1, 1, 1});
  shear.m[1][0] += 0.2f;
  const Case cases[] = {
      {"rigid", ComposeMatrix({1, 2, 3}, q, {1, 1, 1}), true},
      {"scaled by 3", ComposeMatrix({1, 2, 3}, q, {3, 3, 3}), true},
      {"uneven", ComposeMatrix({1, 2, 3}, q, {1, 2, 1}), false},
      {"mirrored", ComposeMatrix({1, 2, 3}, q, {-1, -1, -1}), false},
      {"sheared", shear, false},
      {"flat", ComposeMatrix({0, 0, 0}, q, {0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    TMatrix rigid = ZeroMatrix;
    float scale = 0;
    EXPECT_EQ(SplitUniformScale(c.M, 1e-3f, rigid, scale), c.Splits) << c.What;
    if (!c.Splits) continue;
    ExpectMatrixNear(rigid, ComposeMatrix({1, 2, 3}, q, {1, 1, 1}), 1e-5f);
    EXPECT_NEAR(scale, c.M.m[0][0] * c.M.m[0][0] + c.M.m[0][1] * c.M.m[0][1] + c.M.m[0][2] * c.M.m[0][2] > 2 ? 3 : 1,
                1e-5f);
  }
}

TEST(ModelTransforms, TryInverseRefusesSingularMatrices) {
  const TMatrix m = SampleMatrix();
  TMatrix inverse;
  ASSERT_TRUE(TryInverse4(m, inverse));
  ExpectMatrixNear(MatrixProduct(m, inverse), IdentityMatrix, 1e-4f);
  TMatrix flat = m;
  for (float& e : flat.m[2]) e = 0;
  inverse = IdentityMatrix;
  EXPECT_FALSE(TryInverse4(flat, inverse));
  EXPECT_TRUE(SameBits(inverse, IdentityMatrix));  // untouched
  ExpectNear(TransformDirection3({1, 2, 3}, Translation(5, 6, 7)), {1, 2, 3});
}

}  // namespace
}  // namespace quillo
