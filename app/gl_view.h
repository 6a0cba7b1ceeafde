// The main window's OpenGL view and its host, the swap interval, and a box
// that draws CR LF captions as line breaks.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Gl_Window.H>

#include <chrono>
#include <filesystem>
#include <optional>

namespace quillo {

// A box whose stored caption may hold CR LF line breaks: it draws them as
// line breaks (DrawnCaption) instead of the toolkit's ^M.
class TCaptionBox : public Fl_Box {
 public:
  using Fl_Box::Fl_Box;
  void draw() override;
};

// What the view asks of the window once connected.
class TViewHost {
 public:
  virtual ~TViewHost() = default;
  virtual void DrawView(int width, int height, bool newContext) = 0;
  virtual void ViewDrawn(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) = 0;
  virtual void ViewMouseDown(int x, int y) = 0;
  virtual void ViewMouseMove(bool held, int x, int y) = 0;
  virtual void ViewMouseUp(int x, int y) = 0;
  virtual void ViewWheel(int steps) = 0;
};

// The OpenGL view: until a host is connected it shows the background and
// takes no event; then it renders through its host and saves a screenshot
// on request.
class TGLViewWidget : public Fl_Gl_Window {
 public:
  TGLViewWidget(int x, int y, int w, int h);
  void Connect(TViewHost& host);
  void draw() override;
  int handle(int event) override;
  // Saves the next frame drawn as quillo-N.png in `folder`.
  void RequestScreenshot(const std::filesystem::path& folder);
  // Draws and swaps, timed for the frame statistics.
  void flush() override;

 private:
  void SaveScreenshot();
  TViewHost* FHost = nullptr;
  std::optional<std::filesystem::path> FScreenshotFolder;
};

// Asks the driver to swap with `interval` frames between swaps, where it
// offers swap control (GLX_EXT_, GLX_MESA_ or GLX_SGI_swap_control); returns
// which extension did it, or "none".
const char* SetSwapInterval(int interval);

}  // namespace quillo
