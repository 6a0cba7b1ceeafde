/*
 * Feeds SMD texts to an actor and checks the skeleton, frames, animations, meshes and materials
 * that result, the text written back, and the exact error messages. Most texts start from kHead, a
 * skeleton with one frame, to which Model adds a triangles block; without that block the text
 * counts as an animation. The fixture gives its actor a material library before anything is
 * loaded. An animation can be added only after a model, whose mesh objects must be skeleton
 * meshes.
 */
#include "formats/smd_vector_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "model/actor.h"
#include "model/skeleton_mesh_object.h"

#include <stb/stb_image_write.h>

namespace quillo {
namespace {

// Joins lines with CR LF after each.
std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Tests overwrite these lines by index: 2 and 3 are the nodes, 5 is the skeleton keyword, 6 the
// time line, 7 and 8 the frame entries, 9 the end. Keep the order and the count. Bone 1 sits at x
// = 1 and is turned a quarter circle about z.
const std::vector<std::string> kHead = {"version 1", "nodes",  "  0 \"root\"  -1", "  1 \"arm\"   0",        "end",
                                        "skeleton",  "time 0", "  0 0 0 0 0 0 0",  "  1 1 0 0 0 0 1.570796", "end"};

std::string Model(const std::vector<std::string>& triangles) {
  std::vector<std::string> lines = kHead;
  lines.push_back("triangles");
  lines.insert(lines.end(), triangles.begin(), triangles.end());
  lines.push_back("end");
  return Text(lines);
}

// One triangle under `material`, on bone `bone`, its first corner at x.
std::vector<std::string> Triangle(const std::string& material, int bone = 1, float x = 0) {
  // Only the first corner uses x, so triangles on the same bone differ in that corner and repeat
  // the other two.
  const std::string b = std::to_string(bone);
  return {material, b + " " + std::to_string(x) + " 0 0 0 0 1 0 0", b + " 0 1 0 0 0 1 1 0", b + " 0 0 1 0 0 1 1 1"};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The library must be set before the first load, because loading puts the materials into it.
struct Smd : ::testing::Test {
  TGLActor actor;
  TGLMaterialLibrary library;
  Smd() { actor.SetMaterialLibrary(&library); }

  // The name is more than a label for errors: frame names and the animation's name are made from
  // it.
  void Load(const std::string& text, const std::string& name = "model.smd") {
    std::istringstream stream(text);
    actor.LoadModelStream(name, stream);
  }
  void Add(const std::string& text, const std::string& name = "pose.smd") {
    std::istringstream stream(text);
    actor.AddModelStream(name, stream);
  }
  // The cast to a reference throws std::bad_cast if the first object is of another type, so a test
  // does not go on with a wrong mesh.
  TSkeletonMeshObject& Mesh() { return dynamic_cast<TSkeletonMeshObject&>(*actor.MeshObjects.Items(0)); }
  std::string Saved() {
    std::ostringstream out;
    actor.SaveModelStream("out.smd", out);
    return out.str();
  }
};

TEST_F(Smd, ReadsAModel) {
  // The second triangle has the same name in capitals, sits on the other bone and starts at x = 5.
  // It shows what is told apart by case, by bone and by position.
  Load(Model(Join({Triangle("null.bmp"), Triangle("NULL.BMP", 0, 5)})));
  const TSkeleton& skeleton = actor.Skeleton;
  ASSERT_EQ(skeleton.RootBoneList.Count(), 1);
  EXPECT_EQ(skeleton.RootBoneList.Items(0)->Items(0)->BoneName, "arm");
  ASSERT_EQ(skeleton.FrameList.Count(), 1);
  const TSkeletonFrame& frame = *skeleton.FrameList.Items(0);
  EXPECT_EQ(frame.FrameName, "model.smd time 0");
  EXPECT_EQ(frame.Translations.Count(), 3);  // two bones plus one
  EXPECT_EQ(frame.EulerAngles[1].z, 1.570796f);
  ASSERT_EQ(actor.Animations.Count(), 1);
  EXPECT_EQ(actor.Animations.Items(0).Name, "model");
  EXPECT_EQ(actor.Animations.Items(0).Reference(), aarSkeleton);
  EXPECT_EQ(actor.Animations.Items(0).EndFrame(), 0);

  TSkeletonMeshObject& mesh = Mesh();
  EXPECT_EQ(mesh.Primitive, mopFaceGroups);
  ASSERT_EQ(mesh.FaceGroups.Count(), 2);
  EXPECT_EQ(mesh.FaceGroups.Items(1)->MaterialName, "NULL.BMP");
  // Two corners of the second triangle repeat positions of the first, but on bone 0 instead of
  // bone 1, so they stay separate vertices and the count is 6.
  EXPECT_EQ(mesh.Vertices.Count(), 6);
  EXPECT_EQ(mesh.TexCoords.Count(), 3);  // equal coordinates are shared
  EXPECT_EQ(mesh.Influence(3, 0).BoneNumber, 0);
  EXPECT_EQ(library.Count(), 2);  // two null materials, no file read
  EXPECT_TRUE(library.Materials(0).Texture.Image.Empty());
  // Prepared against the reference pose: bone 1 sits at x = 1, turned about z.
  EXPECT_EQ(mesh.BoneSpaceMeshCount(), 1);
  // The first vertex is at the origin, which is (-1, 0, 0) from bone 1. Undoing the bone's quarter
  // turn about z takes that to (0, 1, 0), hence y = 1.
  EXPECT_NEAR(mesh.BoneSpaceMesh(0).Vertices[0].y, 1, 1e-5f);
}

TEST_F(Smd, AnimationFilesAddFrames) {
  Load(Model(Triangle("null.bmp")));
  std::vector<std::string> pose = kHead;
  pose[2] = "  7 \"ignored\" -1";  // nodes of an added file are skipped
  pose[6] = "time 5";
  pose.push_back("trailing text is ignored");
  Add(Text(pose), "walkhm.smd");
  // The root keeps number 0, although the added file calls its node 7.
  EXPECT_EQ(actor.Skeleton.RootBoneList.Items(0)->BoneNumber, 0);
  ASSERT_EQ(actor.Skeleton.FrameList.Count(), 2);
  EXPECT_EQ(actor.Skeleton.FrameList.Items(1)->FrameName, "walkhm.smd time 5");
  EXPECT_EQ(actor.MeshObjects.Count(), 1);
  ASSERT_EQ(actor.Animations.Count(), 2);
  EXPECT_EQ(actor.Animations.Items(1).Name, "walkhm");
  // The model's own frame has index 0, so the single added frame is both start and end at index 1.
  EXPECT_EQ(actor.Animations.Items(1).StartFrame(), 1);
  EXPECT_EQ(actor.Animations.Items(1).EndFrame(), 1);
}

TEST_F(Smd, FramesPadAndCheckTheirEntries) {
  std::vector<std::string> lines = kHead;
  lines[7] = "  1 5 0 0 0 0 0";  // bone 1 first: entry 0 stays zero
  lines[8] = "  0 6 0 0 0 0 0";  // bone 0 then goes to the end, index 2
  Load(Text(lines) + "triangles\r\nend\r\n");
  const TSkeletonFrame& frame = *actor.Skeleton.FrameList.Items(0);
  EXPECT_EQ(frame.Translations[0].x, 0);
  EXPECT_EQ(frame.Translations[1].x, 5);
  EXPECT_EQ(frame.Translations[2].x, 6);

  lines = kHead;
  lines[7] = "  2 1 2 3 0 0 0";  // the extra entry index equal to the bone count is allowed
  // Removes the other entry, so the frame has a single line, for index 2; places 0 and 1 are
  // filled up in front of it.
  lines.erase(lines.begin() + 8);
  Load(Text(lines) + "triangles\r\nend\r\n");
  EXPECT_EQ(actor.Skeleton.FrameList.Items(0)->Translations[2].z, 3);

  // Index 3 would make four entries, while two bones allow three.
  lines[7] = "  3 1 2 3 0 0 0";
  try {
    Load(Text(lines) + "triangles\r\nend\r\n");
    FAIL() << "bone 3 accepted in a frame of three entries";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Invalid number of bones in frame 1");
  }
  EXPECT_EQ(actor.Skeleton.FrameList.Items(0)->Translations.Count(), 0);  // reported before padding
}

TEST_F(Smd, MaterialRunsAndVertexLineForms) {
  // The groups follow runs of equal names. The first two triangles share a group of 6 indices,
  // "Null.bmp" differs by case and opens a second, and the return to "null.bmp" opens a third,
  // while its material is used again.
  Load(Model(Join(
      {Triangle("null.bmp"), Triangle("null.bmp", 1, 1), Triangle("Null.bmp", 1, 2), Triangle("null.bmp", 1, 3)})));
  TSkeletonMeshObject& mesh = Mesh();
  ASSERT_EQ(mesh.FaceGroups.Count(), 3);  // A A B A
  EXPECT_EQ(dynamic_cast<TFGVertexIndexList*>(mesh.FaceGroups.Items(0))->VertexIndices.Count(), 6);
  EXPECT_EQ(library.Count(), 2);
}

TEST_F(Smd, LinkedVertexLines) {
  // A vertex line has 9 fields; links take a count and then two fields each. One link therefore
  // needs 9 + 1 + 2 = 12 fields, and the lines with 10 and 11 are too short to hold any, so their
  // extra text is not read as links.
  Load(Model({"null.bmp", "1 0 0 0 0 0 1 0 0 extra", "1 0 1 0 0 0 1 0 0 x y", "9 0 0 1 0 0 1 0 0 1 0 0.5"}));
  TSkeletonMeshObject& mesh = Mesh();
  EXPECT_EQ(mesh.InfluencesPerVertex(), 1);
  EXPECT_EQ(mesh.Influence(1, 0).BoneNumber, 1);  // 10 and 11 fields: single link from field 0
  EXPECT_EQ(mesh.Influence(2, 0).BoneNumber, 0);  // 12 fields: field 0 unread, link (0, 0.5)
  EXPECT_EQ(mesh.Influence(2, 0).Weight, 0.5f);

  // The last line has 9 + 1 + 4 = 14 fields and two links. One such vertex widens the table for
  // the whole mesh, and the vertices with a single link get weight 0 in the second place.
  Load(Model({"null.bmp", "1 0 0 0 0 0 1 0 0", "1 0 1 0 0 0 1 0 0", "0 0 0 2 0 0 1 0 0 2 0 0.25 1 0.75"}));
  EXPECT_EQ(Mesh().InfluencesPerVertex(), 2);
  EXPECT_EQ(Mesh().Influence(2, 1).BoneNumber, 1);
  EXPECT_EQ(Mesh().Influence(0, 1).Weight, 0.0f);
}

TEST_F(Smd, Textures) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillo_smd_textures";
  std::filesystem::create_directories(folder);
  const std::string bitmap = (folder / "skin.bmp").string();
  const unsigned char pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  ASSERT_NE(stbi_write_bmp(bitmap.c_str(), 2, 2, 3, pixels), 0);

  Load(Model(Triangle(bitmap)));
  ASSERT_NE(library.LibMaterialByName(bitmap), nullptr);
  const TGLTexture& texture = library.LibMaterialByName(bitmap)->Texture;
  EXPECT_TRUE(texture.Enabled);
  EXPECT_EQ(texture.TextureMode, tmModulate);
  EXPECT_EQ(texture.Image.Width(), 2);
  // The first pixel written is 255, 0, 0. Swapping red and blue alone, or flipping the rows alone,
  // would give 0 here.
  EXPECT_EQ(texture.Image.Pixels()[0], 255);

  const std::string missing = (folder / "missing.bmp").string();
  try {
    // The missing bitmap comes second, so there is already something read when the error is
    // thrown.
    Load(Model(Join({Triangle("null.bmp"), Triangle(missing)})));
    FAIL() << "a missing bitmap was accepted";
  } catch (const ETexture& e) {
    EXPECT_EQ(std::string(e.what()), "Could not open file: " + missing);
  }
  EXPECT_EQ(Mesh().FaceGroups.Count(), 2);  // what was read before stays
  // The material is in the library although its picture could not be opened; its image is just
  // empty.
  ASSERT_NE(library.LibMaterialByName(missing), nullptr);
  EXPECT_TRUE(library.LibMaterialByName(missing)->Texture.Image.Empty());

  actor.TolerateMissingTextures = true;
  // A new name, so that its material cannot be left over from the load that failed.
  const std::string alsoMissing = (folder / "also_missing.bmp").string();
  // This time the missing bitmap comes first; the second group shows that reading went on after
  // it.
  Load(Model(Join({Triangle(alsoMissing), Triangle("null.bmp")})));
  EXPECT_EQ(Mesh().FaceGroups.Count(), 2);
  EXPECT_EQ(Mesh().BoneSpaceMeshCount(), 1);  // read to the end
  std::filesystem::remove_all(folder);
}

TEST_F(Smd, WritesWhatItReads) {
  std::vector<std::string> lines = kHead;
  lines[6] = "time 9";
  // Goes in before the "end" at index 9 and gives the skeleton a second frame, with an entry for
  // bone 0 only. The times 9 and 5 are out of order on purpose, to tell them from the indices 0
  // and 1.
  lines.insert(lines.begin() + 9, {"time 5", "  0 0.5 0 0 0 0 0"});
  lines.push_back("triangles");
  for (const std::string& line : Join({Triangle("null.bmp"), {"end"}})) lines.push_back(line);
  Load(Text(lines));
  const std::string text = Saved();
  EXPECT_NE(text.find("time 0\r\n"), std::string::npos);
  EXPECT_NE(text.find("time 1\r\n"), std::string::npos);  // renumbered by index
  EXPECT_EQ(text.find("time 9"), std::string::npos);
  EXPECT_NE(text.find("  1 \"arm\"   0\r\n"), std::string::npos);
  // The extra entry beyond the two bones is written as well, under index 2.
  EXPECT_NE(text.find("  2 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("  1 1.000000 0.000000 0.000000 0.000000 0.000000 1.570796\r\n"), std::string::npos);
  // Vertex lines carry four decimals, frame lines six.
  EXPECT_NE(text.find("  1 0.0000 1.0000 0.0000 0.0000 0.0000 1.0000 1.0000 0.0000\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), "end\r\n");

  TGLActor copy;
  std::istringstream in(text);
  copy.LoadModelStream("copy.smd", in);
  ASSERT_EQ(copy.Skeleton.FrameList.Count(), 2);
  auto& mesh = dynamic_cast<TSkeletonMeshObject&>(*copy.MeshObjects.Items(0));
  EXPECT_EQ(mesh.Vertices.Count(), Mesh().Vertices.Count());
  EXPECT_EQ(std::memcmp(mesh.Vertices.List(), Mesh().Vertices.List(), 3 * sizeof(TAffineVector)), 0);
  // The copy was read from written text, so writing it again must give the same text: a second
  // round trip changes nothing more.
  EXPECT_EQ(Saved(), [&] {
    std::ostringstream again;
    copy.SaveModelStream("again.smd", again);
    return again.str();
  }());
}

// A vertex line read again gives the vertex it gave before, even when it is
// not parsed again -- unless bone links widened the influence table in
// between: rows then compare by weight too, and the answer may change. The
// same mesh written with other digits for the repeated line (so no text
// repeats) must read the same.
TEST_F(Smd, RepeatedVertexLinesReadAsIfParsedAgain) {
  const std::string corner = "  0    0.0000    0.0000    0.0000    0.0000    0.0000    1.0000    0.0000    0.0000";
  // Differs from `corner` only in the last field, 0.00 for 0.0000: the same values, but not the
  // same text.
  const std::string same = "  0    0.0000    0.0000    0.0000    0.0000    0.0000    1.0000    0.0000    0.00";
  const auto mesh = [&](const std::string& again) {
    return Model({"null.bmp", "0 0 0 0 0 0 1 0 0 1 0 0.5",        // one link, weight 0.5: the table stays one wide
                  corner,                                         // matches that row (one-wide rows compare bones only)
                  "0 1 0 0 0 0 1 0 0",                            //
                  "null.bmp", "0 2 0 0 0 0 1 0 0 2 0 0.5 1 0.5",  // two links: the table widens
                  again,                                          // now the 0.5 row no longer matches
                  "0 1 0 0 0 0 1 0 0", "null.bmp", corner, same, "0 1 0 0 0 0 1 0 0"});
  };
  // Loads the text and lists the vertex indices of the face groups in file order, three for a
  // triangle, so two readings can be compared as plain vectors.
  const auto indices = [&](const std::string& text) {
    Load(text);
    std::vector<std::int32_t> all;
    for (int g = 0; g < Mesh().FaceGroups.Count(); ++g) {
      const auto& group = dynamic_cast<const TFGVertexNormalTexIndexList&>(*Mesh().FaceGroups.Items(g));
      for (int i = 0; i < group.VertexIndices.Count(); ++i) all.push_back(group.VertexIndices[i]);
    }
    return all;
  };
  const std::vector<std::int32_t> repeated = indices(mesh(corner));
  EXPECT_EQ(repeated, indices(mesh(same)));
  ASSERT_EQ(repeated.size(), 9u);
  // Index 1 is `corner` in the first triangle. It has weight 1, but the table is one wide and
  // compares bones only, so it gets the vertex of the line before it with weight 0.5.
  EXPECT_EQ(repeated[1], repeated[0]);  // the fixture reaches the case it is about
  // Index 4 is the repeated line in the second triangle, after the table has widened; an answer
  // simply remembered from index 1 would be wrong here.
  EXPECT_NE(repeated[4], repeated[1]);
}

TEST_F(Smd, FirstLinkOnlyIsWritten) {
  Load(Model({"null.bmp", "1 0 0 0 0 0 1 0 0", "1 0 1 0 0 0 1 0 0", "0 0 0 2 0 0 1 0 0 2 0 0.25 1 0.75"}));
  // The vertex at z = 2 has links to bone 0 with 0.25 and bone 1 with 0.75. The line starts with
  // 0, so the first link is written and not the heavier one.
  EXPECT_NE(Saved().find("\r\n  0 0.0000 0.0000 2.0000"), std::string::npos);
}

TEST_F(Smd, EachErrorAndItsMessage) {
  struct Case {
    std::string Text;
    std::string Message;
  };
  std::vector<std::string> noSkeleton = kHead;
  // A trailing blank here, and a leading tab in the time line below, are enough to fail, because
  // keywords are compared with the whole line.
  noSkeleton[5] = "skeleton ";
  std::vector<std::string> noTime = kHead;
  noTime[6] = "\ttime 0";
  std::vector<std::string> badInt = kHead;
  badInt[7] = "  x 0 0 0 0 0 0";
  std::vector<std::string> badParent = kHead;
  badParent[3] = "  1 \"arm\" 4";
  std::vector<std::string> shortBone = kHead;
  // Six fields where seven are needed, so the one with index 6 is missing.
  shortBone[8] = "  1 1 0 0 0 0";
  const Case cases[] = {
      {"Version 1\r\nnodes\r\n", "SMD version 1 required"},
      {"version 1 \r\nnodes\r\n", "SMD version 1 required"},
      {"version 1\r\nbones\r\n", "nodes not found"},
      {"", "List index out of bounds (0)"},
      {Text(noSkeleton) + "triangles\r\n", "skeleton not found"},
      {Text(noTime) + "triangles\r\n", "time not found, got: \ttime 0"},
      {Text(badInt) + "triangles\r\n", "'x' is not a valid integer value"},
      {Text(badParent) + "triangles\r\n", "parent bone 4 not found"},
      {Text(shortBone) + "triangles\r\n", "List index out of bounds (6)"},
      // Triangles without their "end", the last with an empty material line.
      {Text(kHead) + "triangles\r\n\r\n0 0 0 0 0 0 1 0 0\r\n0 1 0 0 0 0 1 0 0\r\n0 0 1 0 0 0 1 0 0\r\n",
       "List index out of bounds (" + std::to_string(kHead.size() + 5) + ")"},
      {Text(kHead) + "triangles\r\nnull.bmp\r\n0 0 0 0 0 0 1 0 0\r\n",
       "List index out of bounds (" + std::to_string(kHead.size() + 3) + ")"},
  };
  for (const Case& c : cases) {
    // A new actor for each case, so nothing read before one error can affect the next.
    TGLActor fresh;
    std::istringstream stream(c.Text);
    try {
      fresh.LoadModelStream("broken.smd", stream);
      FAIL() << c.Message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.Message);
    }
  }
  TGLActor empty;
  std::istringstream animation(Text(kHead));
  try {
    empty.AddModelStream("pose.smd", animation);
    FAIL() << "an animation without a model";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "SMD is an animation, load model SMD first.");
  }
  // The animation is refused before any of its frames are added.
  EXPECT_EQ(empty.Skeleton.FrameList.Count(), 0);
  // With a plain mesh object in the list the actor no longer counts as empty, but the object is no
  // skeleton mesh, so the same text now fails with the cast error.
  new TMeshObject(&empty.MeshObjects);
  // The first stream has been read already, so the text needs a new one.
  std::istringstream again(Text(kHead));
  EXPECT_THROW(empty.AddModelStream("pose.smd", again), EInvalidCast);
}

TEST_F(Smd, TrianglesInCapitalsMakeAModelButAreNotRead) {
  std::vector<std::string> lines = kHead;
  lines.push_back("TRIANGLES");  // makes the file a model, but is not the lower-case block start
  Load(Text(lines));
  // The load succeeds and leaves a mesh object without vertices, although no "end" follows the
  // keyword.
  ASSERT_EQ(actor.MeshObjects.Count(), 1);
  EXPECT_EQ(Mesh().Vertices.Count(), 0);
}

}  // namespace
}  // namespace quillo
