// Where the main window's parts go, as arithmetic: the view takes whatever
// the window's size leaves; the side panel (its width), the bottom panel (its
// height), the timeline (the height it was given) and the motor panel (its
// width, the window's full height) keep their sizes, down to the least
// window that holds them all whole.
#pragma once

namespace quillo {

struct TWindowLayout {
  struct TBox {
    int X = 0, Y = 0, W = 0, H = 0;
  };
  // The start-up size, and the least one: a view beside the side panel, and
  // with the inspector room for its controls (its Apply button ends 330
  // pixels down).
  static constexpr int kDesignWidth = 515, kDesignHeight = 418, kLeastWidth = 320, kLeastHeight = 240,
                       kLeastHeightWithInspector = 381;

  TBox View, Side, Timeline, Bottom, MotorPanel;

  // For a window `width` x `height`: `motorPanel` and `timeline` are the
  // widths and heights of the panels shown (0: hidden).
  static TWindowLayout Of(int width, int height, int sideWidth, int bottomHeight, int motorPanel, int timeline);
  // The least window: `inspector` shown, a timeline of `timeline` pixels at
  // least (0: hidden), a motor panel `motorPanel` wide needing `motorHeight`.
  struct TLeast {
    int Width = 0, Height = 0;
  };
  static TLeast Least(bool inspector, int timeline, int motorPanel, int motorHeight);
};

}  // namespace quillo
