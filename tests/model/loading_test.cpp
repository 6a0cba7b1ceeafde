/*
 * Runs loading, adding and saving of models through the registry of file formats, with short texts
 * in a test format instead of real model files. The Loading fixture registers the formats, puts an
 * actor into a world and attaches a view whose redraw count shows when the scene announced a
 * change. Load replaces what the actor holds, AddData keeps it and appends; the tests compare the
 * mesh, bone, frame and animation lists that each leaves behind, also after a failure halfway.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/test_format.h"
#include "base/application_file_io.h"
#include "model/actor.h"
#include "model/vector_file.h"
#include "scene/world.h"

namespace quillo {
namespace {

using testing::RegisterTestFormats;
using testing::TTestVectorFile;

// A view that counts how often the scene asked it to redraw.
struct TCountingView : TGLWorldView {
  int Redraws = 0;
  void WorldChanged(TGLWorld&) override { ++Redraws; }
};

// gtest builds a new fixture for each test, so the formats are registered again each time. Members
// are destroyed in reverse order: the actor and the view go before the world that they were added
// to.
struct Loading : ::testing::Test {
  Loading() { RegisterTestFormats(); }
  TGLWorld world;
  TCountingView view;
  TGLActor actor;
  void SetUp() override {
    world.AddObject(actor);
    world.AddView(view);
  }
  // The name need not exist on disk: it chooses the format and supplies the animation and frame
  // names, while the data comes from text.
  void Load(const std::string& name, const std::string& text) {
    std::istringstream stream(text);
    actor.LoadModelStream(name, stream);
  }
  void AddData(const std::string& name, const std::string& text) {
    std::istringstream stream(text);
    actor.AddModelStream(name, stream);
  }
};

TEST(VectorFormats, ExtensionsAndLookup) {
  RegisterTestFormats();
  EXPECT_EQ(ExtractFileExtension("Kelmar.SMD"), "SMD");
  // The full stop belongs to the folder, so the file itself has no extension.
  EXPECT_EQ(ExtractFileExtension("models.v2/kelmar"), "");
  EXPECT_EQ(ExtractFileExtension("kelmar"), "");
  EXPECT_EQ(ExtractFileExtension("a.b.qtf"), "qtf");
  ASSERT_NE(FindReaderByExtension("QTF"), nullptr);
  EXPECT_EQ(FindReaderByExtension("qtf")->Name, "TTestVectorFile");
  EXPECT_EQ(FindReaderByExtension("qtf_ro")->Name, "TReadOnlyTestVectorFile");  // stored in lower case
  EXPECT_EQ(FindReaderByExtension("nope"), nullptr);
  // The last registration of an extension wins.
  RegisterMeshFormat("dup", "first", {"First", nullptr});
  // Case is ignored in the key, so this replaces "dup" and does not stand beside it.
  RegisterMeshFormat("DUP", "second", {"Second", nullptr});
  EXPECT_EQ(FindReaderByExtension("dup")->Name, "Second");

  struct Case {
    const char* Name;
    const char* Message;
  };
  // The message repeats the extension as written but puts it in capitals in the unit name: Xyz
  // gives GLFileXYZ. Without an extension both places stay empty.
  for (const Case& c : {Case{"model.Xyz",
                             "Unknown file extension (Xyz), maybe you forgot to add the support unit "
                             "to your uses? (GLFileXYZ?)"},
                        Case{"model",
                             "Unknown file extension (), maybe you forgot to add the support unit to your "
                             "uses? (GLFile?)"}}) {
    try {
      FindReaderForFileName(c.Name);
      // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
      FAIL() << c.Name;
    } catch (const EInvalidVectorFile& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(VectorFormats, VectorFilesBelongToBaseMeshes) {
  TGLWorldObject notAMesh;
  // The constructor checks its owner, so a reader cannot exist without a base mesh to fill; null
  // is refused in the same way.
  EXPECT_THROW(TTestVectorFile{&notAMesh}, EAssertionFailed);
  EXPECT_THROW(TTestVectorFile{nullptr}, EAssertionFailed);
}

TEST_F(Loading, LoadReplacesTheModelAndItsAnimations) {
  Load("first.qtf", "bone 0 frame 1 frame 2 mesh 1 2 3");
  EXPECT_EQ(actor.Skeleton.FrameList.Count(), 2);
  ASSERT_EQ(actor.Animations.Count(), 1);
  EXPECT_EQ(actor.Animations.Items(0).Name, "first");

  // This text holds no bone and no mesh, so the zero counts below show that the first model was
  // cleared and not merged.
  Load("second.qtf", "frame 5");
  EXPECT_EQ(actor.MeshObjects.Count(), 0);
  EXPECT_EQ(actor.Skeleton.RootBoneList.Count(), 0);
  EXPECT_EQ(actor.Skeleton.FrameList.Count(), 1);
  ASSERT_EQ(actor.Animations.Count(), 1);
  EXPECT_EQ(actor.Animations.Items(0).Name, "second");

  AddData("models.v2/walk.QTF", "frame 6 frame 7");  // capitals still choose the format
  // One frame from second.qtf and two added ones.
  EXPECT_EQ(actor.Skeleton.FrameList.Count(), 3);
  ASSERT_EQ(actor.Animations.Count(), 2);
  EXPECT_EQ(actor.Animations.Items(1).Name, "models");  // up to the first full stop, folder included
  EXPECT_EQ(actor.Skeleton.FrameList.Items(2)->FrameName, "models.v2/walk.QTF");

  Load("", "frame 1");  // an empty name does nothing
  EXPECT_EQ(actor.Skeleton.FrameList.Count(), 3);
}

TEST_F(Loading, AfterLoadResetsTheRangeAndCentres) {
  int changes = 0;
  actor.OnFrameChanged = [&changes](TGLWorldObject&) { ++changes; };
  actor.Reference = aarSkeleton;
  actor.AutoCentering = macCenterX;
  Load("m.qtf", "frame 0 frame 1 frame 2 mesh 4 0 0 mesh 8 0 0");
  EXPECT_EQ(actor.StartFrame(), 0);
  EXPECT_EQ(actor.EndFrame(), 2);
  EXPECT_EQ(actor.CurrentFrame(), 0);
  // Three frames were read, yet the handler ran once: the event stands for the load as a whole.
  EXPECT_EQ(changes, 1);
  // The middle, (4 + 8) / 2 = 6, is taken over both mesh objects together. Centring each by itself
  // would have put this vertex at 0.
  EXPECT_EQ(actor.MeshObjects.Items(0)->Vertices[0].x, -2);  // centred: 4..8 became -2..2
  AddData("n.qtf", "mesh 10 0 0");
  EXPECT_EQ(actor.MeshObjects.Items(2)->Vertices[0].x, 10);  // adding does not centre
  EXPECT_EQ(changes, 2);
}

TEST_F(Loading, FailuresAndTheStateTheyLeave) {
  Load("keep.qtf", "frame 1 mesh 1 1 1");
  // A missing file is found out before anything is cleared.
  try {
    actor.LoadModelFile("/nonexistent/model.qtf");
    FAIL() << "missing file loaded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "File not found: \"/nonexistent/model.qtf\"");
  }
  EXPECT_EQ(actor.MeshObjects.Count(), 1);

  // An unknown extension: a load has already cleared, an add has not.
  EXPECT_THROW(AddData("x.unknown", "frame 1"), EInvalidVectorFile);
  EXPECT_EQ(actor.MeshObjects.Count(), 1);
  EXPECT_THROW(Load("x.unknown", "frame 1"), EInvalidVectorFile);
  EXPECT_EQ(actor.MeshObjects.Count(), 0);
  EXPECT_EQ(actor.Animations.Count(), 0);

  // A failing reader keeps what it built; the scene's notifications are
  // held back during the read and resumed after the failure.
  const int redraws = view.Redraws;
  EXPECT_THROW(AddData("y.qtf", "frame 3 fail frame 4"), Exception);
  // The reader noted one open update while it ran; the zero on the next line shows that the
  // failure did not leave it open.
  EXPECT_EQ(TTestVectorFile::ScenePendingDuringRead, 1);
  EXPECT_EQ(world.UpdateCount(), 0);
  // The failed load above had emptied the list, so this one is frame 3; reading stopped before
  // frame 4.
  EXPECT_EQ(actor.Skeleton.FrameList.Count(), 1);
  EXPECT_GT(view.Redraws, redraws);  // the bracket's end announced the change
  const int after = view.Redraws;
  // With no update open, a single move is announced at once and exactly once. A count left above
  // zero would hold it back.
  actor.Position.SetCoordinate(0, 1);
  EXPECT_EQ(view.Redraws, after + 1);
}

TEST_F(Loading, SavingThroughTheRegistry) {
  // Both numbers are exact in binary, so the saved text can be compared character by character.
  Load("a.qtf", "frame 1.5 frame 2.5");
  std::ostringstream out;
  actor.SaveModelStream("copy.qtf", out);
  EXPECT_EQ(out.str(), "frame 1.5\nframe 2.5\n");
  std::ostringstream refused;
  try {
    // The extension is registered, so the lookup succeeds; the refusal comes from the format's
    // class, which the message names.
    actor.SaveModelStream("copy.qtf_ro", refused);
    FAIL() << "a read-only format wrote";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Export for TReadOnlyTestVectorFile to TMemoryStream not available.");
  }

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quillo_loading_test.qtf";
  actor.SaveModelFile(file.string());
  // This actor is in no world, so loading has to work without a scene to notify.
  TGLActor other;
  other.LoadModelFile(file.string());
  EXPECT_EQ(other.Skeleton.FrameList.Count(), 2);
  EXPECT_TRUE(DataFileExists(file.string()));
  std::filesystem::remove(file);
  EXPECT_FALSE(DataFileExists(file.string()));
}

}  // namespace
}  // namespace quillo
