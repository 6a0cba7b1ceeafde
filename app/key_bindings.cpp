#include "app/key_bindings.h"

#include <FL/Enumerations.H>

#include <algorithm>
#include <cstring>

namespace quillo {

namespace {

constexpr TKeyBinding kBindings[] = {
    {"Home", "the camera as it was at start-up", TKeyAction::Home},
    {"F", "frame the model: it fills two thirds of the view below the logo", TKeyAction::Frame},
    {"T", "follow the model as the position motors move it (on/off)", TKeyAction::Follow},
    {"M", "show or hide the motor panel", TKeyAction::MotorPanel},
    {"G", "show or hide the grid", TKeyAction::Grid},
    {"Space", "play or pause the animation, or the motion while the timeline is shown (looping); a motor message pauses it",
     TKeyAction::PlayPause},
    {"[", "the previous animation", TKeyAction::PreviousAnimation},
    {"]", "the next animation", TKeyAction::NextAnimation},
    {"L", "show or hide the timeline of the motion", TKeyAction::Timeline},
    {"K", "a key at the playhead for every motor moved since the last keys", TKeyAction::SetKeys},
    {"Delete", "delete the selected keys", TKeyAction::DeleteKeys},
    {"Ctrl+Z", "undo the last change to the motion", TKeyAction::Undo},
    {"Ctrl+Shift+Z", "redo it", TKeyAction::Redo},
    {"Ctrl+S", "save the motion", TKeyAction::SaveMotion},
    {"A", "arm or disarm sending to the doll (with --send)", TKeyAction::Arm},
    {"F12", "save a screenshot quillo-N.png where the viewer was started", TKeyAction::Screenshot},
    {"F1, ?", "this list", TKeyAction::Keys},
    {"Ctrl+Q", "quit (so does the window's close button; Escape does not)", TKeyAction::Quit},
};

}  // namespace

std::span<const TKeyBinding> KeyBindings() { return kBindings; }

std::optional<TKeyAction> KeyAction(int key, const char* text, bool control, bool shift) {
  if (control) {
    switch (key) {
      case 'q': return TKeyAction::Quit;
      case 'z': return shift ? TKeyAction::Redo : TKeyAction::Undo;
      case 's': return shift ? std::nullopt : std::optional(TKeyAction::SaveMotion);
      default: return std::nullopt;
    }
  }
  const char typed = text != nullptr ? text[0] : '\0';
  switch (key) {
    case FL_Home: return TKeyAction::Home;
    case FL_F + 12: return TKeyAction::Screenshot;
    case FL_F + 1: return TKeyAction::Keys;
    case 'f': return TKeyAction::Frame;
    case 't': return TKeyAction::Follow;
    case 'm': return TKeyAction::MotorPanel;
    case 'g': return TKeyAction::Grid;
    case ' ': return TKeyAction::PlayPause;
    case 'l': return TKeyAction::Timeline;
    case 'k': return TKeyAction::SetKeys;
    case 'a': return TKeyAction::Arm;
    case FL_Delete: return TKeyAction::DeleteKeys;
    default: break;
  }
  switch (typed) {  // keys whose code depends on the keyboard's layout
    case '[': return TKeyAction::PreviousAnimation;
    case ']': return TKeyAction::NextAnimation;
    case '?': return TKeyAction::Keys;
    default: return std::nullopt;
  }
}

std::string KeysHelp() {
  std::size_t width = 0;
  for (const TKeyBinding& binding : kBindings) width = std::max(width, std::strlen(binding.Keys));
  std::string text =
      "Mouse: drag (or move with Shift, Ctrl or Alt held) to orbit the camera;\n"
      "the wheel zooms towards or away from the model.\n\n";
  for (const TKeyBinding& binding : kBindings) {
    text += binding.Keys;
    text.append(width + 3 - std::strlen(binding.Keys), ' ');
    text += binding.Help;
    text += '\n';
  }
  return text;
}

}  // namespace quillo
