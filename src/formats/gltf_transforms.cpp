#include "formats/gltf_transforms.h"

#include <cmath>

#include "base/vector_geometry.h"

namespace quillo::gltf {

namespace {

// Element (row, column) of a column-major matrix.
constexpr int At(int row, int column) { return column * 4 + row; }

}  // namespace

TMat4 Multiply(const TMat4& a, const TMat4& b) {
  TMat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[At(row, k)] * b[At(k, c)];
      r[At(row, c)] = sum;
    }
  return r;
}

TMat4 FromTRS(const double t[3], const double q[4], const double s[3]) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  TMat4 m = kIdentity;
  m[At(0, 0)] = (1 - 2 * (y * y + z * z)) * s[0];
  m[At(1, 0)] = 2 * (x * y + z * w) * s[0];
  m[At(2, 0)] = 2 * (x * z - y * w) * s[0];
  m[At(0, 1)] = 2 * (x * y - z * w) * s[1];
  m[At(1, 1)] = (1 - 2 * (x * x + z * z)) * s[1];
  m[At(2, 1)] = 2 * (y * z + x * w) * s[1];
  m[At(0, 2)] = 2 * (x * z + y * w) * s[2];
  m[At(1, 2)] = 2 * (y * z - x * w) * s[2];
  m[At(2, 2)] = (1 - 2 * (x * x + y * y)) * s[2];
  m[At(0, 3)] = t[0];
  m[At(1, 3)] = t[1];
  m[At(2, 3)] = t[2];
  return m;
}

bool Invert(const TMat4& m, TMat4& out) {
  // Gauss-Jordan with partial pivoting on a copy.
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[At(r, c)];
      a[r][c + 4] = r == c ? 1 : 0;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-300)) return false;
    if (pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    const double inverse = 1 / a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] *= inverse;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f != 0)
        for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[At(r, c)] = a[r][c + 4];
  return true;
}

TAffineVector TransformPoint(const TMat4& m, const TAffineVector& p) {
  const double v[3] = {p.x, p.y, p.z};
  double r[3];
  for (int row = 0; row < 3; ++row)
    r[row] = m[At(row, 0)] * v[0] + m[At(row, 1)] * v[1] + m[At(row, 2)] * v[2] + m[At(row, 3)];
  return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
}

TAffineVector TransformDirection(const TMat4& m, const TAffineVector& d) {
  const double v[3] = {d.x, d.y, d.z};
  double r[3];
  for (int row = 0; row < 3; ++row) r[row] = m[At(row, 0)] * v[0] + m[At(row, 1)] * v[1] + m[At(row, 2)] * v[2];
  return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
}

bool SplitUniformScale(const TMat4& m, double tolerance, TMat4& rigid, double& scale) {
  double length[3];
  for (int c = 0; c < 3; ++c)
    length[c] = std::sqrt(m[At(0, c)] * m[At(0, c)] + m[At(1, c)] * m[At(1, c)] + m[At(2, c)] * m[At(2, c)]);
  scale = (length[0] + length[1] + length[2]) / 3;
  if (!(scale > 1e-12) || !std::isfinite(scale)) return false;
  for (int c = 0; c < 3; ++c)
    if (std::fabs(length[c] - scale) > tolerance * scale) return false;
  rigid = m;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) rigid[At(r, c)] = m[At(r, c)] / length[c];
  // Orthogonal axes, and no mirror.
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      double dot = 0;
      for (int r = 0; r < 3; ++r) dot += rigid[At(r, a)] * rigid[At(r, b)];
      if (std::fabs(dot) > tolerance) return false;
    }
  const double determinant = rigid[At(0, 0)] * (rigid[At(1, 1)] * rigid[At(2, 2)] - rigid[At(2, 1)] * rigid[At(1, 2)]) -
                             rigid[At(0, 1)] * (rigid[At(1, 0)] * rigid[At(2, 2)] - rigid[At(2, 0)] * rigid[At(1, 2)]) +
                             rigid[At(0, 2)] * (rigid[At(1, 0)] * rigid[At(2, 1)] - rigid[At(2, 0)] * rigid[At(1, 1)]);
  return determinant > 0;
}

TMat4 InvertRigid(const TMat4& m) {
  TMat4 r = kIdentity;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) r[At(row, c)] = m[At(c, row)];
  for (int row = 0; row < 3; ++row)
    r[At(row, 3)] = -(r[At(row, 0)] * m[At(0, 3)] + r[At(row, 1)] * m[At(1, 3)] + r[At(row, 2)] * m[At(2, 3)]);
  return r;
}

TMat4 FromOurMatrix(const TMatrix& m) {
  // Our m[i][j] with row vectors is glTF's element (j, i): the same sixteen
  // numbers in the same order.
  TMat4 g;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) g[static_cast<std::size_t>(i * 4 + j)] = m.m[i][j];
  return g;
}

TMatrix ToOurMatrix(const TMat4& g) {
  TMatrix m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = static_cast<float>(g[static_cast<std::size_t>(i * 4 + j)]);
  return m;
}

void ToFrameEntry(const TMat4& rigid, TAffineVector& translation, TAffineVector& eulerAngles) {
  TMatrixParts parts;
  TMatrix m = ToOurMatrix(rigid);
  if (!SplitMatrix(m, parts)) parts.Rotation = NullVector;
  eulerAngles = parts.Rotation;
  translation = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

TMat4 FromFrameEntry(const TAffineVector& translation, const TAffineVector& eulerAngles) {
  return FromOurMatrix(EulerLocalMatrix(eulerAngles, translation));
}

void RotationQuaternion(const TMat4& r, double q[4]) {
  const double m00 = r[At(0, 0)], m11 = r[At(1, 1)], m22 = r[At(2, 2)];
  const double trace = m00 + m11 + m22;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q[3] = s / 4;
    q[0] = (r[At(2, 1)] - r[At(1, 2)]) / s;
    q[1] = (r[At(0, 2)] - r[At(2, 0)]) / s;
    q[2] = (r[At(1, 0)] - r[At(0, 1)]) / s;
  } else if (m00 > m11 && m00 > m22) {
    const double s = std::sqrt(1 + m00 - m11 - m22) * 2;
    q[3] = (r[At(2, 1)] - r[At(1, 2)]) / s;
    q[0] = s / 4;
    q[1] = (r[At(0, 1)] + r[At(1, 0)]) / s;
    q[2] = (r[At(0, 2)] + r[At(2, 0)]) / s;
  } else if (m11 > m22) {
    const double s = std::sqrt(1 + m11 - m00 - m22) * 2;
    q[3] = (r[At(0, 2)] - r[At(2, 0)]) / s;
    q[0] = (r[At(0, 1)] + r[At(1, 0)]) / s;
    q[1] = s / 4;
    q[2] = (r[At(1, 2)] + r[At(2, 1)]) / s;
  } else {
    const double s = std::sqrt(1 + m22 - m00 - m11) * 2;
    q[3] = (r[At(1, 0)] - r[At(0, 1)]) / s;
    q[0] = (r[At(0, 2)] + r[At(2, 0)]) / s;
    q[1] = (r[At(1, 2)] + r[At(2, 1)]) / s;
    q[2] = s / 4;
  }
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  const double sign = q[3] < 0 ? -1 : 1;
  for (int i = 0; i < 4; ++i) q[i] = q[i] * sign / length;
}

}  // namespace quillo::gltf
