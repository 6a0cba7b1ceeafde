#include "doll_mesh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace quillo::dollgen {
namespace {

// A position as a key: equal floats (and 0.0 and -0.0) give equal keys.
using TKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
TKey Key(const TAffineVector& p) {
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f == 0.0f ? 0.0f : f); };
  return {bits(p.x), bits(p.y), bits(p.z)};
}

double Area(const TDollTriangle& t) {
  const TAffineVector &a = t.Corners[0].Position, &b = t.Corners[1].Position, &c = t.Corners[2].Position;
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
  return std::sqrt(x * x + y * y + z * z) / 2;
}

TEST(DollMesh, EveryPartIsClosed) {
  const std::vector<TDollTriangle> triangles = BuildDollTriangles();
  ASSERT_FALSE(triangles.empty());
  // Edges by part, counted without direction.
  std::map<std::pair<std::int32_t, std::pair<TKey, TKey>>, int> edges;
  int parts = 0;
  for (const TDollTriangle& t : triangles) {
    EXPECT_GT(Area(t), 1e-6) << "a triangle without area in part " << t.Part;
    parts = std::max(parts, t.Part + 1);
    for (int k = 0; k < 3; ++k) {
      TKey a = Key(t.Corners[static_cast<std::size_t>(k)].Position);
      TKey b = Key(t.Corners[static_cast<std::size_t>((k + 1) % 3)].Position);
      if (b < a) std::swap(a, b);
      ++edges[{t.Part, {a, b}}];
    }
  }
  EXPECT_GT(parts, 20);
  int open = 0;
  for (const auto& [edge, count] : edges)
    if (count != 2) ++open;
  EXPECT_EQ(open, 0) << "edges of " << edges.size() << " not shared by exactly two triangles of their part";
}

}  // namespace
}  // namespace quillo::dollgen
