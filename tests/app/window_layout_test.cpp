/*
 * Checks by plain numbers, without opening a window, how a window's area is divided among the view
 * and its panels, and how small it may become.
 */
#include "app/window_layout.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

// The view takes what the panels leave; the panels keep their sizes; the
// least window holds them all.
TEST(WindowLayout, TheViewTakesWhatThePanelsLeave) {
  // The view gets 593 by 459; the timeline's 700 also runs under the side panel, 593 + 107.
  const TWindowLayout at = TWindowLayout::Of(1000, 700, 107, 41, 300, 200);
  EXPECT_EQ(at.View.W, 1000 - 107 - 300);
  EXPECT_EQ(at.View.H, 700 - 41 - 200);
  EXPECT_EQ(at.Side.X, at.View.W);
  EXPECT_EQ(at.Side.H, at.View.H);
  EXPECT_EQ(at.Timeline.Y, at.View.H);
  EXPECT_EQ(at.Timeline.W, 1000 - 300);
  EXPECT_EQ(at.Bottom.Y, at.View.H + 200);
  EXPECT_EQ(at.Bottom.H, 41);
  EXPECT_EQ(at.MotorPanel.X, 700);
  EXPECT_EQ(at.MotorPanel.H, 700);
  const TWindowLayout bare = TWindowLayout::Of(515, 418, 107, 41, 0, 0);
  EXPECT_EQ(bare.View.W, 408);
  EXPECT_EQ(bare.Bottom.Y, 377);
  struct Case {
    bool Inspector;
    int Timeline, Panel, PanelHeight, Width, Height;
  };
  // Widths add up, 320 + 300 = 620. A motor panel raises the height only when taller than the
  // rest: 500 does, 100 leaves 381 + 110 = 491.
  for (const Case& c : {Case{false, 0, 0, 0, 320, 240}, Case{true, 0, 0, 0, 320, 381}, Case{false, 110, 0, 0, 320, 350},
                        Case{false, 0, 300, 500, 620, 500}, Case{true, 110, 300, 100, 620, 491}}) {
    const TWindowLayout::TLeast least = TWindowLayout::Least(c.Inspector, c.Timeline, c.Panel, c.PanelHeight);
    EXPECT_EQ(least.Width, c.Width);
    EXPECT_EQ(least.Height, c.Height);
  }
}

}  // namespace
}  // namespace quillo
