/*
 * Builds indexed triangle meshes for a box, a cylinder and a sphere, each centred on the origin,
 * the cylinder's axis along Z. The Make functions first check their sizes and throw before any
 * geometry exists, then append vertices and join them by the indices those appends returned.
 * Triangles wind counter-clockwise seen from outside, matching the outward normals. Vertices are
 * repeated wherever two faces need different normals, so box edges and cylinder rims stay sharp.
 */
#include "formats/urdf_shapes.h"

#include <cmath>
#include <numbers>
#include <string>

#include "base/exceptions.h"

namespace quillo {

namespace {

constexpr int kSides = 32, kRings = 16;

// The negated comparison also catches NaN, for which `value <= 0` would be false; infinity needs
// the second test.
void CheckSize(float value, const std::string& what) {
  if (!(value > 0) || !std::isfinite(value)) throw Exception(what + " is not positive");
}

// Trims to_string's six decimals for messages: 0.5 goes from "0.500000" to "0.5", and 100 from
// "100.000000" to "100", as the point stops the loop before the whole number's own zeros.
std::string Number(float value) {
  std::string text = std::to_string(value);
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Positions and Normals grow together, so one index serves both.
std::uint32_t AddVertex(TImportedPart& part, const TAffineVector& position, const TAffineVector& normal) {
  part.Positions.push_back(position);
  part.Normals.push_back(normal);
  return static_cast<std::uint32_t>(part.Positions.size() - 1);
}

// Splits along the a-c diagonal; both triangles keep the winding of a, b, c, d.
void AddQuad(TImportedPart& part, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  part.Indices.insert(part.Indices.end(), {a, b, c, a, c, d});
}

}  // namespace

TImportedPart MakeBox(const TAffineVector& size) {
  for (int k = 0; k < 3; ++k)
    if (!(size[k] > 0) || !std::isfinite(size[k]))
      throw Exception("box size " + Number(size.x) + " " + Number(size.y) + " " + Number(size.z) +
                      " is not positive");
  TImportedPart part;
  const TAffineVector h{size.x / 2, size.y / 2, size.z / 2};
  // Each face: its normal axis and sign; corners counter-clockwise seen from outside.
  for (int axis = 0; axis < 3; ++axis)
    for (const float sign : {1.0f, -1.0f}) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      TAffineVector normal = NullVector;
      normal[axis] = sign;
      std::uint32_t corner[4];
      const float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
      for (int c = 0; c < 4; ++c) {
        TAffineVector p = NullVector;
        p[axis] = sign * h[axis];
        // Multiplying by sign mirrors the corners on the negative face; without it that face would
        // wind clockwise from outside.
        p[u] = us[c] * h[u] * sign;
        p[v] = vs[c] * h[v];
        corner[c] = AddVertex(part, p, normal);
      }
      AddQuad(part, corner[0], corner[1], corner[2], corner[3]);
    }
  return part;
}

TImportedPart MakeCylinder(float radius, float length) {
  CheckSize(radius, "cylinder radius " + Number(radius));
  CheckSize(length, "cylinder length " + Number(length));
  TImportedPart part;
  const float top = length / 2;
  // One column more than there are sides: the last lies on the first, so side i can use i + 1
  // without wrapping round.
  std::uint32_t side[kSides + 1][2];
  for (int i = 0; i <= kSides; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kSides;
    const TAffineVector normal{std::cos(a), std::sin(a), 0};
    side[i][0] = AddVertex(part, {radius * normal.x, radius * normal.y, -top}, normal);
    side[i][1] = AddVertex(part, {radius * normal.x, radius * normal.y, top}, normal);
  }
  for (int i = 0; i < kSides; ++i) AddQuad(part, side[i][0], side[i + 1][0], side[i + 1][1], side[i][1]);
  for (const float sign : {1.0f, -1.0f}) {
    const TAffineVector normal{0, 0, sign};
    const std::uint32_t centre = AddVertex(part, {0, 0, sign * top}, normal);
    std::uint32_t rim[kSides + 1];
    for (int i = 0; i <= kSides; ++i) {
      const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kSides;
      rim[i] = AddVertex(part, {radius * std::cos(a), radius * std::sin(a), sign * top}, normal);
    }
    // The bottom cap is seen from below, so its rim order is swapped.
    for (int i = 0; i < kSides; ++i)
      if (sign > 0)
        part.Indices.insert(part.Indices.end(), {centre, rim[i], rim[i + 1]});
      else
        part.Indices.insert(part.Indices.end(), {centre, rim[i + 1], rim[i]});
  }
  return part;
}

TImportedPart MakeSphere(float radius) {
  CheckSize(radius, "sphere radius " + Number(radius));
  TImportedPart part;
  std::uint32_t grid[kRings + 1][kSides + 1];
  for (int r = 0; r <= kRings; ++r) {
    const float polar = std::numbers::pi_v<float> * static_cast<float>(r) / kRings;
    for (int s = 0; s <= kSides; ++s) {
      const float azimuth = 2 * std::numbers::pi_v<float> * static_cast<float>(s) / kSides;
      const TAffineVector normal{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                                 std::cos(polar)};
      grid[r][s] = AddVertex(part, {radius * normal.x, radius * normal.y, radius * normal.z}, normal);
    }
  }
  // At the poles a quad's two corners are one point: one triangle there.
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSides; ++s) {
      const std::uint32_t a = grid[r][s], b = grid[r + 1][s], c = grid[r + 1][s + 1], d = grid[r][s + 1];
      // In the last ring b and c meet at the south pole, in the first a and d at the north;
      // skipping those flat triangles leaves 2 * 16 * 32 - 64 = 960.
      if (r != kRings - 1) part.Indices.insert(part.Indices.end(), {a, b, c});
      if (r != 0) part.Indices.insert(part.Indices.end(), {a, c, d});
    }
  return part;
}

}  // namespace quillo
