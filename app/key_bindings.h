// The viewer's keys as one table: each key, what it does and the help line
// that says so. The window dispatches through it, F1 and --help print it
// (KeysHelp), the README carries the same text and the end-to-end test walks
// it; a key added here is added everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quillo {

enum class TKeyAction : std::uint8_t {
  Screenshot,
  Home,
  Frame,
  Follow,
  MotorPanel,
  Grid,
  PlayPause,
  PreviousAnimation,
  NextAnimation,
  Timeline,
  SetKeys,
  DeleteKeys,
  Undo,
  Redo,
  SaveMotion,
  SaveMotionAs,
  ZoomIn,
  ZoomOut,
  FitTime,
  Arm,
  Keys,
  Quit
};

struct TKeyBinding {
  const char* Keys;  // as the help shows them: "F12", "Ctrl+Q", "F1, ?"
  const char* Help;
  TKeyAction Action;
};

// Every binding, in the order the help lists them.
std::span<const TKeyBinding> KeyBindings();

// The action of a key press: the FLTK key code (FL_F + 12, 'f', ...), the
// text it typed and whether Control (and Shift) was held; none for a key
// without one.
std::optional<TKeyAction> KeyAction(int key, const char* text, bool control, bool shift = false);

// The keys and the mouse as the help shows them: the mouse in the view and
// on the timeline, then aligned columns, one binding a line; with `columns`,
// lines longer than that are wrapped at a word, the rest of a binding's help
// indented under its start.
std::string KeysHelp(std::size_t columns = 0);

}  // namespace quillo
