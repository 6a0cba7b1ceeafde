// glTF's conventions and ours, for the glTF reader and writer (internal to
// the formats layer). The arithmetic is the geometry kit's
// (base/vector_geometry.h); this says only how glTF's numbers map onto it.
//
// glTF: column vectors, matrices stored by columns, +Y up, quaternions
// (x, y, z, w), texture v from the picture's top. Ours: row vectors, +Z up
// (as the doll and SMD files stand), frames of translation and Euler angles
// (EulerLocalMatrix), texture t from the picture's bottom. A glTF matrix's 16
// numbers in file order are our TMatrix's m[0][0], m[0][1], ... (the
// transposition of the convention and of the storage cancel), and glTF's
// product A * B is our MatrixProduct(B, A). A glTF point p is our point
// p * YUpToZUp: (x, y, z) -> (x, -z, y).
#pragma once

#include "base/vector_types.h"

namespace quillo::gltf {

// Turns glTF's +Y up into our +Z up (+90 degrees about x), and back.
inline constexpr TMatrix kYUpToZUp{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
inline constexpr TMatrix kZUpToYUp{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};

// A rigid matrix as one of our frame entries (translation, Euler angles for
// EulerLocalMatrix), and back.
void ToFrameEntry(const TMatrix& rigid, TAffineVector& translation, TAffineVector& eulerAngles);
TMatrix FromFrameEntry(const TAffineVector& translation, const TAffineVector& eulerAngles);

}  // namespace quillo::gltf
