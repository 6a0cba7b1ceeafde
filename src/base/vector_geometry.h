// Free functions on the geometry value types.
//
// Intermediate results are computed in extended (80-bit, long double)
// precision and rounded to 32-bit floats where a result is stored. Nothing
// here allocates or raises an error on numeric trouble: a division by zero
// gives an infinity, an invalid operation a NaN. The only check is the order
// code of QuatFromEulerDegrees. Angles are radians unless the name says degrees.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/vector_types.h"

namespace quillo {

// Leaves every floating-point exception masked (the default on this platform);
// called once at program start so that nothing traps.
void MaskFloatingPointExceptions();

// Construction and copies.
TAffineVector MakeAffine(float x, float y, float z);
TVector4f MakeVector(const TAffineVector& a, float w);
TVector4f MakePoint(const TAffineVector& a);
// Builds a vector from three raw 32-bit patterns (used to set +-infinity).
TAffineVector FillAffine(std::uint32_t x, std::uint32_t y, std::uint32_t z);

// Vector arithmetic.
void AddTo(TAffineVector& a, const TAffineVector& b);
void AddTo(TAffineVector& a, const TVector4f& b);  // b.w is ignored
void AddScaledTo(TAffineVector& a, const TAffineVector& b, float f);
void AddScaledTo(TVector4f& a, const TVector4f& b, float f);
TAffineVector WeightedSum(const TAffineVector& a, const TAffineVector& b, float f1, float f2);
TAffineVector AngleSum(const TAffineVector& a, const TAffineVector& b, float f);
TAffineVector Negated(const TAffineVector& a);
void NegateInPlace(TVector4f& v);
float Length3(const TAffineVector& a);
float DistanceSquared(const TAffineVector& a, const TAffineVector& b);
TAffineVector Cross3(const TAffineVector& a, const TAffineVector& b);
TVector4f Cross3(const TVector4f& a, const TVector4f& b);  // result w = 0
// True when the 32-bit patterns are identical (0.0 and -0.0 differ).
inline bool BitwiseEqual3(const TAffineVector& a, const TAffineVector& b) {
  return std::memcmp(&a, &b, sizeof(TAffineVector)) == 0;
}
inline bool BitwiseEqual4(const TVector4f& a, const TVector4f& b) {
  return std::memcmp(&a, &b, sizeof(TVector4f)) == 0;
}
// lo when v < lo or v is NaN, hi when v > hi, else v.
float Clamp(float v, float lo, float hi);

// Array forms over n consecutive items.
void NormalizeArray(TAffineVector* items, int n);  // a zero vector becomes NaNs
void AddToArray(TAffineVector* items, int n, const TAffineVector& d);
void LerpArray(const TAffineVector* a, const TAffineVector* b, int n, TAffineVector* out, float t);
void LerpArray(const TVector4f* a, const TVector4f* b, int n, TVector4f* out, float t);

// Matrices.
TMatrix RotationAboutX(float s, float c);
TMatrix RotationAboutY(float s, float c);
TMatrix RotationAboutZ(float s, float c);
// Sine and cosine of one angle from one evaluation, each rounded to 32 bits.
void SineCosine(float angle, float& sine, float& cosine);
TMatrix MatrixProduct(const TMatrix& a, const TMatrix& b);
TVector4f TransformVector4(const TVector4f& v, const TMatrix& m);
// p * M with w taken as 1 and no division.
TAffineVector TransformPoint3(const TAffineVector& p, const TMatrix& m);
// d * M with w taken as 0: a direction, unmoved by the translation.
TAffineVector TransformDirection3(const TAffineVector& d, const TMatrix& m);
float Determinant4(const TMatrix& m);
// The determinant of m's upper-left 3x3 (negative: m mirrors).
float Determinant3(const TMatrix& m);
void Adjugate4(TMatrix& m);
void ScaleMatrixBy(TMatrix& m, float f);
// In place; a matrix with |det| below SingularityTolerance becomes the identity.
void Inverse4(TMatrix& m);
// The inverse of m into `out`; false (out untouched) when |det| is below
// SingularityTolerance or not finite.
bool TryInverse4(const TMatrix& m, TMatrix& out);
void Transposed(TMatrix& m);

// Transforms built and taken apart the way model files state them.
// Scale, then rotation (a quaternion, normalised first), then translation:
// what a node's translation, rotation and scale make.
TMatrix ComposeMatrix(const TAffineVector& translation, const TQuaternion& rotation, const TAffineVector& scale);
// The inverse of a rigid matrix (rotation rows orthonormal): the transposed
// rotation and the translation carried back through it.
TMatrix RigidInverse(const TMatrix& m);
// Splits m into a rigid matrix and one uniform scale: false (outputs
// untouched) when its three axes differ in length or are not orthogonal by
// more than `tolerance` (relative), or when it mirrors. `rigid` keeps m's
// translation and its axes normalised.
bool SplitUniformScale(const TMatrix& m, float tolerance, TMatrix& rigid, float& scale);
// The rotation of a rigid matrix as a unit quaternion with w >= 0.
TQuaternion QuatFromRotationMatrix(const TMatrix& m);

// What SplitMatrix reads off a transform.
struct TMatrixParts {
  TAffineVector Scale;
  float ShearXY, ShearXZ, ShearYZ;
  TAffineVector Rotation;  // radians about x, y, z
  TAffineVector Translation;
  TVector4f Perspective;
};
// Decomposes M; false (parts untouched) when M is singular.
bool SplitMatrix(const TMatrix& m, TMatrixParts& parts);

// The local matrix of a bone: rotation about x, then y, then z (each skipped
// when its angle is exactly 0), then moved by `translation` (row 3).
TMatrix EulerLocalMatrix(const TAffineVector& angles, const TAffineVector& translation);

// Moller-Trumbore ray-triangle test. A hit needs |det| >= 1e-30, u and v in
// the triangle and a positive distance along the ray; it yields the point
// start + t * vector and the unnormalized normal (p2 - p1) x (p3 - p1).
bool RayCastTriangleIntersect(const TAffineVector& rayStart, const TAffineVector& rayVector, const TAffineVector& p1,
                              const TAffineVector& p2, const TAffineVector& p3, TAffineVector* intersectPoint,
                              TAffineVector* intersectNormal);

// Quaternions.
float QuatLength(const TQuaternion& q);
void QuatNormalize(TQuaternion& q);  // a near-zero quaternion becomes the identity
TQuaternion QuatProduct(const TQuaternion& l, const TQuaternion& r);
TMatrix QuatToMatrix(const TQuaternion& q);
TQuaternion QuatSlerp(const TQuaternion& a, const TQuaternion& b, float t);
TQuaternion QuatFromAxisAngle(const TAffineVector& axis, float degrees);
// Order 0..5 names the product order of the three axis rotations; 5 turns about
// X first, then Y, then Z. Raises EAssertionFailed for an order above 5.
TQuaternion QuatFromEulerDegrees(int order, float x, float y, float z);
// Interpolates two Euler triples (radians) through quaternions.
TAffineVector EulerAngleLerp(const TAffineVector& a, const TAffineVector& b, float t);

float DegreesToRadians(float degrees);
float RadiansToDegrees(float radians);

}  // namespace quillo
