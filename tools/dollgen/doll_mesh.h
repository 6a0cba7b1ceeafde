// The doll's triangles: jointed-doll parts built as lathed surfaces on the
// bones of the reference pose, each with its bone, material and texture map.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/vector_types.h"

namespace quillo::dollgen {

// The five texture runs, in the order they are written.
enum TDollMaterial : int { kBody = 0, kHead = 1, kHands = 2, kShoes = 3, kDetails = 4 };
inline constexpr const char* kMaterialFiles[5] = {"kelmar6.bmp", "kelmar1.bmp", "kelmar2.bmp", "kelmar3.bmp",
                                                  "kelmar4.bmp"};

struct TDollCorner {
  std::int32_t Bone;
  TAffineVector Position, Normal;
  float U, V;
};

struct TDollTriangle {
  TDollMaterial Material;
  std::int32_t Part;  // the part (a closed surface) it belongs to: 0, 1, ... in build order
  std::array<TDollCorner, 3> Corners;
};

// Every triangle of the doll, in the order the parts are built. Each part is
// closed: every edge of it is shared by exactly two of its triangles, and no
// triangle is without area.
std::vector<TDollTriangle> BuildDollTriangles();

}  // namespace quillo::dollgen
