// The small value types of the geometry and their constants.
//
// Every component is a 32-bit IEEE float, stored contiguously in the order
// declared, so that arrays of these types can be handed to OpenGL as tightly
// packed arrays. Points are row vectors multiplied on the left (p' = p * M);
// the translation of a transform is row 3; A * B applies A first, then B.
#pragma once

#include <bit>
#include <cstdint>

namespace quillo {

// Position, normal, Euler angle triple (radians) or texture coordinate (u, v, 0).
struct TAffineVector {
  float x, y, z;

  // Component 0, 1 or 2 (x, y, z); any other index reads z.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

// Homogeneous vector: a point has w = 1, a direction w = 0; also a colour (r, g, b, a).
struct TVector4f {
  float x, y, z, w;
};

// Second-unit texture coordinate.
struct TTexPoint {
  float s, t;
};

// 4 by 4 transform stored row by row: m[row][column].
struct TMatrix {
  float m[4][4];
};

// Rotation: x, y, z imaginary part, then w the real part.
struct TQuaternion {
  float x, y, z, w;
};

static_assert(sizeof(TAffineVector) == 12 && sizeof(TVector4f) == 16 && sizeof(TTexPoint) == 8 &&
              sizeof(TMatrix) == 64 && sizeof(TQuaternion) == 16);

inline constexpr TMatrix IdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
inline constexpr TMatrix ZeroMatrix{};
inline constexpr TAffineVector NullVector{0, 0, 0};
inline constexpr TVector4f NullHmgPoint{0, 0, 0, 1};
inline constexpr TAffineVector XVector{1, 0, 0};
inline constexpr TAffineVector YVector{0, 1, 0};
inline constexpr TAffineVector ZVector{0, 0, 1};
inline constexpr TQuaternion IdentityQuaternion{0, 0, 0, 1};

// The 32-bit float nearest to 1e-40 (a subnormal): below it a determinant is singular.
inline constexpr float SingularityTolerance = 1e-40f;
inline constexpr float QuaternionTolerance = 1e-30f;
inline constexpr float DegToRad = 0.017453292f;
inline constexpr float RadToDeg = 57.29578f;
// Offset, in degrees, used to step around a gimbal lock.
inline constexpr float GimbalOffset = 0.001f;
inline constexpr float PlusInfinity = std::bit_cast<float>(std::uint32_t{0x7F800000});
inline constexpr float MinusInfinity = std::bit_cast<float>(std::uint32_t{0xFF800000});

}  // namespace quillo
