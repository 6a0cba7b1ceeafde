/*
 * Splits a rigid matrix into a frame's translation and Euler angles, and builds one back from
 * them.
 */
#include "formats/gltf_transforms.h"

#include "base/vector_geometry.h"

namespace quillo::gltf {

void ToFrameEntry(const TMatrix& rigid, TAffineVector& translation, TAffineVector& eulerAngles) {
  TMatrixParts parts;
  // A matrix that does not split still keeps its translation; its angles become zero.
  if (!SplitMatrix(rigid, parts)) parts.Rotation = NullVector;
  eulerAngles = parts.Rotation;
  translation = {rigid.m[3][0], rigid.m[3][1], rigid.m[3][2]};
}

TMatrix FromFrameEntry(const TAffineVector& translation, const TAffineVector& eulerAngles) {
  return EulerLocalMatrix(eulerAngles, translation);
}

}  // namespace quillo::gltf
