/*
 * Vector, matrix and quaternion arithmetic on floats, for the most part computed in long double
 * and rounded by R. Matrices act on row vectors and keep the translation in row 3, so in
 * MatrixProduct(a, b) the effect of a comes first. The rotation builders, the quaternion
 * conversions, ComposeMatrix and SplitMatrix share that layout, and mixing in a column-vector
 * matrix would reverse the rotations. EulerAngleLerp ties much of it together: angles become
 * quaternions, are interpolated, become a matrix and are split into angles again.
 */
#include "base/vector_geometry.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "base/exceptions.h"

namespace quillo {

namespace {

using Ext = long double;

// Marks each place where precision is given up. Moving or dropping a call can change the last bits
// of a result.
inline float R(Ext v) { return static_cast<float>(v); }

// Determinant of the 3 by 3 matrix left when row `row` and column `col` are
// removed from m, in extended precision.
Ext Minor3(const TMatrix& m, int row, int col) {
  Ext a[3][3];
  // Here r and c count the rows and columns kept: with row 1 removed, source rows 0, 2 and 3 land
  // in 0, 1 and 2.
  for (int i = 0, r = 0; i < 4; ++i) {
    if (i == row) continue;
    for (int j = 0, c = 0; j < 4; ++j) {
      if (j == col) continue;
      a[r][c++] = m.m[i][j];
    }
    ++r;
  }
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

struct Ext3 {
  Ext x, y, z;
};

Ext Dot(const Ext3& a, const Ext3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Ext Len(const Ext3& a) { return std::sqrt(Dot(a, a)); }
Ext3 Scaled(const Ext3& a, Ext f) { return {a.x * f, a.y * f, a.z * f}; }
// With fa = 1 and fb = -Dot(a, b), for b of unit length, this removes from a its part along b.
// SplitMatrix uses it that way.
Ext3 Combine(const Ext3& a, const Ext3& b, Ext fa, Ext fb) {
  return {a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb};
}
Ext3 Cross(const Ext3& a, const Ext3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

// With the traps masked, a division by zero or an invalid operation yields an infinity or NaN
// instead of a signal. The setting belongs to the calling thread.
void MaskFloatingPointExceptions() { fedisableexcept(FE_ALL_EXCEPT); }

TAffineVector MakeAffine(float x, float y, float z) { return {x, y, z}; }
TVector4f MakeVector(const TAffineVector& a, float w) { return {a.x, a.y, a.z, w}; }
TVector4f MakePoint(const TAffineVector& a) { return {a.x, a.y, a.z, 1.0f}; }

// Takes bit patterns, not numbers: 0x3F800000 becomes 1.0f, and a NaN pattern can be given
// exactly.
TAffineVector FillAffine(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z)};
}

void AddTo(TAffineVector& a, const TAffineVector& b) {
  a.x = R(Ext{a.x} + b.x);
  a.y = R(Ext{a.y} + b.y);
  a.z = R(Ext{a.z} + b.z);
}

void AddTo(TAffineVector& a, const TVector4f& b) { AddTo(a, TAffineVector{b.x, b.y, b.z}); }

// The product is widened before the sum, so each component is rounded to float once.
void AddScaledTo(TAffineVector& a, const TAffineVector& b, float f) {
  a.x = R(a.x + Ext{b.x} * f);
  a.y = R(a.y + Ext{b.y} * f);
  a.z = R(a.z + Ext{b.z} * f);
}

void AddScaledTo(TVector4f& a, const TVector4f& b, float f) {
  a.x = R(a.x + Ext{b.x} * f);
  a.y = R(a.y + Ext{b.y} * f);
  a.z = R(a.z + Ext{b.z} * f);
  a.w = R(a.w + Ext{b.w} * f);
}

TAffineVector WeightedSum(const TAffineVector& a, const TAffineVector& b, float f1, float f2) {
  return {R(Ext{a.x} * f1 + Ext{b.x} * f2), R(Ext{a.y} * f1 + Ext{b.y} * f2), R(Ext{a.z} * f1 + Ext{b.z} * f2)};
}

// Computes a + f * b without wrapping, so a result may exceed a full turn.
TAffineVector AngleSum(const TAffineVector& a, const TAffineVector& b, float f) { return WeightedSum(a, b, 1.0f, f); }

TAffineVector Negated(const TAffineVector& a) { return {-a.x, -a.y, -a.z}; }

void NegateInPlace(TVector4f& v) {
  v.x = -v.x;
  v.y = -v.y;
  v.z = -v.z;
  v.w = -v.w;
}

float Length3(const TAffineVector& a) { return R(std::sqrt(Ext{a.x} * a.x + Ext{a.y} * a.y + Ext{a.z} * a.z)); }

// Leaves out the root, which is enough for comparing distances; compare against a squared limit.
float DistanceSquared(const TAffineVector& a, const TAffineVector& b) {
  const Ext dx = Ext{a.x} - b.x, dy = Ext{a.y} - b.y, dz = Ext{a.z} - b.z;
  return R(dx * dx + dy * dy + dz * dz);
}

TAffineVector Cross3(const TAffineVector& a, const TAffineVector& b) {
  return {R(Ext{a.y} * b.z - Ext{a.z} * b.y), R(Ext{a.z} * b.x - Ext{a.x} * b.z), R(Ext{a.x} * b.y - Ext{a.y} * b.x)};
}

// The w of both inputs is ignored, and the result has w = 0, so a matrix's translation does not
// move it.
TVector4f Cross3(const TVector4f& a, const TVector4f& b) {
  const TAffineVector c = Cross3(TAffineVector{a.x, a.y, a.z}, TAffineVector{b.x, b.y, b.z});
  return {c.x, c.y, c.z, 0.0f};
}

float Clamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // also when v is NaN
  if (v > hi) return hi;
  return v;
}

void NormalizeArray(TAffineVector* items, int n) {
  for (int i = 0; i < n; ++i) {
    TAffineVector& v = items[i];
    // Each item must have a nonzero length: for a zero vector the inverse is infinite, and 0 times
    // infinity is NaN.
    const Ext inv = 1.0L / std::sqrt(Ext{v.x} * v.x + Ext{v.y} * v.y + Ext{v.z} * v.z);
    v.x = R(v.x * inv);
    v.y = R(v.y * inv);
    v.z = R(v.z * inv);
  }
}

void AddToArray(TAffineVector* items, int n, const TAffineVector& d) {
  for (int i = 0; i < n; ++i) AddTo(items[i], d);
}

void LerpArray(const TAffineVector* a, const TAffineVector* b, int n, TAffineVector* out, float t) {
  for (int i = 0; i < n; ++i) {
    // From 2 to 6 with t = 0.25 gives 2 + 0.25 * 4 = 3. A t outside 0..1 extrapolates. Each
    // component is read before the same one is written, so out may be a or b itself.
    out[i].x = R(a[i].x + t * (Ext{b[i].x} - a[i].x));
    out[i].y = R(a[i].y + t * (Ext{b[i].y} - a[i].y));
    out[i].z = R(a[i].z + t * (Ext{b[i].z} - a[i].z));
  }
}

void LerpArray(const TVector4f* a, const TVector4f* b, int n, TVector4f* out, float t) {
  for (int i = 0; i < n; ++i) {
    out[i].x = R(a[i].x + t * (Ext{b[i].x} - a[i].x));
    out[i].y = R(a[i].y + t * (Ext{b[i].y} - a[i].y));
    out[i].z = R(a[i].z + t * (Ext{b[i].z} - a[i].z));
    out[i].w = R(a[i].w + t * (Ext{b[i].w} - a[i].w));
  }
}

// Takes the sine and cosine, not the angle. Row 1 is where the Y axis goes, (0, c, s), so a
// positive angle turns Y towards Z.
TMatrix RotationAboutX(float s, float c) {
  TMatrix r = ZeroMatrix;
  r.m[0][0] = 1;
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  r.m[3][3] = 1;
  return r;
}

// Row 2 is (s, 0, c): a positive angle turns Z towards X, which is why the signs sit opposite to
// those of the other two rotations.
TMatrix RotationAboutY(float s, float c) {
  TMatrix r = ZeroMatrix;
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[1][1] = 1;
  r.m[2][0] = s;
  r.m[2][2] = c;
  r.m[3][3] = 1;
  return r;
}

// Row 0 is (c, s, 0): a positive angle turns X towards Y.
TMatrix RotationAboutZ(float s, float c) {
  TMatrix r = ZeroMatrix;
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  r.m[2][2] = 1;
  r.m[3][3] = 1;
  return r;
}

void SineCosine(float angle, float& sine, float& cosine) {
  Ext s, c;
  sincosl(angle, &s, &c);
  sine = R(s);
  cosine = R(c);
}

TMatrix MatrixProduct(const TMatrix& a, const TMatrix& b) {
  // A separate result lets callers assign the product back to one of its operands, as
  // EulerLocalMatrix does.
  TMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = R(Ext{a.m[i][0]} * b.m[0][j] + Ext{a.m[i][1]} * b.m[1][j] + Ext{a.m[i][2]} * b.m[2][j] +
                    Ext{a.m[i][3]} * b.m[3][j]);
  return r;
}

// Row vector times matrix: component j of the result is v against column j.
TVector4f TransformVector4(const TVector4f& v, const TMatrix& m) {
  TVector4f r;
  float* out[4] = {&r.x, &r.y, &r.z, &r.w};
  for (int j = 0; j < 4; ++j)
    *out[j] = R(Ext{v.x} * m.m[0][j] + Ext{v.y} * m.m[1][j] + Ext{v.z} * m.m[2][j] + Ext{v.w} * m.m[3][j]);
  return r;
}

// Treats p as having w = 1, which adds row 3. The result is not divided by w, so column 3 of the
// matrix has no effect.
TAffineVector TransformPoint3(const TAffineVector& p, const TMatrix& m) {
  return {R(Ext{p.x} * m.m[0][0] + Ext{p.y} * m.m[1][0] + Ext{p.z} * m.m[2][0] + m.m[3][0]),
          R(Ext{p.x} * m.m[0][1] + Ext{p.y} * m.m[1][1] + Ext{p.z} * m.m[2][1] + m.m[3][1]),
          R(Ext{p.x} * m.m[0][2] + Ext{p.y} * m.m[1][2] + Ext{p.z} * m.m[2][2] + m.m[3][2])};
}

// Leaves out row 3, so a direction is rotated and scaled but not moved. Its length is not
// restored.
TAffineVector TransformDirection3(const TAffineVector& d, const TMatrix& m) {
  return {R(Ext{d.x} * m.m[0][0] + Ext{d.y} * m.m[1][0] + Ext{d.z} * m.m[2][0]),
          R(Ext{d.x} * m.m[0][1] + Ext{d.y} * m.m[1][1] + Ext{d.z} * m.m[2][1]),
          R(Ext{d.x} * m.m[0][2] + Ext{d.y} * m.m[1][2] + Ext{d.z} * m.m[2][2])};
}

// Covers the upper left 3 by 3 part, and unlike Determinant4 does its arithmetic on floats without
// widening.
float Determinant3(const TMatrix& m) {
  return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
         m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
         m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

float Determinant4(const TMatrix& m) {
  Ext det = 0;
  for (int j = 0; j < 4; ++j) {
    const float minor = R(Minor3(m, 0, j));  // each minor is stored as a float
    const Ext term = Ext{m.m[0][j]} * minor;
    // Expansion along row 0, whose signs run +, -, +, -.
    det = (j % 2 == 0) ? det + term : det - term;
  }
  return R(det);
}

void Adjugate4(TMatrix& m) {
  // The minors must come from the unchanged matrix, as m is overwritten during the loop.
  const TMatrix src = m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const float minor = R(Minor3(src, i, j));
      // The swapped indices make this the transposed cofactor matrix: the minor of row 0, column 1
      // goes negated to row 1, column 0. Divided by the determinant, that is the inverse.
      m.m[j][i] = ((i + j) % 2 == 0) ? minor : -minor;
    }
}

void ScaleMatrixBy(TMatrix& m, float f) {
  for (auto& row : m.m)
    for (float& e : row) e = R(Ext{e} * f);
}

void Inverse4(TMatrix& m) {
  const float det = Determinant4(m);
  // A nearly singular matrix becomes the identity with no sign to the caller. Use TryInverse4
  // where that case must be told apart.
  if (std::fabs(det) < SingularityTolerance) {
    m = IdentityMatrix;
    return;
  }
  Adjugate4(m);
  ScaleMatrixBy(m, R(1.0L / det));
}

bool TryInverse4(const TMatrix& m, TMatrix& out) {
  const float det = Determinant4(m);
  // Written as a negated comparison so that a NaN determinant is refused too. On failure out is
  // left as it was.
  if (!(std::fabs(det) >= SingularityTolerance) || !std::isfinite(det)) return false;
  out = m;
  Adjugate4(out);
  ScaleMatrixBy(out, R(1.0L / det));
  return true;
}

void Transposed(TMatrix& m) {
  // Visits only the pairs above the diagonal; visiting both halves would swap each pair back.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const float t = m.m[i][j];
      m.m[i][j] = m.m[j][i];
      m.m[j][i] = t;
    }
}

bool SplitMatrix(const TMatrix& source, TMatrixParts& parts) {
  if (source.m[3][3] == 0) return false;
  TMatrix loc = source;
  const Ext w = source.m[3][3];
  // Brings the corner element to 1. A matrix with 0 there cannot be scaled that way and was
  // refused above.
  for (auto& row : loc.m)
    for (float& e : row) e = R(e / w);

  // The matrix without its perspective column. If it is singular there are no three independent
  // axes to split.
  TMatrix pmat = loc;
  for (int i = 0; i < 3; ++i) pmat.m[i][3] = 0;
  pmat.m[3][3] = 1;
  if (Determinant4(pmat) == 0) return false;

  TVector4f perspective{0, 0, 0, 0};
  if (loc.m[0][3] != 0 || loc.m[1][3] != 0 || loc.m[2][3] != 0) {
    const TVector4f rhs{loc.m[0][3], loc.m[1][3], loc.m[2][3], loc.m[3][3]};
    Inverse4(pmat);
    // The wanted column p satisfies pmat * p = rhs, so p is the inverse times rhs.
    // TransformVector4 multiplies a row vector from the left, hence the transpose.
    Transposed(pmat);
    perspective = TransformVector4(rhs, pmat);
    loc.m[0][3] = loc.m[1][3] = loc.m[2][3] = 0;
    loc.m[3][3] = 1;
  }
  const TAffineVector translation{loc.m[3][0], loc.m[3][1], loc.m[3][2]};

  Ext3 row[3];
  for (int i = 0; i < 3; ++i) row[i] = {loc.m[i][0], loc.m[i][1], loc.m[i][2]};

  // Makes the rows orthonormal one after another; each must have unit length before the next is
  // projected on it. For rows (2,0,0) and (3,4,0): sx is 2, the projection is 3, the second row
  // becomes (0,4,0), sy is 4 and shearXY ends as 3/4.
  Ext sx = Len(row[0]);
  row[0] = Scaled(row[0], 1.0L / sx);
  Ext shearXY = Dot(row[0], row[1]);
  row[1] = Combine(row[1], row[0], 1.0L, -shearXY);
  Ext sy = Len(row[1]);
  row[1] = Scaled(row[1], 1.0L / sy);
  shearXY /= sy;
  Ext shearXZ = Dot(row[0], row[2]);
  row[2] = Combine(row[2], row[0], 1.0L, -shearXZ);
  Ext shearYZ = Dot(row[1], row[2]);
  row[2] = Combine(row[2], row[1], 1.0L, -shearYZ);
  Ext sz = Len(row[2]);
  row[2] = Scaled(row[2], 1.0L / sz);
  shearXZ /= sz;
  shearYZ /= sz;

  // A negative triple product means the axes form a mirrored frame. Negating all three axes makes
  // them a proper rotation, and negating the three scales with them keeps the product the same.
  if (Dot(row[0], Cross(row[1], row[2])) < 0) {
    sx = -sx;
    sy = -sy;
    sz = -sz;
    for (Ext3& r : row) r = Scaled(r, -1.0L);
  }

  // Undoes the X, Y, Z product of EulerLocalMatrix, whose first row is (cosY*cosZ, cosY*sinZ,
  // -sinY). The arcsine confines this angle to a quarter turn either way, so other angles may come
  // back as a different, equivalent triple. Results are in radians.
  const Ext ry = std::asin(-row[0].z);
  Ext rx, rz;
  if (std::cos(ry) != 0) {
    rx = std::atan2(row[1].z, row[2].z);
    rz = std::atan2(row[0].y, row[0].x);
  } else {
    rx = std::atan2(row[1].x, row[1].y);
    rz = 0;
  }

  parts.Scale = {R(sx), R(sy), R(sz)};
  parts.ShearXY = R(shearXY);
  parts.ShearXZ = R(shearXZ);
  parts.ShearYZ = R(shearYZ);
  parts.Rotation = {R(rx), R(ry), R(rz)};
  parts.Translation = translation;
  parts.Perspective = perspective;
  return true;
}

TMatrix ComposeMatrix(const TAffineVector& translation, const TQuaternion& rotation, const TAffineVector& scale) {
  Ext q[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
  const Ext length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // A quaternion too short to give a direction counts as no rotation.
  if (length > QuaternionTolerance) {
    for (Ext& c : q) c /= length;
  } else {
    q[0] = q[1] = q[2] = 0;
    q[3] = 1;
  }
  const Ext x = q[0], y = q[1], z = q[2], w = q[3];
  const Ext rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                          {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                          {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
  const float s[3] = {scale.x, scale.y, scale.z};
  TMatrix m = IdentityMatrix;
  // Each row is multiplied by its own factor, so a point is scaled along its own axes first, then
  // rotated, then translated.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = R(rows[i][j] * s[i]);
  m.m[3][0] = translation.x;
  m.m[3][1] = translation.y;
  m.m[3][2] = translation.z;
  return m;
}

// Valid only for a rotation plus translation, where the transpose is the inverse; scale or shear
// would give a wrong result. The translation is turned back and negated, so it needs the rotation
// part filled in first. Without rotation, (1, 2, 3) becomes (-1, -2, -3).
TMatrix RigidInverse(const TMatrix& m) {
  TMatrix r = IdentityMatrix;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
  for (int j = 0; j < 3; ++j)
    r.m[3][j] = R(-(Ext{m.m[3][0]} * r.m[0][j] + Ext{m.m[3][1]} * r.m[1][j] + Ext{m.m[3][2]} * r.m[2][j]));
  return r;
}

bool SplitUniformScale(const TMatrix& m, float tolerance, TMatrix& rigid, float& scale) {
  Ext3 axis[3];
  Ext length[3];
  for (int i = 0; i < 3; ++i) {
    axis[i] = {m.m[i][0], m.m[i][1], m.m[i][2]};
    length[i] = Len(axis[i]);
  }
  const Ext mean = (length[0] + length[1] + length[2]) / 3;
  // The negated comparison also refuses a NaN mean.
  if (!(mean > 1e-12L) || !std::isfinite(static_cast<double>(mean))) return false;
  // The tolerance is relative to the mean: with 0.01 and lengths 2, 2 and 2.1, the mean is about
  // 2.033 and the last differs by 0.067, more than the 0.020 allowed.
  for (const Ext l : length)
    if (std::fabs(l - mean) > tolerance * mean) return false;
  for (int i = 0; i < 3; ++i) axis[i] = Scaled(axis[i], 1.0L / length[i]);
  // The axes have unit length by now, so each dot product is the cosine of the angle between two
  // of them, and 0 means perpendicular.
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b)
      if (std::fabs(Dot(axis[a], axis[b])) > tolerance) return false;
  if (Dot(axis[0], Cross(axis[1], axis[2])) <= 0) return false;  // a mirror
  // Keeps row 3, so the translation is passed on without being divided by the scale.
  rigid = m;
  for (int i = 0; i < 3; ++i) {
    rigid.m[i][0] = R(axis[i].x);
    rigid.m[i][1] = R(axis[i].y);
    rigid.m[i][2] = R(axis[i].z);
  }
  scale = R(mean);
  return true;
}

TQuaternion QuatFromRotationMatrix(const TMatrix& r) {
  // Our m[i][j] is the column-vector rotation's element (j, i).
  const auto e = [&r](int row, int column) { return Ext{r.m[column][row]}; };
  const Ext trace = e(0, 0) + e(1, 1) + e(2, 2);
  Ext q[4];  // x, y, z, w
  // The branches pick a component that is large enough to divide by. A half turn about X has trace
  // -1 and e(0, 0) = 1, so the second branch gets s = 4, x = 1 and w = 0; the first would divide
  // by zero.
  if (trace > 0) {
    const Ext s = std::sqrt(trace + 1) * 2;
    q[3] = s / 4;
    q[0] = (e(2, 1) - e(1, 2)) / s;
    q[1] = (e(0, 2) - e(2, 0)) / s;
    q[2] = (e(1, 0) - e(0, 1)) / s;
  } else if (e(0, 0) > e(1, 1) && e(0, 0) > e(2, 2)) {
    const Ext s = std::sqrt(1 + e(0, 0) - e(1, 1) - e(2, 2)) * 2;
    q[3] = (e(2, 1) - e(1, 2)) / s;
    q[0] = s / 4;
    q[1] = (e(0, 1) + e(1, 0)) / s;
    q[2] = (e(0, 2) + e(2, 0)) / s;
  } else if (e(1, 1) > e(2, 2)) {
    const Ext s = std::sqrt(1 + e(1, 1) - e(0, 0) - e(2, 2)) * 2;
    q[3] = (e(0, 2) - e(2, 0)) / s;
    q[0] = (e(0, 1) + e(1, 0)) / s;
    q[1] = s / 4;
    q[2] = (e(1, 2) + e(2, 1)) / s;
  } else {
    const Ext s = std::sqrt(1 + e(2, 2) - e(0, 0) - e(1, 1)) * 2;
    q[3] = (e(1, 0) - e(0, 1)) / s;
    q[0] = (e(0, 2) + e(2, 0)) / s;
    q[1] = (e(1, 2) + e(2, 1)) / s;
    q[2] = s / 4;
  }
  const Ext length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // q and -q are the same rotation; the sign is chosen so that w is not negative.
  const Ext f = (q[3] < 0 ? -1 : 1) / length;
  return {R(q[0] * f), R(q[1] * f), R(q[2] * f), R(q[3] * f)};
}

// Angles are in radians and apply in the order X, Y, Z. A zero angle skips its product, and the
// translation is written last so that the rotations do not turn it.
TMatrix EulerLocalMatrix(const TAffineVector& angles, const TAffineVector& translation) {
  float s, c;
  TMatrix m = IdentityMatrix;
  if (angles.x != 0.0f) {
    SineCosine(angles.x, s, c);
    m = RotationAboutX(s, c);
  }
  if (angles.y != 0.0f) {
    SineCosine(angles.y, s, c);
    m = MatrixProduct(m, RotationAboutY(s, c));
  }
  if (angles.z != 0.0f) {
    SineCosine(angles.z, s, c);
    m = MatrixProduct(m, RotationAboutZ(s, c));
  }
  m.m[3][0] = translation.x;
  m.m[3][1] = translation.y;
  m.m[3][2] = translation.z;
  return m;
}

bool RayCastTriangleIntersect(const TAffineVector& rayStart, const TAffineVector& rayVector, const TAffineVector& p1,
                              const TAffineVector& p2, const TAffineVector& p3, TAffineVector* intersectPoint,
                              TAffineVector* intersectNormal) {
  const Ext3 dir{rayVector.x, rayVector.y, rayVector.z};
  const Ext3 edge1{Ext{p2.x} - p1.x, Ext{p2.y} - p1.y, Ext{p2.z} - p1.z};
  const Ext3 edge2{Ext{p3.x} - p1.x, Ext{p3.y} - p1.y, Ext{p3.z} - p1.z};
  const Ext3 pvec = Cross(dir, edge2);
  const Ext det = Dot(edge1, pvec);
  // The determinant nears zero when the ray runs parallel to the triangle or the triangle has no
  // area. Both signs pass, so hits count from either side.
  if (det > -1e-30L && det < 1e-30L) return false;
  const Ext inverse = 1.0L / det;
  const Ext3 tvec{Ext{rayStart.x} - p1.x, Ext{rayStart.y} - p1.y, Ext{rayStart.z} - p1.z};
  const Ext u = Dot(tvec, pvec) * inverse;
  // u and v are the weights of p2 and p3 at the hit; inside the triangle neither is negative and
  // their sum is at most 1.
  if (u < 0 || u > 1) return false;
  const Ext3 qvec = Cross(tvec, edge1);
  const Ext v = Dot(dir, qvec) * inverse;
  if (v < 0 || u + v > 1) return false;
  const Ext t = Dot(edge2, qvec) * inverse;
  // Hits at or behind the start do not count. t is in multiples of rayVector, which need not have
  // unit length.
  if (!(t > 0)) return false;
  if (intersectPoint != nullptr)
    *intersectPoint = {R(rayStart.x + t * dir.x), R(rayStart.y + t * dir.y), R(rayStart.z + t * dir.z)};
  if (intersectNormal != nullptr) {
    // Not normalised: its length is twice the triangle's area, and its side follows the order of
    // the points.
    const Ext3 n = Cross(edge1, edge2);
    *intersectNormal = {R(n.x), R(n.y), R(n.z)};
  }
  return true;
}

float QuatLength(const TQuaternion& q) {
  return R(std::sqrt(Ext{q.x} * q.x + Ext{q.y} * q.y + Ext{q.z} * q.z + Ext{q.w} * q.w));
}

void QuatNormalize(TQuaternion& q) {
  const float m = QuatLength(q);
  if (m > QuaternionTolerance) {
    const Ext inv = 1.0L / m;
    q = {R(q.x * inv), R(q.y * inv), R(q.z * inv), R(q.w * inv)};
  } else {
    q = IdentityQuaternion;
  }
}

// The rotation r acts first, then l. As matrices for row vectors that is the product of r's matrix
// and l's, in this order.
TQuaternion QuatProduct(const TQuaternion& l, const TQuaternion& r) {
  const Ext lx = l.x, ly = l.y, lz = l.z, lw = l.w;
  return {R(lw * r.x + lx * r.w + ly * r.z - lz * r.y), R(lw * r.y + ly * r.w + lz * r.x - lx * r.z),
          R(lw * r.z + lz * r.w + lx * r.y - ly * r.x), R(lw * r.w - lx * r.x - ly * r.y - lz * r.z)};
}

TMatrix QuatToMatrix(const TQuaternion& source) {
  TQuaternion q = source;
  QuatNormalize(q);
  // The products are rounded to float before they are combined, which affects the last bits of the
  // matrix.
  const Ext xx = R(Ext{q.x} * q.x), xy = R(Ext{q.x} * q.y), xz = R(Ext{q.x} * q.z), xw = R(Ext{q.x} * q.w),
            yy = R(Ext{q.y} * q.y), yz = R(Ext{q.y} * q.z), yw = R(Ext{q.y} * q.w), zz = R(Ext{q.z} * q.z),
            zw = R(Ext{q.z} * q.w);
  TMatrix m = ZeroMatrix;
  m.m[0][0] = R(1 - 2 * (yy + zz));
  m.m[0][1] = R(2 * (xy + zw));
  m.m[0][2] = R(2 * (xz - yw));
  m.m[1][0] = R(2 * (xy - zw));
  m.m[1][1] = R(1 - 2 * (xx + zz));
  m.m[1][2] = R(2 * (yz + xw));
  m.m[2][0] = R(2 * (xz + yw));
  m.m[2][1] = R(2 * (yz - xw));
  m.m[2][2] = R(1 - 2 * (xx + yy));
  m.m[3][3] = 1;
  return m;
}

TQuaternion QuatSlerp(const TQuaternion& a, const TQuaternion& source_b, float t) {
  TQuaternion b = source_b;
  Ext c = Ext{a.x} * b.x + Ext{a.y} * b.y + Ext{a.z} * b.z + Ext{a.w} * b.w;
  // Both signs of b mean the same rotation; flipping it takes the shorter way round.
  if (c < 0) {
    c = -c;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  Ext s0, s1;
  // For nearly equal rotations the sine would approach zero, so the weights become linear. This
  // also catches a c that rounding has pushed just above 1, where acos would give NaN.
  if (1 - c > QuaternionTolerance) {
    const Ext theta = std::acos(c);
    const Ext sine = std::sin(theta);
    s0 = std::sin((1 - Ext{t}) * theta) / sine;
    s1 = std::sin(t * theta) / sine;
  } else {
    s0 = 1 - Ext{t};
    s1 = t;
  }
  TQuaternion r{R(s0 * a.x + s1 * b.x), R(s0 * a.y + s1 * b.y), R(s0 * a.z + s1 * b.z), R(s0 * a.w + s1 * b.w)};
  QuatNormalize(r);
  return r;
}

TQuaternion QuatFromAxisAngle(const TAffineVector& axis, float degrees) {
  const Ext half = Ext{DegreesToRadians(degrees)} * 0.5L;
  Ext s, c;
  sincosl(half, &s, &c);
  // Dividing by the length lets the axis have any length but zero. 90 degrees about Z gives (0, 0,
  // 0.7071, 0.7071).
  const Ext f = s / Length3(axis);
  return {R(axis.x * f), R(axis.y * f), R(axis.z * f), R(c)};
}

namespace {

// Product slots (1..3) that the X, Y and Z rotations take, by order code.
constexpr int kEulerOrderSlots[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {3, 1, 2}, {2, 3, 1}, {3, 2, 1}};
// Which angle (0 x, 1 y, 2 z) is tested for gimbal lock, by order code.
constexpr int kGimbalAxis[6] = {1, 2, 0, 2, 0, 1};

TQuaternion EulerProduct(int order, const float angles[3]) {
  static constexpr TAffineVector axes[3] = {XVector, YVector, ZVector};
  TQuaternion slot[3];
  // Order 5 has slots 3, 2, 1, so the product is Z * (Y * X): X acts first, then Y, then Z, the
  // same order as EulerLocalMatrix.
  for (int axis = 0; axis < 3; ++axis)
    slot[kEulerOrderSlots[order][axis] - 1] = QuatFromAxisAngle(axes[axis], angles[axis]);
  return QuatProduct(slot[0], QuatProduct(slot[1], slot[2]));
}

}  // namespace

TQuaternion QuatFromEulerDegrees(int order, float x, float y, float z) {
  QUILLO_ASSERT(order >= 0 && order <= 5);
  float angles[3] = {x, y, z};
  const int gimbal = kGimbalAxis[order];
  const float tested = angles[gimbal];
  // At a quarter turn of the tested angle the other two axes line up. The rotation is then taken
  // halfway between those just below and just above that angle.
  if (std::fabs(std::fabs(Ext{tested}) - 90) <= QuaternionTolerance) {
    angles[gimbal] = R(Ext{tested} - GimbalOffset);
    const TQuaternion below = EulerProduct(order, angles);
    angles[gimbal] = R(Ext{tested} + GimbalOffset);
    const TQuaternion above = EulerProduct(order, angles);
    return QuatSlerp(below, above, 0.5f);
  }
  return EulerProduct(order, angles);
}

TAffineVector EulerAngleLerp(const TAffineVector& a, const TAffineVector& b, float t) {
  // Identical angles return exactly, without a trip through the matrix that could bring back
  // another triple for the same rotation.
  if (BitwiseEqual3(a, b)) return a;
  // Order 5 is the one whose angles SplitMatrix recovers; another code here would not match the
  // result.
  const TQuaternion qa = QuatFromEulerDegrees(5, RadiansToDegrees(a.x), RadiansToDegrees(a.y), RadiansToDegrees(a.z));
  const TQuaternion qb = QuatFromEulerDegrees(5, RadiansToDegrees(b.x), RadiansToDegrees(b.y), RadiansToDegrees(b.z));
  TMatrixParts parts;
  if (!SplitMatrix(QuatToMatrix(QuatSlerp(qa, qb, t)), parts)) return NullVector;
  return parts.Rotation;
}

float DegreesToRadians(float degrees) { return R(Ext{degrees} * DegToRad); }
float RadiansToDegrees(float radians) { return R(Ext{radians} * RadToDeg); }

}  // namespace quillo
