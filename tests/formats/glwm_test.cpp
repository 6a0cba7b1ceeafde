/*
 * Saves a small actor to a string stream, reads the bytes back into a second actor and compares
 * the meshes, then hands the reader damaged input and expects an EFilerError. Both tests get their
 * mesh from Fill. In the first test Fill also runs on the reading actor, whose bones must exist
 * before the skinned mesh is read.
 */
#include "formats/glwm_vector_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "model/actor.h"
#include "model/skeleton_mesh_object.h"
#include "model/skinned_mesh_builder.h"

namespace quillo {
namespace {

// Compares raw bytes, so the round trip must be exact to the bit: 0 and -0 count as different. The
// counts are compared first, which keeps memcmp inside both lists.
bool SameVectors(const TAffineVectorList& a, const TAffineVectorList& b) {
  return a.Count() == b.Count() &&
         std::memcmp(a.List(), b.List(), static_cast<std::size_t>(a.Count()) * sizeof(TAffineVector)) == 0;
}

// A mesh with a skinned object of two face groups and a plain object.
void Fill(TGLBaseMesh& mesh) {
  auto* bone = new TSkeletonBone(&mesh.Skeleton.RootBoneList);
  bone->BoneNumber = 0;
  auto* frame = new TSkeletonFrame(&mesh.Skeleton.FrameList);
  frame->Translations.Add(0, 0, 2);
  frame->EulerAngles.Add(0, 0, 0);
  mesh.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
  auto* skinned = new TSkeletonMeshObject(&mesh.MeshObjects);
  skinned->Primitive = mopFaceGroups;
  auto* group = new TFGVertexNormalTexIndexList(&skinned->FaceGroups);
  group->MaterialName = "skin.bmp";
  for (int i = 0; i < 3; ++i) {
    // The corners are (0, 1, 2), (1, 1, 2) and (2, 1, 2). They differ in x, so none is merged, and
    // they share the bone's z of 2, so their z in bone space is 0.
    const int v = TSkinnedMeshBuilder(*skinned).AddWeightedVertex(0, {float(i), 1, 2}, ZVector);
    // The coordinates 0, 0.5 and 1 differ, so FindOrAppend adds three entries and the last corner
    // gets index 2.
    group->AddCorner(v, v, skinned->TexCoords.FindOrAppend({0.5f * i, 0, 0}));
  }
  auto* strip = new TFGVertexIndexList(&skinned->FaceGroups);
  strip->Primitive = fgpTriangleStrip;
  strip->AddIndex(2);
  new TMeshObject(&mesh.MeshObjects);
}

TEST(GlwmFormat, WritesAndReadsBackEqual) {
  TGLActor source;
  Fill(source);
  std::stringstream file;
  source.SaveModelStream("model.glwm", file);

  TGLActor target;
  Fill(target);  // a skeleton to prepare against; its mesh objects are replaced
  file.seekg(0);
  target.AddModelStream("model.glwm", file);
  // Two and not four: the objects that Fill put into the target are gone after the read.
  ASSERT_EQ(target.MeshObjects.Count(), 2);
  auto* a = dynamic_cast<TSkeletonMeshObject*>(source.MeshObjects.Items(0));
  auto* b = dynamic_cast<TSkeletonMeshObject*>(target.MeshObjects.Items(0));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(SameVectors(a->Vertices, b->Vertices));
  EXPECT_TRUE(SameVectors(a->Normals, b->Normals));
  EXPECT_TRUE(SameVectors(a->TexCoords, b->TexCoords));
  EXPECT_EQ(b->InfluenceRowCount(), a->InfluenceRowCount());
  EXPECT_EQ(b->InfluencesPerVertex(), a->InfluencesPerVertex());
  EXPECT_EQ(b->BoneSpaceMeshCount(), 1);
  EXPECT_EQ(b->BoneSpaceMesh(0).Vertices[0].z, 0);  // prepared against the bone at z = 2
  ASSERT_EQ(b->FaceGroups.Count(), 2);
  auto* group = dynamic_cast<TFGVertexNormalTexIndexList*>(b->FaceGroups.Items(0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->MaterialName, "skin.bmp");
  EXPECT_EQ(group->TexCoordIndices[2], 2);
  EXPECT_EQ(dynamic_cast<TFGVertexIndexList*>(b->FaceGroups.Items(1))->Primitive, fgpTriangleStrip);
  EXPECT_EQ(std::string(target.MeshObjects.Items(1)->ClassName()), "TMeshObject");
}

TEST(GlwmFormat, ForeignAndTruncatedFilesFailCleanly) {
  TGLActor source;
  Fill(source);
  std::stringstream file;
  source.SaveModelStream("model.glwm", file);
  const std::string bytes = file.str();

  TGLActor target;
  // One actor takes the four inputs in turn, so a failed load must leave it fit for the next one.
  for (const std::string& broken :
       {std::string("SMD version 1"), std::string("GLW"), bytes.substr(0, bytes.size() / 2), bytes.substr(0, 12)}) {
    std::istringstream in(broken);
    EXPECT_THROW(target.LoadModelStream("broken.glwm", in), EFilerError) << broken.size();
  }
  // The loop has already required this text to throw, so only the wording is checked here.
  std::istringstream foreign("SMD version 1");
  try {
    target.LoadModelStream("foreign.glwm", foreign);
  } catch (const EFilerError& e) {
    EXPECT_STREQ(e.what(), "Invalid file signature");
  }
}

}  // namespace
}  // namespace quillo
