#include "live/motion_editor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/exceptions.h"

namespace quillo {
namespace {

TMotorMap Map() {
  return ParseMotorMap(R"({"motors": [{"motor": 3, "position": "x", "label": "sway"},
                                      {"motor": 12, "position": "y", "speed": 100}]})",
                       "map.json");
}

// K keys every motor changed since the last K at the playhead; undo and redo
// step through each change; the servo model follows the edits.
TEST(MotionEditor, KeysFromChangedMotorsWithUndoAndRedo) {
  const TMotorMap map = Map();
  TMotionEditor editor(map);
  editor.Open({}, "");
  EXPECT_EQ(editor.SetKeys(), 0u);  // nothing changed: nothing keyed, nothing to undo
  EXPECT_FALSE(editor.CanUndo());
  editor.MotorChanged(12, 100);
  editor.MotorChanged(3, 5);
  editor.MotorChanged(12, 127);  // the last position counts
  EXPECT_EQ(editor.SetKeys(), 2u);
  EXPECT_TRUE(editor.Changed().empty());
  EXPECT_EQ(editor.Motion().Find(12)->Keys, (std::vector<TMotionKey>{{0, 127, TMotionCurve::Smooth}}));
  EXPECT_EQ(editor.Label(3), "sway");
  EXPECT_EQ(editor.Label(7), "motor 7");
  // Motors neither the map nor the motion has are not kept, however many a
  // sender names.
  for (std::uint32_t motor = 100; motor < 100100; ++motor) editor.MotorChanged(motor, 1);
  EXPECT_TRUE(editor.Changed().empty());
  // Beyond the length: the motion grows to the key.
  editor.Open(editor.Motion(), "");
  TMotion motion = editor.Motion();
  motion.Length = 2;
  editor.Open(motion, "");
  editor.SetPlayhead(-1);
  EXPECT_EQ(editor.Playhead(), 0);
  editor.SetPlayhead(2);
  editor.MotorChanged(12, 227);
  EXPECT_EQ(editor.SetKeys(), 1u);
  editor.SetPlayhead(3);  // beyond the end: a key there makes the motion longer
  editor.MotorChanged(3, 9);
  editor.SetKeys();
  EXPECT_EQ(editor.Motion().Length, 3);
  EXPECT_TRUE(editor.Undo());
  EXPECT_EQ(editor.Motion().Length, 2);
  EXPECT_TRUE(editor.Modified());
  ASSERT_EQ(editor.Servos().Shortfalls().size(), 0u);  // 100 positions in 2 s at 100/s: just follows
  editor.SetPlayhead(1);
  EXPECT_EQ(editor.PositionsAtPlayhead()[1].Position, 177);  // smooth, halfway
  editor.SetPlayhead(0.5);
  editor.MotorChanged(12, 227);
  editor.SetKeys();  // now 100 positions in 0.5 s: beyond the servo
  ASSERT_NE(editor.ShortfallAtPlayhead(), nullptr);
  EXPECT_EQ(editor.ShortfallAtPlayhead()->Kind, TServoShortfall::TKind::Speed);
  EXPECT_NE(editor.ServoPositionsAtPlayhead()[0].Position, 227);  // the ghost lags
  EXPECT_TRUE(editor.Undo());
  EXPECT_EQ(editor.Motion().Find(12)->Keys.size(), 2u);
  EXPECT_EQ(editor.ShortfallAtPlayhead(), nullptr);
  EXPECT_TRUE(editor.Redo());
  EXPECT_EQ(editor.Motion().Find(12)->Keys.size(), 3u);
  EXPECT_FALSE(editor.Redo());
  EXPECT_TRUE(editor.Undo());
  EXPECT_TRUE(editor.Undo());
  EXPECT_FALSE(editor.Undo());  // Open started the history
}

TEST(MotionEditor, SelectedKeysMoveDeleteAndChangeCurve) {
  const TMotorMap map = Map();
  TMotionEditor editor(map);
  TMotion motion;
  motion.Length = 3;
  motion.Tracks.push_back({12, "", {{0, 127}, {1, 200}, {2, 100}}});
  motion.Tracks.push_back({3, "", {{1, 10}}});
  editor.Open(motion, "");
  EXPECT_EQ(editor.KeyNear(12, 1.04, 0.05), (TMotionEditor::TKeyRef{12, 1}));
  EXPECT_FALSE(editor.KeyNear(12, 1.5, 0.05));
  editor.Select({12, 1}, false);
  editor.Select({3, 1}, true);
  EXPECT_FALSE(editor.MoveSelected(1));  // onto motor 12's key at 2 s: refused
  EXPECT_FALSE(editor.CanUndo());
  EXPECT_TRUE(editor.MoveSelected(0.5));
  EXPECT_EQ(editor.Motion().Find(12)->Keys[1].Time, 1.5);
  EXPECT_EQ(editor.Motion().Find(3)->Keys[0].Time, 1.5);
  EXPECT_TRUE(editor.Selected().contains({12, 1.5}));
  EXPECT_TRUE(editor.MoveSelected(2));  // beyond the end: the length follows
  EXPECT_EQ(editor.Motion().Length, 3.5);
  EXPECT_EQ(editor.Motion().Find(12)->Keys.back().Time, 3.5);
  EXPECT_EQ(editor.SetCurve(TMotionCurve::Step), 2u);
  EXPECT_EQ(editor.SetCurve(TMotionCurve::Step), 0u);
  EXPECT_EQ(editor.Motion().Find(3)->Keys[0].Curve, TMotionCurve::Step);
  EXPECT_FALSE(editor.MoveSelected(-10));  // held at 0, onto motor 12's key there: refused
  editor.Select({3, 3.5}, false);
  EXPECT_TRUE(editor.MoveSelected(-10));  // held at 0
  EXPECT_EQ(editor.Motion().Find(3)->Keys[0].Time, 0);
  editor.Select({12, 3.5}, true);
  EXPECT_EQ(editor.DeleteSelected(), 2u);
  EXPECT_EQ(editor.Motion().Find(12)->Keys.size(), 2u);
  EXPECT_TRUE(editor.Motion().Find(3)->Keys.empty());
  EXPECT_EQ(editor.DeleteSelected(), 0u);
}

TEST(MotionEditor, PlayingLoopsAndSavingKeepsTheMotion) {
  const TMotorMap map = Map();
  TMotionEditor editor(map);
  TMotion motion;
  motion.Name = "bow";
  motion.Length = 2;
  motion.Tracks.push_back({12, "", {{0, 127}, {2, 200}}});
  editor.Open(motion, "");
  EXPECT_FALSE(editor.Advance(0.5));
  editor.SetPlaying(true);
  EXPECT_TRUE(editor.Advance(1.5));
  EXPECT_TRUE(editor.Advance(1.0));
  EXPECT_DOUBLE_EQ(editor.Playhead(), 0.5);
  EXPECT_THROW(editor.Save(), Exception);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quillo_editor_test.motion";
  editor.Select({12, 2}, false);
  editor.SetCurve(TMotionCurve::Ease);
  editor.Save(file.string());
  EXPECT_FALSE(editor.Modified());
  EXPECT_EQ(editor.File(), file.string());
  EXPECT_EQ(ReadMotionFile(file.string()), editor.Motion());
  std::filesystem::remove(file);
  TMotion empty;
  editor.Open(empty, "");
  editor.SetPlaying(true);
  EXPECT_FALSE(editor.Playing());  // nothing to play
}

}  // namespace
}  // namespace quillo
