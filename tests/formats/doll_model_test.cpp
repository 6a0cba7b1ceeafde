// The doll's own model and pose, as the program loads them at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "base/vector_geometry.h"
#include "doll/motor_link.h"
#include "model/actor.h"
#include "model/model_files.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

// Loads two skeleton files into one actor and checks the result three ways: against fixed counts,
// names and ranges, against a second parse of the same text with its fields separated differently,
// and after motor messages have posed it. The fixture's constructor does the loading, so its tests
// start from a fresh figure with the second file's frame behind the first's. The material library
// is attached before the first read, because Summary looks up the textures there. It is also
// declared before the actor and so outlives it. Mesh() needs at least one mesh object, and its
// reference cast throws if that object has another type.
struct DollModel : ::testing::Test {
  TGLMaterialLibrary library;
  TGLActor actor;
  DollModel() {
    actor.SetMaterialLibrary(&library);
    // Exactly, the texture bitmaps beside the model, the names without the folder.
    ReadModelFile(actor, QUILLO_ASSETS_DIR "/kelmar.smd", TModelRead::Load);
    ReadModelFile(actor, QUILLO_ASSETS_DIR "/walkhm.smd", TModelRead::Add);
  }
  TSkeletonMeshObject& Mesh() { return dynamic_cast<TSkeletonMeshObject&>(*actor.MeshObjects.Items(0)); }
};

TEST_F(DollModel, Summary) {
  EXPECT_EQ(actor.Skeleton.RootBoneList.CountTreeNodes() - 1, 27);
  ASSERT_EQ(actor.Skeleton.RootBoneList.Count(), 2);
  EXPECT_EQ(actor.Skeleton.RootBoneList.Items(0)->BoneNumber, 0);
  EXPECT_EQ(actor.Skeleton.RootBoneList.Items(1)->BoneNumber, 1);
  ASSERT_EQ(actor.Skeleton.FrameList.Count(), 2);
  EXPECT_EQ(actor.Skeleton.FrameList.Items(0)->FrameName, "kelmar.smd time 0");
  EXPECT_EQ(actor.Skeleton.FrameList.Items(1)->FrameName, "walkhm.smd time 0");
  // One translation more than the 27 bones counted above.
  for (int f = 0; f < 2; ++f) EXPECT_EQ(actor.Skeleton.FrameList.Items(f)->Translations.Count(), 28);

  ASSERT_EQ(actor.MeshObjects.Count(), 1);
  TSkeletonMeshObject& mesh = Mesh();
  // One order serves both lists: index g must name the same bitmap in the face groups and in the
  // library.
  const char* order[] = {"kelmar6.bmp", "kelmar1.bmp", "kelmar2.bmp", "kelmar3.bmp", "kelmar4.bmp"};
  ASSERT_EQ(mesh.FaceGroups.Count(), 5);
  int triangles = 0;
  for (int g = 0; g < 5; ++g) {
    EXPECT_EQ(mesh.FaceGroups.Items(g)->MaterialName, order[g]);
    EXPECT_EQ(library.Materials(g).Name(), order[g]);
    EXPECT_FALSE(library.Materials(g).Texture.Image.Empty());
    triangles += mesh.FaceGroups.Items(g)->CountTriangles();
  }
  EXPECT_GE(triangles, 5000);
  EXPECT_LE(triangles, 8000);
  // Multiplying before dividing keeps the integer threshold close: 6001 triangles give 48008 / 10
  // = 4800.
  EXPECT_GT(mesh.FaceGroups.Items(0)->CountTriangles(), triangles * 8 / 10);  // the body

  const std::set<int> skinBones = {2, 5, 6, 10, 11, 14, 15, 16, 17, 19, 20, 21, 25};
  EXPECT_EQ(mesh.InfluencesPerVertex(), 1);
  for (int i = 0; i < mesh.InfluenceRowCount(); ++i) {
    ASSERT_TRUE(skinBones.contains(mesh.Influence(i, 0).BoneNumber)) << i;
    ASSERT_NEAR(Length3(mesh.Normals[i]), 1, 2e-3f) << i;
  }
  for (int i = 0; i < mesh.TexCoords.Count(); ++i) {
    // The smaller coordinate being at least 0 covers both, as the larger being at most 1 does
    // below.
    ASSERT_GE(std::min(mesh.TexCoords[i].x, mesh.TexCoords[i].y), 0);
    ASSERT_LE(std::max(mesh.TexCoords[i].x, mesh.TexCoords[i].y), 1);
  }

  ASSERT_EQ(actor.Animations.Count(), 2);
  EXPECT_EQ(actor.Animations.Items(0).DisplayText(), "0 - kelmar [0 - 0]");
  EXPECT_EQ(actor.Animations.Items(1).DisplayText(), "1 - walkhm [1 - 1]");
  EXPECT_EQ(actor.Animations.Items(1).Reference(), aarSkeleton);
}

// The reader's shortcuts (lines read before, the one-pass vertex line) give
// exactly what the field rule gives: the same model with a comma after every
// field of its triangle lines takes the field rule for every corner.
TEST(DollModelText, ShortcutsReadAsTheFieldRule) {
  // Binary mode keeps the line breaks as stored; the blank test below counts on a break of two
  // characters.
  std::ifstream in(QUILLO_ASSETS_DIR "/kelmar.smd", std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::string commas;
  bool triangles = false;
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a break is still taken whole: find gives npos, min picks size - 1, and
    // the added 1 makes stop the text's size.
    const std::size_t stop = std::min(text.find('\n', at), text.size() - 1) + 1;
    std::string line = text.substr(at, stop - at);
    if (triangles && line.find(' ') != std::string::npos) {
      // Each run of blanks between two fields becomes ", ".
      std::string changed;
      for (std::size_t i = 0; i < line.size(); ++i) {
        // Leading blanks are copied as they are, since nothing or only a blank precedes them, and
        // so are blanks before the break. "  2   0.5" becomes "  2, 0.5".
        const bool between = line[i] == ' ' && !changed.empty() && changed.back() != ' ' &&
                             line.find_first_not_of(' ', i) < line.size() - 2;  // more than the break follows
        if (between) {
          changed += ", ";
          // Stops one short of the next field, because the loop's own ++i then lands on its first
          // character.
          i = line.find_first_not_of(' ', i) - 1;
        } else {
          changed += line[i];
        }
      }
      line = changed;
    }
    // Set only after the line is handled, so the "triangles" line itself passes unchanged.
    triangles = triangles || line.rfind("triangles", 0) == 0;
    commas += line;
    at = stop;
  }
  // Without a changed text the comparison below would prove nothing.
  ASSERT_NE(commas, text);
  // The returned mesh belongs to the actor passed in, so that actor must live as long as the
  // pointer is used.
  const auto load = [](const std::string& model, TGLActor& actor) {
    std::istringstream stream(model);
    actor.LoadModelStream("kelmar.smd", stream);
    return &dynamic_cast<TSkeletonMeshObject&>(*actor.MeshObjects.Items(0));
  };
  TGLActor quick, slow;
  const TSkeletonMeshObject* a = load(text, quick);
  const TSkeletonMeshObject* b = load(commas, slow);
  // Compares bits, which is stricter than ==: 0.0 and -0.0 differ here. The counts are compared
  // first so that memcmp stays within both lists.
  const auto same = [](const TAffineVectorList& x, const TAffineVectorList& y) {
    return x.Count() == y.Count() && std::memcmp(x.List(), y.List(), sizeof(TAffineVector) * x.Count()) == 0;
  };
  EXPECT_TRUE(same(a->Vertices, b->Vertices));
  EXPECT_TRUE(same(a->Normals, b->Normals));
  EXPECT_TRUE(same(a->TexCoords, b->TexCoords));
  ASSERT_EQ(a->FaceGroups.Count(), b->FaceGroups.Count());
  for (int g = 0; g < a->FaceGroups.Count(); ++g) {
    const auto& x = dynamic_cast<const TFGVertexNormalTexIndexList&>(*a->FaceGroups.Items(g));
    const auto& y = dynamic_cast<const TFGVertexNormalTexIndexList&>(*b->FaceGroups.Items(g));
    // The pairs hold pointers, so the index lists are not copied.
    for (const auto& [p, q] :
         {std::pair(&x.VertexIndices, &y.VertexIndices), std::pair(&x.TexCoordIndices, &y.TexCoordIndices)}) {
      ASSERT_EQ(p->Count(), q->Count());
      for (int i = 0; i < p->Count(); ++i) ASSERT_EQ((*p)[i], (*q)[i]) << "group " << g << " corner " << i;
    }
  }
  ASSERT_EQ(a->InfluenceRowCount(), b->InfluenceRowCount());
  for (int i = 0; i < a->InfluenceRowCount(); ++i)
    ASSERT_EQ(a->Influence(i, 0).BoneNumber, b->Influence(i, 0).BoneNumber);
}

TEST_F(DollModel, ArmsHangFreeOfTheBodyWithEveryMotorCentred) {
  for (std::uint32_t motor = 0; motor < 22; ++motor) {
    TMotorMessage message{motor, 127};
    WMMotor(actor, message);
  }
  TSkeletonMeshObject& mesh = Mesh();
  // Starts at 0 so that the last check fails if no vertex hangs on an arm bone.
  float lowestHand = 0;
  for (int i = 0; i < mesh.Vertices.Count(); ++i) {
    const int bone = mesh.Influence(i, 0).BoneNumber;
    if (bone == 16 || bone == 17 || bone == 20 || bone == 21) {
      // The absolute value lets one test serve both sides: x = -130 passes as 130 does.
      ASSERT_GT(std::fabs(mesh.Vertices[i].x), 100.0f) << "arm vertex " << i << " inside the torso";
      lowestHand = std::min(lowestHand, mesh.Vertices[i].z);
    }
  }
  EXPECT_LT(lowestHand, -80.0f);  // the arms point down
}

}  // namespace
}  // namespace quillo
