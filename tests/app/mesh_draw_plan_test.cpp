#include "platform/mesh_draw_plan.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "model/mesh_object.h"

namespace quillo {
namespace {

// A square of two triangles (vertices 0-3), drawn by two groups of separate
// indices that share corners, and one group of plain vertex indices.
struct Square : ::testing::Test {
  TMeshObject mesh;
  TFGVertexNormalTexIndexList* first = new TFGVertexNormalTexIndexList(&mesh.FaceGroups);
  TFGVertexNormalTexIndexList* second = new TFGVertexNormalTexIndexList(&mesh.FaceGroups);
  TFGVertexIndexList* indexed = new TFGVertexIndexList(&mesh.FaceGroups);
  Square() {
    mesh.Primitive = mopFaceGroups;
    for (int i = 0; i < 4; ++i) {
      mesh.Vertices.Add(static_cast<float>(i & 1), static_cast<float>(i >> 1), 0);
      mesh.Normals.Add(0, 0, 1);
    }
    mesh.TexCoords.Add(0, 0, 0);
    mesh.TexCoords.Add(1, 1, 0);
    for (auto [v, t] : {std::pair{0, 0}, {1, 1}, {2, 1}}) first->AddCorner(v, v, t);
    for (auto [v, t] : {std::pair{2, 1}, {1, 1}, {3, 0}}) second->AddCorner(v, v, t);
    for (int v : {0, 1, 3}) indexed->AddIndex(v);
  }
};

TEST_F(Square, CornersBecomeOneStreamOfDistinctVertices) {
  TMeshObjectPlan& plan = PlanOf(mesh);
  ASSERT_EQ(plan.Groups.size(), 3u);
  EXPECT_EQ(plan.Groups[0].How, TGroupDraw::Stream);
  EXPECT_EQ(plan.Groups[1].How, TGroupDraw::Stream);
  EXPECT_EQ(plan.Groups[2].How, TGroupDraw::Indexed);
  EXPECT_EQ(plan.Positions.size(), 4u);  // (2, 1) and (1, 1) are shared
  plan.Gather(mesh);
  // Each corner of the stream groups reads back its own vertex and texture coordinate.
  const int corners[2][3][2] = {{{0, 0}, {1, 1}, {2, 1}}, {{2, 1}, {1, 1}, {3, 0}}};
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t s =
          plan.Indices[plan.Groups[static_cast<std::size_t>(g)].First + static_cast<std::uint32_t>(k)];
      EXPECT_EQ(plan.Positions[s].x, mesh.Vertices[corners[g][k][0]].x);
      EXPECT_EQ(plan.Positions[s].y, mesh.Vertices[corners[g][k][0]].y);
      EXPECT_EQ(plan.TexCoords[s].s, mesh.TexCoords[corners[g][k][1]].x);
    }
  // A pose moves the vertices: the next gather has them, the plan stays.
  mesh.Vertices[3] = {5, 6, 7};
  EXPECT_EQ(&PlanOf(mesh), &plan);
  plan.Gather(mesh);
  EXPECT_EQ(plan.Positions[plan.Indices[plan.Groups[1].First + 2]].x, 5);
}

TEST_F(Square, APlanIsMadeOnceAndAgainAfterAStructureChange) {
  const TMeshObjectPlan* plan = &PlanOf(mesh);
  EXPECT_EQ(&PlanOf(mesh), plan);
  mesh.Refresh();  // what a structure change calls
  EXPECT_EQ(mesh.DrawCache.Get(), nullptr);
  plan = &PlanOf(mesh);
  mesh.Vertices.Add(9, 9, 9);  // a list of another size: the plan no longer fits
  mesh.Normals.Add(0, 0, 1);
  EXPECT_FALSE(plan->Fits(mesh));
  EXPECT_EQ(PlanOf(mesh).Positions.size(), 4u);
}

TEST_F(Square, CornersOutsideTheListsAreRefusedWhenThePlanIsMade) {
  second->TexCoordIndices[1] = 2;  // two texture coordinates only
  try {
    PlanOf(mesh);
    FAIL() << "a corner outside its lists was planned";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Face group corner 1 is outside its mesh object's lists");
  }
  EXPECT_EQ(mesh.DrawCache.Get(), nullptr);  // nothing kept
  second->TexCoordIndices[1] = 1;
  indexed->VertexIndices[2] = -1;
  EXPECT_THROW(PlanOf(mesh), Exception);
}

}  // namespace
}  // namespace quillo
