// F1's window: the keys and the mouse (KeysHelp), wrapped to its width and
// scrolled, in a window of its own (class "QuilloKeys"; Escape or Close
// hides it). Made when first shown.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>

#include <memory>

namespace quillo {

class TKeysWindow {
 public:
  ~TKeysWindow();
  void Show();
  bool Shown() const { return FWindow && FWindow->shown() && FWindow->visible(); }
  const Fl_Window* Window() const { return FWindow.get(); }

 private:
  std::unique_ptr<Fl_Text_Buffer> FText;  // outlives the window's display
  std::unique_ptr<Fl_Double_Window> FWindow;
};

}  // namespace quillo
