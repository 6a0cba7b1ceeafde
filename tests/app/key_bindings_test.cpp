#include "app/key_bindings.h"

#include <FL/Enumerations.H>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace quillo {
namespace {

// Every action has a key that reaches it, and the help lists each binding on
// a line of its own with the texts in one column.
TEST(KeyBindings, EveryActionHasAKeyAndAnAlignedHelpLine) {
  struct Press {
    int Key;
    const char* Text;
    bool Control;
    TKeyAction Action;
    bool Shift = false;
  };
  const Press presses[] = {
      {FL_Home, "", false, TKeyAction::Home},           {'f', "f", false, TKeyAction::Frame},
      {'t', "t", false, TKeyAction::Follow},            {'m', "m", false, TKeyAction::MotorPanel},
      {'g', "g", false, TKeyAction::Grid},              {' ', " ", false, TKeyAction::PlayPause},
      {'[', "[", false, TKeyAction::PreviousAnimation}, {']', "]", false, TKeyAction::NextAnimation},
      {FL_F + 12, "", false, TKeyAction::Screenshot},   {FL_F + 1, "", false, TKeyAction::Keys},
      {'/', "?", false, TKeyAction::Keys},              {'q', "q", true, TKeyAction::Quit},
      {'l', "l", false, TKeyAction::Timeline},          {'k', "k", false, TKeyAction::SetKeys},
      {FL_Delete, "", false, TKeyAction::DeleteKeys},   {'z', "\x1a", true, TKeyAction::Undo},
      {'z', "\x1a", true, TKeyAction::Redo, true},      {'s', "\x13", true, TKeyAction::SaveMotion},
      {'a', "a", false, TKeyAction::Arm},               {'s', "\x13", true, TKeyAction::SaveMotionAs, true},
      {'=', "+", false, TKeyAction::ZoomIn},            {'=', "=", false, TKeyAction::ZoomIn},
      {'-', "-", false, TKeyAction::ZoomOut},           {'0', "0", false, TKeyAction::FitTime},
  };
  std::set<TKeyAction> reached;
  for (const Press& p : presses) {
    EXPECT_EQ(KeyAction(p.Key, p.Text, p.Control, p.Shift), p.Action) << p.Text;
    reached.insert(p.Action);
  }
  for (const TKeyBinding& binding : KeyBindings()) EXPECT_TRUE(reached.count(binding.Action)) << binding.Keys;
  EXPECT_FALSE(KeyAction('q', "q", false));  // Q alone does not quit
  EXPECT_FALSE(KeyAction(FL_Escape, "\x1b", false));
  EXPECT_FALSE(KeyAction('f', "f", true));

  std::istringstream help(KeysHelp());
  std::string line;
  std::size_t column = 0, lines = 0;
  while (std::getline(help, line)) {
    for (const TKeyBinding& binding : KeyBindings()) {
      if (line.rfind(std::string(binding.Keys) + "  ", 0) != 0) continue;
      const std::size_t at = line.find(binding.Help);
      ASSERT_NE(at, std::string::npos) << line;
      if (column == 0) column = at;
      EXPECT_EQ(at, column) << line;
      ++lines;
    }
  }
  EXPECT_EQ(lines, KeyBindings().size());
}

// Wrapped for a window: no line past the width, each binding's help under
// its own column, every word kept, and the timeline's mouse actions listed.
TEST(KeyBindings, TheHelpWrapsForAWindow) {
  const std::string wrapped = KeysHelp(60), whole = KeysHelp();
  std::istringstream lines(wrapped);
  std::string line, words;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 60u) << line;
    words += line + " ";
  }
  const auto squeezed = [](std::string text) {
    std::string out;
    for (const char c : text)
      if (c != ' ' && c != '\n') out += c;
    return out;
  };
  EXPECT_EQ(squeezed(words), squeezed(whole));
  for (const char* action : {"Shift+click", "drag a selected key", "Ctrl+wheel", "over the ruler", "top edge"})
    EXPECT_NE(whole.find(action), std::string::npos) << action;
}

}  // namespace
}  // namespace quillo
