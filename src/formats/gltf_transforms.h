// glTF's transforms and ours, for the glTF reader and writer (internal to the
// formats layer).
//
// glTF: column vectors, matrices stored by columns (16 doubles), +Y up,
// quaternions (x, y, z, w), texture v from the picture's top.
// Ours: row vectors (TMatrix m[row][col], translation in row 3), +Z up (as
// the doll and SMD files stand), frames of translation and Euler angles
// (EulerLocalMatrix), texture t from the picture's bottom.
// A glTF point p is our point YUpToZUp * p: (x, y, z) -> (x, -z, y).
#pragma once

#include <array>

#include "base/vector_types.h"

namespace quillo::gltf {

// A glTF matrix: column-major, column vectors.
using TMat4 = std::array<double, 16>;

constexpr TMat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Turns glTF's +Y up into our +Z up (+90 degrees about x).
constexpr TMat4 kYUpToZUp = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
// Its inverse, for writing.
constexpr TMat4 kZUpToYUp = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

TMat4 Multiply(const TMat4& a, const TMat4& b);
// T * R * S from a translation, a unit quaternion (x, y, z, w) and a scale.
TMat4 FromTRS(const double t[3], const double q[4], const double s[3]);
// The inverse of a general matrix; false (and `out` untouched) when it is singular.
bool Invert(const TMat4& m, TMat4& out);
// The point m * (x, y, z, 1) and the direction m * (x, y, z, 0).
TAffineVector TransformPoint(const TMat4& m, const TAffineVector& p);
TAffineVector TransformDirection(const TMat4& m, const TAffineVector& d);

// A matrix split into a rigid part and a uniform scale: false when its three
// axes are not orthogonal with one length (within `tolerance`, relative) or
// when it mirrors. `rigid` keeps the rotation (axes normalised) and the
// translation.
bool SplitUniformScale(const TMat4& m, double tolerance, TMat4& rigid, double& scale);
// The inverse of a rigid matrix.
TMat4 InvertRigid(const TMat4& m);

// A rigid glTF matrix as one of our frame entries (translation, Euler angles
// for EulerLocalMatrix), and back.
void ToFrameEntry(const TMat4& rigid, TAffineVector& translation, TAffineVector& eulerAngles);
TMat4 FromFrameEntry(const TAffineVector& translation, const TAffineVector& eulerAngles);

// Our matrix (row vectors) as glTF's, and back.
TMat4 FromOurMatrix(const TMatrix& m);
TMatrix ToOurMatrix(const TMat4& m);

// A rotation matrix's quaternion (x, y, z, w), w >= 0.
void RotationQuaternion(const TMat4& rigid, double q[4]);

}  // namespace quillo::gltf
