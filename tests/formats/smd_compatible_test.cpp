// The compatible reading of SMD beside the exact one: each variant found in
// the wild is refused exactly as before and read compatibly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "formats/smd_compatible_text.h"
#include "model/actor.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

// The tests below count on these lines: 4 is the "arm" node, 7 the time line, 9 the frame entry of
// bone 1, 12 the material and 14 the second corner, the only one with y = 1. A line added here
// shifts the expected error numbers.
const std::string kModel =
    "version 1\nnodes\n  0 \"root\" -1\n  1 \"arm\" 0\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\n  1 1 0 0 0 0 0\nend\n"
    "triangles\nnull.bmp\n  1 0 0 0 0 0 1 0 0\n  1 0 1 0 0 0 1 1 0\n  1 0 0 1 0 0 1 1 1\nend\n";

// Reads `text` as a model into a fresh actor; the error's message (with the
// line it names) or "" when it loaded.
struct TRead {
  TGLActor Actor;
  TGLMaterialLibrary Library;
  std::string Error;
  TModelReadReport Report;
  TRead(const std::string& text, bool compatible, const std::filesystem::path& folder = {}) {
    Actor.SetMaterialLibrary(&Library);
    TModelReadOptions options;
    options.Compatible = compatible;
    options.Folder = folder;
    std::istringstream stream(text);
    try {
      // When the load throws, the assignment does not happen and Report keeps its default value.
      Report = Actor.LoadModelStream("model.smd", stream, options);
    } catch (const Exception& e) {
      Error = std::to_string(e.TextLine()) + ": " + e.what();
    }
  }
  // Adds up the corners of the first mesh object's face groups and divides by 3, so it holds only
  // for groups that list separate triangles. Without a mesh object the answer is 0.
  int Triangles() const {
    if (Actor.MeshObjects.Count() == 0) return 0;
    const auto* mesh = dynamic_cast<const TSkeletonMeshObject*>(Actor.MeshObjects.Items(0));
    int corners = 0;
    for (int g = 0; g < mesh->FaceGroups.Count(); ++g)
      corners += dynamic_cast<const TFGVertexIndexList*>(mesh->FaceGroups.Items(g))->VertexIndices.Count();
    return corners / 3;
  }
};

// Changes the first occurrence only. If `from` is not in the text, find gives npos and replace
// throws std::out_of_range, so a case that no longer fits kModel fails instead of testing the
// unchanged model.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(SmdCompatible, EachVariantIsRefusedExactlyAndReadCompatibly) {
  struct Case {
    const char* Name;
    std::string Text;
    const char* StrictError;
  };
  // Each text is kModel with one deviation. In the case with a tab after "end", the exact reading
  // does not see the end of the block: it takes the line as a node and fails on the field with
  // index 2.
  const Case cases[] = {
      {"a comment line first", "// Created by a decompiler\n" + kModel, "1: SMD version 1 required"},
      {"indented time lines", Replace(kModel, "time 0", "  time 0"), "7: time not found, got:   time 0"},
      {"a blank line after version", Replace(kModel, "version 1\n", "version 1\n\n"), "2: nodes not found"},
      {"keywords in capitals", Replace(kModel, "triangles", "Triangles"), ""},  // matched without case already
      {"keywords in capitals elsewhere", Replace(kModel, "skeleton", "SKELETON"), "6: skeleton not found"},
      {"a trailing comment", Replace(kModel, "nodes", "nodes // the bones"), "2: nodes not found"},
      {"tabs and blanks after a keyword", Replace(kModel, "\nend\nskeleton", "\nend \t\nskeleton"),
       "5: List index out of bounds (2)"},
      {"a vertexanimation block",
       Replace(kModel, "triangles", "vertexanimation\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRead strict(c.Text, false), compatible(c.Text, true);
    if (std::string(c.StrictError).empty()) {
      EXPECT_EQ(strict.Error, "");
    } else {
      // Only the start of the message is compared, so StrictError may leave out how it goes on.
      EXPECT_EQ(strict.Error.substr(0, std::string(c.StrictError).size()), c.StrictError) << strict.Error;
    }
    EXPECT_EQ(compatible.Error, "");
    // Three for a file of two bones: the count is one higher than the number of node lines.
    EXPECT_EQ(compatible.Actor.Skeleton.RootBoneList.CountTreeNodes(), 3);
    EXPECT_EQ(compatible.Triangles(), 1);
  }
}

TEST(SmdCompatible, ErrorsNameTheFilesLine) {
  const std::string text = "// header\n\nversion 1\nnodes\n  0 \"root\" 9\nend\ntriangles\nend\n";
  const TRead compatible(text, true);
  EXPECT_EQ(compatible.Error, "5: parent bone 9 not found");
}

// Fields the exact reading takes as its rules say (a real that is no number
// reads as 0, a missing field is an index error) are errors that say what is
// wrong when read compatibly, each naming the file's line.
TEST(SmdCompatible, BadFieldsAreErrorsThatSayWhatIsWrong) {
  struct Case {
    const char* Name;
    std::string Text;
    const char* StrictError;  // "" when the exact reading reads it
    const char* CompatibleError;
  };
  // In the last case a vertex line with 3 links needs 9 + 1 + 3 * 2 = 16 fields and has 14. The
  // exact reading gets through two links, in fields 10 to 13, and fails at index 14, where the
  // third would begin. The compatible reading reports the whole shortfall.
  const Case cases[] = {
      {"a real with a letter in it", Replace(kModel, "  1 0 1 0 0 0 1 1 0", "  1 -8q5.0000 1 0 0 0 1 1 0"), "",
       "14: '-8q5.0000' is not a valid number"},
      {"a real beyond a float", Replace(kModel, "  1 0 1 0 0 0 1 1 0", "  1 0 1e999 0 0 0 1 1 0"), "",
       "14: '1e999' is not a valid number"},
      {"nan as a texture coordinate", Replace(kModel, "  1 0 1 0 0 0 1 1 0", "  1 0 1 0 0 0 1 nan 0"), "",
       "14: 'nan' is not a valid number"},
      {"nan in a frame", Replace(kModel, "  1 1 0 0 0 0 0", "  1 1 0 0 nan 0 0"), "",
       "9: 'nan' is not a valid number"},
      {"a short vertex line", Replace(kModel, "  1 0 1 0 0 0 1 1 0", "  1 0 1 0 0"), "14: List index out of bounds (5)",
       "14: a vertex line needs 9 fields, found 5"},
      {"a short bone line", Replace(kModel, "  1 1 0 0 0 0 0", "  1 1 0"), "9: List index out of bounds (3)",
       "9: a bone line needs 7 fields, found 3"},
      {"a short node line", Replace(kModel, "  1 \"arm\" 0", "  1 \"arm\""), "4: List index out of bounds (2)",
       "4: a node line needs 3 fields, found 2"},
      {"links the line lacks", Replace(kModel, "  1 0 1 0 0 0 1 1 0", "  1 0 1 0 0 0 1 1 0 3 1 0.5 0 0.5"),
       "14: List index out of bounds (14)", "14: a vertex line with 3 bone links needs 16 fields, found 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRead strict(c.Text, false), compatible(c.Text, true);
    EXPECT_EQ(strict.Error, c.StrictError);
    EXPECT_EQ(compatible.Error, c.CompatibleError);
  }
  // The exact reading takes such a real as 0: the vertex at y = 1 comes down to 0.
  const auto highest = [](const TRead& read) {
    const auto* mesh = dynamic_cast<const TSkeletonMeshObject*>(read.Actor.MeshObjects.Items(0));
    // Starts below the y values of kModel, so a missing or empty mesh gives -1 and cannot pass for
    // a vertex at 0.
    float y = -1;
    for (int i = 0; mesh != nullptr && i < mesh->Vertices.Count(); ++i) y = std::max(y, mesh->Vertices[i].y);
    return y;
  };
  EXPECT_EQ(highest(TRead(kModel, false)), 1.0f);
  EXPECT_EQ(highest(TRead(Replace(kModel, "  1 0 1 0 0 0 1 1 0", "  1 0 -8q5.0000 0 0 0 1 1 0"), false)), 0.0f);
}

TEST(SmdCompatible, CleanTextKeepsTheLinesItCannotJudge) {
  const TSMDCleanText clean = CleanSMDText("  TIME   3 \r\n\"a//b\" 1 // c\n//x\nVertexAnimation\n0 1\nEND\nwood\n");
  EXPECT_EQ(clean.Text, "time 3\n\"a//b\" 1\nwood\n");
  EXPECT_EQ(clean.SourceLines, (std::vector<int>{1, 2, 7}));
  // Only three lines were kept, so a fourth lies past the end; it maps to the line after the last
  // kept one, 7 + 1 = 8.
  EXPECT_EQ(clean.SourceLine(4), 8);
  EXPECT_FALSE(clean.AsWritten);
  // A file of the exact form is read where it is.
  const TSMDCleanText exact = CleanSMDText("version 1\r\nnodes\r\n  0 \"root\" -1\r\nend\r\ntime 0\n");
  EXPECT_TRUE(exact.AsWritten);
  // With AsWritten set, Text stays empty and the caller must read its own original text. Line
  // numbers then map to themselves.
  EXPECT_TRUE(exact.Text.empty());
  EXPECT_EQ(exact.SourceLine(3), 3);
  EXPECT_FALSE(CleanSMDText("version 1\nnodes \n").AsWritten);   // a trailing blank
  EXPECT_FALSE(CleanSMDText("version 1\n\nnodes\n").AsWritten);  // a blank line
}

// Material names that are no file: the picture beside the model, or none.
TEST(SmdCompatible, MaterialNamesFindTheirPictureBesideTheModel) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillo-smd-materials";
  std::filesystem::create_directories(folder);
  {
    // A 1x1 BMP, 24 bits.
    const unsigned char bmp[] = {'B', 'M', 58,   0,    0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40,  0, 0, 0, 1,    0,
                                 0,   0,   1,    0,    0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,   0, 0, 0, 0x13, 0x0B,
                                 0,   0,   0x13, 0x0B, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 255, 0, 0, 0};
    // The temporary stream closes at the end of this statement, so the picture is complete on disk
    // before a model asks for it.
    std::ofstream(folder / "wood.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  }
  const std::string text =
      Replace(Replace(kModel, "null.bmp", "wood"), "end\n", "end\n") + "";  // one group, named "wood"
  // The name "wood" has no extension. The exact reading tries to open it as it stands and fails;
  // the compatible one finds wood.bmp in the folder given in the options.
  const TRead strict(text, false, folder), compatible(text, true, folder);
  EXPECT_NE(strict.Error.find("Could not open file: wood"), std::string::npos) << strict.Error;
  EXPECT_EQ(compatible.Error, "");
  ASSERT_NE(compatible.Library.LibMaterialByName("wood"), nullptr);
  EXPECT_EQ(compatible.Library.LibMaterialByName("wood")->Texture.Image.Width(), 1);
  EXPECT_TRUE(compatible.Report.SkippedPictures.empty());

  // Here no picture fits the name. The material is still made, the load succeeds, and the name
  // turns up in the report instead of in an error.
  const TRead plain(Replace(kModel, "null.bmp", "no_material"), true, folder);
  EXPECT_EQ(plain.Error, "");
  ASSERT_NE(plain.Library.LibMaterialByName("no_material"), nullptr);
  ASSERT_EQ(plain.Report.SkippedPictures.size(), 1u);
  EXPECT_NE(plain.Report.SkippedPictures[0].find("no_material"), std::string::npos);
  std::filesystem::remove_all(folder);
}

// An animation that numbers the model's bones otherwise is mapped by name.
TEST(SmdCompatible, AnimationsMatchBonesByName) {
  // The frame gives entries for bones 2 and 1 and none for bone 0, so "root" moves, "tail" has no
  // counterpart in the model and "arm" has no pose of its own.
  const std::string animation =
      "version 1\nnodes\n  0 \"arm\" -1\n  1 \"tail\" -1\n  2 \"root\" -1\nend\nskeleton\ntime 0\n"
      "  2 5 6 7 0.1 0.2 0.3\n  1 9 9 9 0 0 0\nend\n";
  for (const bool compatible : {false, true}) {
    SCOPED_TRACE(compatible ? "compatible" : "strict");
    TRead model(kModel, compatible);
    ASSERT_EQ(model.Error, "");
    std::istringstream stream(animation);
    TModelReadOptions options;
    options.Compatible = compatible;
    if (!compatible) {
      try {
        model.Actor.AddModelStream("wave.smd", stream, options);
        FAIL() << "read strictly with other numbers";
      } catch (const Exception& e) {
        // Taken by number, entry 2 already fills three places and the next entry goes to the end
        // as a fourth, one more than a model of two bones allows. The frame is number 2 because
        // the model brought the first.
        EXPECT_STREQ(e.what(), "Invalid number of bones in frame 2");
      }
      continue;
    }
    model.Actor.AddModelStream("wave.smd", stream, options);
    // Frame 0 is the model's reference pose; the added one follows it.
    const TSkeletonFrame& frame = *model.Actor.Skeleton.FrameList.Items(1);
    EXPECT_EQ(frame.Translations.Count(), 3);
    // By name: "root" is the model's bone 0; "arm" keeps the reference pose; "tail" is ignored.
    EXPECT_EQ(frame.Translations[0].x, 5.0f);
    EXPECT_EQ(frame.EulerAngles[0].z, 0.3f);
    EXPECT_EQ(frame.Translations[1].x, 1.0f);
  }
  TRead model(kModel, true);
  // Bone 0 exists in the model too, but there it is called "root", so an equal number alone does
  // not make a match.
  std::istringstream stranger("version 1\nnodes\n  0 \"leg\" -1\nend\nskeleton\ntime 0\n  0 1 1 1 0 0 0\nend\n");
  TModelReadOptions compatible;
  compatible.Compatible = true;
  try {
    model.Actor.AddModelStream("run.smd", stranger, compatible);
    FAIL() << "bones without a name in common were mapped";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The 1 bones of run.smd match none of the 2 bones of model.smd, by number or by name");
  }
}

}  // namespace
}  // namespace quillo
