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
      {'a', "a", false, TKeyAction::Arm},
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
  EXPECT_FALSE(KeyAction('s', "\x13", true, true));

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

}  // namespace
}  // namespace quillo
